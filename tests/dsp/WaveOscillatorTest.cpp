// The wave oscillator against hand-made tables: rates and phases of the seven speed types, the
// mip level, the nearest-sample lookup, the one-shot pass with its glide and hold, and input
// that must not send it out of its table.

#include "dsp/WaveOscillator.h"
#include "DspTestSupport.h"

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tw::test
{
namespace
{

constexpr double kSampleRate = 44100.0;

struct OscillatorRig : DspRig
{
    OscillatorRig()
    {
        group.shape.active = true;
        group.shape.segments = segments.data();
        fillTableWithIndices();
        oscillator = std::make_unique<WaveOscillator> (&root, &lfo.loopLength, &lfo.speed.record,
                                                       &lfo.speedType, &group.shape, &store.oscillatorQuality,
                                                       &lfo.rateMultiplier, &lfo.output);
    }

    // Every upsampled sample holds its own position, so an output names the sample it read:
    // segment e rises from 32 e by 1 per sample.
    void fillTableWithIndices()
    {
        for (int e = 0; e < kWaveMipTableLength; ++e)
            segments[(size_t)e] = {0.0, 0.0, 32.0, 32.0 * e};
    }

    void fillTable (float v) { std::fill (segments.begin(), segments.end(), WaveSegment{0.0, 0.0, 0.0, v}); }

    std::vector<WaveSegment> segments = std::vector<WaveSegment> (kWaveMipTableLength);

    void setType (LfoSpeedType type) { lfo.speedType.set (valueOfStep ((int)type, kNumLfoSpeedTypes)); }
    void setLoopLength (int step) { lfo.loopLength.set (valueOfStep (step, kNumLoopLengths)); }
    void setSpeed (float s)
    {
        lfo.speed.record.baseValue = s;
        lfo.speed.record.set (s);
    }
    void setCurveEnd (float v) { group.shape.endValue = v; }

    const float* output() const { return lfo.output.data; }

    // The level whose rendered range holds every sample read.
    int levelOfOutput (int numSamples) const
    {
        int found = -1;
        for (int i = 0; i < numSamples; ++i)
        {
            const int at = (int)output()[i];
            int level = 0;
            while (level + 1 < kNumMipLevels && at >= tables.renderedOffset[level + 1])
                ++level;
            if (found != -1 && level != found)
                return -2;
            found = level;
        }
        return found;
    }

    LfoGroup& lfo = store.slots[0].lfo[0];
    WaveGroup& group = store.waves[0];
    std::unique_ptr<WaveOscillator> oscillator;
};

using WaveOscillatorFixture = RigFixture<OscillatorRig>;

struct RateCase
{
    const char* name;
    LfoSpeedType type;
    int loopStep;
    float speed;
    double bpm, ppq, seconds;
    double rate;
    double phase; // the phase after the update; the free modes keep 0.3
};

class SpeedModes : public RigFixture<OscillatorRig>, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P (SpeedModes, RateAndPhaseFollowTheSpeedType)
{
    const auto& c = GetParam();
    setType (c.type);
    setLoopLength (c.loopStep);
    setSpeed (c.speed);
    tables.bpm = c.bpm;
    tables.ppqPosition = c.ppq;
    tables.timeInSeconds = c.seconds;
    oscillator->phase = 0.3;

    oscillator->updateIncrement();
    EXPECT_NEAR (oscillator->rate, c.rate, c.rate * 1e-7);
    EXPECT_NEAR (oscillator->phase, c.phase, 1e-12);
}

constexpr double kHertz0 = 0.019999999552965164;

INSTANTIATE_TEST_SUITE_P (
    Types, SpeedModes,
    ::testing::Values (
        RateCase{"BeatSyncedOneBarHalfway", LfoSpeedType::BeatSynced, 10, 0.0f, 120.0, 2.0, 0.0, 0.5, 0.5},
        RateCase{"BeatSyncedOneBarAtItsEnd", LfoSpeedType::BeatSynced, 10, 0.0f, 120.0, 4.0, 0.0, 0.5, 0.0},
        RateCase{"BeatSyncedThreeBars", LfoSpeedType::BeatSynced, 13, 0.0f, 120.0, 6.0, 0.0, 120.0 / 720.0,
                 0.5},
        RateCase{"HertzSyncedFromSeconds", LfoSpeedType::HertzSynced, 0, 0.5f, 120.0, 0.0, 1.3,
                 10.239999771118164, 10.239999771118164 * 1.3 - 13.0},
        RateCase{"BeatRetrigQuarter", LfoSpeedType::BeatRetrig, 6, 0.0f, 90.0, 7.0, 3.0, 1.5, 0.3},
        RateCase{"HertzRetrigSlowest", LfoSpeedType::HertzRetrig, 0, 0.0f, 120.0, 7.0, 3.0, kHertz0, 0.3},
        RateCase{"HertzOneShotFastest", LfoSpeedType::HertzOneShot, 0, 1.0f, 120.0, 7.0, 3.0,
                 262144.0 * kHertz0, 0.3},
        RateCase{"BeatOneShotThirtyTwoBars", LfoSpeedType::BeatOneShot, 17, 0.0f, 120.0, 7.0, 3.0, 0.015625,
                 0.3},
        RateCase{"PitchBeforeAnyNote", LfoSpeedType::PitchToRate, 0, 0.0f, 120.0, 7.0, 3.0,
                 (double)8.175798915643707f, 0.3}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (WaveOscillatorFixture, ANoteRestartsAtItsPitch)
{
    setType (LfoSpeedType::PitchToRate);
    oscillator->phase = 0.7;
    oscillator->holding = true;
    oscillator->noteOn (69);
    EXPECT_EQ (oscillator->phase, 0.0);
    EXPECT_FALSE (oscillator->holding);
    oscillator->updateIncrement();
    EXPECT_NEAR (oscillator->rate, 440.0, 1e-4);
    EXPECT_EQ (oscillator->rate, (double)tables.noteFrequency[69]);
}

TEST (WaveOscillatorMipLevel, OneLevelPerOctaveUpToTen)
{
    const struct
    {
        double rate;
        int level;
    } cases[] = {
        {0.0, 0},
        {5.38, 0},
        {5.38330078125, 0},
        {10.77, 1},
        {21.6, 2},
        {5242.88, 9},
        {5512.5, 10},
        {1e9, 10},
        {-3.0, 0},
        {std::numeric_limits<double>::infinity(), 10},
        {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ (WaveOscillator::mipLevelForRate (c.rate), c.level) << c.rate;
}

// Each sample reads the nearest rendered sample of the block's level; the phase runs on past 1
// within the block and the lookup wraps around the cycle.
TEST_F (WaveOscillatorFixture, TheLookupTakesTheNearestSampleAndWraps)
{
    setType (LfoSpeedType::HertzRetrig);
    setSpeed (0.5f); // 10.24 Hz: level 0
    oscillator->phase = 0.999;
    oscillator->process (kSubBlockSize);

    ASSERT_TRUE (lfo.output.active);
    const double increment = 10.239999771118164 / kSampleRate;
    EXPECT_EQ (output()[0], 261882.0f); // 0.999 * 262144 = 261881.856
    double p = 0.999;
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        const auto nearest = (int64_t)std::nearbyint (p * 262144.0);
        ASSERT_EQ (output()[i], (float)(nearest & 262143)) << "sample " << i;
        p += increment;
    }
    EXPECT_LT (output()[5], 100.0f); // past the end of the cycle
    EXPECT_NEAR (oscillator->phase, p, 1e-12);
}

struct LevelCase
{
    float speed;
    int level;
};

class BlockLevels : public RigFixture<OscillatorRig>, public ::testing::WithParamInterface<LevelCase>
{
};

TEST_P (BlockLevels, TheBlockReadsTheLevelOfItsRate)
{
    setType (LfoSpeedType::HertzRetrig);
    setSpeed (GetParam().speed);
    oscillator->process (kSubBlockSize);
    EXPECT_EQ (levelOfOutput (kSubBlockSize), GetParam().level);
}

// 2^(18 s) * 0.02 Hz: 0.5 gives 10.24 Hz, 0.56 about 21.6 Hz, 0.8 about 432 Hz, 1.0 5242.88 Hz.
INSTANTIATE_TEST_SUITE_P (Rates, BlockLevels,
                          ::testing::Values (LevelCase{0.0f, 0}, LevelCase{0.5f, 0}, LevelCase{0.56f, 2},
                                             LevelCase{0.8f, 6}, LevelCase{1.0f, 9}));

// The speed multiplier scales the phase step only in the three speed-modulated types, and never
// changes the level.
TEST_F (WaveOscillatorFixture, TheSpeedMultiplierActsOnlyInItsThreeTypes)
{
    setSpeed (0.3f);
    setLoopLength (10);
    for (int t = 0; t < kNumLfoSpeedTypes; ++t)
    {
        SCOPED_TRACE (kLfoSpeedTypeTexts[t]);
        setType ((LfoSpeedType)t);
        oscillator->noteOn (0);
        oscillator->holding = false;
        lfo.rateMultiplier.setConstant (2.0f);

        oscillator->updateIncrement();
        const double start = oscillator->phase;
        oscillator->process (kSubBlockSize);
        EXPECT_TRUE (lfo.rateMultiplier.active);
        const double factor = isSpeedModulatedType (t) ? 2.0 : 1.0;
        EXPECT_NEAR (oscillator->phase - start, factor * kSubBlockSize * oscillator->rate / kSampleRate,
                     1e-9);
        EXPECT_EQ (levelOfOutput (kSubBlockSize), WaveOscillator::mipLevelForRate (oscillator->rate));
    }
}

TEST_F (WaveOscillatorFixture, AWaveWithoutPointsIsZeroWhileThePhaseRuns)
{
    group.shape.active = false;
    setType (LfoSpeedType::BeatRetrig);
    setLoopLength (6);
    tables.bpm = 120.0;
    oscillator->phase = 0.25;
    oscillator->rampRemaining = 100;
    oscillator->process (300);
    EXPECT_FALSE (lfo.output.active);
    EXPECT_EQ (output()[0], 0.0f);
    EXPECT_NEAR (oscillator->phase, 0.25 + 300.0 * 2.0 / kSampleRate, 1e-12);
    EXPECT_EQ (oscillator->rampRemaining, 0);
}

TEST_F (WaveOscillatorFixture, AnEmptyRangeChangesNothing)
{
    setType (LfoSpeedType::HertzSynced);
    setSpeed (0.5f);
    tables.timeInSeconds = 2.7;
    oscillator->phase = 0.125;
    lfo.output.data[0] = 42.0f;
    oscillator->process (0);
    EXPECT_EQ (oscillator->phase, 0.125);
    EXPECT_EQ (output()[0], 42.0f);
}

// A broken tempo or position (not finite) stops the oscillator on its table instead of reading
// outside it.
TEST_F (WaveOscillatorFixture, ANonFiniteTransportStopsTheOscillatorInsideItsTable)
{
    const double broken[] = {std::numeric_limits<double>::infinity(),
                             -std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()};
    for (auto type : {LfoSpeedType::BeatRetrig, LfoSpeedType::BeatSynced, LfoSpeedType::BeatOneShot})
    {
        for (double value : broken)
        {
            setType (type);
            tables.bpm = value;
            tables.ppqPosition = value;
            oscillator->noteOn (0);
            oscillator->phase = 0.5;
            oscillator->process (kSubBlockSize);
            EXPECT_EQ (oscillator->rate, 0.0);
            for (int i = 0; i < kSubBlockSize; ++i)
            {
                ASSERT_GE (output()[i], 0.0f);
                ASSERT_LT (output()[i], (float)tables.renderedSize[0]);
            }
            EXPECT_TRUE (std::isfinite (oscillator->phase));
        }
    }
}

// ---- one-shot -------------------------------------------------------------------------------

struct HeldCase
{
    float curveEnd;
    float held;
};

class HeldValues : public RigFixture<OscillatorRig>, public ::testing::WithParamInterface<HeldCase>
{
};

TEST_P (HeldValues, TheEndOfTheWaveSnapsNearZeroAndTheLimits)
{
    setCurveEnd (GetParam().curveEnd);
    EXPECT_EQ (oscillator->heldValue(), GetParam().held);
}

// Either side of each bound (the floats 0.025 and 0.975): |c| < 0.025 snaps to 0, c > 0.975 to 1,
// c < -0.975 to -1, and the bounds themselves are kept.
INSTANTIATE_TEST_SUITE_P (
    Ends, HeldValues,
    ::testing::Values (HeldCase{0.98f, 1.0f}, HeldCase{0.02f, 0.0f}, HeldCase{-0.02f, 0.0f},
                       HeldCase{-0.5f, -0.5f}, HeldCase{-0.99f, -1.0f}, HeldCase{0.975f, 0.975f},
                       HeldCase{-0.975f, -0.975f}, HeldCase{std::nextafter (0.975f, 1.0f), 1.0f},
                       HeldCase{std::nextafter (-0.975f, -1.0f), -1.0f}, HeldCase{0.025f, 0.025f},
                       HeldCase{-0.025f, -0.025f}, HeldCase{std::nextafter (0.025f, 0.0f), 0.0f},
                       HeldCase{std::nextafter (-0.025f, 0.0f), 0.0f}));

TEST_F (WaveOscillatorFixture, AWaveWithoutPointsHoldsZero)
{
    setCurveEnd (0.7f);
    group.shape.active = false;
    EXPECT_EQ (oscillator->heldValue(), 0.0f);
}

class OneShotFixture : public RigFixture<OscillatorRig>
{
protected:
    void SetUp() override
    {
        fillTable (0.5f);
        setCurveEnd (-0.5f);
        setType (LfoSpeedType::HertzOneShot);
        setSpeed (0.75f); // 2^13.5 * 0.02: about 231.7 Hz, one pass in about 187 samples
    }

    // The sample at which a pass from phase 0 ends: the first whose step reaches 63/64.
    int endOfPass() const
    {
        const double increment = oscillator->rate / kSampleRate;
        double p = 0.0;
        for (int i = 0;; ++i)
        {
            p += increment;
            if (p >= 0.984375)
                return i;
        }
    }

    // Renders blocks and collects their samples until numSamples are there.
    std::vector<float> render (int numSamples)
    {
        std::vector<float> all;
        while ((int)all.size() < numSamples)
        {
            oscillator->process (kSubBlockSize);
            for (int i = 0; i < kSubBlockSize; ++i)
                all.push_back (lfo.output.active ? output()[i] : output()[0]);
        }
        return all;
    }
};

// Before any note the first block still runs under the free loop (the one-shot choice is the
// one made at the previous block's start), so it passes the end of the cycle without stopping.
TEST_F (OneShotFixture, TheVeryFirstBlockDoesNotStop)
{
    oscillator->process (kSubBlockSize);
    EXPECT_FALSE (oscillator->holding);
    EXPECT_GT (oscillator->phase, 1.0);
    oscillator->process (kSubBlockSize);
    EXPECT_TRUE (oscillator->holding);
}

TEST_F (OneShotFixture, APassStopsAtItsEndAndGlidesToTheHeldValue)
{
    oscillator->process (1);
    oscillator->noteOn (60);
    const int rampLength = 8820; // 0.2 s at 44100 Hz
    const auto samples = render (kSubBlockSize * 20);
    const int end = endOfPass();

    for (int i = 0; i <= end; ++i)
        ASSERT_EQ (samples[(size_t)i], 0.5f) << "sample " << i;
    const float step = (-0.5f - 0.5f) / (float)rampLength;
    for (int k = 1; k <= rampLength; ++k)
        ASSERT_NEAR (samples[(size_t)(end + k)], 0.5f + (float)k * step, 1e-4f) << "ramp " << k;
    EXPECT_NEAR (samples[(size_t)(end + rampLength)], -0.5f, 1e-4f);
    for (size_t i = (size_t)(end + rampLength + 1); i < samples.size(); ++i)
        ASSERT_EQ (samples[i], -0.5f) << "sample " << i;

    EXPECT_TRUE (oscillator->holding);
    EXPECT_FALSE (lfo.output.active); // the hold is a constant
    EXPECT_EQ (oscillator->rampRemaining, 0);
}

TEST_F (OneShotFixture, TheHoldFollowsTheWaveAndANoteStartsAnotherPass)
{
    oscillator->process (1);
    oscillator->noteOn (60);
    render (kSubBlockSize * 20);
    ASSERT_TRUE (oscillator->holding);

    setCurveEnd (0.99f); // an edit of the last point shows in the hold
    oscillator->process (kSubBlockSize);
    EXPECT_EQ (output()[0], 1.0f);

    oscillator->noteOn (61);
    oscillator->process (kSubBlockSize);
    EXPECT_TRUE (lfo.output.active);
    EXPECT_EQ (output()[0], 0.5f);
    EXPECT_TRUE (oscillator->holding); // the new pass ended within the block
}

TEST_F (OneShotFixture, LeavingTheOneShotTypeEndsTheHold)
{
    oscillator->process (1);
    oscillator->noteOn (60);
    render (kSubBlockSize * 20);
    ASSERT_TRUE (oscillator->holding);

    // The block after the change still runs the one-shot loop, whose pass is already over; the
    // next one plays freely.
    setType (LfoSpeedType::HertzRetrig);
    oscillator->process (kSubBlockSize);
    oscillator->process (kSubBlockSize);
    EXPECT_FALSE (oscillator->holding);
    EXPECT_TRUE (lfo.output.active);
    EXPECT_EQ (output()[kSubBlockSize - 1], 0.5f);
    EXPECT_GT (oscillator->phase, 1.0);
}

} // namespace
} // namespace tw::test
