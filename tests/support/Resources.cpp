#include "support/Resources.h"

#include "home/Home.h"
#include "platform/system/Module.h"

#include <chrono>
#include <thread>

#include <malloc.h>

// Only the sanitizers define it.
extern "C" [[gnu::weak]] std::size_t __sanitizer_get_current_allocated_bytes();

namespace test {
namespace {

std::size_t CountEntries(const char* folder)
{
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(folder), {}));
}

} // namespace

std::size_t AllocatedBytes()
{
    if (__sanitizer_get_current_allocated_bytes)
        return __sanitizer_get_current_allocated_bytes();
    const auto heap = mallinfo2();
    return heap.uordblks + heap.hblkhd;
}

std::size_t DescriptorCount()
{
    return CountEntries("/proc/self/fd");
}

std::size_t ThreadCount()
{
    return CountEntries("/proc/self/task");
}

bool CanUnloadNow(const std::filesystem::path& module)
{
    return platform::Module(BuildPath(module)).Find<HRESULT()>("DllCanUnloadNow")() == S_OK;
}

bool Eventually(const std::function<bool()>& condition)
{
    constexpr std::chrono::seconds kPatience(30);
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    return condition();
}

} // namespace test
