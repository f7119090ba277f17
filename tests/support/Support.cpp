#include "support/Support.h"

#include "platform/system/CodePage.h"

#include <fstream>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

namespace test {

int RunProgram(const std::vector<std::string>& command)
{
    std::vector<std::string> words = command;
    std::vector<char*> arguments;
    for (std::string& word : words)
        arguments.push_back(word.data());
    arguments.push_back(nullptr);

    std::fflush(nullptr);
    pid_t child = 0;
    int status = 0;
    if (posix_spawnp(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0 ||
        waitpid(child, &status, 0) < 0)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Utf8(TextView text)
{
    return platform::ToUtf8(text);
}

Failure FailureOf(const std::function<void()>& action)
{
    try {
        action();
        return {};
    } catch (const qvCOM::Exception& error) {
        return {error.Code(), Utf8(error.Description())};
    } catch (const platform::ComError& error) {
        return {error.Code(), Utf8(error.Reason())};
    }
}

void WithAddressSpaceLeft(size_t room, const std::function<void()>& steps)
{
    std::ifstream status("/proc/self/statm");
    rlim_t pages = 0;
    status >> pages;
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    const rlimit limited = {pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + room, limit.rlim_max};
    setrlimit(RLIMIT_AS, &limited);
    try {
        steps();
    } catch (...) {
        setrlimit(RLIMIT_AS, &limit);
        throw;
    }
    setrlimit(RLIMIT_AS, &limit);
}

std::optional<ErrorObject> TakeErrorObject()
{
    IPtr<IErrorInfo> error;
    if (GetErrorInfo(0, error.Receive()) != S_OK)
        return std::nullopt;
    return ErrorObject{Utf8(Call(error, &IErrorInfo::GetSource)), Utf8(Call(error, &IErrorInfo::GetDescription))};
}

std::optional<std::string> OtherAddressOfThisMachine()
{
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return std::nullopt;
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(interfaces, freeifaddrs);
    for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK) ||
            !(entry->ifa_flags & IFF_UP))
            continue;
        std::array<char, INET_ADDRSTRLEN> text{};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (inet_ntop(AF_INET, &address->sin_addr, text.data(), text.size()))
            return std::string(text.data());
    }
    return std::nullopt;
}

} // namespace test
