#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

namespace
{
// The editor draws a knob's value arc on a ring of this radius around the frame's centre: for a
// frame of f pixels drawn 6 px into a component f + 11 wide, the radius is (f + 12 - 2 x) / 2 with
// x the arc inset (11 for small knobs, 13 for large ones).
float arcRadius (float frameSize, float inset)
{
    return (frameSize + 12.0f - 2.0f * inset) * 0.5f;
}

constexpr float kSmallKnobInset = 11.0f;
constexpr float kLargeKnobInset = 13.0f;
} // namespace

// The factories' default strip: each frame carries its own light.
void paintSmallKnobFrame (juce::Graphics& g, const Frame& frame)
{
    const auto size = (float)frame.width;
    drawKnobFrame (g, size, arcRadius (size, kSmallKnobInset), frame.value(), true);
}

void paintSmallKnobFrameDisabled (juce::Graphics& g, const Frame& frame)
{
    const auto size = (float)frame.width;
    drawKnobFrame (g, size, arcRadius (size, kSmallKnobInset), frame.value(), false);
}

// The large strip: its light is the overlay's, drawn over every frame by the knob.
void paintLargeKnobFrame (juce::Graphics& g, const Frame& frame)
{
    const auto size = (float)frame.width;
    drawKnobFrame (g, size, arcRadius (size, kLargeKnobInset), frame.value(), true, false);
}

void paintLargeKnobFrameDisabled (juce::Graphics& g, const Frame& frame)
{
    const auto size = (float)frame.width;
    drawKnobFrame (g, size, arcRadius (size, kLargeKnobInset), frame.value(), false, false);
}

void paintLargeKnobOverlay (juce::Graphics& g, const Frame& frame)
{
    const auto size = (float)frame.width;
    drawKnobSheen (g, size, arcRadius (size, kLargeKnobInset), true);
}

void paintLargeKnobOverlayDisabled (juce::Graphics& g, const Frame& frame)
{
    const auto size = (float)frame.width;
    drawKnobSheen (g, size, arcRadius (size, kLargeKnobInset), false);
}

} // namespace tw::Artwork
