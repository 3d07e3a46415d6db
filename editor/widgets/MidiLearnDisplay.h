#pragma once

#include "editor/widgets/Button.h"
#include "editor/widgets/Label.h"

#include <memory>

namespace tw
{

// The editor's one MIDI-learn popup: a small accent panel beside the learn target that shows the
// target's controller ("Off" for none) and a button that removes the assignment. It turns the main
// menu's toggle into learn mode on or off, follows the target the controls' MIDI-learn clients
// select, shows the controller the processor captures, and is visible only while a target is
// selected. It talks to the processor only through the learn events, forwarded to both sides.
//
// Message thread only.
class MidiLearnDisplay : public Control, public juce::Component, public juce::Button::Listener
{
public:
    static constexpr int kWidth = 30;
    static constexpr int kHeight = 40;

    explicit MidiLearnDisplay (ControlEditor& editor);
    ~MidiLearnDisplay() override;

    void handleEvent (const Event& event) override;
    void buttonClicked (juce::Button* button) override;
    void paint (juce::Graphics& g) override;

    bool isInLearnMode() const noexcept { return learnMode; }
    juce::Component* getTarget() const noexcept { return target.getComponent(); }
    Button& getRemoveButton() noexcept { return *removeButton; }
    juce::Label& getLabel() noexcept { return *label; }

private:
    void showAssignment (const Event& event);
    void placeBeside (juce::Component& newTarget, juce::Justification placement);
    void hideAndForgetTarget();

    std::unique_ptr<Button> removeButton;
    std::unique_ptr<Label> label;
    int storedController = 0;
    int storedParameter = 0;
    bool learnMode = false;
    juce::Component::SafePointer<juce::Component> target;
};

} // namespace tw
