#include "dsp/PortViewBuffer.h"

#include <algorithm>
#include <cmath>

namespace tw
{

PortViewBuffer::PortViewBuffer (AudioNode* parentNode, float rest, float sweepsPerSecond,
                                ParameterRecord* zoomRecord) noexcept
    : AudioNode (parentNode), zoom (zoomRecord), restValue (rest)
{
    for (int c = 0; c < kMaxColumns; ++c)
    {
        columnMin[c].store (rest, std::memory_order_relaxed);
        columnMax[c].store (rest, std::memory_order_relaxed);
    }
    sweepRate.store (sweepsPerSecond, std::memory_order_relaxed);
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
    return columnMin[std::clamp (column, 0, kMaxColumns - 1)].load (std::memory_order_relaxed);
}

float PortViewBuffer::getColumnMax (int column) const noexcept
{
    return columnMax[std::clamp (column, 0, kMaxColumns - 1)].load (std::memory_order_relaxed);
}

void PortViewBuffer::writeColumn (int column, float lo, float hi) noexcept
{
    columnMin[column].store (lo, std::memory_order_relaxed);
    columnMax[column].store (hi, std::memory_order_relaxed);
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

void PortViewBuffer::record (const float* samples, int numSamples) noexcept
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
        int col = std::min ((int)pos, columns - 1);
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = samples[i];
            if (col == last)
            {
                if (v < runningMin)
                    runningMin = v;
                else if (v > runningMax)
                    runningMax = v;
            }
            else
            {
                writeColumn (col, runningMin, runningMax);
                last = col;
                runningMin = runningMax = v;
            }

            pos = pos + step;
            col = (int)pos;
            if (col >= columns)
            {
                pos = pos - widthD;
                col = std::min ((int)pos, columns - 1);
                last = -1;
            }
        }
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
            const float v = samples[i];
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
