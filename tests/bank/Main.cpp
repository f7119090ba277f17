// tellerwork-test-bank COMMAND [ARG...] runs a command while a PIN/TAN bank listens on loopback HTTPS.
#include "bank/Bank.h"
#include "bank/Server.h"

#include <fmt/format.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

namespace {

using namespace testbank;

constexpr int kUsageError = 2;
// Follows the shell's convention for a command killed by a signal: signal 15 becomes status 143.
constexpr int kSignalBase = 128;

// Passes on the inherited environment, with the variables that describe the bank taking the place
// of any of the same name. The configuration needs at least one user, and the first is the one
// announced.
std::vector<std::string> Environment(const BankConfig& config, const Server& server)
{
    const User& user = config.users.front();
    const std::map<std::string, std::string> added = {
        {"SSL_CERT_FILE", server.CertificateFile()}, {"TELLERWORK_BANK_URL", server.Address()},
        {"TELLERWORK_BANK_CODE", config.code},       {"TELLERWORK_BANK_USER", user.id},
        {"TELLERWORK_BANK_PIN", user.pin},           {"TELLERWORK_BANK_TAN", user.tan},
    };
    std::vector<std::string> variables;
    for (char** inherited = environ; *inherited; ++inherited) {
        const std::string variable = *inherited;
        // Leaving out the old value keeps a name from appearing twice. An entry without "=" counts
        // as a name in full.
        if (!added.contains(variable.substr(0, variable.find('='))))
            variables.push_back(variable);
    }
    for (const auto& [name, value] : added)
        variables.push_back(name + '=' + value);
    return variables;
}

// Takes the variables by value because posix_spawnp wants pointers to mutable text, which must
// stay alive until the call returns.
int Run(char** command, std::vector<std::string> variables)
{
    std::vector<char*> environment;
    for (std::string& variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    pid_t child = 0;
    // posix_spawnp returns its error, whereas waitpid below reports through errno.
    if (const int error = posix_spawnp(&child, command[0], nullptr, nullptr, command, environment.data()))
        throw std::system_error(error, std::generic_category(), command[0]);
    int status = 0;
    if (waitpid(child, &status, 0) < 0)
        throw std::system_error(errno, std::generic_category(), command[0]);
    return WIFEXITED(status) ? WEXITSTATUS(status) : kSignalBase + WTERMSIG(status);
}

int RunWithBank(char** command)
{
    Bank bank;
    // Declared after the bank and so destroyed before it.
    const Server server(bank);
    const int status = Run(command, Environment(bank.Config(), server));
    const std::vector<std::string> mistakes = bank.TakeMistakes();
    for (const std::string& mistake : mistakes)
        fmt::print(stderr, "tellerwork-test-bank: the client made a mistake: {}\n", mistake);
    // A failure of the command keeps its own status; mistakes only turn a success into a failure.
    return status == 0 && !mistakes.empty() ? EXIT_FAILURE : status;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        fmt::print(stderr, "usage: tellerwork-test-bank COMMAND [ARG...]\n");
        return kUsageError;
    }
    try {
        // argv ends with a null pointer, so the shifted array is a complete argument list for the
        // command.
        return RunWithBank(argv + 1);
    } catch (const std::exception& error) {
        fmt::print(stderr, "tellerwork-test-bank: {}\n", error.what());
        return EXIT_FAILURE;
    }
}
