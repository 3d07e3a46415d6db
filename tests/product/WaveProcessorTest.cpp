// The wave processor inside the product processor: the wave point parameters, how applied values
// reach the waves, and the undo reset when a program is loaded.

#include "core/waves/WaveProcessor.h"
#include "ProcessorFixture.h"
#include "dsp/WaveOscillator.h"
#include "support/MessagePump.h"

#include <cstring>
#include <thread>
#include <vector>

namespace tw::test
{
namespace
{

constexpr int kFirstPoint = 1205;

// Reaches the wave processor, which the base keeps to itself.
class WaveTestProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

class WaveProcessorFixture : public ProcessorFixtureFor<WaveTestProcessor>
{
protected:
    void processBlock (int numSamples = 512) { ProcessorFixtureFor::processBlock (numSamples); }

    // Runs blocks until no wave has rendering left to do (all 60 start dirty).
    void settleWaves()
    {
        for (int block = 0; block < 2 * kNumWaves && !allWavesSettled(); ++block)
            processBlock();
        ASSERT_TRUE (allWavesSettled());
    }

    bool allWavesSettled()
    {
        for (int w = 0; w < kNumWaves; ++w)
            if (processor->waves().getWave (w)->hasPendingDisplay())
                return false;
        return !processor->waves().isRendering();
    }

    // The index of coordinate c (0 X, 1 Y, 2 Type) of point p of wave w.
    static int pointIndex (int w, int p, int c)
    {
        const int half = p >= 20 ? 1 : 0;
        return kFirstPoint + 3600 * half + 60 * w + 3 * (p - 20 * half) + c;
    }

    void applyPoint (int w, int p, int xStep, float y, int type)
    {
        processor->applyParameterValue (pointIndex (w, p, 0), valueOfStep (xStep, 8192));
        processor->applyParameterValue (pointIndex (w, p, 1), y);
        processor->applyParameterValue (pointIndex (w, p, 2), valueOfStep (type, 4));
    }

    void fillUndoHistories (WaveEditorState& state)
    {
        for (auto& history : state.undoHistories)
        {
            history.snapshots.resize (2);
            history.position = 1;
        }
    }

    static bool undoHistoriesEmpty (const WaveEditorState& state)
    {
        for (auto& history : state.undoHistories)
            if (history.position != -1 || !history.snapshots.empty())
                return false;
        return true;
    }

