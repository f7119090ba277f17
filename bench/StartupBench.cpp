/*
 * Times a small host program from its start to its end by spawning it and waiting for it in each
 * iteration.
 */
#include "Bench.h"
#include "home/Home.h"

#include <spawn.h>
#include <sys/wait.h>

namespace {

// The whole process is timed, so its end counts too.
void FromProcessStartToFirstParsedMessage(benchmark::State& state)
{
    std::string program = test::BuildPath("bench/first_message");
    char* const arguments[] = {program.data(), nullptr};
    for ([[maybe_unused]] auto iteration : state) {
        pid_t child = 0;
        // Stays at -1 when the spawn fails, so that case is reported as a failure too.
        int status = -1;
        if (posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) == 0)
            waitpid(child, &status, 0);
        if (status != 0)
            return state.SkipWithError("the host has failed");
    }
    // Covers the children already waited for, not this process.
    bench::ReportPeakMemory(state, RUSAGE_CHILDREN);
}
BENCHMARK(FromProcessStartToFirstParsedMessage)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
