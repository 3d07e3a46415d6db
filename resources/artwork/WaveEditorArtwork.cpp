/*
 * Paints the wave editor's button marks: the close and enlarge marks are built as paths and handed
 * to drawFrameButton, while the chain-link mark strokes its own path in two passes.
 */
#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

void paintWaveCloseButton (juce::Graphics& g, const Frame&)
{
    // A cross inside a thin ring.
    juce::Path cross;
    cross.startNewSubPath (6.5f, 6.5f);
    cross.lineTo (12.5f, 12.5f);
    cross.startNewSubPath (12.5f, 6.5f);
    cross.lineTo (6.5f, 12.5f);
    drawFrameButton (g, cross);
}

void paintWaveEnlargeButton (juce::Graphics& g, const Frame&)
{
    // Two corner arrows pointing outwards: the editor grows over its panel.
    juce::Path arrows;
    arrows.startNewSubPath (5.0f, 9.0f);
    arrows.lineTo (5.0f, 5.0f);
    arrows.lineTo (9.0f, 5.0f);
    arrows.startNewSubPath (5.0f, 5.0f);
    arrows.lineTo (8.5f, 8.5f);
    arrows.startNewSubPath (14.0f, 10.0f);
    arrows.lineTo (14.0f, 14.0f);
    arrows.lineTo (10.0f, 14.0f);
    arrows.startNewSubPath (14.0f, 14.0f);
    arrows.lineTo (10.5f, 10.5f);
    drawFrameButton (g, arrows, false);
}

void paintWaveLinkMark (juce::Graphics& g, const Frame&)
{
    // Two interlocked links of a chain, diagonal, in the accent.
    const juce::PathStrokeType stroke (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
    juce::Path links;
    // The two links span x from -5.5 to 2.5 and from -2.5 to 5.5, overlapping by 5 and centred
    // together on the origin.
    links.addRoundedRectangle (-5.5f, -2.6f, 8.0f, 5.2f, 2.6f);
    links.addRoundedRectangle (-2.5f, -2.6f, 8.0f, 5.2f, 2.6f);
    // Rotating first and translating after turns the pair about its own centre, then puts that
    // centre at (8, 8).
    const auto placed =
        juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f).translated (8.0f, 8.0f);
    // The wider dark stroke, set 0.6 lower, goes first so the accent stroke covers all but its
    // lower edge, leaving a shadow.
    g.setColour (juce::Colours::black.withAlpha (0.5f));
    g.strokePath (links, juce::PathStrokeType (3.0f), placed.translated (0.0f, 0.6f));
    g.setColour (Palette::accent());
    g.strokePath (links, stroke, placed);
}

} // namespace tw::Artwork
