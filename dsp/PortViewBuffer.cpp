#include "dsp/PortViewBuffer.h"

#include "nodes/ZeroPages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace tw
{

namespace
{
uint32_t bitsOf (float v) noexcept
{
    uint32_t bits;
    std::memcpy (&bits, &v, sizeof (bits));
    return bits;
}
} // namespace

static_assert (sizeof (std::atomic<uint32_t>) == sizeof (uint32_t) &&
               std::atomic<uint32_t>::is_always_lock_free);
// Buffers whose columns share one block of pages keep to whole pages.
static_assert (PortViewBuffer::kColumnBytes % ZeroPages::kPageBytes == 0);

PortViewColumns::PortViewColumns (int numBuffers)
    : memory (
          static_cast<std::byte*> (ZeroPages::allocate ((size_t)numBuffers * PortViewBuffer::kColumnBytes))),
      count (numBuffers)
{
}

PortViewColumns::~PortViewColumns()
{
    ZeroPages::release (memory, (size_t)count * PortViewBuffer::kColumnBytes);
}

std::byte* PortViewColumns::columnsOf (int i) const noexcept
{
    return memory + (size_t)i * PortViewBuffer::kColumnBytes;
}

PortViewBuffer::PortViewBuffer (AudioNode* parentNode, float rest, float sweepsPerSecond,
                                ParameterRecord* zoomRecord)
    : AudioNode (parentNode), zoom (zoomRecord), restValue (rest), ownsColumns (true),
      restBits (bitsOf (rest)),
      // Zero pages read as every column at rest.
      columnMin (static_cast<std::atomic<uint32_t>*> (ZeroPages::allocate (kColumnBytes))),
      columnMax (columnMin + kMaxColumns)
{
    sweepRate.store (sweepsPerSecond, std::memory_order_relaxed);
}

PortViewBuffer::PortViewBuffer (AudioNode* parentNode, float rest, float sweepsPerSecond,
                                std::byte* columnMemory, ParameterRecord* zoomRecord)
    : AudioNode (parentNode), zoom (zoomRecord), restValue (rest), ownsColumns (false),
      restBits (bitsOf (rest)), columnMin (reinterpret_cast<std::atomic<uint32_t>*> (columnMemory)),
      columnMax (columnMin + kMaxColumns)
{
    sweepRate.store (sweepsPerSecond, std::memory_order_relaxed);
}

PortViewBuffer::~PortViewBuffer()
{
    if (ownsColumns)
        ZeroPages::release (columnMin, kColumnBytes);
}

uint32_t PortViewBuffer::encode (float v) const noexcept
{
    return bitsOf (v) ^ restBits;
}

float PortViewBuffer::decode (uint32_t stored) const noexcept
{
    const uint32_t bits = stored ^ restBits;
    float v;
    std::memcpy (&v, &bits, sizeof (v));
    return v;
}

void PortViewBuffer::reset() noexcept
{
    for (int c = 0; c < kMaxColumns; ++c)
        writeColumn (c, restValue, restValue);
    position.store (0.0, std::memory_order_relaxed);
}

void PortViewBuffer::setWidth (int newWidth) noexcept
{
    width.store (std::clamp (newWidth, 1, kMaxColumns), std::memory_order_relaxed);
}

void PortViewBuffer::setSweepRate (float sweepsPerSecond) noexcept
{
    sweepRate.store (sweepsPerSecond, std::memory_order_relaxed);
}

void PortViewBuffer::setPosition (double column) noexcept
{
    position.store (wrapPosition (column, getWidth()), std::memory_order_relaxed);
}

float PortViewBuffer::getColumnMin (int column) const noexcept
{
    return decode (columnMin[std::clamp (column, 0, kMaxColumns - 1)].load (std::memory_order_relaxed));
}

float PortViewBuffer::getColumnMax (int column) const noexcept
{
    return decode (columnMax[std::clamp (column, 0, kMaxColumns - 1)].load (std::memory_order_relaxed));
}

void PortViewBuffer::writeColumn (int column, float lo, float hi) noexcept
{
    columnMin[column].store (encode (lo), std::memory_order_relaxed);
    columnMax[column].store (encode (hi), std::memory_order_relaxed);
}

double PortViewBuffer::wrapPosition (double p, int columns) noexcept
{
    if (!std::isfinite (p))
        return 0.0;
    if (p >= 0.0 && p < (double)columns)
        return p;
    double wrapped = std::fmod (p, (double)columns);
    if (wrapped < 0.0)
        wrapped += (double)columns;
    // fmod of a tiny negative value can round up to exactly `columns`.
    return wrapped < (double)columns ? wrapped : 0.0;
}

namespace
{
// The samples of a run, as the sweep gathers them: an array, or one value repeated.
struct SampleArray
{
    static constexpr bool isConstant = false;
    const float* samples;
    float at (int i) const noexcept { return samples[i]; }

    // lo := the least and hi := the greatest of lo, hi and samples[from..to), each sample taken
    // as v < lo ? v : lo and v > hi ? v : hi, so a sample that is not a number changes nothing.
    void gather (int from, int to, float& lo, float& hi) const noexcept
    {
        int i = from;
        if (to - i >= 8)
        {
            __m128 mins = _mm_set1_ps (lo), maxs = _mm_set1_ps (hi);
            for (; i + 4 <= to; i += 4)
            {
                const __m128 v = _mm_loadu_ps (samples + i);
                mins = _mm_min_ps (v, mins);
                maxs = _mm_max_ps (v, maxs);
            }
            alignas (16) float l[4], h[4];
            _mm_store_ps (l, mins);
            _mm_store_ps (h, maxs);
            for (int k = 0; k < 4; ++k)
            {
                lo = l[k] < lo ? l[k] : lo;
                hi = h[k] > hi ? h[k] : hi;
            }
        }
        for (; i < to; ++i)
        {
            const float v = samples[i];
            lo = v < lo ? v : lo;
            hi = v > hi ? v : hi;
        }
    }
};

struct SampleConstant
{
    static constexpr bool isConstant = true;
    float value;
    float at (int) const noexcept { return value; }
    void gather (int, int, float& lo, float& hi) const noexcept
    {
        lo = value < lo ? value : lo;
        hi = value > hi ? value : hi;
    }
};
} // namespace

void PortViewBuffer::record (const float* samples, int numSamples) noexcept
{
    recordFrom (SampleArray{samples}, numSamples);
}

void PortViewBuffer::recordConstant (float value, int numSamples) noexcept
{
    recordFrom (SampleConstant{value}, numSamples);
}

template <typename Source> void PortViewBuffer::recordFrom (const Source& source, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const int columns = std::clamp ((int)width.load (std::memory_order_relaxed), 1, kMaxColumns);
    const double sr = tables->sampleRate;
    const float rate = sweepRate.load (std::memory_order_relaxed);

    // Columns per sample. A rate that is not finite or not positive does not advance.
    double step = 0.0;
    if (std::isfinite (rate) && rate > 0.0f)
    {
        const double samplesPerColumn = (double)((1.0f / rate) / (float)columns) * sr;
        step = 1.0 / samplesPerColumn;
        if (!std::isfinite (step) || step < 0.0)
            step = 0.0;
    }

    double pos = wrapPosition (position.load (std::memory_order_relaxed), columns);
    const double widthD = (double)columns;
    int last = std::min (lastColumn, columns - 1);

    if (step < 1.0)
    {
        // Several samples per column: the samples are taken a column's run at a time. Sample i
        // of a sweep that reached `origin` at sample `start` lies at origin + (i - start) step.
        double origin = pos;
        int start = 0;
        const double samplesPerStep = step > 0.0 ? 1.0 / step : 0.0;
        auto positionOf = [&] (int i) noexcept { return origin + (double)(i - start) * step; };
        // The first sample from i + 1 on whose position reaches `boundary`, or numSamples.
        auto firstReaching = [&] (double boundary, int i) noexcept
        {
            if (step <= 0.0)
                return numSamples;
            const double estimate = (boundary - origin) * samplesPerStep + 1.0; // corrected below
            int k = estimate < (double)(numSamples - start) ? std::max ((int)estimate, i + 1 - start)
                                                            : numSamples - start;
            while (k > i + 1 - start && positionOf (start + k - 1) >= boundary)
                --k;
            while (k < numSamples - start && positionOf (start + k) < boundary)
                ++k;
            return start + k;
        };
        // Sample i (or the position after the last) past the width starts the next sweep.
        auto wrapAt = [&] (int i) noexcept
        {
            if (i >= numSamples && step <= 0.0)
                return;
            const double next = positionOf (i);
            if (next >= widthD)
            {
                origin = next - widthD;
                start = i;
                last = -1;
            }
        };

        int i = 0;
        if constexpr (Source::isConstant)
        {
            // One value throughout: once the sweep has left the first sample's column, every
            // column it enters holds that value, so whole spans of columns are written at once.
            // The first sample of each sweep is placed as the loop below places it; then the
            // columns up to the last sample of the sweep follow.
            const float v = source.at (0);
            while (i < numSamples)
            {
                const int col = std::min ((int)positionOf (i), columns - 1);
                if (col != last)
                {
                    writeColumn (col, runningMin, runningMax);
                    last = col;
                    runningMin = runningMax = v;
                }
                else
                {
                    source.gather (i, i + 1, runningMin, runningMax);
                }

                // The samples of this sweep: up to the first whose position reaches the width.
                const int end = firstReaching (widthD, i);
                if (end - 1 > i)
                {
                    const int lastCol = std::min ((int)positionOf (end - 1), columns - 1);
                    for (int c = last + 1; c <= lastCol; ++c)
                    {
                        writeColumn (c, runningMin, runningMax);
                        runningMin = runningMax = v;
                    }
                    last = std::max (last, lastCol);
                }
                i = end;
                wrapAt (i);
            }
        }

        while (i < numSamples)
        {
            const int col = std::min ((int)positionOf (i), columns - 1);

            // The run ends at the first sample whose position reaches the next column.
            const int end = firstReaching ((double)(col + 1), i);

            int from = i;
            if (col != last)
            {
                // Entering a column stores the extremes gathered since the previous change.
                writeColumn (col, runningMin, runningMax);
                last = col;
                runningMin = runningMax = source.at (i);
                ++from;
            }
            source.gather (from, end, runningMin, runningMax);
            i = end;
            wrapAt (i);
        }
        pos = positionOf (numSamples);
        if (!(pos >= 0.0 && pos < widthD))
            pos = wrapPosition (pos, columns);
    }
    else
    {
        int first = 0;
        // A block longer than one sweep: only its last (width / step) + 2 samples can show.
        if ((double)numSamples * step >= widthD + 1.0)
        {
            const int keep = (int)(widthD / step) + 2;
            if (keep < numSamples)
            {
                first = numSamples - keep;
                pos = wrapPosition (std::fmod ((double)first * step + pos, widthD), columns);
                last = (int)pos - 1;
            }
        }

        int col = std::min ((int)pos, columns - 1);
        for (int i = first; i < numSamples; ++i)
        {
            const float v = source.at (i);
            for (int c = last + 1; c <= col; ++c)
                writeColumn (c, runningMin, runningMax);
            last = col;
            runningMin = runningMax = v;

            pos = pos + step;
            if (pos >= widthD)
            {
                for (int c = last + 1; c < columns; ++c)
                    writeColumn (c, v, v);
                // A step longer than the whole width lands anywhere in the next sweep.
                pos = wrapPosition (pos - widthD, columns);
                last = -1;
            }
            col = std::min ((int)pos, columns - 1);
        }
    }

    lastColumn = last;
    position.store (pos, std::memory_order_relaxed);
}

} // namespace tw
