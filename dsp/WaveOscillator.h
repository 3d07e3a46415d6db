#pragma once

#include "nodes/AudioNode.h"
#include "nodes/ParameterRecord.h"
#include "nodes/Signals.h"

#include <cmath>
#include <cstdint>

namespace tw
{

// The step of a " Speed Type" parameter: where an oscillator's rate comes from and how its
// phase moves.
enum class LfoSpeedType : int32_t
{
    BeatSynced = 0,  // tempo and loop length; phase from the host's position in quarter notes
    HertzSynced = 1, // Speed; phase from the host's time in seconds
    BeatRetrig = 2,  // tempo and loop length; free phase, reset by each note
    HertzRetrig = 3, // Speed; free phase, reset by each note
    PitchToRate = 4, // the last note's frequency; free phase, reset by each note
    BeatOneShot = 5, // tempo and loop length; one pass per note, then hold
    HertzOneShot = 6 // Speed; one pass per note, then hold
};

constexpr int kNumLfoSpeedTypes = 7;

// The modes in which the LFO's own oscillator follows its speed modulation, as a mask over the
// step: "Hertz (Retrig.)", "Pitch -> Rate" and "Hertz (1-Shot)".
constexpr uint32_t kSpeedModulatedTypesMask = 0x58;

inline bool isSpeedModulatedType (int step) noexcept
{
    return step >= 0 && step < kNumLfoSpeedTypes && ((kSpeedModulatedTypesMask >> step) & 1u) != 0;
}

inline bool isOneShotType (int step) noexcept
{
    return step == (int)LfoSpeedType::BeatOneShot || step == (int)LfoSpeedType::HertzOneShot;
}

// The menu texts of the speed types, by step.
constexpr const char* kLfoSpeedTypeTexts[kNumLfoSpeedTypes] = {
    "Beat (Synced)",   "Hertz (Synced)", "Beat (Retrig.)",   "Hertz (Retrig.) *",
    "Pitch -> Rate *", "Beat (1-Shot)",  "Hertz (1-Shot) *",
};

// Loop lengths in 128th notes by the step of a " Loop Length" parameter; L 128ths last L / 32
// quarter notes.
constexpr int kNumLoopLengths = 18;
constexpr int32_t kLoopLengthTable[kNumLoopLengths] = {1,  2,   4,   8,   16,  24,  32,   48,   64,
                                                       96, 128, 192, 256, 384, 512, 1024, 2048, 4096};
constexpr const char* kLoopLengthTexts[kNumLoopLengths] = {
    "1/128",        "1/64",          "1/32",   "1/16",   "1/8",         "1/8d (3/16)",
    "1/4",          "1/4d (3/8)",    "1/2",    "3/4",    "1 Bar (4/4)", "1.5 Bars (6/4)",
    "2 Bars (8/4)", "3 Bars (12/4)", "4 Bars", "8 Bars", "16 Bars",     "32 Bars",
};

// The rate of the hertz speed types for a Speed value v: 0.02 Hz * 2^(18 v), 0.02 Hz to about
// 5.24 kHz. The exponent is single precision, the power and the product double; 0.02 is the
// single-precision 0.02 widened.
constexpr double kLowestLfoHertzRate = 0.019999999552965164;

// The rate for an exponent of 18 times the speed; an oscillator keeps the exponent it last
// turned into a rate, so a constant speed needs no pow per block.
inline double lfoHertzRateForExponent (float exponent) noexcept
{
    return std::pow (2.0, (double)exponent) * kLowestLfoHertzRate;
}

inline double lfoHertzRate (float speed) noexcept
{
    return lfoHertzRateForExponent (18.0f * speed);
}

// The rates below which each mip level serves: level 0 up to 44100 / 8192 Hz, one octave more
// per level; levels above 10 are never read.
constexpr float kMipLevel0MaxRate = 5.38330078125f;
constexpr int kHighestOscillatorMipLevel = 10;

// The value of a wave's segment table at a sample of its 32-times upsampled levels: sample 32 i + m
// of the table lies at the fraction m / 32 of segment i.
inline float waveSampleAt (const WaveSegment* segments, int64_t sample) noexcept
{
    const WaveSegment& s = segments[sample >> 5];
    const double t = (double)(sample & 31) / 32.0;
    return (float)(((s.c3 * t + s.c2) * t + s.c1) * t + s.c0);
}

// One LFO or sub-LFO: reads its drawn wave's 32-times upsampled levels at a phase it advances
// sample by sample and writes a -1..1 signal for the current sub-block. Audio thread only.
class WaveOscillator : public AudioNode
{
public:
    WaveOscillator (AudioNode* parentNode, ParameterRecord* loopLength, ParameterRecord* speed,
                    ParameterRecord* speedType, WaveShape* waveShape, ParameterRecord* quality,
                    ModulationSignal* rateMultiplierSignal, ModulationSignal* output,
                    double oneShotEndPhase = 0.984375) noexcept;

