/*
 * Tests the pan and volume stages against exact per-sample expectations. A rig wires both stages
 * to modulation slot 2, lets the slot's follower read the dry block, and has the stages scale the
 * wet block in place. Both blocks start with different noise, and the slot is neutral until a test
 * moves LFO 1 or the follower. The cases cover constant gains, per-sample modulation, clamping and
 * muting, processing without applying, a silent block, and follower depth.
 */
#include "dsp/PanVolumeStages.h"
#include "dsp/ToneConstants.h"

#include "DspTestSupport.h"

#include <vector>

namespace tw::test
{

namespace
{
// Each StageRig builds its own store, so a fresh rig gives the same noise and the same untouched
// stage state every time.
struct StageRig : public DspRig
{
    ModulationSlotGroup& slot = store.slots[2];
    StereoBlock& block = store.wetBlock;

    ModulationWiring wiring (ParameterWithSignal& target) { return ModulationWiring::of (slot, target); }
    FollowerWiring followerWiring() { return slotFollowerWiring (store.dryBlock, slot); }

    // The stages are declared after slot and block because members are built in declaration order.
    // The wiring and block pointers must refer to members that already exist.
    PanStage pan{&root, wiring (store.masterPan), followerWiring(), &block};
    VolumeStage volume{&root, wiring (store.masterVolume), followerWiring(), &block};

    StageRig()
    {
        // A follower intensity of 0.5 adds (2 × 0.5 − 1) × env = 0, and both LFO intensities are
        // 0, so nothing modulates by default.
        slot.followerIntensity.set (0.5f);
        slot.lfo[0].intensity.signal.setConstant (0.0f);
        slot.lfo[1].intensity.signal.setConstant (0.0f);
        // Different seeds make the dry block (the follower's input) differ from the wet block that
        // gets scaled.
        fillNoise (store.dryBlock, 1);
        fillNoise (block, 2);
    }

    // These copies are taken before processing and serve as the unscaled reference.
    std::vector<float> left() const { return {block.left, block.left + kSubBlockSize}; }
    std::vector<float> right() const { return {block.right, block.right + kSubBlockSize}; }

    // sin(0.02 i) sweeps LFO 1 from 0 towards ±1 along the block, and active marks it as a
    // per-sample signal.
    void moveLfo1 (float intensity)
    {
        for (int i = 0; i < kSubBlockSize; ++i)
            slot.lfo[0].output.data[i] = std::sin ((float)i * 0.02f);
        slot.lfo[0].output.active = true;
        slot.lfo[0].intensity.signal.setConstant (intensity);
    }
};

using StageFixture = RigFixture<StageRig>;
} // namespace

// The pan law is left = sqrt(1 − p) × √2 and right = sqrt(p) × √2. At p = 0.5 both sides come to
// 1, and a hard pan gives √2 on one side and 0 on the other.
TEST_F (StageFixture, ConstantPanGains)
{
    const float k = kToneConstants.squareRootOfTwo;
    struct Case
    {
        float pan, gainL, gainR;
    };
    const Case cases[] = {
        {0.5f, 1.0f, 1.0f},
        {0.0f, k, 0.0f},
        {1.0f, 0.0f, k},
        {0.25f, (float)(std::sqrt (0.75) * (double)k), (float)(std::sqrt (0.25) * (double)k)}};
    for (const auto& c : cases)
    {
        StageRig rig;
        const auto l = rig.left(), r = rig.right();
        rig.store.masterPan.record.set (c.pan);
        rig.pan.process (kSubBlockSize, true);
        for (int i = 0; i < kSubBlockSize; ++i)
        {
            // Comparing bits means each output must be exactly the sample times one float gain. At
            // the hard pans the silent side must be r × 0, which keeps the sample's zero sign.
            ASSERT_EQ (bitsOf (rig.block.left[i]), bitsOf (l[i] * c.gainL)) << c.pan << " " << i;
            ASSERT_EQ (bitsOf (rig.block.right[i]), bitsOf (r[i] * c.gainR)) << c.pan << " " << i;
        }
    }
}

// At i = 25, sin(0.5) ≈ 0.479 gives p ≈ 0.979, so the left gain is sqrt(0.021) × √2 ≈ 0.20.
TEST_F (StageFixture, ModulatedPanIsAppliedPerSample)
{
    const auto l = left(), r = right();
    store.masterPan.record.set (0.5f);
    moveLfo1 (1.0f); // pan = clamp(0.5 + sin, 0, 1): sweeps between the sides
    pan.process (kSubBlockSize, true);
    ASSERT_TRUE (store.masterPan.signal.active);
    const double k = kToneConstants.squareRootOfTwo;
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        const float p = store.masterPan.signal.data[i];
        ASSERT_EQ (p, std::clamp (0.5f + slot.lfo[0].output.data[i], 0.0f, 1.0f));
        // The gain is formed in double precision from the float pan value and rounded once per
        // sample.
        ASSERT_EQ (block.left[i], (float)((double)l[i] * std::sqrt ((double)(1.0f - p)) * k)) << i;
        ASSERT_EQ (block.right[i], (float)((double)r[i] * std::sqrt ((double)p) * k)) << i;
    }
}

