#pragma once

// The figures of another build of the benchmarks, to set this build's figures against: the file
// that environment variable TW_BENCH_BASELINE names, written by that build with
// --benchmark_out=<file> (JSON). With repetitions, each benchmark's median counts.

#include <optional>
#include <string>

namespace tw::bench
{

// The counter (or "cpu_time", "real_time") of the named run in the baseline, if there is one.
std::optional<double> baselineFigure (const std::string& runName, const std::string& counter);

} // namespace tw::bench
