/*
 * Implements the shared drawing kit of the painters: palette accessors, a font helper, and
 * routines for panels, fields, titles, captions, knob frames with their sheen, button and menu
 * faces, and the two word marks. None of them saves and restores the Graphics state, so the
 * colour, fill and font each one sets stay in effect for the caller afterwards. drawKnobFrame and
 * drawKnobSheen build their geometry from the same KnobParts, so light drawn as a separate overlay
 * falls exactly on each frame's bezel. A ButtonLook value picks both the face in drawButtonFace
 * and the label colour in buttonLabelColour.
 */
#include "resources/artwork/ArtworkStyle.h"

#include "common/EditorPalette.h"
#include "resources/fonts/EmbeddedFonts.h"

namespace tw::Artwork
{

namespace Palette
{
// Each accessor builds its colour anew on every call; these first ones are fixed values.
juce::Colour windowTop()
{
    return juce::Colour (0xFF1C1E22);
}
juce::Colour windowBottom()
{
    return juce::Colour (0xFF141518);
}
juce::Colour bar()
{
    return juce::Colour (0xFF101113);
}
juce::Colour hairline()
{
    return juce::Colour (0xFF2B2E34);
}
juce::Colour panel()
{
    return juce::Colour (0xFF202227);
}
juce::Colour panelEdge()
{
    return juce::Colour (0xFF2F3238);
}
juce::Colour field()
{
    return juce::Colour (0xFF0C0D0F);
}
juce::Colour fieldEdge()
{
    return juce::Colour (0xFF2A2C31);
}
// From here on the colours come from the editor's constants, so a change there moves the artwork
// with the live controls.
juce::Colour title()
{
    return juce::Colour (kTextColour);
}
juce::Colour caption()
{
    // The label colour at 62 % alpha, so captions take on some of whatever lies beneath them.
    return juce::Colour (kLabelTextColour).withAlpha (0.62f);
}
juce::Colour accent()
{
    return juce::Colour (kAccentColourArgb);
}
juce::Colour dimAccent()
{
    return juce::Colour (kDimAccentColour);
}
juce::Colour disabled()
{
    return juce::Colour (kDisabledTextColour);
}
} // namespace Palette

// Picks the embedded bold or regular face and sets its height in pixels; bold defaults to false.
juce::Font font (float height, bool bold)
{
    juce::Font f (bold ? EmbeddedFonts::bold() : EmbeddedFonts::regular());
    f.setHeight (height);
    return f;
}

void drawPanel (juce::Graphics& g, juce::Rectangle<float> area)
{
    constexpr float corner = 6.0f;
    // Both gradient points share one x, so the shading runs straight down from slightly brighter
    // at the top to darker at the bottom.
    g.setGradientFill (juce::ColourGradient (Palette::panel().brighter (0.06f), area.getX(), area.getY(),
                                             Palette::panel().darker (0.12f), area.getX(), area.getBottom(),
                                             false));
    g.fillRoundedRectangle (area, corner);
    g.setColour (Palette::panelEdge());
    // Stroking the area shrunk by half a pixel keeps the 1 px edge inside the area and centred on
    // pixel rows.
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
    // A faint top light keeps the panel from looking flat.
    g.setColour (juce::Colours::white.withAlpha (0.035f));
    // One pixel below the top, inset by the corner radius at both ends so the line stays off the
    // rounded corners; the top is truncated to an int.
    g.drawHorizontalLine ((int)area.getY() + 1, area.getX() + corner, area.getRight() - corner);
}

void drawField (juce::Graphics& g, juce::Rectangle<float> area)
{
    // Same half-pixel inset for the edge as drawPanel, with tighter corners.
    constexpr float corner = 3.0f;
    g.setColour (Palette::field());
    g.fillRoundedRectangle (area, corner);
    g.setColour (Palette::fieldEdge());
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
}

void drawSectionTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area)
{
    const float height = 11.0f;
    g.setColour (Palette::accent());
    // The accent mark is 2.5 x 9 px, centred on the line's middle at its left edge; the text
    // starts 8 px in to clear it.
    g.fillRoundedRectangle (area.getX(), area.getCentreY() - 4.5f, 2.5f, 9.0f, 1.0f);
    g.setColour (Palette::title().withAlpha (0.9f));
    auto f = font (height, true);
    f.setExtraKerningFactor (0.08f);
    g.setFont (f);
    // Drawn in capitals whatever the case of the text; with ellipses off, text too long for the
    // line is cut off.
    g.drawText (text.toUpperCase(), area.withTrimmedLeft (8.0f), juce::Justification::centredLeft, false);
}

