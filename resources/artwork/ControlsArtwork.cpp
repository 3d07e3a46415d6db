#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

void paintMidiLearnRemove (juce::Graphics& g, const Frame& frame)
{
    // A small cross on the learn popup's accent face: dark at rest, white under the mouse.
    const bool over = frame.index == 1;
    const auto area = juce::Rectangle<float> ((float)frame.width, (float)frame.height).reduced (2.0f);
    if (over)
    {
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillEllipse (area.expanded (1.5f));
    }
    g.setColour (over ? juce::Colours::white : juce::Colours::black.withAlpha (0.8f));
    const float stroke = 1.6f;
    g.drawLine (area.getX() + 0.5f, area.getY() + 0.5f, area.getRight() - 0.5f, area.getBottom() - 0.5f,
                stroke);
    g.drawLine (area.getRight() - 0.5f, area.getY() + 0.5f, area.getX() + 0.5f, area.getBottom() - 0.5f,
                stroke);
}

} // namespace tw::Artwork
