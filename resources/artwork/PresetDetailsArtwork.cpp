#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

namespace
{
using R = juce::Rectangle<float>;

// One star of the rating images: five points on a circle of radius `outer`, centred.
juce::Path star (juce::Point<float> centre, float outer)
{
    juce::Path path;
    path.addStar (centre, 5, outer * 0.45f, outer, 0.0f);
    return path;
}
} // namespace

void paintProfileDefaultPicture (juce::Graphics& g, const Frame& frame)
{
    // The outline of a head and shoulders, faint on the picture's own translucent ground: an
    // author without a picture.
    const auto w = (float)frame.width;
    const auto h = (float)frame.height;
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f), 0.0f, 0.0f,
                                             juce::Colours::white.withAlpha (0.02f), 0.0f, h, false));
    g.fillRect (R (w, h));

    g.setColour (Palette::title().withAlpha (0.22f));
    g.fillEllipse (w * 0.5f - 14.0f, h * 0.2f, 28.0f, 30.0f);
    juce::Path shoulders;
    shoulders.startNewSubPath (w * 0.5f - 30.0f, h);
    shoulders.cubicTo (w * 0.5f - 30.0f, h * 0.7f, w * 0.5f - 18.0f, h * 0.62f, w * 0.5f, h * 0.62f);
    shoulders.cubicTo (w * 0.5f + 18.0f, h * 0.62f, w * 0.5f + 30.0f, h * 0.7f, w * 0.5f + 30.0f, h);
    shoulders.closeSubPath();
    g.fillPath (shoulders);
}

// The link buttons' marks are drawn white on transparent: the button tints them for its state
// (grey at rest, lighter under the mouse, faded when the author gave no such link).

void paintLinkWebsite (juce::Graphics& g, const Frame&)
{
    // A globe: a ring, its equator, two parallels and a meridian.
    g.setColour (juce::Colours::white);
    const R globe (3.0f, 3.0f, 14.0f, 14.0f);
    juce::Path lines;
    lines.addEllipse (globe);
    lines.addEllipse (globe.reduced (3.8f, 0.0f));
    lines.startNewSubPath (3.0f, 10.0f);
    lines.lineTo (17.0f, 10.0f);
    lines.startNewSubPath (4.6f, 6.3f);
    lines.lineTo (15.4f, 6.3f);
    lines.startNewSubPath (4.6f, 13.7f);
    lines.lineTo (15.4f, 13.7f);
    g.strokePath (lines, juce::PathStrokeType (1.1f));
}

void paintLinkSoundcloud (juce::Graphics& g, const Frame&)
{
    // A cloud with a row of rising bars in front of it: a page of sounds.
    g.setColour (juce::Colours::white);
    juce::Path cloud;
    cloud.addEllipse (9.0f, 5.0f, 9.0f, 9.0f);
    cloud.addEllipse (6.0f, 8.0f, 6.0f, 6.0f);
    cloud.addRoundedRectangle (8.0f, 10.0f, 11.0f, 5.0f, 2.5f);
    g.fillPath (cloud);
    for (int i = 0; i < 4; ++i)
    {
        const float barHeight = 3.0f + 1.3f * (float)i;
        g.fillRect (R (1.5f + 1.6f * (float)i, 15.0f - barHeight, 0.9f, barHeight));
    }
}

void paintLinkFacebook (juce::Graphics& g, const Frame&)
{
    // A lower-case "f" cut out of a rounded square.
    juce::Path square;
    square.addRoundedRectangle (3.0f, 3.0f, 14.0f, 14.0f, 3.0f);
    juce::Path letter;
    letter.startNewSubPath (13.6f, 6.2f);
    letter.lineTo (12.6f, 6.2f);
    letter.quadraticTo (10.6f, 6.2f, 10.6f, 8.4f);
    letter.lineTo (10.6f, 17.5f);
    letter.startNewSubPath (8.4f, 10.2f);
    letter.lineTo (13.4f, 10.2f);
    juce::Path cut;
    juce::PathStrokeType (2.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath (cut, letter);
    square.addPath (cut);
    square.setUsingNonZeroWinding (false);
    g.setColour (juce::Colours::white);
    g.fillPath (square);
}

void paintLinkTwitter (juce::Graphics& g, const Frame&)
{
    // A small bird in flight: a round body, a raised wing and a beak.
    juce::Path bird;
    bird.startNewSubPath (2.5f, 13.0f);
    bird.quadraticTo (6.0f, 14.5f, 8.5f, 12.5f);
    bird.quadraticTo (4.5f, 12.0f, 4.0f, 9.0f);
    bird.quadraticTo (5.5f, 9.5f, 6.5f, 9.2f);
    bird.quadraticTo (3.5f, 7.5f, 4.2f, 4.5f);
    bird.quadraticTo (7.5f, 8.0f, 11.0f, 8.2f);
    bird.quadraticTo (11.0f, 4.5f, 14.0f, 4.5f);
    bird.quadraticTo (15.5f, 4.5f, 16.2f, 5.6f);
    bird.lineTo (18.0f, 5.0f);
    bird.lineTo (17.0f, 6.6f);
    bird.quadraticTo (17.2f, 13.0f, 10.0f, 15.3f);
    bird.quadraticTo (6.0f, 16.5f, 2.5f, 13.0f);
    bird.closeSubPath();
    g.setColour (juce::Colours::white);
    g.fillPath (bird);
    g.strokePath (bird, juce::PathStrokeType (0.5f));
}

void paintPresetDetailsRating (juce::Graphics& g, const Frame& frame)
{
    // Six stars, one per rating step, in the light grey of the browser's texts: the community's
    // average is shown by cutting the row.
    const float step = (float)frame.width / 6.0f;
    const float centreY = (float)frame.height * 0.5f;
    for (int i = 0; i < 6; ++i)
    {
        const auto shape = star ({step * ((float)i + 0.5f), centreY}, 6.6f);
        g.setColour (Palette::title().withAlpha (0.82f));
        g.fillPath (shape);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.strokePath (shape, juce::PathStrokeType (0.6f));
    }
}

void paintProfilePictureButton (juce::Graphics& g, const Frame& frame)
{
    // The dialog's key face, its word a little smaller than the OK button's: the button is narrow.
    drawWordButton (g, R ((float)frame.width, (float)frame.height), frame.index == 1, "Choose...", 10.5f);
}

void paintProfileRemoveButton (juce::Graphics& g, const Frame& frame)
{
    drawWordButton (g, R ((float)frame.width, (float)frame.height), frame.index == 1, "Remove", 10.5f);
}

} // namespace tw::Artwork
