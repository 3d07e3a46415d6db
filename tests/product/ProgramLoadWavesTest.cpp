// A program load and its waves: the block that follows the load plays the loaded waves, all 60 of
// them, with the tables a full render gives; and what the processor plays after a load does not
// depend on whether the idle timer got to the waves first.

#include "ProcessorFixture.h"

#include "core/waves/WaveProcessor.h"
#include "support/BenchPrograms.h"

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace tw::test
{
namespace
{

class WaveLoadProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

class ProgramLoadWaves : public ProcessorFixtureFor<WaveLoadProcessor>
{
protected:
    static std::unique_ptr<WaveLoadProcessor> makeProcessor()
    {
        auto p = std::make_unique<WaveLoadProcessor>();
        p->stopTimer();
        p->prepareToPlay (44100.0, 512);
        return p;
    }

    static juce::AudioBuffer<float> play (AudioProcessor& p, int blocks, uint32_t seed)
    {
        juce::AudioBuffer<float> all (2, blocks * 512);
        uint32_t s = seed;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < all.getNumSamples(); ++i)
            {
                s = s * 1664525u + 1013904223u;
                all.setSample (ch, i, (float)(s >> 8) / 16777216.0f - 0.5f);
            }
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            juce::AudioBuffer<float> block (all.getArrayOfWritePointers(), 2, b * 512, 512);
            p.processBlock (block, midi);
        }
        return all;
    }

    static void load (AudioProcessor& p, const juce::MemoryBlock& state)
    {
        p.setStateInformation (state.getData(), (int)state.getSize());
    }

    static bool sameTables (const WaveGroup& a, const WaveGroup& b)
    {
        return a.shape.active == b.shape.active && a.shape.endValue == b.shape.endValue &&
               std::memcmp (a.shape.segments, b.shape.segments, sizeof (WaveSegment) * kWaveMipTableLength) ==
                   0;
    }
};

// While the host plays, a program with 60 drawn waves is loaded from another thread: the very
// next block plays all 60, bit for bit the tables of a processor that rendered them itself, and
// it only swapped staged tables in.
TEST_F (ProgramLoadWaves, TheBlockAfterAConcurrentLoadPlaysEveryLoadedWave)
{
    auto playing = makeProcessor();
    play (*playing, 8, 1);

    const auto worst = bench::worstCaseState();
    std::thread host ([&] { load (*playing, worst); });
    host.join();
    for (int w = 0; w < kNumWaves; ++w)
        ASSERT_TRUE (playing->waves().getWave (w)->hasStagedRendering()) << "wave " << w;

    play (*playing, 1, 2);

    // The reference gets the points value by value, as automation would bring them, and renders
    // every wave itself, block by block: there is no stage to take.
    auto reference = makeProcessor();
    auto program = std::make_unique<PluginState>();
    ASSERT_TRUE (readPluginState (worst.getData(), worst.getSize(), *program));
    for (int i = 0; i < kNumParameters; ++i)
        if (reference->getParameterRecord (i)->kind == ParameterKind::WavePoint)
            reference->applyParameterValue (i, program->program.valueAt (i));
    for (int block = 0; block < 10 * kNumWaves && reference->waves().isRendering(); ++block)
        play (*reference, 1, 2);
    ASSERT_FALSE (reference->waves().isRendering());

    for (int w = 0; w < kNumWaves; ++w)
    {
        EXPECT_FALSE (playing->waves().getWave (w)->hasStagedRendering()) << "wave " << w;
        EXPECT_FALSE (playing->waves().getWave (w)->isDirty()) << "wave " << w;
        EXPECT_TRUE (playing->store->waves[w].shape.active) << "wave " << w;
        EXPECT_TRUE (sameTables (playing->store->waves[w], reference->store->waves[w])) << "wave " << w;
    }
}

