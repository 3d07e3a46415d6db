// The audio thread takes no page fault while a host automates the points of waves in use: every
// page the block loop's wave update writes or reads for them (their tables and display copies, the
// rendering's table and scratch memory) is made resident before the audio thread can reach it, at
// prepare, by a program load or a restored state, and by the editor's change that draws a wave's
// first point. A wave that the host's automation alone brings into use takes a table of the
// processor's reserve; blocks that outrun the reserve's refill (these run unpaced) meet the pages
// once at most: one fault per page of what it reaches, and none once the processor's memory keeper
// has seen it. Counted, not timed: the thread's minor faults (getrusage) over the blocks after the
// first.

#include "ProcessorFixture.h"

#include "core/waves/WaveProcessor.h"
#include "core/waves/WaveSegmentTable.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ZeroPages.h"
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
    NewWavesByHost,      // a wave without points drawn every few blocks by the host's automation
    NewWavesByEditor,    // the same drawn by the editor
    LoadHeaviest,        // the editor loads the heaviest program, then two points move every block
    RestoreHeaviest,     // the host restores a state of the heaviest program, then the same
    // The heaviest program plays; the host releases the plug-in, restores "Init" and prepares it
    // again (the waves out of use give their pages back), then the editor draws new waves.
    RestoreInitBetweenReleaseAndPrepare
};

struct FaultCase
{
    const char* name;
    bool heaviest; // the heaviest program (60 drawn waves), else "Init"
    int blockSize;
    Automation automation;
    int blocks;
};

// What a wave brought into use reaches, in pages: its table and its display copy's three buffers;
// and once, the rendering's table and scratch memory (a curve, the mip levels and their marks).
constexpr long pagesOf (size_t bytes)
{
    return (long)((bytes + ZeroPages::kPageBytes - 1) / ZeroPages::kPageBytes);
}
constexpr long kPagesPerNewWave = pagesOf (WaveSegmentTable::kBytes) + 3 * pagesOf (sizeof (float) * 8192);
constexpr long kRenderMemoryPages =
    pagesOf (WaveSegmentTable::kBytes) +
    pagesOf (sizeof (float) * (kWaveCurveLength + kWaveMipTableLength) + kWaveMipTableLength);

class FaultsProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

