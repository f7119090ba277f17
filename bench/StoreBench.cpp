// Listing 500 stored customers. A process chooses its store once, so each store gets a process.

#include "Bench.h"
#include "platform/system/File.h"
#include "platform/system/Folders.h"
#include "platform/system/Registry.h"

#include <chrono>

#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr LONG kCustomers = 500;
constexpr size_t kBpdSize = 8000;
constexpr const char16_t* kIniStore = u"1";
constexpr const char16_t* kXmlStore = u"0";

// The XML store takes these over on first use.
void WriteIniStore()
{
    const std::filesystem::path folder = platform::AppDataFolder() / "Norvik/QVFNX";
    // The benchmarks share one home, so a later call finds the folder and leaves the store as it
    // is.
    if (platform::IsFolder(folder))
        return;
    platform::CreateFolder(folder);
    std::string sections;
    for (LONG i = 0; i < kCustomers; ++i) {
        sections += fmt::format("[280:10020030:user{0}]\r\nContact=Customer {0}\r\nHBCIVersion=300\r\n"
                                "SecurityMediaDetailID=Pin.TAN.Verfahren\r\nCustomerSystemStatus=1\r\n"
                                "CustomerSystemID=system{0}\r\nCommunicationsAddress=https://bank.example/fints\r\n",
                                i);
        // The file's name repeats the parts of the section's name: user7 has the section
        // 280:10020030:user7 and the file 280_10020030_user7_300.bpd. All the files together hold
        // 500 times 8000 bytes, about 4 MB.
        platform::ReplaceFile(folder / fmt::format("280_10020030_user{}_300.bpd", i), std::string(kBpdSize, 'H'));
    }
    platform::ReplaceFile(folder / "VOZUVIR.dat", sections);
}

void ListCustomers()
{
    const auto customers = Call(CreateInstance<IFNXBanking>(CLSID_FNXBanking), &IFNXBanking::get_Customers);
    if (Call(Query<IFNXCustomers>(customers), &IFNXCustomers::get_Count) != kCustomers)
        throw std::runtime_error("customers are missing");
}

// In seconds, after some earlier lists in the same process; nothing when the process failed.
std::optional<double> TimeListInNewProcess(int earlierLists)
{
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0)
        return std::nullopt;
    const platform::Descriptor reader(ends[0]);
    double seconds = 0;
    // The parent's writer goes out of scope with this statement, before the read below. While a
    // write end is open, the read would wait forever for a child that died without writing.
    if (const platform::Descriptor writer(ends[1]); fork() == 0) {
        // These lists are not timed; they only bring the process into the state that a later list
        // finds.
        for (int i = 0; i < earlierLists; ++i)
            ListCustomers();
        const auto start = std::chrono::steady_clock::now();
        ListCustomers();
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Leaves without running exit handlers or flushing the output buffers copied from the
        // parent, which would otherwise be written twice.
        _exit(write(writer.Get(), &seconds, sizeof seconds) > 0 ? EXIT_SUCCESS : EXIT_FAILURE);
    }
    // The read blocks until the child has written its figure. It gives 0 when the child ended
    // without one.
    const bool isMeasured = read(reader.Get(), &seconds, sizeof seconds) > 0;
    wait(nullptr);
    return isMeasured ? std::optional(seconds) : std::nullopt;
}

void List500(benchmark::State& state, const char16_t* store, int earlierLists)
{
    WriteIniStore();
    // Set before the first fork, so that each child finds it. The parent never lists customers
    // itself and so passes on no store already chosen.
    platform::ChangeRegistry(platform::Hive::User, [&](platform::RegistryContent& registry) {
        registry.Set(u"SOFTWARE\\Norvik\\QVFNX", u"USE_VOZUVIR_DAT", store);
    });
    // Not measured: with the XML store, this process does the taking over, so that the timed ones
    // find it done.
    TimeListInNewProcess(0);
    for ([[maybe_unused]] const auto iteration : state) {
        const std::optional<double> seconds = TimeListInNewProcess(earlierLists);
        if (!seconds) {
            state.SkipWithError("the list failed");
            break;
        }
        state.SetIterationTime(*seconds);
    }
    bench::ReportPeakMemory(state);
}

void Configure(benchmark::internal::Benchmark* benchmark)
{
    // Ten iterations are ten measured processes, besides the one that runs before the loop.
    constexpr int kProcesses = 10;
    benchmark->UseManualTime()->Iterations(kProcesses)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(List500, IniFirstInProcess, kIniStore, 0)->Apply(Configure);
// With one earlier list, only the second list of each process is timed.
BENCHMARK_CAPTURE(List500, IniAgain, kIniStore, 1)->Apply(Configure);
BENCHMARK_CAPTURE(List500, XmlFirstInProcess, kXmlStore, 0)->Apply(Configure);
BENCHMARK_CAPTURE(List500, XmlAgain, kXmlStore, 1)->Apply(Configure);

} // namespace
