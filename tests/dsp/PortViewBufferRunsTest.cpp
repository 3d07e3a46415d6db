// The history buffer gathers the samples of one column as a run. Its picture must be the one a
// sample-by-sample sweep draws: every column holds the extremes of the samples that fell into the
// column before it, whatever the block lengths, sweep rates, constant or moving signals.

#include "dsp/PortViewBuffer.h"

#include "DspTestSupport.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace tw::test
{
namespace
{

// The sweep written out one sample at a time, for sweeps of less than one column per sample.
struct ReferenceSweep
{
    // The columns span one full sweep. Column indices run from 0 to columns − 1.
    int columns = PortViewBuffer::kDefaultWidth;
    // The step is in columns per sample and is below 1 here, so each sample stays within one
    // column.
    double step = 0.0;
    double position = 0.0;
    // A lastColumn of −1 means no run is open, so the next sample always starts a new one.
    int lastColumn = -1;
    float runningMin = 0.0f, runningMax = 0.0f;
    std::vector<float> lo, hi;

    ReferenceSweep (float rest, double sweepStep)
        : step (sweepStep), lo ((size_t)columns, rest), hi ((size_t)columns, rest)
    {
    }

    // Samples in the same column widen the running extremes. Crossing into a new column stores the
    // finished run's extremes in the column just entered and starts a new run at the current
    // sample.
    void record (const float* samples, int n)
    {
        int col = std::min ((int)position, columns - 1);
        for (int i = 0; i < n; ++i)
        {
            const float v = samples[i];
            if (col == lastColumn)
            {
                runningMin = v < runningMin ? v : runningMin;
                runningMax = v > runningMax ? v : runningMax;
            }
            else
            {
                lo[(size_t)col] = runningMin;
                hi[(size_t)col] = runningMax;
                lastColumn = col;
                runningMin = runningMax = v;
            }
            position += step;
            col = (int)position;
            // The position passing the width wraps by one width. The run is closed so that the
            // first sample after the wrap flushes into its column.
            if (col >= columns)
            {
                position -= columns;
                col = std::min ((int)position, columns - 1);
                lastColumn = -1;
            }
        }
    }
};

struct RunCase
{
    const char* name;
    float sweepRate;
    bool constant;
};

class HistoryRuns : public ::testing::TestWithParam<RunCase>
{
};

TEST_P (HistoryRuns, DrawTheSamePictureAsASampleBySampleSweep)
{
    const auto& c = GetParam();
    DspRig rig;
    auto buffer = std::make_unique<PortViewBuffer> (&rig.root, -1.0f, c.sweepRate);
    // This follows the buffer's formula: samples per column = (1/rate)/900 in single precision,
    // times the sample rate. At rate 48 and 44100 Hz, that is about 1.02 samples per column, a
    // step of about 0.98.
    const double step = 1.0 / ((double)((1.0f / c.sweepRate) / 900.0f) * rig.tables.sampleRate);
    ASSERT_LT (step, 1.0);
    ReferenceSweep reference (-1.0f, step);

    std::mt19937 rng (17);
    std::uniform_int_distribution<int> length (0, kSubBlockSize);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    std::vector<float> block (kSubBlockSize);
    for (int b = 0; b < 600; ++b)
    {
        // Every seventh block has a single sample, and the others have random lengths from 0 to a
        // full sub-block, so empty blocks occur too.
        const int n = b % 7 == 0 ? 1 : length (rng);
        const float level = value (rng);
        for (int i = 0; i < n; ++i)
            block[(size_t)i] = c.constant ? level : level + 0.5f * value (rng);
        if (c.constant)
            buffer->recordConstant (level, n);
        else
            buffer->record (block.data(), n);
        reference.record (block.data(), n);

        // The position must match after every block, not only at the end.
        ASSERT_NEAR (buffer->getPosition(), reference.position, 1.0e-6) << "block " << b;
    }

    for (int col = 0; col < 900; ++col)
    {
        ASSERT_EQ (buffer->getColumnMin (col), reference.lo[(size_t)col]) << "column " << col;
        ASSERT_EQ (buffer->getColumnMax (col), reference.hi[(size_t)col]) << "column " << col;
    }
    // Column 900 lies beyond the width and keeps the rest value.
    EXPECT_EQ (buffer->getColumnMax (900), -1.0f);
}

INSTANTIATE_TEST_SUITE_P (Sweeps, HistoryRuns,
                          ::testing::Values (RunCase{"History", 1.0f, false}, RunCase{"Cutoff", 0.5f, false},
                                             RunCase{"ConstantHistory", 1.0f, true},
                                             RunCase{"SlowLfo", 0.37f, false},
                                             RunCase{"FastLfo", 31.0f, false},
                                             RunCase{"NearlyOneColumnPerSample", 48.0f, false},
                                             RunCase{"ConstantFastLfo", 9.5f, true}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
