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

// A click on an item of the menu's window chooses the item, however soon after the menu opened.
// The framework takes the release of a button on an item only once a quarter second has passed
// since the window appeared, so that the release of the press that opened the menu chooses
// nothing; a user who clicks an item sooner finds the menu still open with the item highlighted,
// and the keys typed next go into the menu. The window given here (the look and feel hands over
// every menu window as it is made) also chooses an item on the release of a press that began on
// that item, when the framework has not taken the release itself. The release of a press that
// began elsewhere (on the menu's button, then dragged onto an item) stays the framework's to judge.
// What watches the window goes with it.
//
// Message thread only.
void chooseItemsOnEveryClick (juce::Component& menuWindow);

// Whether the component is the window of an open or closing popup menu.
bool isMenuWindow (const juce::Component& component);

} // namespace tw
