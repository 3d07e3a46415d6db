#include "editor/widgets/MenuClosing.h"

#include <utility>
#include <vector>

namespace tw
{

namespace
{
// The framework's name for a popup menu's window.
constexpr const char* kMenuWindowName = "menu";

// The open menu's windows: the front-most modal components, a sub-menu's in front of the one it
// came from.
std::vector<juce::Component*> openMenuWindows()
{
    std::vector<juce::Component*> windows;
    auto& modal = *juce::ModalComponentManager::getInstance();
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
    {
        auto* window = modal.getModalComponent (i);
        if (window == nullptr || !isMenuWindow (*window))
            break;
        windows.push_back (window);
    }
    return windows;
}

// Every window of the plug-in under the area (screen coordinates) repaints it now, and the
// display gets the hidden menu and the repaint at once.
void repaintUnder (juce::Rectangle<int> area, const juce::ComponentPeer* menuPeer)
{
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
    {
        auto* peer = juce::ComponentPeer::getPeer (i);
        if (peer == nullptr || peer == menuPeer)
            continue;
        auto& window = peer->getComponent();
        if (!window.isShowing())
            continue;
        const auto local = window.getLocalArea (nullptr, area).getIntersection (window.getLocalBounds());
        if (local.isEmpty())
            continue;
        window.repaint (local);
        peer->performAnyPendingRepaintsNow();
        // The display hears of a hidden window and of a paint only when the connection's queue is
        // sent, which the message loop does when it next looks at the display; asking it a
        // question sends the queue now.
        peer->isFocused();
    }
}

class CloseOnChoice : public juce::PopupMenu::CustomCallback
{
public:
    CloseOnChoice (int id, std::function<void (int)> callback) : itemId (id), onChosen (std::move (callback))
    {
    }

    // Called by the framework while the menu is still open, before it ends the menu's modal
    // state; true lets it pass the item's id on as before.
    bool menuItemTriggered() override
    {
        auto windows = openMenuWindows();
        juce::Rectangle<int> area;
        const juce::ComponentPeer* menuPeer = nullptr;
        for (auto* window : windows)
        {
            area = area.getUnion (window->getScreenBounds());
            if (window->isOnDesktop())
                menuPeer = window->getPeer();
            // The menu ends with the item's id now: hidden first, the framework would end it with
            // none (a modal component that disappears is dismissed).
            window->exitModalState (itemId);
        }
        for (auto* window : windows)
            window->setVisible (false);

        if (onChosen)
            onChosen (itemId);
        if (!area.isEmpty())
            repaintUnder (area, menuPeer);
        return true;
    }

private:
    int itemId;
    std::function<void (int)> onChosen;
};
} // namespace

bool isMenuWindow (const juce::Component& component)
{
    return component.getName() == kMenuWindowName;
}

void closeMenuOnChoice (juce::PopupMenu& menu, std::function<void (int itemId)> onChosen)
{
    for (juce::PopupMenu::MenuItemIterator items (menu, true); items.next();)
    {
        auto& item = items.getItem();
        if (item.itemID != 0 && item.subMenu == nullptr)
            item.customCallback = new CloseOnChoice (item.itemID, onChosen);
    }
}

} // namespace tw
