#pragma once

namespace tw
{

// Which vector instructions the DSP kernels may use beyond SSE2 (every x86-64 processor has
// SSE2). The wider kernels give the same results bit for bit; they only run faster.
struct VectorWidth
{
    // Whether the processor (and the system) supports AVX and AVX2, found when the library is
    // loaded, so the audio thread never runs a first-use check.
    static bool hasAvx() noexcept;
    static bool hasAvx2() noexcept;

    // Tests and benchmarks: keep the kernels to SSE2 (false) or let them use what the processor
    // has (true, the default). Any thread; takes effect at the next sub-block.
    static void allowWide (bool allowed) noexcept;
};

} // namespace tw
