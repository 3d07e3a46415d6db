#pragma once

#include "editor/widgets/Control.h"
#include "editor/widgets/TimerSlave.h"

namespace tw
{

// A text box that scrolls a text too long for it, moved by the editor's 50 ms refresh timer.
//
// Single-line form (the hint line): newlines show as spaces; a text wider than the box waits
// about 1.7 s at its start, scrolls left at 60 px/s until its end reaches the right edge, rests
// there for 2.5 s and starts again. Multi-line form (a preset's description): the text wraps at
// the box's width; a text taller than the box waits 2 s, scrolls up at 10 px/s, rests 3 s at its
// end and starts again. A text that fits stays still at the box's top-left. Every setText starts
// from the pause.
//
// The form is chosen before the box is first laid out (setSingleLine); the text is laid out anew
// by every setText and every resize. The text is drawn in the program font of its size index
// (Font) in light grey.
//
// Message thread only.
class ScrollableText : public Control, public TimerSlave, public juce::Component
{
public:
    static constexpr juce::uint32 kTextColour = 0xFFDCDCDC;
    // The single-line form's baseline, from the box's top.
    static constexpr int kBaseline = 13;

    ScrollableText (ControlEditor& editor, const juce::String& text, int fontSizeIndex);

    void setSingleLine (bool shouldBeSingleLine)
    {
        singleLine = shouldBeSingleLine;
        layoutWidth = -1;
    }
    bool isSingleLine() const noexcept { return singleLine; }

    // Shows a text (in the single-line form with its newlines as spaces) from the start of its
    // pause; an empty text clears the box.
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

    // Whether the text is too long for the box, as last laid out.
    bool needsScrolling() const noexcept { return scrolls; }

    void tick() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    static constexpr int kResetOffset = 100;             // single-line pause, in pixels of offset
    static constexpr int kStepPixels = 3;                // per tick
    static constexpr int kEndRestPixels = 150;           // single-line rest at the end
    static constexpr float kResetVerticalOffset = 20.0f; // multi-line pause
    static constexpr float kVerticalStep = 0.5f;         // per tick
    static constexpr float kVerticalEndRest = 30.0f;     // multi-line rest at the end

    juce::String text;
    int fontSizeIndex;
    bool singleLine = false;
    void layOut();
    // Where the text is drawn from: its left edge (single line) or top (multi-line).
    int shownOffset() const noexcept;

    juce::TextLayout layout;
    int layoutWidth = -1; // the width the text was laid out for; -1: not laid out yet
    int textWidth = 0;    // single-line: laid-out width + 5
    int textHeight = 0;   // multi-line: laid-out height
    int horizontalOffset = kResetOffset;
    float verticalOffset = kResetVerticalOffset;
    bool scrolls = false;
    juce::Colour colour{kTextColour};
};

// The footer's hint line: a single-line ScrollableText that shows the text of every
// EventId::ShowHint the editor's dispatcher delivers, the last one winning; an empty text clears
// it. The editor's first hint is the about line.
//
// Message thread only.
class TipView : public ScrollableText
{
public:
    TipView (ControlEditor& editor, const juce::String& text, int fontSizeIndex);

    void handleEvent (const Event& event) override;
};

} // namespace tw