class WavePageFaults : public ProcessorFixtureFor<FaultsProcessor>,
                       public ::testing::WithParamInterface<FaultCase>
{
protected:
    // Plays the case on p and counts the faults of this thread's blocks after the first.
    static void play (FaultsProcessor& instance, const FaultCase& c, long& faults, long& faultsWhileDrawing)
    {
        const auto state = c.heaviest ? bench::worstCaseState() : bench::initState();
        const auto heaviest = bench::worstCaseState();
        instance.setStateInformation (state.getData(), (int)state.getSize());
        instance.prepareToPlay (48000.0, c.blockSize);

        juce::AudioBuffer<float> buffer (2, c.blockSize);
        juce::MidiBuffer midi;
        auto fill = [&] (int block)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float)(block * c.blockSize + i)));
        };
        auto drawNewWave = [&] (int w, bool byEditor)
        {
            auto set = [&] (int index, float value)
            {
                if (byEditor)
                    instance.setParameterValueFromGui (index, false, value);
                else
                    instance.applyParameterValue (index, value);
            };
            for (int p = 0; p < 6; ++p)
            {
                set (wavePointIndex (w, p, 0), valueOfStep (1300 * p + w, 8192));
                set (wavePointIndex (w, p, 1), 0.2f + 0.1f * (float)p);
                set (wavePointIndex (w, p, 2), valueOfStep (1 + p % 3, 4));
            }
            for (int p = 6; p < kPointsPerWave; ++p)
                set (wavePointIndex (w, p, 2), 0.0f);
        };
        auto moveTwoPoints = [&] (int block)
        {
            for (int w : {0, 31})
                instance.applyParameterValue (wavePointIndex (w, 2, 1),
                                              0.3f + 0.4f * (float)(block % 89) / 89.0f);
        };

        // Blocks in which waves the host's automation alone brought into use may meet their pages.
        const bool drawnByHost = c.automation == Automation::NewWavesByHost;
        const int drawingBlocks = 4 * kNumWaves + 40;
        faults = 0;
        faultsWhileDrawing = 0;
        int drawn = 0;
        for (int block = 0; block < c.blocks; ++block)
        {
            switch (c.automation)
            {
            case Automation::TwoPointsEveryBlock:
                moveTwoPoints (block);
                break;
            case Automation::EveryPointOnce:
                if (block == 0)
                    for (int w = 0; w < kNumWaves; ++w)
                        for (int p = 0; p < kPointsPerWave; ++p)
                        {
                            instance.applyParameterValue (
                                wavePointIndex (w, p, 0),
                                valueOfStep ((p * 8192) / kPointsPerWave + 91, 8192));
                            instance.applyParameterValue (wavePointIndex (w, p, 1), 0.1f + 0.02f * (float)p);
                            instance.applyParameterValue (wavePointIndex (w, p, 2),
                                                          valueOfStep (1 + (p + w) % 3, 4));
                        }
                break;
            case Automation::NewWavesByHost:
            case Automation::NewWavesByEditor:
                if (block % 4 == 0 && drawn < kNumWaves)
                    drawNewWave (drawn++, c.automation == Automation::NewWavesByEditor);
                // Then the drawn waves keep moving, once the processor's memory keeper has seen them.
                if (block == drawingBlocks)
                {
                    instance.timerCallback();
                    const auto end = juce::Time::getMillisecondCounter() + 20000;
                    auto kept = [&]
                    {
                        for (int w = 0; w < kNumWaves; ++w)
                            if (instance.waves().isWaveInUse (w) &&
                                !instance.waves().getWave (w)->isResident())
                                return false;
                        return instance.waves().isRenderMemoryResident();
                    };
                    while (!kept() && juce::Time::getMillisecondCounter() < end)
                        juce::Thread::sleep (1);
                }
                if (block > drawingBlocks)
                    moveTwoPoints (block);
                break;
            case Automation::RestoreInitBetweenReleaseAndPrepare:
                if (block < 20)
                    moveTwoPoints (block);
                if (block == 20)
                {
                    const auto init = bench::initState();
                    instance.releaseResources();
                    instance.setStateInformation (init.getData(), (int)init.getSize());
                    instance.prepareToPlay (48000.0, c.blockSize);
                }
                if (block >= 20 && block % 4 == 0 && drawn < kNumWaves)
                    drawNewWave (drawn++, true);
                break;
            case Automation::LoadHeaviest:
            case Automation::RestoreHeaviest:
                if (block == 20)
                {
                    if (c.automation == Automation::LoadHeaviest)
                        ASSERT_TRUE (instance.loadProgramBlock (
                            static_cast<const char*> (heaviest.getData()) + 4, heaviest.getSize() - 4));
                    else
                        instance.setStateInformation (heaviest.getData(), (int)heaviest.getSize());
                }
                if (block > 20)
                    moveTwoPoints (block);
                break;
            }
            fill (block);
            const long before = threadMinorFaults();
            instance.processBlock (buffer, midi);
            const long taken = threadMinorFaults() - before;
            // The first block meets the pages of the processor's first use (its buffers, its code).
            if (block == 0)
                continue;
            if (drawnByHost && block <= drawingBlocks)
                faultsWhileDrawing += taken;
            else
                faults += taken;
        }
    }
};

TEST_P (WavePageFaults, NoneOnTheAudioThreadForWavesInUse)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps its shadow memory as the program first touches its own";
#endif
    const FaultCase& c = GetParam();
    // A rehearsal on another instance first: code that the process runs for the first time (a
    // program swapped in while playing, say) and the deepest page of this thread's stack are met
    // once per process, by whichever thread gets there first, and the thread that reaches them
    // depends on timing. What is counted here is the instance's own memory.
    long faults = 0, faultsWhileDrawing = 0;
    {
        FaultsProcessor rehearsal;
        rehearsal.stopTimer();
        play (rehearsal, c, faults, faultsWhileDrawing);
    }
    play (*processor, c, faults, faultsWhileDrawing);
    EXPECT_EQ (faults, 0) << "minor page faults of the audio thread over " << c.blocks - 1 << " blocks";
    EXPECT_LE (faultsWhileDrawing, kNumWaves * kPagesPerNewWave + kRenderMemoryPages)
        << "a wave brought into use by the host's automation meets each of its pages once at most";
}

