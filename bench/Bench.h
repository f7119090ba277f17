// What the benchmarks share. Each program runs in a temporary home with the built modules registered.
#pragma once

#include "qvcom/qvCOM.h"

#include <benchmark/benchmark.h>

namespace bench {

// The words of the command line that are not the benchmark library's own.
const std::vector<std::string>& Arguments();

// Adds the most memory that the process has used so far to the results.
void ReportPeakMemory(benchmark::State& state);

} // namespace bench
