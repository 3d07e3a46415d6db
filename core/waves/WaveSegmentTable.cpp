#include "core/waves/WaveSegmentTable.h"

#include "nodes/ZeroPages.h"

#include <cstdlib>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tw
{

WaveSegment* WaveSegmentTable::allocate (int count)
{
    auto* table = static_cast<WaveSegment*> (std::aligned_alloc (4096, kBytes * (size_t)count));
    if (table == nullptr)
        throw std::bad_alloc();
    return table;
}

void WaveSegmentTable::release (WaveSegment* table) noexcept
{
    std::free (table);
}

void WaveSegmentTable::returnPages (WaveSegment* table) noexcept
{
#if defined(__linux__)
    // Its contents are never read again before they are written.
    madvise ((void*)table, kBytes, MADV_DONTNEED);
#else
    (void)table;
#endif
}

void WaveSegmentTable::makeResident (WaveSegment* table) noexcept
{
    ZeroPages::makeResident (table, kBytes);
}

} // namespace tw
