#pragma once

#include "core/editorlink/TextAsker.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/DialogPanel.h"
#include "editor/widgets/KeyboardOwner.h"

#include <functional>
#include <memory>

namespace tw
{

// A question for a text over the whole editor: a title, a prompt, one text field, OK and Cancel
// and an optional note. The question is asynchronous: run shows it and returns at once, and the
// answer comes through a callback, called exactly once with the entered text trimmed at both
// ends, or with the empty text when the question ends without OK. The field accepts only the
// question's characters up to its maximum length, whether typed, pasted or given as the default,
// and the answer keeps to the same rules.
//
// How a question ends: OK (at the press) or Return accept; Cancel, Escape, a new question in its
// place or the dialog going with its editor cancel. Nothing else ends it: another component of
// the editor taking the keyboard focus (a menu closing hands it back) gives it straight back to
// the field, a click on the dark backdrop changes nothing, and focus that leaves the plug-in's
// window (the user turns to the host) comes back with it. Opened while the window does not have
// the display's focus (right after it appeared, or while a menu's window held it), the field
// takes the keyboard as soon as the window gets it. The editor
// owns one for its lifetime; a background thread reaches it through the processor's
// askTextFromEditor.
//
// Message thread only.
class TextDialog : public Control,
                   public juce::Component,
                   public juce::TextEditor::Listener,
                   public KeyboardOwner
{
public:
    using Callback = std::function<void (const juce::String&)>;

    TextDialog (ControlEditor& editor, int width, int height);
    // An open question is answered with the empty text.
    ~TextDialog() override;

    // Shows the question with its default text fully selected and the keyboard focus in the
    // field (typing replaces the default). A question still open is cancelled first.
    void run (const TextRequest& request, Callback onClose);
    // Ends an open question as cancelled; nothing happens without one.
    void cancel();
    bool isAsking() const noexcept { return asking; }

    juce::String getTitle() const { return title->getText(); }
    const juce::String& getPrompt() const noexcept { return prompt.getText(); }
    const juce::String& getNote() const noexcept { return note.getText(); }
    juce::TextEditor& getTextField() noexcept { return field; }
    Button& getOkButton() noexcept { return *okButton; }
    Button& getCancelButton() noexcept { return *cancelButton; }

    void paint (juce::Graphics& g) override;
    // Reached through the buttons too: a press on OK accepts, on Cancel cancels.
    void mouseDown (const juce::MouseEvent& e) override;
    // While open it owns the keyboard: a key the field leaves ends here.
    bool keyPressed (const juce::KeyPress&) override { return true; }
    // The field is where the dialog's keyboard focus goes.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void textEditorTextChanged (juce::TextEditor&) override {}
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorEscapeKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    bool ownsKeyboard() const override { return asking && isVisible(); }
    // The field takes the keyboard with the caret and selection the user left in it.
    void takeKeyboard() override;
    juce::Component* getTypingTarget() override { return &field; }

protected:
    // The panel of the dialog, for what a derived dialog adds to it.
    const DialogPanel& getPanel() const noexcept { return panel; }

private:
    void finish (bool accepted);
    void layOut (int promptHeight);

    DialogPanel panel;
    std::unique_ptr<Label> title;
    DialogText prompt, note;
    juce::TextEditor field;
    std::unique_ptr<Button> okButton, cancelButton;

    Callback onClose;
    int maximumLength = 0;
    juce::String allowedCharacters;
    bool asking = false;

    JUCE_DECLARE_NON_COPYABLE (TextDialog)
};

} // namespace tw
