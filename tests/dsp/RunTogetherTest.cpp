// Followers and oscillators run together, side by side in vector lanes, give bit for bit what each
// gives alone: outputs and states, over blocks of any length, with the wide (AVX) kernels and with
// the SSE2 ones every x86-64 processor has.

#include "dsp/EnvelopeFollower.h"
#include "dsp/VectorWidth.h"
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

// The lengths mix full, single-sample, odd and one-short blocks, so the lane kernels meet every
// remainder.
constexpr int kBlockLengths[] = {512, 1, 37, 200, 8, 511, 64, 3, 512};

class RunTogether : public ::testing::TestWithParam<bool>
{
protected:
    // The parameter chooses between the wide and the SSE2 kernels for the whole test.
    void SetUp() override { VectorWidth::allowWide (GetParam()); }
    // The wide setting is set through a static call, so it is restored here to keep the SSE2
    // choice from carrying into later tests.
    void TearDown() override { VectorWidth::allowWide (true); }
};

// An inactive signal holds one constant value, so only its first sample is compared. Comparing
// bits also tells NaNs and signed zeros apart.
void expectSameSignal (const ModulationSignal& together, const ModulationSignal& alone, int n,
                       const char* what, int unit, int block)
{
    ASSERT_EQ (together.active, alone.active) << what << " " << unit << ", block " << block;
    const int count = alone.active ? n : 1;
    for (int i = 0; i < count; ++i)
        ASSERT_EQ (bitsOf (together.data[i]), bitsOf (alone.data[i]))
            << what << " " << unit << ", block " << block << ", sample " << i;
}

// ---- followers ------------------------------------------------------------------------------

struct FollowerSet : DspRig
{
    // The 5 attacks, 4 holds and 3 decays have cycle lengths whose product is 60. That makes the
    // 13 followers' settings all different.
    static constexpr int kCount = 13;

    FollowerSet()
    {
        const float attacks[] = {0.0f, 0.3f, 1.0f, 0.05f, 0.7f};
        const float holds[] = {0.0f, 0.2f, 1.0f, 0.05f};
        const float decays[] = {0.0f, 0.6f, 1.0f};
        for (int k = 0; k < kCount; ++k)
        {
            attack[k].set (attacks[k % 5]);
            hold[k].set (holds[k % 4]);
            decay[k].set (decays[k % 3]);
            followers.push_back (std::make_unique<EnvelopeFollower> (
                &root, FollowerWiring{&store.dryBlock, &attack[k], &hold[k], &decay[k], &output[k]}));
        }
    }

    ParameterRecord attack[kCount], hold[kCount], decay[kCount];
    ModulationSignal output[kCount];
    std::vector<std::unique_ptr<EnvelopeFollower>> followers;
};

// Two identical sets get the same input. The together set runs through processTogether before each
// follower's own process, and the alone set runs process only. Outputs and internal states must
// match bit for bit.
TEST_P (RunTogether, FollowersGiveWhatEachGivesAlone)
{
    auto alone = std::make_unique<FollowerSet>();
    auto together = std::make_unique<FollowerSet>();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::mt19937 rng (3);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);

    int block = 0;
    for (int repeat = 0; repeat < 3; ++repeat)
        for (int n : kBlockLengths)
        {
            // Loud spikes now and then; a silent input block once.
            for (int i = 0; i < n; ++i)
            {
                // Samples 5, 102, 199 and so on are spikes of up to 3, far above the usual ±0.5.
                const float x = i % 97 == 5 ? 3.0f * noise (rng) : 0.5f * noise (rng);
                for (auto* set : {alone.get(), together.get()})
                    set->store.dryBlock.left[i] = x;
            }
            for (auto* set : {alone.get(), together.get()})
                set->store.dryBlock.active = block != 7;

            float amounts[FollowerSet::kCount];
            EnvelopeFollower* pointers[FollowerSet::kCount];
            for (int k = 0; k < FollowerSet::kCount; ++k)
            {
                // On, off, not a number (on), switching over the blocks.
                const float choices[] = {1.0f, 0.4f, 0.0f, nan, -0.5f};
                // Shifting the choice by block gives each follower every amount in turn, including
                // NaN and a negative value.
                amounts[k] = choices[(k + block) % 5];
                pointers[k] = together->followers[(size_t)k].get();
            }
            EnvelopeFollower::processTogether (pointers, amounts, FollowerSet::kCount, n);
            for (int k = 0; k < FollowerSet::kCount; ++k)
            {
                together->followers[(size_t)k]->process (n, amounts[k]); // finds its output written
                alone->followers[(size_t)k]->process (n, amounts[k]);
                expectSameSignal (together->output[k], alone->output[k], n, "follower", k, block);
                const auto& a = *alone->followers[(size_t)k];
                const auto& b = *together->followers[(size_t)k];
                // The level and all three peak-hold stages must agree, so the lanes carry the full
                // state forward, not just the output.
                ASSERT_EQ (bitsOf (b.level), bitsOf (a.level)) << k << " " << block;
                for (int j = 0; j < 3; ++j)
                {
                    ASSERT_EQ (bitsOf (b.peakHolds[j].peak), bitsOf (a.peakHolds[j].peak))
                        << k << " " << block;
                    ASSERT_EQ (bitsOf (b.peakHolds[j].phase), bitsOf (a.peakHolds[j].phase))
                        << k << " " << block;
                }
            }
            ++block;
        }
}

