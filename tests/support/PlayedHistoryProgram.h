#pragma once

// A program in which everything that keeps a history while it plays is heard: drawn waves on every
// LFO and sub-LFO at each speed type, the followers moving the intensities and the targets, both
// filters resonant side by side, and a Mix below full. Written into a plug-in state block (the
// format version, the program's version and its name, then the values), as the hosts' tests
// compare an instance that has played with a new one given the same block.

#include "core/state/ProgramState.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>

namespace tw::test
{

// False when the block is no plug-in state block.
inline bool writePlayedHistoryProgram (juce::MemoryBlock& block)
{
    if (block.getSize() < tw::kPluginStateBytes)
        return false;
    auto* values = static_cast<char*> (block.getData()) + 4 + 4 + tw::kProgramNameBytes;
    const auto set = [values] (int index, float value)
    { std::memcpy (values + 4 * (size_t)index, &value, sizeof (value)); };

    constexpr int kSpeedTypes = 7;
    for (int wave = 0; wave < kNumWaves; ++wave)
        for (int p = 0; p < 12; ++p)
        {
            set (wavePointIndex (wave, p, 0), valueOfStep ((p * 8192) / 12 + 13 * wave, 8192));
            set (wavePointIndex (wave, p, 1), 0.5f + 0.45f * std::sin (0.9f * (float)(p + wave)));
            set (wavePointIndex (wave, p, 2), valueOfStep (1 + (p + wave) % 3, 4));
        }
    for (int slot = 0; slot < kNumModulationSlots; ++slot)
    {
        for (int lfo = 0; lfo < 2; ++lfo)
        {
            const int unit = 2 * slot + lfo;
            set (lfoSettingIndex (slot, lfo, LfoSetting::Intensity), 0.6f + 0.02f * (float)unit);
            set (lfoSettingIndex (slot, lfo, LfoSetting::SpeedType),
                 valueOfStep (unit % kSpeedTypes, kSpeedTypes));
            set (lfoSettingIndex (slot, lfo, LfoSetting::Speed), 0.25f + 0.015f * (float)unit);
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
            {
                const int base = subModulationBaseIndex (slot, lfo, kind);
                set (base + (int)LfoSetting::Intensity, 0.6f);
                set (base + (int)LfoSetting::Speed, 0.3f + 0.01f * (float)unit);
                set (base + (int)LfoSetting::SpeedType, valueOfStep ((unit + 3) % kSpeedTypes, kSpeedTypes));
                set (base + kSubModulationFollowerOffset + (int)FollowerSetting::Intensity, 0.5f);
                set (base + kSubModulationFollowerOffset + (int)FollowerSetting::Decay, 0.4f);
            }
        }
        set (followerBaseIndex (slot) + (int)FollowerSetting::Intensity, 0.7f);
        set (followerBaseIndex (slot) + (int)FollowerSetting::Decay, 0.5f);
    }
    set (ParameterIndices::filter1Type, valueOfStep (15, 19)); // 24 dB S-K LP
    set (ParameterIndices::filter2Type, valueOfStep (13, 19)); // 12 dB S-K BP
    set (ParameterIndices::filter1Type + 2, 0.7f);             // Filter 1 Resonance
    set (ParameterIndices::filter2Type + 2, 0.6f);             // Filter 2 Resonance
    set (ParameterIndices::filterRouting, 1.0f);               // side by side
    set (ParameterIndices::mix, 0.8f);
    return true;
}

} // namespace tw::test