// An instance that a host only builds and inspects renders no wave: the start program's waves are
// staged by the first prepareToPlay, and the first block plays them with the tables a program
// load of the same state gives.
TEST_F (ProgramLoadWaves, TheStartProgramsWavesAreRenderedByTheFirstPrepareNotByConstruction)
{
    const auto stagedWaves = [] (WaveLoadProcessor& p)
    {
        int staged = 0;
        for (int w = 0; w < kNumWaves; ++w)
            staged += p.waves().getWave (w)->hasStagedRendering() ? 1 : 0;
        return staged;
    };
    auto started = std::make_unique<WaveLoadProcessor>();
    started->stopTimer();
    EXPECT_EQ (stagedWaves (*started), 0);

    started->prepareToPlay (44100.0, 512);
    EXPECT_GT (stagedWaves (*started), 0);
    juce::MemoryBlock state;
    started->getStateInformation (state);
    play (*started, 1, 7);
    EXPECT_EQ (stagedWaves (*started), 0);

    auto loaded = makeProcessor();
    load (*loaded, state);
    play (*loaded, 1, 7);
    int drawn = 0;
    for (int w = 0; w < kNumWaves; ++w)
    {
        drawn += started->store->waves[w].shape.active ? 1 : 0;
        EXPECT_TRUE (sameTables (started->store->waves[w], loaded->store->waves[w])) << "wave " << w;
    }
    EXPECT_GT (drawn, 0);
}

// The editor's display copies of the 60 loaded waves follow a few per block: within eight blocks
// every wave shows its mip level 0.
TEST_F (ProgramLoadWaves, TheLoadedWavesReachTheDisplaysWithinEightBlocks)
{
    auto p = makeProcessor();
    play (*p, 2, 5);
    load (*p, bench::worstCaseState());
    play (*p, (kNumWaves + WaveProcessor::kDisplaysPerUpdate - 1) / WaveProcessor::kDisplaysPerUpdate, 6);

    auto& state = *p->waves().getWavePoints();
    std::vector<float> display (kMipLevel0Length);
    for (int w = 0; w < kNumWaves; ++w)
    {
        EXPECT_FALSE (p->waves().getWave (w)->hasPendingDisplay()) << "wave " << w;
        state.readDisplay (w, display.data());
        for (int i = 0; i < kMipLevel0Length; ++i)
            ASSERT_EQ (display[(size_t)i], (float)p->store->waves[w].shape.segments[i].c0) << "wave " << w;
    }
}

// The idle timer may or may not get to a loaded program before the host's first block: the sound
// is the same either way, and the same as when the program was loaded long before.
TEST_F (ProgramLoadWaves, WhatPlaysAfterALoadDoesNotDependOnTheIdleTimer)
{
    const auto worst = bench::worstCaseState();
    std::vector<juce::AudioBuffer<float>> outputs;
    for (int ticks : {0, 1, 3})
    {
        auto p = makeProcessor();
        play (*p, 6, 3);
        advanceMs (2000); // the host has stopped: the timer does the work
        load (*p, worst);
        for (int t = 0; t < ticks; ++t)
            p->timerCallback();
        outputs.push_back (play (*p, 40, 4));
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (outputs[k].getReadPointer (ch), outputs[0].getReadPointer (ch),
                                    sizeof (float) * (size_t)outputs[0].getNumSamples()),
                       0)
                << "with " << k << " variant, channel " << ch;
}

