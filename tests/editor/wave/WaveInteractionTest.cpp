// The wave editor under synthesised mouse input: dragging a point (one gesture, hidden cursor,
// snapping, neighbours), adding and deleting by clicks, the rubber band and the selection box
// with its handles, and what happens when the box or the editor goes away in the middle of it.

#include "editor/WaveEditorSupport.h"

#include "common/ProductConstants.h"
#include "editor/wave/WaveUndoHistory.h"

namespace tw::test
{
namespace
{

using Type = WavePointType;

class WaveMouseTest : public WaveEditorFixture
{
protected:
    void SetUp() override
    {
        WaveEditorFixture::SetUp();
        frame->setWaveSize (ResizableWaveControl::WaveSize::Medium);
        harness().pump (20);
    }

    // Presses on a point's pixel.
    void pressOn (int x, float y, juce::ModifierKeys keys = {})
    {
        mouse().moveTo (wave(), pixelOf (wave(), x, y));
        mouse().press (MouseDriver::kLeft, keys);
    }

    // The pixel where the pointer is, in the wave editor.
    juce::Point<int> pointer()
    {
        return wave().getLocalPoint (&editor(), mouse().getPositionInWindow().roundToInt());
    }

    // Waits out the box's opening animation.
    void waitForBox()
    {
        harness().pumpUntil (
            [this]
            {
                auto* box = wave().getSelection();
                return box != nullptr && box->getHandle (0).isVisible();
            },
            1000);
    }

