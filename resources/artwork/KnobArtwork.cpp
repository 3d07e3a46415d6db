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
} // namespace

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

} // namespace tw::Artwork
