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
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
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

// The memory keeper's pass held between its decision and what it does (the hook below), while the
// editor draws the first wave of a program that draws none into a processor just prepared again,
// as a host's change of block size or sample rate does; then, while the blocks that render the
// wave run, the keeper gets no further (a thread of lower priority than the audio thread's, on a
// busy machine). Whatever the keeper decided before the drawing, those blocks meet no page handed
// back under them: the audio thread's minor faults are counted (getrusage).
class HeldKeeper
{
public:
    static void hook (void* context, WaveProcessor::KeeperStep step)
    {
        auto& self = *static_cast<HeldKeeper*> (context);
        // A prepare's own pass runs on the test's thread: only the keeper's thread is held.
        if (std::this_thread::get_id() == self.testThread)
            return;
        std::unique_lock<std::mutex> lock (self.mutex);
        if (step == WaveProcessor::KeeperStep::Decided && !self.decided)
        {
            self.decided = true;
            self.changed.notify_all();
            self.changed.wait_for (lock, std::chrono::seconds (20), [&] { return self.letGo; });
        }
        else if (step == WaveProcessor::KeeperStep::Done && self.decided && !self.done)
        {
            self.done = true;
            self.changed.notify_all();
        }
        else if (step == WaveProcessor::KeeperStep::Decided)
        {
            // Later passes wait until the blocks are played.
            self.changed.wait_for (lock, std::chrono::seconds (20), [&] { return self.played; });
        }
    }

    // Waits (a hang guard only) for the held pass to reach its decision, or to end once let go.
    bool waitFor (bool HeldKeeper::*mark)
    {
        std::unique_lock<std::mutex> lock (mutex);
        return changed.wait_for (lock, std::chrono::seconds (20), [&] { return this->*mark; });
    }

    void set (bool HeldKeeper::*mark)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        this->*mark = true;
        changed.notify_all();
    }

    const std::thread::id testThread = std::this_thread::get_id();
    std::mutex mutex;
    std::condition_variable changed;
    bool decided = false, letGo = false, done = false, played = false;
};

long threadMinorFaults()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Plays the order on p; with `held`, the keeper's first pass after the release is held. Returns the
// faults of the blocks after the drawing.
long playKeeperOrder (ResidencyProcessor& p, HeldKeeper* held)
{
    const auto init = bench::initState();
    p.setStateInformation (init.getData(), (int)init.getSize());
    p.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    auto blocks = [&] (int n)
    {
        for (int b = 0; b < n; ++b)
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (ch, i, 0.25f * (float)((i % 13) - 6) / 6.0f);
            p.processBlock (buffer, midi);
        }
    };
    blocks (8);
    if (held != nullptr)
        p.waves().setKeeperHook (&HeldKeeper::hook, held);
    p.releaseResources();
    p.prepareToPlay (44100.0, 256);
    if (held != nullptr)
        EXPECT_TRUE (held->waitFor (&HeldKeeper::decided)) << "the keeper's pass after the prepare";
    // The editor draws the first wave while the keeper's pass stands between decision and deed.
    const int w = 9;
    for (int point = 0; point < 5; ++point)
    {
        p.setParameterValueFromGui (wavePointIndex (w, point, 0), false,
                                    valueOfStep (1500 * point + 40, 8192));
        p.setParameterValueFromGui (wavePointIndex (w, point, 1), false, 0.15f + 0.15f * (float)point);
        p.setParameterValueFromGui (wavePointIndex (w, point, 2), false, valueOfStep (1 + point % 3, 4));
    }
    if (held != nullptr)
    {
        held->set (&HeldKeeper::letGo);
        EXPECT_TRUE (held->waitFor (&HeldKeeper::done)) << "the held pass ends";
    }
    const long before = threadMinorFaults();
    blocks (40);
    const long faults = threadMinorFaults() - before;
    if (held != nullptr)
        held->set (&HeldKeeper::played);
    EXPECT_TRUE (p.waves().isWaveInUse (w));
    EXPECT_FALSE (p.waves().isRendering());
    p.waves().setKeeperHook (nullptr, nullptr);
    return faults;
}

TEST (WaveKeeperConcurrency, APassHeldBetweenDecisionAndDeedHandsBackNothingTheAudioThreadMeets)
{
    // A rehearsal first: code the process runs for the first time is met by whichever thread
    // gets there first.
    {
        ResidencyProcessor rehearsal;
        rehearsal.stopTimer();
        playKeeperOrder (rehearsal, nullptr);
    }
    // The hook's state outlives the processor, whose destructor waits for a pass under way.
    HeldKeeper held;
    ResidencyProcessor processor;
    processor.stopTimer();
    const long faults = playKeeperOrder (processor, &held);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    (void)faults; // a sanitizer maps its shadow memory as the program first touches its own
#else
    EXPECT_EQ (faults, 0) << "minor page faults of the audio thread in the blocks after the drawing";
#endif
}

// As an LV2 host builds an instance (the wrapper prepares it at once, with the start program) and
// then restores a session of a program that draws no wave: the reserve and the rendering's memory
// stay resident while the processor is prepared, ready for the first wave the host's automation
// draws; the release hands them back.
TEST (WaveReserve, AProgramWithoutWavesKeepsItWhilePreparedAndTheReleaseHandsItBack)
{
    ResidencyProcessor processor;
    processor.stopTimer();
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.waves().readyReserveTables(), WaveProcessor::kReserveTables)
        << "the reserve is full before the first block";
    const auto init = bench::initState();
    processor.setStateInformation (init.getData(), (int)init.getSize());
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int block = 0; block < 50; ++block)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    processor.timerCallback();
    EXPECT_EQ (processor.waves().readyReserveTables(), WaveProcessor::kReserveTables);
    EXPECT_TRUE (processor.waves().isRenderMemoryResident());

    processor.releaseResources();
    EXPECT_EQ (processor.waves().readyReserveTables(), 0);
    EXPECT_FALSE (processor.waves().isRenderMemoryResident());
    processor.prepareToPlay (48000.0, 256);
    EXPECT_EQ (processor.waves().readyReserveTables(), WaveProcessor::kReserveTables);
    EXPECT_TRUE (processor.waves().isRenderMemoryResident());
}

} // namespace
} // namespace tw::test
