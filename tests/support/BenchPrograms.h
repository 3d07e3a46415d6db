#pragma once

// Programs the processor benchmarks play, built on the Init program.

#include "core/state/BuiltInPrograms.h"
#include "core/state/ProgramState.h"
#include "dsp/Filter.h"
#include "dsp/ToneTarnwhistler.h"

#include <cmath>
#include <memory>

namespace tw::bench
{

// Forty points over the cycle, types cycling Smooth, Medium, Sharp, levels on a wave of their
// own for each wave so no two waves are alike.
inline void drawFullWave (ProgramState& program, WaveIndex wave)
{
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        const float y = 0.5f + 0.45f * std::sin (0.47f * (float)p + 0.31f * (float)wave);
        program.values[wavePointIndex (wave, p, 0)] = valueOfStep ((p * 8192) / kPointsPerWave + 37, 8192);
        program.values[wavePointIndex (wave, p, 1)] = y;
        program.values[wavePointIndex (wave, p, 2)] = valueOfStep (1 + (p + wave) % 3, 4);
    }
}

// The heaviest program to play: all 20 LFOs and their 40 sub-LFOs with drawn waves and non-zero
// intensities, every follower on, both filters 24 dB Sallen-Key, parallel routing. Intensities
// of the LFOs, the slot followers and the speed followers are bipolar around 0.5; the intensity
// followers and sub-LFOs scale from 0.
inline juce::MemoryBlock worstCaseState()
{
    auto state = std::make_unique<PluginState>();
    readPluginState (kInitPluginState.data(), kInitPluginState.size(), *state);
    auto& program = state->program;
    auto& values = program.values;

    values[ParameterIndices::filter1Type] = valueOfStep ((int)FilterType::SallenKey24Lp, kNumFilterTypes);
    values[ParameterIndices::filter2Type] = valueOfStep ((int)FilterType::SallenKey24Bp, kNumFilterTypes);
    values[ParameterIndices::filterRouting] = valueOfStep ((int)FilterRouting::Parallel, 2);

    for (int slot = 0; slot < kNumModulationSlots; ++slot)
    {
        values[followerBaseIndex (slot) + (int)FollowerSetting::Intensity] = 0.7f;
        for (int lfo = 0; lfo < 2; ++lfo)
        {
            values[lfoSettingIndex (slot, lfo, LfoSetting::Intensity)] = 0.8f;
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
            {
                const auto base = subModulationBaseIndex (slot, lfo, kind);
                values[base + (int)LfoSetting::Intensity] = 0.6f;
                values[base + kSubModulationFollowerOffset + (int)FollowerSetting::Intensity] = 0.6f;
            }
            for (int r = 0; r < kWavesPerLfo; ++r)
                drawFullWave (program, waveIndexOf (lfoIndexOf (slot, lfo), r));
        }
    }
    program.setName ("Worst Case");

    juce::MemoryBlock out;
    writePluginState (*state, out);
    return out;
}

inline juce::MemoryBlock initState()
{
    juce::MemoryBlock out;
    writeInitPluginState (out);
    return out;
}

inline juce::MemoryBlock startState()
{
    juce::MemoryBlock out;
    writeStartPluginState (out);
    return out;
}

} // namespace tw::bench