void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification, float height)
{
    g.setColour (Palette::caption());
    g.setFont (font (height));
    g.drawText (text, area, justification, false);
}

namespace
{
// The point at a distance from the centre along a knob angle (clockwise from twelve o'clock).
juce::Point<float> pointAt (juce::Point<float> centre, float radius, float angle)
{
    // Clockwise because y grows downward: angle 0 gives (cx, cy - r), straight up, and pi / 2
    // gives (cx + r, cy), to the right.
    return {centre.x + radius * std::sin (angle), centre.y - radius * std::cos (angle)};
}
} // namespace

namespace
{
// A knob's parts by frame size: large strips (70 px and more) take wider strokes.
struct KnobParts
{
    juce::Point<float> centre;
    float groove;     // width of the groove under the value arc
    float bezelOuter; // radius of the raised ring's outer edge
    float wellRadius; // radius of the see-through middle
    // The pointer's stroke width.
    float pointerWidth;

    // Sizes from 70 px up get the heavier set. For a 64 px strip: groove 3, bezelOuter = arcRadius
    // - 3, well 64 * 0.27 = 17.28, pointer 2. For 150 px: groove 4, bezelOuter = arcRadius - 5.5,
    // well 49.5, pointer 3.
    KnobParts (float size, float arcRadius)
        : centre (size * 0.5f, size * 0.5f - 0.5f), groove (size >= 70.0f ? 4.0f : 3.0f),
          bezelOuter (arcRadius - groove * 0.5f - (size >= 70.0f ? 3.5f : 1.5f)),
          wellRadius (size * (size >= 70.0f ? 0.33f : 0.27f)), pointerWidth (size >= 70.0f ? 3.0f : 2.0f)
    {
    }

    juce::Rectangle<float> circle (float radius) const
    {
        // The square of side 2r around the centre, the bounds for an ellipse of that radius.
        return juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
    }
};
} // namespace

