// The wave editor under the mouse: hovering, dragging, adding and deleting points, steps drawing,
// and the rubber band that becomes a selection box whose moves and resizes move and scale the
// selected points.

#include "editor/wave/WaveControl.h"

#include "common/HintText.h"
#include "editor/wave/Selection.h"
#include "editor/wave/WaveUndoHistory.h"
#include "editor/widgets/AudioEditorBase.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace tw
{

namespace
{
// Grows the pixel bounds of the selected points by kBoxInset on every side; for an inset i, points
// spanning x 10..50 and y 20..30 give a box at (10 − i, 20 − i) of size (40 + 2i) × (10 + 2i), so
// the outermost points sit i pixels inside its edges.
juce::Rectangle<int> boxAround (int minX, int minY, int maxX, int maxY)
{
    const int inset = WaveControl::kBoxInset;
    return {minX - inset, minY - inset, maxX - minX + 2 * inset, maxY - minY + 2 * inset};
}

// The rectangle a box must stay inside: its points can reach every pixel of the drawing area.
juce::Rectangle<int> boxLimit (const WaveArea& area)
{
    // Built from the drawing area's left and top edges grown by the same inset as boxAround, so a
    // box fitted around points at the area's extreme pixels still lies inside this limit.
    const int inset = WaveControl::kBoxInset;
    return {area.xm - inset, area.ym - inset, area.drawWidth() + 2 * inset - 1,
            area.drawHeight() + 2 * inset};
}
} // namespace

// ---- events -----------------------------------------------------------------------------------------

void WaveControl::handleEvent (const Event& event)
{
    // A loaded program replaces the points, so the slots in selectedSlots no longer describe what
    // the box holds; stopped only changes how the curve is coloured (see curveColour).
    switch (event.id)
    {
    case EventId::ProgramLoaded:
        clearSelection();
        break;
    case EventId::ProcessingReleased:
        stopped = true;
        repaint();
        break;
    case EventId::ProcessingPrepared:
        stopped = false;
        repaint();
        break;
    default:
        break;
    }
}

void WaveControl::visibilityChanged()
{
    // A hidden editor keeps no selection box, so a box never outlives its view.
    if (!isVisible())
        clearSelection();
}

void WaveControl::movePointerTo (juce::Point<float> screenPosition)
{
    DragCursorBackend::get().movePointer (screenPosition);
}

// ---- host gestures -----------------------------------------------------------------------------------

void WaveControl::openPointGestures()
{
    // Gestures open once per drag and only while a point drag is under way; a field for which
    // parameterOf returns a negative index has no host parameter and is skipped, so openGestures
    // may hold fewer than three indices.
    if (!openGestures.empty() || !dragging || !isValidWave (wave) || draggedPoint < 0)
        return;
    for (int field = 0; field < 3; ++field)
    {
        const int index = parameterOf (wave, draggedPoint, field);
        if (index < 0)
            continue;
        editor.beginParameterGesture (index);
        openGestures.push_back (index);
    }
}

void WaveControl::closePointGestures()
{
    // Ends exactly the gestures that openPointGestures began, and clears the list so the next drag
    // can open them again.
    for (int index : openGestures)
        editor.endParameterGesture (index);
    openGestures.clear();
}

// ---- mouse ------------------------------------------------------------------------------------------

void WaveControl::mouseDown (const juce::MouseEvent& e)
{
    // The last two presses are remembered, so mouseDoubleClick can tell a double click made of two
    // left presses from one that mixed in another button.
    leftPressedBefore = leftPressedLast;
    if (e.mods.isRightButtonDown())
    {
        leftPressedLast = false;
        showPopupMenu (e);
    }
    else if (e.mods.isLeftButtonDown())
    {
        leftPressedLast = true;
        handleLeftMouseDown (e);
    }
    else
    {
        leftPressedLast = false;
    }
}

void WaveControl::handleLeftMouseDown (const juce::MouseEvent& e)
{
    // The second press of a double click returns here, so it records no undo state and starts no
    // drag; mouseDoubleClick handles that gesture on its own.
    if (dragging || e.getNumberOfClicks() > 1 || !isValidWave (wave))
        return;

    // The state before the press is recorded ahead of every branch, since any of them (a point
    // drag, steps drawing, an added point) may change the wave.
    pushWaveUndoState (data, wave);
    dragKind = DragKind::None;
    const int h = findPointAt (e.x, e.y);
    const auto area = getArea();

    // The order of the cases matters: Alt always starts a rubber band, even over a point, while
    // Shift starts one only on empty space. A press on a point wins over an open box, and a press
    // on empty space while a box is open only closes the box instead of adding a point.
    if ((e.mods.isShiftDown() && h == -1) || e.mods.isAltDown())
    {
        clearSelection();
        createSelection (e);
    }
    else if (h != -1)
    {
        draggedPoint = h;
        dragging = true;
        dragKind = DragKind::ExistingPoint;
        beginPointDrag (e);
        repaint();
    }
    else if (selection != nullptr)
    {
        clearSelection();
    }
    else if (data.stepsDrawing)
    {
        drawSteps (wave, e.x, e.y);
    }
    else if (area.containsColumn (e.x))
    {
        // Ctrl makes the new point Sharp, otherwise it is Smooth; the drag starts only when
        // addPoint reports success.
        const int type = (int)(e.mods.isCtrlDown() ? WavePointType::Sharp : WavePointType::Smooth);
        if (addPoint (wave, e.x, e.y, type))
        {
            dragKind = DragKind::NewPoint;
            beginPointDrag (e);
        }
    }
}

void WaveControl::beginPointDrag (const juce::MouseEvent& e)
{
    // Must run after dragging and draggedPoint are set, because openPointGestures returns early
    // without them.
    openPointGestures();
    hoveredPoint = draggedPoint;
    // screenOffset turns component coordinates into screen coordinates for the warps of the hidden
    // pointer: a press at (30, 40) seen on screen at (130, 240) gives (100, 200).
    screenOffset = e.getScreenPosition().toFloat() - e.position;
    stickCounter = 0;
    cursorState.hideForDrag();
    lastX = e.x;
    lastY = e.y;
}

void WaveControl::mouseDrag (const juce::MouseEvent& e)
{
    // The band spans from its origin to the current offset, normalised so that dragging up or left
    // moves the origin. From origin (95, 33) an offset of (−20, 10) gives x 75, y 33 and size 29 ×
    // 19; the 9 added to each side lets finishRubberBand recognise a press with no movement.
    if (selection != nullptr && e.mods.isLeftButtonDown() && !dragging)
    {
        const auto offset = e.getOffsetFromDragStart();
        selection->setBounds (rubberBandOrigin.x + std::min (offset.x, 0),
                              rubberBandOrigin.y + std::min (offset.y, 0), std::abs (offset.x) + 9,
                              std::abs (offset.y) + 9);
    }
    if (dragging)
        dragPointTo (e);
    else
        hoverAt (e);
}

void WaveControl::mouseMove (const juce::MouseEvent& e)
{
    if (dragging)
        dragPointTo (e);
    else
        hoverAt (e);
}

void WaveControl::dragPointTo (const juce::MouseEvent& e)
{
    const int p = draggedPoint;
    if (!isValidWave (wave) || p < 0)
        return;
    const auto area = getArea();
    const auto& s = mirror (wave);

    // After the point jumps past a neighbour, the next kStickMoves events are swallowed; on the
    // last of them the hidden pointer is put back onto the point's new pixel, so the pointer and
    // the point agree again.
    if (stickCounter > 0)
    {
        if (stickCounter == 1)
            movePointerTo (juce::Point<float> (area.pixelX (s.x[p]), area.pixelY (s.y[p])) + screenOffset);
        --stickCounter;
        return;
    }

    // The hidden pointer stays within reach of the drawing area.
    const int t = std::clamp (e.x, area.xm - kStickDistance, area.width - area.xm + kStickDistance);
    const int u = std::clamp (e.y, area.ym - 1, area.height - area.ym + 1);
    if (t != e.x || u != e.y)
        movePointerTo (juce::Point<float> ((float)t, (float)u) + screenOffset);

    const bool shiftHeld = juce::ModifierKeys::currentModifiers.isShiftDown();
    // Shift inverts the grid setting: with snapping on, Shift moves the point freely; with
    // snapping off, Shift snaps it.
    const bool free = data.snapToGrid == shiftHeld;
    const int w = area.drawWidth();
    int x = s.x[p];

    // X is recomputed only when the horizontal pixel changed. Note that lastX holds the raw e.x,
    // not the clamped t.
    if (t != lastX && w > 0)
    {
        if (free)
        {
            const int a = s.x[p];
            // The neighbours: R the nearest point to the right, L the nearest to the left.
            int r = -1, l = -1;
            // r is the nearest existing point to the right and l the nearest to the left; on equal
            // x the later slot wins for l, because of the >=.
            for (int slot = 0; slot < kPointsPerWave; ++slot)
            {
                if (slot == p || !exists (s, slot))
                    continue;
                if (s.x[slot] > a && (r < 0 || s.x[slot] < s.x[r]))
                    r = slot;
                if (s.x[slot] < a && (l < 0 || s.x[slot] >= s.x[l]))
                    l = slot;
            }
            // Once the pointer reaches the right neighbour's pixel, the point stays one step to
            // its left while the pointer is within kStickDistance past it (or when the neighbour
            // sits at kMaxX and cannot be passed). Further on, the point jumps to xr + 1 and the
            // stick countdown starts.
            if (r >= 0 && t >= (int)area.pixelX (s.x[r]))
            {
                const int xr = s.x[r];
                if (xr == WaveArea::kMaxX || t <= (int)area.pixelX (xr) + kStickDistance)
                {
                    x = xr - 1;
                }
                else
                {
                    x = xr + 1;
                    stickCounter = kStickMoves;
                }
            }
            else if (l < 0 || t > (int)area.pixelX (s.x[l]))
            {
                // Between its neighbours the point follows the pointer, kept within 0..kMaxX.
                x = std::clamp (area.xFromPixel (t), 0, WaveArea::kMaxX);
            }
            else
            {
                // Mirror of the right case: the point stays at xl + 1 until the pointer is
                // kStickDistance beyond xl, or for good when xl is 0.
                const int xl = s.x[l];
                if (xl == 0 || t >= (int)area.pixelX (xl) - kStickDistance)
                {
                    x = xl + 1;
                }
                else
                {
                    x = xl - 1;
                    stickCounter = kStickMoves;
                }
            }
        }
        else
        {
            // With snapping, the drawing width is cut into 64 columns (48 with triplets) and the
            // column is truncated. Halfway across, column = 32 and x = kSteps / 2; at the right
            // edge column = 64 would give kSteps, which the min brings down to kMaxX.
            const int columns = data.showTriplets ? 48 : 64;
            const double column =
                std::trunc (std::clamp ((double)(t - area.xm) / (double)w, 0.0, 1.0) * columns);
            x = std::min ((int)(column / columns * WaveArea::kSteps), WaveArea::kMaxX);
        }
        writeX (wave, p, x);
    }

    float y = s.y[p];
    if (u != lastY && area.drawHeight() > 0)
    {
        // Pixel rows map to 0..1 with the top at 1. When snapped, y is truncated to 16 rows (12
        // with triplets): 0.53 × 16 = 8.48 becomes 8, so y = 0.5.
        y = std::clamp (1.0f - (float)(u - area.ym) / (float)area.drawHeight(), 0.0f, 1.0f);
        if (!free)
        {
            const float rows = data.showTriplets ? 12.0f : 16.0f;
            y = std::trunc (y * rows) / rows;
        }
        writeY (wave, p, y);
    }

    // The readout drives the crosshair painted in paint, with x expressed as a fraction of kSteps.
    readoutShown = true;
    readoutX = (float)s.x[p] / (float)WaveArea::kSteps;
    readoutY = s.y[p];
    lastX = e.x;
    lastY = e.y;
    // The hint line follows the point while it moves.
    postHint ("x: " + juce::String (readoutX, 3) + "  |  " + readoutCaption + ": " +
              readoutFormatter (readoutY));
    repaint();
}

void WaveControl::hoverAt (const juce::MouseEvent& e)
{
    // While Shift is held, hover is frozen, so the highlighted point stays as it was.
    if (juce::ModifierKeys::currentModifiers.isShiftDown())
        return;
    const int h = findPointAt (e.x, e.y);
    const auto area = getArea();

    // In steps mode the preview replaces hover whenever no point is under the cursor, or while the
    // button is down. Columns and rows both use 16 (12 with triplets), the column floored and the
    // row rounded: with a drawWidth of 320 and 16 columns, cw = 20, so e.x − xm = 45 gives column
    // 2 and a preview from xm + 40 to xm + 60.
    if (data.stepsDrawing && (h == -1 || e.mods.isLeftButtonDown()))
    {
        if (!area.containsColumn (e.x) || e.y < area.ym || e.y > area.height - area.ym)
        {
            previewShown = false;
        }
        else
        {
            const int columns = data.showTriplets ? 12 : 16;
            const float cw = (float)area.drawWidth() / (float)columns;
            const float rh = (float)area.drawHeight() / (float)columns;
            const float column = std::floor ((float)(e.x - area.xm) / cw);
            const float row = std::round ((float)(e.y - area.ym) / rh);
            previewX1 = (float)area.xm + column * cw;
            previewX2 = previewX1 + cw;
            previewY = (float)area.ym + row * rh - 0.5f;
            previewShown = true;
            // Dragging across the area keeps drawing steps, but never over a point and never while
            // a box is open.
            if (h == -1 && e.mods.isLeftButtonDown() && selection == nullptr)
                drawSteps (wave, e.x, e.y);
        }
        hoveredPoint = -1;
        repaint();
        return;
    }

    // Repaints only when the hovered point changes, so plain mouse moves over empty space cost
    // nothing.
    if (h == hoveredPoint)
        return;
    hoveredPoint = h;
    previewShown = false;
    repaint();
}

void WaveControl::mouseUp (const juce::MouseEvent& e)
{
    // JUCE reports the released button in a mouseUp's mods, so the first branch is a left release.
    // A point drag ends on a release of any button, while a rubber band ends only on a left
    // release.
    if (e.mods.isLeftButtonDown())
    {
        if (dragging)
            finishPointDrag (e);
        else
            finishRubberBand();
    }
    else if (dragging)
    {
        finishPointDrag (e);
    }
}

void WaveControl::finishPointDrag (const juce::MouseEvent& e)
{
    // Gestures close and the state after the drag is recorded before dragging is cleared. The
    // hidden pointer, which was clamped and warped independently of the point, is then placed on
    // the point's final pixel.
    closePointGestures();
    restoreCursorAfterDrag (cursorState, e);
    pushWaveUndoState (data, wave);
    if (isValidWave (wave) && draggedPoint >= 0)
    {
        const auto area = getArea();
        const auto& s = mirror (wave);
        movePointerTo (juce::Point<float> (area.pixelX (s.x[draggedPoint]), area.pixelY (s.y[draggedPoint])) +
                       screenOffset);
    }
    readoutShown = false;
    repaint();
    postHint ({});
    dragging = false;
}

void WaveControl::mouseDoubleClick (const juce::MouseEvent& e)
{
    // Only a double click of two left presses whose first press grabbed an existing point
    // (dragKind ExistingPoint, set in handleLeftMouseDown) deletes the point, and never while a
    // box is open.
    if (selection != nullptr || !(leftPressedLast && leftPressedBefore) || !isValidWave (wave))
        return;
    const int h = findPointAt (e.x, e.y);
    if (h < 0 || dragKind != DragKind::ExistingPoint)
        return;
    // Recording the state before and after makes the deletion one undo step of its own.
    pushWaveUndoState (data, wave);
    writeType (wave, h, (int)WavePointType::None);
    dragging = false;
    hoveredPoint = -1;
    pushWaveUndoState (data, wave);
}

void WaveControl::mouseEnter (const juce::MouseEvent&)
{
    postHint (HintText::get (HintId::WaveEditingHelp));
}

void WaveControl::mouseExit (const juce::MouseEvent&)
{
    postHint ({});
    if (!dragging && hoveredPoint != -1)
    {
        hoveredPoint = -1;
        repaint();
    }
    if (previewShown)
    {
        previewShown = false;
        repaint();
    }
}

// ---- selection --------------------------------------------------------------------------------------

void WaveControl::createSelection (const juce::MouseEvent& e)
{
    if (selection != nullptr)
        return;
    // The band's origin lies 5 pixels left of and 7 above the press, and mouseDrag measures every
    // later size from this origin.
    rubberBandOrigin = {e.x - 5, e.y - 7};
    // The box starts with its handles hidden and no SelectionListener, so growing it while the
    // band is drawn moves no points.
    selection = std::make_unique<Selection> (editor, *this, kBoxHandleInner, kBoxHandleSize, kBoxMargin,
                                             boxLimit (getArea()));
    selection->setBounds (rubberBandOrigin.x, rubberBandOrigin.y, 1, 1);
    selection->setHandlesVisible (false);
    addAndMakeVisible (*selection);
}

void WaveControl::finishRubberBand()
{
    // A release that ends no rubber band (a click that added a point, a double click's second
    // release) has nothing to finish.
    if (selection == nullptr || !isValidWave (wave))
        return;
    // mouseDrag adds 9 to each side, so a size of at most 9 × 9 means the pointer never left the
    // press position.
    if (selection->getWidth() <= 9 && selection->getHeight() <= 9)
    {
        clearSelection();
        return;
    }

    const auto area = getArea();
    const auto band = selection->getBounds();
    const auto& s = mirror (wave);
    std::vector<int> collected;
    int minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
    {
        // Slots already selected are skipped, so no point is collected twice.
        if (!exists (s, slot) ||
            std::find (selectedSlots.begin(), selectedSlots.end(), slot) != selectedSlots.end())
            continue;
        const int px = (int)area.pixelX (s.x[slot]);
        const int py = (int)area.pixelY (s.y[slot]);
        // A point counts only if its pixel lies in the half-open band: left and top edges
        // included, right and bottom excluded.
        if (px < band.getX() || px >= band.getRight() || py < band.getY() || py >= band.getBottom())
            continue;
        if (collected.empty())
        {
            minX = maxX = px;
            minY = maxY = py;
        }
        minX = std::min (minX, px);
        maxX = std::max (maxX, px);
        minY = std::min (minY, py);
        maxY = std::max (maxY, py);
        collected.push_back (slot);
    }
    // A box needs at least two points; with fewer, the band just disappears.
    if (collected.size() < 2)
    {
        clearSelection();
        return;
    }

    for (int slot : collected)
    {
        // Each point's offset from the selection's top-left point, in pixels; SelectionListener
        // later scales these offsets by the box's scale to place the points.
        data.selectionX[wave][slot] = (int)area.pixelX (s.x[slot]) - minX;
        data.selectionY[wave][slot] = (int)area.pixelY (s.y[slot]) - minY;
    }
    updateSelection (false);
    selectedSlots.insert (selectedSlots.end(), collected.begin(), collected.end());

    // The band shrinks over 200 ms to fit the collected points. The box owns the listener that
    // will make it editable when the animation ends, and any earlier listener is first
    // unregistered from the shared animator.
    auto& animator = juce::Desktop::getInstance().getAnimator();
    if (auto* old = selection->getAnimationListener())
        animator.removeChangeListener (old);
    auto listener = std::make_unique<AnimationListener> (*this, *selection);
    animator.addChangeListener (listener.get());
    selection->setAnimationListener (std::move (listener));
    animator.animateComponent (selection.get(), boxAround (minX, minY, maxX, maxY), 1.0f, 200, false, 0.5,
                               0.5);
}

WaveControl::AnimationListener::~AnimationListener()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // Unregistering and cancelling here means no animator callback reaches a listener that is
    // gone.
    animator.removeChangeListener (this);
    animator.cancelAnimation (&box, false);
}

