#pragma once

#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/DialogPanel.h"
#include "editor/widgets/KeyboardOwner.h"

#include <memory>

namespace tw
{

// The overlay that shows the program's messages: whatever any part of the program posts as
// EventId::ShowMessage (a title, a line break, then the body; a text without a line break is a
// title alone). It covers the whole editor, so a click beside the panel reaches nothing below,
// and goes away when its OK button is clicked, on Return or Escape while it has the keyboard
// focus, or when another component of the editor takes the focus. A message that arrives while
// one is shown replaces it. The editor builds one, hidden, above its other overlays but the
// MIDI-learn display.
//
// Message thread only (its events are delivered there).
class MessageScreen : public Control,
                      public juce::Component,
                      public juce::Button::Listener,
                      public KeyboardOwner
{
public:
    MessageScreen (ControlEditor& editor, int width, int height);
    ~MessageScreen() override;

    // EventId::ShowMessage: shows the text, taking the keyboard focus.
    void handleEvent (const Event& event) override;
    // Closes the screen when it shows a message of this title: what it says is no longer so.
    void withdraw (const juce::String& messageTitle);

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button*) override;
    void focusLost (FocusChangeType cause) override;
    // Return and Escape close the screen; every key is consumed while it has the focus.
    bool keyPressed (const juce::KeyPress& key) override;

    bool ownsKeyboard() const override { return isVisible(); }
    void takeKeyboard() override;

    juce::String getTitle() const { return title->getText(); }
    const juce::String& getBody() const noexcept { return body.getText(); }
    Button& getOkButton() noexcept { return *okButton; }

private:
    DialogPanel panel;
    std::unique_ptr<Label> title;
    DialogText body;
    std::unique_ptr<Button> okButton;

    JUCE_DECLARE_NON_COPYABLE (MessageScreen)
};

} // namespace tw
