#pragma once

#include "nodes/AudioNode.h"
#include "nodes/ParameterRecord.h"
#include "nodes/Signals.h"

namespace tw
{

// The records and signals an envelope follower reads and writes, by role. Which parameter
// plays which role depends on the owner (the slot followers and the sub-modulation followers
// exchange Hold and Decay), so the owner fills this in.
struct FollowerWiring
{
    StereoBlock* input = nullptr;      // the audio followed; only the left channel is read
    ParameterRecord* attack = nullptr; // sets the rising coefficient
    ParameterRecord* hold = nullptr;   // sets the peak window length
    ParameterRecord* decay = nullptr;  // sets the falling coefficient
    ModulationSignal* output = nullptr;
};

// A 0..1 control signal following the loudness of the left input channel.
//
// Three staggered peak holds keep the largest |x| over a window of w^2 seconds (w the hold
// value, at least one sample); the output glides to the largest held peak with the per-sample
// coefficient attack^0.01 * e^(-0.5/sr) while rising and decay^0.001 * e^(-0.5/sr) while
// falling, and is limited to 0..1. Audio thread only.
class EnvelopeFollower : public AudioNode
{
public:
    EnvelopeFollower (AudioNode* parentNode, const FollowerWiring& wiring) noexcept;

    // Fills output for numSamples (<= kSubBlockSize) samples. amount only switches the follower:
    // exactly 0 (or an inactive input) gives a constant 0 output and resets the level, keeping
    // the peak holds. After processTogether ran this follower, the next call does nothing.
    void process (int numSamples, float amount) noexcept;

    // Runs followers for one sub-block ahead of their owners, with the amounts the owners will
    // pass: the ones switched on run four side by side in the lanes of an SSE vector (each lane
    // does this follower's own arithmetic, so every output is the same as from process). Each
    // follower's next process call then finds its output written and returns at once.
    static void processTogether (EnvelopeFollower* const* followers, const float* amounts, int count,
                                 int numSamples) noexcept;

    // Back to the state it was built in: level 0, the windows empty and staggered as at the start.
    void reset() noexcept;

    StereoBlock* input;
    ParameterRecord* attack;
    ParameterRecord* hold;
    ParameterRecord* decay;
    ModulationSignal* output;

    float level = 0.0f;

    struct PeakHold
    {
        float peak;  // largest |x| since the window last restarted
        float phase; // position in the window, 0..1
    };
    // Windows staggered by a third of their length.
    PeakHold peakHolds[3]{{0.0f, 0.0f}, {0.0f, 1.0f / 3.0f}, {0.0f, 2.0f / 3.0f}};

private:
    // The per-sample coefficients of one call: (attack^0.01 or decay^0.001) * e^(-0.5 / sr) in
    // single precision, and the window's phase increment.
    struct Coefficients
    {
        float rise, fall, increment;
    };
    Coefficients coefficients() noexcept;
    // amount 0 or a silent input: level 0 and a constant 0 output. Returns whether it was.
    bool switchOffIfIdle (float amount) noexcept;

    bool precomputed = false; // processTogether has written this sub-block's output

    // The last exponential and powers, for the values they were computed from.
    struct
    {
        float sampleRate = 0.0f;
        double k = 0.0;
        bool haveRise = false, haveFall = false;
        float attack = 0.0f, rise = 0.0f;
        float decay = 0.0f, fall = 0.0f;
    } cache;
};

} // namespace tw
