// A rendering started from an earlier one (drawing only the curve segments a change reaches,
// recomputing the mip samples and segments they reach and copying the rest) gives the table of a
// whole rendering of the new points, bit for bit, and its own record of where the curve's segments
// began, from which the next change starts.

#include "dsp/WaveRendering.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace tw::test
{
namespace
{

struct Points
{
    float x[kPointsPerWave]{};
    float y[kPointsPerWave]{};
    float type[kPointsPerWave]{};

    void set (int p, int xStep, float level, WavePointType kind)
    {
        x[p] = valueOfStep (xStep, 8192);
        y[p] = level;
        type[p] = valueOfStep ((int)kind, 4);
    }
    void remove (int p) { type[p] = 0.0f; }
    WaveControlList list() const
    {
        WaveControlList l;
        WaveCubicRendering::buildControlList (x, y, type, l);
        return l;
    }
};

// A rendering: its table and what a later one starts from.
struct Rendered
{
    std::vector<WaveSegment> table = std::vector<WaveSegment> (kWaveMipTableLength);
    WaveControlList list;
    int32_t starts[kMaxControlPoints]{};
    float endValue = 0.0f;
    int64_t work = 0;

    WaveRenderedShape shape() const { return {&list, starts, table.data(), endValue}; }
};

class WaveRenderingFixture : public ::testing::Test
{
protected:
    // Renders `list` starting from `earlier` (or whole), in pieces of `piece` units of work.
    void render (const WaveControlList& list, const Rendered* earlier, Rendered& out,
                 int64_t piece = std::numeric_limits<int64_t>::max())
    {
        // What the memory held before must not matter.
        std::fill_n (scratch.curve, kWaveCurveLength, 7.0f);
        std::fill_n (scratch.mip, kWaveMipTableLength, -3.0f);
        std::fill (out.table.begin(), out.table.end(), WaveSegment{9.0, 9.0, 9.0, 9.0});
        auto job = std::make_unique<WaveRenderJob>();
        if (earlier != nullptr)
            job->start (list, earlier->shape(), scratch, out.table.data());
        else
            job->start (list, scratch.curve, scratch.mip, out.table.data());
        out.work = 0;
        for (int steps = 0;; ++steps)
        {
            ASSERT_LT (steps, 50000000);
            int64_t budget = piece;
            const bool done = WaveCubicRendering::renderSome (*job, budget);
            ASSERT_GE (budget, -WaveCubicRendering::kLargestStepWork) << "a step ran past its bound";
            out.work += piece - budget;
            if (done)
                break;
        }
        out.list = job->list;
        std::copy_n (job->starts, kMaxControlPoints, out.starts);
        out.endValue = job->endValue;
    }

    // The change from `before` to `after`, started from a rendering of `before`, against a whole
    // rendering of `after`; returns the partial rendering's work over the whole one's.
    double expectSameAsWhole (const Points& before, const Points& after,
                              int64_t piece = std::numeric_limits<int64_t>::max())
    {
        Rendered earlier, partial, whole;
        render (before.list(), nullptr, earlier);
        const WaveControlList list = after.list();
        render (list, &earlier, partial, piece);
        render (list, nullptr, whole);
        EXPECT_EQ (whole.starts[list.count - 3], kWaveCurveLength)
            << "the whole rendering drew the whole curve";
        EXPECT_EQ (std::memcmp (partial.table.data(), whole.table.data(),
                                sizeof (WaveSegment) * kWaveMipTableLength),
                   0);
        EXPECT_EQ (std::memcmp (partial.starts, whole.starts, sizeof (int32_t) * (size_t)(list.count - 2)),
                   0);
        EXPECT_EQ (bitsOf (partial.endValue), bitsOf (whole.endValue));
        return (double)partial.work / (double)whole.work;
    }

    static uint32_t bitsOf (float v)
    {
        uint32_t b;
        std::memcpy (&b, &v, sizeof (b));
        return b;
    }

    WaveScratch scratch;
};

// 40 points spread over the cycle, types cycling Smooth, Medium, Sharp.
Points manyPoints (int count = kPointsPerWave)
{
    Points p;
    for (int i = 0; i < count; ++i)
        p.set (i, (i * 8192) / count + 37, 0.5f + 0.4f * std::sin (0.7f * (float)i),
               (WavePointType)(1 + i % 3));
    return p;
}

struct Change
{
    const char* name;
    std::function<Points()> before;
    std::function<void (Points&)> change;
};

class PartialRendering : public WaveRenderingFixture, public ::testing::WithParamInterface<Change>
{
};

TEST_P (PartialRendering, GivesTheWholeRenderingsTableBitForBit)
{
    const Change& c = GetParam();
    Points after = c.before();
    c.change (after);
    expectSameAsWhole (c.before(), after);
    // Cut into pieces as small as a block's share ever is, and smaller.
    for (const int64_t piece : {1, 97, 5000})
    {
        SCOPED_TRACE (piece);
        expectSameAsWhole (c.before(), after, piece);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Changes, PartialRendering,
    ::testing::Values (Change{"FirstPointY", [] { return manyPoints(); }, [] (Points& p) { p.y[0] = 0.93f; }},
                       Change{"LastPointY", [] { return manyPoints(); }, [] (Points& p) { p.y[39] = 0.01f; }},
                       Change{"MiddlePointX", [] { return manyPoints(); },
                              [] (Points& p) { p.x[20] = valueOfStep (4100, 8192); }},
                       Change{"PointAcrossTheEnd", [] { return manyPoints(); },
                              [] (Points& p) { p.x[39] = valueOfStep (3, 8192); }},
                       Change{"PointAtTheVeryStart", [] { return manyPoints(); },
                              [] (Points& p) { p.set (5, 0, 1.0f, WavePointType::Sharp); }},
                       Change{"PointAtTheVeryEnd", [] { return manyPoints(); },
                              [] (Points& p) { p.set (6, 8191, 0.0f, WavePointType::Sharp); }},
                       Change{"PointAdded", [] { return manyPoints (30); },
                              [] (Points& p) { p.set (35, 3000, 0.77f, WavePointType::Medium); }},
                       Change{"PointRemoved", [] { return manyPoints(); }, [] (Points& p) { p.remove (17); }},
                       Change{"FirstPointRemoved", [] { return manyPoints(); },
                              [] (Points& p) { p.remove (0); }},
                       Change{"SmoothToSharp", [] { return manyPoints(); },
                              [] (Points& p) { p.type[9] = valueOfStep ((int)WavePointType::Sharp, 4); }},
                       Change{"SharpToSmooth", [] { return manyPoints(); },
                              [] (Points& p) { p.type[2] = valueOfStep ((int)WavePointType::Smooth, 4); }},
                       Change{"SeveralPointsAtOnce", [] { return manyPoints(); },
                              [] (Points& p)
                              {
                                  p.y[3] = 0.1f;
                                  p.x[21] = valueOfStep (4500, 8192);
                                  p.type[38] = valueOfStep ((int)WavePointType::Medium, 4);
                              }},
                       Change{"TwoPointsToThree", [] { return manyPoints (2); },
                              [] (Points& p) { p.set (2, 6000, 0.9f, WavePointType::Smooth); }},
                       Change{"OnePointToTwo", [] { return manyPoints (1); },
                              [] (Points& p) { p.set (1, 500, 0.2f, WavePointType::Sharp); }},
                       Change{"ThreePointsToOne", [] { return manyPoints (3); },
                              [] (Points& p)
                              {
                                  p.remove (1);
                                  p.remove (2);
                              }},
                       Change{"NothingChanged", [] { return manyPoints(); }, [] (Points&) {}}),
    [] (const ::testing::TestParamInfo<Change>& info) { return std::string (info.param.name); });

// A moved point of a wave with many points costs a small part of a whole rendering.
TEST_F (WaveRenderingFixture, AMovedPointOfManyCostsLittleOfAWholeRendering)
{
    Points after = manyPoints();
    after.y[20] = 0.05f;
    EXPECT_LT (expectSameAsWhole (manyPoints(), after), 0.3);
    Points same = manyPoints();
    EXPECT_LT (expectSameAsWhole (manyPoints(), same), 0.1);
}

// Random points changed at random, each rendering started from the one before (so from the record
// of segment starts that a partial rendering itself left), against whole renderings.
TEST_F (WaveRenderingFixture, RandomChangesInAChainGiveTheWholeRenderingsTables)
{
    std::mt19937 random (20261213);
    auto uniform = [&] (int n) { return (int)(random() % (uint32_t)n); };
    for (int wave = 0; wave < 24; ++wave)
    {
        // Every other wave with its points crowded into a few X steps at the cycle's ends, so
        // segments of no length, segments within one mip sample and the wrap meet.
        const bool crowded = wave % 2 == 1;
        auto someX = [&]
        {
            if (!crowded)
                return uniform (8192);
            const int near = uniform (6);
            return near < 3 ? near : 8191 - (near - 3);
        };
        Points points;
        const int count = 1 + uniform (kPointsPerWave);
        for (int p = 0; p < count; ++p)
            points.set (uniform (kPointsPerWave), someX(), (float)uniform (1001) / 1000.0f,
                        (WavePointType)(1 + uniform (3)));
        Rendered previous;
        render (points.list(), nullptr, previous);
        for (int change = 0; change < 15; ++change)
        {
            SCOPED_TRACE (testing::Message() << "wave " << wave << " change " << change);
            const int moved = 1 + uniform (3);
            for (int m = 0; m < moved; ++m)
            {
                const int p = uniform (kPointsPerWave);
                switch (uniform (4))
                {
                case 0:
                    points.x[p] = valueOfStep (someX(), 8192);
                    break;
                case 1:
                    points.y[p] = (float)uniform (1001) / 1000.0f;
                    break;
                case 2:
                    points.type[p] = valueOfStep (uniform (4), 4);
                    break;
                default:
                    // Next to another point, or onto its X.
                    points.x[p] = points.x[uniform (kPointsPerWave)];
                    points.type[p] = valueOfStep (1 + uniform (3), 4);
                    break;
                }
            }
            const WaveControlList list = points.list();
            if (list.count == 0)
                continue;
            Rendered partial, whole;
            render (list, previous.list.count > 0 ? &previous : nullptr, partial, 1 + uniform (20000));
            render (list, nullptr, whole);
            ASSERT_EQ (std::memcmp (partial.table.data(), whole.table.data(),
                                    sizeof (WaveSegment) * kWaveMipTableLength),
                       0);
            ASSERT_EQ (
                std::memcmp (partial.starts, whole.starts, sizeof (int32_t) * (size_t)(list.count - 2)), 0);
            ASSERT_EQ (bitsOf (partial.endValue), bitsOf (whole.endValue));
            previous = partial;
        }
    }
}

} // namespace
} // namespace tw::test