    // Selects the points inside a band dragged with Shift from one pixel to another.
    void rubberBand (juce::Point<int> from, juce::Point<int> to)
    {
        mouse().moveTo (wave(), from);
        mouse().press (MouseDriver::kLeft, juce::ModifierKeys::shiftModifier);
        mouse().dragBy (to - from);
        mouse().release();
    }
};

TEST_F (WaveMouseTest, DraggingAPointWritesItsParametersInOneGestureWithTheCursorHidden)
{
    layOut (wave(), {{0, 2048, Type::Smooth, 0.5f}, {1, 6144, Type::Sharp, 0.25f}});
    const auto start = pixelOf (wave(), 2048, 0.5f);
    const auto area = wave().getArea();
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    gestures.clear();

    pressOn (2048, 0.5f);
    EXPECT_EQ (cursor.hides, 1) << "the press hides the cursor";
    EXPECT_TRUE (wave().isDraggingPoint());
    mouse().dragBy ({30, -20}, 6);
    EXPECT_TRUE (cursor.hidden) << "and it stays hidden while dragging";
    mouse().release();

    const int expectedX = area.xFromPixel (start.x + 30);
    const float expectedY = area.yFromPixel (start.y - 20);
    const std::vector<FixturePoint> expected{{0, expectedX, Type::Smooth, expectedY},
                                             {1, 6144, Type::Sharp, 0.25f}};
    EXPECT_EQ (existing (data().snapshots[kFirstWave]), expected);
    EXPECT_EQ (existing (pointsFromProcessor (kFirstWave)), expected);

    for (int field = 0; field < 3; ++field)
    {
        const int index = wavePointIndex (kFirstWave, 0, field);
        EXPECT_EQ (gestures.begins[index], 1) << "field " << field;
        EXPECT_EQ (gestures.ends[index], 1) << "field " << field;
    }
    EXPECT_EQ (gestures.totalBegins(), 3);
    EXPECT_EQ (gestures.totalEnds(), 3);

    EXPECT_EQ (cursor.shows, 1);
    EXPECT_FALSE (cursor.hidden);
    ASSERT_FALSE (cursor.warps.empty());
    const auto screen = wave().getScreenPosition().toFloat();
    EXPECT_EQ (cursor.warps.back(),
               juce::Point<float> (area.pixelX (expectedX), area.pixelY (expectedY)) + screen)
        << "the pointer ends on the point";

    harness().deliverEvents();
    const auto readout = std::find_if (hints.entries.rbegin(), hints.entries.rend(),
                                       [] (const auto& entry) { return entry.text.startsWith ("x: "); });
    ASSERT_NE (readout, hints.entries.rend()) << "the readout follows the point";
    EXPECT_EQ (readout->text, "x: " + juce::String ((float)expectedX / 8192.0f, 3) +
                                  "  |  y: " + formatBipolar2Decimals (expectedY));
    EXPECT_TRUE (readout != hints.entries.rbegin() && std::prev (readout)->text.isEmpty())
        << "and is cleared at the release";

    wave().applyModifier (WaveControl::WaveModifier::Undo);
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 2048) << "the drag is one undo step";
    EXPECT_EQ (data().snapshots[kFirstWave].y[0], 0.5f);
}

TEST_F (WaveMouseTest, SnappingPutsPointsOnTheGridAndShiftInvertsIt)
{
    layOut (wave(), {{0, 2048, Type::Smooth, 0.5f}});
    data().snapToGrid = true;
    pressOn (2048, 0.5f);
    mouse().dragBy ({37, -23}, 5);
    mouse().release();
    auto s = data().snapshots[kFirstWave];
    EXPECT_EQ (s.x[0] % 128, 0) << s.x[0];
    EXPECT_EQ (s.y[0] * 16.0f, std::round (s.y[0] * 16.0f)) << s.y[0];
    EXPECT_NE (s.x[0], 2048);

    const auto at = pixelOf (wave(), s.x[0], s.y[0]);
    mouse().moveTo (wave(), at);
    mouse().press (MouseDriver::kLeft, juce::ModifierKeys::shiftModifier);
    mouse().dragBy ({13, 7}, 3);
    mouse().release();
    s = data().snapshots[kFirstWave];
    const auto area = wave().getArea();
    EXPECT_EQ (s.x[0], area.xFromPixel (at.x + 13)) << "Shift drags freely";
    EXPECT_EQ (s.y[0], area.yFromPixel (at.y + 7));

    data().showTriplets = true;
    pressOn (s.x[0], s.y[0]);
    mouse().dragBy ({-41, 17}, 4);
    mouse().release();
    s = data().snapshots[kFirstWave];
    bool onTripletColumn = false;
    for (int k = 0; k < 48; ++k)
        onTripletColumn = onTripletColumn || s.x[0] == (int)(k * 8192.0 / 48.0);
    EXPECT_TRUE (onTripletColumn) << s.x[0];
    EXPECT_EQ (s.y[0] * 12.0f, std::round (s.y[0] * 12.0f)) << s.y[0];
    data().showTriplets = false;
    data().snapToGrid = false;
}

// A point pushed onto its right neighbour stops one step before it; pushed more than 50 pixels
// further it jumps one step past, and after eight more moves the pointer is put onto it.
TEST_F (WaveMouseTest, ANeighbourHoldsThePointUntilItIsPushedPast)
{
    layOut (wave(), {{0, 2000, Type::Smooth, 0.5f}, {1, 3000, Type::Sharp, 0.5f}});
    const auto area = wave().getArea();
    pressOn (2000, 0.5f);
    const int neighbour = (int)area.pixelX (3000);
    mouse().moveTo (wave(), {neighbour + 10, pointer().y});
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 2999);
    mouse().moveTo (wave(), {neighbour + 60, pointer().y});
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 3001) << "jumped over";

    const auto warpsBefore = cursor.warps.size();
    for (int i = 0; i < 7; ++i)
    {
        mouse().dragBy ({1, 0}, 1);
        EXPECT_EQ (data().snapshots[kFirstWave].x[0], 3001) << "moves after the jump are swallowed";
    }
    EXPECT_EQ (cursor.warps.size(), warpsBefore);
    mouse().dragBy ({1, 0}, 1);
    ASSERT_EQ (cursor.warps.size(), warpsBefore + 1);
    EXPECT_EQ (cursor.warps.back(), juce::Point<float> (area.pixelX (3001), area.pixelY (0.5f)) +
                                        wave().getScreenPosition().toFloat());
    mouse().release();

    // Nothing jumps past the ends of the cycle.
    layOut (wave(), {{0, 8000, Type::Smooth, 0.5f}, {1, 8191, Type::Sharp, 0.5f}});
    pressOn (8000, 0.5f);
    mouse().dragBy ({area.width - area.xm + 40 - pointer().x, 0}, 4);
    mouse().release();
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 8190);
}