    // Writes numSamples (0..kSubBlockSize) samples of the output signal.
    void process (int numSamples) noexcept;

    // The same for several oscillators that do not read each other's output: their free-running
    // passes (the common case) run side by side, each with exactly its own arithmetic.
    static void processTogether (WaveOscillator* const* oscillators, int count, int numSamples) noexcept;

    // One block's free-running pass through the table, as process leaves it to be run.
    struct FreePass
    {
        WaveOscillator* oscillator;
        double phase, size, increment;
        int64_t mask;
        const WaveSegment* table; // the mip level's segments
        const float* multiplier;  // the rate multiplier, or null
        float* out;
    };
    // Sets the rate for this block (and, in the synced modes, the phase) and reduces the phase
    // to its fractional part.
    void updateIncrement() noexcept;
    void beginBlock (int numSamples) noexcept;
    // Writes the rest of the glide to the held value, then the held value.
    void fillHeld (int numSamples) noexcept;

    // A note-on: restart from phase 0 at the note's pitch, leaving any hold.
    void noteOn (int noteNumber) noexcept;
    // Back to the state it was built in: no note, phase 0, no hold or glide.
    void reset() noexcept;

    // The wave's end value, snapped to 0, 1 or -1 near those values.
    float heldValue() const noexcept;
    // The mip level for a rate, always within the table.
    static int mipLevelForRate (double rate) noexcept;

    ParameterRecord* loopLengthParameter;
    ParameterRecord* speedParameter;
    ParameterRecord* speedTypeParameter;
    int32_t note = 0;
    double rate = 0.0;
    double phase = 0.0;
    bool holding = false;
    WaveShape* shape;
    ParameterRecord* qualityParameter;
    ModulationSignal* rateMultiplier;
    ModulationSignal* outputSignal;
    double oneShotEnd;
    float* writePosition = nullptr;
    float rampValue = 0.0f;
    float rampStep = 0.0f;
    int32_t rampRemaining = 0;
    bool oneShot = false;
    const WaveSegment* segmentData = nullptr;

private:
    float lookup (double atPhase, int size, int offset) const noexcept;
    // Everything of process up to the free-running pass: returns true and fills `pass` when that
    // pass is left to run; otherwise the block is done.
    bool beginPass (int numSamples, FreePass& pass) noexcept;
    static void finishFreePasses (FreePass* passes, int count, int numSamples) noexcept;
    double hertzRate() noexcept;
    double beatRate (double bpm, int32_t loopLength) noexcept;

    // The hertz rate for the exponent it was computed from.
    bool haveHertzRate = false;
    float hertzExponent = 0.0f;
    double hertzRateValue = 0.0;
    // The beat rate for the tempo and loop length it was computed from.
    bool haveBeatRate = false;
    double beatBpm = 0.0;
    int32_t beatLoopLength = 0;
    double beatRateValue = 0.0;
};

} // namespace tw
