/*
 * Paints the footer's highlighted logo pictures and the splash page. Each highlighted logo first
 * repaints the footer strip under it, then a faint lit plate, then the logo in its highlighted
 * form, so that it can be laid over the logo at rest. The splash picture paints the window
 * gradient, a soft glow and a card panel. It then fills the card from top to bottom with a filter
 * response curve, the word mark, the version line, a divider, the about paragraphs, a hint, the
 * maker logo and a closing line.
 */
#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

#include "common/ProductConstants.h"

namespace tw::Artwork
{

namespace
{
using R = juce::Rectangle<float>;

// The highlighted logos are drawn over the logos at rest on the footer strip: they start with the
// strip itself, so that nothing of the dim logo shows through their edges.
void paintFooterStrip (juce::Graphics& g, const Frame& frame, bool withTopHairline)
{
    g.setColour (Palette::bar());
    // The fill covers the whole frame, so no pixel of the dim logo beneath stays visible.
    g.fillRect (0, 0, frame.width, frame.height);
    if (withTopHairline)
    {
        g.setColour (Palette::hairline());
        // Row 0 of the frame, where the window's own footer hairline lies under the product logo.
        g.drawHorizontalLine (0, 0.0f, (float)frame.width);
    }
}

// A faint lit plate behind a logo under the mouse, with an accent line along its foot.
void paintHoverPlate (juce::Graphics& g, R area)
{
    g.setColour (juce::Colours::white.withAlpha (0.045f));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (Palette::accent().withAlpha (0.7f));
    // The accent line is 1.5 px tall, 2 px above the plate's foot and inset 10 px on each side: a
    // 100 px plate gets an 80 px line.
    g.fillRoundedRectangle (area.getX() + 10.0f, area.getBottom() - 2.0f, area.getWidth() - 20.0f, 1.5f,
                            0.75f);
}

// ---- the splash -----------------------------------------------------------------------------

constexpr float kSplashWidth = 951.0f;
// Centred across the splash: 155 + 641 / 2 = 475.5, half of 951.
const R kCard{155.0f, 30.0f, 641.0f, 503.0f};

// A resonant low-pass response across the card's top, the product's subject in one line; it
// fades in and out at the ends of its area.
void paintResponseCurve (juce::Graphics& g, R area, float cutoff, float resonance)
{
    // Levels map linearly from 18 dB at the area's top to -30 dB at its foot; levels beyond either
    // end fall outside the area and are clipped away.
    constexpr float topDb = 18.0f, bottomDb = -30.0f;
    juce::Path curve;
    const int steps = 240;
    for (int i = 0; i <= steps; ++i)
    {
        // x runs from 0 to 1 across the area in 240 steps.
        const float x = (float)i / (float)steps;
        // A two-pole magnitude over eight octaves: flat, a resonant hump at the cutoff, then
        // falling 12 dB per octave.
        const float f = std::pow (2.0f, (x - cutoff) * 8.0f);
        // Far below the cutoff the magnitude is about 1 (0 dB, 37.5% down the area). At f = 1 it
        // equals resonance: 3.2 gives about +10 dB. At the right end, f is about 9.2, giving about
        // -38.5 dB, below the area.
        const float magnitude =
            1.0f / std::sqrt ((1.0f - f * f) * (1.0f - f * f) + (f / resonance) * (f / resonance));
        const float db = 20.0f * std::log10 (magnitude);
        const float y = area.getY() + area.getHeight() * (topDb - db) / (topDb - bottomDb);
        const float px = area.getX() + area.getWidth() * x;
        if (i == 0)
            curve.startNewSubPath (px, y);
        else
            curve.lineTo (px, y);
    }
    // Restores the clip and the fill when the function returns, so later splash drawing is neither
    // clipped to the curve's area nor given its gradient.
    const juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area.toNearestInt());
    juce::ColourGradient fade (Palette::accent().withAlpha (0.0f), area.getX(), 0.0f,
                               Palette::accent().withAlpha (0.0f), area.getRight(), 0.0f, false);
    // Transparent at both ends and 0.8 alpha from 20% to 80% of the width, which makes the fade at
    // the ends.
    fade.addColour (0.2, Palette::accent().withAlpha (0.8f));
    fade.addColour (0.8, Palette::accent().withAlpha (0.8f));
    g.setGradientFill (fade);
    g.strokePath (curve,
                  juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void paintSplashWordMark (juce::Graphics& g, R line)
{
    auto word = font (44.0f, true);
    word.setExtraKerningFactor (0.12f);
    const juce::String name ("TARNWHISTLER");
    const float nameWidth = word.getStringWidthFloat (name);
    // The digit uses the same size without the extra kerning; both widths are measured before
    // drawing to centre the pair.
    const auto number = font (44.0f, true);
    const float numberWidth = number.getStringWidthFloat ("3");
    // Centres name, an 8 px gap and the digit as one group on the line.
    const float left = line.getCentreX() - (nameWidth + 8.0f + numberWidth) * 0.5f;

    g.setFont (word);
    g.setColour (Palette::title());
    g.drawText (name, line.withX (left).withWidth (nameWidth + 4.0f), juce::Justification::centredLeft,
                false);
    g.setFont (number);
    g.setColour (Palette::accent());
    g.drawText ("3", line.withX (left + nameWidth + 8.0f).withWidth (numberWidth + 4.0f),
                juce::Justification::centredLeft, false);
}

void paintSplashText (juce::Graphics& g, const juce::String& text, R area, float height, juce::Colour colour,
                      bool bold = false, juce::Justification justification = juce::Justification::centredTop)
{
    g.setColour (colour);
    g.setFont (font (height, bold));
    // Wraps onto up to 8 lines; a minimum horizontal scale of 1 means the text is never squeezed
    // narrower.
    g.drawFittedText (text, area.toNearestInt(), justification, 8, 1.0f);
}
} // namespace

void paintFooterProductLogo (juce::Graphics& g, const Frame& frame)
{
    // At the footer's top-left corner, on the strip's top hairline.
    paintFooterStrip (g, frame, true);
    const R area (0.0f, 0.0f, (float)frame.width, (float)frame.height);
    // Inset 4 px, and one more pixel at the top so that the plate stays clear of the hairline on
    // row 0.
    paintHoverPlate (g, area.reduced (4.0f, 4.0f).withTrimmedTop (1.0f));
    drawProductLogo (g, area, true);
}

void paintFooterMakerLogo (juce::Graphics& g, const Frame& frame)
{
    // Two pixels below the strip's hairline, at the footer's right end.
    paintFooterStrip (g, frame, false);
    const R area (0.0f, 0.0f, (float)frame.width, (float)frame.height);
    paintHoverPlate (g, area.reduced (2.0f, 1.0f));
    drawMakerLogo (g, area, true);
}

void paintSplashPicture (juce::Graphics& g, const Frame& frame)
{
    const auto w = (float)frame.width;
    const auto h = (float)frame.height;
    g.setGradientFill (
        juce::ColourGradient (Palette::windowTop(), 0.0f, 0.0f, Palette::windowBottom(), 0.0f, h, false));
    g.fillAll();

    // A soft light behind the card.
    g.setGradientFill (juce::ColourGradient (Palette::accent().withAlpha (0.06f), w * 0.5f, h * 0.45f,
                                             Palette::accent().withAlpha (0.0f), w * 0.5f + 420.0f, h * 0.45f,
                                             true));
    // A radial glow centred at (w / 2, 0.45 h) that fades out over 420 px from 6% accent alpha.
    g.fillAll();

    drawPanel (g, kCard);
    // Inset 30 px on each side, 80 px tall. Cutoff 0.6 puts the resonant peak 60% across;
    // resonance 3.2 lifts it about 10 dB.
    paintResponseCurve (g, R (kCard.getX() + 30.0f, kCard.getY() + 22.0f, kCard.getWidth() - 60.0f, 80.0f),
                        0.6f, 3.2f);

    const float cardX = kCard.getX();
    const float cardW = kCard.getWidth();
    paintSplashWordMark (g, R (cardX, kCard.getY() + 104.0f, cardW, 52.0f));
    paintSplashText (g,
                     juce::String::fromUTF8 ("Stereo filter modulation  \xc2\xb7  Version ") + kVersionText,
                     R (cardX, kCard.getY() + 160.0f, cardW, 18.0f), 13.0f, Palette::caption());

    // A divider with the accent mark the section titles carry.
    g.setColour (Palette::hairline().brighter (0.2f));
    // The accent mark drawn next starts one pixel above this line and is 3 px tall, so it covers
    // the middle 28 px of the line.
    g.drawHorizontalLine ((int)(kCard.getY() + 194.0f), cardX + 70.0f, kCard.getRight() - 70.0f);
    g.setColour (Palette::accent());
    g.fillRoundedRectangle (kCard.getCentreX() - 14.0f, kCard.getY() + 193.0f, 28.0f, 3.0f, 1.5f);

    const char* paragraphs[] = {
        "Two filters, serial or parallel: clean low-pass, high-pass, band-pass, peak and notch "
        "responses from 6 to 24 dB per octave, and Sallen-Key models that sing at high resonance, "
        "with soft or hard resonance distortion.",
        "Every knob with a modulation slot can be moved by two LFOs with drawn waveforms, their "
        "sub-modulations and an envelope follower, in time with the host, by note or free.",
        "Presets come from a local library that you tag, rate and share with the online "
        "community; any control can learn a MIDI controller.",
        "Wave editing: click into a wave to add a point and drag it (CTRL-click adds a sharp one); "
        "double-click a point to remove it and right-click it to make it smooth, medium or sharp. "
        "SHIFT-drag a box to move and scale the points in it; right-click elsewhere for the wave "
        "menu. The tool buttons shape, shift, randomize and undo the wave."};
    juce::AttributedString aboutText;
    for (const char* paragraph : paragraphs)
    {
        // Skipped before the first paragraph, whose text is still empty. The transparent 5-point
        // line breaks make the gap shorter than a line of body text.
        if (!aboutText.getText().isEmpty())
            aboutText.append ("\n\n", font (5.0f), juce::Colours::transparentBlack); // a short gap
        aboutText.append (paragraph, font (12.5f), Palette::title().withAlpha (0.85f));
    }
    aboutText.setJustification (juce::Justification::centredTop);
    aboutText.setLineSpacing (3.0f);
    aboutText.draw (g, R (cardX + 60.0f, kCard.getY() + 212.0f, cardW - 120.0f, 186.0f));

    paintSplashText (
        g, "Rest the mouse on any control: the line at the bottom of the window says what it does.",
        R (cardX + 40.0f, kCard.getY() + 410.0f, cardW - 80.0f, 16.0f), 11.5f, Palette::caption());

    // The maker, at the card's foot.
    drawMakerLogo (g, R (kCard.getCentreX() - 34.0f, kCard.getBottom() - 70.0f, 68.0f, 35.0f), true);
    paintSplashText (g, "Made by Quorvinta", R (cardX, kCard.getBottom() - 32.0f, cardW, 16.0f), 11.0f,
                     Palette::caption());

    // Centred across the whole splash width, 50 px above the picture's bottom, outside the card.
    paintSplashText (g, "Click anywhere to close this page.", R (0.0f, h - 50.0f, kSplashWidth, 18.0f), 12.0f,
                     Palette::dimAccent().brighter (0.3f), true);
}

} // namespace tw::Artwork
