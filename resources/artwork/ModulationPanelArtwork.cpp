#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

#include "common/EditorLayout.h"

namespace tw::Artwork
{

namespace
{
using R = juce::Rectangle<float>;
using P = juce::Point<float>;

// Where the editor places the panels' widgets over the pictures (pixels of each panel). The
// pictures only draw what lies under and around them: columns, the wave editors' screens, the
// follower's captions.
constexpr float kSlotPanelTop = (float)EditorLayout::kSlotPanelPosition.y;
const R kSlotArea{6.0f, 0.0f, 939.0f, 222.0f}; // the main page's modulation area, in the slot panel
constexpr float kSlotHeaderBottom = 25.0f;
constexpr float kSlotColumnDividers[2] = {367.5f, 735.5f};
constexpr P kSlotLfoColumns[2] = {{30.0f, 32.0f}, {396.0f, 32.0f}};
constexpr P kSlotFollowerColumn{762.0f, 32.0f};
constexpr P kSubLfoColumn{35.0f, 38.0f};
constexpr P kSubFollowerColumn{400.0f, 38.0f};
constexpr float kSubHeaderBottom = 31.0f;
constexpr float kSubColumnDivider = 374.5f;

// The small wave editor of an LFO column: 264 x 100, 65 right of and 20 below the column.
R waveScreen (P column)
{
    return {column.x + 65.0f, column.y + 20.0f, 264.0f, 100.0f};
}

const juce::PathStrokeType kGlyphStroke (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

// The captions of a follower's three readouts, each ending just left of its readout (the editor
// puts them at the column + (95, 0), (87, 18) and (94, 36), 30 x 16, text at the bottom).
void drawFollowerCaptions (juce::Graphics& g, P column)
{
    struct Caption
    {
        const char* text;
        float x, y;
    };
    for (const auto& c :
         {Caption{"Attack", 95.0f, 0.0f}, Caption{"Hold", 87.0f, 18.0f}, Caption{"Decay", 94.0f, 36.0f}})
        drawCaption (g, c.text, R (column.x + c.x - 62.0f, column.y + c.y + 2.0f, 59.0f, 14.0f),
                     juce::Justification::bottomRight, 10.5f);
}

// What the follower does, under its readouts: a level that rises with the attack, stays for the
// hold and falls with the decay.
void drawFollowerSketch (juce::Graphics& g, R area)
{
    drawField (g, area);
    const auto inner = area.reduced (10.0f, 9.0f);
    const float attackEnd = inner.getX() + inner.getWidth() * 0.22f;
    const float holdEnd = inner.getX() + inner.getWidth() * 0.48f;

    juce::Path input;
    for (int i = 0; i <= 48; ++i)
    {
        const float t = (float)i / 48.0f;
        const float x = inner.getX() + t * inner.getWidth();
        const float envelope = t < 0.3f ? 0.9f : 0.9f * std::exp (-(t - 0.3f) * 3.5f);
        const float y = inner.getCentreY() - std::sin (t * 60.0f) * envelope * inner.getHeight() * 0.45f;
        if (i == 0)
            input.startNewSubPath (x, y);
        else
            input.lineTo (x, y);
    }
    g.setColour (Palette::caption().withAlpha (0.25f));
    g.strokePath (input, juce::PathStrokeType (1.0f));

    juce::Path level;
    level.startNewSubPath (inner.getX(), inner.getBottom());
    level.lineTo (attackEnd, inner.getY());
    level.lineTo (holdEnd, inner.getY());
    level.quadraticTo (holdEnd + inner.getWidth() * 0.12f, inner.getBottom() - 2.0f, inner.getRight(),
                       inner.getBottom());
    g.setColour (Palette::accent().withAlpha (0.8f));
    g.strokePath (level, kGlyphStroke);

    g.setColour (Palette::hairline().brighter (0.3f));
    for (float x : {attackEnd, holdEnd})
        g.drawVerticalLine ((int)x, inner.getY(), inner.getBottom());
    const float captionY = area.getBottom() + 2.0f;
    drawCaption (g, "Attack", R (inner.getX() - 6.0f, captionY, attackEnd - inner.getX() + 12.0f, 11.0f),
                 juce::Justification::centred, 9.0f);
    drawCaption (g, "Hold", R (attackEnd, captionY, holdEnd - attackEnd, 11.0f), juce::Justification::centred,
                 9.0f);
    drawCaption (g, "Decay", R (holdEnd, captionY, inner.getRight() - holdEnd, 11.0f),
                 juce::Justification::centred, 9.0f);
}

// A sub panel floats over the main page: the panel on a soft shadow with a lighter edge, so it
// reads as a layer above the page.
void drawFloatingPanel (juce::Graphics& g, R area)
{
    g.setColour (juce::Colours::black.withAlpha (0.35f));
    g.fillRoundedRectangle (area.reduced (1.0f).translated (0.0f, 1.5f), 7.0f);
    const auto body = area.reduced (1.5f);
    drawPanel (g, body);
    g.setColour (Palette::panelEdge().brighter (0.35f));
    g.drawRoundedRectangle (body.reduced (0.5f), 6.0f, 1.0f);
}

void paintSubPanel (juce::Graphics& g, const Frame& frame, const juce::String& note)
{
    const auto area = R ((float)frame.width, (float)frame.height);
    drawFloatingPanel (g, area);

    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillRect (R (3.0f, 3.0f, area.getWidth() - 6.0f, kSubHeaderBottom - 3.0f));
    g.setColour (Palette::hairline());
    g.drawHorizontalLine ((int)kSubHeaderBottom, 3.0f, area.getRight() - 3.0f);
    g.drawVerticalLine ((int)kSubColumnDivider, kSubHeaderBottom + 8.0f, area.getBottom() - 10.0f);

    drawField (g, waveScreen (kSubLfoColumn));
    drawFollowerCaptions (g, kSubFollowerColumn);
    drawFollowerSketch (g, R (kSubFollowerColumn.x - 8.0f, 142.0f, 186.0f, 52.0f));
    drawCaption (g, note, R (kSubFollowerColumn.x - 10.0f, 210.0f, 200.0f, 14.0f),
                 juce::Justification::centredLeft, 10.0f);
}

// A key of the LFO row: the product's key face with its word and an optional glyph before it;
// the frames are at rest, under the mouse and pressed.
void paintWordKey (juce::Graphics& g, const Frame& frame, const juce::String& word,
                   void (*glyph) (juce::Graphics&, R) = nullptr)
{
    static constexpr ButtonLook looks[] = {ButtonLook::Normal, ButtonLook::Over, ButtonLook::Down};
    const auto look = looks[juce::jlimit (0, 2, frame.index)];
    const auto area = R ((float)frame.width, (float)frame.height);
    drawButtonFace (g, area, look);

    const auto f = font (10.5f, true);
    const float textWidth = f.getStringWidthFloat (word);
    const float glyphWidth = glyph != nullptr ? 13.0f : 0.0f;
    const float left = std::round ((area.getWidth() - textWidth - glyphWidth) * 0.5f);
    g.setColour (buttonLabelColour (look));
    if (glyph != nullptr)
        glyph (g, R (left, 0.0f, 10.0f, area.getHeight()));
    g.setFont (f);
    g.drawText (word,
                R (left + glyphWidth, 0.0f, textWidth + 2.0f, area.getHeight()).translated (0.0f, -0.5f),
                juce::Justification::centredLeft, false);
}

// Two links of a chain, joined or pulled apart with the break marked between them, in the
// current colour, centred in the area.
void drawChain (juce::Graphics& g, R area, bool broken)
{
    const auto c = area.getCentre();
    const float gap = broken ? 2.6f : 0.0f;
    juce::Path links;
    links.addRoundedRectangle (-5.0f - gap, -2.2f, 6.5f, 4.4f, 2.2f);
    links.addRoundedRectangle (-1.5f + gap, -2.2f, 6.5f, 4.4f, 2.2f);
    const auto placed =
        juce::AffineTransform::rotation (-juce::MathConstants<float>::pi / 4.0f).translated (c.x, c.y);
    g.strokePath (links, juce::PathStrokeType (1.3f), placed);
    if (broken)
    {
        juce::Path marks;
        marks.startNewSubPath (-1.0f, -4.8f);
        marks.lineTo (0.0f, -3.4f);
        marks.startNewSubPath (0.0f, 3.4f);
        marks.lineTo (1.0f, 4.8f);
        g.strokePath (marks, juce::PathStrokeType (1.0f), placed);
    }
}

void drawWholeChain (juce::Graphics& g, R area)
{
    drawChain (g, area, false);
}

void drawBrokenChain (juce::Graphics& g, R area)
{
    drawChain (g, area, true);
}

// ---- tool glyphs: white shapes on transparent, tinted by the buttons ----------------------------------

void strokeGlyph (juce::Graphics& g, const juce::Path& path, float width = 1.5f)
{
    g.setColour (juce::Colours::white);
    g.strokePath (path,
                  juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

// A one-cycle wave glyph drawn from a function of t in 0..1 giving -1..1.
template <typename Shape>
void paintWaveGlyph (juce::Graphics& g, const Frame& frame, Shape shape, int steps = 40)
{
    const float left = 3.5f, right = (float)frame.width - 3.5f;
    const float centre = (float)frame.height * 0.5f, amplitude = (float)frame.height * 0.28f;
    juce::Path wave;
    for (int i = 0; i <= steps; ++i)
    {
        const float t = (float)i / (float)steps;
        const P p (left + t * (right - left), centre - amplitude * shape (t));
        if (i == 0)
            wave.startNewSubPath (p);
        else
            wave.lineTo (p);
    }
    strokeGlyph (g, wave);
}

// A curved arrow for undo (pointing left) or redo (mirrored).
void paintTurnArrow (juce::Graphics& g, const Frame& frame, bool redo)
{
    const float w = (float)frame.width;
    juce::Path arrow;
    arrow.startNewSubPath (5.5f, 7.5f);
    arrow.lineTo (11.0f, 7.5f);
    arrow.cubicTo (16.5f, 7.5f, 16.5f, 15.0f, 11.0f, 15.0f);
    arrow.lineTo (7.5f, 15.0f);
    arrow.startNewSubPath (8.5f, 4.5f);
    arrow.lineTo (5.5f, 7.5f);
    arrow.lineTo (8.5f, 10.5f);
    if (redo)
        arrow.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (w, 0.0f));
    strokeGlyph (g, arrow);
}

void paintMoveArrow (juce::Graphics& g, const Frame& frame, bool right)
{
    const float w = (float)frame.width, h = (float)frame.height;
    juce::Path arrow;
    arrow.startNewSubPath (w - 4.5f, h * 0.5f);
    arrow.lineTo (4.5f, h * 0.5f);
    arrow.startNewSubPath (8.5f, h * 0.5f - 4.0f);
    arrow.lineTo (4.5f, h * 0.5f);
    arrow.lineTo (8.5f, h * 0.5f + 4.0f);
    if (right)
        arrow.applyTransform (juce::AffineTransform::scale (-1.0f, 1.0f).translated (w, 0.0f));
    strokeGlyph (g, arrow);
}
} // namespace

// ---- panels ---------------------------------------------------------------------------------------------

void paintModulationSlotPanel (juce::Graphics& g, const Frame& frame)
{
    // The window's own gradient, as it runs behind the panel's place on the page, so the panel
    // replaces the page's modulation area seamlessly.
    const float pageHeight = (float)EditorLayout::kEditorHeight;
    g.setGradientFill (juce::ColourGradient (Palette::windowTop(), 0.0f, -kSlotPanelTop,
                                             Palette::windowBottom(), 0.0f, pageHeight - kSlotPanelTop,
                                             false));
    g.fillAll();

    drawPanel (g, kSlotArea);
    g.setColour (juce::Colours::black.withAlpha (0.12f));
    g.fillRect (R (kSlotArea.getX() + 1.0f, 1.0f, kSlotArea.getWidth() - 2.0f, kSlotHeaderBottom - 1.0f));
    g.setColour (Palette::hairline());
    g.drawHorizontalLine ((int)kSlotHeaderBottom, kSlotArea.getX() + 1.0f, kSlotArea.getRight() - 1.0f);
    for (float x : kSlotColumnDividers)
        g.drawVerticalLine ((int)x, kSlotHeaderBottom + 8.0f, kSlotArea.getBottom() - 10.0f);

    for (const auto& column : kSlotLfoColumns)
        drawField (g, waveScreen (column));

    drawFollowerCaptions (g, kSlotFollowerColumn);
    drawFollowerSketch (g, R (kSlotFollowerColumn.x - 8.0f, 138.0f, 166.0f, 52.0f));
}

void paintModulationSubPanelIntensity (juce::Graphics& g, const Frame& frame)
{
    paintSubPanel (g, frame, "These scale the intensity of their LFO.");
}

void paintModulationSubPanelSpeed (juce::Graphics& g, const Frame& frame)
{
    paintSubPanel (g, frame, "These move the speed of their LFO.");
}

void paintModulationUnderlay (juce::Graphics& g, const Frame& frame)
{
    // A lit tile behind the knob and its labels, brightest around the knob's frame. The editor
    // draws it at half opacity. The knob's frame fills the width less 11 pixels, 6 in from the
    // left of the knob, which lies 1 (small) or 4 (large) pixels right of the tile's edge.
    const auto area = R ((float)frame.width, (float)frame.height);
    const bool large = frame.width > 100;
    const float knobLeft = large ? 4.0f : 1.0f;
    const float knobTop = large ? 7.0f : 5.0f;
    const float knobFrame = large ? 150.0f : 64.0f;
    const P centre (knobLeft + 6.0f + knobFrame * 0.5f, knobTop + knobFrame * 0.5f);

    if (large)
    {
        // The large knob's tile would reach over its neighbours (the drive knob below and left
        // of the cutoff): its glow is a disc around the knob's frame instead, with a ring.
        const float radius = knobFrame * 0.5f + 8.0f;
        const auto disc = juce::Rectangle<float> (radius * 2.0f, radius * 2.0f).withCentre (centre);
        juce::ColourGradient halo (Palette::accent().withAlpha (0.55f), centre.x, centre.y,
                                   Palette::accent().withAlpha (0.08f), centre.x, centre.y + radius, true);
        g.setGradientFill (halo);
        g.fillEllipse (disc);
        g.setColour (Palette::accent().withAlpha (0.55f));
        g.drawEllipse (disc.reduced (0.5f), 1.0f);
        return;
    }

    const auto tile = area.reduced (1.0f);
    g.setColour (Palette::accent().withAlpha (0.10f));
    g.fillRoundedRectangle (tile, 8.0f);
    juce::ColourGradient glow (Palette::accent().withAlpha (0.55f), centre.x, centre.y,
                               Palette::accent().withAlpha (0.0f), centre.x, centre.y + knobFrame * 0.62f,
                               true);
    g.setGradientFill (glow);
    g.fillRoundedRectangle (tile, 8.0f);
    g.setColour (Palette::accent().withAlpha (0.55f));
    g.drawRoundedRectangle (tile.reduced (0.5f), 8.0f, 1.0f);
}

// ---- small buttons and menus
// -------------------------------------------------------------------------------

void paintMidiSetupButton (juce::Graphics& g, const Frame& frame)
{
    // A MIDI socket on the product's key: at rest and under the mouse.
    const auto look = frame.index == 1 ? ButtonLook::Over : ButtonLook::Normal;
    const auto area = R ((float)frame.width, (float)frame.height).reduced (0.5f);
    drawButtonFace (g, area, look);
    const auto c = area.getCentre();
    g.setColour (buttonLabelColour (look));
    g.drawEllipse (R (13.0f, 13.0f).withCentre (c), 1.2f);
    // The socket's five pins on the upper half of a circle, and its key notch below.
    const float pi = juce::MathConstants<float>::pi;
    for (int i = 0; i < 5; ++i)
    {
        const float angle = pi * (1.0f + 0.25f * (float)i);
        g.fillEllipse (
            R (1.7f, 1.7f).withCentre ({c.x + 3.6f * std::cos (angle), c.y + 3.6f * std::sin (angle)}));
    }
    g.fillRect (R (2.0f, 1.5f).withCentre ({c.x, c.y + 5.2f}));
}

void paintModulationBackButton (juce::Graphics& g, const Frame&)
{
    // An arrow back to the slot panel inside a thin ring, like the wave editor's frame buttons.
    juce::Path arrow;
    arrow.startNewSubPath (13.0f, 9.5f);
    arrow.lineTo (6.0f, 9.5f);
    arrow.startNewSubPath (9.0f, 6.5f);
    arrow.lineTo (6.0f, 9.5f);
    arrow.lineTo (9.0f, 12.5f);
    drawFrameButton (g, arrow);
}

void paintLfoMenu (juce::Graphics& g, const Frame& frame)
{
    drawMenuFace (g, R ((float)frame.width, (float)frame.height), frame.index == 1, true);
}

void paintLfoCopyButton (juce::Graphics& g, const Frame& frame)
{
    paintWordKey (g, frame, "Copy");
}

void paintLfoPasteButton (juce::Graphics& g, const Frame& frame)
{
    paintWordKey (g, frame, "Paste");
}

void paintLfoConnectButton (juce::Graphics& g, const Frame& frame)
{
    paintWordKey (g, frame, "Paste & Link", drawWholeChain);
}

void paintLfoDisconnectButton (juce::Graphics& g, const Frame& frame)
{
    paintWordKey (g, frame, "Unlink", drawBrokenChain);
}

// ---- the wave editor's tool row ---------------------------------------------------------------------------

void paintWaveToolDelete (juce::Graphics& g, const Frame&)
{
    // A bin.
    juce::Path bin;
    bin.startNewSubPath (4.5f, 5.5f);
    bin.lineTo (14.5f, 5.5f);
    bin.startNewSubPath (7.5f, 5.5f);
    bin.lineTo (8.0f, 3.5f);
    bin.lineTo (11.0f, 3.5f);
    bin.lineTo (11.5f, 5.5f);
    bin.startNewSubPath (5.8f, 5.5f);
    bin.lineTo (6.8f, 15.5f);
    bin.lineTo (12.2f, 15.5f);
    bin.lineTo (13.2f, 5.5f);
    bin.startNewSubPath (8.3f, 8.0f);
    bin.lineTo (8.6f, 13.0f);
    bin.startNewSubPath (10.7f, 8.0f);
    bin.lineTo (10.4f, 13.0f);
    strokeGlyph (g, bin, 1.3f);
}

void paintWaveToolStepsDrawing (juce::Graphics& g, const Frame& frame)
{
    // Stairs drawn by a pen.
    juce::Path steps;
    steps.startNewSubPath (2.5f, 15.5f);
    steps.lineTo (7.0f, 15.5f);
    steps.lineTo (7.0f, 11.0f);
    steps.lineTo (11.5f, 11.0f);
    steps.lineTo (11.5f, 6.5f);
    steps.lineTo (16.0f, 6.5f);
    strokeGlyph (g, steps);
    juce::Path pen;
    pen.startNewSubPath ((float)frame.width - 6.5f, 9.5f);
    pen.lineTo ((float)frame.width - 2.5f, 3.5f);
    strokeGlyph (g, pen, 2.2f);
}

void paintWaveToolSnapToGrid (juce::Graphics& g, const Frame&)
{
    // A grid with a point sitting on one of its crossings.
    g.setColour (juce::Colours::white.withAlpha (0.6f));
    for (float v : {4.5f, 9.5f, 14.5f})
    {
        g.drawLine (3.0f, v, 16.0f, v, 1.0f);
        g.drawLine (v, 3.0f, v, 16.0f, 1.0f);
    }
    g.setColour (juce::Colours::white);
    g.fillEllipse (R (6.0f, 6.0f).withCentre ({9.5f, 9.5f}));
}

void paintWaveToolSine (juce::Graphics& g, const Frame& frame)
{
    paintWaveGlyph (g, frame, [] (float t) { return std::sin (t * 2.0f * juce::MathConstants<float>::pi); });
}

void paintWaveToolSaw (juce::Graphics& g, const Frame& frame)
{
    // Falling ramps, as the saw the editor draws.
    paintWaveGlyph (
        g, frame, [] (float t) { return t < 0.5f ? 1.0f - 4.0f * t : (t == 0.5f ? -1.0f : 3.0f - 4.0f * t); },
        400);
}

void paintWaveToolSquare (juce::Graphics& g, const Frame& frame)
{
    paintWaveGlyph (
        g, frame, [] (float t) { return t < 0.5f ? 1.0f : -1.0f; }, 400);
}

void paintWaveToolTriangle (juce::Graphics& g, const Frame& frame)
{
    paintWaveGlyph (g, frame,
                    [] (float t) {
                        return t < 0.25f ? 4.0f * t : t < 0.75f ? 2.0f - 4.0f * t : 4.0f * t - 4.0f;
                    });
}

void paintWaveToolRandomize (juce::Graphics& g, const Frame&)
{
    // A die showing five.
    g.setColour (juce::Colours::white);
    g.drawRoundedRectangle (R (3.5f, 3.5f, 12.0f, 12.0f), 2.5f, 1.4f);
    for (const P p : {P (6.9f, 6.9f), P (12.1f, 6.9f), P (9.5f, 9.5f), P (6.9f, 12.1f), P (12.1f, 12.1f)})
        g.fillEllipse (R (2.2f, 2.2f).withCentre (p));
}

void paintWaveToolMoveLeft (juce::Graphics& g, const Frame& frame)
{
    paintMoveArrow (g, frame, false);
}

void paintWaveToolMoveRight (juce::Graphics& g, const Frame& frame)
{
    paintMoveArrow (g, frame, true);
}

void paintWaveToolUndo (juce::Graphics& g, const Frame& frame)
{
    paintTurnArrow (g, frame, false);
}

void paintWaveToolRedo (juce::Graphics& g, const Frame& frame)
{
    paintTurnArrow (g, frame, true);
}

} // namespace tw::Artwork
