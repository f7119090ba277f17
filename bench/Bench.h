// What the benchmarks share. Each program runs in a temporary home with the built modules registered.
#pragma once

#include "qvcom/qvCOM.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

// Marks the work of one iteration, which stays a function of its own, so that a profile can count what one costs:
//
//     valgrind --tool=callgrind --toggle-collect='*::SignedBalanceRequest(*' MessageBench --benchmark_filter=...
#define BENCH_STEP [[gnu::noinline]]

namespace bench {

// The words of the command line that are not the benchmark library's own.
const std::vector<std::string>& Arguments();

// Adds the most memory that the process, or one of its children, has used so far to the results.
void ReportPeakMemory(benchmark::State& state, int who = RUSAGE_SELF);

} // namespace bench
