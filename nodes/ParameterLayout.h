#pragma once

#include "nodes/ParameterRecord.h"
#include "nodes/ParameterStore.h"

#include <array>
#include <string>

namespace tw
{

// Every host parameter is addressed by its ParameterIndex 0..kNumParameters - 1. The indices
// never move: places without a parameter hold reserved placeholders, so the layout can grow
// without renumbering and stored programs stay valid.
//
//   0..59        filters, routing, master pan / volume / mix, MIDI input (unnamed places reserved)
//   60..939      ten modulation slots of 88 indices
//   940..1195    reserved
//   1196         "Visible Modulation"
//   1197..1204   reserved
//   1205..8404   wave points: the first halves (points 0..19) of all waves, then the second halves
using ParameterIndex = int;
using LfoIndex = int;  // 2 * slot + lfo, 0..kNumLfos - 1
using WaveIndex = int; // 3 * LfoIndex + r, 0..kNumWaves - 1

constexpr int kNumParameters = 8405;
constexpr int kNumLfos = 2 * kNumModulationSlots;
constexpr int kWavesPerLfo = 3;
constexpr int kNumModulationGroups = 50;

static_assert (kNumWaves == kWavesPerLfo * kNumLfos);

// Slot -> index of the parameter the slot modulates.
constexpr std::array<ParameterIndex, kNumModulationSlots> kModulationTargets{5,  6,  16, 17, 21,
                                                                             22, 32, 33, 41, 42};

namespace ParameterIndices
{
constexpr ParameterIndex filter1Type = 4;
constexpr ParameterIndex filter2Type = 20;
constexpr int filterStride = 16; // filter 2's parameters sit 16 places after filter 1's
constexpr ParameterIndex filterRouting = 36;
constexpr ParameterIndex filterLinked = 37;
constexpr ParameterIndex masterPan = 41;
constexpr ParameterIndex masterVolume = 42;
constexpr ParameterIndex mix = 43;
constexpr ParameterIndex midiIn = 56;
constexpr ParameterIndex midiInChannel = 57;
constexpr ParameterIndex midiInOctave = 58;
constexpr ParameterIndex midiInNote = 59;
constexpr ParameterIndex firstSlot = 60;
constexpr int slotStride = 88;
constexpr int lfoStride = 40;
constexpr int subModulationOffset = 8;
constexpr int subModulationStride = 16;
constexpr int followerOffset = 80;
constexpr ParameterIndex visibleModulation = 1196;
constexpr ParameterIndex firstWavePoint = 1205;
constexpr int waveStride = 3 * (kPointsPerWave / 2); // one wave's half in one half of the block
constexpr int waveHalfStride = kNumWaves * waveStride;
} // namespace ParameterIndices

// Offsets of an LFO's four settings from its base, of a sub-modulation's settings from its base
// and of a follower's settings from its base.
enum class LfoSetting : int
{
    Intensity = 0,
    SpeedType = 1,
    LoopLength = 2,
    Speed = 3
};

enum class FollowerSetting : int
{
    Intensity = 0,
    Attack = 1,
    Hold = 2,
    Decay = 3
};

// The sub-LFO's settings sit at offsets 0..3 (as LfoSetting) and its follower's at 8..11.
constexpr int kSubModulationFollowerOffset = 8;

// The setting of an LFO that one of its two sub-modulations modulates.
enum class SubModulationKind : int
{
    Intensity = 0, // the sub-LFO multiplies the LFO's intensity
    Speed = 1      // the sub-LFO moves the LFO's speed
};

// One modulation panel of the editor, and the step of "Visible Modulation": 0..9 the panels of
// the slots, 10 + 4 * slot + 2 * lfo + kind the panels of the sub-modulations.
namespace ModulationGroup
{
enum ModulationGroup : int
{
    Filter1Cutoff = 0,
    Filter1Resonance,
    Filter1Pan,
    Filter1Volume,
    Filter2Cutoff,
    Filter2Resonance,
    Filter2Pan,
    Filter2Volume,
    MasterPan,
    MasterVolume,
    FirstSubModulation = 10
};
} // namespace ModulationGroup

constexpr ParameterIndex slotBaseIndex (int slot) noexcept
{
    return ParameterIndices::firstSlot + ParameterIndices::slotStride * slot;
}

constexpr ParameterIndex lfoBaseIndex (int slot, int lfo) noexcept
{
    return slotBaseIndex (slot) + ParameterIndices::lfoStride * lfo;
}

constexpr ParameterIndex lfoSettingIndex (int slot, int lfo, LfoSetting setting) noexcept
{
    return lfoBaseIndex (slot, lfo) + static_cast<int> (setting);
}

constexpr ParameterIndex subModulationBaseIndex (int slot, int lfo, SubModulationKind kind) noexcept
{
    return lfoBaseIndex (slot, lfo) + ParameterIndices::subModulationOffset +
           ParameterIndices::subModulationStride * static_cast<int> (kind);
}

// The index of the LFO setting that a sub-modulation modulates; its parameters are named after it.
constexpr ParameterIndex subModulationTargetIndex (int slot, int lfo, SubModulationKind kind) noexcept
{
    return lfoSettingIndex (slot, lfo,
                            kind == SubModulationKind::Intensity ? LfoSetting::Intensity : LfoSetting::Speed);
}

constexpr ParameterIndex followerBaseIndex (int slot) noexcept
{
    return slotBaseIndex (slot) + ParameterIndices::followerOffset;
}

// field: 0 X, 1 Y, 2 Type.
constexpr ParameterIndex wavePointIndex (WaveIndex wave, int point, int field) noexcept
{
    const int half = point >= kPointsPerWave / 2 ? 1 : 0;
    return ParameterIndices::firstWavePoint + ParameterIndices::waveHalfStride * half +
           ParameterIndices::waveStride * wave + 3 * (point - (kPointsPerWave / 2) * half) + field;
}

constexpr LfoIndex lfoIndexOf (int slot, int lfo) noexcept
{
    return 2 * slot + lfo;
}

constexpr int slotOfLfo (LfoIndex lfo) noexcept
{
    return lfo / 2;
}

// r: 0 the LFO's own wave, 1 + kind the wave of the sub-LFO of that sub-modulation.
constexpr WaveIndex waveIndexOf (LfoIndex lfo, int r) noexcept
{
    return kWavesPerLfo * lfo + r;
}

constexpr ModulationGroup::ModulationGroup modulationGroupOfSlot (int slot) noexcept
{
    return static_cast<ModulationGroup::ModulationGroup> (slot);
}

constexpr ModulationGroup::ModulationGroup modulationGroupOfSubModulation (int slot, int lfo,
                                                                           SubModulationKind kind) noexcept
{
    return static_cast<ModulationGroup::ModulationGroup> (ModulationGroup::FirstSubModulation + 4 * slot +
                                                          2 * lfo + static_cast<int> (kind));
}

constexpr int slotOfModulationGroup (int group) noexcept
{
    return group < ModulationGroup::FirstSubModulation ? group
                                                       : (group - ModulationGroup::FirstSubModulation) / 4;
}

// Two LFOs' corresponding parameters, and their corresponding wave points, lie a fixed distance
// apart; the link and clipboard operations move settings by these distances.
constexpr int lfoParameterDistance (LfoIndex from, LfoIndex to) noexcept
{
    return ParameterIndices::slotStride * (to / 2 - from / 2) +
           ParameterIndices::lfoStride * (to % 2 - from % 2);
}

constexpr int lfoWavePointDistance (LfoIndex from, LfoIndex to) noexcept
{
    return kWavesPerLfo * ParameterIndices::waveStride * (to - from);
}

// The LFO whose settings the parameter belongs to: an LFO's Speed Type, Loop Length and Speed,
// the eight settings of its two sub-modulations and the points of its three waves (379 indices
// per LFO). -1 for everything else, including an LFO's own Intensity, the slot followers and
// every reserved place. index must be 0..kNumParameters - 1.
LfoIndex lfoOfParameter (ParameterIndex index) noexcept;

constexpr int kParametersPerLfo = 3 + 2 * 8 + kWavesPerLfo * kPointsPerWave * 3;

// The whole table of lfoOfParameter, as the processor keeps it.
std::array<LfoIndex, kNumParameters> makeLfoOfParameterTable();

// What registration gives each index: its host name, step count (0 continuous), kind and whether
// the processor keeps a history trace of it.
struct ParameterLayoutEntry
{
    std::string name; // ASCII
    int numSteps = 0;
    ParameterKind kind = ParameterKind::Normal;
    bool hasTrace = false;
};

// A reserved placeholder's title: "X (Reserved N)" with its index N. Hosts list parameters by title,
// so every title is unique, and each still says that the place is reserved.
std::string reservedParameterName (ParameterIndex index);

// index must be 0..kNumParameters - 1. "Midi In" has one step per MIDI input port plus one.
ParameterLayoutEntry parameterLayoutEntry (ParameterIndex index, int numMidiInputSteps);

// The value of each index in the built-in "Init" program, the practical default: the slot
// settings as every slot has them, the reserved places 0 (except four that hold 0.5), every wave
// point 0. index must be 0..kNumParameters - 1.
float initValue (ParameterIndex index) noexcept;

} // namespace tw