// ---- oscillators ----------------------------------------------------------------------------

struct OscillatorSet : DspRig
{
    static constexpr int kCount = 11;

    struct Records
    {
        // The stepped records are built with their step counts.
        ParameterRecord loopLength{kNumLoopLengths}, speed, speedType{kNumLfoSpeedTypes};
        ModulationSignal multiplier, output;
    };

    OscillatorSet()
    {
        for (int k = 0; k < kCount; ++k)
        {
            auto& wave = store.waves[k];
            wave.shape.active = k != 4; // one wave without points
            auto& table = segmentTables[(size_t)k];
            table.resize (kWaveMipTableLength);
            for (int e = 0; e < kWaveMipTableLength; ++e)
                table[(size_t)e] = {0.01 * std::cos (0.3 * e), -0.2 * std::sin (0.7 * e + k),
                                    0.5 * std::cos (0.011 * e - k), std::sin (0.0224 * e + k)};
            wave.shape.segments = table.data();
            wave.shape.endValue = 0.3f * (float)k - 1.2f;

            auto r = std::make_unique<Records>();
            r->speedType.set (valueOfStep (k % kNumLfoSpeedTypes, kNumLfoSpeedTypes));
            r->loopLength.set (valueOfStep (k % kNumLoopLengths, kNumLoopLengths));
            r->speed.baseValue = 0.1f + 0.07f * (float)k;
            // The speed is set to its base value, which the oscillators read their speed from.
            r->speed.set (r->speed.getBase());
            // Odd oscillators get a rate multiplier and even ones get none, so both wirings run
            // side by side in the lanes.
            const bool withMultiplier = k % 2 == 1;
            oscillators.push_back (std::make_unique<WaveOscillator> (
                &root, &r->loopLength, &r->speed, &r->speedType, &wave.shape, &store.oscillatorQuality,
                withMultiplier ? &r->multiplier : nullptr, &r->output));
            records.push_back (std::move (r));
        }
    }

    // The shapes point into these tables. They are declared before the oscillators, so the
    // oscillators are destroyed first.
    std::vector<std::vector<WaveSegment>> segmentTables = std::vector<std::vector<WaveSegment>> (kCount);
    std::vector<std::unique_ptr<Records>> records;
    std::vector<std::unique_ptr<WaveOscillator>> oscillators;
};

TEST_P (RunTogether, OscillatorsGiveWhatEachGivesAlone)
{
    auto alone = std::make_unique<OscillatorSet>();
    auto together = std::make_unique<OscillatorSet>();

    int block = 0;
    for (int repeat = 0; repeat < 4; ++repeat)
        for (int n : kBlockLengths)
        {
            for (auto* set : {alone.get(), together.get()})
            {
                for (int k = 0; k < OscillatorSet::kCount; ++k)
                {
                    auto& m = set->records[(size_t)k]->multiplier;
                    // Every third block the multiplier is a constant 2, which switches that input
                    // between its constant and per-sample forms.
                    if (block % 3 == 2)
                    {
                        m.setConstant (2.0f);
                        continue;
                    }
                    for (int i = 0; i < n; ++i)
                        m.data[i] = 0.5f + std::fabs (std::sin (0.01f * (float)(i + block * 7 + k)));
                    m.active = true;
                }
                // A note-on in blocks 3, 8, 13 and so on restarts every oscillator in both sets
                // mid-run.
                if (block % 5 == 3)
                    for (auto& o : set->oscillators)
                        o->noteOn (40 + block % 30);
                // Both sets see the same host position and time, moving on each block.
                set->tables.ppqPosition = 0.37 * block;
                set->tables.timeInSeconds = 0.011 * block;
            }

            std::vector<WaveOscillator*> pointers;
            for (auto& o : together->oscillators)
                pointers.push_back (o.get());
            WaveOscillator::processTogether (pointers.data(), (int)pointers.size(), n);
            for (int k = 0; k < OscillatorSet::kCount; ++k)
            {
                alone->oscillators[(size_t)k]->process (n);
                expectSameSignal (together->records[(size_t)k]->output, alone->records[(size_t)k]->output, n,
                                  "oscillator", k, block);
                const auto& a = *alone->oscillators[(size_t)k];
                const auto& b = *together->oscillators[(size_t)k];
                // Phase and holding flag are the state carried between blocks, so they must match
                // as well as the output.
                ASSERT_EQ (bitsOf (b.phase), bitsOf (a.phase)) << k << " " << block;
                ASSERT_EQ (b.holding, a.holding) << k << " " << block;
            }
            ++block;
        }
}

// The suite runs once with the wide kernels allowed and once with them forbidden.
INSTANTIATE_TEST_SUITE_P (Kernels, RunTogether, ::testing::Values (true, false),
                          [] (const auto& info) { return info.param ? "Wide" : "Sse2"; });

} // namespace
} // namespace tw::test