// The volume gain is 2v, so 0.5 is unity and 1.0 doubles. A volume of 0 deactivates the block
// instead of writing zeros.
TEST_F (StageFixture, ConstantVolumeGains)
{
    struct Case
    {
        float volume, gain;
        bool staysActive;
    };
    const Case cases[] = {{0.5f, 1.0f, true}, {0.25f, 0.5f, true}, {1.0f, 2.0f, true}, {0.0f, 0.0f, false}};
    for (const auto& c : cases)
    {
        StageRig rig;
        const auto l = rig.left(), r = rig.right();
        rig.store.masterVolume.record.set (c.volume);
        rig.volume.process (kSubBlockSize, true);
        ASSERT_EQ (rig.block.active, c.staysActive) << c.volume;
        if (!c.staysActive)
        {
            // Only the first sample is checked, because a muted block is recognised by its
            // inactive flag.
            EXPECT_EQ (rig.block.left[0], 0.0f);
            continue;
        }
        for (int i = 0; i < kSubBlockSize; ++i)
        {
            ASSERT_EQ (bitsOf (rig.block.left[i]), bitsOf (l[i] * c.gain)) << c.volume;
            ASSERT_EQ (bitsOf (rig.block.right[i]), bitsOf (r[i] * c.gain)) << c.volume;
        }
    }
}

TEST_F (StageFixture, ModulatedVolumeMutesOnlyTheSamplesBelowZero)
{
    const auto l = left();
    store.masterVolume.record.set (0.25f);
    moveLfo1 (1.0f); // volume = 0.25 + 0.25 * sin: the depth is relative to the base
    volume.process (kSubBlockSize, true);
    ASSERT_TRUE (store.masterVolume.signal.active);
    // With intensity 1 and base 0.25, the intensity signal reads 1 × 0.25.
    EXPECT_EQ (slot.lfo[0].intensity.signal.data[0], 0.25f) << "the intensity trace shows intensity x volume";
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        const float v = std::max (0.0f, 0.25f + slot.lfo[0].output.data[i] * 0.25f);
        ASSERT_EQ (store.masterVolume.signal.data[i], v) << i;
        ASSERT_EQ (block.left[i], l[i] * (2.0f * v)) << i;
    }
    EXPECT_TRUE (block.active);

    // A modulated volume below 0 mutes only the samples below 0.
    StageRig rig;
    rig.store.masterVolume.record.set (0.25f);
    // LFO 1 contributes −0.25 sin and LFO 2 contributes 1 × (−1.5 × 0.25). The result −0.125 −
    // 0.25 sin(0.02 i) rises above 0 only where sin < −0.5, from about i = 184. At i = 0 it is
    // −0.125 and is muted.
    rig.moveLfo1 (-1.0f);
    rig.slot.lfo[1].output.setConstant (1.0f);
    rig.slot.lfo[1].intensity.signal.setConstant (-1.5f); // volume = 0.25 - 0.25 sin - 0.375
    rig.volume.process (kSubBlockSize, true);
    int zeros = 0;
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        if (rig.store.masterVolume.signal.data[i] == 0.0f)
        {
            ++zeros;
            ASSERT_EQ (rig.block.left[i], 0.0f);
        }
        else
        {
            ASSERT_GT (rig.store.masterVolume.signal.data[i], 0.0f);
        }
    }
    EXPECT_GT (zeros, 0);
    EXPECT_LT (zeros, kSubBlockSize);
    // Muting only some samples keeps the block active.
    EXPECT_TRUE (rig.block.active);
}

