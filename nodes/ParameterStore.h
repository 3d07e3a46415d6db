#pragma once

#include "nodes/NodeMemory.h"
#include "nodes/ParameterRecord.h"
#include "nodes/Signals.h"

#include <memory>

namespace tw
{

constexpr int kNumModulationSlots = 10;
constexpr int kNumWaves = 60;
constexpr int kPointsPerWave = 40;
constexpr int kWaveCurveLength = 131072;
constexpr int kWaveMipTableLength = 16380;
constexpr int kWaveRenderedTableLength = 32 * kWaveMipTableLength;

// A zero segment table, one for the whole process, that a wave plays until its own is rendered.
const WaveSegment* zeroWaveSegments() noexcept;

// One filter's settings, in store order.
struct FilterGroup
{
    ParameterRecord type{19};
    ParameterWithSignal cutoff;
    ParameterWithSignal resonance;
    ParameterWithSignal drive;
    ParameterRecord resonanceDistortion;
    ParameterRecord clipping{2};
    ParameterWithSignal pan;
    ParameterWithSignal volume;
};

// A sub-LFO and an envelope follower that modulate one setting of an LFO.
struct SubModulationGroup
{
    ParameterRecord lfoIntensity;
    ParameterRecord lfoSpeedType{7};
    ParameterRecord lfoLoopLength{18};
    ParameterRecord lfoSpeed;
    ModulationSignal lfoOutput;
    ParameterRecord followerIntensity;
    ParameterRecord followerAttack;
    ParameterRecord followerHold;
    ParameterRecord followerDecay;
    ModulationSignal followerOutput;
};

struct LfoGroup
{
    ParameterWithSignal intensity; // the intensity after its own modulation
    SubModulationGroup onIntensity;
    ParameterRecord speedType{7};
    ParameterRecord loopLength{18};
    ParameterWithSignal speed; // the speed plus its modulation
    ModulationSignal rateMultiplier;
    SubModulationGroup onSpeed;
    ModulationSignal output; // the LFO's own oscillator
};

struct ModulationSlotGroup
{
    LfoGroup lfo[2];
    ParameterRecord followerIntensity;
    ParameterRecord followerAttack;
    ParameterRecord followerHold;
    ParameterRecord followerDecay;
    ModulationSignal followerOutput;
};

// One point slot of a drawn wave: X (8192 steps), Y (continuous), Type (4 steps).
struct WavePoint
{
    ParameterRecord x{8192};
    ParameterRecord y;
    ParameterRecord type{4};
};

struct WaveGroup
{
    WavePoint points[kPointsPerWave];
    // The rendered wave; its segment tables belong to the wave's renderer.
    WaveShape shape;
};

// The fixed place of every parameter record and of every per-block signal and audio buffer
// the DSP stages hand to each other. Built once by the root node and never resized, so the
// construction can wire each stage to the exact records and signals it uses. The audio thread
// writes it in every block: it lives in node memory.
struct ParameterStore : InNodeMemory
{
    ParameterStore();
    ~ParameterStore();
    ParameterStore (const ParameterStore&) = delete;
    ParameterStore& operator= (const ParameterStore&) = delete;

    StereoBlock dryBlock;
    StereoBlock wetBlock;

    FilterGroup filters[2];
    ParameterRecord filterRouting{2};
    ParameterRecord filterLinked{2};

    ParameterWithSignal masterPan;
    ParameterWithSignal masterVolume;
    ParameterWithSignal mix;

    ModulationSlotGroup slots[kNumModulationSlots];

    ParameterRecord visibleModulation{50};

    WaveGroup waves[kNumWaves];

    // Created at registration, when the number of MIDI input ports is known.
    std::unique_ptr<ParameterRecord> midiIn;
    ParameterRecord midiInChannel{17};
    ParameterRecord midiInOctave{12};
    ParameterRecord midiInNote{12};

    // Never registered as host parameters.
    ParameterRecord oscillatorQuality{5};
    ParameterRecord scopeZoom;

    StereoBlock filterBlock1;
    StereoBlock filterBlock2;
};

} // namespace tw