INSTANTIATE_TEST_SUITE_P (
    Automations, WavePageFaults,
    ::testing::Values (
        FaultCase{"HeaviestTwoPoints256", true, 256, Automation::TwoPointsEveryBlock, 600},
        FaultCase{"HeaviestTwoPoints64", true, 64, Automation::TwoPointsEveryBlock, 1500},
        FaultCase{"HeaviestEveryPoint256", true, 256, Automation::EveryPointOnce, 900},
        FaultCase{"InitNewWavesByHost256", false, 256, Automation::NewWavesByHost, 4 * kNumWaves + 400},
        FaultCase{"InitNewWavesByHost64", false, 64, Automation::NewWavesByHost, 4 * kNumWaves + 800},
        FaultCase{"InitNewWavesByEditor256", false, 256, Automation::NewWavesByEditor, 4 * kNumWaves + 400},
        FaultCase{"InitNewWavesByEditor64", false, 64, Automation::NewWavesByEditor, 4 * kNumWaves + 800},
        FaultCase{"InitLoadsHeaviest256", false, 256, Automation::LoadHeaviest, 600},
        FaultCase{"InitRestoresHeaviest256", false, 256, Automation::RestoreHeaviest, 600},
        FaultCase{"InitRestoresHeaviest64", false, 64, Automation::RestoreHeaviest, 1500},
        FaultCase{"HeaviestThenInitAfterRelease256", true, 256,
                  Automation::RestoreInitBetweenReleaseAndPrepare, 4 * kNumWaves + 200}),
    [] (const ::testing::TestParamInfo<FaultCase>& info) { return std::string (info.param.name); });

// The first wave drawn into a program that draws none ("Init"): nothing of the waves is in use
// at the prepare, yet the wave the host's automation (or the editor) draws first meets resident
// memory on the audio thread: its table from the reserve and the rendering's memory, both kept from
// the prepare whatever the program. Counted over the blocks from the drawing on, until the wave is
// rendered and some after.
struct FirstWaveCase
{
    const char* name;
    int blockSize;
    bool byEditor;
};

class FirstWaveDrawnIntoInit : public ProcessorFixtureFor<FaultsProcessor>,
                               public ::testing::WithParamInterface<FirstWaveCase>
{
protected:
    // The audio thread's faults over the blocks from the drawing of wave w on.
    static long play (FaultsProcessor& instance, const FirstWaveCase& c, int w)
    {
        const auto init = bench::initState();
        instance.setStateInformation (init.getData(), (int)init.getSize());
        instance.prepareToPlay (48000.0, c.blockSize);
        juce::AudioBuffer<float> buffer (2, c.blockSize);
        juce::MidiBuffer midi;
        auto block = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < c.blockSize; ++i)
                    buffer.setSample (ch, i, 0.25f * (float)((i % 17) - 8) / 8.0f);
            instance.processBlock (buffer, midi);
        };
        for (int b = 0; b < 8; ++b)
            block();
        for (int p = 0; p < 6; ++p)
            for (int coordinate = 0; coordinate < 3; ++coordinate)
            {
                const float value = coordinate == 0   ? valueOfStep (1300 * p + 7, 8192)
                                    : coordinate == 1 ? 0.2f + 0.1f * (float)p
                                                      : valueOfStep (1 + p % 3, 4);
                if (c.byEditor)
                    instance.setParameterValueFromGui (wavePointIndex (w, p, coordinate), false, value);
                else
                    instance.applyParameterValue (wavePointIndex (w, p, coordinate), value);
            }
        const long before = threadMinorFaults();
        for (int b = 0; b < 40 * 256 / c.blockSize; ++b)
            block();
        const long faults = threadMinorFaults() - before;
        EXPECT_TRUE (instance.waves().isWaveInUse (w));
        EXPECT_FALSE (instance.waves().isRendering()) << "the wave is rendered within the blocks counted";
        return faults;
    }
};

TEST_P (FirstWaveDrawnIntoInit, MeetsNoFreshPageOnTheAudioThread)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer maps its shadow memory as the program first touches its own";
#endif
    const auto& c = GetParam();
    // A rehearsal on another instance first, as above: code run for the first time in the process.
    {
        FaultsProcessor rehearsal;
        rehearsal.stopTimer();
        play (rehearsal, c, 5);
    }
    processor->stopTimer();
    EXPECT_EQ (play (*processor, c, 12), 0) << "minor page faults of the audio thread";
}

INSTANTIATE_TEST_SUITE_P (Blocks, FirstWaveDrawnIntoInit,
                          ::testing::Values (FirstWaveCase{"ByHost256", 256, false},
                                             FirstWaveCase{"ByHost64", 64, false},
                                             FirstWaveCase{"ByEditor64", 64, true}),
                          [] (const ::testing::TestParamInfo<FirstWaveCase>& info)
                          { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
