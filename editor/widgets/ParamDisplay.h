#pragma once

#include "editor/widgets/MouseMovable.h"
#include "editor/widgets/ValueFormatter.h"

#include <memory>

namespace tw
{

class Label;

// A small numeric readout of a parameter that is dragged like a knob: a label showing the value
// through a formatter, in one colour at rest and another under the mouse, with the MIDI-learn
// highlight behind it. The creator places the label (getLabel) and picks its font, colours and
// justification; by default the label is 10 px, centred at the bottom, light grey turning orange
// under the mouse.
//
// Message thread only.
class ParamDisplay : public MouseMovable
{
public:
    ParamDisplay (AudioEditorBase& editor, int parameterIndex, ValueFormatter formatter, float defaultValue);
    ~ParamDisplay() override;

    void setValue (float value) override;

    // juce::Justification flags of the label's text.
    void setJustification (int flags);
    // The label's text colour at rest and under the mouse.
    void setColours (juce::Colour normal, juce::Colour hover);

    Label& getLabel() noexcept { return *label; }
    bool isHovered() const noexcept { return hover; }

    void paint (juce::Graphics& g) override;
    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void enablementChanged() override;

private:
    std::unique_ptr<Label> label;
    ValueFormatter formatter;
    juce::Colour normalColour;
    juce::Colour hoverColour;
    bool hover = false;

    JUCE_DECLARE_NON_COPYABLE (ParamDisplay)
};

} // namespace tw
