#pragma once

#include "dsp/EnvelopeFollower.h"
#include "nodes/AudioNode.h"
#include "nodes/ParameterRecord.h"
#include "nodes/ParameterStore.h"
#include "nodes/Signals.h"

#include <cstdint>

namespace tw
{

// In-place operations on modulation signals over one sub-block of numSamples samples. All take
// the constant shortcut: an inactive signal holds one value in data[0], and a result stays
// constant while every input is constant. A constant destination that receives a per-sample
// term becomes active, each sample computed from its old constant.

// dst := dst * (src * scale + offset).
void scaleModulation (ModulationSignal& dst, const ModulationSignal& src, int numSamples, float scale,
                      float offset) noexcept;

// dst := dst + a * b.
void addModulationProduct (ModulationSignal& dst, const ModulationSignal& a, const ModulationSignal& b,
                           int numSamples) noexcept;

// dst := dst + k (nothing to do for k = 0 is left to the caller).
void addToModulation (ModulationSignal& dst, float k, int numSamples) noexcept;

// dst := dst * k.
void multiplyModulation (ModulationSignal& dst, float k, int numSamples) noexcept;

// dst := dst + amount * src; a constant src whose product is 0 changes nothing.
void addScaledModulation (ModulationSignal& dst, const ModulationSignal& src, float amount,
                          int numSamples) noexcept;

// Limits dst to lo..hi (its one value, or every sample).
void clampModulation (ModulationSignal& dst, float lo, float hi, int numSamples) noexcept;

// Glides a signal towards its value through three cascaded one-pole low-passes at the corner
// frequency 50 * 2^(8.5 speed) Hz, in double precision, in place.
//
// The first call copies the value into the poles, so nothing glides from 0. A constant signal
// within 2^-14 of the third pole stays constant (the small difference is taken as a step);
// a larger jump makes the signal active until the poles have caught up.
class ParameterSmoother : public AudioNode
{
public:
    ParameterSmoother (AudioNode* parentNode, ModulationSignal* target, float glideSpeed) noexcept;

    void process (int numSamples) noexcept;

    // Both as process() would, one after the other; where both glide a moving signal, the two
    // glides run side by side in the two lanes of one SSE2 vector (the same operations per lane).
    static void processTogether (ParameterSmoother& a, ParameterSmoother& b, int numSamples) noexcept;

    // Back to the state it was built in: the next call starts at its input without a glide.
    void reset() noexcept;

    ModulationSignal* signal;
    int32_t state = 1; // 1 until the first call, 2 afterwards
    float speed;
    double stage1 = 0.0;
    double stage2 = 0.0;
    double stage3 = 0.0;
    double coefficient = 0.0;
    double oneMinusCoefficient = 0.0;
    double coefficientRate = 0.0; // sample rate the coefficient was computed for
    double threshold = 0.00006103515625;

    static constexpr float kDefaultSpeed = -0.25f; // corner 11.46 Hz

private:
    void updateCoefficient() noexcept;
    void glide (float* samples, const float* input, bool constantInput, int numSamples) noexcept;
};

// The pointers a modulated value reads and writes, in the order the tone wires them.
struct ModulationWiring
{
    ModulationSignal* envelopeOutput = nullptr;   // the slot follower's output
    ParameterRecord* envelopeIntensity = nullptr; // the slot follower's Intensity
    ModulationSignal* lfo1Output = nullptr;
    ModulationSignal* lfo1Intensity = nullptr; // LFO 1's intensity signal
    ModulationSignal* lfo2Output = nullptr;
    ModulationSignal* lfo2Intensity = nullptr;
    ParameterRecord* baseParameter = nullptr; // the modulated parameter
    ModulationSignal* outputSignal = nullptr; // that parameter's own signal

    // A slot's two LFOs and its follower, moving the given target.
    static ModulationWiring of (ModulationSlotGroup& slot, ParameterWithSignal& target) noexcept;
};

// A slot's follower, following the given input.
FollowerWiring slotFollowerWiring (StereoBlock& input, ModulationSlotGroup& slot) noexcept;

// The value of one modulation target for one sub-block:
//   clamp(smoothed base + (2E - 1) * env + osc1 * I1 + osc2 * I2, 0, 1)
// with E the slot follower's Intensity, env its output and I1, I2 the LFOs' intensity signals.
class ModulatedValue : public AudioNode
{
public:
    // follower: the slot follower's input, Attack, Hold, Decay and output (window from Hold,
    // fall from Decay).
    ModulatedValue (AudioNode* parentNode, const ModulationWiring& wiring,
                    const FollowerWiring& followerWiring) noexcept;

