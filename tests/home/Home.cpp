#include "home/Home.h"

#include "platform/automation/ComError.h"
#include "platform/system/Folders.h"
#include "platform/system/Lasting.h"
#include "platform/system/Module.h"

namespace fs = std::filesystem;

namespace test {
namespace {

void Register(const platform::Module& module)
{
    platform::ThrowIfFailed(module.Find<HRESULT()>("DllRegisterServer")());
}

void RegisterShippedModules()
{
    // They stay loaded, since most tests go on to use them.
    static platform::Lasting<std::vector<platform::Module>> modules;
    const bool linksTheLibrary = platform::Module(platform::ProgramPath()).Find<HRESULT()>("DllRegisterServer");
    Register(modules->emplace_back(linksTheLibrary ? platform::ProgramPath() : BuildPath("lib/libtellerwork.so")));
    for (const fs::directory_entry& entry : fs::directory_iterator(BuildPath("lib"))) {
        const std::string name = entry.path().filename();
        if (name.starts_with("libtellerwork_") && name.ends_with(".so") && name != "libtellerwork_platform.so")
            Register(modules->emplace_back(entry.path()));
    }
}

} // namespace

void EnterNewHome()
{
    std::string home = fs::temp_directory_path() / "tellerwork-test-XXXXXX";
    if (!mkdtemp(home.data()))
        throw std::runtime_error("cannot make a temporary home");
    setenv("HOME", home.c_str(), 1);
    setenv("TELLERWORK_MACHINE_DIR", (home + "/machine").c_str(), 1);
    for (const char* variable :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_DOCUMENTS_DIR", "LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"})
        unsetenv(variable);
    // The dialog library would ask for PINs and TANs if the tests were started from a terminal.
    if (!std::freopen("/dev/null", "r", stdin))
        throw std::runtime_error("cannot give up standard input");
    RegisterShippedModules();
}

void RemoveHome()
{
    // Only ever one of ours, whatever has happened to the environment.
    if (Home().filename().native().starts_with("tellerwork-test-"))
        fs::remove_all(Home());
}

fs::path Home()
{
    return platform::HomeFolder();
}

fs::path BuildPath(const fs::path& relative)
{
    return TELLERWORK_BUILD_DIR / relative;
}

fs::path SourcePath(const fs::path& relative)
{
    return TELLERWORK_SOURCE_DIR / relative;
}

void RegisterStandIn(const std::string& name)
{
    Register(platform::Module(BuildPath("standins") / (name + ".so")));
}

} // namespace test

// The address sanitizer guesses the bounds of a loaded module's thread-local storage from its address. For some
// addresses it guesses wrong, and the leak check then crashes. Leaks are found without the guess too.
extern "C" [[gnu::visibility("default")]] const char* __asan_default_options() // NOLINT
{
    return "intercept_tls_get_addr=0";
}