void WaveControl::AnimationListener::changeListenerCallback (juce::ChangeBroadcaster*)
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    // The animator also calls back while the box is still moving; only once it has stopped is the
    // box given its geometry, its SelectionListener and visible handles, after which the state is
    // recorded.
    if (animator.isAnimating (&box))
        return;
    animator.removeChangeListener (this);
    box.resetGeometry();
    box.setSelectionListener (std::make_unique<SelectionListener> (owner, box));
    box.attachSelectionListener();
    box.setHandlesVisible (true);
    pushWaveUndoState (owner.data, owner.wave);
}

void WaveControl::updateSelection (bool resize)
{
    if (selection == nullptr || !isValidWave (wave))
        return;
    const auto area = getArea();
    const auto& s = mirror (wave);
    // With no selected slots the bounds stay at 0, so a resize gives a box of 2 × kBoxInset around
    // the area's corner.
    int minX = 0, minY = 0, maxX = 0, maxY = 0;
    if (!selectedSlots.empty())
    {
        bool first = true;
        for (int slot : selectedSlots)
        {
            const int px = (int)area.pixelX (s.x[slot]);
            const int py = (int)area.pixelY (s.y[slot]);
            if (first)
            {
                minX = maxX = px;
                minY = maxY = py;
                first = false;
            }
            minX = std::min (minX, px);
            maxX = std::max (maxX, px);
            minY = std::min (minY, py);
            maxY = std::max (maxY, py);
        }
        for (int slot : selectedSlots)
        {
            data.selectionX[wave][slot] = (int)area.pixelX (s.x[slot]) - minX;
            data.selectionY[wave][slot] = (int)area.pixelY (s.y[slot]) - minY;
        }
    }
    if (resize)
    {
        selection->setVisible (true);
        // The listener is detached while the box is refitted, so that setBounds does not run
        // componentMovedOrResized and move the points it is merely following.
        selection->detachSelectionListener();
        selection->setBounds (boxAround (minX, minY, maxX, maxY));
        selection->resetGeometry();
        selection->setLimit (boxLimit (area));
        selection->attachSelectionListener();
    }
}