// A host may leave a new instance unprepared while the idle timer ticks: the start program's
// waves are played whole from the first block however many ticks came before the first prepare.
TEST_F (ProgramLoadWaves, TheStartProgramPlaysTheSameWhateverTheTimerDidBeforeTheFirstPrepare)
{
    std::vector<juce::AudioBuffer<float>> outputs;
    for (int ticks : {0, 1, 5})
    {
        auto p = std::make_unique<WaveLoadProcessor>();
        p->stopTimer();
        advanceMs (2000); // no host block yet: the timer does the work
        for (int t = 0; t < ticks; ++t)
            p->timerCallback();
        p->prepareToPlay (44100.0, 512);
        outputs.push_back (play (*p, 8, 9));
    }
    for (size_t k = 1; k < outputs.size(); ++k)
        for (int ch = 0; ch < 2; ++ch)
            ASSERT_EQ (std::memcmp (outputs[k].getReadPointer (ch), outputs[0].getReadPointer (ch),
                                    sizeof (float) * (size_t)outputs[0].getNumSamples()),
                       0)
                << "with " << k << " variant, channel " << ch;
}

// A host restores a state into an instance that plays the start program: only the waves whose
// tables are not already the rendering of the state's points are rendered on the restoring thread
// (staged); the block after the restore plays every wave exactly as an instance given the state
// afresh does, with nothing left to render.
struct RestoreCase
{
    const char* name;
    // What happens after the start program played, before the restore.
    void (*before) (WaveLoadProcessor&);
    // What the restored state changes in the start program.
    void (*change) (ProgramState&);
    std::vector<int> staged; // the waves the restore renders
};

void PrintTo (const RestoreCase& c, std::ostream* out)
{
    *out << c.name;
}

void nothingBefore (WaveLoadProcessor&) {}
void nothingChanged (ProgramState&) {}

constexpr float kMovedY = 0.8125f;
const ParameterIndex kMovedPoint = wavePointIndex (0, 1, 1); // the start program's first wave

