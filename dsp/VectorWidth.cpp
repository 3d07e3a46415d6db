/*
 * Probes the processor's AVX and AVX2 support once, at static initialisation, and reports each
 * only while a shared flag, which allowWide sets, still permits wide kernels.
 */
#include "dsp/VectorWidth.h"

#include <atomic>

namespace tw
{

namespace
{
const bool processorHasAvx = __builtin_cpu_supports ("avx");
const bool processorHasAvx2 = __builtin_cpu_supports ("avx2");
// Relaxed ordering is enough because the flag guards no other data.
std::atomic<bool> wideAllowed{true};
} // namespace

bool VectorWidth::hasAvx() noexcept
{
    return processorHasAvx && wideAllowed.load (std::memory_order_relaxed);
}

bool VectorWidth::hasAvx2() noexcept
{
    return processorHasAvx2 && wideAllowed.load (std::memory_order_relaxed);
}

void VectorWidth::allowWide (bool allowed) noexcept
{
    wideAllowed.store (allowed, std::memory_order_relaxed);
}

} // namespace tw
