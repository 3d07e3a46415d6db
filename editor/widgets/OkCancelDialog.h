#pragma once

#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/DialogPanel.h"
#include "editor/widgets/KeyboardOwner.h"

#include <functional>
#include <memory>

namespace tw
{

// The editor's confirmation dialog: a question over the whole editor with an OK / Cancel or a
// Yes / No pair of buttons. Its caller hands it, for the first button (OK, Yes) and the second
// (Cancel, No), an event to post with forward (so the processor side receives it too) and, where
// it wants one, a callback. The dialog owns the events from show until the question ends, when
// it posts at most one of them and deletes both: a press on a button posts its event at the
// press; Escape posts nothing; showing another question in its place, or the editor closing,
// deletes them unposted. The editor builds one, hidden, and keeps it for its lifetime.
//
// Message thread only; a background thread reaches it through askConfirmationFromEditor.
class OkCancelDialog : public Control, public juce::Component, public KeyboardOwner
{
public:
    // How a question ended: the first button, the second, or neither (Escape, another question
    // shown in its place, or the dialog gone with its editor).
    enum class Answer
    {
        First,
        Second,
        Dismissed
    };
    using Callback = std::function<void (Answer)>;

    OkCancelDialog (ControlEditor& editor, int width, int height);
    // A question still open ends dismissed: its events are deleted unposted and its callback is
    // called (with the editor closing: it must touch only what outlives the editor).
    ~OkCancelDialog() override;

    // Shows a question, taking the keyboard focus: OK and Cancel, or Yes and No when yesNo is
    // true. Either event may be null (that button then only closes the dialog). A question still
    // open ends dismissed first. onAnswer, when given, is called once, after the event is posted.
    void show (const juce::String& title, const juce::String& message, std::unique_ptr<Event> firstEvent,
               std::unique_ptr<Event> secondEvent, bool yesNo, Callback onAnswer = {});

    bool isAsking() const noexcept { return asking; }

    bool ownsKeyboard() const override { return asking && isVisible(); }
    void takeKeyboard() override;

    void paint (juce::Graphics& g) override;
    // Escape dismisses the question; every key is consumed while the dialog has the focus.
    bool keyPressed (const juce::KeyPress& key) override;
    // Reached through the buttons: a press on OK or Yes answers First, on Cancel or No Second.
    void mouseDown (const juce::MouseEvent& e) override;

    juce::String getTitle() const { return title->getText(); }
    const juce::String& getMessage() const noexcept { return message.getText(); }
    Button& getOkButton() noexcept { return *okButton; }
    Button& getCancelButton() noexcept { return *cancelButton; }
    Button& getYesButton() noexcept { return *yesButton; }
    Button& getNoButton() noexcept { return *noButton; }

private:
    void finish (Answer answer);

    DialogPanel panel;
    std::unique_ptr<Button> okButton, cancelButton, yesButton, noButton;
    std::unique_ptr<Label> title;
    DialogText message;
    std::unique_ptr<Event> firstEvent, secondEvent;
    Callback onAnswer;
    bool asking = false;

    JUCE_DECLARE_NON_COPYABLE (OkCancelDialog)
};

} // namespace tw