void drawKnobFrame (juce::Graphics& g, float size, float arcRadius, float value, bool enabled, bool withSheen)
{
    const KnobParts parts (size, arcRadius);
    const auto centre = parts.centre;
    // The sweep runs from 1.215 pi to 2.785 pi, lower left to lower right through twelve o'clock.
    const float start = 1.215f * juce::MathConstants<float>::pi;
    const float sweep = 1.57f * juce::MathConstants<float>::pi;
    // The value is clamped to 0..1; 0.5 gives 2 pi, a pointer straight up.
    const float angle = start + sweep * juce::jlimit (0.0f, 1.0f, value);

    // The groove under the editor's value arc, over the whole sweep.
    juce::Path ring;
    // addCentredArc counts angles clockwise from twelve o'clock as pointAt does, so the groove and
    // the pointer agree.
    ring.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, start, start + sweep, true);
    g.setColour (enabled ? juce::Colour (0xFF2C2F35) : juce::Colour (0xFF24262A));
    g.strokePath (ring, juce::PathStrokeType (parts.groove, juce::PathStrokeType::curved,
                                              juce::PathStrokeType::rounded));

    // Both ends of the scale.
    g.setColour (enabled ? Palette::caption().withAlpha (0.45f) : Palette::disabled().withAlpha (0.5f));
    // Two dots of 1.8 px diameter just outside the groove, marking where the sweep starts and
    // ends.
    for (float end : {start, start + sweep})
    {
        const auto p = pointAt (centre, arcRadius + parts.groove + 1.0f, end);
        g.fillEllipse (p.x - 0.9f, p.y - 0.9f, 1.8f, 1.8f);
    }

    // The bezel: a raised ring around a see-through well, so a modulation knob's signal display,
    // which the editor draws under the frame, shows through the middle.
    juce::Path bezel;
    bezel.addEllipse (parts.circle (parts.bezelOuter));
    bezel.addEllipse (parts.circle (parts.wellRadius));
    // Even-odd filling makes the inner circle a hole; with non-zero winding both circles would
    // fill, and the bezel would cover the display under the well.
    bezel.setUsingNonZeroWinding (false);

    g.setColour (juce::Colours::black.withAlpha (0.45f));
    // The shadow is the same ring in black, moved down by 1.5 % of the size (about 1 px at 64,
    // 2.25 px at 150), so the bezel drawn next leaves only its lower edge showing.
    g.fillPath (bezel, juce::AffineTransform::translation (0.0f, size * 0.015f));
    const juce::Colour top = enabled ? juce::Colour (0xFF454951) : juce::Colour (0xFF303237);
    const juce::Colour bottom = enabled ? juce::Colour (0xFF1E2024) : juce::Colour (0xFF1B1C1F);
    const auto outer = parts.circle (parts.bezelOuter);
    // A vertical gradient across the bezel's outer circle, light at its top and dark at its
    // bottom.
    g.setGradientFill (
        juce::ColourGradient (top, centre.x, outer.getY(), bottom, centre.x, outer.getBottom(), false));
    g.fillPath (bezel);
    g.setColour (enabled ? juce::Colour (0xFF0E0F11) : juce::Colour (0xFF131416));
    // A dark outline half a pixel inside the bezel's outer edge.
    g.drawEllipse (outer.reduced (0.5f), 1.0f);

    // The well: a faint tint and a shadowed lip.
    g.setColour (juce::Colours::black.withAlpha (0.16f));
    // Only 16 % black, so the display under the well still shows through the tint.
    g.fillEllipse (parts.circle (parts.wellRadius));
    g.setColour (juce::Colours::black.withAlpha (enabled ? 0.55f : 0.4f));
    // The lip is a 1.2 px stroke half a pixel inside the well's edge, weaker when disabled.
    g.drawEllipse (parts.circle (parts.wellRadius - 0.5f), 1.2f);

    // The pointer across the bezel, from just inside the well to the outer edge.
    const auto inner = pointAt (centre, parts.wellRadius - 2.0f, angle);
    const auto tip = pointAt (centre, parts.bezelOuter - 1.0f, angle);
    g.setColour (enabled ? Palette::title() : Palette::disabled().brighter (0.2f));
    // Drawn after the bezel so it lies on top of it.
    g.drawLine ({inner, tip}, parts.pointerWidth);

    // Strips with an overlay image pass false; drawing both would put the light on twice.
    if (withSheen)
        drawKnobSheen (g, size, arcRadius, enabled);
}

// Takes no value, so every frame gets identical light, which lets it stand alone as one overlay
// image.
void drawKnobSheen (juce::Graphics& g, float size, float arcRadius, bool enabled)
{
    const KnobParts parts (size, arcRadius);
    // Disabled knobs get 45 % of the light.
    const float strength = enabled ? 1.0f : 0.45f;
    const float pi = juce::MathConstants<float>::pi;

    // Light from above left on the bezel.
    const float middle = (parts.bezelOuter + parts.wellRadius) * 0.5f;
    const float width = parts.bezelOuter - parts.wellRadius;
    juce::Path lit;
    // From -0.55 pi, just below nine o'clock, clockwise to 0.2 pi, upper right.
    lit.addCentredArc (parts.centre.x, parts.centre.y, middle, middle, 0.0f, -0.55f * pi, 0.2f * pi, true);
    g.setColour (juce::Colours::white.withAlpha (0.07f * strength));
    g.strokePath (lit, juce::PathStrokeType (width * 0.8f, juce::PathStrokeType::curved,
                                             juce::PathStrokeType::rounded));

    // A bright rim along the top of the bezel.
    juce::Path rim;
    const float rimRadius = parts.bezelOuter - 1.2f;
    // Symmetric about twelve o'clock, 0.4 pi either side, 1.2 px inside the outer edge.
    rim.addCentredArc (parts.centre.x, parts.centre.y, rimRadius, rimRadius, 0.0f, -0.4f * pi, 0.4f * pi,
                       true);
    g.setColour (juce::Colours::white.withAlpha (0.16f * strength));
    g.strokePath (rim, juce::PathStrokeType (1.0f));

    // Glass over the top of the well.
    const auto well = parts.circle (parts.wellRadius - 1.0f);
    // Fades from 7 % white at the well's top to transparent at its centre, so the lower half gets
    // no glass.
    g.setGradientFill (juce::ColourGradient (juce::Colours::white.withAlpha (0.07f * strength),
                                             parts.centre.x, well.getY(), juce::Colours::transparentWhite,
                                             parts.centre.x, parts.centre.y, false));
    g.fillEllipse (well);
}

