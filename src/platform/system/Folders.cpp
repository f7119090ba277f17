#include "platform/system/Folders.h"

#include <array>
#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace platform {
namespace {

// The registry names modules to load, so a privileged host must not take its place from the environment.
fs::path FromEnvironment(const char* variable, const fs::path& fallback)
{
    const char* value = secure_getenv(variable);
    return value && value[0] == '/' ? value : fallback;
}

fs::path HomeOfAccount()
{
    passwd account{};
    passwd* found = nullptr;
    std::array<char, 4096> storage{};
    getpwuid_r(geteuid(), &account, storage.data(), storage.size(), &found);
    return found ? found->pw_dir : "/";
}

} // namespace

fs::path HomeFolder()
{
    const fs::path home = FromEnvironment("HOME", {});
    return home.empty() ? HomeOfAccount() : home;
}

fs::path AppDataFolder()
{
    return FromEnvironment("XDG_DATA_HOME", HomeFolder() / ".local" / "share");
}

fs::path DocumentsFolder()
{
    return FromEnvironment("XDG_DOCUMENTS_DIR", HomeFolder() / "Documents");
}

fs::path UserHiveFolder()
{
    return FromEnvironment("XDG_CONFIG_HOME", HomeFolder() / ".config") / "tellerwork";
}

fs::path MachineHiveFolder()
{
    return FromEnvironment("TELLERWORK_MACHINE_DIR", "/etc/tellerwork");
}

} // namespace platform