TEST_F (WaveMouseTest, ClicksAddPointsAndADoubleClickOnAPointDeletesIt)
{
    layOut (wave(), {});
    const juce::Point<int> at (300, 60);
    mouse().click (wave(), at, juce::ModifierKeys::ctrlModifier);
    auto points = existing (data().snapshots[kFirstWave]);
    ASSERT_EQ (points.size(), 1u);
    const auto area = wave().getArea();
    EXPECT_EQ (points[0], (FixturePoint{0, area.xFromPixel (at.x), Type::Sharp, area.yFromPixel (at.y)}))
        << "Ctrl adds a Sharp point";

    // A double click on empty space keeps the point its first click made.
    const juce::Point<int> elsewhere (500, 100);
    mouse().click (wave(), elsewhere);
    mouse().press();
    mouse().release();
    points = existing (data().snapshots[kFirstWave]);
    ASSERT_EQ (points.size(), 2u);
    EXPECT_EQ (points[1].type, Type::Smooth);

    // A double click on a point deletes it, as one undo step.
    const auto history = data().undoHistories[kFirstWave].snapshots.size();
    mouse().click (wave(), pixelOf (wave(), points[1].x, points[1].y));
    mouse().press();
    mouse().release();
    EXPECT_EQ (existing (data().snapshots[kFirstWave]).size(), 1u);
    EXPECT_EQ (data().undoHistories[kFirstWave].snapshots.size(), history + 1);
}

TEST_F (WaveMouseTest, ShiftWhileHoveringLeavesTheHoverMark)
{
    layOut (wave(), {{0, 2048, Type::Smooth, 0.5f}});
    mouse().moveTo (wave(), pixelOf (wave(), 2048, 0.5f));
    EXPECT_EQ (wave().getHoveredPoint(), 0);
    mouse().press (0, juce::ModifierKeys::shiftModifier); // Shift down, no button
    mouse().moveTo (wave(), {200, 100});
    EXPECT_EQ (wave().getHoveredPoint(), 0);
    mouse().release();
    mouse().moveTo (wave(), {200, 101});
    EXPECT_EQ (wave().getHoveredPoint(), -1);
}

// ---- rubber band and box ----------------------------------------------------------------------------