void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, ButtonLook look)
{
    // The corner radius follows the height for small buttons: 10 px high gives 3, 14 px and more
    // give 4.
    const float corner = juce::jmin (4.0f, area.getHeight() * 0.3f);
    const bool on = look == ButtonLook::On || look == ButtonLook::OnOver;
    const bool over = look == ButtonLook::Over || look == ButtonLook::OnOver;
    const auto face = area.reduced (0.5f);

    juce::Colour fill = juce::Colour (0xFF2A2D33);
    // Down and Disabled are tested before on and over; on faces take the accent dimmed and
    // slightly desaturated, a little brighter when hovered.
    if (look == ButtonLook::Down)
        fill = juce::Colour (0xFF1D1F23);
    else if (look == ButtonLook::Disabled)
        fill = juce::Colour (0xFF222428);
    else if (on)
        fill = Palette::accent()
                   .withMultipliedBrightness (over ? 0.62f : 0.52f)
                   .withMultipliedSaturation (0.85f);
    else if (over)
        fill = juce::Colour (0xFF33373E);

    // Vertical shading from a little above to a little below the chosen fill.
    g.setGradientFill (juce::ColourGradient (fill.brighter (0.08f), face.getX(), face.getY(),
                                             fill.darker (0.15f), face.getX(), face.getBottom(), false));
    g.fillRoundedRectangle (face, corner);
    // The edge is the accent at 90 % when on and 55 % when only hovered; Down and Disabled keep
    // the plain edge.
    g.setColour (on || over ? Palette::accent().withAlpha (on ? 0.9f : 0.55f)
                            : Palette::panelEdge().brighter (0.1f));
    // Stroked on the face itself, already inset by half a pixel.
    g.drawRoundedRectangle (face, corner, 1.0f);
}

ButtonLook onOffHoverLook (int index)
{
    // Index 0 to 3 in ButtonStyle 6's frame order.
    static constexpr ButtonLook looks[] = {ButtonLook::Normal, ButtonLook::Over, ButtonLook::On,
                                           ButtonLook::OnOver};
    // Out-of-range indexes clamp: a negative one shows Normal, 7 shows OnOver.
    return looks[juce::jlimit (0, 3, index)];
}

juce::Colour buttonLabelColour (ButtonLook look)
{
    switch (look)
    {
    case ButtonLook::Disabled:
        return Palette::disabled();
    case ButtonLook::On:
    case ButtonLook::OnOver:
        return Palette::title();
    case ButtonLook::Over:
    case ButtonLook::Down:
        return Palette::title().withAlpha (0.95f);
    case ButtonLook::Normal:
        break;
    }
    // Normal reaches here and gets the label colour at full alpha, brighter than captions.
    return juce::Colour (kLabelTextColour);
}

void drawWordButton (juce::Graphics& g, juce::Rectangle<float> area, bool hovered, const juce::String& word,
                     float fontHeight)
{
    // Only the rest and hover states are used here.
    const auto look = hovered ? ButtonLook::Over : ButtonLook::Normal;
    drawButtonFace (g, area, look);
    g.setColour (buttonLabelColour (look));
    g.setFont (font (fontHeight, true));
    // Text is raised half a pixel in the face.
    g.drawText (word, area.translated (0.0f, -0.5f), juce::Justification::centred, false);
}

