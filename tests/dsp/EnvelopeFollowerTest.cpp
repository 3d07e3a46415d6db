#include "dsp/EnvelopeFollower.h"
#include "dsp/ModulationStages.h"

#include "DspTestSupport.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tw::test
{

namespace
{
struct FollowerRig : public DspRig
{
    ParameterRecord attack, hold, decay;
    ModulationSignal output;
    StereoBlock& input = store.dryBlock;
    EnvelopeFollower follower{&root, FollowerWiring{&input, &attack, &hold, &decay, &output}};

    void setParameters (float a, float h, float d)
    {
        attack.set (a);
        hold.set (h);
        decay.set (d);
    }
};
} // namespace

using FollowerFixture = RigFixture<FollowerRig>;

TEST_F (FollowerFixture, SwitchedOffGivesConstantZeroAndRestartsFromZero)
{
    setParameters (0.5f, 0.1f, 0.5f);
    fillConstant (input, 0.8f, 0.0f);
    follower.process (kSubBlockSize, 1.0f);
    ASSERT_TRUE (output.active);
    ASSERT_GT (follower.level, 0.0f);

    // Amount 0 switches it off whatever the input.
    follower.process (kSubBlockSize, 0.0f);
    EXPECT_FALSE (output.active);
    EXPECT_EQ (output.data[0], 0.0f);
    EXPECT_EQ (follower.level, 0.0f);

    // An input without signal also switches it off.
    input.active = false;
    follower.process (kSubBlockSize, 1.0f);
    EXPECT_FALSE (output.active);
    EXPECT_EQ (output.data[0], 0.0f);

    // Switched on again, it rises from 0 (the first sample is one step of the glide).
    input.active = true;
    follower.process (kSubBlockSize, 0.3f);
    EXPECT_TRUE (output.active);
    EXPECT_GT (output.data[0], 0.0f);
    EXPECT_LT (output.data[0], 0.05f);
}

TEST_F (FollowerFixture, NotANumberAmountCountsAsOn)
{
    setParameters (0.0f, 0.0f, 0.0f);
    fillConstant (input, 0.5f, 0.0f);
    follower.process (16, std::nanf (""));
    EXPECT_TRUE (output.active);
    EXPECT_EQ (output.data[15], 0.5f);
}

TEST_F (FollowerFixture, InstantAttackAndDecayWithOneSampleWindowFollowMagnitudeClampedToOne)
{
    // Attack and decay 0: coefficient 0, the output is the target; hold 0: a one-sample window,
    // so the target is the current |x|.
    setParameters (0.0f, 0.0f, 0.0f);
    std::mt19937 rng (7);
    std::uniform_real_distribution<float> dist (-2.0f, 2.0f);
    for (int block = 0; block < 3; ++block)
    {
        for (int i = 0; i < kSubBlockSize; ++i)
            input.left[i] = dist (rng);
        input.active = true;
        follower.process (kSubBlockSize, 1.0f);
        for (int i = 0; i < kSubBlockSize; ++i)
            ASSERT_EQ (output.data[i], std::min (std::fabs (input.left[i]), 1.0f)) << "sample " << i;
    }
}

// How long a window lasts, in samples, by the follower's own arithmetic: its phase starts at 0 and
// adds 1 / (max(1 / sr, hold^2) * sr) per sample, in single precision, until it reaches 1. The
// sums drift from the exact quotient: a one-second window (hold 1 at 44100 Hz) lasts 44123 samples.
int windowLength (float hold, float sampleRate)
{
    const float increment = 1.0f / (std::max (1.0f / sampleRate, hold * hold) * sampleRate);
    float phase = 0.0f;
    int samples = 0;
    while (phase < 1.0f)
    {
        phase = phase + increment;
        ++samples;
    }
    return samples;
}

class FollowerWindow : public RigFixture<FollowerRig>, public ::testing::WithParamInterface<float>
{
};

TEST_P (FollowerWindow, AClickIsHeldForOneWindowOfHoldSquaredSeconds)
{
    const float hold = GetParam();
    setParameters (0.0f, hold, 0.0f);
    input.active = true;
    std::fill (input.left, input.left + kSubBlockSize, 0.0f);
    input.left[0] = 0.6f;

    int held = 0;
    bool dropped = false;
    for (int block = 0; block < 100 && !dropped; ++block)
    {
        follower.process (kSubBlockSize, 1.0f);
        input.left[0] = 0.0f;
        for (int i = 0; i < kSubBlockSize && !dropped; ++i)
        {
            if (output.data[i] == 0.6f)
                ++held;
            else
                dropped = true;
        }
    }
    ASSERT_TRUE (dropped);
    // The click went into all three windows; the one that started at phase 0 restarts last.
    const int expected = windowLength (hold, tables.sampleRateFloat);
    EXPECT_NEAR ((double)expected, (double)hold * hold * tables.sampleRate, 0.001 * tables.sampleRate);
    EXPECT_EQ (held, expected);
}

INSTANTIATE_TEST_SUITE_P (Holds, FollowerWindow, ::testing::Values (1.0f, 0.3f, 0.1f));

// Between the extremes: the output rises towards a held target by the per-sample coefficient
// attack^0.01 * e^(-0.5 / sr) and falls by decay^0.001 * e^(-0.5 / sr), so after n samples it has
// covered 1 - c^n of the way.
TEST_F (FollowerFixture, RiseAndFallFollowTheirCoefficientsBetweenTheExtremes)
{
    const double k = std::exp (-0.5 / 44100.0);
    // The level is a single-precision recursion: its rounding adds up to a few 1e-6 over a block.
    constexpr double tolerance = 2.0e-5;

    for (float attack : {0.25f, 0.5f, 0.9f})
    {
        FollowerRig rig;
        rig.setParameters (attack, 1.0f, 0.0f);
        fillConstant (rig.input, 1.0f, 0.0f);
        rig.follower.process (kSubBlockSize, 1.0f);
        const double c = std::pow ((double)attack, 0.01) * k;
        for (int i = 0; i < kSubBlockSize; ++i)
            ASSERT_NEAR (rig.output.data[i], 1.0 - std::pow (c, i + 1), tolerance)
                << "attack " << attack << ", sample " << i;
    }

    for (float decay : {0.25f, 0.5f, 0.9f})
    {
        FollowerRig rig;
        rig.setParameters (0.0f, 0.0f, decay); // a one-sample window: the target is |x| at once
        fillConstant (rig.input, 1.0f, 0.0f);
        rig.follower.process (kSubBlockSize, 1.0f);
        ASSERT_EQ (rig.output.data[kSubBlockSize - 1], 1.0f);
        fillConstant (rig.input, 0.0f, 0.0f);
        rig.follower.process (kSubBlockSize, 1.0f);
        const double c = std::pow ((double)decay, 0.001) * k;
        for (int i = 0; i < kSubBlockSize; ++i)
            ASSERT_NEAR (rig.output.data[i], std::pow (c, i + 1), tolerance)
                << "decay " << decay << ", sample " << i;
    }
}

TEST_F (FollowerFixture, HoldAndDecayExchangeRolesInSubModulationFollowers)
{
    // Records named: Attack 0, Hold 0, Decay 1.
    setParameters (0.0f, 0.0f, 1.0f);
    ParameterRecord intensity;
    ModulationSignal subOutput;
    SubModulationWiring sub;
    sub.input = &input;
    sub.envelopeOutput = &subOutput;
    sub.envelopeAmount = &intensity;
    sub.followerAttack = &attack;
    sub.followerHold = &hold;
    sub.followerDecay = &decay;
    EnvelopeFollower subFollower (&root, sub.followerWiring());

    input.active = true;
    std::fill (input.left, input.left + kSubBlockSize, 0.0f);
    input.left[0] = 0.5f;
    follower.process (kSubBlockSize, 1.0f);
    subFollower.process (kSubBlockSize, 1.0f);

    // Slot follower: one-sample window, slowest fall: it decays from the click, slowly.
    EXPECT_EQ (output.data[0], 0.5f);
    EXPECT_LT (output.data[511], 0.5f);
    EXPECT_GT (output.data[511], 0.49f);
    // Sub-modulation follower: one-second window (from Decay), instant fall (from Hold): it
    // holds the click exactly.
    EXPECT_EQ (subOutput.data[511], 0.5f);
}

TEST_F (FollowerFixture, RiseAndFallCoefficientsPerSample)
{
    // Attack 1: slowest rise, coefficient e^(-0.5/sr) per sample.
    setParameters (1.0f, 0.0f, 0.0f);
    fillConstant (input, 1.0f, 0.0f);
    follower.process (1, 1.0f);
    const float c = (float)std::exp ((double)(-0.5f / 44100.0f));
    EXPECT_FLOAT_EQ (output.data[0], 1.0f - c);
}

} // namespace tw::test
