#include "nodes/ParameterStore.h"

namespace tw
{

const WaveSegment* zeroWaveSegments() noexcept
{
    // Never written: its pages stay the system's shared zero page.
    static const WaveSegment zeros[kWaveMipTableLength]{};
    return zeros;
}

ParameterStore::ParameterStore()
{
    for (auto& wave : waves)
        wave.shape.segments = zeroWaveSegments();

    scopeZoom.set (5.0f / 13.0f);
}

ParameterStore::~ParameterStore() = default;

} // namespace tw
