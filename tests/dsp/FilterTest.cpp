/*
 * Exercises the Filter node through FilterRig, which wires the store's first filter group from the
 * dry block to filter block 1 and starts as a clean 12 dB low-pass with drive 0.5, clipping step
 * 0, cutoff 0.5 and resonance 0. A test sets type, mode, cutoff and resonance on the group and
 * fills the input block. It then calls process and reads either the output block or the filter's
 * section and stage fields. Several tests build two or more independent rigs and feed them
 * identical seeded noise, so a type switch, a split block or a per-sample signal can be compared
 * bit for bit with a plain run.
 */
#include "dsp/Filter.h"

#include "DspTestSupport.h"
#include "support/Peak.h"

#include <vector>

namespace tw::test
{

namespace
{
// The group, input and output references must stay declared above filter: members are initialised
// in declaration order, and filter's wiring reads all three.
struct FilterRig : public DspRig
{
    FilterGroup& group = store.filters[0];
    StereoBlock& input = store.dryBlock;
    StereoBlock& output = store.filterBlock1;
    Filter filter{&root, FilterWiring::of (group, input, output)};

    // Defaults every test relies on unless it overrides them; cutoff and resonance are set as
    // constant signals, not per-sample data.
    FilterRig()
    {
        setType (FilterType::Clean12Lp);
        group.drive.record.set (0.5f);
        group.clipping.set (valueOfStep (0, 2));
        setCutoff (0.5f);
        setResonance (0.0f);
    }

    void setType (FilterType t) { group.type.set (valueOfStep ((int)t, kNumFilterTypes)); }
    void setMode (ResonanceDistortionMode m) { group.clipping.set (valueOfStep ((int)m, 2)); }
    void setCutoff (float c) { group.cutoff.signal.setConstant (c); }
    void setResonance (float r) { group.resonance.signal.setConstant (r); }

    // Runs numBlocks sub-blocks of a constant input; returns the last output sample (left).
    float runConstant (float value, int numBlocks)
    {
        // Before each block the current first sample of cutoff and resonance is set again as a
        // constant, so all numBlocks blocks run at the same settings as the first; other tests
        // likewise re-set resonance before every process call.
        for (int b = 0; b < numBlocks; ++b)
        {
            fillConstant (input, value, value);
            const float c = group.cutoff.signal.data[0];
            const float r = group.resonance.signal.data[0];
            setCutoff (c);
            setResonance (r);
            filter.process (kSubBlockSize);
        }
        return output.left[kSubBlockSize - 1];
    }

