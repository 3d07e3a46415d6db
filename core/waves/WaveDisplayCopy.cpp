#include "core/waves/WaveDisplayCopy.h"

#include "nodes/ZeroPages.h"

#include <algorithm>
#include <cstring>

namespace tw
{

// ---- display copy ---------------------------------------------------------------------------

static_assert (WaveDisplayCopy::kBytes % ZeroPages::kPageBytes == 0);

// Zero pages: a copy is made resident when its wave comes into use (see WaveProcessor).
WaveDisplayCopy::WaveDisplayCopy()
    : buffers (static_cast<float*> (ZeroPages::allocate (kBytes))), ownsBuffers (true)
{
}

WaveDisplayCopy::WaveDisplayCopy (float* memory) : buffers (memory), ownsBuffers (false) {}

WaveDisplayCopy::~WaveDisplayCopy()
{
    if (ownsBuffers)
        ZeroPages::release (buffers, kBytes);
}

void WaveDisplayCopy::publish() noexcept
{
    newestIsZero = false;
    back = middle.exchange (back | kFreshBit, std::memory_order_acq_rel) & kIndexMask;
}

void WaveDisplayCopy::publishZeros() noexcept
{
    if (newestIsZero)
        return;
    std::fill_n (beginWrite(), kLength, 0.0f);
    publish();
    newestIsZero = true;
}

void WaveDisplayCopy::makeResident() noexcept
{
    ZeroPages::makeResident (buffers, kBytes);
}

void WaveDisplayCopy::returnPages() noexcept
{
    ZeroPages::returnPages (buffers, kBytes);
    // Every copy reads as zeros now: the reader takes that as the newest, and the writer has no
    // zeros left to publish (which would write a page again).
    if (!newestIsZero)
    {
        newestIsZero = true;
        middle.fetch_or (kFreshBit, std::memory_order_acq_rel);
    }
}

bool WaveDisplayCopy::beginReturn() noexcept
{
    returning.store (true, std::memory_order_seq_cst);
    if (!reading.load (std::memory_order_seq_cst))
        return true;
    returning.store (false, std::memory_order_seq_cst);
    return false;
}

bool WaveDisplayCopy::read (float* dest) noexcept
{
    // Either the return sees this read and leaves the pages, or this read sees the return and waits
    // for the next one.
    reading.store (true, std::memory_order_seq_cst);
    if (returning.load (std::memory_order_seq_cst))
    {
        reading.store (false, std::memory_order_release);
        return false;
    }
    const bool fresh = isUpdated();
    if (fresh)
        front = middle.exchange (front, std::memory_order_acq_rel) & kIndexMask;
    std::memcpy (dest, buffers + (size_t)front * kLength, sizeof (float) * (size_t)kLength);
    reading.store (false, std::memory_order_release);
    return fresh;
}

} // namespace tw