// The frame is a fixed 16 x 16 at 1.5 px inset, spanning 1.5 to 17.5 around the 19 x 19 image's
// centre; mark is in the same image coordinates.
void drawFrameButton (juce::Graphics& g, const juce::Path& mark, bool ringShape)
{
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    if (ringShape)
        g.drawEllipse (1.5f, 1.5f, 16.0f, 16.0f, 1.0f);
    else
        g.drawRoundedRectangle (1.5f, 1.5f, 16.0f, 16.0f, 2.5f, 1.0f);
    // The mark is stroked at full white with 1.7 px round caps, over a frame at 55 %.
    g.setColour (juce::Colours::white);
    g.strokePath (mark,
                  juce::PathStrokeType (1.7f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void drawMenuFace (juce::Graphics& g, juce::Rectangle<float> area, bool hovered, bool enabled)
{
    const auto face = area.reduced (0.5f);
    // The fill follows hover even when disabled; only the edge and arrow also look at enabled.
    g.setColour (hovered ? juce::Colour (0xFF1A1C20) : Palette::field().brighter (0.05f));
    g.fillRoundedRectangle (face, 3.0f);
    // The accent edge appears only when hovered and enabled.
    g.setColour (hovered && enabled ? Palette::accent().withAlpha (0.6f)
                                    : Palette::fieldEdge().brighter (0.1f));
    g.drawRoundedRectangle (face, 3.0f, 1.0f);

    // The arrow at the right.
    const float w = juce::jmin (7.0f, area.getHeight() * 0.45f);
    // The arrow's centre sits 7 px plus half its width in from the right edge.
    const juce::Point<float> tip (area.getRight() - 7.0f - w * 0.5f, area.getCentreY() + w * 0.25f);
    juce::Path arrow;
    // The flat side lies above the tip, so it points down, w wide and w / 2 tall, centred on the
    // line: for w = 7 it runs from centre - 1.75 to centre + 1.75.
    arrow.addTriangle (tip.x - w * 0.5f, tip.y - w * 0.5f, tip.x + w * 0.5f, tip.y - w * 0.5f, tip.x, tip.y);
    // Disabled wins over hover for the arrow's colour.
    g.setColour (!enabled ? Palette::disabled() : hovered ? Palette::accent() : Palette::caption());
    g.fillPath (arrow);
}

void drawProductLogo (juce::Graphics& g, juce::Rectangle<float> area, bool highlighted)
{
    // "TARNWHISTLER" spaced out, and the generation number in the accent.
    auto word = font (15.0f, true);
    word.setExtraKerningFactor (0.12f);
    // Inset 14 px at left and right.
    const auto text = area.reduced (14.0f, 0.0f);
    g.setFont (word);
    g.setColour (highlighted ? Palette::title() : Palette::title().withAlpha (0.55f));
    const juce::String name ("TARNWHISTLER");
    g.drawText (name, text, juce::Justification::centredLeft, false);
    // Measured with the kerned font so the digit lands after the spaced name, 3 px past its end.
    const float nameWidth = word.getStringWidthFloat (name);
    g.setColour (highlighted ? Palette::accent() : Palette::dimAccent());
    // A fresh font without the extra kerning for the digit.
    g.setFont (font (15.0f, true));
    g.drawText ("3", text.withTrimmedLeft (nameWidth + 3.0f), juce::Justification::centredLeft, false);
}

// The mark, an 11 px ring with a dot, is centred 11 px below the top; the name takes a 12 px line
// from 19 px down, under it.
void drawMakerLogo (juce::Graphics& g, juce::Rectangle<float> area, bool highlighted)
{
    // A small ring mark over the maker's name.
    const auto mark =
        juce::Rectangle<float> (11.0f, 11.0f).withCentre ({area.getCentreX(), area.getY() + 11.0f});
    g.setColour (highlighted ? Palette::accent() : Palette::dimAccent());
    g.drawEllipse (mark, 2.0f);
    // Inset by 3.8 on each side, the dot is 3.4 px across inside the ring.
    g.fillEllipse (mark.reduced (3.8f));
    auto word = font (8.5f, true);
    word.setExtraKerningFactor (0.1f);
    g.setFont (word);
    g.setColour (highlighted ? Palette::title() : Palette::title().withAlpha (0.5f));
    g.drawText ("QUORVINTA", area.withTrimmedTop (19.0f).withHeight (12.0f), juce::Justification::centred,
                false);
}

} // namespace tw::Artwork
