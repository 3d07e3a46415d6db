// The wave editor's view: grid, oscilloscope traces, oscillator position, rendered curve with the
// neighbouring cycles, points and the marks of an edit; the refresh tick and the layout.

#include "editor/wave/WaveControl.h"

#include "core/processor/AudioProcessorBase.h"
#include "core/scope/OscilloscopeProcessor.h"
#include "editor/wave/Selection.h"
#include "editor/widgets/AudioEditorBase.h"

#include <algorithm>
#include <cmath>

namespace tw
{

namespace
{
// Vertical lines at xm + i W / n for i = 1..n-1 and horizontal lines at ym + i H / rows for
// i = 0..rows, positions summed in float and truncated.
void gridLayer (juce::Graphics& g, const WaveArea& area, int columns, int rows, juce::Colour colour)
{
    // With w = 320 and 64 columns the step is 5, so the vertical lines fall at xm + 5, xm + 10, …
    // xm + 315. Vertical lines are skipped when the area has no inner height; the horizontal ones
    // always span the full width, margins included.
    g.setColour (colour);
    const int w = area.drawWidth(), h = area.drawHeight();
    const int lineTop = area.ym + 1;
    const int lineHeight = (area.height - area.ym) - (area.ym + 1);
    if (lineHeight > 0)
    {
        const float step = (float)w / (float)columns;
        float x = (float)area.xm;
        for (int i = 1; i < columns; ++i)
        {
            x += step;
            g.fillRect ((int)x, lineTop, 1, lineHeight);
        }
    }
    const float step = (float)h / (float)rows;
    float y = (float)area.ym;
    for (int i = 0; i <= rows; ++i)
    {
        g.fillRect (0, (int)y, area.width, 1);
        y += step;
    }
}

int tableIndex (float position)
{
    // Truncates a float position into an index into rendered, kept within 0..kMaxX.
    return std::clamp ((int)position, 0, WaveArea::kMaxX);
}
} // namespace

// ---- layout and refresh ------------------------------------------------------------------------

void WaveControl::resized()
{
    updateLayout();
}

PortViewBuffer* WaveControl::traceBuffer (int index) const noexcept
{
    return traces != nullptr ? &traces->buffer (index) : nullptr;
}

void WaveControl::updateLayout()
{
    // Each trace buffer holds one column per drawing pixel; a width change resets it, and a zero
    // width leaves the buffers as they are.
    const int w = getArea().drawWidth();
    for (int i = 0; i < ScopeTrace::kNumBuffers; ++i)
        if (auto* buffer = traceBuffer (i); buffer != nullptr && w > 0 && buffer->getWidth() != w)
        {
            buffer->reset();
            buffer->setWidth (w);
        }
    // Resizing moves the points' pixels, so the box is refitted to them.
    updateSelection (true);
    repaint();
}

void WaveControl::setHighlighted (bool shouldBeHighlighted)
{
    if (highlighted == shouldBeHighlighted)
        return;
    highlighted = shouldBeHighlighted;
    repaint();
}

void WaveControl::tick()
{
    if (!isValidWave (wave))
        return;
    bool changed = false;
    // The curve table is copied only when its display was flagged as updated.
    if (data.isDisplayUpdated (wave))
        changed = data.readDisplay (wave, rendered.data()) || changed;

    // The position is read even while the control is hidden, so previous is accurate once it shows
    // again.
    const auto position = editor.getAudioProcessor().getWavePositionIndicators().read (wave);
    const auto previous = shownPosition;
    const bool moved = position.valid != shownPosition.valid ||
                       (position.valid && (position.position != shownPosition.position ||
                                           position.trailStart != shownPosition.trailStart));
    shownPosition = position;

    // Only what changed is drawn again: everything for a new curve, new traces or switches, else
    // where the position's trail was and is.
    if (!isVisibleWithParents (*this))
        return;
    changed = traceDisplayChanged() || changed;
    if (changed)
    {
        repaint();
    }
    else if (moved)
    {
        // Clears both where the trail was and where it is now.
        for (const auto& r : positionBounds (previous))
            repaint (r);
        for (const auto& r : positionBounds (shownPosition))
            repaint (r);
    }
}

bool WaveControl::traceDisplayChanged()
{
    // Packs the switches into bits (left 1, right 2, triplets 4), so left with triplets gives 5.
    const int switches =
        (data.showLeftChannel ? 1 : 0) | (data.showRightChannel ? 2 : 0) | (data.showTriplets ? 4 : 0);
    bool changed = switches != seenSwitches;
    seenSwitches = switches;
    // With neither channel shown, zoom and buffers are not inspected at all.
    if (traces == nullptr || (!data.showLeftChannel && !data.showRightChannel))
        return changed;

    const float zoom = traces->inputLeft.zoom != nullptr ? traces->inputLeft.zoom->get() : 0.0f;
    changed = zoom != seenZoom || changed;
    seenZoom = zoom;
    const int w = juce::jmax (0, getArea().drawWidth());
    // Buffers 0 and 2 follow the left switch, buffers 1 and 3 the right one.
    const bool shown[ScopeTrace::kNumBuffers] = {data.showLeftChannel, data.showRightChannel,
                                                 data.showLeftChannel, data.showRightChannel};
    for (int i = 0; i < ScopeTrace::kNumBuffers; ++i)
        if (shown[i])
            changed = !traceWatches[(size_t)i].changed (traces->buffer (i), w).isEmpty() || changed;
    return changed;
}

juce::RectangleList<int> WaveControl::positionBounds (const WavePosition& position) const
{
    juce::RectangleList<int> bounds;
    const auto area = getArea();
    if (!position.valid || area.drawWidth() <= 0)
        return bounds;
    // As paintPosition draws it, with two pixels to spare for the anti-aliased edges.
    const float w = (float)area.drawWidth(), x0 = (float)area.xm;
    const float start = std::clamp (position.trailStart, 0.0f, 1.0f);
    const float end = std::clamp (position.position, 0.0f, 1.0f);
    auto add = [&] (float from, float to)
    {
        const int left = (int)std::floor (x0 + from * w) - 2;
        const int right = (int)std::ceil (x0 + to * w) + 2;
        bounds.add ({left, 0, right - left, area.height});
    };
    // A wrapped trail, e.g. start 0.9 and end 0.1, needs two strips: 0.9..1 and 0..0.1.
    if (end >= start)
    {
        add (start, end);
    }
    else
    {
        add (start, 1.0f);
        add (0.0f, end);
    }
    return bounds;
}

// ---- painting -------------------------------------------------------------------------------------

juce::Colour WaveControl::curveColour() const
{
    // While processing is released, the curve and trail are drawn desaturated and darker.
    return stopped ? colour.withMultipliedSaturation (0.1f).withMultipliedBrightness (0.8f) : colour;
}

void WaveControl::paint (juce::Graphics& g)
{
    const auto area = getArea();
    const auto c = curveColour();

    // The drawing order puts the grid, traces and trail underneath, then the crosshair, the curve,
    // the margin lines and the step preview, and the points on top.
    paintGrid (g, area);
    if (data.showLeftChannel || data.showRightChannel)
        paintTraces (g, area);
    paintPosition (g, area);

    if (highlighted && linkMark.isValid())
        g.drawImageAt (linkMark, area.width - 18, 2);

    if (readoutShown)
    {
        g.setColour (juce::Colour (0xFFA0A0A0));
        g.fillRect ((int)(readoutX * (float)area.drawWidth() + (float)area.xm + 0.01f), 0, 1, area.height);
        g.fillRect (0, (int)((float)area.drawHeight() * (1.0f - readoutY) + (float)area.ym), area.width, 1);
    }

    paintCurve (g, area, c);

    if (area.xm > 0)
    {
        g.setColour (juce::Colour (0x59FFFFFF));
        const int lineHeight = (area.height - area.ym) - (area.ym + 1);
        if (lineHeight > 0)
        {
            g.fillRect (area.xm, area.ym + 1, 1, lineHeight);
            g.fillRect (area.width - area.xm, area.ym + 1, 1, lineHeight);
        }
    }

    if (previewShown)
    {
        const juce::Colour mark (0xFFDDDDDD);
        g.setColour (mark);
        // The line between the two preview circles is drawn only when there is room between their
        // 3.5-pixel radii.
        if (previewX2 - 3.5f > previewX1 + 3.5f)
            g.fillRect (juce::Rectangle<float> (previewX1 + 3.5f, (float)(int)(previewY + 0.5f),
                                                previewX2 - previewX1 - 7.0f, 1.0f));
        const float cy = previewY + 0.5f;
        g.setColour (colour.withAlpha ((juce::uint8)0x66));
        g.fillEllipse (previewX1 - 3.5f, cy - 3.5f, 7.0f, 7.0f);
        g.fillEllipse (previewX2 - 3.5f, cy - 3.5f, 7.0f, 7.0f);
        g.setColour (mark);
        g.drawEllipse (previewX1 - 3.5f, cy - 3.5f, 7.0f, 7.0f, 1.0f);
        g.drawEllipse (previewX2 - 3.5f, cy - 3.5f, 7.0f, 7.0f, 1.0f);
    }

    paintPoints (g, area, c);
}

void WaveControl::paintGrid (juce::Graphics& g, const WaveArea& area) const
{
    const bool triplets = data.showTriplets;
    // Three layers from fine to coarse, each more opaque than the one before.
    gridLayer (g, area, triplets ? 48 : 64, triplets ? 12 : 16, juce::Colour (0x08FFFFFF));
    gridLayer (g, area, triplets ? 12 : 16, 4, juce::Colour (0x0CFFFFFF));
    gridLayer (g, area, triplets ? 3 : 4, 4, juce::Colour (0x14FFFFFF));
}

void WaveControl::paintTraces (juce::Graphics& g, const WaveArea& area) const
{
    if (traces == nullptr)
        return;
    const juce::Colour input (0x38787878);
    const auto output = colour.interpolatedWith (juce::Colours::white, 0.9f)
                            .withAlpha ((juce::uint8)0x70)
                            .withMultipliedBrightness (0.8f)
                            .withMultipliedAlpha (0.64f);
    const float h = (float)area.height, ym = (float)area.ym;

    if (data.showLeftChannel && data.showRightChannel)
    {
        // With both channels shown, each channel gets half the height, centred at a quarter and
        // three quarters, inset by the margin.
        const float upper = h * 0.25f + ym * 0.5f;
        const float lower = h * 0.75f - ym * 0.5f;
        const float half = h * 0.25f + ym * 0.5f - ym - 4.0f;
        g.setColour (input);
        drawScopeTrace (g, traces->inputLeft, upper, half);
        drawScopeTrace (g, traces->inputRight, lower, half);
        g.setColour (output);
        drawScopeTrace (g, traces->outputLeft, upper, half);
        drawScopeTrace (g, traces->outputRight, lower, half);
        return;
    }

    const bool left = data.showLeftChannel;
    const float centre = h * 0.5f;
    const float half = h * 0.5f - ym - 1.0f;
    g.setColour (input);
    drawScopeTrace (g, left ? traces->inputLeft : traces->inputRight, centre, half);
    g.setColour (output);
    drawScopeTrace (g, left ? traces->outputLeft : traces->outputRight, centre, half);
}

void WaveControl::drawScopeTrace (juce::Graphics& g, const PortViewBuffer& buffer, float centre,
                                  float halfHeight) const
{
    // The zoom is exponential: zoom 0 gives 2^0 / 32 = 1/32, and each 1/13 of zoom doubles the
    // scale.
    const float scale = buffer.zoom != nullptr ? std::exp2 (13.0f * buffer.zoom->get()) / 32.0f : 2.828427f;
    const auto area = getArea();
    if (area.xm >= area.width - area.xm)
        return;
    // Only the columns inside the clip: a tick often redraws just the position's trail.
    const auto clip = g.getClipBounds();
    // One column of margin on each side, so an edge column partly inside the clip is still drawn.
    const int from = std::max (0, clip.getX() - area.xm - 1);
    const int to = std::min (area.drawWidth(), clip.getRight() - area.xm + 1);
    // Neighbouring columns with the same extremes are one bar as wide as the run (the same
    // pixels as column by column: the bars' sides lie on whole pixels), so a silent trace is a
    // few fills, not one per column.
    int runStart = from;
    // runBottom starts below runTop, so fillRun draws nothing before the first column sets a real
    // run.
    float runTop = 0.0f, runBottom = -1.0f;
    auto fillRun = [&] (int end)
    {
        if (end > runStart && runBottom >= runTop)
            g.fillRect (juce::Rectangle<float> ((float)(area.xm + runStart), runTop, (float)(end - runStart),
                                                runBottom + 1.0f - runTop));
    };
    for (int i = from; i < to; ++i)
    {
        // Samples are clipped to ±1 after scaling, so a trace never leaves its half-height band.
        const float top = centre - std::min (1.0f, buffer.getColumnMax (i) * scale) * halfHeight;
        const float bottom = centre - std::max (-1.0f, buffer.getColumnMin (i) * scale) * halfHeight;
        if (i == from || top != runTop || bottom != runBottom)
        {
            fillRun (i);
            runStart = i;
            runTop = top;
            runBottom = bottom;
        }
    }
    fillRun (to);
}

// The oscillator's position: a trail that fades in from where the oscillator was a moment ago to
// where it is, wrapping past the right edge when it started near the end of the cycle.
void WaveControl::paintPosition (juce::Graphics& g, const WaveArea& area) const
{
    if (!shownPosition.valid || area.drawWidth() <= 0)
        return;
    const float w = (float)area.drawWidth();
    const float top = (float)area.ym, height = (float)area.drawHeight();
    const float start = std::clamp (shownPosition.trailStart, 0.0f, 1.0f);
    const float end = std::clamp (shownPosition.position, 0.0f, 1.0f);
    // The trail's length counts the wrap: a start of 0.9 and an end of 0.1 give 0.2.
    const float length = end >= start ? end - start : end + 1.0f - start;
    if (length <= 0.0f)
        return;

    const auto full = curveColour().withAlpha (0.2f);
    const auto clear = full.withAlpha (0.0f);
    const float x0 = (float)area.xm;
    // The gradient runs over the trail's whole length; a wrapped trail draws its two pieces
    // with the same gradient moved by one width.
    auto drawPiece = [&] (float from, float to, float shift)
    {
        if (to <= from)
            return;
        // With start 0.9, length 0.2 and w 400, the gradient runs from x0 + 360 to x0 + 440; the
        // wrapped piece shifts it to x0 − 40 .. x0 + 40, so its colour continues seamlessly.
        const float gradientStart = x0 + (start + shift) * w;
        juce::ColourGradient gradient (clear, gradientStart, 0.0f, full, gradientStart + length * w, 0.0f,
                                       false);
        g.setGradientFill (gradient);
        g.fillRect (juce::Rectangle<float> (x0 + from * w, top, (to - from) * w, height));
    };
    if (end >= start)
    {
        drawPiece (start, end, 0.0f);
    }
    else
    {
        drawPiece (start, 1.0f, 0.0f);
        drawPiece (0.0f, end, -1.0f);
    }
    g.setColour (full.withAlpha (0.5f));
    // A one-pixel line centred on the current position.
    g.fillRect (juce::Rectangle<float> (x0 + end * w - 0.5f, top, 1.0f, height));
}

void WaveControl::paintCurve (juce::Graphics& g, const WaveArea& area, juce::Colour c) const
{
    const int w = area.drawWidth();
    if (w <= 0)
        return;
    // A rendered value of ±1 maps to the edges of the drawing area, and each pixel column advances
    // kSteps / w along the table.
    const float centre = (float)(area.height / 2);
    const float a = (float)((area.height - 2 * area.ym) / 2);
    const float step = (float)WaveArea::kSteps / (float)w;
    auto yAt = [&] (float position) { return centre - rendered[(size_t)tableIndex (position)] * a; };

    const juce::PathStrokeType wide (2.5f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    const juce::PathStrokeType narrow (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    // Only the part of the curve near the clip: a tick redraws just the position's trail. A
    // stroke reaches at most a few pixels past its points (half its width, a mitred corner), so
    // the columns kCurveMargin beyond the clip draw the same pixels inside it as the whole
    // curve. The positions are summed from the start as for the whole curve, to the same values.
    constexpr int kCurveMargin = 8;
    const auto clip = g.getClipBounds();
    const int first = std::max (0, clip.getX() - area.xm - kCurveMargin);
    const int last = std::min (w - 1, clip.getRight() - area.xm + kCurveMargin);
    juce::Path main;
    float position = 0.0f;
    // The sub-path begins at column 0 only when the clip reaches it; otherwise it starts at first,
    // while position is still summed from 0 for the skipped columns.
    if (first == 0)
        main.startNewSubPath ((float)area.xm, yAt (0.0f));
    for (int k = 1; k < w; ++k)
    {
        position += step;
        if (k == first)
            main.startNewSubPath ((float)(area.xm + k), yAt (position));
        else if (k > first && k <= last)
            main.lineTo ((float)(area.xm + k), yAt (position));
    }
    g.setColour (c);
    if (first <= last)
        g.strokePath (main, wide);
    // The curve's last point, where the right margin's copy starts.
    const auto end = juce::Point<float> ((float)(area.xm + w - 1), yAt (position));

    const auto c2 = c.withMultipliedSaturation (0.4f).withMultipliedBrightness (0.3f);
    g.setColour (c2);
    // The margins show the neighbouring cycles in a dimmer colour: the right one continues with
    // the table's start, the left one walks back from its end.
    if (area.xm > 0)
    {
        juce::Path right;
        right.startNewSubPath (end);
        position = 0.0f;
        for (int k = 0; k < area.xm; ++k)
        {
            right.lineTo ((float)(area.xm + w + k), yAt (position));
            position += step;
        }
        g.strokePath (right, wide);

        juce::Path left;
        left.startNewSubPath ((float)area.xm, yAt (0.0f));
        position = (float)WaveArea::kSteps;
        for (int k = 1; k <= area.xm; ++k)
        {
            position -= step;
            // Stops at the table's start when the margin is wider than one cycle.
            left.lineTo ((float)(area.xm - k), yAt (std::max (position, 0.0f)));
        }
        g.strokePath (left, narrow);
    }
}

void WaveControl::paintPoints (juce::Graphics& g, const WaveArea& area, juce::Colour d) const
{
    if (!isValidWave (wave))
        return;
    const auto& s = mirror (wave);
    // The halo is more opaque while a point is being dragged.
    const auto halo = d.withSaturation (1.0f).withAlpha ((juce::uint8) (dragging ? 0xB3 : 0x66));
    const auto grey = d.withSaturation (0.0f);
    const juce::Colour shade (0x99000000);
    const juce::Colour white (0xF0FFFFFF);

    auto circle = [] (float cx, float cy, float diameter)
    { return juce::Rectangle<float> (cx - diameter * 0.5f, cy - diameter * 0.5f, diameter, diameter); };

    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        const int type = s.type[slot];
        // Type 0 slots are not drawn.
        if (type == 0)
            continue;
        const float px = area.pixelX (s.x[slot]);
        const float py = area.pixelY (s.y[slot]);
        // A point outside the clip (with its widest halo and stroke) draws nothing in it.
        if (!g.clipRegionIntersects (circle (px, py, 32.0f).getSmallestIntegerContainer()))
            continue;
        const bool hovered = slot == hoveredPoint;

        // Smooth points are drawn as rings; the other types are filled, with Sharp points larger.
        if (type == (int)WavePointType::Smooth)
        {
            if (hovered)
            {
                const float radius = dragging ? 5.5f : 6.0f;
                g.setColour (halo);
                g.drawEllipse (circle (px, py, 2.0f * radius), dragging ? 3.5f : 4.0f);
            }
            g.setColour (shade);
            g.drawEllipse (circle (px, py, 7.0f), 1.0f);
            g.drawEllipse (circle (px, py, 3.0f), 1.0f);
            g.setColour (juce::Colour (0xFFE0E0E0));
            g.drawEllipse (circle (px, py, 5.0f), 1.0f);
            continue;
        }

        const bool sharp = type == (int)WavePointType::Sharp;
        if (hovered)
        {
            const float radius = sharp ? (dragging ? 8.5f : 9.5f) : (dragging ? 7.5f : 8.5f);
            g.setColour (halo);
            g.fillEllipse (circle (px, py, 2.0f * radius));
        }
        const float inner = sharp ? 7.0f : 5.0f;
        g.setColour (grey);
        g.drawEllipse (circle (px, py, inner), 1.0f);
        g.setColour (shade);
        g.drawEllipse (circle (px, py, sharp ? 10.0f : 8.0f), 1.5f);
        g.setColour (white);
        g.fillEllipse (circle (px, py, inner));
    }
}

} // namespace tw
