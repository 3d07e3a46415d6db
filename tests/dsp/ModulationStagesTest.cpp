/*
 * Checks the modulation stages against per-sample reference formulas: the parameter smoother, the
 * scaleModulation and addModulationProduct helpers, and the stages that add LFO and follower
 * modulation to a base value. Each rig derives from DspRig and builds its stage against the rig's
 * root, store and tables. A test sets records or signal constants, calls process for a block, then
 * reads the output signal. A signal whose active flag is false is constant and only data[0]
 * counts, and most comparisons are exact.
 */
#include "dsp/ModulationStages.h"

#include "DspTestSupport.h"

#include <vector>

namespace tw::test
{

//==============================================================================================
// ParameterSmoother

namespace
{
// The smoother reads signal and leaves its smoothed output in the same signal, which is why step
// reloads the raw value before every call rather than once.
struct SmootherRig : public DspRig
{
    ModulationSignal signal;
    // Built against root, so a sample rate set on the rig's tables before the first process is the
    // one its coefficient uses, as the rate test checks through coefficientRate.
    ParameterSmoother smoother{&root, &signal, ParameterSmoother::kDefaultSpeed};

    // Feeds a constant value for one sub-block, as the owners do, and smooths it.
    void step (float value, int n = kSubBlockSize)
    {
        signal.setConstant (value);
        smoother.process (n);
    }
};
} // namespace

using SmootherFixture = RigFixture<SmootherRig>;

TEST_F (SmootherFixture, FirstCallTakesTheValueWithoutGlide)
{
    // The first call has no earlier value to glide from, so the output stays constant at the input
    // and the third stage is seeded with the same float widened to double.
    step (0.7f);
    EXPECT_FALSE (signal.active);
    EXPECT_EQ (signal.data[0], 0.7f);
    EXPECT_EQ (smoother.stage3, (double)0.7f);
}

TEST_F (SmootherFixture, ChangesUpToTheThresholdStepWithoutGlide)
{
    struct Case
    {
        float delta;
        bool glides;
    };
    // The deltas are 2^-14 and 2^-13 either side of 0.5, where both add exactly; a change of 2^-14
    // in either direction jumps straight to the new value, while 2^-13 and larger start a glide.
    const Case cases[] = {
        {0.00006103515625f, false}, {-0.00006103515625f, false}, {0.0001220703125f, true}, {0.25f, true}};
    for (const auto& c : cases)
    {
        SmootherRig f;
        f.step (0.5f);
        f.step (0.5f + c.delta);
        EXPECT_EQ (f.signal.active, c.glides) << "delta " << c.delta;
        if (!c.glides)
        {
            EXPECT_EQ (f.signal.data[0], 0.5f + c.delta);
            EXPECT_EQ (f.smoother.stage3, 0.5) << "the stages keep the old value";
        }
    }
}

TEST_F (SmootherFixture, JumpGlidesMonotonicallyAndSettlesToConstant)
{
    step (0.0f);
    float previous = 0.0f;
    int blocks = 0;
    // Counts sub-blocks until the output falls back to constant; previous carries across blocks,
    // so monotonicity is checked over the whole glide, and the 200-block cap turns a glide that
    // never settles into a failure instead of a hang.
    for (; blocks < 200; ++blocks)
    {
        step (1.0f);
        if (!signal.active)
            break;
        for (int i = 0; i < kSubBlockSize; ++i)
        {
            ASSERT_GE (signal.data[i], previous);
            ASSERT_LE (signal.data[i], 1.0f);
            previous = signal.data[i];
        }
    }
    ASSERT_LT (blocks, 200);
    EXPECT_EQ (signal.data[0], 1.0f);
    EXPECT_LE (1.0 - smoother.stage3, smoother.threshold);
    // Three poles at 11.46 Hz (time constant 13.9 ms): a third-order step response is within
    // 2^-14 after about 15 time constants, about 0.21 s or 18 sub-blocks.
    EXPECT_GE (blocks, 16);
    EXPECT_LE (blocks, 20);
}

TEST_F (SmootherFixture, BlockSplitDoesNotChangeTheGlide)
{
    SmootherRig whole, split;
    whole.step (0.2f);
    split.step (0.2f);
    whole.step (0.9f, 512);
    std::vector<float> first (whole.signal.data, whole.signal.data + 512);

    // The second call reloads the constant 0.9 over the samples the first left and resumes from
    // the stages' state, so the two pieces joined must equal the single 512-sample pass bit for
    // bit.
    split.step (0.9f, 200);
    std::vector<float> pieces (split.signal.data, split.signal.data + 200);
    split.step (0.9f, 312);
    pieces.insert (pieces.end(), split.signal.data, split.signal.data + 312);
    EXPECT_EQ (first, pieces);
}

TEST_F (SmootherFixture, ActiveInputIsFilteredAndCoefficientFollowsTheSampleRate)
{
    step (0.0f);
    // Every sample is 1 but the signal is active, so this takes the filtering path rather than the
    // constant one; sample 100 is still near 0, early in the glide.
    fillActive (signal, 1.0f);
    smoother.process (kSubBlockSize);
    const float at44 = signal.data[100];
    EXPECT_GT (at44, 0.0f);
    EXPECT_LT (at44, 0.01f);

    // At twice the rate the same glide takes twice the samples.
    SmootherRig fast;
    // The rate is set before the first process. Index 100 is the 101st sample; the same time at
    // twice the rate is 202 samples, index 201, so the two values must agree within 2%.
    fast.tables.setSampleRate (88200.0);
    fast.step (0.0f);
    fillActive (fast.signal, 1.0f);
    fast.smoother.process (kSubBlockSize);
    EXPECT_NEAR (fast.signal.data[201], at44, at44 * 0.02f);
    EXPECT_EQ (fast.smoother.coefficientRate, 88200.0);
}

//==============================================================================================
// scaleModulation and addModulationProduct

namespace
{
constexpr int kN = 8;

struct SignalSetup
{
    bool active;
    float values[kN]; // constant: values[0]
};

void load (ModulationSignal& s, const SignalSetup& setup)
{
    s.active = setup.active;
    for (int i = 0; i < (setup.active ? kN : 1); ++i)
        s.data[i] = setup.values[i];
}

// The reference value of sample i, repeating values[0] for a constant setup, so the formulas below
// read both forms alike.
float at (const SignalSetup& s, int i)
{
    return s.active ? s.values[i] : s.values[0];
}

const SignalSetup kConstZero{false, {0.0f}};
const SignalSetup kConstHalf{false, {0.5f}};
const SignalSetup kConstTwo{false, {2.0f}};
const SignalSetup kRamp{true, {-1.0f, -0.5f, 0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 2.0f}};
const SignalSetup kSteps{true, {4.0f, 2.0f, 1.0f, 0.5f, 0.0f, -0.5f, -1.0f, -2.0f}};
} // namespace

TEST (ScaleModulation, TableOfShortcutsMatchesThePerSampleFormula)
{
    struct Case
    {
        SignalSetup dst, src;
        float scale, offset;
        bool expectActive;
    };
    // Each case gives the active flag the result must have. A constant factor of 0 makes dst a
    // constant 0, a factor of 1 leaves dst as it was, and constant times constant stays constant:
    // kConstTwo with kConstHalf, scale 2 and offset 0.5 gives 2*(0.5*2+0.5) = 3; kRamp with
    // kConstTwo, scale 0.5 and offset -1 gives a factor 2*0.5-1 = 0.
    const Case cases[] = {
        {kRamp, kSteps, 0.0f, 0.0f, false}, // scale 0, offset 0: constant 0
        {kRamp, kSteps, 0.0f, 1.0f, true},  // scale 0, offset 1: untouched
        {kConstHalf, kSteps, 0.0f, 1.0f, false},
        {kRamp, kSteps, 0.0f, 0.5f, true}, // scale 0: multiplied by the offset
        {kConstTwo, kSteps, 0.0f, 0.5f, false},
        {kRamp, kSteps, 0.5f, 0.25f, true},      // both active
        {kRamp, kConstTwo, 0.5f, -1.0f, false},  // src gives o = 0: constant 0
        {kRamp, kConstHalf, 1.0f, 0.5f, true},   // o = 1: untouched
        {kRamp, kConstTwo, 1.0f, 0.5f, true},    // o = 2.5
        {kConstZero, kSteps, 1.0f, 0.5f, false}, // constant 0 stays
        {kConstTwo, kSteps, 0.5f, 0.25f, true},  // constant dst becomes active
        {kConstTwo, kConstHalf, 2.0f, 0.5f, false},
    };
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        const Case& k = cases[c];
        ModulationSignal dst, src;
        load (dst, k.dst);
        load (src, k.src);
        scaleModulation (dst, src, kN, k.scale, k.offset);
        ASSERT_EQ (dst.active, k.expectActive) << "case " << c;
        for (int i = 0; i < (dst.active ? kN : 1); ++i)
            EXPECT_EQ (dst.data[i], at (k.dst, i) * (at (k.src, i) * k.scale + k.offset))
                << "case " << c << " sample " << i;
    }
}

