#include "editor/widgets/TypeAhead.h"

#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/MenuClosing.h"

#include <utility>

namespace tw
{

TypeAhead::TypeAhead (AudioEditorBase& owner) : juce::Component ("TypeAhead"), editor (owner)
{
    setWantsKeyboardFocus (true);
    setInterceptsMouseClicks (false, false);
}

TypeAhead::~TypeAhead()
{
    stopListeningToMenus();
}

void TypeAhead::expect()
{
    waiting = true;
    // Above the pages, so a field of theirs that gets the keyboard hands it on (the dialogs that
    // open later come above it).
    toFront (false);

    // The menu's window is still on the desktop, hidden, until the framework deletes it.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i); window != nullptr && isMenuWindow (*window))
        {
            window->addKeyListener (&menuKeys);
            menuWindows.emplace_back (window);
        }
    takeKeyboard();
}

bool TypeAhead::keep (const juce::KeyPress& key)
{
    if (!waiting)
        return false;
    keys.push_back (key);
    return true;
}

void TypeAhead::takeKeyboard()
{
    if (waiting && isShowing() && !hasKeyboardFocus (false))
        grabKeyboardFocus();
}

void TypeAhead::focusGained (FocusChangeType)
{
    if (!waiting)
        editor.returnKeyboardFocus();
}

void TypeAhead::deliver()
{
    if (!waiting)
        return;
    waiting = false;
    stopListeningToMenus();
    const auto kept = std::exchange (keys, {});
    auto* dialog = editor.findOpenDialog();

    // The dialog may go while its keys are typed (a Return answers it): it is asked only while it
    // is still there.
    juce::Component::SafePointer<juce::Component> dialogComponent (dynamic_cast<juce::Component*> (dialog));
    auto dialogOpen = [&] { return dialogComponent != nullptr && dialog->ownsKeyboard(); };

    if (dialogOpen() && dialog->getTypingTarget() != nullptr)
    {
        auto* peer = getPeer();
        for (const auto& key : kept)
        {
            if (dialogOpen())
            {
                if (auto* target = dialog->getTypingTarget())
                    typeInto (*target, key);
            }
            else if (peer != nullptr)
            {
                // A kept Return answered the dialog: what was typed after it goes where keys
                // typed then would have gone.
                peer->handleKeyPress (key);
            }
        }
    }

    if (dialogOpen())
        dialog->takeKeyboard();
    else if (hasKeyboardFocus (false))
        editor.returnKeyboardFocus();
}

void TypeAhead::typeInto (juce::Component& target, const juce::KeyPress& key)
{
    for (juce::Component::SafePointer<juce::Component> c (&target); c != nullptr; c = c->getParentComponent())
        if (c->keyPressed (key) || c == nullptr)
            return;
}

void TypeAhead::stopListeningToMenus()
{
    for (auto& window : menuWindows)
        if (window != nullptr)
            window->removeKeyListener (&menuKeys);
    menuWindows.clear();
}

} // namespace tw