void WaveControl::SelectionListener::componentMovedOrResized (juce::Component&, bool, bool)
{
    auto& data = owner.data;
    const int w = owner.wave;
    if (!owner.isValidWave (w))
        return;
    const auto area = owner.getArea();
    const int width = area.drawWidth(), height = area.drawHeight();
    if (width <= 0 || height <= 0)
        return;
    // Each point goes to the inner rectangle's origin plus its stored offset times the box's
    // scale, so dragging the box moves the points and resizing it stretches their spread.
    const auto inner = box.getInnerRectangle();
    const float sx = box.getScaleX(), sy = box.getScaleY();

    // Groups of equal X, in ascending X; within a group the selection's order.
    std::map<int, std::vector<int>> groups;
    for (int slot : owner.selectedSlots)
        groups[owner.mirror (w).x[slot]].push_back (slot);

    // floor is one step past the previous group's last x. With groups at x 10 and 20 squeezed so
    // that both map to 5, the first gets 5 and the second is pushed to 6.
    int floor = 0;
    for (const auto& [groupX, slots] : groups)
    {
        int x = floor;
        for (int slot : slots)
        {
            const int px = inner.getX() + (int)((float)data.selectionX[w][slot] * sx);
            const int py = inner.getY() + (int)((float)data.selectionY[w][slot] * sy);
            // One point never passes another, and none leaves the wave.
            x = std::clamp (std::max (floor, ((px - area.xm) * WaveArea::kSteps) / width), 0,
                            WaveArea::kMaxX);
            const float y = std::clamp (1.0f - (float)(py - area.ym) / (float)height, 0.0f, 1.0f);
            owner.writeX (w, slot, x);
            owner.writeY (w, slot, y);
        }
        floor = x + 1;
    }
}