TEST (AddModulationProduct, TableOfShortcutsMatchesThePerSampleFormula)
{
    struct Case
    {
        SignalSetup dst, a, b;
        bool expectActive;
    };
    // A product with a constant 0 factor leaves dst as it was, even when the other factor is
    // active; three constants give a constant, kConstHalf plus 2*0.5 being 1.5, and otherwise any
    // active operand makes the result active.
    const Case cases[] = {
        {kConstHalf, kRamp, kSteps, true},       {kRamp, kRamp, kSteps, true},
        {kConstHalf, kRamp, kConstTwo, true},    {kConstHalf, kConstTwo, kSteps, true},
        {kConstHalf, kConstZero, kSteps, false}, // one constant 0: untouched
        {kRamp, kSteps, kConstZero, true},       {kConstHalf, kConstTwo, kConstHalf, false},
        {kRamp, kConstTwo, kConstHalf, true},
    };
    for (size_t c = 0; c < std::size (cases); ++c)
    {
        const Case& k = cases[c];
        ModulationSignal dst, a, b;
        load (dst, k.dst);
        load (a, k.a);
        load (b, k.b);
        addModulationProduct (dst, a, b, kN);
        ASSERT_EQ (dst.active, k.expectActive) << "case " << c;
        for (int i = 0; i < (dst.active ? kN : 1); ++i)
            EXPECT_EQ (dst.data[i], at (k.dst, i) + at (k.a, i) * at (k.b, i))
                << "case " << c << " sample " << i;
    }
}

