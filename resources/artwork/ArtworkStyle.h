#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw::Artwork
{

// The product's face, in one place: the palette, the type and the shapes every image is drawn
// with. Dark and calm: near-black greys in a few close steps, light grey text, the product's
// orange accent for what is active or chosen. Text colours and the accent are the editor's own
// constants, so the pictures and the live controls match.
namespace Palette
{
juce::Colour windowTop(); // the window's background, top and bottom of its gradient
juce::Colour windowBottom();
juce::Colour bar();      // the top bar and the footer
juce::Colour hairline(); // dividing lines
juce::Colour panel();    // a section's panel
juce::Colour panelEdge();
juce::Colour field(); // a recessed field (names, hint line)
juce::Colour fieldEdge();
juce::Colour title();     // section titles (the editor's text colour)
juce::Colour caption();   // captions (the editor's label colour, softened)
juce::Colour accent();    // the product's accent
juce::Colour dimAccent(); // the editor's dim accent
juce::Colour disabled();  // disabled text and marks
} // namespace Palette

// The embedded DejaVu faces at a pixel height.
juce::Font font (float height, bool bold = false);

// A section's panel: a softly lit rounded rectangle with a thin edge.
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area);

// A recessed field, darker than its surroundings.
void drawField (juce::Graphics& g, juce::Rectangle<float> area);

// A section title in small bold capitals with an accent mark before it; area is the line.
void drawSectionTitle (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area);

// A caption in the caption colour.
void drawCaption (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                  juce::Justification justification, float height = 10.0f);

// One frame of a rotary knob strip, size x size pixels: a groove on the ring the editor draws
// the value arc on, a raised bezel with a pointer at the value's angle and a see-through well in
// the middle, where a modulation knob's signal display shows (the editor draws the frame over
// it). The ring and the value angle follow the editor's knob geometry: centre
// (size / 2, size / 2 - 0.5), angle (1.215 + 1.57 v) pi clockwise from twelve o'clock, ring
// radius arcRadius. withSheen adds the light of drawKnobSheen; strips with an overlay image
// leave it to the overlay.
void drawKnobFrame (juce::Graphics& g, float size, float arcRadius, float value, bool enabled,
                    bool withSheen = true);

// The light on a knob's bezel and the glass over its well, the same for every value: a knob
// overlay image, drawn over each frame.
void drawKnobSheen (juce::Graphics& g, float size, float arcRadius, bool enabled);

// The states a button strip's frames show.
enum class ButtonLook
{
    Normal,
    Over,
    Down,
    On,
    OnOver,
    Disabled
};

// A button face in a state, for button strips: a rounded key whose edge lights up under the
// mouse and whose face takes the accent when on. The label (text or a glyph) is the caller's.
void drawButtonFace (juce::Graphics& g, juce::Rectangle<float> area, ButtonLook look);

// The colour a button's label is drawn in for a state.
juce::Colour buttonLabelColour (ButtonLook look);

// The state frame `index` of an on/off strip with hover frames (ButtonStyle 6) shows: at rest,
// under the mouse, on, on under the mouse.
ButtonLook onOffHoverLook (int index);
// A dialog button's face with its word centred, at rest or under the mouse.
void drawWordButton (juce::Graphics& g, juce::Rectangle<float> area, bool hovered, const juce::String& word,
                     float fontHeight = 11.0f);

// The small frame buttons of the wave editor and the modulation page (close, enlarge, back): a
// thin frame, a ring or with ringShape false a rounded square, in the 19 x 19 image and a mark
// stroked over it, white on transparent: the button tints them for its state.
void drawFrameButton (juce::Graphics& g, const juce::Path& mark, bool ringShape = true);

// A closed drop-down list's face, for menu strips: a field with an arrow at the right; the
// editor draws the chosen item's text and icon over it.
void drawMenuFace (juce::Graphics& g, juce::Rectangle<float> area, bool hovered, bool enabled);

// The product's word mark and the maker's, at rest (dim) or highlighted (under the mouse).
void drawProductLogo (juce::Graphics& g, juce::Rectangle<float> area, bool highlighted);
void drawMakerLogo (juce::Graphics& g, juce::Rectangle<float> area, bool highlighted);

} // namespace tw::Artwork
