#pragma once

#include "editor/widgets/KeyboardOwner.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace tw
{

class AudioEditorBase;

// Keeps the keys typed while a dialog is on its way. Between a menu choice that opens a dialog and
// the dialog's appearance lie the menu's end, a posted event, a look-up in the library and the
// dialog's making: on a busy machine a second or more, in which a user has typed the first letters
// of a preset's name. Those keys reach the menu's window (which holds the display's focus until
// it goes), the editor while nothing of it has the keyboard, or whatever had the keyboard before
// (the keyboard home, a field of the browser), and none of these is the dialog's field.
//
// From expect() on it keeps every key that reaches it, the editor (AudioEditorBase::keyPressed)
// or a menu's window, in order. It owns the keyboard like an open dialog (KeyboardOwner): the
// editor's keyboard home and the fields behind it hand the keyboard on to it. When the awaited
// dialog has opened, deliver() ends the wait and gives the kept keys to the text field that has
// the dialog's keyboard, each as if typed there: a Return among them answers the dialog, and the
// keys after it go on as keys typed then would. When no dialog with a text field came (a message
// said why), they are dropped: they were meant for a field that is not there.
//
// An invisible component of the editor, brought above the pages while it waits. Message thread
// only.
class TypeAhead : public juce::Component, public KeyboardOwner
{
public:
    explicit TypeAhead (AudioEditorBase& editor);
    ~TypeAhead() override;

    // Starts keeping keys: takes the keyboard, which also gives the editor's window the display's
    // focus back from a menu's window, and listens to the keys that still reach a menu's window.
    // A wait already under way goes on with the keys kept so far.
    void expect();
    bool isWaiting() const noexcept { return waiting; }
    // Keeps the key while waiting; false, keeping nothing, otherwise.
    bool keep (const juce::KeyPress& key);
    // Ends a wait: the kept keys go to the typing target of the editor's open dialog, in order,
    // and the dialog takes the keyboard; without a dialog or a target they are dropped. Nothing
    // happens without a wait.
    void deliver();

    bool ownsKeyboard() const override { return waiting; }
    void takeKeyboard() override;

    bool keyPressed (const juce::KeyPress& key) override { return keep (key); }
    // Not waiting, it has no use for the keyboard: the editor's keyboard home takes it (and hands
    // it on to an open dialog).
    void focusGained (FocusChangeType cause) override;

private:
    // Hears the keys of a menu's window, whose peer may still get some after the choice.
    struct MenuKeys : juce::KeyListener
    {
        explicit MenuKeys (TypeAhead& t) : owner (t) {}
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override { return owner.keep (key); }
        TypeAhead& owner;
    };

    void stopListeningToMenus();
    // Gives the key to the component and, as far as it is not used, to its parents, as the
    // window's peer does with a key for the component that has the keyboard.
    static void typeInto (juce::Component& target, const juce::KeyPress& key);

    AudioEditorBase& editor;
    std::vector<juce::KeyPress> keys;
    MenuKeys menuKeys{*this};
    std::vector<juce::Component::SafePointer<juce::Component>> menuWindows;
    bool waiting = false;

    JUCE_DECLARE_NON_COPYABLE (TypeAhead)
};

} // namespace tw