TEST (ScaleModulation, NeutralOperationsLeaveDestinationBitsUntouched)
{
    // Values that a recomputation would round differently must survive unchanged.
    ModulationSignal dst, src, zero;
    for (int i = 0; i < kSubBlockSize; ++i)
        dst.data[i] = 0.1f * (float)i + 1.0e-7f;
    dst.active = true;
    fillActive (src, 0.3f);
    const std::vector<float> before (dst.data, dst.data + kSubBlockSize);

    // Offset 1 with scale 0 makes the factor 1, and each product below has the zero operand, so
    // all three calls are neutral and dst must keep its active flag and every bit.
    scaleModulation (dst, src, kSubBlockSize, 0.0f, 1.0f);
    addModulationProduct (dst, src, zero, kSubBlockSize);
    addModulationProduct (dst, zero, src, kSubBlockSize);
    EXPECT_TRUE (dst.active);
    EXPECT_EQ (std::vector<float> (dst.data, dst.data + kSubBlockSize), before);
}

//==============================================================================================
// ModulatedValue, IntensityModulation, SpeedModulation

namespace
{
struct ModulatedValueRig : public DspRig
{
    ModulationSlotGroup& slot = store.slots[0];
    ParameterWithSignal& target = store.masterPan;

    ModulationWiring wiring() { return ModulationWiring::of (slot, target); }
    FollowerWiring followerWiring() { return slotFollowerWiring (store.dryBlock, slot); }

