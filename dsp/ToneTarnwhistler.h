#pragma once

#include "dsp/Filter.h"
#include "dsp/ModulationStages.h"
#include "dsp/PanVolumeStages.h"
#include "dsp/WaveOscillator.h"
#include "nodes/AudioNode.h"
#include "nodes/ToneBase.h"

#include <cstdint>
#include <memory>

namespace tw
{

// The steps of "Filter Routing".
enum class FilterRouting : int32_t
{
    Serial = 0,
    Parallel = 1,
};

constexpr const char* kFilterRoutingTexts[2] = {"Serial", "Parallel"};

// One LFO with its two sub-modulations: the sub-LFO and the stage that make its effective
// intensity, the sub-LFO and the stage that make its rate multiplier, and the LFO's own
// oscillator. LFO u reads wave 3u, its sub-LFOs waves 3u + 1 (intensity) and 3u + 2 (speed).
struct LfoUnit
{
    std::unique_ptr<WaveOscillator> intensitySubLfo;
    std::unique_ptr<IntensityModulation> intensityModulation;
    std::unique_ptr<WaveOscillator> speedSubLfo;
    std::unique_ptr<SpeedModulation> speedModulation;
    std::unique_ptr<WaveOscillator> lfoOscillator;

    // The oscillator of wave 3u + r: r = 0 the LFO itself, 1 its sub-LFO on the intensity, 2 its
    // sub-LFO on the speed.
    WaveOscillator* oscillator (int r) const noexcept;
};

// Adds the two parallel filter branches into the wet block. A silent (inactive) branch is left
// out; with both silent the wet block is zeroed. The wet block's active flag is left as it is.
class ParallelSum : public AudioNode
{
public:
    ParallelSum (AudioNode* parentNode, StereoBlock* firstBlock, StereoBlock* secondBlock,
                 StereoBlock* destinationBlock) noexcept;

    void process (int numSamples) noexcept;

    StereoBlock* first;
    StereoBlock* second;
    StereoBlock* destination;
};

// The one voice: the whole effect from the store's dry block to its wet block. Twenty LFO units
// move the ten modulation targets (the two filters' cutoff and resonance, the per-filter and
// master pan and volume); the two filters run in series or side by side; master volume and pan
// follow, then the smoothed Mix signal blends wet and dry. Built once on the message thread;
// noteOn and process run on the audio thread and never allocate.
class ToneTarnwhistler : public ToneBase
{
public:
    static constexpr int kNumLfoUnits = 2 * kNumModulationSlots;
    // The oscillator quality the tone runs its oscillators at: step 2 of 5.
    static constexpr int kOscillatorQualityStep = 2;

    explicit ToneTarnwhistler (AudioNode* parentNode);
    ~ToneTarnwhistler() override;

    // Restarts every oscillator at phase 0 with the note's pitch; velocity and the legato
    // arguments are not used.
    void noteOn (int note, int velocity, bool retrigger, int previousNote) override;
    // Every oscillator, follower, glide and filter as built, and no note heard.
    void reset() override;
    // The tone is never removed from the sounding voices.
    bool isFinished() override { return false; }
    // One sub-block (0..kSubBlockSize samples; 0 does nothing): reads the dry block and the Mix
    // signal, leaves the result in the wet block.
    void process (int numSamples) override;

    int note = 0;
    LfoUnit lfoUnits[kNumLfoUnits];
    std::unique_ptr<ModulatedValue> cutoffValues[2];
    std::unique_ptr<ParameterSmoother> cutoffSmoothers[2];
    std::unique_ptr<ModulatedValue> resonanceValues[2];
    std::unique_ptr<PanStage> filterPans[2];
    std::unique_ptr<VolumeStage> filterVolumes[2];
    std::unique_ptr<PanStage> masterPan;
    std::unique_ptr<VolumeStage> masterVolume;
    std::unique_ptr<Filter> serialFilters[2];
    std::unique_ptr<Filter> parallelFilters[2];
    std::unique_ptr<ParallelSum> parallelSum;

    // The speed of the second glide on each cutoff signal.
    static constexpr float kCutoffSmootherSpeed = 0.75f;

private:
    // Two per LFO unit, one per modulation slot.
    static constexpr int kNumFollowers = 2 * kNumLfoUnits + kNumModulationSlots;

    void buildLfoUnit (int slot, int m);
    void runFollowers (int numSamples) noexcept;
    void processRouting (int numSamples) noexcept;
    void mixDryAndWet (int numSamples) noexcept;
};

} // namespace tw
