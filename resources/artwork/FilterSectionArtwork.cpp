#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

void paintFilterSectionMenu (juce::Graphics& g, const Frame& frame)
{
    // The closed list at rest and under the mouse; the editor draws the item and its icon.
    drawMenuFace (g, {(float)frame.width, (float)frame.height}, frame.index == 1, true);
}

void paintCutoffLinkButton (juce::Graphics& g, const Frame& frame)
{
    // Two chain links on the product's key face; the frames are at rest, under the mouse, on
    // (the cutoffs move together) and on under the mouse.
    const auto look = onOffHoverLook (frame.index);
    const auto area = juce::Rectangle<float> ((float)frame.width, (float)frame.height).reduced (0.5f);
    drawButtonFace (g, area, look);

    const float linkWidth = 7.0f, linkHeight = 5.0f, overlap = 2.0f;
    const float left = area.getCentreX() - linkWidth + overlap * 0.5f;
    const float top = area.getCentreY() - linkHeight * 0.5f;
    g.setColour (buttonLabelColour (look));
    g.drawRoundedRectangle (left, top, linkWidth, linkHeight, 2.4f, 1.3f);
    g.drawRoundedRectangle (left + linkWidth - overlap, top, linkWidth, linkHeight, 2.4f, 1.3f);
}

} // namespace tw::Artwork