void playOne (AudioProcessor& p, int samples)
{
    juce::AudioBuffer<float> buffer (2, samples);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

void restoreStartWith (AudioProcessor& p, void (*change) (ProgramState&))
{
    auto state = std::make_unique<PluginState>();
    const auto start = bench::startState();
    readPluginState (start.getData(), start.getSize(), *state);
    change (state->program);
    juce::MemoryBlock block;
    writePluginState (*state, block);
    p.setStateInformation (block.getData(), (int)block.getSize());
}

class RestoredWaves : public ProgramLoadWaves, public ::testing::WithParamInterface<RestoreCase>
{
};

TEST_P (RestoredWaves, OnlyWavesWhoseTablesDifferAreRendered)
{
    const auto& c = GetParam();
    auto playing = makeProcessor();
    play (*playing, 8, 1);
    c.before (*playing);
    restoreStartWith (*playing, c.change);
    std::vector<int> staged;
    for (int w = 0; w < kNumWaves; ++w)
        if (playing->waves().getWave (w)->hasStagedRendering())
            staged.push_back (w);
    EXPECT_EQ (staged, c.staged);

    playOne (*playing, 512);
    EXPECT_FALSE (playing->waves().isRendering());
    auto fresh = makeProcessor();
    restoreStartWith (*fresh, c.change);
    playOne (*fresh, 512);
    for (int w = 0; w < kNumWaves; ++w)
        EXPECT_TRUE (sameTables (playing->store->waves[w], fresh->store->waves[w])) << "wave " << w;
}

INSTANTIATE_TEST_SUITE_P (
    States, RestoredWaves,
    ::testing::Values (
        RestoreCase{"TheSameState", nothingBefore, nothingChanged, {}},
        RestoreCase{"AnotherValue",
                    nothingBefore,
                    [] (ProgramState& p) { p.values[ParameterIndices::masterVolume] = 0.3f; },
                    {}},
        RestoreCase{
            "APointOfOneWave", nothingBefore, [] (ProgramState& p) { p.values[kMovedPoint] = kMovedY; }, {0}},
        RestoreCase{"AWaveTheProgramLeftEmpty",
                    nothingBefore,
                    [] (ProgramState& p)
                    {
                        p.values[wavePointIndex (5, 0, 1)] = 0.9f;
                        p.values[wavePointIndex (5, 0, 2)] = valueOfStep (2, 4);
                    },
                    {5}},
        // The host moved the point; the wave is still being rendered when the state, which has
        // the moved point, comes.
        RestoreCase{"APointAppliedButNotYetRendered",
                    [] (WaveLoadProcessor& p)
                    {
                        p.setParameter (kMovedPoint, kMovedY);
                        playOne (p, 16);
                        ASSERT_TRUE (p.waves().isRendering());
                    },
                    [] (ProgramState& p) { p.values[kMovedPoint] = kMovedY; },
                    {0}},
        // The host moved the point and it plays; the state brings the wave back.
        RestoreCase{"APointTheHostMoved",
                    [] (WaveLoadProcessor& p)
                    {
                        p.setParameter (kMovedPoint, kMovedY);
                        playOne (p, 512);
                        for (int b = 0; b < 20 && p.waves().isRendering(); ++b)
                            playOne (p, 512);
                        ASSERT_FALSE (p.waves().isRendering());
                    },
                    nothingChanged,
                    {0}},
        // Two restores before a block: the first one's stage of another wave must not play.
        RestoreCase{"AfterAnotherStateNotYetPlayed",
                    [] (WaveLoadProcessor& p) {
                        restoreStartWith (p, [] (ProgramState& s)
                                          { s.values[wavePointIndex (12, 2, 1)] = 0.1f; });
                    },
                    nothingChanged,
                    {}},
        RestoreCase{"TheSameChangeTwiceBeforeABlock",
                    [] (WaveLoadProcessor& p)
                    { restoreStartWith (p, [] (ProgramState& s) { s.values[kMovedPoint] = kMovedY; }); },
                    [] (ProgramState& s) { s.values[kMovedPoint] = kMovedY; },
                    {0}}),
    [] (const auto& info) { return std::string (info.param.name); });

// A host thread loads programs while the audio thread plays: the stages change hands without a
// lock (ThreadSanitizer runs this), and once the last load's block has played, its waves are
// exactly the ones a quiet load gives.
TEST (ConcurrencyProgramLoads, LoadsFromAHostThreadWhileTheAudioThreadPlays)
{
    auto makeProcessor = []
    {
        auto p = std::make_unique<WaveLoadProcessor>();
        p->stopTimer();
        p->prepareToPlay (44100.0, 512);
        return p;
    };
    const auto worst = bench::worstCaseState();
    const auto start = bench::startState();
    auto playing = makeProcessor();

    std::atomic<bool> done{false};
    std::thread host (
        [&]
        {
            for (int k = 0; k < 5; ++k)
            {
                const auto& state = k % 2 == 0 ? worst : start;
                playing->setStateInformation (state.getData(), (int)state.getSize());
            }
            done = true;
        });
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    int blocks = 0;
    while (!done.load() || blocks < 3)
    {
        buffer.clear();
        playing->processBlock (buffer, midi);
        ++blocks;
    }
    host.join();
    buffer.clear();
    playing->processBlock (buffer, midi); // the last load's values, if they came after the last block
    // Points applied apart from their stage are rendered block by block.
    for (int block = 0; block < 10 * kNumWaves && playing->waves().isRendering(); ++block)
    {
        buffer.clear();
        playing->processBlock (buffer, midi);
    }
    ASSERT_FALSE (playing->waves().isRendering());

    auto quiet = makeProcessor();
    quiet->setStateInformation (worst.getData(), (int)worst.getSize());
    buffer.clear();
    quiet->processBlock (buffer, midi);
    for (int w = 0; w < kNumWaves; ++w)
    {
        const auto& a = playing->store->waves[w];
        const auto& b = quiet->store->waves[w];
        ASSERT_EQ (a.shape.active, b.shape.active) << "wave " << w;
        ASSERT_EQ (
            std::memcmp (a.shape.segments, b.shape.segments, sizeof (WaveSegment) * kWaveMipTableLength), 0)
            << "wave " << w;
    }
}

} // namespace
} // namespace tw::test
