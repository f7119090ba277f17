// Shared libraries: loading them, finding their exports, and asking where they lie and what they say of themselves.
#pragma once

#include "platform/automation/Text.h"

#include <filesystem>
#include <memory>
#include <tuple>
#include <vector>

namespace platform {

class Module
{
public:
    // The path must be absolute, so that no search path can put another file in its place. The running program may
    // be named too. Throws CO_E_DLLNOTFOUND or CO_E_ERRORINDLL, with the loader's reason.
    explicit Module(const std::filesystem::path& path);

    // Null when the module has no such export.
    template <class Function>
    Function* Find(const char* name) const
    {
        return reinterpret_cast<Function*>(FindSymbol(name));
    }

    // Leaves the module loaded for the rest of the process.
    void KeepLoaded() && { std::ignore = m_handle.release(); }

private:
    void* FindSymbol(const char* name) const;

    std::unique_ptr<void, int (*)(void*)> m_handle;
};

std::filesystem::path ProgramPath();

// The file of the module, or of the program, that holds this code or data.
std::filesystem::path ModulePathOf(const void* address);

// The shared libraries that the process has loaded.
std::vector<std::filesystem::path> LoadedModules();

// A value such as "FileVersion" or "FileDescription" from the version information that the build puts into a module.
// The file is read, not loaded. Empty when it has no such value.
std::u16string ReadVersionValue(const std::filesystem::path& path, std::string_view name);

bool IsModuleImage(std::string_view bytes);

// The number of the calling thread, as the system's tools show it.
DWORD CurrentThreadId();

} // namespace platform
