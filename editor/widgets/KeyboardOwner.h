#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

// An overlay of the editor that owns the keyboard while it is open: a dialog. Whenever the
// keyboard comes back to the editor while one is open (the window getting the display's focus
// after the dialog opened, a menu's window handing the focus back, a field or dialog above it
// closing), the editor hands it on to the topmost open one, so its keys never reach the editor's
// keyboard home. Nothing behind an open dialog keeps the keyboard either: the window system gives
// the focus back to whatever had it when the window lost it (a preset's name, the search box),
// and such a component hands it on the moment it gets it (handOverFromBehind).
//
// Message thread only.
class KeyboardOwner
{
public:
    virtual ~KeyboardOwner() = default;

    // True while it is open and the keyboard is its own.
    virtual bool ownsKeyboard() const = 0;
    // Takes the keyboard: a text field takes it with its caret and selection as the user left
    // them.
    virtual void takeKeyboard() = 0;
    // The text field that takes what the user typed for the dialog before it opened (TypeAhead),
    // or null: a dialog without one gets no such keys.
    virtual juce::Component* getTypingTarget() { return nullptr; }

    // An open dialog that lies above the component: the topmost one among the later siblings of
    // the component, else among those of its parent, and so on up. Null when none is open above
    // it (a component inside the topmost open dialog has none above it).
    static KeyboardOwner* findOpenAbove (const juce::Component& component);
    // When an open dialog lies above the component, hands it the keyboard and returns true.
    static bool handOverFromBehind (const juce::Component& component);
};

} // namespace tw
