#include "dsp/WaveRendering.h"

#include "nodes/ZeroPages.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include <immintrin.h>

namespace tw
{

bool WaveControlList::sameAs (const WaveControlList& other) const noexcept
{
    return count == other.count &&
           std::memcmp (positions, other.positions, sizeof (positions[0]) * (size_t)count) == 0 &&
           std::memcmp (values, other.values, sizeof (values[0]) * (size_t)count) == 0;
}

// ---- memory -------------------------------------------------------------------------------------

namespace
{
constexpr size_t kScratchFloats = (size_t)kWaveCurveLength + kWaveMipTableLength;
constexpr size_t kScratchBytes = sizeof (float) * kScratchFloats + kWaveMipTableLength;
} // namespace

WaveScratch::WaveScratch() : curve (static_cast<float*> (ZeroPages::allocate (kScratchBytes)))
{
    mip = curve + kWaveCurveLength;
    changed = reinterpret_cast<uint8_t*> (curve + kScratchFloats);
}

WaveScratch::~WaveScratch()
{
    ZeroPages::release (curve, kScratchBytes);
}

void WaveScratch::makeResident() noexcept
{
    ZeroPages::makeResident (curve, kScratchBytes);
}

void WaveScratch::returnPages() noexcept
{
    ZeroPages::returnPages (curve, kScratchBytes);
}

// ---- job ----------------------------------------------------------------------------------------

void WaveRenderJob::start (const WaveControlList& from, float* curveMemory, float* mipMemory,
                           WaveSegment* table) noexcept
{
    if (&from != &list)
        list = from;
    phase = Spline;
    segment = 0;
    sample = 0;
    t = 0.0f;
    s = 0.0f;
    inSegment = false;
    mode = 0;
    fillEnd = 0;
    drawUntil = 0;
    runStart = -1;
    runEnd = -1;
    cursor = 0;
    endValue = 0.0f;
    curve = curveMemory;
    mip = mipMemory;
    changed = nullptr;
    into = table;
    partial = false;
    previousList.count = 0;
    previous = nullptr;
    previousEndValue = 0.0f;
}

void WaveRenderJob::start (const WaveControlList& from, const WaveRenderedShape& earlier,
                           WaveScratch& scratch, WaveSegment* table) noexcept
{
    start (from, scratch.curve, scratch.mip, table);
    if (earlier.table == nullptr || earlier.list == nullptr || earlier.starts == nullptr ||
        earlier.list->count < 4)
        return;
    partial = true;
    changed = scratch.changed;
    previousList = *earlier.list;
    std::copy_n (earlier.starts, previousList.count - 2, previousStarts);
    previous = earlier.table;
    previousEndValue = earlier.endValue;
    // Level 0's marks are set while the curve is drawn; the levels above are all written later.
    std::memset (changed, 0, kMipLevel0Length);
}

// ---- control list ---------------------------------------------------------------------------------

void WaveCubicRendering::buildControlList (const float* x, const float* y, const float* type,
                                           WaveControlList& list) noexcept
{
    int count = 0;
    int32_t* const positions = list.positions;
    float* const values = list.values;
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        const int repeats = stepOfValue (type[p], 4);
        if (repeats <= 0)
            continue;

        const int32_t position = 16 * stepOfValue (x[p], 8192);
        const float value = 2.0f * y[p] - 1.0f;

        // Before the first entry with a greater position: equal positions keep point order.
        int at = count;
        while (at > 0 && positions[at - 1] > position)
            --at;
        for (int i = count - 1; i >= at; --i)
        {
            positions[i + repeats] = positions[i];
            values[i + repeats] = values[i];
        }
        for (int i = 0; i < repeats; ++i)
        {
            positions[at + i] = position;
            values[at + i] = value;
        }
        count += repeats;
    }

    const int n = count;
    if (n == 0)
    {
        list.count = 0;
        return;
    }

    if (n <= 3 && positions[0] == positions[n - 1])
    {
        // One position only: a flat curve at the lowest-numbered point's value.
        const float v = values[0];
        for (int i = 0; i < 6; ++i)
        {
            positions[i] = i < 3 ? 0 : kWaveCurveLength;
            values[i] = v;
        }
        list.count = 6;
        return;
    }

