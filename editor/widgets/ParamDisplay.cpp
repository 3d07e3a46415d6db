/*
 * Implements a parameter readout whose text is a child label filled through a formatter, whose
 * dragging comes from MouseMovable, and whose text colour follows the mouse. The label passes its
 * mouse events to the display, so hover and drag work over the text as well. paint draws only the
 * learn highlight behind the label.
 */
#include "editor/widgets/ParamDisplay.h"

#include "common/EditorPalette.h"
#include "editor/widgets/Label.h"

namespace tw
{

ParamDisplay::ParamDisplay (AudioEditorBase& owner, int index, ValueFormatter valueFormatter,
                            float defaultNormalisedValue)
    : MouseMovable (owner, index, defaultNormalisedValue),
      label (std::make_unique<Label> (0, juce::String())), formatter (valueFormatter),
      normalColour (kLabelTextColour), hoverColour (kHoverTextColour)
{
    label->setJustificationType (juce::Justification::horizontallyCentred | juce::Justification::bottom);
    label->setColour (juce::Label::textColourId, normalColour);
    // The label covers the display: presses on it drag the display.
    label->addMouseListener (this, true);
    addAndMakeVisible (*label);

    // Set to -1 so that the setValue (0) below never matches the stored value and the label gets
    // its first text.
    currentValue = -1.0f;
    ParamDisplay::setValue (0.0f);
}

ParamDisplay::~ParamDisplay() = default;

void ParamDisplay::setValue (float value)
{
    // An equal value skips both the formatter call and the label update.
    if (value == currentValue)
        return;
    currentValue = value;
    // Without a formatter the label is cleared, not left with its old text.
    label->setText (formatter != nullptr ? formatter (value) : juce::String(), juce::dontSendNotification);
}

void ParamDisplay::setJustification (int flags)
{
    if (label->getJustificationType().getFlags() != flags)
    {
        label->setJustificationType (juce::Justification (flags));
        label->repaint();
    }
}

void ParamDisplay::setColours (juce::Colour normal, juce::Colour hovered)
{
    normalColour = normal;
    hoverColour = hovered;
    // The colour for the current hover state is applied now, so a change made under the mouse
    // shows at once.
    label->setColour (juce::Label::textColourId, hover ? hoverColour : normalColour);
}

void ParamDisplay::mouseEnter (const juce::MouseEvent&)
{
    hover = true;
    label->setColour (juce::Label::textColourId, hoverColour);
}

void ParamDisplay::mouseExit (const juce::MouseEvent&)
{
    hover = false;
    label->setColour (juce::Label::textColourId, normalColour);
}

void ParamDisplay::enablementChanged()
{
    repaint();
}

void ParamDisplay::paint (juce::Graphics& g)
{
    // The label draws the text; the display only shows the MIDI-learn highlight behind it.
    paintLearnHighlight (g);
}

} // namespace tw