    // The returned vector holds the n left samples followed by the n right samples, 2n values in
    // all; the same seed in two rigs gives them identical input.
    std::vector<float> processNoise (uint32_t seed, int n = kSubBlockSize)
    {
        fillNoise (input, seed);
        filter.process (n);
        std::vector<float> out (output.left, output.left + n);
        out.insert (out.end(), output.right, output.right + n);
        return out;
    }
};

using FilterFixture = RigFixture<FilterRig>;

// The 18 filtering types without Off, used wherever a test must hold for every response.
constexpr FilterType kAllTypes[] = {
    FilterType::Clean6Lp,      FilterType::Clean6Hp,         FilterType::Clean12Lp,
    FilterType::Clean12Hp,     FilterType::Clean12Bp,        FilterType::Clean12Peak,
    FilterType::Clean12Notch,  FilterType::Clean24Lp,        FilterType::Clean24Hp,
    FilterType::Clean24Bp,     FilterType::SallenKey12Lp,    FilterType::SallenKey12Hp,
    FilterType::SallenKey12Bp, FilterType::SallenKey12Notch, FilterType::SallenKey24Lp,
    FilterType::SallenKey24Hp, FilterType::SallenKey24Bp,    FilterType::SallenKey24Notch,
};
} // namespace

// Besides the names, an out-of-range value (19) gives an empty name, and a type that is not first
// in its family gives an empty group heading.
TEST (FilterType, MenuTextsAndGroups)
{
    EXPECT_STREQ (filterTypeName (FilterType::Off), "Filter Off");
    EXPECT_STREQ (filterTypeGroupHeading (FilterType::Off), "Bypass");
    EXPECT_STREQ (filterTypeName (FilterType::Clean12Notch), "12dB Clean Notch");
    EXPECT_STREQ (filterTypeName (FilterType::SallenKey24Notch), "24dB S-K Notch");
    EXPECT_STREQ (filterTypeGroupHeading (FilterType::SallenKey12Lp), "12dB Sallen-Key");
    EXPECT_STREQ (filterTypeGroupHeading (FilterType::SallenKey12Hp), "");
    EXPECT_STREQ (filterTypeName ((FilterType)19), "");
}

// Off copies both channels sample for sample and takes the active flag from the input. With an
// inactive input the samples are still copied, as the 0.125 check shows.
TEST_F (FilterFixture, OffCopiesInputExactlyIncludingInactiveFlag)
{
    setType (FilterType::Off);
    fillNoise (input, 5);
    filter.process (100);
    EXPECT_TRUE (output.active);
    EXPECT_EQ (0, std::memcmp (output.left, input.left, sizeof (input.leftSamples)));
    EXPECT_EQ (0, std::memcmp (output.right, input.right, sizeof (input.rightSamples)));

    input.active = false;
    input.left[0] = 0.125f;
    filter.process (100);
    EXPECT_FALSE (output.active);
    EXPECT_EQ (output.left[0], 0.125f);
}

// Section 1 derives F = 2 sin(cutoffOmega * exp(cutoff * k)) and q = 1 - resonance, with resonance
// limited to 0..0.99. F is capped at 2 - q - 0.01. For example, cutoff 1 with resonance 0.5 gives
// q = 0.5 and F capped at 1.49.
TEST_F (FilterFixture, SectionCoefficientLimits)
{
    struct Case
    {
        float cutoff, resonance;
        double expectedF, expectedQ;
    };
    // The uncapped F for cutoff 0.5, computed in double precision by the same map the section
    // uses, so EXPECT_DOUBLE_EQ can compare it directly.
    const double fAtHalf = 2.0 * std::sin (tables.cutoffOmega * std::exp (0.5 * 5.891751034759535));
    const Case cases[] = {
        {1.0f, 0.0f, 0.99, 1.0},       // F = 1.92 exceeds 2 - q = 1
        {1.5f, 0.0f, 0.99, 1.0},       // cutoff clamped to 1
        {0.5f, 0.995f, fAtHalf, 0.01}, // resonance above 0.99
        {0.5f, -0.5f, fAtHalf, 1.0},   // resonance below 0
        {0.5f, 0.5f, fAtHalf, 0.5},    {1.0f, 0.5f, 2.0 - 0.5 - 0.01, 0.5},
    };
    for (const auto& c : cases)
    {
        FilterRig rig;
        rig.setCutoff (c.cutoff);
        rig.setResonance (c.resonance);
        rig.processNoise (1);
        // The coefficients are read from section1 after one block of noise, since only process
        // computes them from the signals.
        EXPECT_DOUBLE_EQ (rig.filter.section1.f, c.expectedF) << c.cutoff << " " << c.resonance;
        EXPECT_DOUBLE_EQ (rig.filter.section1.q, c.expectedQ) << c.cutoff << " " << c.resonance;
    }
}

// A cutoff outside 0..1 must produce exactly the samples of the nearest bound, for one-pole, 12 dB
// and 24 dB clean types alike.
TEST_F (FilterFixture, CutoffOutsideRangeIsClampedForCleanTypes)
{
    for (auto type : {FilterType::Clean6Lp, FilterType::Clean12Hp, FilterType::Clean24Bp})
    {
        for (auto [outside, inside] : {std::pair{1.7f, 1.0f}, std::pair{-0.4f, 0.0f}})
        {
            FilterRig a, b;
            a.setType (type);
            b.setType (type);
            a.setCutoff (outside);
            b.setCutoff (inside);
            EXPECT_EQ (a.processNoise (9), b.processNoise (9)) << (int)type << " " << outside;
        }
    }
}

TEST_F (FilterFixture, SecondSectionIgnoresResonance)
{
    setType (FilterType::Clean24Lp);
    setResonance (0.9f);
    processNoise (2);
    EXPECT_DOUBLE_EQ (filter.section1.q, 1.0 - (double)0.9f);
    EXPECT_EQ (filter.section2.q, 1.0);
    EXPECT_EQ (filter.section2.resonance, nullptr);
}

// The constant path and the per-sample path must agree to the bit for every type. Filter state
// carries across the three blocks, each fed new noise (seeds 20 to 22).
TEST_F (FilterFixture, ConstantAndPerSampleCutoffGiveTheSameResult)
{
    for (auto type : kAllTypes)
    {
        FilterRig constant, perSample;
        constant.setType (type);
        perSample.setType (type);
        for (int block = 0; block < 3; ++block)
        {
            constant.setCutoff (0.6f);
            constant.setResonance (0.7f);
            fillActive (perSample.group.cutoff.signal, 0.6f);
            fillActive (perSample.group.resonance.signal, 0.7f);
            ASSERT_EQ (constant.processNoise (20 + block), perSample.processNoise (20 + block)) << (int)type;
        }
    }
}

// The split rig runs the same noise as two calls of 300 and 212 samples, and its state must
// continue so that the joined left output equals one whole-block call.
TEST_F (FilterFixture, SplittingASubBlockDoesNotChangeTheOutput)
{
    for (auto type : kAllTypes)
    {
        FilterRig whole, split;
        whole.setType (type);
        split.setType (type);
        whole.setResonance (0.8f);
        split.setResonance (0.8f);
        fillNoise (whole.input, 4);
        whole.filter.process (kSubBlockSize);
        const std::vector<float> expected (whole.output.left, whole.output.left + kSubBlockSize);

        fillNoise (split.input, 4);
        std::vector<float> pieces;
        for (int offset : {0, 300})
        {
            const int n = offset == 0 ? 300 : kSubBlockSize - 300;
            StereoBlock& in = split.input;
            // Moving the tail to the front hands the second call samples 300 to 511 at index 0,
            // because process always reads from the start of the block.
            std::memmove (in.left, in.left + offset, sizeof (float) * (size_t)n);
            std::memmove (in.right, in.right + offset, sizeof (float) * (size_t)n);
            split.setResonance (0.8f);
            split.filter.process (n);
            pieces.insert (pieces.end(), split.output.left, split.output.left + n);
            // Refilling with seed 4 restores the original block, so the second iteration's memmove
            // shifts the true samples 300 onward.
            fillNoise (split.input, 4); // restore for the second piece
        }
        EXPECT_EQ (pieces, expected) << (int)type;
    }
}

TEST_F (FilterFixture, TypeFamiliesKeepTheirOwnStateAcrossSwitches)
{
    // 12 dB LP -> 24 dB LP -> 12 dB LP continues section 1 exactly as 12 dB LP throughout.
    FilterRig switched, steady;
    steady.setType (FilterType::Clean12Lp);
    const FilterType sequence[] = {FilterType::Clean12Lp, FilterType::Clean24Lp, FilterType::Clean12Lp};
    std::vector<float> a, b;
    // The switched rig changes type before each of three blocks while the steady rig stays at 12
    // dB LP. The last block must match, so the 24 dB block has to leave section 1's state exactly
    // as a 12 dB run would.
    for (int i = 0; i < 3; ++i)
    {
        switched.setType (sequence[i]);
        switched.setResonance (0.6f);
        steady.setResonance (0.6f);
        a = switched.processNoise (40 + i);
        b = steady.processNoise (40 + i);
    }
    EXPECT_EQ (a, b);

    // The one-pole keeps its state while another family runs.
    FilterRig interrupted, direct;
    interrupted.setType (FilterType::Clean6Lp);
    direct.setType (FilterType::Clean6Lp);
    interrupted.processNoise (50);
    direct.processNoise (50);
    // A Sallen-Key block in between must not disturb the one-pole state; after switching back,
    // block 52 matches the rig that never left Clean6Lp.
    interrupted.setType (FilterType::SallenKey12Lp);
    interrupted.processNoise (51);
    interrupted.setType (FilterType::Clean6Lp);
    EXPECT_EQ (interrupted.processNoise (52), direct.processNoise (52));
}

// Each rig runs 200 sub-blocks of constant 0.25 at cutoff 0.3 so the output settles. Low-pass,
// peak and notch responses then pass DC unchanged, while high-pass and band-pass block it, at both
// resonances.
TEST_F (FilterFixture, DcGainOfEachResponse)
{
    struct Case
    {
        FilterType type;
        float dcGain;
    };
    const Case cases[] = {
        {FilterType::Clean6Lp, 1.0f},      {FilterType::Clean6Hp, 0.0f},
        {FilterType::Clean12Lp, 1.0f},     {FilterType::Clean12Hp, 0.0f},
        {FilterType::Clean12Bp, 0.0f},     {FilterType::Clean12Peak, 1.0f},
        {FilterType::Clean12Notch, 1.0f},  {FilterType::Clean24Lp, 1.0f},
        {FilterType::Clean24Hp, 0.0f},     {FilterType::Clean24Bp, 0.0f},
        {FilterType::SallenKey12Lp, 1.0f}, {FilterType::SallenKey12Hp, 0.0f},
        {FilterType::SallenKey12Bp, 0.0f}, {FilterType::SallenKey24Lp, 1.0f},
        {FilterType::SallenKey24Hp, 0.0f}, {FilterType::SallenKey24Bp, 0.0f},
    };
    for (const auto& c : cases)
    {
        for (float resonance : {0.0f, 0.5f})
        {
            FilterRig rig;
            rig.setType (c.type);
            rig.setCutoff (0.3f);
            rig.setResonance (resonance);
            const float out = rig.runConstant (0.25f, 200);
            EXPECT_NEAR (out, 0.25f * c.dcGain, 1e-4f)
                << filterTypeName (c.type) << " resonance " << resonance;
        }
    }
}

// The resulting drive gain is read from the group's drive signal, which process writes and marks
// active. The cases cover both distortion modes, the drive extremes and how resonance raises a low
// gain.
TEST_F (FilterFixture, SallenKeyDriveGainAndItsResonanceBoost)
{
    struct Case
    {
        ResonanceDistortionMode mode;
        float drive, resonance;
        float expectedGain;
    };
    const Case cases[] = {
        {ResonanceDistortionMode::Soft, 0.5f, 0.0f, 1.0f},
        {ResonanceDistortionMode::Soft, 1.0f, 0.0f, 16.0f},
        {ResonanceDistortionMode::Soft, 0.0f, 0.0f, 0.001f},
        {ResonanceDistortionMode::Soft, 0.0f, 1.0f, 0.16777216f}, // raised to the gain of Drive 0.32
        {ResonanceDistortionMode::Soft, 0.5f, 1.0f, 1.0f},        // above the boost target: unchanged
        {ResonanceDistortionMode::Hard, 0.0f, 1.0f, 1.0f},        // raised to unity
        {ResonanceDistortionMode::Hard, 0.25f, 0.72f, 0.0625f},   // boost starts above 0.72
        {ResonanceDistortionMode::Hard, 1.0f, 1.0f, 16.0f},
    };
    for (const auto& c : cases)
    {
        FilterRig rig;
        rig.setType (FilterType::SallenKey12Lp);
        rig.setMode (c.mode);
        rig.group.drive.record.set (c.drive);
        rig.setResonance (c.resonance);
        rig.processNoise (3);
        ASSERT_TRUE (rig.group.drive.signal.active);
        EXPECT_NEAR (rig.group.drive.signal.data[0], c.expectedGain, c.expectedGain * 2e-6f)
            << "drive " << c.drive << " resonance " << c.resonance;
        // Sample 511 must equal sample 0: on the first call the gain is applied without gliding
        // from an earlier value.
        EXPECT_EQ (rig.group.drive.signal.data[511], rig.group.drive.signal.data[0])
            << "first call does not glide";
    }

    // Small signals leave at about their input level whatever the drive.
    for (float drive : {0.0f, 0.5f, 1.0f})
    {
        FilterRig rig;
        rig.setType (FilterType::SallenKey24Lp);
        rig.group.drive.record.set (drive);
        // A 0.01 input stays within 1e-5 of itself after 100 blocks at every drive, so the drive
        // gain is not left on small signals.
        EXPECT_NEAR (rig.runConstant (0.01f, 100), 0.01f, 1e-5f) << drive;
    }
}

TEST_F (FilterFixture, SoftSaturationAmount)
{
    struct Case
    {
        float resonanceDistortion, resonance;
        double expected;
    };
    // Expected distortionAmount per stage: 0.01 with no distortion and no resonance, 1.2 at
    // distortion 0.5, and 0.32 * 1.2 at full resonance; both 24 dB stages must carry the same
    // value.
    const Case cases[] = {{0.0f, 0.0f, 0.01}, {0.5f, 0.0f, 1.2}, {0.0f, 1.0f, (double)0.32f * 1.2}};
    for (const auto& c : cases)
    {
        FilterRig rig;
        rig.setType (FilterType::SallenKey24Bp);
        rig.group.resonanceDistortion.set (c.resonanceDistortion);
        rig.setResonance (c.resonance);
        rig.processNoise (6);
        EXPECT_NEAR (rig.filter.sallenKeyStage1.distortionAmount, c.expected, 1e-6);
        EXPECT_NEAR (rig.filter.sallenKeyStage2.distortionAmount, c.expected, 1e-6);
    }
    // The saturation never exceeds its value at 0, and the two pieces meet at u = 3.
    EXPECT_NEAR (softResonanceSaturation (-0.08, 1.0), 0.96875, 1e-4);
    EXPECT_NEAR (softResonanceSaturation (3.0 - 0.08 - 1e-12, 1.0), softResonanceSaturation (3.0 - 0.08, 1.0),
                 1e-9);
    EXPECT_EQ (hardResonanceSaturation (0.7), 1.0);
    EXPECT_NEAR (hardResonanceSaturation (0.72), 1.0, 1e-12);
    EXPECT_LT (hardResonanceSaturation (5.0), 0.25);
}

// The third case at 0.86 sits above the 0.844 threshold, and the 0.83 cases sit just below it.
TEST_F (FilterFixture, SelfOscillationThresholds)
{
    // Hard mode oscillates from Resonance 0.844 up (K = 2.069 r^0.2 reaches 2 and small states
    // see unit saturation); Soft mode stays below 2 up to 0.989.
    struct Case
    {
        FilterType type;
        ResonanceDistortionMode mode;
        float resonance;
        bool oscillates;
    };
    const Case cases[] = {
        {FilterType::SallenKey12Lp, ResonanceDistortionMode::Hard, 0.80f, false},
        {FilterType::SallenKey12Lp, ResonanceDistortionMode::Hard, 0.83f, false},
        {FilterType::SallenKey12Lp, ResonanceDistortionMode::Hard, 0.86f, true},
        {FilterType::SallenKey12Lp, ResonanceDistortionMode::Hard, 1.0f, true},
        {FilterType::SallenKey12Lp, ResonanceDistortionMode::Soft, 0.98f, false},
        {FilterType::SallenKey24Lp, ResonanceDistortionMode::Hard, 0.83f, false},
        {FilterType::SallenKey24Lp, ResonanceDistortionMode::Hard, 0.9f, true},
    };
    for (const auto& c : cases)
    {
        FilterRig rig;
        rig.setType (c.type);
        rig.setMode (c.mode);
        rig.setCutoff (0.4f);
        rig.setResonance (c.resonance);
        // One click, then three seconds of silence.
        fillConstant (rig.input, 0.0f, 0.0f);
        rig.input.left[0] = 0.5f;
        float peak = 0.0f;
        // 260 blocks of 512 samples at 44100 Hz is about 3 s. The peak is taken only over the last
        // 10 blocks, so a decaying ring has died away and only sustained oscillation stays above
        // 0.05.
        for (int b = 0; b < 260; ++b)
        {
            rig.setResonance (c.resonance);
            rig.filter.process (kSubBlockSize);
            // Clearing the click after the first block leaves a single nonzero input sample for
            // the whole run.
            rig.input.left[0] = 0.0f;
            if (b >= 250)
                for (int i = 0; i < kSubBlockSize; ++i)
                    peak = peakWith (peak, rig.output.left[i]);
        }
        ASSERT_TRUE (std::isfinite (peak));
        if (c.oscillates)
            EXPECT_GT (peak, 0.05f) << filterTypeName (c.type) << " " << c.resonance;
        else
            EXPECT_LT (peak, 1e-3f) << filterTypeName (c.type) << " " << c.resonance;
    }
}

TEST_F (FilterFixture, EveryTypeStaysFiniteAtLowSampleRates)
{
    // At 8 kHz the top of the cutoff range lies far above the Nyquist frequency.
    for (double rate : {8000.0, 22050.0})
    {
        for (auto type : kAllTypes)
        {
            for (auto mode : {ResonanceDistortionMode::Soft, ResonanceDistortionMode::Hard})
            {
                for (float resonance : {0.0f, 0.7f, 1.0f})
                {
                    FilterRig rig;
                    // The sample rate is changed after the rig is built but before any block runs,
                    // so the first process call already uses the low-rate tables.
                    rig.tables.setSampleRate (rate);
                    rig.setType (type);
                    rig.setMode (mode);
                    rig.group.drive.record.set (1.0f);
                    float peak = 0.0f;
                    for (int b = 0; b < 40; ++b)
                    {
                        // Alternating cutoff 1 and 0.95 every block, at full drive, pushes the
                        // coefficients near their cap while they keep changing. Every one of the
                        // 18 types, both modes and three resonances must stay finite and below
                        // 1000.
                        rig.setCutoff (b % 2 == 0 ? 1.0f : 0.95f);
                        rig.setResonance (resonance);
                        for (float v : rig.processNoise ((uint32_t)b))
                            peak = peakWith (peak, v);
                    }
                    ASSERT_TRUE (std::isfinite (peak)) << filterTypeName (type) << " " << rate;
                    EXPECT_LT (peak, 1000.0f) << filterTypeName (type) << " " << rate << " " << resonance;
                }
            }
        }
    }
}

} // namespace tw::test