TEST_F (WaveMouseTest, ARubberBandSelectsTwoOrMorePointsAndBoxesThem)
{
    layOut (wave(), {{0, 1000, Type::Smooth, 0.8f},
                     {1, 2000, Type::Sharp, 0.4f},
                     {2, 3000, Type::Medium, 0.6f},
                     {3, 7000, Type::Smooth, 0.5f}});
    const auto p0 = pixelOf (wave(), 1000, 0.8f), p1 = pixelOf (wave(), 2000, 0.4f),
               p2 = pixelOf (wave(), 3000, 0.6f);

    // Around one point: nothing is selected.
    rubberBand (p0 - juce::Point<int> (10, 10), p0 + juce::Point<int> (10, 10));
    EXPECT_EQ (wave().getSelection(), nullptr);
    EXPECT_TRUE (wave().getSelectedSlots().empty());

    // A click with Shift makes no band at all.
    mouse().click (wave(), {200, 40}, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (wave().getSelection(), nullptr);

    // Around three: a box 12 pixels larger than the points on every side, after the animation.
    rubberBand ({p0.x - 15, std::min (p0.y, p2.y) - 15}, {p2.x + 15, p1.y + 15});
    ASSERT_NE (wave().getSelection(), nullptr);
    waitForBox();
    auto* box = wave().getSelection();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (wave().getSelectedSlots(), (std::vector<int>{0, 1, 2}));
    const int top = std::min ({p0.y, p1.y, p2.y}), bottom = std::max ({p0.y, p1.y, p2.y});
    EXPECT_EQ (box->getBounds(),
               juce::Rectangle<int> (p0.x - 12, top - 12, p2.x - p0.x + 24, bottom - top + 24));
    EXPECT_EQ (box->getInnerRectangle(), juce::Rectangle<int> (p0.x, top, p2.x - p0.x, bottom - top));
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE (box->getHandle (i).isVisible());

    // Moving the box 10 pixels to the right moves each point by 10 pixels' worth of X.
    const auto area = wave().getArea();
    gestures.clear();
    mouse().moveTo (*box, box->getLocalBounds().getCentre());
    mouse().press();
    EXPECT_FALSE (box->getHandle (0).isVisible()) << "the handles hide while the box is dragged";
    mouse().dragBy ({10, 0}, 5);
    mouse().release();
    const auto& s = data().snapshots[kFirstWave];
    for (const auto& p : {std::pair{0, p0}, std::pair{1, p1}, std::pair{2, p2}})
    {
        EXPECT_EQ (s.x[p.first], area.xFromPixel (p.second.x + 10)) << "slot " << p.first;
        EXPECT_EQ (s.y[p.first], area.yFromPixel (p.second.y)) << "slot " << p.first;
    }
    EXPECT_EQ (s.x[3], 7000) << "the unselected point stays";
    EXPECT_EQ (gestures.totalBegins(), 6) << "X and Y of the three points";
    EXPECT_EQ (gestures.totalEnds(), 6);
    EXPECT_EQ (cursor.hides, cursor.shows);

    // Shrinking it from the right keeps the points' order.
    mouse().moveTo (box->getHandle (3));
    mouse().press();
    mouse().dragBy ({-(box->getWidth() - 10), 0}, 6);
    mouse().release();
    EXPECT_LT (s.x[0], s.x[1]);
    EXPECT_LT (s.x[1], s.x[2]);
    EXPECT_EQ (box->getWidth(), 24) << "the smallest box";
}

// Alt drags move the box vertically only, Alt with Shift horizontally only; the box stops at
// its limit on one axis while the other still follows.
TEST_F (WaveMouseTest, TheBoxStaysInsideItsLimit)
{
    layOut (wave(), {{0, 1000, Type::Smooth, 0.8f}, {1, 3000, Type::Sharp, 0.4f}});
    wave().selectAllPoints();
    auto* box = wave().getSelection();
    ASSERT_NE (box, nullptr);
    const auto limit = box->getLimit();
    const auto area = wave().getArea();
    EXPECT_EQ (limit, juce::Rectangle<int> (area.xm - 12, area.ym - 12, area.drawWidth() + 23,
                                            area.drawHeight() + 24));

    auto start = box->getBounds();
    mouse().moveTo (*box, box->getLocalBounds().getCentre());
    mouse().press (MouseDriver::kLeft, juce::ModifierKeys::altModifier);
    mouse().dragBy ({40, 15}, 4);
    mouse().release();
    EXPECT_EQ (box->getPosition(), start.getPosition().translated (0, 15));

    start = box->getBounds();
    mouse().moveTo (*box, box->getLocalBounds().getCentre());
    mouse().press (MouseDriver::kLeft, juce::ModifierKeys::altModifier | juce::ModifierKeys::shiftModifier);
    mouse().dragBy ({40, 15}, 4);
    mouse().release();
    EXPECT_EQ (box->getPosition(), start.getPosition().translated (40, 0));

    start = box->getBounds();
    mouse().moveTo (*box, box->getLocalBounds().getCentre());
    mouse().press();
    mouse().dragBy ({-2000, 5}, 4);
    mouse().release();
    EXPECT_EQ (box->getPosition(), juce::Point<int> (limit.getX(), start.getY() + 5));
}

TEST_F (WaveMouseTest, TheLeftHandleStopsTheBoxAtItsSmallestSize)
{
    layOut (wave(), {{0, 1000, Type::Smooth, 0.8f}, {1, 3000, Type::Sharp, 0.4f}});
    wave().selectAllPoints();
    auto* box = wave().getSelection();
    const int right = box->getRight();
    mouse().moveTo (box->getHandle (7));
    mouse().press();
    mouse().dragBy ({box->getWidth() + 200, 0}, 6);
    mouse().release();
    EXPECT_EQ (box->getWidth(), 24);
    EXPECT_EQ (box->getX(), right - 32);
}

TEST_F (WaveMouseTest, AltResizesAboutTheCentreUntilTheLimitStopsOneSide)
{
    layOut (wave(), {{0, 400, Type::Smooth, 0.8f}, {1, 1200, Type::Sharp, 0.4f}});
    wave().selectAllPoints();
    auto* box = wave().getSelection();
    const auto start = box->getBounds();
    const int centre = start.getX() + start.getWidth() / 2;
    mouse().moveTo (box->getHandle (3));
    mouse().press (MouseDriver::kLeft, juce::ModifierKeys::altModifier);
    mouse().dragBy ({10, 0}, 2);
    EXPECT_EQ (box->getBounds(), start.withSizeKeepingCentre (start.getWidth() + 20, start.getHeight()))
        << "both sides grow";
    mouse().dragBy ({300, 0}, 4);
    mouse().release();
    EXPECT_EQ (box->getX(), box->getLimit().getX()) << "the left side stops at the limit";
    EXPECT_EQ (box->getWidth(), 2 * (centre - box->getLimit().getX()));
}

TEST (WaveSelectionGeometry, FrameAndInnerRectanglesFollowTheBox)
{
    // Built on the real editor: the box needs its wave editor.
    EditorHarness harness;
    auto& editor = harness.openEditor (false);
    WaveControl wave (editor, *harness.getProcessor().getWavePoints(), 264, 100, 11, juce::Colours::orange,
                      nullptr);
    Selection box (editor, wave, 7, 9, 8, {0, 0, 500, 500});
    box.setBounds (50, 20, 100, 60);
    box.resetGeometry();
    EXPECT_EQ (box.getFrameRectangle(), juce::Rectangle<int> (54, 24, 92, 52));
    EXPECT_EQ (box.getInnerRectangle(), juce::Rectangle<int> (62, 32, 76, 36));
    box.setBounds (60, 20, 138, 60);
    EXPECT_EQ (box.getInnerRectangle(), juce::Rectangle<int> (72, 32, 114, 36));
    EXPECT_FLOAT_EQ (box.getScaleX(), 1.5f);
    EXPECT_EQ (box.getHandle (4).getBounds(), juce::Rectangle<int> (129, 51, 9, 9));

    // All points at one height: an inner height of 0 at placement keeps scale y at 1.
    box.setBounds (10, 10, 100, 24);
    box.resetGeometry();
    box.setBounds (10, 10, 100, 60);
    EXPECT_FLOAT_EQ (box.getScaleY(), 1.0f);
}

// ---- the mends around the box's life ----------------------------------------------------------------

// A Shift-click or double click on the box, or a Shift-click on one of its handles, lets the
// points go; the box and its handles are deleted after the callback that asked for it.
TEST_F (WaveMouseTest, ClearingFromTheBoxsOwnCallbackWaitsUntilItReturns)
{
    layOut (wave(), {{0, 1000, Type::Smooth, 0.8f}, {1, 3000, Type::Sharp, 0.4f}});

    wave().selectAllPoints();
    mouse().click (*wave().getSelection(), juce::ModifierKeys::shiftModifier);
    EXPECT_NE (wave().getSelection(), nullptr) << "still there right after the release";
    harness().pump (20);
    EXPECT_EQ (wave().getSelection(), nullptr);

    wave().selectAllPoints();
    mouse().click (wave().getSelection()->getHandle (4), juce::ModifierKeys::shiftModifier);
    harness().pump (20);
    EXPECT_EQ (wave().getSelection(), nullptr);

    wave().selectAllPoints();
    mouse().click (*wave().getSelection()); // a plain click keeps it
    harness().pump (20);
    ASSERT_NE (wave().getSelection(), nullptr);
    mouse().click (*wave().getSelection());
    mouse().press();
    mouse().release();
    harness().pump (20);
    EXPECT_EQ (wave().getSelection(), nullptr) << "a double click clears it";
    EXPECT_EQ (cursor.hides, cursor.shows);
}

// The state before a move of the box is recorded when the move starts: a change that reached the
// points after the box was placed (host automation, say) is its own undo step.
TEST_F (WaveMouseTest, AMoveOfTheBoxUndoesToTheStateItStartedFrom)
{
    layOut (wave(),
            {{0, 1000, Type::Smooth, 0.8f}, {1, 3000, Type::Sharp, 0.4f}, {2, 6000, Type::Sharp, 0.2f}});
    wave().selectAllPoints();
    // The host moves the unselected-looking third point after the box was placed.
    const int index = wavePointIndex (kFirstWave, 2, 0);
    editor().notifyStepChanged (index, 6100);
    const auto beforeMove = data().snapshots[kFirstWave];

    auto* box = wave().getSelection();
    mouse().moveTo (*box, box->getLocalBounds().getCentre());
    mouse().press();
    mouse().dragBy ({0, 12}, 3);
    mouse().release();
    ASSERT_FALSE (sameWaveState (beforeMove, data().snapshots[kFirstWave]));

    wave().applyModifier (WaveControl::WaveModifier::Undo);
    EXPECT_TRUE (sameWaveState (beforeMove, data().snapshots[kFirstWave]));
}

// The host closes the editor in the middle of a drag: every gesture that began ends, and the
// cursor comes back; so it does when the box goes in the middle of its drag.
TEST_F (WaveMouseTest, GoingAwayInTheMiddleOfADragEndsItsGesturesAndShowsTheCursor)
{
    auto control = std::make_unique<WaveControl> (editor(), data(), 600, 160, 40, kAccentColour, nullptr);
    control->bindWave (kSecondWave);
    syncMirror (kSecondWave);
    control->setTopLeftPosition (20, 20);
    panel->addAndMakeVisible (*control);
    layOut (*control, {{0, 4000, Type::Smooth, 0.5f}});
    gestures.clear();

    mouse().moveTo (*control, pixelOf (*control, 4000, 0.5f));
    mouse().press();
    mouse().dragBy ({20, 0}, 2);
    ASSERT_TRUE (cursor.hidden);
    ASSERT_EQ (gestures.totalBegins(), 3);
    control.reset();
    EXPECT_EQ (gestures.totalEnds(), 3);
    EXPECT_FALSE (cursor.hidden);
    mouse().dragBy ({5, 0}, 1);
    mouse().release();

    layOut (wave(), {{0, 1000, Type::Smooth, 0.8f}, {1, 3000, Type::Sharp, 0.4f}});
    wave().selectAllPoints();
    gestures.clear();
    mouse().moveTo (wave().getSelection()->getHandle (3));
    mouse().press();
    mouse().dragBy ({-20, 0}, 2);
    ASSERT_TRUE (cursor.hidden);
    processor().setCurrentProgram (0); // a program load clears the selection, once applied
    harness().pumpUntil ([this] { return wave().getSelection() == nullptr; }, 2000);
    EXPECT_EQ (wave().getSelection(), nullptr);
    EXPECT_FALSE (cursor.hidden);
    EXPECT_EQ (gestures.totalEnds(), gestures.totalBegins());
    mouse().release();
}

// The framework's backend: the pressed component takes the invisible cursor and gets its own
// back.
TEST (DragCursor, TheFrameworkBackendHidesOnThePressedComponentAndRestoresItsCursor)
{
    juce::Component owner, handle;
    owner.addAndMakeVisible (handle);
    handle.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    DragCursorState state (owner);
    state.hideForDrag (&handle);
    EXPECT_FALSE (state.isCursorShown());
    EXPECT_EQ (handle.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NoCursor));
    state.hideForDrag (&owner);
    EXPECT_EQ (owner.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor))
        << "a second press while hidden hides nothing more";
    state.restoreIfHidden();
    EXPECT_TRUE (state.isCursorShown());
    EXPECT_EQ (handle.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
}

} // namespace
} // namespace tw::test
