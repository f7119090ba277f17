// tellerwork-register: enters modules in the user's registry, or takes them out.

#include "platform/automation/ComError.h"
#include "platform/system/CodePage.h"
#include "platform/system/Module.h"

#include <fmt/core.h>

namespace fs = std::filesystem;

namespace {

constexpr int kUsageError = 2;
constexpr std::string_view kUsage = "Usage: tellerwork-register [-u] [MODULE...]\n"
                                    "Registers the modules for this user, or unregisters them (-u).\n"
                                    "With none named, takes all that are installed with this program.\n";

// The servers lie beside the platform layer, which is not one itself.
std::vector<fs::path> InstalledModules()
{
    const fs::path layer = platform::ModulePathOf(reinterpret_cast<const void*>(&CoCreateInstance));
    std::vector<fs::path> modules;
    for (const fs::directory_entry& entry : fs::directory_iterator(layer.parent_path())) {
        const fs::path& file = entry.path();
        if (file != layer && file.filename().native().starts_with("libtellerwork") && file.extension() == ".so")
            modules.push_back(file);
    }
    std::ranges::sort(modules);
    return modules;
}

bool Apply(const fs::path& path, bool unregister)
{
    try {
        const platform::Module module(fs::absolute(path));
        auto* const entry = module.Find<HRESULT()>(unregister ? "DllUnregisterServer" : "DllRegisterServer");
        if (!entry)
            throw platform::ComError(CO_E_ERRORINDLL, u"The module is not a COM server.");
        platform::ThrowIfFailed(entry());
        fmt::print("{} {}\n", unregister ? "Unregistered" : "Registered", path.native());
        return true;
    } catch (const platform::ComError& error) {
        const std::u16string reason = error.Reason().empty() ? platform::SystemMessage(error.Code()) : error.Reason();
        fmt::print(stderr, "tellerwork-register: {}: {} (0x{:08X})\n", path.native(),
                   platform::ToUtf8(platform::Trimmed<char16_t>(reason)), static_cast<ULONG>(error.Code()));
        return false;
    }
}

int Run(const std::vector<std::string_view>& arguments)
{
    bool unregister = false;
    std::vector<fs::path> modules;
    for (const std::string_view argument : arguments) {
        if (argument == "-u") {
            unregister = true;
        } else if (argument.empty() || argument.starts_with('-')) {
            const bool asked = argument == "-h" || argument == "--help";
            fmt::print(asked ? stdout : stderr, kUsage);
            return asked ? EXIT_SUCCESS : kUsageError;
        } else {
            modules.emplace_back(argument);
        }
    }

    bool succeeded = true;
    for (const fs::path& module : modules.empty() ? InstalledModules() : modules)
        succeeded = Apply(module, unregister) && succeeded;
    return succeeded ? EXIT_SUCCESS : EXIT_FAILURE;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return Run({argv + 1, argv + argc});
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tellerwork-register: %s\n", error.what());
        return EXIT_FAILURE;
    }
}
