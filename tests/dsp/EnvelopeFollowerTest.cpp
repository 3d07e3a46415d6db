#include "dsp/EnvelopeFollower.h"
#include "dsp/ModulationStages.h"

#include "DspTestSupport.h"

#include <algorithm>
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

TEST_F (FollowerFixture, FullWindowHoldsAClickForOneWindowOfAbout44122Samples)
{
    // Hold 1 at 44100 Hz: each window lasts one second by the formula; the phase adds
    // 1/44100 in single precision, so the real count differs slightly from 44100.
    setParameters (0.0f, 1.0f, 0.0f);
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
    // The click went into the window that started at phase 0, which restarts last.
    EXPECT_GE (held, 44122);
    EXPECT_LE (held, 44123);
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