    // Extended by the three entries before its start and after its end in its repetition with
    // period kWaveCurveLength, so the curve closes smoothly across the cycle boundary.
    int32_t sourcePositions[kMaxControlPoints];
    float sourceValues[kMaxControlPoints];
    std::copy_n (positions, n, sourcePositions);
    std::copy_n (values, n, sourceValues);
    int out = 0;
    for (int i = -3; i < n + 3; ++i)
    {
        const int period = i < 0 ? -((-i + n - 1) / n) : i / n; // floor (i / n)
        const int source = i - period * n;
        positions[out] = sourcePositions[source] + period * kWaveCurveLength;
        values[out] = sourceValues[source];
        ++out;
    }
    list.count = out;
}

// ---- curve ----------------------------------------------------------------------------------------

namespace
{
enum class Drawn
{
    SegmentEnded, // the segment is done
    CurveFull,    // the curve's last sample is written
    AtLimit,      // the sample before the limit is written
    Paused        // the budget ran out within the segment
};

enum Mode : int32_t
{
    Undecided = 0,
    Draw = 1, // the whole segment
    Fill = 2  // a segment the earlier rendering drew alike: only up to the next mip sample's start
};

constexpr int kSamplesPerMip = kWaveCurveLength / kMipLevel0Length;

// Both coordinates are uniform cubic B-splines of the control list. Each step of t writes at most
// one sample, where the position first reaches it. A segment may be left between two chunks of
// steps and taken up again where it stood. Draws the job's current segment from its current sample
// until the segment ends, the sample `limit` is reached or the budget runs out.
Drawn drawSegment (WaveRenderJob& job, int64_t& budget, int32_t limit) noexcept
{
    const WaveControlList& list = job.list;
    float* const curve = job.curve;
    int j = job.sample;
    const int k = job.segment;
    const int32_t p0 = list.positions[k];
    const int32_t p1 = list.positions[k + 1];
    const int32_t p2 = list.positions[k + 2];
    const int32_t p3 = list.positions[k + 3];
    const float y0 = list.values[k];
    const float y1 = list.values[k + 1];
    const float y2 = list.values[k + 2];
    const float y3 = list.values[k + 3];

    if (p3 == p0)
        return Drawn::SegmentEnded;

    if (p0 == p1 && p1 == p2 && y0 == y1 && y1 == y2)
    {
        // Leaving a sharp point: position and value both move as t^3, so the value is a
        // straight line over the position.
        const float w = (float)(p3 - p0) / 6.0f;
        const float d = (y3 - y0) / 6.0f;
        if (!job.inSegment)
        {
            if (j == 0 && w <= (float)(-p0))
                return Drawn::SegmentEnded;
            job.s = 0.0f;
            job.inSegment = true;
        }
        float s = job.s;
        do
        {
            curve[j] = y0 + s * d;
            if (j == kWaveCurveLength - 1)
            {
                job.sample = kWaveCurveLength;
                return Drawn::CurveFull;
            }
            ++j;
            s = (float)(j - p0) / w;
            budget -= WaveCubicRendering::kLineSampleWork;
            if (j == limit)
            {
                job.sample = j;
                return Drawn::AtLimit;
            }
        } while (s < 1.0f && budget > 0);
        job.sample = j;
        job.s = s;
        return s < 1.0f ? Drawn::Paused : Drawn::SegmentEnded;
    }

    const int32_t m = std::max (std::max (p1 - p0, p2 - p1), p3 - p2);
    const float dt = 1.0f / (float)m;
    const float a3 = (float)(-p0 + 3 * p1 - 3 * p2 + p3) / 6.0f;
    const float a2 = (float)(3 * p0 - 6 * p1 + 3 * p2) / 6.0f;
    const float a1 = (float)(3 * p2 - 3 * p0) / 6.0f;
    const float a0 = (float)(p0 + 4 * p1 + p2) / 6.0f;
    const float b3 = (-y0 + 3.0f * y1 - 3.0f * y2 + y3) / 6.0f;
    const float b2 = (3.0f * y0 - 6.0f * y1 + 3.0f * y2) / 6.0f;
    const float b1 = (3.0f * y2 - 3.0f * y0) / 6.0f;
    const float b0 = (y0 + 4.0f * y1 + y2) / 6.0f;

    if (!job.inSegment)
    {
        job.t = 0.0f;
        job.inSegment = true;
    }

    // t is a chain of additions, but a step's position and value depend on its t alone: the
    // steps are taken a chunk at a time, their positions and values computed four to an SSE
    // vector (each lane the step's own single-precision arithmetic), then the samples in order.
    constexpr int kChunk = 256;
    alignas (16) float ts[kChunk];
    alignas (16) int32_t xs[kChunk];
    alignas (16) float ys[kChunk];
    const __m128 va3 = _mm_set1_ps (a3), va2 = _mm_set1_ps (a2), va1 = _mm_set1_ps (a1),
                 va0 = _mm_set1_ps (a0);
    const __m128 vb3 = _mm_set1_ps (b3), vb2 = _mm_set1_ps (b2), vb1 = _mm_set1_ps (b1),
                 vb0 = _mm_set1_ps (b0);
    float t = job.t;
    while (t <= 1.0f)
    {
        if (budget <= 0)
        {
            job.t = t;
            job.sample = j;
            return Drawn::Paused;
        }
        int count = 0;
        for (; count < kChunk && t <= 1.0f; t += dt)
            ts[count++] = t;
        for (int n = count; n < kChunk && (n & 3) != 0; ++n)
            ts[n] = 0.0f;
        for (int n = 0; n < count; n += 4)
        {
            const __m128 tk = _mm_load_ps (ts + n);
            const __m128 x = _mm_add_ps (
                _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (va3, tk), va2), tk), va1), tk),
                va0);
            const __m128 y = _mm_add_ps (
                _mm_mul_ps (_mm_add_ps (_mm_mul_ps (_mm_add_ps (_mm_mul_ps (vb3, tk), vb2), tk), vb1), tk),
                vb0);
            _mm_store_si128 ((__m128i*)(xs + n), _mm_cvttps_epi32 (x));
            _mm_store_ps (ys + n, y);
        }
        budget -= WaveCubicRendering::kSplineStepWork * count;
        for (int n = 0; n < count; ++n)
        {
            if (xs[n] >= j)
            {
                curve[j] = ys[n];
                if (++j == kWaveCurveLength)
                {
                    job.sample = j;
                    return Drawn::CurveFull;
                }
                if (j == limit)
                {
                    job.sample = j;
                    return Drawn::AtLimit;
                }
            }
        }
    }
    job.sample = j;
    return Drawn::SegmentEnded;
}

