/*
 * Routes cursor hiding, showing and pointer warps through one replaceable backend, the framework's
 * unless a scoped one is installed. DragCursorState calls it at a drag's start and end,
 * remembering which component the cursor was hidden on and that component's cursor, so showing can
 * put it back.
 */
#include "editor/widgets/DragCursor.h"

namespace tw
{

namespace
{
DragCursorBackend*& installedBackend()
{
    // A function-local static; null means no scoped backend is installed.
    static DragCursorBackend* backend = nullptr;
    return backend;
}
} // namespace

DragCursorBackend& DragCursorBackend::get()
{
    // Created on first use and used whenever nothing is installed.
    static JuceDragCursorBackend framework;
    auto* backend = installedBackend();
    return backend != nullptr ? *backend : framework;
}

// ---- the framework's backend ------------------------------------------------------------------

void JuceDragCursorBackend::hideCursor (juce::Component& dragged)
{
    dragged.setMouseCursor (juce::MouseCursor::NoCursor);
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
}

void JuceDragCursorBackend::showCursor (juce::Component* dragged, const juce::MouseCursor& cursor,
                                        juce::MouseInputSource source)
{
    if (dragged != nullptr)
        dragged->setMouseCursor (cursor);
    juce::Desktop::getInstance().getMainMouseSource().forceMouseCursorUpdate();
    // The fake move brings hover states under the pointer up to date.
    source.triggerFakeMove();
}

void JuceDragCursorBackend::movePointer (juce::Point<float> screenPosition)
{
    // Screen positions are rounded to whole pixels before the warp.
    juce::Desktop::setMousePosition (screenPosition.roundToInt());
}

// ---- installing another --------------------------------------------------------------------------

ScopedDragCursorBackend::ScopedDragCursorBackend (DragCursorBackend& backend) : previous (installedBackend())
{
    // The previous backend is kept, so nested scopes ended in reverse order restore each other.
    installedBackend() = &backend;
}

ScopedDragCursorBackend::~ScopedDragCursorBackend()
{
    installedBackend() = previous;
}

// ---- the state of one control --------------------------------------------------------------------

void DragCursorState::hideForDrag (juce::Component* pressed)
{
    // A second hide while hidden does nothing, so cursorBefore keeps the real cursor and never the
    // invisible one.
    if (!cursorShown)
        return;
    auto& target = pressed != nullptr ? *pressed : *component;
    hiddenOn = &target;
    cursorBefore = target.getMouseCursor();
    cursorShown = false;
    DragCursorBackend::get().hideCursor (target);
}

void DragCursorState::show (juce::MouseInputSource source)
{
    // The component the cursor was hidden on may be gone (a handle deleted with its box); the
    // cursor then only needs refreshing, and the state's own component keeps its cursor.
    juce::Component* target = cursorShown ? component : hiddenOn.getComponent();
    const auto cursor = cursorShown ? component->getMouseCursor() : cursorBefore;
    hiddenOn = nullptr;
    cursorShown = true;
    DragCursorBackend::get().showCursor (target, cursor, source);
}

void DragCursorState::restoreIfHidden()
{
    // With no mouse event at hand, the main mouse source refreshes hover states.
    if (!cursorShown)
        show (juce::Desktop::getInstance().getMainMouseSource());
}

void restoreCursorAfterDrag (DragCursorState& state, const juce::MouseEvent& e)
{
    // Unlike restoreIfHidden, this shows the cursor even when it was never hidden.
    state.show (e.source);
}

} // namespace tw
