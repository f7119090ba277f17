// What the benchmarks share. Each program runs in a temporary home with the built modules registered.
#pragma once

#include "qvcom/qvCOM.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace bench {

// The words of the command line that are not the benchmark library's own.
const std::vector<std::string>& Arguments();

// Adds the most memory that the process, or one of its children, has used so far to the results.
void ReportPeakMemory(benchmark::State& state, int who = RUSAGE_SELF);

} // namespace bench
