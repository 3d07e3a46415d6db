#include "editor/window/ModulationUnderlay.h"

#include "editor/widgets/ImagePanel.h"

#include <ArtworkData.h>

namespace tw
{

ModulationUnderlay::ModulationUnderlay (ControlEditor& editor)
    : Control (editor, this), large (decodeImage (ArtworkData::ModulationUnderlayLarge_png,
                                                  ArtworkData::ModulationUnderlayLarge_pngSize)),
      small (decodeImage (ArtworkData::ModulationUnderlaySmall_png,
                          ArtworkData::ModulationUnderlaySmall_pngSize))
{
    setInterceptsMouseClicks (false, false);
}

void ModulationUnderlay::setTarget (juce::Rectangle<int> knobBounds)
{
    if (knobBounds == target)
        return;
    repaint (getGlowBounds());
    target = knobBounds;
    repaint (getGlowBounds());
}

juce::Rectangle<int> ModulationUnderlay::getGlowBounds() const noexcept
{
    if (target.getWidth() <= 0)
        return {};
    // The underlay lies 23 pixels below the top of the page: these offsets put the glow just above
    // and around the knob's frame and labels.
    if (target.getWidth() < kSmallKnobLimit)
        return small.getBounds().withPosition (target.getX() - 1, target.getY() - 28);
    return large.getBounds().withPosition (target.getX() - 4, target.getY() - 30);
}

void ModulationUnderlay::paint (juce::Graphics& g)
{
    const auto glow = getGlowBounds();
    if (glow.isEmpty())
        return;
    // Half opacity: the glow lifts the knob from the page without hiding its panel.
    g.setColour (juce::Colour (0x7F000000));
    g.drawImageAt (target.getWidth() < kSmallKnobLimit ? small : large, glow.getX(), glow.getY());
}

} // namespace tw
