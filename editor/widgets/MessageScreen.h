#pragma once

#include "editor/widgets/Button.h"
#include "editor/widgets/Control.h"
#include "editor/widgets/DialogPanel.h"
#include "editor/widgets/KeyboardOwner.h"

#include <deque>
#include <memory>

namespace tw
{

// The overlay that shows the program's messages: whatever any part of the program posts as
// EventId::ShowMessage (a title, a line break, then the body; a text without a line break is a
// title alone). It covers the whole editor, so a click beside the panel reaches nothing below.
//
// Every message is read: one that arrives while another is shown waits behind it, in the order
// they came (a synchronisation pass may set a refused change aside and then fail), and OK, Return
// or Escape while it has the keyboard focus shows the next; the screen goes away after the last.
// A text equal to the one shown or to one waiting is not shown twice, and at most kMaxWaiting
// wait (a part of the program gone wild cannot fill the memory). Another component of the editor
// taking the focus dismisses the screen with what waits behind it.
//
// The body lies between the title bar and the button row, wrapped to the panel's text width;
// a body too long for that area scrolls (wheel, scroll bar, arrow and page keys, Home and End)
// and never runs over the OK button or out of the panel. The editor builds one, hidden, above its
// other overlays but the MIDI-learn display.
//
// Message thread only (its events are delivered there).
class MessageScreen : public Control,
                      public juce::Component,
                      public juce::Button::Listener,
                      public KeyboardOwner
{
public:
    static constexpr int kMaxWaiting = 32;

    MessageScreen (ControlEditor& editor, int width, int height);
    ~MessageScreen() override;

    // EventId::ShowMessage: shows the text, taking the keyboard focus, or queues it behind the
    // one shown.
    void handleEvent (const Event& event) override;
    // Closes the screen when it shows a message of this title: what it says is no longer so.
    void withdraw (const juce::String& messageTitle);

    void paint (juce::Graphics& g) override;
    void buttonClicked (juce::Button*) override;
    void focusLost (FocusChangeType cause) override;
    void visibilityChanged() override;
    // Return and Escape close the message; the arrow and page keys, Home and End scroll a long
    // body; every key is consumed while it has the focus.
    bool keyPressed (const juce::KeyPress& key) override;
    // The wheel anywhere on the screen scrolls a long body.
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

    bool ownsKeyboard() const override { return isVisible(); }
    void takeKeyboard() override;

    juce::String getTitle() const { return title->getText(); }
    const juce::String& getBody() const noexcept;
    Button& getOkButton() noexcept { return *okButton; }
    // Messages waiting behind the one shown.
    int getNumWaiting() const noexcept { return (int)waiting.size(); }
    // The body's area on the screen, and its scrolling view (whose vertical scroll bar shows only
    // when the body is longer than the area).
    juce::Rectangle<int> getBodyArea() const;
    juce::Viewport& getBodyView() noexcept { return bodyView; }

private:
    class BodyText;

    void show (const juce::String& text);
    // OK, Return, Escape: the next message, or the screen goes.
    void closeMessage();

    DialogPanel panel;
    std::unique_ptr<Label> title;
    std::unique_ptr<BodyText> bodyText;
    juce::Viewport bodyView;
    std::unique_ptr<Button> okButton;
    juce::String shownText;
    std::deque<juce::String> waiting;

    JUCE_DECLARE_NON_COPYABLE (MessageScreen)
};

} // namespace tw
