#pragma once

#include "dsp/ModulationStages.h"

namespace tw
{

// A modulated pan applied to a stereo block in place with the equal-power law
//   left *= sqrt(1 - p) * sqrt(2), right *= sqrt(p) * sqrt(2),
// so the centre p = 0.5 leaves the block bit for bit unchanged and a hard pan gives +3 dB on
// the full side and silence on the other. The value p is computed as a ModulatedValue.
class PanStage : public ModulatedValue
{
public:
    PanStage (AudioNode* parentNode, const ModulationWiring& wiring, const FollowerWiring& followerWiring,
              StereoBlock* target = nullptr) noexcept;

    // Computes the output signal; with apply true (and an active block) also pans the block.
    void process (int numSamples, bool apply) noexcept;

    StereoBlock* block;
};

// A modulated volume applied to a stereo block in place with the gain 2v (0.5 is unity):
//   v = smoothed base + b * ((2E - 1) * env + I1 * osc1 + I2 * osc2),
// so the modulation depth is relative to the unsmoothed base value b. The LFO intensity
// signals are scaled by b in place. Applied values below 0 mute; a constant volume of 0 or
// less makes the block inactive (silent) instead of multiplying it. No upper limit.
class VolumeStage : public ModulatedValue
{
public:
    VolumeStage (AudioNode* parentNode, const ModulationWiring& wiring, const FollowerWiring& followerWiring,
                 StereoBlock* target = nullptr) noexcept;

    void process (int numSamples, bool apply) noexcept;

    // The amount process hands its follower: (2E - 1) b, b the base value.
    float followerAmount() const noexcept
    {
        return (2.0f * envelopeIntensity->get() - 1.0f) * baseParameter->get();
    }

    StereoBlock* block;
};

} // namespace tw
