/*
 * Paints the popup menu's small glyphs: an accent-coloured tick, five filter-response icons and
 * two routing icons. Each filter icon builds a path between the pass-band level kTop and the
 * stop-band level kBottom and hands it to strokeCurve, which lays a faint base line first and then
 * the curve over it. The routing icons draw boxes with drawStage and join them with lines in the
 * same colour. No painter reads its frame, so every state draws alike.
 */
#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

namespace
{
// Filter icons are 21 x 14: a response curve over a faint base line, in the popup's text colour.
constexpr float kIconWidth = 21.0f;
constexpr float kTop = 3.0f;     // the curve's pass-band level
constexpr float kBottom = 12.0f; // the curve's stop-band level

juce::Colour iconColour()
{
    // Full opacity, so the icons stay solid whatever alpha the caption colour carries.
    return Palette::caption().withAlpha (1.0f);
}

void strokeCurve (juce::Graphics& g, const juce::Path& curve)
{
    g.setColour (Palette::hairline().brighter (0.2f));
    // The base line sits one pixel below the stop band (y 13) and runs from x 1 to 20 across the
    // 21-pixel icon.
    g.drawHorizontalLine ((int)kBottom + 1, 1.0f, kIconWidth - 1.0f);
    g.setColour (iconColour());
    g.strokePath (curve,
                  juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// A small box for the routing icons.
void drawStage (juce::Graphics& g, juce::Rectangle<float> box)
{
    g.setColour (iconColour());
    g.drawRoundedRectangle (box, 1.5f, 1.2f);
}
} // namespace

// Drawn in the accent colour rather than iconColour, so the tick stands apart from the icons.
void paintPopupTick (juce::Graphics& g, const Frame&)
{
    juce::Path tick;
    tick.startNewSubPath (1.5f, 5.5f);
    tick.lineTo (4.0f, 8.0f);
    tick.lineTo (8.5f, 2.0f);
    g.setColour (Palette::accent());
    g.strokePath (tick,
                  juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintFilterIconLowpass (juce::Graphics& g, const Frame&)
{
    juce::Path p;
    p.startNewSubPath (1.0f, kTop);
    p.lineTo (9.0f, kTop);
    p.quadraticTo (13.0f, kTop, 16.0f, kBottom);
    strokeCurve (g, p);
}

void paintFilterIconHighpass (juce::Graphics& g, const Frame&)
{
    juce::Path p;
    p.startNewSubPath (5.0f, kBottom);
    p.quadraticTo (8.0f, kTop, 12.0f, kTop);
    p.lineTo (20.0f, kTop);
    strokeCurve (g, p);
}

void paintFilterIconBandpass (juce::Graphics& g, const Frame&)
{
    juce::Path p;
    p.startNewSubPath (3.0f, kBottom);
    // A quadratic reaches only halfway to its control point, so the controls sit at kTop - 1 (y 2)
    // to flatten the top; the band centres at x 10.5.
    p.quadraticTo (7.0f, kTop - 1.0f, 10.5f, kTop - 1.0f);
    p.quadraticTo (14.0f, kTop - 1.0f, 18.0f, kBottom);
    strokeCurve (g, p);
}

void paintFilterIconPeak (juce::Graphics& g, const Frame&)
{
    juce::Path p;
    p.startNewSubPath (1.0f, 8.0f);
    p.lineTo (7.0f, 8.0f);
    // The peak's apex lies at 0.25*8 + 0.5*0.5 + 0.25*8 = 4.25, about halfway up from the flat
    // level of 8.
    p.quadraticTo (10.5f, 0.5f, 14.0f, 8.0f);
    p.lineTo (20.0f, 8.0f);
    strokeCurve (g, p);
}

void paintFilterIconNotch (juce::Graphics& g, const Frame&)
{
    juce::Path p;
    p.startNewSubPath (1.0f, kTop);
    p.lineTo (7.5f, kTop);
    // Likewise the notch dips only to 0.25*3 + 0.5*13.5 + 0.25*3 = 8.25, not to the control point.
    p.quadraticTo (10.5f, kBottom + 1.5f, 13.5f, kTop);
    p.lineTo (20.0f, kTop);
    strokeCurve (g, p);
}

void paintFilterIconSerial (juce::Graphics& g, const Frame&)
{
    // Two stages one after the other.
    drawStage (g, {1.5f, 4.0f, 6.0f, 6.0f});
    drawStage (g, {13.5f, 4.0f, 6.0f, 6.0f});
    g.setColour (iconColour());
    // Joins the first box's right edge (7.5) to the second's left edge (13.5) at the boxes' centre
    // height, 7.
    g.drawLine (7.5f, 7.0f, 13.5f, 7.0f, 1.2f);
}

void paintFilterIconParallel (juce::Graphics& g, const Frame&)
{
    // Two stages side by side: the input splits to both and their outputs join.
    drawStage (g, {7.0f, 1.5f, 7.0f, 4.5f});
    drawStage (g, {7.0f, 8.0f, 7.0f, 4.5f});
    g.setColour (iconColour());
    juce::Path wires;
    // The input enters at y 7.25, midway between the boxes' centres at 3.75 and 10.25.
    wires.startNewSubPath (1.0f, 7.25f);
    wires.lineTo (3.5f, 7.25f);
    wires.startNewSubPath (7.0f, 3.75f);
    wires.lineTo (3.5f, 3.75f);
    wires.lineTo (3.5f, 10.25f);
    wires.lineTo (7.0f, 10.25f);
    wires.startNewSubPath (14.0f, 3.75f);
    wires.lineTo (17.5f, 3.75f);
    wires.lineTo (17.5f, 10.25f);
    wires.lineTo (14.0f, 10.25f);
    wires.startNewSubPath (17.5f, 7.25f);
    wires.lineTo (20.0f, 7.25f);
    g.strokePath (wires, juce::PathStrokeType (1.0f));
}

} // namespace tw::Artwork
