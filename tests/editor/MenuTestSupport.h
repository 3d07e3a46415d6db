#pragma once

// Popup menus of the real editor as a user works them: the menu's window on the desktop, its items
// by their texts, and whether the display shows the window.

#include "support/Display.h"
#include "support/MouseDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw::test
{

// The first component of that type under root, in the order of the tree.
template <typename Type> Type* findComponent (juce::Component& root)
{
    if (auto* found = dynamic_cast<Type*> (&root))
        return found;
    for (auto* child : root.getChildren())
        if (auto* found = findComponent<Type> (*child))
            return found;
    return nullptr;
}

// The open popup menu's window: a window on the desktop other than the editor's, showing.
inline juce::Component* openMenuWindow (juce::Component& editorWindow)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* c = desktop.getComponent (i); c != &editorWindow && c->isShowing())
            return c;
    return nullptr;
}

// The item of an open menu's window that shows that text.
inline juce::Component* menuItem (juce::Component& menuWindow, const juce::String& text)
{
    for (auto* child : menuWindow.getChildren())
        if (auto* handler = child->getAccessibilityHandler();
            handler != nullptr && handler->getTitle() == text)
            return child;
    return nullptr;
}

// Chooses the item of the open menu as the window system delivers it: the pointer rests on the
// item, and Return, which the open menu takes as it takes a click, reaches the editor's window.
// (A synthesised press cannot be held against the display's own idea of the pointer's buttons,
// which the menu asks for.)
inline void chooseMenuItem (juce::Component& editorWindow, juce::Component& menuWindow, juce::Component& item)
{
    MouseDriver menuMouse (menuWindow);
    menuMouse.moveTo (item);
    editorWindow.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
}

// Whether the display shows the window (a mapped top-level window of the display).
inline bool displayShows (const juce::Component& window)
{
    const auto id = (unsigned long)(juce::pointer_sized_uint)window.getWindowHandle();
    WindowManagerConnection display;
    for (const auto& shown : display.topLevelWindows())
        if (shown.id == id)
            return shown.viewable;
    return false;
}

} // namespace tw::test
