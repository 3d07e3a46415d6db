// The filters at the highest resonance with the cutoff swept at audio rate, as a
// fast LFO at full intensity moves it: the output must stay finite and the filter must recover.

#include "ProcessorFixture.h"

#include "dsp/Filter.h"

#include <cmath>
#include <random>

namespace tw::test
{
namespace
{

class RobustnessFilter : public ::testing::TestWithParam<FilterType>
{
};

TEST_P (RobustnessFilter, AudioRateCutoffSweepAtFullResonanceStaysFiniteAndRecovers)
{
    AudioProcessor processor;
    processor.stopTimer();
    auto& store = *processor.store;
    auto& group = store.filters[0];
    Filter filter (&processor, FilterWiring::of (group, store.dryBlock, store.filterBlock1));
    group.type.set (valueOfStep ((int)GetParam(), kNumFilterTypes));

    std::mt19937 rng (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    float peak = 0.0f;
    for (double rate : {22050.0, 44100.0})
    {
        processor.tables->setSampleRate (rate);
        for (int block = 0; block < 400; ++block)
        {
            for (int i = 0; i < kSubBlockSize; ++i)
            {
                store.dryBlock.left[i] = noise (rng);
                store.dryBlock.right[i] = noise (rng);
                // A square wave of a few samples' period between the middle and the top.
                group.cutoff.signal.data[i] = (i / 3) % 2 == 0 ? 1.0f : 0.45f;
            }
            store.dryBlock.active = true;
            group.cutoff.signal.active = true;
            group.resonance.signal.setConstant (1.0f);
            filter.process (kSubBlockSize);
            for (int i = 0; i < kSubBlockSize; ++i)
            {
                ASSERT_TRUE (std::isfinite (store.filterBlock1.left[i]) &&
                             std::isfinite (store.filterBlock1.right[i]))
                    << rate << " Hz, block " << block << ", sample " << i;
                peak = std::max (
                    {peak, std::fabs (store.filterBlock1.left[i]), std::fabs (store.filterBlock1.right[i])});
            }
        }
    }
    EXPECT_LT (peak, 1.0e6f);

    // Back at a still cutoff, silence in gives silence out: nothing of the sweep is left behind.
    group.cutoff.signal.setConstant (0.5f);
    for (int block = 0; block < 200; ++block)
    {
        std::fill (store.dryBlock.left, store.dryBlock.left + kSubBlockSize, 0.0f);
        std::fill (store.dryBlock.right, store.dryBlock.right + kSubBlockSize, 0.0f);
        filter.process (kSubBlockSize);
    }
    EXPECT_LT (std::fabs (store.filterBlock1.left[kSubBlockSize - 1]), 1.0e-3f);
}

INSTANTIATE_TEST_SUITE_P (Types, RobustnessFilter,
                          ::testing::Values (FilterType::Clean12Lp, FilterType::Clean12Hp,
                                             FilterType::Clean12Bp, FilterType::Clean12Peak,
                                             FilterType::Clean12Notch, FilterType::Clean24Lp,
                                             FilterType::Clean24Hp, FilterType::Clean24Bp,
                                             FilterType::SallenKey12Lp, FilterType::SallenKey12Notch,
                                             FilterType::SallenKey24Hp, FilterType::SallenKey24Bp),
                          [] (const auto& info) { return "Type" + std::to_string ((int)info.param); });

} // namespace
} // namespace tw::test
