// The clean state-variable sections at the highest resonance: a cutoff moved at audio rate must
// not blow up into a burst. Its output stays within 20 dB of the section's loudest steady
// resonance for the same full-scale input; and a section that does not diverge, however loud or
// resonant, gives exactly the samples of the plain recursion.

#include "dsp/Filter.h"

#include "DspTestSupport.h"

#include <cmath>
#include <vector>

namespace tw::test
{
namespace
{

struct BurstCase
{
    FilterType type;
    double sampleRate;
};

class SectionRig : public DspRig
{
public:
    explicit SectionRig (const BurstCase& c)
    {
        tables.setSampleRate (c.sampleRate);
        group.type.set (valueOfStep ((int)c.type, kNumFilterTypes));
    }

    // Runs one sub-block of `in` (both channels) with the given cutoff per sample and resonance 1;
    // returns the block's output peak.
    template <typename Input, typename Cutoff> float block (Input&& in, Cutoff&& cutoffAt)
    {
        for (int i = 0; i < kSubBlockSize; ++i)
        {
            store.dryBlock.left[i] = store.dryBlock.right[i] = in (i);
            group.cutoff.signal.data[i] = cutoffAt (i);
        }
        store.dryBlock.active = true;
        group.cutoff.signal.active = true;
        group.resonance.signal.setConstant (1.0f);
        filter.process (kSubBlockSize);
        float peak = 0.0f;
        for (int i = 0; i < kSubBlockSize; ++i)
            peak = std::max (
                {peak, std::fabs (store.filterBlock1.left[i]), std::fabs (store.filterBlock1.right[i])});
        return peak;
    }

    FilterGroup& group = store.filters[0];
    Filter filter{&root, FilterWiring::of (group, store.dryBlock, store.filterBlock1)};
};

// The loudest steady resonance: a full-scale sine swept slowly from 20 Hz to 20 kHz through the
// section held at each cutoff of a grid, resonance 1.
float loudestSteadyResonance (const BurstCase& c)
{
    float loudest = 0.0f;
    constexpr int kBlocks = 240;
    for (int step = 0; step <= 20; ++step)
    {
        SectionRig rig (c);
        const float cutoff = (float)step / 20.0f;
        double phase = 0.0;
        for (int b = 0; b < kBlocks; ++b)
        {
            const float peak = rig.block (
                [&] (int i)
                {
                    const double hz = 20.0 * std::pow (1000.0, (b * kSubBlockSize + i) / (kBlocks * 512.0));
                    phase += hz / c.sampleRate;
                    return (float)std::sin (2.0 * 3.141592653589793 * phase);
                },
                [cutoff] (int) { return cutoff; });
            loudest = std::max (loudest, peak);
        }
    }
    return loudest;
}

class FilterBurst : public ::testing::TestWithParam<BurstCase>
{
};

TEST_P (FilterBurst, AnAudioRateCutoffSweepStaysWithinTwentyDecibelsOfTheLoudestSteadyResonance)
{
    const auto& c = GetParam();
    const float steady = loudestSteadyResonance (c);
    ASSERT_GT (steady, 1.0f);

    // Full-scale noise, the cutoff moved as fast LFOs at full intensity move it: a square wave
    // of a few samples' period, and a sine at a few kilohertz.
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    float burst = 0.0f;
    {
        SectionRig rig (c);
        for (int b = 0; b < 400; ++b)
            burst = std::max (burst, rig.block ([&] (int) { return noise (rng); },
                                                [] (int i) { return (i / 3) % 2 == 0 ? 1.0f : 0.45f; }));
    }
    {
        SectionRig rig (c);
        for (int b = 0; b < 400; ++b)
            burst = std::max (
                burst, rig.block ([&] (int) { return noise (rng); },
                                  [&] (int i)
                                  {
                                      const double t = (double)(b * kSubBlockSize + i) / c.sampleRate;
                                      return (float)(0.7 + 0.3 * std::sin (2.0 * 3.14159265 * 2500.0 * t));
                                  }));
    }
    ASSERT_TRUE (std::isfinite (burst));
    EXPECT_LE (burst, 10.0f * steady) << "steady resonance " << steady << ", burst " << burst;
}

INSTANTIATE_TEST_SUITE_P (
    CleanSections, FilterBurst,
    ::testing::Values (BurstCase{FilterType::Clean12Lp, 44100.0}, BurstCase{FilterType::Clean12Hp, 44100.0},
                       BurstCase{FilterType::Clean12Bp, 44100.0}, BurstCase{FilterType::Clean12Peak, 44100.0},
                       BurstCase{FilterType::Clean12Notch, 44100.0},
                       BurstCase{FilterType::Clean24Lp, 44100.0}, BurstCase{FilterType::Clean24Hp, 44100.0},
                       BurstCase{FilterType::Clean24Bp, 44100.0}, BurstCase{FilterType::Clean12Lp, 22050.0},
                       BurstCase{FilterType::Clean24Bp, 22050.0}, BurstCase{FilterType::Clean12Bp, 96000.0},
                       BurstCase{FilterType::Clean24Lp, 96000.0}),
    [] (const auto& info)
    {
        return "Type" + std::to_string ((int)info.param.type) + "_" +
               std::to_string ((int)info.param.sampleRate);
    });

// A loud input through the highest resonance at the top of the cutoff range, where the section
// rings loudest, then silence while it rings out: every sample is the plain recursion's.
TEST (FilterBurstGuard, ASectionThatDoesNotDivergeIsTheExactRecursion)
{
    for (double rate : {22050.0, 44100.0})
    {
        SectionRig rig ({FilterType::Clean12Bp, rate});
        double low[2] = {0.0, 0.0}, band[2] = {0.0, 0.0};
        const double w =
            std::min (rig.tables.cutoffOmega * std::exp (1.0 * 5.891751034759535), 1.5707963267948966);
        double F = 2.0 * std::sin (w);
        if (F >= 2.0 - 0.01)
            F = 2.0 - 0.01 - 0.01;

        for (int b = 0; b < 300; ++b)
        {
            const float level = b < 100 ? 4.0f : 0.0f;
            const double toneHz = 0.25 * rate * F / 1.9;
            rig.block ([&] (int i)
                       { return level * (float)std::sin (2.0 * 3.14159265 * toneHz * (b * 512 + i) / rate); },
                       [] (int) { return 1.0f; });
            for (int i = 0; i < kSubBlockSize; ++i)
            {
                const double x = (double)rig.store.dryBlock.left[i];
                for (int ch = 0; ch < 2; ++ch)
                {
                    low[ch] = low[ch] + F * band[ch];
                    const double high = x - low[ch] - 0.01 * band[ch];
                    band[ch] = band[ch] + F * high;
                }
                ASSERT_EQ (bitsOf (rig.store.filterBlock1.left[i]), bitsOf ((float)band[0]))
                    << rate << " Hz, block " << b << ", sample " << i;
            }
        }
    }
}

} // namespace
} // namespace tw::test
