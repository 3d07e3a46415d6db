/*
 * Computes a centred panel rectangle once and paints the shared dialog chrome from it: backdrop,
 * panel, title bar and outline. createTitleLabel and applyDialogFieldLook give dialogs matching
 * widgets, and DialogText lays out a wrapped text block when set so that painting only draws the
 * glyphs.
 */
#include "editor/widgets/DialogPanel.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"

namespace tw
{

namespace
{
constexpr juce::uint32 kBackdropColour = 0xB3000000;
// The panel and its title bar are solid: the page behind shows through the backdrop only,
// never under the dialog's text.
constexpr juce::uint32 kPanelColour = 0xFF6E6E6E;
constexpr juce::uint32 kTitleBarColour = 0xFF000000;
constexpr juce::uint32 kFieldColour = 0xFFFAFAFA;
// The title label's place and size, relative to the panel's corner.
constexpr int kTitleX = 12, kTitleY = 10, kTitleWidth = 360, kTitleHeight = 20;
} // namespace

DialogPanel::DialogPanel (int editorWidth, int editorHeight) noexcept
    : DialogPanel (editorWidth, editorHeight, kWidth, kHeight)
{
}

// Example: an 800 x 600 editor and a 400 x 280 panel put the corner at (200, 160); integer
// division drops an odd pixel, so an 801-wide editor still gives x 200.
DialogPanel::DialogPanel (int editorWidth, int editorHeight, int panelWidth, int panelHeight) noexcept
    : bounds ((editorWidth - panelWidth) / 2, (editorHeight - panelHeight) / 2, panelWidth, panelHeight)
{
}

std::unique_ptr<Label> DialogPanel::createTitleLabel() const
{
    auto title = std::make_unique<Label> (4, juce::String());
    title->setColour (juce::Label::textColourId, juce::Colour (kLabelTextColour));
    // The panel's corner is added, so the label's bounds are in editor coordinates.
    title->setBounds (getX() + kTitleX, getY() + kTitleY, kTitleWidth, kTitleHeight);
    // The dialog below it takes the clicks.
    title->setInterceptsMouseClicks (false, false);
    return title;
}

void DialogPanel::paint (juce::Graphics& g, juce::Rectangle<int> area) const
{
    // The backdrop goes first so that the panel is painted over it.
    g.setColour (juce::Colour (kBackdropColour));
    g.fillRect (area);

    const auto panel = getBounds().toFloat();
    g.setColour (juce::Colour (kPanelColour));
    g.fillRoundedRectangle (panel, (float)kCorner);
    g.setColour (juce::Colour (kTitleBarColour));
    // The title bar is the panel's own rounded shape cut to kTitleBarHeight, painted over the
    // panel's top.
    g.fillRoundedRectangle (panel.withHeight ((float)kTitleBarHeight), (float)kCorner);
    g.setColour (juce::Colour (kTextColour));
    // The outline is drawn last, one pixel wide, over both fills.
    g.drawRoundedRectangle (panel, (float)kCorner, 1.0f);
}

void applyDialogFieldLook (juce::TextEditor& field)
{
    // setFont covers text typed from now on; applyFontToAllText restyles the text already there.
    field.setFont (Font (2));
    field.applyFontToAllText (Font (2));
    field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (kFieldColour));
    // Making the outline, focused outline and shadow transparent leaves only the field's ground
    // visible.
    field.setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::shadowColourId, juce::Colours::transparentBlack);
    field.setColour (juce::TextEditor::textColourId, juce::Colours::black);
    field.setColour (juce::TextEditor::highlightColourId, kAccentColour);
    field.setColour (juce::CaretComponent::caretColourId, kAccentColour);
}

// ---- DialogText -----------------------------------------------------------------------------

void DialogText::set (const juce::String& newText, const Font& font, juce::Point<int> firstBaseline,
                      int wrapWidth)
{
    text = newText;
    glyphs.clear();
    // The glyphs get absolute positions from the first baseline, so draw needs no offset.
    glyphs.addJustifiedText (font, text, (float)firstBaseline.x, (float)firstBaseline.y, (float)wrapWidth,
                             juce::Justification::left);
    // The box spans all glyphs, whitespace included, and its height is truncated to whole pixels;
    // empty text is forced to 0.
    height = text.isEmpty() ? 0 : (int)glyphs.getBoundingBox (0, -1, true).getHeight();
}

void DialogText::clear()
{
    text.clear();
    glyphs.clear();
    height = 0;
}

void DialogText::draw (juce::Graphics& g) const
{
    glyphs.draw (g);
}

} // namespace tw