// The earlier rendering's segment with the same four entries that began drawing at `at`, or -1.
int findEarlierSegment (const WaveRenderJob& job, int k, int32_t at) noexcept
{
    const WaveControlList& earlier = job.previousList;
    const int segments = earlier.count - 3;
    const int32_t* const starts = job.previousStarts;
    int ko = (int)(std::lower_bound (starts, starts + segments, at) - starts);
    for (; ko < segments && starts[ko] == at; ++ko)
    {
        if (std::memcmp (earlier.positions + ko, job.list.positions + k, 4 * sizeof (int32_t)) == 0 &&
            std::memcmp (earlier.values + ko, job.list.values + k, 4 * sizeof (float)) == 0)
            return ko;
    }
    return -1;
}

// Whether the samples of the current mip sample before the current curve sample are drawn: the
// run of samples drawn one after another reaches back to the mip sample's start.
bool drawnBefore (const WaveRenderJob& job) noexcept
{
    return job.runEnd == job.sample && job.runStart <= job.sample - job.sample % kSamplesPerMip;
}

// Notes the samples from..to as drawn and marks the mip samples they complete (the last one is
// completed by what follows: the next segment up to the next mip sample, or the curve's end).
void markDrawn (WaveRenderJob& job, int32_t from, int32_t to) noexcept
{
    if (to <= from)
        return;
    if (from != job.runEnd)
        job.runStart = from;
    job.runEnd = to;
    if (job.changed == nullptr)
        return;
    // A mip sample the run began within holds samples this job did not draw: it is the earlier
    // rendering's (every sample drawn in it is the earlier rendering's too).
    const int32_t whole =
        std::max (from, (job.runStart + kSamplesPerMip - 1) / kSamplesPerMip * kSamplesPerMip);
    if (whole < to)
        std::memset (job.changed + whole / kSamplesPerMip, 1,
                     (size_t)((to - 1) / kSamplesPerMip - whole / kSamplesPerMip + 1));
}