// A record of −0.2 stays negative in the signal because the limit at 0 is part of applying, not of
// computing the value.
TEST_F (StageFixture, WithoutApplyTheBlockIsUntouchedButValuesStayCurrent)
{
    const auto l = left(), r = right();
    store.masterPan.record.set (0.1f);
    store.masterVolume.record.set (-0.2f);
    moveLfo1 (0.5f);
    pan.process (kSubBlockSize, false);
    volume.process (kSubBlockSize, false);
    EXPECT_EQ (left(), l);
    EXPECT_EQ (right(), r);
    EXPECT_TRUE (block.active);
    ASSERT_TRUE (store.masterVolume.signal.active);
    // Not applied, the volume is not limited at 0.
    EXPECT_LT (
        *std::min_element (store.masterVolume.signal.data, store.masterVolume.signal.data + kSubBlockSize),
        0.0f);
    EXPECT_TRUE (store.masterPan.signal.active);
}

// An inactive block is neither scaled nor reactivated, even at gain 2 and a hard pan.
TEST_F (StageFixture, SilentBlockIsLeftAlone)
{
    block.active = false;
    block.left[0] = 0.0f;
    block.left[1] = 0.75f; // stale samples of a silent block are never scaled
    store.masterVolume.record.set (1.0f);
    store.masterPan.record.set (0.0f);
    volume.process (kSubBlockSize, true);
    pan.process (kSubBlockSize, true);
    EXPECT_FALSE (block.active);
    EXPECT_EQ (block.left[1], 0.75f);
}

// The follower's depth is relative to the base volume: the value is b + (2 E - 1) * b * env, so a
// quiet setting is moved proportionally less. (With attack, hold and decay at 0, env is
// min(|x|, 1) of the input's left side.) The pan stage's follower adds (2 E - 1) * env alone.
TEST_F (StageFixture, TheVolumeFollowersDepthScalesWithTheBaseVolume)
{
    // A follower intensity of 0.9 gives a depth of 2 × 0.9 − 1 = 0.8. At base 0.5 and env 0.3, the
    // volume is 0.5 + 0.8 × 0.5 × 0.3 = 0.62 and the pan is 0.5 + 0.24 = 0.74.
    for (float base : {0.25f, 0.5f, 0.8f})
    {
        StageRig rig;
        rig.slot.followerIntensity.set (0.9f);
        rig.slot.followerAttack.set (0.0f);
        rig.slot.followerHold.set (0.0f);
        rig.slot.followerDecay.set (0.0f);
        rig.store.masterVolume.record.set (base);
        rig.store.masterPan.record.set (base);
        // Processing without applying leaves the wet block alone while the signals are still
        // computed for checking.
        rig.volume.process (kSubBlockSize, false);
        rig.pan.process (kSubBlockSize, false);
        ASSERT_TRUE (rig.store.masterVolume.signal.active);
        for (int i = 0; i < kSubBlockSize; ++i)
        {
            const double env = std::min (std::fabs ((double)rig.store.dryBlock.left[i]), 1.0);
            ASSERT_NEAR (rig.store.masterVolume.signal.data[i], base + 0.8 * base * env, 1e-6)
                << base << " " << i;
            ASSERT_NEAR (rig.store.masterPan.signal.data[i], std::min (base + 0.8 * env, 1.0), 1e-6)
                << base << " " << i;
        }
    }
}

} // namespace tw::test
