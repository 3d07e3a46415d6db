#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

void paintModulateButton (juce::Graphics& g, const Frame& frame)
{
    // The key of a modulated knob: a small wave on the product's key face; the frames are at
    // rest, under the mouse, on (its panel on show) and on under the mouse.
    const auto look = onOffHoverLook (frame.index);
    const auto area = juce::Rectangle<float> ((float)frame.width, (float)frame.height).reduced (1.0f);
    drawButtonFace (g, area, look);

    juce::Path wave;
    const float left = area.getX() + 3.5f, right = area.getRight() - 3.5f;
    const float centre = area.getCentreY(), height = area.getHeight() * 0.22f;
    wave.startNewSubPath (left, centre);
    constexpr int steps = 24;
    for (int i = 1; i <= steps; ++i)
    {
        const float t = (float)i / (float)steps;
        wave.lineTo (left + t * (right - left),
                     centre - height * std::sin (t * 2.0f * juce::MathConstants<float>::pi));
    }
    g.setColour (buttonLabelColour (look));
    g.strokePath (wave,
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

} // namespace tw::Artwork