// The whole curve, or (started from an earlier rendering) its segments that are not the earlier
// rendering's: a segment's samples depend only on its four entries and the sample it starts at, so
// a segment whose entries and start match one of the earlier rendering's wrote the same samples
// and ends where that one ended. Every mip sample that a drawn segment reaches is drawn whole:
// before a changed segment the segments back to the start of its first mip sample are drawn again,
// after it the next segments up to the start of the next mip sample.
bool drawCurve (WaveRenderJob& job, int64_t& budget) noexcept
{
    const int segments = job.list.count - 3;
    for (;;)
    {
        const int k = job.segment;
        if (k >= segments || job.sample >= kWaveCurveLength)
        {
            // (The list may run out before the curve's end: the rest keeps what the memory held.)
            // The segments not reached start where the curve ended; a segment begun keeps its start.
            for (int rest = std::max (job.mode == Undecided ? k : k + 1, 0); rest <= segments; ++rest)
                job.starts[rest] = job.sample;
            job.mode = Undecided;
            return true;
        }

        if (job.mode == Undecided)
        {
            if (budget <= 0)
                return false;
            job.starts[k] = job.sample;
            job.inSegment = false;
            if (!job.partial || k < job.drawUntil)
            {
                job.mode = Draw;
            }
            else
            {
                budget -= WaveCubicRendering::kMatchWork;
                const int ko = findEarlierSegment (job, k, job.sample);
                const bool midMip = (job.sample % kSamplesPerMip) != 0;
                if (ko < 0)
                {
                    if (midMip && !drawnBefore (job))
                    {
                        // Back to the segment that drew the start of this mip sample.
                        const int32_t mipStart = job.sample - job.sample % kSamplesPerMip;
                        int back = k;
                        while (back > 0 && job.starts[back] > mipStart)
                            --back;
                        job.drawUntil = k;
                        job.segment = back;
                        job.sample = job.starts[back];
                        continue;
                    }
                    job.mode = Draw;
                }
                else if (midMip && drawnBefore (job))
                {
                    job.mode = Fill;
                    job.fillEnd = job.previousStarts[ko + 1];
                }
                else
                {
                    job.sample = job.previousStarts[ko + 1];
                    ++job.segment;
                    continue;
                }
            }
        }

        const int32_t from = job.sample;
        const int32_t limit =
            job.mode == Fill ? from - from % kSamplesPerMip + kSamplesPerMip : (int32_t)kWaveCurveLength;
        const Drawn drawn = drawSegment (job, budget, limit);
        markDrawn (job, from, job.sample);
        switch (drawn)
        {
        case Drawn::Paused:
            return false;
        case Drawn::CurveFull:
            continue; // finished above
        case Drawn::AtLimit:
            // The rest of the segment is as the earlier rendering drew it.
            job.sample = job.fillEnd;
            break;
        case Drawn::SegmentEnded:
            break;
        }
        job.mode = Undecided;
        ++job.segment;
    }
}

// ---- mip levels -----------------------------------------------------------------------------------

// A mip sample as the new rendering has it: drawn by this job where marked, else the earlier table's
// (whose segments start at their mip samples).
inline float mipValue (const WaveRenderJob& job, int index) noexcept
{
    return !job.partial || job.changed[index] != 0 ? job.mip[index] : (float)job.previous[index].c0;
}

// Level 0: each sample the mean of 16 curve samples, summed in order; eight samples at a time, each
// its own chain of additions. Then each level from the one below by halving. Started from an
// earlier rendering, only the samples whose curve samples or samples below changed.
bool renderMip (WaveRenderJob& job, int64_t& budget) noexcept
{
    constexpr int kTogether = 8;
    constexpr int kPiece = 256;
    static_assert (kPiece * WaveCubicRendering::kMipSampleWork + kPiece / 8 * WaveCubicRendering::kScanWork <=
                   WaveCubicRendering::kLargestStepWork);
    const float* const curve = job.curve;
    float* const mip = job.mip;

    while (job.cursor < kMipLevel0Length)
    {
        if (budget <= 0)
            return false;
        const int begin = job.cursor;
        const int end = begin + kPiece;
        int computed = 0;
        for (int i = begin; i < end; i += kTogether)
        {
            // Eight sums side by side, each its own chain; started from an earlier rendering, only
            // the groups with a changed sample, and only those samples are kept (the others' curve
            // samples were not drawn).
            uint64_t marks = ~uint64_t (0);
            if (job.partial)
            {
                std::memcpy (&marks, job.changed + i, sizeof (marks));
                if (marks == 0)
                    continue;
            }
            float sum[kTogether] = {};
            for (int k = 0; k < kSamplesPerMip; ++k)
                for (int n = 0; n < kTogether; ++n)
                    sum[n] += curve[kSamplesPerMip * (i + n) + k];
            for (int n = 0; n < kTogether; ++n)
                if (!job.partial || job.changed[i + n] != 0)
                    mip[i + n] = sum[n] * 0.0625f;
            computed += kTogether;
        }
        budget -=
            WaveCubicRendering::kMipSampleWork * computed + WaveCubicRendering::kScanWork * (kPiece / 8);
        job.cursor = end;
    }

    // The levels above, as positions in the table after level 0, a piece at a time.
    while (job.cursor < kWaveMipTableLength)
    {
        if (budget <= 0)
            return false;
        int level = 1;
        while (level + 1 < kNumMipLevels && job.cursor >= waveMipOffset (level + 1))
            ++level;
        const int offset = waveMipOffset (level);
        const int below = waveMipOffset (level - 1);
        const int end = std::min (job.cursor + kPiece, offset + waveMipSize (level));
        int computed = 0;
        for (int e = job.cursor; e < end; ++e)
        {
            const int j = e - offset;
            if (job.partial)
            {
                const bool changed = (job.changed[below + 2 * j] | job.changed[below + 2 * j + 1]) != 0;
                job.changed[e] = changed ? 1 : 0;
                if (!changed)
                    continue;
            }
            mip[e] = (mipValue (job, below + 2 * j) + mipValue (job, below + 2 * j + 1)) * 0.5f;
            ++computed;
        }
        budget -= WaveCubicRendering::kUpperMipWork * computed +
                  WaveCubicRendering::kScanWork * ((end - job.cursor) / 8 + 1);
        job.cursor = end;
    }
    return true;
}