    void process (int numSamples) noexcept;
    // Back to the state it was built in: the follower's and the glide's.
    void reset() noexcept;

    // The amount process hands its follower: 2E - 1.
    float followerAmount() const noexcept { return 2.0f * envelopeIntensity->get() - 1.0f; }

    ModulationSignal* envelopeOutput;
    ParameterRecord* envelopeIntensity;
    ModulationSignal* lfo1Output;
    ModulationSignal* lfo1Intensity;
    ModulationSignal* lfo2Output;
    ModulationSignal* lfo2Intensity;
    ParameterRecord* baseParameter;
    ModulationSignal* outputSignal;
    EnvelopeFollower follower;
    ParameterSmoother smoother;
};

// The sub-LFO and envelope follower that modulate one setting of an LFO, with records named as
// the parameters are named. In these followers the record named Decay sets the window and the
// one named Hold the falling coefficient.
struct SubModulationWiring
{
    StereoBlock* input = nullptr;               // the tone's input
    ModulationSignal* envelopeOutput = nullptr; // the follower's output
    ParameterRecord* envelopeAmount = nullptr;  // the follower's Intensity
    ParameterRecord* followerAttack = nullptr;
    ParameterRecord* followerHold = nullptr;
    ParameterRecord* followerDecay = nullptr;
    ModulationSignal* subLfoOutput = nullptr;
    ParameterRecord* subLfoAmount = nullptr; // the sub-LFO's Intensity

    static SubModulationWiring of (StereoBlock& input, SubModulationGroup& group) noexcept;

    // Window from Decay, fall from Hold.
    FollowerWiring followerWiring() const noexcept;
};

// The intensity signal of one LFO: (2 * Intensity - 1), smoothed, scaled by
// (1 - b + b * env) and by (1 + c * subLfo), limited to -1..1 (b, c the follower's and the
// sub-LFO's Intensity).
class IntensityModulation : public AudioNode
{
public:
    IntensityModulation (AudioNode* parentNode, const SubModulationWiring& wiring, ParameterRecord* intensity,
                         ModulationSignal* intensitySignal) noexcept;

    void process (int numSamples) noexcept;
    // Back to the state it was built in: the follower's and the glide's.
    void reset() noexcept;

    // The amount process hands its follower: the follower's Intensity as it is.
    float followerAmount() const noexcept { return envelopeAmount->get(); }

    ModulationSignal* envelopeOutput;
    ParameterRecord* envelopeAmount;
    ModulationSignal* subLfoOutput;
    ParameterRecord* subLfoAmount;
    ParameterRecord* intensityParameter;
    ModulationSignal* outputSignal;
    EnvelopeFollower follower;
    ParameterSmoother smoother;
};

// The rate multiplier of one LFO: 2^(4 s) with s = (2a - 1) * env + (2f - 1) * subLfo in -2..2,
// so the multiplier spans 2^-8..2^8. speedSignal shows s plus the Speed value.
class SpeedModulation : public AudioNode
{
public:
    SpeedModulation (AudioNode* parentNode, const SubModulationWiring& wiring, ParameterRecord* speed,
                     ModulationSignal* speedModulationSignal,
                     ModulationSignal* rateMultiplierSignal) noexcept;

    void process (int numSamples) noexcept;
    // Back to the state it was built in: the follower's.
    void reset() noexcept { follower.reset(); }

    // The amount process hands its follower: 2a - 1.
    float followerAmount() const noexcept { return 2.0f * envelopeAmount->get() - 1.0f; }

    ModulationSignal* envelopeOutput;
    ParameterRecord* envelopeAmount;
    ModulationSignal* subLfoOutput;
    ParameterRecord* subLfoAmount;
    ParameterRecord* speedParameter;
    ModulationSignal* speedSignal;
    ModulationSignal* rateMultiplier;
    EnvelopeFollower follower;
};

} // namespace tw