    ModulatedValueRig()
    {
        // Follower intensity 0.5 maps to amount 0 and both LFO intensities are constant 0, so by
        // default the stage sees no modulation; dryBlock gets noise as the follower's input.
        slot.followerIntensity.set (0.5f);
        slot.lfo[0].intensity.signal.setConstant (0.0f);
        slot.lfo[1].intensity.signal.setConstant (0.0f);
        fillNoise (store.dryBlock, 3);
    }
};
} // namespace

using ModulatedValueFixture = RigFixture<ModulatedValueRig>;

TEST_F (ModulatedValueFixture, NeutralModulationGivesTheSmoothedBase)
{
    ModulatedValue value (&root, wiring(), followerWiring());
    fillActive (slot.lfo[0].output, 0.9f);
    target.record.set (0.3f);
    value.process (kSubBlockSize);
    EXPECT_FALSE (target.signal.active);
    EXPECT_EQ (target.signal.data[0], 0.3f);

    // A base change glides; the follower stays off (intensity 0.5 means amount 0).
    target.record.set (0.6f);
    value.process (kSubBlockSize);
    EXPECT_TRUE (target.signal.active);
    EXPECT_GT (target.signal.data[511], 0.3f);
    EXPECT_LT (target.signal.data[511], 0.6f);
    EXPECT_FALSE (slot.followerOutput.active);
}

TEST_F (ModulatedValueFixture, SumIsClampedSampleBySample)
{
    ModulatedValue value (&root, wiring(), followerWiring());
    target.record.set (0.5f);
    for (int i = 0; i < kSubBlockSize; ++i)
        slot.lfo[0].output.data[i] = std::sin ((float)i * 0.05f);
    slot.lfo[0].output.active = true;
    slot.lfo[0].intensity.signal.setConstant (1.0f);
    slot.lfo[1].output.setConstant (0.25f);
    // Per sample the sum is 0.5 + sin * 1 + 0.25 * -0.5 = 0.375 + sin, which passes 1 where sin
    // exceeds 0.625 and is clamped there; the intensity signals enter as they stand, without the
    // records' bipolar mapping.
    slot.lfo[1].intensity.signal.setConstant (-0.5f);

    value.process (kSubBlockSize);
    ASSERT_TRUE (target.signal.active);
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        const float expected =
            std::clamp (0.5f + slot.lfo[0].output.data[i] * 1.0f + 0.25f * -0.5f, 0.0f, 1.0f);
        ASSERT_EQ (target.signal.data[i], expected) << i;
    }
}

TEST_F (ModulatedValueFixture, FollowerIntensityIsBipolar)
{
    // Intensity 0 subtracts the envelope, 1 adds it; attack, decay and hold 0 make env = |x|.
    for (float intensity : {0.0f, 1.0f})
    {
        ModulatedValueRig f;
        ModulatedValue value (&f.root, f.wiring(), f.followerWiring());
        f.slot.followerIntensity.set (intensity);
        f.target.record.set (0.5f);
        f.slot.followerAttack.set (0.0f);
        f.slot.followerHold.set (0.0f);
        f.slot.followerDecay.set (0.0f);
        value.process (kSubBlockSize);
        ASSERT_TRUE (f.target.signal.active);
        // Intensity 0 gives a = -1 and 1 gives a = +1; the base 0.5 is taken without glide on this
        // first call, so each sample is exactly 0.5 plus or minus the envelope.
        const float a = 2.0f * intensity - 1.0f;
        for (int i = 0; i < kSubBlockSize; ++i)
            ASSERT_EQ (f.target.signal.data[i], 0.5f + a * std::fabs (f.store.dryBlock.left[i])) << i;
    }
}

