/*
 * Keeps a wave editor's selection box and its eight resize handles in step with the mouse. A press
 * on the box or on a handle goes through Selection::beginDrag. That call hides the shared cursor
 * and the handles, records the box's bounds, and opens the wave editor's box edit once. Dragging
 * only sets the box's bounds, and moved and resized derive the inner rectangle, the frame and the
 * scale factors from them. A release on either path ends in Selection::mouseUp, which restores the
 * cursor, shows the handles, closes the box edit, and may ask the editor to drop the selection.
 * The box owns the handles and the cursor state that they share.
 */
#include "editor/wave/Selection.h"

#include "common/HintText.h"
#include "common/ProductConstants.h"
#include "editor/wave/WaveControl.h"

namespace tw
{

// ---- Selection -----------------------------------------------------------------------------------

Selection::Selection (ControlEditor& editor, WaveControl& owner, int handleInner, int handleSize, int margin,
                      juce::Rectangle<int> limitArea)
    : Control (editor, this), waveEditor (owner), a (handleInner), b (handleSize), hb (handleSize / 2),
      ib (2 * (handleSize / 2)), c (margin), c2 (2 * margin), limit (limitArea)
{
    // Each handle gets its index as its position, 0 to 7, and a reference to the box's cursor
    // state.
    for (int i = 0; i < (int)handles.size(); ++i)
    {
        handles[(size_t)i] = std::make_unique<ResizeHandle> (editor, *this, cursorState, a, b, i);
        addAndMakeVisible (*handles[(size_t)i]);
    }
    setTip (HintText::get (HintId::MoveSelection));
}

Selection::~Selection()
{
    // Deleted in the middle of a drag (a program load, the editor closing): the cursor comes
    // back. The listeners go before the component, which would otherwise still call them.
    cursorState.restoreIfHidden();
    detachSelectionListener();
    // The listeners go before the handles and the box itself. The selection listener has already
    // been detached just above.
    selectionListener.reset();
    animationListener.reset();
    for (auto& handle : handles)
        handle.reset();
}

// Take a 100 x 60 box with b = 8 (so hb = 4 and ib = 8) and c = 5 (so c2 = 10). The inner
// rectangle is then 82 x 42, starting 9 pixels in, and the frame is 92 x 52, starting 4 pixels in.
// For an odd b such as 7, hb = 3 and ib = 6.
void Selection::resetGeometry()
{
    const auto box = getBounds();
    placement = box;
    placementInnerWidth = box.getWidth() - ib - c2;
    placementInnerHeight = box.getHeight() - ib - c2;
    inner = {box.getX() + hb + c, box.getY() + hb + c, placementInnerWidth, placementInnerHeight};
    scaleX = 1.0f;
    scaleY = 1.0f;
    frame = {box.getX() + hb, box.getY() + hb, box.getWidth() - ib, box.getHeight() - ib};
}

void Selection::setHandlesVisible (bool visible)
{
    for (auto& handle : handles)
        handle->setVisible (visible);
}

void Selection::setAnimationListener (std::unique_ptr<juce::ChangeListener> listener)
{
    animationListener = std::move (listener);
}

void Selection::setSelectionListener (std::unique_ptr<juce::ComponentListener> listener)
{
    // The old listener is removed from the component before the unique_ptr deletes it, so no
    // deleted listener stays registered.
    detachSelectionListener();
    selectionListener = std::move (listener);
}

void Selection::attachSelectionListener()
{
    // The flag stops a second call from adding the same listener twice.
    if (selectionListener != nullptr && !selectionListenerAttached)
    {
        addComponentListener (selectionListener.get());
        selectionListenerAttached = true;
    }
}

void Selection::detachSelectionListener()
{
    if (selectionListener != nullptr && selectionListenerAttached)
        removeComponentListener (selectionListener.get());
    // The flag is cleared even when there is no listener to remove.
    selectionListenerAttached = false;
}

// A move shifts the inner rectangle and the frame only. Their sizes and the scale factors keep
// what the last resize gave them.
void Selection::moved()
{
    inner.setPosition (getX() + hb + c, getY() + hb + c);
    frame.setPosition (getX() + hb, getY() + hb);
}

void Selection::resized()
{
    const int w = getWidth(), h = getHeight();
    inner.setSize (w - ib - c2, h - ib - c2);
    frame.setSize (w - ib, h - ib);
    // Each scale is the current inner size over the inner size at the last resetGeometry. An inner
    // width of 82 grown to 123 gives 1.5, and a placement width of 0 gives 1.
    scaleX = placementInnerWidth != 0 ? (float)inner.getWidth() / (float)placementInnerWidth : 1.0f;
    scaleY = placementInnerHeight != 0 ? (float)inner.getHeight() / (float)placementInnerHeight : 1.0f;

    // The positions are indexed by handle position, clockwise from the top-left. An edge handle is
    // centred on its side by w / 2 - hb.
    const juce::Point<int> places[] = {{0, 0},         {w / 2 - hb, 0},     {w - b, 0}, {w - b, h / 2 - hb},
                                       {w - b, h - b}, {w / 2 - hb, h - b}, {0, h - b}, {0, h / 2 - hb}};
    // A handle slot that has not been filled yet is skipped.
    for (size_t i = 0; i < handles.size(); ++i)
        if (handles[i] != nullptr)
            handles[i]->setBounds (places[i].x, places[i].y, b, b);
}

void Selection::paint (juce::Graphics& g)
{
    // Nothing is drawn when the box is no larger than its handles' inset.
    const int w = getWidth() - ib, h = getHeight() - ib;
    if (w <= 0 || h <= 0)
        return;
    g.setColour (kAccentColour.withAlpha ((juce::uint8)0x1E));
    g.fillRect (hb, hb, w, h);
    g.setColour (juce::Colours::black);
    g.drawRect (hb, hb, w, h, 1);
}

// The pressed part is raised first, and the cursor is hidden for the component that took the
// event. The dragOpen flag opens the wave editor's box edit only once, even if a second press
// arrives before a release.
void Selection::beginDrag (const juce::MouseEvent& e, juce::Component& pressed)
{
    pressed.toFront (true);
    cursorState.hideForDrag (e.eventComponent != nullptr ? e.eventComponent : &pressed);
    setHandlesVisible (false);
    atPress = getBounds();
    if (!dragOpen)
    {
        dragOpen = true;
        waveEditor.beginBoxEdit();
    }
}

void Selection::mouseDown (const juce::MouseEvent& e)
{
    beginDrag (e, *this);
}

void Selection::mouseDrag (const juce::MouseEvent& e)
{
    // Example: a limit at x 0 that is 400 wide, a box 100 wide pressed at x 250, and a drag of
    // +200. That gives 450, which is cut to 400 - 100 = 300. The max is applied first, then the
    // min.
    const auto offset = e.getOffsetFromDragStart();
    const int minX = limit.getX(), minY = limit.getY();
    int x = atPress.getX() + offset.x;
    x = std::max (x, minX);
    x = std::min (x, minX + limit.getWidth() - atPress.getWidth());
    int y = atPress.getY() + offset.y;
    y = std::max (y, minY);
    y = std::min (y, minY + limit.getHeight() - atPress.getHeight());

    const auto mods = e.mods;
    // Alt with Shift keeps the current y, so the box moves horizontally only. Alt alone keeps the
    // current x, so it moves vertically only.
    if (mods.isAltDown() && mods.isShiftDown())
        setBounds (x, getY(), getWidth(), getHeight());
    else if (mods.isAltDown())
        setBounds (getX(), y, getWidth(), getHeight());
    else
        setBounds (x, y, getWidth(), getHeight());
}

void Selection::mouseUp (const juce::MouseEvent& e)
{
    restoreCursorAfterDrag (cursorState, e);
    setHandlesVisible (true);

    // The box edit is closed only if this drag opened it, so beginBoxEdit and endBoxEdit always
    // come in pairs.
    if (dragOpen)
    {
        dragOpen = false;
        waveEditor.endBoxEdit();
    }

    // A click without movement with Shift or Alt, or a double click, lets the points go. The box
    // (and the handle whose release may have brought us here) is deleted later, not inside its
    // own callback.
    const bool clicked = e.getDistanceFromDragStart() == 0;
    if (clicked && (e.mods.isShiftDown() || e.mods.isAltDown() || e.getNumberOfClicks() >= 2))
        waveEditor.clearSelectionLater();
}

// ---- ResizeHandle -----------------------------------------------------------------------------------

ResizeHandle::ResizeHandle (ControlEditor& editor, Selection& owner, DragCursorState& sharedCursor, int inner,
                            int size, int handlePosition)
    : Control (editor, this), box (owner), cursorState (sharedCursor), a (inner), b (size),
      position (handlePosition)
{
    // The handle is a b x b square. The box places it in resized.
    setSize (b, b);
    setTip (HintText::get (HintId::ResizeSelection));
}

void ResizeHandle::mouseDown (const juce::MouseEvent& e)
{
    // beginDrag records the box's own press bounds. The handle keeps separate copies, because its
    // resize math measures every drag from the press.
    box.beginDrag (e, *this);
    atPress = box.getBounds();
    parentAtPress = box.getBoundsInParent();
    // maxLeft is the furthest the left edge may go to the right. For a box at x 100 that is 100
    // wide, with b = 8 and c2 = 10, it is 200 - 14 - 10 = 176. maxTop works the same way
    // vertically.
    maxLeft = atPress.getX() + atPress.getWidth() - (2 * b - 2) - box.c2;
    maxTop = atPress.getY() + atPress.getHeight() - (2 * b - 2) - box.c2;
}

void ResizeHandle::mouseDrag (const juce::MouseEvent& e)
{
    // With c2 = 10 and b = 8, d is 17 pixels.
    const int d = box.c2 + b - 1; // the smallest box
    const auto offset = e.getOffsetFromDragStart();
    const int dx = offset.x, dy = offset.y;
    const auto current = box.getBounds();
    const auto limit = box.getLimit();
    const int minX = limit.getX(), minY = limit.getY(), areaW = limit.getWidth(), areaH = limit.getHeight();
    const int x0 = atPress.getX(), y0 = atPress.getY(), w0 = atPress.getWidth(), h0 = atPress.getHeight();

    int x = x0, y = y0, width = w0, height = h0;

    switch (position)
    {
    // Handles 0, 6 and 7 move the left edge, capped at maxLeft. Past the limit's left side, the
    // width reaches from the limit's left side to the box's current right edge, and x is held at
    // minX.
    case 0:
    case 6:
    case 7:
    {
        const int left = std::min (maxLeft, x0 + dx);
        if (left < minX)
            width = current.getX() + current.getWidth() - minX;
        else
            width = std::max (d, w0 - dx);
        x = std::max (minX, left);
        break;
    }
    // Handles 2, 3 and 4 keep x and move the right edge. For x0 300, w0 60, dx 80 and a limit 400
    // wide at 0, the width becomes 140 and is then cut to 100.
    case 2:
    case 3:
    case 4:
        x = x0;
        width = std::max (d, w0 + dx);
        if (x0 + width > minX + areaW)
            width = minX + areaW - x0;
        break;
    default:
        break;
    }

    // The bottom handles 4, 5 and 6 and the top handles 0, 1 and 2 follow the same rules
    // vertically. Handles 3 and 7 keep the press height, and handles 1 and 5 keep the press x and
    // width.
    switch (position)
    {
    case 4:
    case 5:
    case 6:
        y = y0;
        height = std::max (d, h0 + dy);
        if (y0 + height > minY + areaH)
            height = minY + areaH - y0;
        break;
    case 0:
    case 1:
    case 2:
    {
        const int top = std::min (maxTop, y0 + dy);
        if (top < minY)
            height = current.getY() + current.getHeight() - minY;
        else
            height = std::max (d, h0 - dy);
        y = std::max (minY, top);
        break;
    }
    default:
        break;
    }

    // Doubling the change applies it to both sides. A width of 100 dragged to 130 becomes 160.
    if (e.mods.isAltDown())
    {
        // About the centre of the box as it was at the press.
        width = std::max (d, 2 * width - w0);
        height = std::max (d, 2 * height - h0);

        // The horizontal handles 3 and 7 are not recentred vertically, and the vertical handles 1
        // and 5 are not recentred horizontally.
        if (position != 3 && position != 7)
        {
            // The top is clamped into the limit, and the height then shrinks so the centre stays
            // put. With cy 50, a height of 140 and minY 0, the top would be -20, so y becomes 0
            // and the height 100. The bottom is then clamped the same way.
            const int cy = parentAtPress.getY() + parentAtPress.getHeight() / 2;
            const int top = cy - height / 2;
            y = std::min (std::max (minY, top), minY + areaH);
            if (y != top)
                height = (cy - y) * 2;
            const int bottom = std::min (std::max (minY, y + height), minY + areaH);
            if (y + height != bottom)
            {
                y = 2 * cy - bottom;
                height = (bottom - cy) * 2;
            }
        }
        if (position != 1 && position != 5)
        {
            // Horizontally, the left side is clamped into the limit first and the width shrinks
            // about cx. A right side beyond the limit then sets a width of twice its distance from
            // cx.
            const int cx = parentAtPress.getX() + parentAtPress.getWidth() / 2;
            const int left = cx - width / 2;
            x = std::min (std::max (minX, left), minX + areaW);
            if (x != left)
                width = (cx - x) * 2;
            const int right = std::min (std::max (minX, x + width), minX + areaW);
            if (x + width != right)
            {
                width = (right - cx) * 2;
                x = right - width;
            }
        }
    }

    // The bounds are set in one call. The box's moved and resized then update the inner rectangle
    // and the scales, which the wave editor's listener reads.
    box.setBounds (x, y, width, height);
}

void ResizeHandle::mouseUp (const juce::MouseEvent& e)
{
    // A release on a handle runs the box's own release, so the cursor, the handles and the box
    // edit end the same way on both paths.
    box.mouseUp (e);
}

void ResizeHandle::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    repaint();
}

void ResizeHandle::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void ResizeHandle::paint (juce::Graphics& g)
{
    // Under the mouse the full b square is drawn, otherwise a centred a square. With b = 8 and a =
    // 4, that square starts 2 pixels in.
    const auto square =
        hovered ? juce::Rectangle<int> (0, 0, b, b) : juce::Rectangle<int> ((b - a) / 2, (b - a) / 2, a, a);
    g.setColour (juce::Colours::white);
    g.fillRect (square);
    g.setColour (juce::Colours::black);
    g.drawRect (square, 1);
}

} // namespace tw
