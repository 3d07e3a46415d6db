// The audio thread takes no page fault while a host automates wave points: every page the block
// loop's wave update writes or reads (the waves' tables and display copies, the rendering's table
// and scratch memory) is resident from prepare on and stays so. Counted, not timed: the thread's
// minor faults (getrusage) over the blocks after the first.

#include "ProcessorFixture.h"

#include "nodes/ParameterLayout.h"
#include "support/BenchPrograms.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace tw::test
{
namespace
{

long threadMinorFaults()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

enum class Automation
{
    TwoPointsEveryBlock, // the Y of one point of two waves
    EveryPointOnce,      // every point of all 60 waves in one block, then their rendering
    NewWaves             // a wave without points drawn every few blocks, one after another
};

struct FaultCase
{
    const char* name;
    bool heaviest; // the heaviest program (60 drawn waves), else "Init"
    int blockSize;
    Automation automation;
    int blocks;
};

class WavePageFaults : public ProcessorFixtureFor<AudioProcessor>,
                       public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P (WavePageFaults, NoneOnTheAudioThreadAfterTheFirstBlock)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps its shadow memory as the program first touches its own";
#endif
    const FaultCase& c = GetParam();
    const auto state = c.heaviest ? bench::worstCaseState() : bench::initState();
    processor->setStateInformation (state.getData(), (int)state.getSize());
    processor->prepareToPlay (48000.0, c.blockSize);

    juce::AudioBuffer<float> buffer (2, c.blockSize);
    juce::MidiBuffer midi;
    auto fill = [&] (int block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < c.blockSize; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float)(block * c.blockSize + i)));
    };
    long faults = 0;
    int changed = 0;
    for (int block = 0; block < c.blocks; ++block)
    {
        switch (c.automation)
        {
        case Automation::TwoPointsEveryBlock:
            for (int w : {0, 31})
                processor->applyParameterValue (wavePointIndex (w, 2, 1),
                                                0.3f + 0.4f * (float)(block % 89) / 89.0f);
            break;
        case Automation::EveryPointOnce:
            if (block == 0)
                for (int w = 0; w < kNumWaves; ++w)
                    for (int p = 0; p < kPointsPerWave; ++p)
                    {
                        processor->applyParameterValue (wavePointIndex (w, p, 0),
                                                        valueOfStep ((p * 8192) / kPointsPerWave + 91, 8192));
                        processor->applyParameterValue (wavePointIndex (w, p, 1), 0.1f + 0.02f * (float)p);
                        processor->applyParameterValue (wavePointIndex (w, p, 2),
                                                        valueOfStep (1 + (p + w) % 3, 4));
                    }
            break;
        case Automation::NewWaves:
            if (block % 4 == 0 && changed < kNumWaves)
            {
                const int w = changed++;
                for (int p = 0; p < 6; ++p)
                {
                    processor->applyParameterValue (wavePointIndex (w, p, 0),
                                                    valueOfStep (1300 * p + w, 8192));
                    processor->applyParameterValue (wavePointIndex (w, p, 1), 0.2f + 0.1f * (float)p);
                    processor->applyParameterValue (wavePointIndex (w, p, 2), valueOfStep (1 + p % 3, 4));
                }
                for (int p = 6; p < kPointsPerWave; ++p)
                    processor->applyParameterValue (wavePointIndex (w, p, 2), 0.0f);
            }
            break;
        }
        fill (block);
        const long before = threadMinorFaults();
        processor->processBlock (buffer, midi);
        // The first block meets the pages of the processor's first use (its buffers, its code).
        if (block > 0)
            faults += threadMinorFaults() - before;
    }
    EXPECT_EQ (faults, 0) << "minor page faults of the audio thread over " << c.blocks - 1 << " blocks";
}

INSTANTIATE_TEST_SUITE_P (
    Automations, WavePageFaults,
    ::testing::Values (FaultCase{"HeaviestTwoPoints256", true, 256, Automation::TwoPointsEveryBlock, 600},
                       FaultCase{"HeaviestTwoPoints64", true, 64, Automation::TwoPointsEveryBlock, 1500},
                       FaultCase{"HeaviestEveryPoint256", true, 256, Automation::EveryPointOnce, 900},
                       FaultCase{"InitNewWaves256", false, 256, Automation::NewWaves, 4 * kNumWaves + 200},
                       FaultCase{"InitNewWaves64", false, 64, Automation::NewWaves, 4 * kNumWaves + 600}),
    [] (const ::testing::TestParamInfo<FaultCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
