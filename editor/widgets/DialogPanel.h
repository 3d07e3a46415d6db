#pragma once

#include "editor/widgets/Font.h"
#include "editor/widgets/Label.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tw
{

// What the editor's overlay dialogs (message screen, confirmation, text and profile dialogs)
// share: each covers the whole editor with a translucent black backdrop and draws a grey rounded
// panel in its middle (400 x 280 pixels unless the dialog needs another size), with a dark title
// bar, a light outline and its title in light grey. The panel's corner lies at
// ((W - w) / 2, (H - h) / 2) of an editor W x H pixels for a panel w x h.
class DialogPanel
{
public:
    static constexpr int kWidth = 400;
    static constexpr int kHeight = 280;
    static constexpr int kTitleBarHeight = 39;
    static constexpr int kCorner = 8;
    static constexpr int kTextWidth = 360;      // texts are wrapped to it
    static constexpr int kTextX = 20;           // texts start here, from the panel's left
    static constexpr int kTextBaseline = 62;    // the first baseline of the panel's text
    static constexpr int kButtonRowY = 246;     // the bottom row of buttons, from the panel's top
    static constexpr int kButtonRowMargin = 20; // the rightmost button ends this far from the edge

    DialogPanel (int editorWidth, int editorHeight) noexcept;
    DialogPanel (int editorWidth, int editorHeight, int panelWidth, int panelHeight) noexcept;

    int getX() const noexcept { return bounds.getX(); }
    int getY() const noexcept { return bounds.getY(); }
    juce::Rectangle<int> getBounds() const noexcept { return bounds; }

    // A title label in its place on the title bar: font 4 in light grey, empty.
    std::unique_ptr<Label> createTitleLabel() const;

    // Draws the backdrop over `area` (the whole dialog), then the panel.
    void paint (juce::Graphics& g, juce::Rectangle<int> area) const;

private:
    juce::Rectangle<int> bounds;
};

// The look of the dialogs' text fields: font 2 on all text, a near-white ground without outline
// or shadow, black text, highlight and caret in the accent.
void applyDialogFieldLook (juce::TextEditor& field);

// A block of text laid out once, when it is set, left-justified from its first baseline and
// wrapped to a width; painting only draws it.
class DialogText
{
public:
    void set (const juce::String& newText, const Font& font, juce::Point<int> firstBaseline, int wrapWidth);
    void clear();

    // Draws the text in the graphics context's current colour.
    void draw (juce::Graphics& g) const;

    const juce::String& getText() const noexcept { return text; }
    // The whole-pixel height of the laid-out glyphs' box; 0 without text.
    int getHeight() const noexcept { return height; }

private:
    juce::String text;
    juce::GlyphArrangement glyphs;
    int height = 0;
};

} // namespace tw
