#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace tw
{

// A popup menu that leaves the screen the moment one of its items is chosen. On a choice the
// framework only ends the menu's modal state: its window stays up, drawn as it was (the old choice
// ticked) and holding the display's focus, until a posted message deletes it, and the menu's
// callback comes with that message. On a busy machine the message comes late, and the window stays
// drawn over the editor meanwhile.
//
// closeMenuOnChoice gives every item of the menu (sub-menus too) a hook that the framework calls
// from inside the click or key that chooses the item. The hook hands the item's id to the menu's
// end (the menu's own callback still comes later, with that id, as before), hides the menu's
// window, calls onChosen (when given) with the item's id, and has every window of the plug-in that
// lay under the menu repaint that area at once, so the screen shows what the choice did before
// the message thread turns to anything else. A menu dismissed without a choice is hidden by the
// framework itself.
//
// Message thread only.
void closeMenuOnChoice (juce::PopupMenu& menu, std::function<void (int itemId)> onChosen = {});

// Whether the component is the window of an open or closing popup menu.
bool isMenuWindow (const juce::Component& component);

} // namespace tw
