// The waves' memory made resident on one thread while the host's release (or prepare) gives pages
// back on another, as happens when the editor draws into an empty wave (or the processor's timer
// sees to a wave the host drew) while a host thread releases or prepares the processor:
//  - a wave is never left marked resident with its pages gone (the next prepare would skip it
//    and the audio thread would fault on it);
//  - a display copy's pages are never given back while the editor reads it: what the editor reads
//    is always a whole copy, never one half emptied.
// The page checks use the system's own account of residency (mincore). Meant to run under
// ThreadSanitizer as well (the "concurrent" label).

#include "ProcessorFixture.h"
#include "core/waves/WaveProcessor.h"
#include "core/waves/WaveSegmentTable.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ZeroPages.h"
#include "support/BenchPrograms.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace tw::test
{
namespace
{

class ResidencyProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

// Whether every page of the range is resident, as the system says.
bool allPagesResident (const void* memory, size_t bytes)
{
    const auto first = reinterpret_cast<uintptr_t> (memory) & ~(uintptr_t)(ZeroPages::kPageBytes - 1);
    const auto end = reinterpret_cast<uintptr_t> (memory) + bytes;
    std::vector<unsigned char> pages ((end - first + ZeroPages::kPageBytes - 1) / ZeroPages::kPageBytes);
    if (mincore (reinterpret_cast<void*> (first), end - first, pages.data()) != 0)
        return false;
    for (auto page : pages)
        if ((page & 1) == 0)
            return false;
    return true;
}

// Runs `a` on this thread and `b` on another, both released at once.
template <typename A, typename B> void together (A&& a, B&& b)
{
    std::atomic<int> ready{0};
    std::thread other (
        [&]
        {
            ready.fetch_add (1);
            while (ready.load() < 2)
            {
            }
            b();
        });
    ready.fetch_add (1);
    while (ready.load() < 2)
    {
    }
    a();
    other.join();
}

class WaveResidencyConcurrency : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<ResidencyProcessor>();
        processor->stopTimer();
        processor->prepareToPlay (48000.0, 256);
        processBlocks (4);
    }

    void processBlocks (int n)
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int i = 0; i < n; ++i)
        {
            buffer.clear();
            processor->processBlock (buffer, midi);
        }
    }

    // A wave the start program leaves empty.
    int emptyWave()
    {
        for (int w = kNumWaves; --w >= 0;)
            if (!processor->waves().isWaveInUse (w))
                return w;
        return -1;
    }

    std::unique_ptr<ResidencyProcessor> processor;
};

TEST_F (WaveResidencyConcurrency, AWaveMadeResidentWhileTheHostReleasesIsNeverMarkedWithoutItsPages)
{
    const int w = emptyWave();
    ASSERT_GE (w, 0);
    Wave& wave = *processor->waves().getWave (w);
    int marked = 0;
    for (int round = 0; round < 150; ++round)
    {
        // The wave's pages go back (it is out of use), then the editor (this thread) makes them
        // resident while the host's thread releases the processor, which gives back the pages
        // of the waves out of use.
        processor->releaseResources();
        together ([&] { processor->waves().bringIntoUse (w); }, [&] { processor->releaseResources(); });
        const auto* table = wave.renderTarget (nullptr); // its own table: it plays none
        if (wave.isResident())
        {
            ++marked;
            ASSERT_TRUE (allPagesResident (table, WaveSegmentTable::kBytes))
                << "round " << round << ": marked resident, but pages of its table are gone";
        }
        processor->prepareToPlay (48000.0, 256);
    }
    RecordProperty ("rounds_marked_resident", marked);
}

TEST_F (WaveResidencyConcurrency, TheEditorNeverReadsADisplayCopyHalfGivenBack)
{
    const int w = emptyWave();
    ASSERT_GE (w, 0);
    Wave& wave = *processor->waves().getWave (w);
    std::vector<float> copy ((size_t)WaveDisplayCopy::kLength);
    int mixed = 0;
    for (int round = 0; round < 150 && mixed == 0; ++round)
    {
        // The editor draws the wave (its memory made resident first) and sees its copy.
        processor->waves().bringIntoUse (w);
        for (int p = 0; p < 4; ++p)
        {
            processor->applyParameterValue (wavePointIndex (w, p, 0), valueOfStep (2000 * p + 100, 8192));
            processor->applyParameterValue (wavePointIndex (w, p, 1), 0.9f);
            processor->applyParameterValue (wavePointIndex (w, p, 2), valueOfStep (1, 4));
        }
        for (int block = 0; block < 400 && !(wave.display.read (copy.data()) && copy[0] != 0.0f); ++block)
            processBlocks (1);
        ASSERT_NE (copy[0], 0.0f) << "the drawn wave's copy";
        // Its points go (not applied by a block yet), and the host's thread releases the processor
        // while the editor (this thread) reads the copy again and again.
        for (int p = 0; p < 4; ++p)
            processor->applyParameterValue (wavePointIndex (w, p, 2), 0.0f);
        std::atomic<bool> released{false};
        together (
            [&]
            {
                while (!released.load())
                {
                    wave.display.read (copy.data());
                    int zeros = 0;
                    for (float v : copy)
                        zeros += v == 0.0f ? 1 : 0;
                    mixed += zeros != 0 && zeros != (int)copy.size() ? 1 : 0;
                }
            },
            [&]
            {
                processor->releaseResources();
                released.store (true);
            });
        processor->prepareToPlay (48000.0, 256);
        processBlocks (2);
    }
    EXPECT_EQ (mixed, 0) << "reads of a copy partly given back";
}

} // namespace
} // namespace tw::test

namespace tw::test
{
namespace
{

// As an LV2 host builds an instance (the wrapper prepares it at once, with the start program) and
// then restores a session of a program that draws no wave: the waves' memory goes back, the
// reserve with it, once the program plays.
TEST (WaveReserve, AProgramWithoutWavesRestoredAfterThePrepareKeepsNone)
{
    ResidencyProcessor processor;
    processor.stopTimer();
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.waves().readyReserveTables(), WaveProcessor::kReserveTables)
        << "the start program draws waves: the reserve is full before the first block";
    const auto init = bench::initState();
    processor.setStateInformation (init.getData(), (int)init.getSize());
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    const auto end = juce::Time::getMillisecondCounter() + 10000;
    while (processor.waves().readyReserveTables() > 0 && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep (1);
    EXPECT_EQ (processor.waves().readyReserveTables(), 0);
    EXPECT_FALSE (processor.waves().hasSeenHostDrawWaves());
    EXPECT_FALSE (processor.waves().isRenderMemoryResident());
}

} // namespace
} // namespace tw::test
