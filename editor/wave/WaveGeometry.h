#pragma once

#include <algorithm>

namespace tw
{

// The drawing area of a wave editor and the mapping between its pixels and point values. The
// component is width x height pixels; the wave is drawn between a horizontal margin xm on each
// side (the neighbouring cycles show there) and a vertical margin ym above and below. A point's X
// is one of kSteps positions in the cycle, its Y a value 0..1 with 1 at the top.
struct WaveArea
{
    static constexpr int kSteps = 8192;
    static constexpr int kMaxX = kSteps - 1;
    static constexpr int kVerticalMargin = 11;

    int width = 0;
    int height = 0;
    int xm = 0;
    int ym = kVerticalMargin;

    // W and H, the drawing area's size.
    int drawWidth() const noexcept { return width - 2 * xm; }
    int drawHeight() const noexcept { return height - 2 * ym; }

    // Where a point lies, in float pixels; truncate where a whole pixel is needed.
    float pixelX (int x) const noexcept
    {
        return (float)xm + (float)drawWidth() * (float)x * (1.0f / (float)kSteps);
    }
    float pixelY (float y) const noexcept { return (float)ym + (1.0f - y) * (float)drawHeight(); }

    // The X of a pixel column (not clamped: columns in the margins give values outside 0..8191)
    // and the Y of a pixel row, clamped to 0..1. An empty area gives 0.
    int xFromPixel (int px) const noexcept
    {
        const int w = drawWidth();
        return w > 0 ? ((px - xm) * kSteps) / w : 0;
    }
    float yFromPixel (int py) const noexcept
    {
        const int h = drawHeight();
        return h > 0 ? std::clamp (1.0f - (float)(py - ym) / (float)h, 0.0f, 1.0f) : 0.0f;
    }

    // Whether a pixel column lies in the drawing area (xm <= px < width - xm).
    bool containsColumn (int px) const noexcept { return px >= xm && px < width - xm; }
};

} // namespace tw
