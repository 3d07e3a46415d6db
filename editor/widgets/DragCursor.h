#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

// How the editor hides the mouse cursor, shows it again and moves the pointer. Controls that are
// dragged with the cursor hidden (knobs, value displays, the wave editor and its selection box)
// go through the installed backend, so tests can put one in place that records what happens
// instead of moving the pointer of the display they run on.
//
// Message thread only.
class DragCursorBackend
{
public:
    virtual ~DragCursorBackend() = default;

    // Hides the cursor over a component being dragged.
    virtual void hideCursor (juce::Component& dragged) = 0;
    // Gives the component back the cursor it had before it was hidden (null: the component is
    // gone; only the shown cursor is refreshed) and brings hover states under the pointer up to
    // date through the event's mouse source.
    virtual void showCursor (juce::Component* dragged, const juce::MouseCursor& cursor,
                             juce::MouseInputSource source) = 0;
    // Moves the pointer to a point on the screen.
    virtual void movePointer (juce::Point<float> screenPosition) = 0;

    // The backend in use: the framework's unless a ScopedDragCursorBackend is alive.
    static DragCursorBackend& get();
};

// The framework's way: the component being dragged takes the invisible cursor (the framework
// itself shows the cursor again at the next drag event after MouseInputSource::hideCursor, so
// that alone would not last), the main mouse source refreshes the shown cursor at once, and the
// desktop warps the pointer (under X11; a Wayland session ignores the warp).
class JuceDragCursorBackend final : public DragCursorBackend
{
public:
    void hideCursor (juce::Component& dragged) override;
    void showCursor (juce::Component* dragged, const juce::MouseCursor& cursor,
                     juce::MouseInputSource source) override;
    void movePointer (juce::Point<float> screenPosition) override;
};

// Installs a backend for its lifetime (tests); the one before comes back when it ends.
class ScopedDragCursorBackend
{
public:
    explicit ScopedDragCursorBackend (DragCursorBackend& backend);
    ~ScopedDragCursorBackend();

    ScopedDragCursorBackend (const ScopedDragCursorBackend&) = delete;
    ScopedDragCursorBackend& operator= (const ScopedDragCursorBackend&) = delete;

private:
    DragCursorBackend* previous;
};

// What a dragged control keeps about the hidden cursor: its own component, whether the cursor
// is shown, and while it is hidden, the component it was hidden on (the one the press started
// on: the control itself or a child such as a resize handle) with the cursor that component had.
// Controls create it with their component and the cursor shown.
class DragCursorState
{
public:
    explicit DragCursorState (juce::Component& ownComponent) noexcept : component (&ownComponent) {}

    DragCursorState (const DragCursorState&) = delete;
    DragCursorState& operator= (const DragCursorState&) = delete;

    // At the start of a drag: hides the cursor over the component the press started on (the
    // state's component when null) when it is shown, and marks it hidden.
    void hideForDrag (juce::Component* pressed = nullptr);

    // For a control that goes away in the middle of a drag: when the cursor is hidden, shows it
    // again. Owners call it first thing in their destructor, while their component still stands.
    void restoreIfHidden();

    bool isCursorShown() const noexcept { return cursorShown; }
    juce::Component& getComponent() const noexcept { return *component; }

private:
    friend void restoreCursorAfterDrag (DragCursorState& state, const juce::MouseEvent& e);
    void show (juce::MouseInputSource source);

    juce::Component* component;
    bool cursorShown = true;
    juce::Component::SafePointer<juce::Component> hiddenOn;
    juce::MouseCursor cursorBefore;
};

// At the end of a drag (after the control moved the pointer where it wants it): shows the
// cursor again whether or not it was hidden, marks it shown and refreshes hover states under
// the pointer.
void restoreCursorAfterDrag (DragCursorState& state, const juce::MouseEvent& e);

} // namespace tw
