#include "nodes/ParameterStore.h"

#include <cstdlib>
#include <new>

namespace tw
{

void ParameterStore::FreeDeleter::operator() (float* p) const noexcept
{
    std::free (p);
}

ParameterStore::ParameterStore()
{
    constexpr size_t perWave = (size_t) kWaveCurveLength + kWaveMipTableLength + kWaveRenderedTableLength;
    waveMemory.reset (static_cast<float*> (std::calloc ((size_t) kNumWaves * perWave, sizeof (float))));
    if (waveMemory == nullptr)
        throw std::bad_alloc();

    float* next = waveMemory.get();
    for (auto& wave : waves)
    {
        wave.curve = { next, kWaveCurveLength, false };
        next += kWaveCurveLength;
        wave.mipTable = { next, kWaveMipTableLength, false };
        next += kWaveMipTableLength;
        wave.renderedTable = { next, kWaveRenderedTableLength, false };
        next += kWaveRenderedTableLength;
    }

    scopeZoom.set (5.0f / 13.0f);
}

ParameterStore::~ParameterStore() = default;

} // namespace tw
