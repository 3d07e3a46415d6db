#pragma once

// Clocks the benchmarks that time whole operations (opening an editor, creating an instance)
// read themselves.

#include <chrono>
#include <ctime>

namespace tw::bench
{
using Clock = std::chrono::steady_clock;

inline double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// The CPU time of the calling thread, in seconds.
inline double threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + 1e-9 * (double)t.tv_nsec;
}

// The CPU time of the whole process (the plug-in and the host may use threads of their own), in
// milliseconds: on a busy machine it moves less than the wall time.
inline double processCpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &t);
    return 1000.0 * (double)t.tv_sec + 1e-6 * (double)t.tv_nsec;
}
} // namespace tw::bench
