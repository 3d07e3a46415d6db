#pragma once

#include "nodes/ParameterStore.h"
#include "nodes/Signals.h"

#include <cstddef>

namespace tw
{

// A segment table of one wave on pages of its own, so that its pages can be handed back.
struct WaveSegmentTable
{
    static constexpr size_t kBytes = ((sizeof (WaveSegment) * kWaveMipTableLength + 4095) / 4096) * 4096;

    // Untouched memory: it costs nothing until it is written.
    static WaveSegment* allocate (int count = 1);
    static void release (WaveSegment* table) noexcept;
    // Gives the table's pages back to the system (not on the audio thread, and never a table the
    // updating thread may write or read before a loading thread writes it again).
    static void returnPages (WaveSegment* table) noexcept;
    // Makes the table's pages resident, leaving its contents as they are.
    static void makeResident (WaveSegment* table) noexcept;
};

} // namespace tw
