#include "core/waves/WaveSegmentTable.h"

#include "nodes/ZeroPages.h"

namespace tw
{

WaveSegment* WaveSegmentTable::allocate (int count)
{
    return static_cast<WaveSegment*> (ZeroPages::allocate (kBytes * (size_t)count));
}

void WaveSegmentTable::release (WaveSegment* tables, int count) noexcept
{
    ZeroPages::release (tables, kBytes * (size_t)count);
}

void WaveSegmentTable::returnPages (WaveSegment* table) noexcept
{
    // Its contents are never read again before they are written.
    ZeroPages::returnPages (table, kBytes);
}

void WaveSegmentTable::makeResident (WaveSegment* table) noexcept
{
    ZeroPages::makeResident (table, kBytes);
}

} // namespace tw
