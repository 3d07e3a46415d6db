// A wave renders to the same tables, bit for bit, with the wide (AVX) kernels and with the SSE2
// ones every x86-64 processor has.

#include "core/waves/WaveProcessor.h"
#include "dsp/VectorWidth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace tw::test
{
namespace
{

TEST (WaveKernels, RenderTheSameTablesWithEitherKernels)
{
    AudioNode root{nullptr};
    WaveGroup& group = root.store->waves[3];
    WaveCubic wave{root, group};
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        group.points[p].x.set (valueOfStep ((p * 8192) / kPointsPerWave + 5 * p % 97, 8192));
        group.points[p].y.set (0.5f + 0.45f * std::sin (0.9f * (float)p));
        group.points[p].type.set (valueOfStep (1 + p % 3, 4));
    }

    std::vector<float> tables[2];
    for (int wide = 0; wide < 2; ++wide)
    {
        VectorWidth::allowWide (wide == 1);
        std::memset (group.renderedTable.data, 0, sizeof (float) * kWaveRenderedTableLength);
        wave.markDirty();
        group.points[0].y.set (0.31f); // a change each time, then back
        wave.update();
        group.points[0].y.set (0.3f);
        wave.markDirty();
        wave.update();
        tables[wide].assign (group.renderedTable.data, group.renderedTable.data + kWaveRenderedTableLength);
        tables[wide].insert (tables[wide].end(), group.curve.data, group.curve.data + kWaveCurveLength);
    }
    VectorWidth::allowWide (true);
    ASSERT_EQ (tables[0].size(), tables[1].size());
    EXPECT_EQ (std::memcmp (tables[0].data(), tables[1].data(), sizeof (float) * tables[0].size()), 0);
}

} // namespace
} // namespace tw::test
