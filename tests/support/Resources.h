// What the process holds, for tests that look for leaks.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>

namespace test {

// As the allocator counts them, be that the system's or a sanitizer's. The former counts its own caches too.
std::size_t AllocatedBytes();
std::size_t DescriptorCount();
std::size_t ThreadCount();

// Asks a module below the build folder.
bool CanUnloadNow(const std::filesystem::path& module);

// For what the system does just after a thread's last step, of which no event tells.
bool Eventually(const std::function<bool()>& condition);

} // namespace test