    WaveGroup& wave (int w) { return processor->store->waves[w]; }
};

// A host thread at work beside the message thread: the ThreadSanitizer stage runs these.
class WaveProcessorConcurrency : public WaveProcessorFixture
{
};

struct PointName
{
    const char* name;
    int index;
    int wave, point, coordinate;
};

TEST_F (WaveProcessorFixture, PointParametersHaveTheirIndicesNamesAndWaves)
{
    const PointName cases[] = {
        {"Wave1.1 X", kFirstPoint, 0, 0, 0},     {"Wave1.1 Y", kFirstPoint + 1, 0, 0, 1},
        {"Wave1.2 X", kFirstPoint + 3, 0, 1, 0}, {"Wave2.1 X", kFirstPoint + 60, 1, 0, 0},
        {"Wave3.12 Y", 1359, 2, 11, 1},          {"Wave1.20 Type", kFirstPoint + 59, 0, 19, 2},
        {"Wave1.21 X", 4805, 0, 20, 0},          {"Wave60.40 Type", 8404, 59, 39, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (pointIndex (c.wave, c.point, c.coordinate), c.index);
        EXPECT_EQ (processor->getParameterNameAt (c.index), c.name);
        auto* record = processor->getParameterRecord (c.index);
        auto& point = wave (c.wave).points[c.point];
        const ParameterRecord* expected[3] = {&point.x, &point.y, &point.type};
        EXPECT_EQ (record, expected[c.coordinate]);
        EXPECT_EQ (record->kind, ParameterKind::WavePoint);
        EXPECT_EQ (record->waveIndex, c.wave);
    }
    EXPECT_EQ (processor->waves().getWavePoints()->firstPointIndex, kFirstPoint);
    EXPECT_EQ (processor->getRegisteredCount(), kNumParameters);
}

// Value application marks the point's wave; the blocks that follow render its tables a bounded
// piece each, playing the old wave until the new one is complete, then its display copy; no other
// wave is touched.
TEST_F (WaveProcessorFixture, AnAppliedPointReachesTheTablesAndDisplayWithinAFewBlocks)
{
    settleWaves();
    auto& state = *processor->waves().getWavePoints();
    std::vector<float> display (kMipLevel0Length);
    for (int w = 0; w < kNumWaves; ++w)
        state.readDisplay (w, display.data());

    for (int p = 0; p < kPointsPerWave; ++p)
        processor->applyParameterValue (pointIndex (12, p, 2), 0.0f);
    applyPoint (12, 33, 2048, 0.9f, (int)WavePointType::Smooth);
    EXPECT_TRUE (processor->waves().getWave (12)->isDirty());
    const WaveSegment* const old = wave (12).shape.segments;
    const double oldValue = old[300].c0;
    processBlock (64);
    ASSERT_TRUE (processor->waves().isRendering()) << "a 64-sample block renders only a piece";
    EXPECT_EQ (wave (12).shape.segments, old);
    EXPECT_EQ (wave (12).shape.segments[300].c0, oldValue);
    for (int block = 0; block < 4 && processor->waves().isRendering(); ++block)
        processBlock();
    EXPECT_FALSE (processor->waves().isRendering());
    EXPECT_TRUE (wave (12).shape.active);
    EXPECT_NEAR (wave (12).shape.endValue, 0.8f, 1e-6f);
    EXPECT_NEAR (wave (12).shape.segments[300].c0, 0.8, 1e-6);
    EXPECT_NEAR (waveSampleAt (wave (12).shape.segments, 9600 + 7), 0.8f, 1e-6f);
    ASSERT_TRUE (state.readDisplay (12, display.data()));
    EXPECT_NEAR (display[8191], 0.8f, 1e-6f);
    for (int w = 0; w < kNumWaves; ++w)
        EXPECT_EQ (state.isDisplayUpdated (w), false) << "wave " << w;
}

// A host moves a point of one wave every block while another wave changes once: the automated wave
// keeps reaching the sound (each rendering from the points of its start, none queued), the other
// wave gets its turn meanwhile, and once the automation stops the wave is exactly its last points.
TEST_F (WaveProcessorFixture, AWaveAutomatedEveryBlockKeepsPlayingItsLatestPointsWithoutStarvingOthers)
{
    settleWaves();
    for (int w : {20, 30})
        for (int p = 0; p < kPointsPerWave; ++p)
            processor->applyParameterValue (pointIndex (w, p, 2), 0.0f);
    applyPoint (20, 0, 100, 0.2f, (int)WavePointType::Smooth);
    applyPoint (20, 1, 3000, 0.9f, (int)WavePointType::Sharp);
    applyPoint (20, 2, 6000, 0.5f, (int)WavePointType::Medium);
    settleWaves();

    applyPoint (30, 0, 500, 1.0f, (int)WavePointType::Sharp);
    int renders = 0;
    float y = 0.0f;
    for (int block = 0; block < 400; ++block)
    {
        y = 0.1f + 0.8f * (float)(block % 50) / 50.0f;
        processor->applyParameterValue (pointIndex (20, 1, 1), y);
        const WaveSegment* const before = wave (20).shape.segments;
        processBlock (64);
        renders += wave (20).shape.segments != before ? 1 : 0;
    }
    EXPECT_GE (renders, 5);
    EXPECT_NEAR (wave (30).shape.endValue, 1.0f, 1e-6f) << "the other wave had its turn";

    settleWaves();
    auto* renderer = processor->waves().getWave (20);
    WaveControlList list;
    renderer->buildControlList (WavePointValues::of (wave (20)), list);
    EXPECT_TRUE (list.sameAs (renderer->currentList()));
    std::vector<WaveSegment> expected (kWaveMipTableLength);
    WaveScratch scratch;
    renderer->renderAll (list, scratch, expected.data());
    EXPECT_EQ (
        std::memcmp (expected.data(), wave (20).shape.segments, sizeof (WaveSegment) * kWaveMipTableLength),
        0);
    EXPECT_EQ (wave (20).shape.endValue, scratch.curve[kWaveCurveLength - 16]);
}

// Without blocks, the idle timer keeps the waves rendering for the editor.
TEST_F (WaveProcessorFixture, TheIdleTimerRendersWhileTheHostDoesNotProcess)
{
    for (int tick = 0; tick < 2 * kNumWaves && !allWavesSettled(); ++tick)
        processor->timerCallback();
    ASSERT_TRUE (allWavesSettled());
    auto& state = *processor->waves().getWavePoints();
    std::vector<float> display (kMipLevel0Length);

    applyPoint (40, 0, 100, 0.25f, (int)WavePointType::Sharp);
    for (int p = 1; p < kPointsPerWave; ++p)
        processor->applyParameterValue (pointIndex (40, p, 2), 0.0f);
    processor->timerCallback();
    ASSERT_TRUE (state.readDisplay (40, display.data()));
    EXPECT_NEAR (display[4000], -0.5f, 1e-6f);
}

TEST_F (WaveProcessorFixture, ALoadedProgramEmptiesTheUndoHistoriesOnly)
{
    auto& state = *processor->waves().getWavePoints();
    fillUndoHistories (state);
    state.snapToGrid = true;
    state.showLeftChannel = false;
    processBlock();
    processBlock();
    const WaveSegment* const segments = wave (3).shape.segments;
    const double sample = segments[777].c0;

    processor->setCurrentProgram (0);
    processor->announceAppliedProgram();
    EXPECT_FALSE (undoHistoriesEmpty (state)) << "not before the program's values are applied";
    processBlock();
    processor->announceAppliedProgram(); // on the message thread: at once
    EXPECT_TRUE (undoHistoriesEmpty (state));
    EXPECT_TRUE (state.snapToGrid);
    EXPECT_FALSE (state.showLeftChannel);
    EXPECT_EQ (wave (3).shape.segments, segments);
    EXPECT_EQ (wave (3).shape.segments[777].c0, sample);
}

// A host may apply a program from its own thread: the histories are then emptied later, on the
// message thread, where the editor uses them.
TEST_F (WaveProcessorConcurrency, AProgramFromAHostThreadEmptiesTheHistoriesOnTheMessageThread)
{
    auto& state = *processor->waves().getWavePoints();
    fillUndoHistories (state);

    std::thread host ([this] { processor->setCurrentProgram (0); });
    host.join();
    EXPECT_FALSE (undoHistoriesEmpty (state));
    processBlock(); // the values apply; the message thread hears of the load next

    EXPECT_TRUE (pumpMessagesUntil ([&] { return undoHistoriesEmpty (state); }, 2000));
}

// A processor destroyed before the message thread gets to its reset is never reached: its reset
// is queued before the survivor's, so once the survivor's has run, the other one has too (the
// sanitizer build checks that it touched no freed memory).
TEST_F (WaveProcessorConcurrency, AResetQueuedForADestroyedProcessorIsHarmless)
{
    auto doomed = std::make_unique<WaveTestProcessor>();
    doomed->stopTimer();
    fillUndoHistories (*doomed->waves().getWavePoints());
    auto& state = *processor->waves().getWavePoints();
    fillUndoHistories (state);

    std::thread host (
        [&]
        {
            doomed->setCurrentProgram (0);
            processor->setCurrentProgram (0);
        });
    host.join();
    doomed.reset();
    processBlock();

    EXPECT_TRUE (pumpMessagesUntil ([&] { return undoHistoriesEmpty (state); }, 2000));
}

} // namespace
} // namespace tw::test
