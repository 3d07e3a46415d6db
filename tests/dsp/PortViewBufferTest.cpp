#include "dsp/PortViewBuffer.h"

#include "DspTestSupport.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace tw::test
{

namespace
{
// Columns per sample by the buffer's formula: samples per column = (1 / sweepRate) / width in
// single precision, widened, times the sample rate.
double columnsPerSample (float sweepRate, int width, double sampleRate)
{
    const double samplesPerColumn = (double)((1.0f / sweepRate) / (float)width) * sampleRate;
    return 1.0 / samplesPerColumn;
}

struct HistoryRig : public DspRig
{
    // Heap-allocated: 8 KiB of columns.
    std::unique_ptr<PortViewBuffer> history = std::make_unique<PortViewBuffer> (&root, -1.0f, 1.0f);
    std::unique_ptr<PortViewBuffer> scope = std::make_unique<PortViewBuffer> (&root, 0.0f, 0.0f);
};

using HistoryFixture = RigFixture<HistoryRig>;
} // namespace

TEST_F (HistoryFixture, FirstColumnChangeAfterFiftySamplesAt44100)
{
    // 1 / 900 sweeps per column in single precision is a little over 1/900, so a column spans
    // slightly more than 49 samples: samples 0..49 fall into column 0.
    std::vector<float> samples (51);
    for (int i = 0; i < 51; ++i)
        samples[(size_t)i] = 0.01f * (float)i;

    history->record (samples.data(), 49);
    EXPECT_LT (history->getPosition(), 1.0);
    history->record (samples.data() + 49, 1);
    EXPECT_GE (history->getPosition(), 1.0) << "the 51st sample falls into column 1";
    EXPECT_EQ (history->getColumnMin (1), -1.0f) << "column 1 not entered yet";

    history->record (samples.data() + 50, 1);
    // Entering column 1 stores the extremes gathered since the previous column change.
    EXPECT_EQ (history->getColumnMin (1), samples[0]);
    EXPECT_EQ (history->getColumnMax (1), samples[49]);
    EXPECT_EQ (history->getColumnMin (2), -1.0f) << "unwritten columns keep the rest value";
}

TEST_F (HistoryFixture, ConstantSignalFillsPassedColumnsAndWrapsAfterOneSweep)
{
    const float value = 0.375f;
    int recorded = 0;
    double previous = 0.0;
    for (;;)
    {
        history->record (&value, 1);
        ++recorded;
        if (history->getPosition() < previous)
            break;
        previous = history->getPosition();
        ASSERT_LT (recorded, 50000);
    }
    // One sweep of 900 columns at 1 sweep per second is one second: the position adds the step in
    // double precision until it passes the width, which takes one sample more than 44100 here.
    const double step = columnsPerSample (1.0f, 900, tables.sampleRate);
    int expected = 0;
    for (double position = 0.0; position < 900.0; position += step)
        ++expected;
    EXPECT_NEAR (expected, tables.sampleRate, 2.0);
    EXPECT_EQ (recorded, expected);
    for (int c = 1; c < 900; ++c)
    {
        ASSERT_EQ (history->getColumnMin (c), value) << c;
        ASSERT_EQ (history->getColumnMax (c), value) << c;
    }
    EXPECT_EQ (history->getColumnMin (900), -1.0f) << "columns beyond the width are never written";

    // The first sample after the wrap starts a new column: column 0 receives the extremes of
    // the last column before the wrap, and the new samples go on from there.
    std::vector<float> other (60, -0.5f);
    history->record (other.data(), 60);
    EXPECT_EQ (history->getColumnMin (0), value);
    EXPECT_EQ (history->getColumnMax (0), value);
    EXPECT_EQ (history->getColumnMin (1), -0.5f);
    EXPECT_EQ (history->getColumnMax (1), -0.5f);
}

TEST_F (HistoryFixture, FastSweepDrawsStepsAndRecordsOnlyTheTailOfALongBlock)
{
    // An LFO at 1000 Hz: about 20.4 columns per sample; a 512-sample block is longer than one
    // sweep, so only its last (900 / step) + 2 = 46 samples can be drawn.
    const double step = columnsPerSample (1000.0f, 900, tables.sampleRate);
    const int tail = (int)(900.0 / step) + 2;
    EXPECT_EQ (tail, 46);
    scope->setSweepRate (1000.0f);
    std::vector<float> block (kSubBlockSize);
    for (int i = 0; i < kSubBlockSize; ++i)
        block[(size_t)i] = i < kSubBlockSize - tail ? 99.0f : (float)i;
    scope->record (block.data(), kSubBlockSize);

    // The tail covers a sweep and up to two steps more, so every column shows one of its samples,
    // and the oldest of them shows in the few columns the newest ones have not yet painted over.
    float oldestShown = (float)kSubBlockSize;
    for (int c = 0; c < 900; ++c)
    {
        ASSERT_GE (scope->getColumnMax (c), (float)(kSubBlockSize - tail)) << "column " << c;
        oldestShown = std::min (oldestShown, scope->getColumnMin (c));
    }
    EXPECT_EQ (oldestShown, (float)(kSubBlockSize - tail));

    std::vector<int> runLengths;
    int run = 1;
    for (int c = 0; c < 900; ++c)
    {
        ASSERT_NE (scope->getColumnMax (c), 99.0f) << "a skipped sample was drawn in column " << c;
        ASSERT_EQ (scope->getColumnMin (c), scope->getColumnMax (c));
        if (c > 0)
        {
            if (scope->getColumnMax (c) == scope->getColumnMax (c - 1))
                ++run;
            else
            {
                runLengths.push_back (run);
                run = 1;
            }
        }
    }
    // Runs are 20 or 21 columns, except the two cut by the strip's start and by the seam where
    // the newest sample meets the oldest one still shown.
    ASSERT_GT (runLengths.size(), 30u);
    int irregular = 0;
    for (size_t i = 1; i < runLengths.size(); ++i)
        irregular += (runLengths[i] == 20 || runLengths[i] == 21) ? 0 : 1;
    EXPECT_LE (irregular, 1);
}

TEST_F (HistoryFixture, ZeroSweepRateNeverAdvances)
{
    std::vector<float> block (kSubBlockSize);
    for (int i = 0; i < kSubBlockSize; ++i)
        block[(size_t)i] = (float)i;
    scope->record (block.data(), kSubBlockSize);
    scope->record (block.data(), kSubBlockSize);
    EXPECT_EQ (scope->getPosition(), 0.0);
    for (int c = 1; c < 900; ++c)
        ASSERT_EQ (scope->getColumnMax (c), 0.0f);
}

TEST_F (HistoryFixture, HostileSettingsStayInsideTheColumns)
{
    struct Case
    {
        const char* name;
        float sweepRate;
        int width;
        double position;
        int expectedWidth;
        bool advances;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        {"step longer than the width", 1.0e6f, 900, 0.0, 900, true},
        {"step of several widths on a narrow strip", 5000.0f, 3, 0.0, 3, true},
        {"negative rate", -1.0f, 900, 10.5, 900, false},
        {"not a number", std::nanf (""), 900, 10.5, 900, false},
        {"infinite rate", inf, 900, 10.5, 900, false},
        {"width 0", 1.0f, 0, 0.0, 1, true},
        {"width above the columns", 1.0f, 5000, 0.0, 1024, true},
        {"negative width", 1.0f, -7, 0.0, 1, true},
        {"position far outside", 1.0f, 900, 1.0e9 + 0.25, 900, true},
        {"negative position", 1.0f, 900, -5.0, 900, true},
    };
    std::vector<float> block (kSubBlockSize);
    for (int i = 0; i < kSubBlockSize; ++i)
        block[(size_t)i] = std::sin ((float)i);

    for (const auto& c : cases)
    {
        HistoryRig rig;
        PortViewBuffer& buffer = *rig.scope;
        buffer.setWidth (c.width);
        buffer.setSweepRate (c.sweepRate);
        buffer.setPosition (c.position);
        EXPECT_EQ (buffer.getWidth(), c.expectedWidth) << c.name;
        const double start = buffer.getPosition();
        for (int repeat = 0; repeat < 4; ++repeat)
        {
            for (int n : {kSubBlockSize, 1, 37})
            {
                buffer.record (block.data(), n);
                const double p = buffer.getPosition();
                ASSERT_TRUE (p >= 0.0 && p < (double)buffer.getWidth()) << c.name << " position " << p;
            }
        }
        if (!c.advances)
        {
            EXPECT_EQ (buffer.getPosition(), start) << c.name;
        }
        for (int col = buffer.getWidth(); col < PortViewBuffer::kMaxColumns; ++col)
            ASSERT_EQ (buffer.getColumnMax (col), 0.0f) << c.name << " wrote column " << col;
    }
}

TEST_F (HistoryFixture, ColumnsGiveBackTheExactValuesWrittenIncludingTheRestValueAndSignedZeros)
{
    // Columns start as untouched memory that must read as the rest value, so what is stored is an
    // encoding of each value: every value must come back bit for bit, the rest value itself and
    // a zero of either sign among them.
    struct Case
    {
        PortViewBuffer* buffer;
        float value;
    };
    const Case cases[] = {{history.get(), -1.0f}, {history.get(), 0.0f},
                          {history.get(), -0.0f}, {history.get(), 0.75f},
                          {scope.get(), -0.0f},   {scope.get(), 0.0f},
                          {scope.get(), -1.0f},   {scope.get(), std::numeric_limits<float>::min()}};
    for (const auto& c : cases)
    {
        c.buffer->setSweepRate (1.0f);
        c.buffer->reset();
        std::vector<float> block (120, c.value); // columns 0 and 1 complete, column 2 entered
        c.buffer->record (block.data(), (int)block.size());
        for (const float read : {c.buffer->getColumnMin (1), c.buffer->getColumnMax (1)})
        {
            EXPECT_EQ (read, c.value) << c.value;
            EXPECT_EQ (std::signbit (read), std::signbit (c.value)) << c.value;
        }
        for (const float read : {c.buffer->getColumnMin (5), c.buffer->getColumnMax (5)})
        {
            EXPECT_EQ (read, c.buffer->restValue);
            EXPECT_EQ (std::signbit (read), std::signbit (c.buffer->restValue));
        }
    }
}

TEST_F (HistoryFixture, ResetRestoresTheRestValue)
{
    std::vector<float> block (kSubBlockSize, 0.5f);
    history->record (block.data(), kSubBlockSize);
    history->reset();
    EXPECT_EQ (history->getPosition(), 0.0);
    for (int c = 0; c < PortViewBuffer::kMaxColumns; ++c)
        ASSERT_EQ (history->getColumnMax (c), -1.0f);
}

} // namespace tw::test