namespace
{
struct LfoRig : public DspRig
{
    // Both stages read their sub-modulation from dryBlock through this LFO's onIntensity and
    // onSpeed groups; the speed stage also writes rateMultiplier.
    LfoGroup& lfo = store.slots[1].lfo[0];
    StereoBlock& input = store.dryBlock;
    IntensityModulation intensity{&root, SubModulationWiring::of (input, lfo.onIntensity),
                                  &lfo.intensity.record, &lfo.intensity.signal};
    SpeedModulation speed{&root, SubModulationWiring::of (input, lfo.onSpeed), &lfo.speed.record,
                          &lfo.speed.signal, &lfo.rateMultiplier};

    LfoRig() { fillNoise (input, 11); }
};
} // namespace

using LfoFixture = RigFixture<LfoRig>;

TEST_F (LfoFixture, IntensityWithoutSubModulationIsBipolarIntensity)
{
    // Without sub-modulation the output is the constant 2v - 1: 0, 0.3, 0.5 and 1 give -1, about
    // -0.4, 0 and 1.
    for (float v : {0.0f, 0.3f, 0.5f, 1.0f})
    {
        LfoRig f;
        f.lfo.intensity.record.set (v);
        f.intensity.process (kSubBlockSize);
        EXPECT_FALSE (f.lfo.intensity.signal.active);
        EXPECT_EQ (f.lfo.intensity.signal.data[0], 2.0f * v - 1.0f);
    }
}

TEST_F (LfoFixture, IntensityIsScaledBySubLfoAndFollowerAndLimited)
{
    lfo.intensity.record.set (1.0f);
    lfo.onIntensity.lfoIntensity.set (1.0f); // intensity * (1 + subLfo)
    lfo.onIntensity.lfoOutput.setConstant (0.5f);
    intensity.process (kSubBlockSize);
    EXPECT_FALSE (lfo.intensity.signal.active);
    EXPECT_EQ (lfo.intensity.signal.data[0], 1.0f) << "1.5 limited to 1";

    // Follower amount 1: intensity times env (attack, hold, decay 0: env = |x|).
    LfoRig f;
    // Record 0.75 is intensity 2*0.75-1 = 0.5, hence the 0.5 factor on the envelope below.
    f.lfo.intensity.record.set (0.75f);
    f.lfo.onIntensity.followerIntensity.set (1.0f);
    f.intensity.process (kSubBlockSize);
    ASSERT_TRUE (f.lfo.intensity.signal.active);
    for (int i = 0; i < kSubBlockSize; ++i)
        ASSERT_EQ (f.lfo.intensity.signal.data[i], 0.5f * std::fabs (f.input.left[i])) << i;
}

TEST_F (LfoFixture, NeutralSpeedModulationGivesSpeedAndUnitMultiplier)
{
    // Follower and sub-LFO intensities of 0.5 both map to amount 0, leaving the speed untouched
    // and the multiplier at 2^0.
    lfo.onSpeed.followerIntensity.set (0.5f);
    lfo.onSpeed.lfoIntensity.set (0.5f);
    lfo.speed.record.set (0.37f);
    speed.process (kSubBlockSize);
    EXPECT_FALSE (lfo.speed.signal.active);
    EXPECT_EQ (lfo.speed.signal.data[0], 0.37f);
    EXPECT_FALSE (lfo.rateMultiplier.active);
    // The expected value is what fastExp2 returns for exponent 0, within its 1e-5 of 1 but not
    // exactly 1.
    EXPECT_EQ (lfo.rateMultiplier.data[0], 1.0000052452087402f);
}

