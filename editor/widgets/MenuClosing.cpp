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

// Watches one menu window for presses on its items, and deletes itself with the window.
class ItemClickTaker : public juce::MouseListener, private juce::ComponentListener
{
public:
    explicit ItemClickTaker (juce::Component& menuWindow) : window (menuWindow)
    {
        window.addMouseListener (this, true);
        window.addComponentListener (this);
    }

    void mouseDown (const juce::MouseEvent& e) override { pressedItem = itemOf (e.eventComponent); }

    // Runs after the window's own handling of the release: a menu that took it is no longer modal.
    void mouseUp (const juce::MouseEvent& e) override
    {
        auto* item = pressedItem.getComponent();
        pressedItem = nullptr;
        if (item == nullptr || itemOf (e.eventComponent) != item || !window.isVisible() ||
            !window.isCurrentlyModal (false))
            return;
        if (!item->getLocalBounds().contains (e.getEventRelativeTo (item).getPosition()))
            return;
        // The item's own press, as the framework gives it to assistive technology: the item is
        // highlighted and chosen as by Return. An item that opens a sub-menu, a heading, a
        // separator or a disabled item chooses nothing.
        auto* handler = item->getAccessibilityHandler();
        if (handler == nullptr || handler->getCurrentState().isExpandable())
            return;
        handler->getActions().invoke (juce::AccessibilityActionType::press);
    }

private:
    // The window's child that holds the component: one of its items (null for the window).
    juce::Component* itemOf (juce::Component* component) const
    {
        while (component != nullptr && component->getParentComponent() != &window)
            component = component->getParentComponent();
        return component;
    }

    void componentBeingDeleted (juce::Component&) override
    {
        window.removeMouseListener (this);
        window.removeComponentListener (this);
        delete this;
    }

    juce::Component& window;
    juce::Component::SafePointer<juce::Component> pressedItem;
};
} // namespace

void chooseItemsOnEveryClick (juce::Component& menuWindow)
{
    new ItemClickTaker (menuWindow); // owned by the window's lifetime: it deletes itself with it
}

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
