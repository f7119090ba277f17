/*
 * Gives the benchmark programs their main function, which keeps the leftover arguments and runs
 * the benchmarks inside a temporary home.
 */
#include "Bench.h"
#include "home/Home.h"

namespace bench {
namespace {

std::vector<std::string> g_arguments;

} // namespace

const std::vector<std::string>& Arguments()
{
    return g_arguments;
}

void ReportPeakMemory(benchmark::State& state, int who)
{
    constexpr double kKibPerMib = 1024;
    rusage usage{};
    getrusage(who, &usage);
    // Linux gives ru_maxrss in KiB, so 51200 is reported as 50.
    state.counters["peak_MiB"] = static_cast<double>(usage.ru_maxrss) / kKibPerMib;
}

} // namespace bench

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out its own flags and lowered argc, so only foreign words remain after
    // the program name.
    bench::g_arguments.assign(argv + 1, argv + argc);
    test::EnterNewHome();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    test::RemoveHome();
}