TEST_F (LfoFixture, SpeedModulationSpansEightOctaves)
{
    struct Case
    {
        float subLfoIntensity, subLfoValue, expectedMultiplier;
    };
    // The multiplier is 2^(4*sum) with the sum in [-1, 1], so 1/16 to 16. Sub-LFO intensity maps
    // to 2v - 1: 0.75 with output 1 gives a sum of 0.5 and 2^2 = 4, 0 with output 1 gives -1 and
    // 1/16. Speed does not enter the multiplier.
    const Case cases[] = {
        {1.0f, 1.0f, 16.0f}, {1.0f, -1.0f, 1.0f / 16.0f}, {0.0f, 1.0f, 1.0f / 16.0f}, {0.75f, 1.0f, 4.0f}};
    for (const auto& c : cases)
    {
        LfoRig f;
        f.lfo.onSpeed.followerIntensity.set (0.5f);
        f.lfo.onSpeed.lfoIntensity.set (c.subLfoIntensity);
        f.lfo.onSpeed.lfoOutput.setConstant (c.subLfoValue);
        f.lfo.speed.record.set (0.0f);
        f.speed.process (kSubBlockSize);
        EXPECT_FALSE (f.lfo.rateMultiplier.active);
        EXPECT_NEAR (f.lfo.rateMultiplier.data[0], c.expectedMultiplier, c.expectedMultiplier * 1e-4f);
    }

    // A moving sub-LFO gives a per-sample multiplier, and speedSignal shows the sum plus Speed.
    LfoRig f;
    f.lfo.onSpeed.followerIntensity.set (0.5f);
    f.lfo.onSpeed.lfoIntensity.set (1.0f);
    for (int i = 0; i < kSubBlockSize; ++i)
        f.lfo.onSpeed.lfoOutput.data[i] = (float)i / 256.0f - 1.0f;
    f.lfo.onSpeed.lfoOutput.active = true;
    f.lfo.speed.record.set (0.5f);
    f.speed.process (kSubBlockSize);
    ASSERT_TRUE (f.lfo.rateMultiplier.active);
    ASSERT_TRUE (f.lfo.speed.signal.active);
    for (int i = 0; i < kSubBlockSize; i += 31)
    {
        const float s = f.lfo.onSpeed.lfoOutput.data[i];
        EXPECT_EQ (f.lfo.rateMultiplier.data[i], fastExp2 (f.tables, 4.0f * s));
        EXPECT_EQ (f.lfo.speed.signal.data[i], s + 0.5f);
    }
}

// With its follower on, the speed stage adds (2 E - 1) * env to the sum, env being the follower's
// output: with attack, hold and decay at 0 that is min(|x|, 1) of the input's left side, sample by
// sample. The multiplier is 2^(4 sum) (fastExp2 is accurate to 1e-5 of its value), and the speed
// signal shows the sum plus the Speed.
TEST_F (LfoFixture, SpeedFollowerMovesTheMultiplierSampleBySample)
{
    for (float followerIntensity : {1.0f, 0.8f, 0.25f, 0.0f})
    {
        LfoRig f;
        f.lfo.onSpeed.followerIntensity.set (followerIntensity);
        f.lfo.onSpeed.followerAttack.set (0.0f);
        f.lfo.onSpeed.followerHold.set (0.0f);
        f.lfo.onSpeed.followerDecay.set (0.0f);
        f.lfo.onSpeed.lfoIntensity.set (0.75f); // the sub-LFO adds 0.5 * its output
        for (int i = 0; i < kSubBlockSize; ++i)
            f.lfo.onSpeed.lfoOutput.data[i] = std::sin ((float)i * 0.05f);
        f.lfo.onSpeed.lfoOutput.active = true;
        f.lfo.speed.record.set (0.3f);
        f.speed.process (kSubBlockSize);

        ASSERT_TRUE (f.lfo.rateMultiplier.active);
        ASSERT_TRUE (f.lfo.speed.signal.active);
        const double a = 2.0 * followerIntensity - 1.0;
        for (int i = 0; i < kSubBlockSize; ++i)
        {
            // The reference works in double and clamps the envelope at 1; the tolerances cover the
            // float arithmetic and fastExp2's error.
            const double env = std::min (std::fabs ((double)f.input.left[i]), 1.0);
            const double sum = a * env + 0.5 * f.lfo.onSpeed.lfoOutput.data[i];
            ASSERT_NEAR (f.lfo.speed.signal.data[i], sum + 0.3, 1e-6) << followerIntensity << " " << i;
            ASSERT_NEAR (f.lfo.rateMultiplier.data[i], std::exp2 (4.0 * sum), 2e-5 * std::exp2 (4.0 * sum))
                << followerIntensity << " " << i;
        }
    }
}

} // namespace tw::test
