// A wave's rendering gives the same table, bit for bit, whether it runs at once or in pieces of any
// size, taken up again where each piece stopped.

#include "core/waves/WaveProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tw::test
{
namespace
{

void drawPoints (WaveGroup& group, int numPoints, int seed)
{
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        auto& point = group.points[p];
        point.type.set (p < numPoints ? valueOfStep (1 + (p + seed) % 3, 4) : 0.0f);
        point.x.set (valueOfStep ((p * 8192) / std::max (numPoints, 1) + 5 * p % 97, 8192));
        point.y.set (0.5f + 0.45f * std::sin (0.9f * (float)(p + seed)));
    }
}

TEST (WaveRendering, InPiecesGivesTheTableOfOneRenderingAtOnce)
{
    AudioNode root{nullptr};
    WaveGroup& group = root.store->waves[3];
    WaveCubic wave{root, group};
    WaveScratch scratch;
    std::vector<WaveSegment> whole (kWaveMipTableLength), pieces (kWaveMipTableLength);

    // Two points (a long segment and its wrap), straight segments of sharp points, many points.
    for (const int numPoints : {2, 3, 17, 40})
    {
        drawPoints (group, numPoints, numPoints);
        WaveControlList list;
        wave.buildControlList (WavePointValues::of (group), list);
        ASSERT_GT (list.count, 0);
        wave.renderAll (list, scratch, whole.data());
        const std::vector<float> wholeCurve (scratch.curve, scratch.curve + kWaveCurveLength);

        for (const int64_t pieceWork : {1, 7, 300, 5000, 123457})
        {
            SCOPED_TRACE (testing::Message() << numPoints << " points, pieces of " << pieceWork);
            std::fill (scratch.curve, scratch.curve + kWaveCurveLength, 9.0f);
            std::fill (pieces.begin(), pieces.end(), WaveSegment{});
            WaveRenderJob job;
            job.start (list, scratch.curve, scratch.mip, pieces.data());
            int steps = 0;
            for (bool done = false; !done; ++steps)
            {
                int64_t budget = pieceWork;
                done = wave.renderSome (job, budget);
                ASSERT_LT (steps, 10000000);
            }
            EXPECT_GT (steps, pieceWork < 5000 ? 10 : 1);
            EXPECT_EQ (std::memcmp (scratch.curve, wholeCurve.data(), sizeof (float) * kWaveCurveLength), 0);
            EXPECT_EQ (std::memcmp (pieces.data(), whole.data(), sizeof (WaveSegment) * kWaveMipTableLength),
                       0);
        }
    }
}

} // namespace
} // namespace tw::test
