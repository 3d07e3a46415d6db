#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

// An overlay of the editor that owns the keyboard while it is open: a dialog. Whenever the
// keyboard comes back to the editor while one is open (the window getting the display's focus
// after the dialog opened, a menu's window handing the focus back, a field or dialog above it
// closing), the editor hands it on to the topmost open one, so its keys never reach the editor's
// keyboard home.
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
};

} // namespace tw
