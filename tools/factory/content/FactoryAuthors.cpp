/*
 * Draws each factory author's profile picture and fills the author records. drawPicture clears an
 * 80 by 80 image, paints the shared frame and then the author's motif function on top, and encodes
 * the result as PNG. makeAuthor sets name, teaser and website and attaches that drawing.
 * makeFactoryAuthors builds one record per name constant: vendor, first designer, second designer.
 */
#include "tools/factory/FactoryContent.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"
#include "tools/factory/content/FactoryAuthorNames.h"

#include <juce_graphics/juce_graphics.h>

namespace tw::factory
{

namespace
{
constexpr int kPictureSize = 80;

// The emblems share one frame: a dark disc with a thin ring in the dimmed accent; each author's
// motif sits inside it in the accent colour.
const juce::Colour kBackground{0xFF1B1B1Bu};
const juce::Colour kDisc{0xFF262626u};

void drawFrame (juce::Graphics& g, juce::Rectangle<float> area)
{
    g.fillAll (kBackground);
    // Inset 4 pixels, the disc spans 4..76 on both axes. Its gradient runs from a lighter shade of
    // the disc colour at the top down to the disc colour at the bottom.
    const auto disc = area.reduced (4.0f);
    g.setGradientFill (juce::ColourGradient (kDisc.brighter (0.15f), disc.getCentreX(), disc.getY(), kDisc,
                                             disc.getCentreX(), disc.getBottom(), false));
    g.fillEllipse (disc);
    g.setColour (juce::Colour (kDimAccentColour));
    g.drawEllipse (disc, 1.5f);
}

// The vendor: the response of a resonant low-pass, flat, peaking and falling away.
void drawResonantCurve (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The box is 46 by 32 pixels, from (17, 24) to (63, 56). The curve stays flat at y 44 for 45 %
    // of the width, climbs to the top at 64 % and falls to the bottom-right corner.
    const auto box = area.reduced (17.0f, 24.0f);
    juce::Path curve;
    curve.startNewSubPath (box.getX(), box.getCentreY() + 4.0f);
    curve.lineTo (box.getX() + box.getWidth() * 0.45f, box.getCentreY() + 4.0f);
    curve.cubicTo (box.getX() + box.getWidth() * 0.55f, box.getCentreY() + 4.0f,
                   box.getX() + box.getWidth() * 0.58f, box.getY(), box.getX() + box.getWidth() * 0.64f,
                   box.getY());
    curve.cubicTo (box.getX() + box.getWidth() * 0.70f, box.getY(), box.getX() + box.getWidth() * 0.74f,
                   box.getBottom(), box.getRight(), box.getBottom());

    // The wide translucent stroke goes down first as a glow, and the thin accent stroke draws the
    // line on top of it; in the other order the glow would cover the line.
    g.setColour (juce::Colour (kDimAccentColour).withAlpha (0.5f));
    g.strokePath (curve,
                  juce::PathStrokeType (6.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.setColour (kAccentColour);
    g.strokePath (curve,
                  juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The first designer: an envelope, a quick rise and a long fall, as a follower answers a note.
void drawEnvelope (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The box is 44 by 36 pixels from (18, 22), so the peak sits at x 18 + 0.2 * 44 = 26.8.
    const auto box = area.reduced (18.0f, 22.0f);
    const float peakX = box.getX() + box.getWidth() * 0.2f;
    juce::Path outline;
    outline.startNewSubPath (box.getBottomLeft());
    outline.quadraticTo (box.getX() + box.getWidth() * 0.1f, box.getY(), peakX, box.getY());
    outline.cubicTo (box.getX() + box.getWidth() * 0.45f, box.getY(), box.getX() + box.getWidth() * 0.5f,
                     box.getBottom(), box.getRight(), box.getBottom());

    // The fill uses a closed copy that runs back along the bottom. The stroke uses the open
    // outline, so no line appears along the bottom, and it comes after the fill to stay on top.
    juce::Path filled (outline);
    filled.closeSubPath();
    g.setGradientFill (juce::ColourGradient (juce::Colour (kDimAccentColour).withAlpha (0.8f), peakX,
                                             box.getY(), juce::Colour (kDimAccentColour).withAlpha (0.1f),
                                             peakX, box.getBottom(), false));
    g.fillPath (filled);
    g.setColour (kAccentColour);
    g.strokePath (outline,
                  juce::PathStrokeType (2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// The second designer: a row of gate steps of different heights.
void drawSteps (juce::Graphics& g, juce::Rectangle<float> area)
{
    const float heights[] = {0.55f, 0.25f, 0.9f, 0.4f, 0.7f};
    const auto box = area.reduced (22.0f, 22.0f);
    // The 36-pixel box splits into five 7.2-pixel slots. Each bar is inset 1 pixel on both sides,
    // leaving 2-pixel gaps, and rises from the bottom by its fraction of the height.
    const float width = box.getWidth() / (float)std::size (heights);
    for (size_t i = 0; i < std::size (heights); ++i)
    {
        const float h = box.getHeight() * heights[i];
        const juce::Rectangle<float> bar (box.getX() + width * (float)i + 1.0f, box.getBottom() - h,
                                          width - 2.0f, h);
        // Even bars take the accent, odd ones the dimmed accent.
        g.setColour (i % 2 == 0 ? kAccentColour : juce::Colour (kDimAccentColour));
        g.fillRoundedRectangle (bar, 1.5f);
    }
}

juce::MemoryBlock drawPicture (void (*motif) (juce::Graphics&, juce::Rectangle<float>))
{
    juce::Image image (juce::Image::ARGB, kPictureSize, kPictureSize, true, juce::SoftwareImageType());
    {
        juce::Graphics g (image);
        const auto area = image.getBounds().toFloat();
        drawFrame (g, area);
        motif (g, area);
    }
    juce::MemoryOutputStream png;
    juce::PNGImageFormat().writeImageToStream (image, png);
    return png.getMemoryBlock();
}

FactoryAuthor makeAuthor (const char* name, const char* teaser, const char* website,
                          void (*motif) (juce::Graphics&, juce::Rectangle<float>))
{
    FactoryAuthor author;
    author.name = name;
    author.teaser = teaser;
    author.website = website;
    author.picturePng = drawPicture (motif);
    return author;
}
} // namespace

// The social-network fields stay empty: the profiles link only to pages on the reserved
// example.com host, never to an account that might belong to somebody.
std::vector<FactoryAuthor> makeFactoryAuthors()
{
    // The archive builder accepts a preset only if its author matches one of these names exactly.
    // It rejects an empty or repeated name.
    return {
        makeAuthor (kVendorName,
                    "We make Tarnwhistler. These presets show what two filters, twenty LFOs and your own "
                    "drawn waves can do. Load one, then make it yours.",
                    "example.com/quorvinta", drawResonantCurve),
        makeAuthor (kFirstDesignerName,
                    "Sound designer at Quorvinta. I like filters that listen: envelope wahs, plucks on "
                    "every note and resonance with a little grit.",
                    "example.com/isaura-pendlow", drawEnvelope),
        makeAuthor (kSecondDesignerName,
                    "Sound designer at Quorvinta. Gates, steps and stutters locked to the beat, and a few "
                    "experiments that never sit still.",
                    "example.com/velko-marrindt", drawSteps),
    };
}

} // namespace tw::factory