void WaveControl::clearSelection()
{
    if (selection != nullptr)
    {
        // A box removed mid-drag first ends its edit, so host gestures close and the state after
        // the move is recorded.
        if (selection->isBeingDragged())
            endBoxEdit();
        auto& animator = juce::Desktop::getInstance().getAnimator();
        if (auto* listener = selection->getAnimationListener())
            animator.removeChangeListener (listener);
        selection->detachSelectionListener();
        removeChildComponent (selection.get());
        selection.reset();
    }
    selectedSlots.clear();
}

void WaveControl::clearSelectionLater()
{
    // Clearing is deferred to the message loop; it happens only if the control still exists and
    // its current box is the same one, so a box created in the meantime survives.
    juce::Component::SafePointer<WaveControl> self (this);
    juce::Component::SafePointer<Selection> box (selection.get());
    juce::MessageManager::callAsync (
        [self, box]
        {
            if (self != nullptr && box != nullptr && self->selection.get() == box.getComponent())
                self->clearSelection();
        });
}

void WaveControl::beginBoxEdit()
{
    if (!isValidWave (wave))
        return;
    // The state before the move is recorded now: whatever came before it stays its own step.
    pushWaveUndoState (data, wave);
    // Fields 0 and 1 of every selected point get a gesture for the whole move; the indices are
    // kept so endBoxEdit closes the same ones.
    for (int slot : selectedSlots)
        for (int field = 0; field < 2; ++field)
            if (const int index = parameterOf (wave, slot, field); index >= 0)
            {
                editor.beginParameterGesture (index);
                boxGestures.push_back (index);
            }
}

void WaveControl::endBoxEdit()
{
    for (int index : boxGestures)
        editor.endParameterGesture (index);
    boxGestures.clear();
    // The state after the move is recorded, pairing with the push in beginBoxEdit into one step.
    pushWaveUndoState (data, wave);
}

void WaveControl::selectAllPoints()
{
    clearSelection();
    if (!isValidWave (wave))
        return;
    std::vector<int> all;
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        if (exists (mirror (wave), slot))
            all.push_back (slot);
    if (all.size() < 2)
        return;

    // Selecting changes no point, so it is no step of the history: a move of the box records the
    // state before it when it starts.
    selectedSlots = all;
    // Unlike a rubber band, this box gets its listener and handles at once, with no animation;
    // updateSelection(true) then fits it around the points.
    selection = std::make_unique<Selection> (editor, *this, kBoxHandleInner, kBoxHandleSize, kBoxMargin,
                                             boxLimit (getArea()));
    selection->setSelectionListener (std::make_unique<SelectionListener> (*this, *selection));
    selection->setHandlesVisible (true);
    addAndMakeVisible (*selection);
    updateSelection (true);
}

} // namespace tw
