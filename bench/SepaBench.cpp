// Building a batch of transfers as a host does, each with an account of its own, and saving it. Freeing it
// is not timed. Beside it, plain_transfers builds and saves the same document with libxml2 alone.

#include "Bench.h"
#include "frame/PersistentObject.h"
#include "home/Home.h"

#include <regex>
#include <sstream>

#include <spawn.h>
#include <sys/wait.h>

namespace {

constexpr LONGLONG kUnitsPerCent = 100;
constexpr LONGLONG kCentsPerEuro = 100;

IPtr<IFNXAccount1> NewAccount(const BString& name)
{
    static const BString iban = u"DE89370400440532013000";
    static const BString bic = u"COBADEFFXXX";
    const auto account = CreateInstance<IFNXAccount1>(CLSID_FNXAccount);
    Call(account, &IFNXAccount1::put_NameEins, name);
    Call(account, &IFNXAccount1::put_IBAN, iban);
    Call(account, &IFNXAccount1::put_BIC, bic);
    return account;
}

// The amounts are one cent, two cents and so on.
IPtr<IFNXSepaMessage> BuildTransfers(LONGLONG count)
{
    const auto message = CreateInstance<IFNXSepaMessage>(CLSID_FNXSepaMessage);
    Call(message, &IFNXSepaMessage::put_Descriptor, u"pain.001.003.03");
    Call(message, &IFNXSepaMessage::put_FromAccount, NewAccount(u"Müller & Söhne"));
    const auto orders = Call(message, &IFNXSepaMessage::get_Orders);
    for (LONGLONG number = 1; number <= count; ++number) {
        const auto order = Call(orders, &IFNXSepaOrders::Add);
        Call(order, &IFNXSepaOrder::put_ToAccount, NewAccount(Format(u"Empfänger {}", number)));
        Call(order, &IFNXSepaOrder::put_Amount, CY{number * kUnitsPerCent});
        Call(order, &IFNXSepaOrder::put_CurrencyCode, u"EUR");
        Call(order, &IFNXSepaOrder::put_Purpose, Format(u"Rechnung {}", number));
    }
    return message;
}

// The message is given back to be freed outside the time.
BENCH_STEP std::string BuildAndSave(LONGLONG count, IPtr<IFNXSepaMessage>& message)
{
    message = BuildTransfers(count);
    return frame::SaveObjectToBytes(message.Get());
}

void BuildAndSaveTransfers(benchmark::State& state)
{
    const LONGLONG count = state.range();
    const LONGLONG cents = count * (count + 1) / 2;
    const std::string totals = fmt::format("<NbOfTxs>{}</NbOfTxs><CtrlSum>{}.{:02}</CtrlSum>", count,
                                           cents / kCentsPerEuro, cents % kCentsPerEuro);
    for ([[maybe_unused]] auto iteration : state) {
        IPtr<IFNXSepaMessage> message;
        if (BuildAndSave(count, message).find(totals) == std::string::npos)
            throw std::runtime_error("the totals are wrong");
        state.PauseTiming();
        message = nullptr;
        state.ResumeTiming();
    }
    bench::ReportPeakMemory(state);
}

BENCHMARK(BuildAndSaveTransfers)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);

// Runs plain_transfers with these arguments to its end. Nothing when it failed.
std::optional<std::string> RunPlainProgram(LONGLONG count, bool isPrinting)
{
    std::string program = test::BuildPath("bench/plain_transfers");
    std::string number = std::to_string(count);
    std::string print = "print";
    std::array<char*, 4> arguments = {program.data(), number.data(), isPrinting ? print.data() : nullptr, nullptr};

    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0)
        return std::nullopt;
    posix_spawn_file_actions_t actions{};
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    pid_t child = 0;
    const bool isStarted = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);

    std::string output;
    std::array<char, 4096> chunk{};
    for (ssize_t got = 0; isStarted && (got = read(ends[0], chunk.data(), chunk.size())) > 0;)
        output.append(chunk.data(), static_cast<size_t>(got));
    close(ends[0]);
    int status = -1;
    if (!isStarted || waitpid(child, &status, 0) != child || status != 0)
        return std::nullopt;
    return output;
}

// The two documents differ only in their ids and in the time of their creation.
std::string WithoutIdsAndTime(const std::string& document)
{
    static const std::regex varying("<(MsgId|PmtInfId|CreDtTm)>[^<]*<");
    return std::regex_replace(document, varying, "<$1><");
}

// The time is the CPU time that the program spent on building and saving; the peak memory is that of its whole life.
void PlainLibxml2Transfers(benchmark::State& state)
{
    constexpr LONGLONG kComparedCount = 3;
    const auto plain = RunPlainProgram(kComparedCount, true);
    const std::string ours = frame::SaveObjectToBytes(BuildTransfers(kComparedCount).Get());
    if (!plain || WithoutIdsAndTime(*plain) != WithoutIdsAndTime(ours))
        return state.SkipWithError("plain_transfers builds another document");

    constexpr double kKibPerMib = 1024;
    double peak = 0;
    for ([[maybe_unused]] auto iteration : state) {
        const auto run = RunPlainProgram(state.range(), false);
        if (!run)
            return state.SkipWithError("plain_transfers has failed");
        std::istringstream figures(*run);
        double seconds = 0;
        double peakKib = 0;
        figures >> seconds >> peakKib;
        state.SetIterationTime(seconds);
        peak = std::max(peak, peakKib / kKibPerMib);
    }
    state.counters["peak_MiB"] = peak;
}

BENCHMARK(PlainLibxml2Transfers)->Arg(10'000)->Arg(100'000)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
