// The cubic wave renderer on a bare node tree: control list, curve, mip levels, upsampled tables,
// the update and the staged rendering of a program load.

#include "core/waves/WaveProcessor.h"
#include "dsp/WaveOscillator.h"
#include "support/Peak.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace tw::test
{
namespace
{

constexpr int kPeriod = kWaveCurveLength;

struct PointSpec
{
    int slot;
    int xStep;
    float y;
    WavePointType type;
};

class WaveCubicFixture : public ::testing::Test
{
protected:
    WaveCubicFixture() { group.shape.active = true; }
    ~WaveCubicFixture() override { WaveSegmentTable::release (jobTable); }

    void setPoint (const PointSpec& p)
    {
        auto& point = group.points[p.slot];
        point.x.set (valueOfStep (p.xStep, 8192));
        point.y.set (p.y);
        point.type.set (valueOfStep ((int)p.type, 4));
        wave.markDirty();
    }

    void setPoints (std::initializer_list<PointSpec> points)
    {
        for (auto& p : points)
            setPoint (p);
    }

    void clearPoints()
    {
        for (auto& point : group.points)
            point.type.set (0.0f);
        wave.markDirty();
    }

    // The curve, the tables and the display copy from the current points, at once.
    bool update() { return wave.update (scratch, jobTable); }
    void rebuildCurve() { update(); }
    void renderFully() { update(); }

    // The curve and the mip levels of the last rendering, the upsampled levels of the wave's table.
    const float* curve() const { return scratch.curve; }
    const float* mipLevel (int k) const { return scratch.mip + root.tables->mipOffset[k]; }
    float rendered (int k, int sample) const
    {
        return waveSampleAt (group.shape.segments + root.tables->mipOffset[k], sample);
    }

    float maxCyclicStep() const
    {
        float largest = 0.0f;
        for (int i = 0; i < kPeriod; ++i)
            largest = peakWith (largest, curve()[(i + 1) % kPeriod] - curve()[i]);
        return largest;
    }

    AudioNode root{nullptr};
    WaveGroup& group = root.store->waves[7];
    WaveCubic wave{root, group};
    WaveScratch scratch;
    WaveSegment* jobTable = WaveSegmentTable::allocate();
};

std::vector<WaveSegment> segmentsOf (const WaveGroup& group)
{
    return {group.shape.segments, group.shape.segments + kWaveMipTableLength};
}

bool sameSegments (const std::vector<WaveSegment>& a, const WaveGroup& group)
{
    return std::memcmp (a.data(), group.shape.segments, sizeof (WaveSegment) * kWaveMipTableLength) == 0;
}

TEST_F (WaveCubicFixture, AWaveWithoutPointsIsZeroAndKeepsItsOldTables)
{
    setPoints ({{0, 1000, 0.9f, WavePointType::Smooth}, {1, 5000, 0.1f, WavePointType::Smooth}});
    renderFully();
    const auto before = segmentsOf (group);
    std::vector<float> display (kMipLevel0Length);
    wave.display.read (display.data());

    clearPoints();
    update();
    EXPECT_FALSE (group.shape.active);
    EXPECT_TRUE (wave.display.read (display.data()));
    EXPECT_TRUE (std::all_of (display.begin(), display.end(), [] (float v) { return v == 0.0f; }));
    EXPECT_TRUE (sameSegments (before, group));
}

// One position only (one point, or up to three entries at one X): the whole curve is the value
// of the lowest-numbered point there.
struct FlatCase
{
    const char* name;
    std::vector<PointSpec> points;
    float expected;
};

class FlatCurve : public WaveCubicFixture, public ::testing::WithParamInterface<FlatCase>
{
};

TEST_P (FlatCurve, TheWholeCycleHasOneValue)
{
    for (auto& p : GetParam().points)
        setPoint (p);
    rebuildCurve();
    ASSERT_TRUE (group.shape.active);
    for (int i = 0; i < kPeriod; ++i)
        ASSERT_NEAR (curve()[i], GetParam().expected, 1e-6f) << "sample " << i;
}

INSTANTIATE_TEST_SUITE_P (
    Points, FlatCurve,
    ::testing::Values (FlatCase{"SmoothAtZero", {{0, 0, 0.75f, WavePointType::Smooth}}, 0.5f},
                       FlatCase{"SharpInTheMiddle", {{12, 4000, 0.3f, WavePointType::Sharp}}, -0.4f},
                       FlatCase{"MediumAtTheEnd", {{39, 8191, 0.05f, WavePointType::Medium}}, -0.9f},
                       FlatCase{
                           "LowestSlotWinsAtOneX",
                           {{7, 2000, 0.3f, WavePointType::Medium}, {3, 2000, 0.95f, WavePointType::Smooth}},
                           0.9f},
                       FlatCase{"EmptySlotsAreIgnored",
                                {{0, 100, 0.0f, WavePointType::None}, {5, 6000, 1.0f, WavePointType::Smooth}},
                                1.0f}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (WaveCubicFixture, SharpPointsMakeASquareWaveWithStraightEdges)
{
    setPoints ({{0, 0, 1.0f, WavePointType::Sharp},
                {1, 4096, 1.0f, WavePointType::Sharp},
                {2, 4097, 0.0f, WavePointType::Sharp},
                {3, 8191, 0.0f, WavePointType::Sharp}});
    rebuildCurve();

    // The plateaus are exact.
    for (int i = 1; i <= 65537; ++i)
        ASSERT_EQ (curve()[i], 1.0f) << "sample " << i;
    for (int i = 65553; i <= 131057; ++i)
        ASSERT_EQ (curve()[i], -1.0f) << "sample " << i;

    // The edges are straight, 16 samples from one level to the other. A corner's first sample
    // repeats the corner's value, and each later sample is taken where the spline's position
    // first reaches it: every sample lies within one sample of the straight edge.
    auto fallingLine = [] (double x) { return std::clamp (1.0 - x / 8.0, -1.0, 1.0); };
    for (int i = 0; i <= 16; ++i)
    {
        const float v = curve()[65536 + i];
        EXPECT_LE (v, fallingLine (i - 1) + 1e-3) << "falling " << i;
        EXPECT_GE (v, fallingLine (i + 1.1)) << "falling " << i;
        if (i > 1 && i < 16)
        {
            EXPECT_LT (v, curve()[65536 + i - 1]);
        }
    }
    for (int i = 0; i < 16; ++i)
    {
        const float v = curve()[131056 + i];
        EXPECT_GE (v, -fallingLine (i - 1) - 1e-3) << "rising " << i;
        EXPECT_LE (v, -fallingLine (i + 1.1)) << "rising " << i;
    }
    // Sample 0 continues the rising edge: it is taken just before the corner.
    EXPECT_GE (curve()[0], curve()[131071]);
    EXPECT_LT (curve()[0], 1.0f);
}

// A wave of Sharp points only is the closed polyline through them.
TEST_F (WaveCubicFixture, SharpPointsGiveTheClosedPolyline)
{
    setPoints ({{4, 1000, 0.8f, WavePointType::Sharp},
                {0, 3000, 0.1f, WavePointType::Sharp},
                {9, 7000, 0.6f, WavePointType::Sharp}});
    rebuildCurve();

    const double xs[] = {112000.0 - kPeriod, 16000.0, 48000.0, 112000.0, 16000.0 + kPeriod};
    const double ys[] = {0.2, 0.6, -0.8, 0.2, 0.6};
    for (int i = 1; i < kPeriod; i += 97)
    {
        int k = 0;
        while (!(xs[k] <= i && i <= xs[k + 1]))
            ++k;
        const double expected = ys[k] + (ys[k + 1] - ys[k]) * (i - xs[k]) / (xs[k + 1] - xs[k]);
        ASSERT_NEAR (curve()[i], expected, 2e-4) << "sample " << i;
    }
}

// The more often a point enters the control list, the closer the curve comes to it.
TEST_F (WaveCubicFixture, SmoothPassesFurthestFromItsPointAndSharpThroughIt)
{
    float peaks[4]{};
    for (auto type : {WavePointType::Smooth, WavePointType::Medium, WavePointType::Sharp})
    {
        setPoints ({{0, 1000, 0.5f, WavePointType::Sharp},
                    {1, 4000, 1.0f, type},
                    {2, 7000, 0.5f, WavePointType::Sharp}});
        rebuildCurve();
        peaks[(int)type] = curve()[4000 * 16];
    }
    EXPECT_LT (peaks[1], peaks[2]);
    EXPECT_LT (peaks[2], peaks[3]);
    EXPECT_NEAR (peaks[3], 1.0f, 1e-5f);
    EXPECT_LT (peaks[1], 0.9f);
}

TEST_F (WaveCubicFixture, EntriesAtOneXKeepTheOrderOfTheirPoints)
{
    setPoints ({{6, 100, 0.1f, WavePointType::Medium},
                {2, 100, 0.9f, WavePointType::Smooth},
                {4, 5000, 0.5f, WavePointType::Smooth}});
    rebuildCurve();

    // After the three wrap entries in front: slot 2 (once), slot 6 (twice), slot 4.
    ASSERT_EQ (wave.controlCount, 4 + 6);
    const int32_t positions[] = {1600, 1600, 1600, 80000};
    const float values[] = {0.8f, -0.8f, -0.8f, 0.0f};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (wave.controlPositions[3 + i], positions[i]);
        EXPECT_NEAR (wave.controlValues[3 + i], values[i], 1e-6f);
    }
}

TEST_F (WaveCubicFixture, ThePeriodicWrapTakesThreeEntriesFromEachSide)
{
    setPoints ({{0, 100, 0.5f, WavePointType::Smooth}, {1, 3000, 1.0f, WavePointType::Smooth}});
    rebuildCurve();
    const int32_t twoPoints[] = {48000 - 2 * kPeriod, 1600 - kPeriod,  48000 - kPeriod,   1600, 48000,
                                 1600 + kPeriod,      48000 + kPeriod, 1600 + 2 * kPeriod};
    ASSERT_EQ (wave.controlCount, 8);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (wave.controlPositions[i], twoPoints[i]) << i;

    setPoint ({2, 6000, 0.0f, WavePointType::Smooth});
    rebuildCurve();
    const int32_t threePoints[] = {1600 - kPeriod, 48000 - kPeriod, 96000 - kPeriod, 1600,           48000,
                                   96000,          1600 + kPeriod,  48000 + kPeriod, 96000 + kPeriod};
    ASSERT_EQ (wave.controlCount, 9);
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (wave.controlPositions[i], threePoints[i]) << i;
}

// Moving a point across the cycle boundary keeps the curve closed: no jump anywhere, including
// from the last sample to the first.
TEST_F (WaveCubicFixture, TheCurveStaysCyclicWhenAPointCrossesTheBoundary)
{
    for (int lastX : {8191, 0})
    {
        setPoints ({{0, 2000, 0.2f, WavePointType::Smooth},
                    {1, 5000, 0.9f, WavePointType::Medium},
                    {2, lastX, 0.0f, WavePointType::Smooth}});
        rebuildCurve();
        EXPECT_LT (maxCyclicStep(), 1e-3f) << "last point at " << lastX;
    }
}

TEST_F (WaveCubicFixture, MipLevelsAverageAndTheUpsampledLevelsPassThroughThem)
{
    setPoints ({{0, 300, 0.9f, WavePointType::Smooth},
                {1, 2500, 0.2f, WavePointType::Sharp},
                {2, 5100, 0.7f, WavePointType::Medium},
                {3, 7900, 0.0f, WavePointType::Smooth}});
    renderFully();

    for (int i = 0; i < kMipLevel0Length; ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < 16; ++k)
            sum += curve()[16 * i + k];
        ASSERT_EQ (mipLevel (0)[i], sum * 0.0625f) << i;
    }
    for (int level = 1; level < kNumMipLevels; ++level)
        for (int j = 0; j < root.tables->mipSize[level]; ++j)
            ASSERT_EQ (mipLevel (level)[j],
                       (mipLevel (level - 1)[2 * j] + mipLevel (level - 1)[2 * j + 1]) * 0.5f);

    for (int level = 0; level < kNumMipLevels; ++level)
    {
        const int n = root.tables->mipSize[level];
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (rendered (level, 32 * i), mipLevel (level)[i]) << "level " << level << " at " << i;
            // Halfway between two samples the Catmull-Rom spline is (-q0 + 9 q1 + 9 q2 - q3) / 16,
            // the neighbours taken cyclically.
            const float* q = mipLevel (level);
            const double expected =
                (-q[(i + n - 1) % n] + 9.0 * q[i] + 9.0 * q[(i + 1) % n] - q[(i + 2) % n]) / 16.0;
            ASSERT_NEAR (rendered (level, 32 * i + 16), expected, 1e-6) << "level " << level << " at " << i;
        }
    }

    std::vector<float> display (kMipLevel0Length);
    EXPECT_TRUE (wave.display.read (display.data()));
    EXPECT_TRUE (std::equal (display.begin(), display.end(), mipLevel (0)));
}

// One update takes a change all the way: curve, tables and display copy, so the block that follows
// plays it; an update with nothing changed publishes nothing.
TEST_F (WaveCubicFixture, AChangeReachesTheCurveTablesAndDisplayInOneUpdate)
{
    setPoint ({0, 1000, 0.5f, WavePointType::Smooth});
    renderFully();
    std::vector<float> display (kMipLevel0Length);
    wave.display.read (display.data());
    ASSERT_NEAR (mipLevel (0)[100], 0.0f, 1e-6f);

    setPoint ({0, 1000, 1.0f, WavePointType::Smooth});
    EXPECT_TRUE (wave.isDirty());
    EXPECT_TRUE (update());
    EXPECT_FALSE (wave.isDirty());
    EXPECT_NEAR (curve()[1600], 1.0f, 1e-6f);
    EXPECT_NEAR (mipLevel (0)[100], 1.0f, 1e-6f);
    EXPECT_NEAR (rendered (0, 3200), 1.0f, 1e-6f);
    EXPECT_NEAR (rendered (11, 0), 1.0f, 1e-6f);
    EXPECT_TRUE (wave.display.read (display.data()));
    EXPECT_NEAR (display[100], 1.0f, 1e-6f);

    EXPECT_FALSE (update()); // nothing changed: no new display copy
    EXPECT_FALSE (wave.display.isUpdated());
}

// A second wave with stage memory of its own, for a program load's staged renderings.
struct StagedWave
{
    StagedWave (AudioNode& root, WaveGroup& waveGroup) : group (waveGroup), wave (root, waveGroup)
    {
        group.shape.active = true;
    }
    ~StagedWave() { WaveSegmentTable::release (jobTable); }

    void stage (const WavePointValues& values)
    {
        WaveControlList list;
        wave.buildControlList (values, list);
        std::unique_ptr<WaveScratch> loadScratch;
        wave.stage (list, loadScratch);
    }

    bool update() { return wave.update (scratch, jobTable); }

    void apply (const WavePointValues& values)
    {
        for (int p = 0; p < kPointsPerWave; ++p)
        {
            group.points[p].x.set (values.x[p]);
            group.points[p].y.set (values.y[p]);
            group.points[p].type.set (values.type[p]);
        }
        wave.markDirty();
    }

    WaveGroup& group;
    WaveCubic wave;
    WaveScratch scratch;
    WaveSegment* jobTable = WaveSegmentTable::allocate();
};

WavePointValues valuesOf (std::initializer_list<PointSpec> points)
{
    WavePointValues values;
    for (const auto& p : points)
    {
        values.x[p.slot] = valueOfStep (p.xStep, 8192);
        values.y[p.slot] = p.y;
        values.type[p.slot] = valueOfStep ((int)p.type, 4);
    }
    return values;
}

// A staged rendering is exactly what rendering in place gives, and an update whose points match
// it takes it over: the same tables, display copy and list as a wave rendered in place.
TEST_F (WaveCubicFixture, AStagedRenderingIsTakenWhenThePointsMatchIt)
{
    const std::initializer_list<PointSpec> points{{0, 100, 0.9f, WavePointType::Sharp},
                                                  {3, 3000, 0.2f, WavePointType::Smooth},
                                                  {7, 7000, 0.6f, WavePointType::Medium}};
    setPoints (points);
    renderFully(); // the reference, rendered in place

    StagedWave other (root, root.store->waves[8]);
    const auto values = valuesOf (points);
    other.stage (values);
    EXPECT_TRUE (other.wave.hasStagedRendering());
    const WaveSegment* const before = other.group.shape.segments;

    other.apply (values);
    EXPECT_TRUE (other.update());
    EXPECT_FALSE (other.wave.hasStagedRendering());
    EXPECT_NE (other.group.shape.segments, before) << "the stage's table was swapped in";
    EXPECT_NE (other.group.shape.segments, other.jobTable) << "nothing was rendered in place";
    EXPECT_TRUE (other.group.shape.active);
    EXPECT_EQ (other.group.shape.endValue, group.shape.endValue);
    EXPECT_TRUE (sameSegments (segmentsOf (group), other.group));
    std::vector<float> display (kMipLevel0Length);
    EXPECT_TRUE (other.wave.display.read (display.data()));
    EXPECT_TRUE (std::equal (display.begin(), display.end(), mipLevel (0)));
    EXPECT_TRUE (other.wave.currentList().sameAs (wave.currentList()));

    // The swapped-out tables are handed back for their pages to be returned, once.
    EXPECT_TRUE (other.wave.releaseSpentStage());
    EXPECT_FALSE (other.wave.releaseSpentStage());
}

// A stage of other points than the applied ones is not taken: the wave is rendered in place and
// the stage waits, in case the rest of its points are still on their way.
TEST_F (WaveCubicFixture, AStagedRenderingOfOtherPointsIsNotTaken)
{
    StagedWave other (root, root.store->waves[9]);
    other.stage (valuesOf ({{0, 0, 0.8f, WavePointType::Smooth}}));

    other.apply (valuesOf ({{0, 0, 0.3f, WavePointType::Smooth}}));
    EXPECT_TRUE (other.update());
    EXPECT_NEAR (other.group.shape.segments[0].c0, -0.4, 1e-6);
    EXPECT_TRUE (other.wave.hasStagedRendering());
    EXPECT_FALSE (other.wave.releaseSpentStage());
}

// One thread publishes copies that are constant throughout, another reads them: a reader never
// sees a mixed copy, never goes back to an older one, and ends with the newest.
TEST (WaveDisplayCopy, AConcurrentReaderNeverSeesAPartlyWrittenCopyAndEndsWithTheNewest)
{
    auto copy = std::make_unique<WaveDisplayCopy>();
    constexpr int kCopies = 3000;
    std::atomic<bool> done{false};

    std::thread writer (
        [&]
        {
            for (int k = 1; k <= kCopies; ++k)
            {
                std::fill_n (copy->beginWrite(), WaveDisplayCopy::kLength, (float)k);
                copy->publish();
            }
            done = true;
        });

    std::vector<float> seen (WaveDisplayCopy::kLength);
    float last = 0.0f;
    int torn = 0, backwards = 0;
    auto check = [&]
    {
        copy->read (seen.data());
        if (!std::all_of (seen.begin(), seen.end(), [&] (float v) { return v == seen[0]; }))
            ++torn;
        if (seen[0] < last)
            ++backwards;
        last = seen[0];
    };
    while (!done)
        check();
    writer.join();
    check();

    EXPECT_EQ (torn, 0);
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (last, (float)kCopies);
    EXPECT_FALSE (copy->isUpdated());
}

} // namespace
} // namespace tw::test
