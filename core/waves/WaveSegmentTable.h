#pragma once

#include "nodes/ParameterStore.h"
#include "nodes/Signals.h"

#include <cstddef>

namespace tw
{

// Segment tables of waves, each on pages of its own (ZeroPages: out of child processes), so that
// the pages of a table can be handed back and made resident one table at a time.
struct WaveSegmentTable
{
    static constexpr size_t kBytes = ((sizeof (WaveSegment) * kWaveMipTableLength + 4095) / 4096) * 4096;

    // `count` tables one after another, untouched: they cost nothing until written.
    static WaveSegment* allocate (int count = 1);
    // `count` as given to allocate.
    static void release (WaveSegment* tables, int count = 1) noexcept;
    // Gives the table's pages back to the system (not on the audio thread, and never a table the
    // updating thread may write or read before a loading thread writes it again).
    static void returnPages (WaveSegment* table) noexcept;
    // Makes the table's pages resident, leaving its contents as they are (any thread, at any time).
    static void makeResident (WaveSegment* table) noexcept;
};

} // namespace tw
