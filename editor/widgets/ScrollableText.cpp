#include "editor/widgets/ScrollableText.h"

#include "editor/widgets/Font.h"

namespace tw
{

// ---- ScrollableText -------------------------------------------------------------------------

ScrollableText::ScrollableText (ControlEditor& editor, const juce::String& initialText, int sizeIndex)
    : Control (editor), TimerSlave (editor), text (initialText), fontSizeIndex (sizeIndex)
{
}

void ScrollableText::setText (const juce::String& newText)
{
    const auto shown = singleLine ? newText.replaceCharacter ('\n', ' ') : newText;
    // A hint is posted again whenever the mouse comes back to its control: the same text keeps
    // its layout and only starts again from its pause.
    if (shown != text || layoutWidth != getWidth())
    {
        text = shown;
        layOut();
    }
    horizontalOffset = kResetOffset;
    verticalOffset = kResetVerticalOffset;
    repaint();
}

void ScrollableText::layOut()
{
    layoutWidth = getWidth();
    juce::AttributedString attributed;
    attributed.append (text, Font (fontSizeIndex), colour);

    if (singleLine)
    {
        // Wide enough never to wrap: the whole text is one line, however long.
        layout.createLayout (attributed, 100000.0f);
        textWidth = (int)layout.getWidth() + 5;
        scrolls = getWidth() < textWidth;
    }
    else
    {
        layout.createLayout (attributed, (float)getWidth());
        textHeight = (int)layout.getHeight();
        scrolls = getHeight() < textHeight;
    }
}

void ScrollableText::resized()
{
    layOut();
    horizontalOffset = kResetOffset;
    verticalOffset = kResetVerticalOffset;
    repaint();
}

int ScrollableText::shownOffset() const noexcept
{
    if (singleLine)
        return juce::jmax (juce::jmin (horizontalOffset, 0), juce::jmin (getWidth() - textWidth, 0));
    return juce::jmax (juce::jmin ((int)verticalOffset, 0), juce::jmin (getHeight() - textHeight, 0));
}

void ScrollableText::tick()
{
    if (!scrolls)
        return;
    const int shownBefore = shownOffset();

    if (singleLine)
    {
        horizontalOffset -= kStepPixels;
        if (horizontalOffset < -(textWidth - getWidth() + kEndRestPixels))
            horizontalOffset = kResetOffset;
    }
    else
    {
        verticalOffset -= kVerticalStep;
        if (-verticalOffset > (float)textHeight - (float)getHeight() + kVerticalEndRest)
            verticalOffset = kResetVerticalOffset;
    }
    // The pause before and the rest after hold the text still: nothing to draw again then.
    if (shownOffset() != shownBefore && isVisibleWithParents (*this))
        repaint();
}

void ScrollableText::paint (juce::Graphics& g)
{
    // The offsets run past both ends of the text (the pause before, the rest after): the text
    // stays at its start while the offset is positive and at its end once that shows.
    if (singleLine)
    {
        const int x = shownOffset();
        g.setFont (Font (fontSizeIndex));
        g.setColour (colour);
        g.drawSingleLineText (text, x, kBaseline, juce::Justification::left);
    }
    else
    {
        const int y = shownOffset();
        layout.draw (g, juce::Rectangle<int> (0, y, getWidth(), textHeight + 10).toFloat());
    }
}

// ---- TipView --------------------------------------------------------------------------------

TipView::TipView (ControlEditor& editor, const juce::String& initialText, int sizeIndex)
    : ScrollableText (editor, initialText, sizeIndex)
{
    subscribe (EventId::ShowHint);
}

void TipView::handleEvent (const Event& event)
{
    if (event.id == EventId::ShowHint)
        setText (event.getString());
}

} // namespace tw
