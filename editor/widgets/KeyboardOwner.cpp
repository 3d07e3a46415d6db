/*
 * Finds an open KeyboardOwner in front of a component by walking up its parents. At each level it
 * scans the siblings after the current component, from the last child backwards, and takes the
 * first that owns the keyboard. handOverFromBehind passes the keyboard to that owner.
 */
#include "editor/widgets/KeyboardOwner.h"

namespace tw
{

KeyboardOwner* KeyboardOwner::findOpenAbove (const juce::Component& component)
{
    for (auto* c = &component; c->getParentComponent() != nullptr; c = c->getParentComponent())
    {
        auto* parent = c->getParentComponent();
        const int index = parent->getIndexOfChildComponent (c);
        // Starts at the last child and stops before the component itself, so only siblings listed
        // after it, which are painted in front, are checked.
        for (int i = parent->getNumChildComponents(); --i > index;)
            if (auto* owner = dynamic_cast<KeyboardOwner*> (parent->getChildComponent (i));
                owner != nullptr && owner->ownsKeyboard())
                return owner;
    }
    return nullptr;
}

bool KeyboardOwner::handOverFromBehind (const juce::Component& component)
{
    auto* owner = findOpenAbove (component);
    if (owner == nullptr)
        return false;
    owner->takeKeyboard();
    return true;
}

} // namespace tw