// For each sample i of each level, taken as cyclic, the Catmull-Rom segment from s[i] to s[i + 1]:
// the coefficients that the 32 upsampled values between them are evaluated from. Started from an
// earlier rendering, a segment none of whose four samples changed is the earlier table's.
bool renderSegments (WaveRenderJob& job, int64_t& budget) noexcept
{
    constexpr int kPiece = 128;
    static_assert (kPiece * WaveCubicRendering::kSegmentWork <= WaveCubicRendering::kLargestStepWork);
    WaveSegment* const into = job.into;
    int e = job.cursor;
    while (e < kWaveMipTableLength)
    {
        if (budget <= 0)
        {
            job.cursor = e;
            return false;
        }
        int level = 0;
        while (level + 1 < kNumMipLevels && e >= waveMipOffset (level + 1))
            ++level;
        const int offset = waveMipOffset (level);
        const int n = waveMipSize (level);
        const int end = std::min (offset + n, e + kPiece);
        int computed = 0;
        int copied = 0;
        for (; e < end; ++e)
        {
            const int i = e - offset;
            const int i0 = offset + (i == 0 ? n - 1 : i - 1);
            const int i1 = e;
            const int i2 = offset + (i + 1 < n ? i + 1 : i + 1 - n);
            const int i3 = offset + (i + 2 < n ? i + 2 : i + 2 - n);
            if (job.partial && (job.changed[i0] | job.changed[i1] | job.changed[i2] | job.changed[i3]) == 0)
            {
                into[e] = job.previous[e];
                ++copied;
                continue;
            }
            const double q0 = mipValue (job, i0);
            const double q1 = mipValue (job, i1);
            const double q2 = mipValue (job, i2);
            const double q3 = mipValue (job, i3);
            WaveSegment& segment = into[e];
            segment.c3 = 0.5 * (q3 - q0) + 1.5 * (q1 - q2);
            segment.c2 = q0 - 2.5 * q1 + 2.0 * q2 - 0.5 * q3;
            segment.c1 = 0.5 * (q2 - q0);
            segment.c0 = q1;
            ++computed;
        }
        budget -= WaveCubicRendering::kSegmentWork * computed + WaveCubicRendering::kCopyWork * copied;
    }
    job.cursor = e;
    return true;
}

} // namespace

bool WaveCubicRendering::renderSome (WaveRenderJob& job, int64_t& budget) noexcept
{
    while (budget > 0)
    {
        switch (job.phase)
        {
        case WaveRenderJob::Spline:
            if (drawCurve (job, budget))
            {
                // The sample at X step 8191.
                job.endValue = !job.partial || job.changed[kMipLevel0Length - 1] != 0
                                   ? job.curve[kWaveCurveLength - kSamplesPerMip]
                                   : job.previousEndValue;
                job.phase = WaveRenderJob::Mip;
                job.cursor = 0;
            }
            break;
        case WaveRenderJob::Mip:
            if (renderMip (job, budget))
            {
                job.phase = WaveRenderJob::Segments;
                job.cursor = 0;
            }
            break;
        case WaveRenderJob::Segments:
            if (renderSegments (job, budget))
                job.phase = WaveRenderJob::Finished;
            break;
        case WaveRenderJob::Finished:
            return true;
        }
    }
    return job.phase == WaveRenderJob::Finished;
}

} // namespace tw
