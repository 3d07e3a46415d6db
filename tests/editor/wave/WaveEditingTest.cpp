// The wave editor's model: the pixel mapping at every editor size, the commands of the tool
// buttons and keys on a small fixture wave, the undo history of every kind of edit, and steps
// drawing.

#include "editor/WaveEditorSupport.h"

#include "editor/wave/WaveUndoHistory.h"

#include <functional>

namespace tw::test
{
namespace
{

using Type = WavePointType;
using Modifier = WaveControl::WaveModifier;

// ---- pixels and points ----------------------------------------------------------------------------

class WaveAreaRoundTrip : public ::testing::TestWithParam<EditorSize>
{
};

// Every pixel column maps to an X that is drawn less than a pixel left of it (X is rounded down
// to its step), and every X maps to a column whose X is no further than one column's worth;
// every row maps to a Y that is drawn on that row.
TEST_P (WaveAreaRoundTrip, PixelsAndPointsMapBackAndForth)
{
    // Each size is one instantiation below. The drawing area is the component's width and height
    // less the margins, and X runs over the 8192 steps from 0 to 8191.
    const auto size = GetParam();
    const WaveArea area{size.width, size.height, size.margin};
    const int w = area.drawWidth(), h = area.drawHeight();
    ASSERT_GT (w, 0);

    int previous = -1;
    // Only the columns between the two horizontal margins are drawing columns, so the loop runs
    // from xm up to, but not including, width - xm.
    for (int px = area.xm; px < area.width - area.xm; ++px)
    {
        const int x = area.xFromPixel (px);
        ASSERT_GE (x, 0);
        ASSERT_LE (x, 8191);
        // X must rise strictly from column to column. This holds because no tested size has more
        // drawing columns than there are X steps.
        ASSERT_GT (x, previous) << "columns map to rising X at " << px;
        // Together with the next check, this pins the drawn position of X inside the half-open
        // interval (px - 1, px]. That is what "rounded down to its step" means on screen.
        ASSERT_LE (area.pixelX (x), (float)px) << "column " << px;
        ASSERT_GT (area.pixelX (x), (float)(px - 1)) << "column " << px;
        previous = x;
    }
    // The first drawing column is X 0, so nothing of the wave's start is lost to the margin.
    EXPECT_EQ (area.xFromPixel (area.xm), 0);

    // This is the number of steps one column may span, plus one for rounding. For a drawing width
    // of 242 columns, 8192 / 242 is 33 in integer division, so a column may be at most 34 steps
    // behind the X it was drawn from.
    const int columnWidthInSteps = 8192 / w + 1;
    for (int x = 0; x < 8192; x += 7)
    {
        // Going to a pixel truncates the float position, and going back takes that column's X. The
        // result can therefore only fall back, never move ahead of x.
        const int back = area.xFromPixel ((int)area.pixelX (x));
        ASSERT_LE (back, x);
        ASSERT_LE (x - back, columnWidthInSteps) << "X " << x;
    }

    // The top margin row is the highest level, 1, and the row at height - ym is the lowest, 0.
    // Rows outside that span are clamped to the nearer end.
    EXPECT_EQ (area.yFromPixel (area.ym), 1.0f);
    EXPECT_EQ (area.yFromPixel (area.height - area.ym), 0.0f);
    EXPECT_EQ (area.yFromPixel (area.ym - 5), 1.0f) << "clamped above";
    EXPECT_EQ (area.yFromPixel (area.height), 0.0f) << "clamped below";
    for (int py = area.ym; py <= area.height - area.ym; ++py)
    {
        const float y = area.yFromPixel (py);
        // Every row inside the span maps to a Y whose drawn row is the same row, within a
        // thousandth of a pixel.
        ASSERT_NEAR (area.pixelY (y), (float)py, 1.0e-3f) << "row " << py;
    }
    for (int i = 0; i <= 100; ++i)
    {
        const float y = (float)i / 100.0f;
        // A level sent to a truncated row and back may move by at most one row's share of the
        // range, 1 / h, plus float slack.
        ASSERT_LE (std::abs (area.yFromPixel ((int)area.pixelY (y)) - y), 1.0f / (float)h + 1.0e-6f);
    }
}

// The sizes the frames give the editor (Small, Medium on a slot panel and on a sub panel, Large)
// and the widest drawing area an editor may have (1024 columns, one per trace column).
INSTANTIATE_TEST_SUITE_P (EditorSizes, WaveAreaRoundTrip,
                          ::testing::Values (EditorSize{"Small", 264, 100, 11},
                                             EditorSize{"MediumSlot", 911, 162, 70},
                                             EditorSize{"MediumSub", 553, 162, 54},
                                             EditorSize{"Large", 917, 495, 70},
                                             EditorSize{"Widest", 1164, 495, 70}),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---- commands on a fixture wave -------------------------------------------------------------------

struct CommandCase
{
    // The case's name, which gtest also uses as the test's suffix through the name generator
    // below.
    const char* name;
    // The tool or key command applied to the fixture wave.
    Modifier modifier;
    // Whether every point is selected before the command. Nudges up and down and the selection
    // nudges left and right act only on a selection.
    bool selectAll;
    std::vector<FixturePoint> expected; // the existing points afterwards
};

// gtest calls this to print the parameter in failure messages, so a failing case shows its name
// instead of raw bytes.
void PrintTo (const CommandCase& c, std::ostream* os)
{
    *os << c.name;
}

class WaveCommandTest : public WaveEditorFixture, public ::testing::WithParamInterface<CommandCase>
{
};

// The fixture: a Smooth point at 100 / 0.25, a Sharp one at 4000 / 0.5 and a Medium one at
// 8000 / 0.75. The expected points follow from each command's rule.
TEST_P (WaveCommandTest, ProducesThePointsOfItsRule)
{
    const auto& c = GetParam();
    // The three points fill slots 0 to 2, so the slot numbers in the expected points show whether
    // a command keeps, moves or renumbers slots.
    layOut (wave(),
            {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}, {2, 8000, Type::Medium, 0.75f}});
    if (c.selectAll)
    {
        wave().selectAllPoints();
        // A selection must exist, or the selection cases would silently test the no-selection
        // path.
        ASSERT_NE (wave().getSelection(), nullptr);
    }

    wave().applyModifier (c.modifier);

    // The editor's mirror of the wave is checked first. The processor's parameters are read back
    // separately, so both sides of the write must agree.
    const auto mirrored = data().snapshots[kFirstWave];
    EXPECT_EQ (existing (mirrored), c.expected);
    EXPECT_EQ (existing (pointsFromProcessor (kFirstWave)), c.expected) << "the parameters were written";
}

// The coarse vertical nudge step. The fine one, kNudgeYFine, is used in the fine case.
constexpr float kUp = WaveControl::kNudgeY;

// A rotate shifts every point by 512 steps, or 32 for the fine variant, and wraps at 8192: 100 -
// 512 = -412 becomes 7780, and 8000 + 512 = 8512 becomes 320. A selection moved sideways does not
// wrap. If any point would leave 0 to 8191, nothing moves: 8000 + 512 and 100 - 512 are both
// refused, while 8000 + 32 = 8032 is allowed. A template replaces the whole wave even when a
// selection exists.
INSTANTIATE_TEST_SUITE_P (
    Commands, WaveCommandTest,
    ::testing::Values (
        CommandCase{"DeleteEverythingWithoutSelection", Modifier::DeleteSelected, false, {}},
        CommandCase{"DeleteSelection", Modifier::DeleteSelected, true, {}},
        CommandCase{
            "RotateLeft",
            Modifier::NudgeLeft,
            false,
            {{0, 7780, Type::Smooth, 0.25f}, {1, 3488, Type::Sharp, 0.5f}, {2, 7488, Type::Medium, 0.75f}}},
        CommandCase{
            "RotateLeftFine",
            Modifier::NudgeLeftShift,
            false,
            {{0, 68, Type::Smooth, 0.25f}, {1, 3968, Type::Sharp, 0.5f}, {2, 7968, Type::Medium, 0.75f}}},
        CommandCase{
            "RotateRight",
            Modifier::NudgeRight,
            false,
            {{0, 612, Type::Smooth, 0.25f}, {1, 4512, Type::Sharp, 0.5f}, {2, 320, Type::Medium, 0.75f}}},
        CommandCase{
            "UpWithoutSelectionDoesNothing",
            Modifier::NudgeUp,
            false,
            {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}, {2, 8000, Type::Medium, 0.75f}}},
        CommandCase{
            "DownWithoutSelectionDoesNothing",
            Modifier::NudgeDownShift,
            false,
            {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}, {2, 8000, Type::Medium, 0.75f}}},
        CommandCase{"SelectionUp",
                    Modifier::NudgeUp,
                    true,
                    {{0, 100, Type::Smooth, 0.25f + kUp},
                     {1, 4000, Type::Sharp, 0.5f + kUp},
                     {2, 8000, Type::Medium, 0.75f + kUp}}},
        CommandCase{"SelectionDownFine",
                    Modifier::NudgeDownShift,
                    true,
                    {{0, 100, Type::Smooth, 0.25f - WaveControl::kNudgeYFine},
                     {1, 4000, Type::Sharp, 0.5f - WaveControl::kNudgeYFine},
                     {2, 8000, Type::Medium, 0.75f - WaveControl::kNudgeYFine}}},
        CommandCase{
            "SelectionRightPastTheEndDoesNothing",
            Modifier::NudgeRight,
            true,
            {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}, {2, 8000, Type::Medium, 0.75f}}},
        CommandCase{
            "SelectionRightFine",
            Modifier::NudgeRightShift,
            true,
            {{0, 132, Type::Smooth, 0.25f}, {1, 4032, Type::Sharp, 0.5f}, {2, 8032, Type::Medium, 0.75f}}},
        CommandCase{
            "SelectionLeftPastTheStartDoesNothing",
            Modifier::NudgeLeft,
            true,
            {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}, {2, 8000, Type::Medium, 0.75f}}},
        CommandCase{"Sine",
                    Modifier::ShapeSine,
                    false,
                    {{0, 0, Type::Sharp, 0.5f},
                     {1, 2048, Type::Smooth, 1.0f},
                     {2, 4096, Type::Sharp, 0.5f},
                     {3, 6144, Type::Smooth, 0.0f}}},
        CommandCase{"SawDown",
                    Modifier::ShapeSawDown,
                    false,
                    {{0, 0, Type::Sharp, 1.0f}, {1, 8191, Type::Sharp, 0.0f}}},
        CommandCase{"Square",
                    Modifier::ShapeSquare,
                    true,
                    {{0, 0, Type::Sharp, 1.0f},
                     {1, 4096, Type::Sharp, 1.0f},
                     {2, 4097, Type::Sharp, 0.0f},
                     {3, 8191, Type::Sharp, 0.0f}}},
        CommandCase{"Triangle",
                    Modifier::ShapeTriangle,
                    false,
                    {{0, 2048, Type::Sharp, 1.0f}, {1, 6144, Type::Sharp, 0.0f}}}),
    [] (const auto& info) { return std::string (info.param.name); });

using WaveModelTest = WaveEditorFixture;

TEST_F (WaveModelTest, ATemplateReplacesAFullWave)
{
    // All 40 slots are filled, at X 0, 200 and so on up to 7800. This shows that a template also
    // clears slots it does not write.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        wave().setPoint (kFirstWave, slot, slot * 200, (int)Type::Medium, 0.3f);
    wave().applyModifier (Modifier::ShapeSquare);
    const auto points = existing (data().snapshots[kFirstWave]);
    ASSERT_EQ (points.size(), 4u);
    // The square template writes 4 points. The fourth, in slot 3, ends the wave at its last step,
    // and every other slot must be empty for the size to be 4.
    EXPECT_EQ (points[3], (FixturePoint{3, 8191, Type::Sharp, 0.0f}));
}

// The 41st point is refused with the limit hint; deleting any point frees its slot.
TEST_F (WaveModelTest, AddingBeyondFortyPointsIsRefusedUntilOneIsDeleted)
{
    // At the Medium size the margin is 70 and the editor is 911 wide. Pixel column 300 therefore
    // lies inside the drawing area, which it would not at the Small width of 264.
    frame->setWaveSize (ResizableWaveControl::WaveSize::Medium);
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        wave().setPoint (kFirstWave, slot, slot * 200, (int)Type::Smooth, 0.5f);

    // The log only receives hints once the harness delivers the dispatcher's events, hence the
    // deliverEvents call before the entries are read.
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    EXPECT_FALSE (wave().addPoint (kFirstWave, 300, 60, (int)Type::Smooth));
    harness().deliverEvents();
    ASSERT_FALSE (hints.entries.empty());
    EXPECT_EQ (hints.entries.back().text,
               "Unable to create new point. Maximum number of points has been reached. "
               "You can create up to 40 points per wave.");
    EXPECT_EQ (existing (data().snapshots[kFirstWave]).size(), 40u);

    // Type 0 marks a slot as empty, so this frees slot 17.
    wave().setPoint (kFirstWave, 17, 3400, 0, 0.5f);
    // With only slot 17 free, the added point must land there and take its type from the call.
    ASSERT_TRUE (wave().addPoint (kFirstWave, 300, 60, (int)Type::Sharp));
    const auto& s = data().snapshots[kFirstWave];
    EXPECT_EQ (s.type[17], (int)Type::Sharp);
    // The new point's X and Y come from the same pixel mapping tested above, applied to column 300
    // and row 60.
    EXPECT_EQ (s.x[17], wave().getArea().xFromPixel (300));
    EXPECT_EQ (s.y[17], wave().getArea().yFromPixel (60));
}

// Randomize takes the draws of its seeded generator: the same seed gives the same wave; with
// snapping and triplets every X lies on the 48-column grid and every Y on twelfths.
TEST_F (WaveModelTest, RandomizeIsSeededAndSnapsToTheTripletGrid)
{
    // Slots 0, 3 and 7 leave gaps. The test can then check that randomizing writes no empty slot.
    const std::initializer_list<FixturePoint> fixture{
        {0, 100, Type::Smooth, 0.25f}, {3, 4000, Type::Sharp, 0.5f}, {7, 8000, Type::Medium, 0.75f}};
    data().snapToGrid = true;
    data().showTriplets = true;

    layOut (wave(), fixture);
    // The same seed before each run makes the draws repeat. The wave is laid out again before the
    // second run so that both start from the same points.
    wave().seedRandom (1234);
    wave().applyModifier (Modifier::Randomize);
    const auto first = data().snapshots[kFirstWave];

    layOut (wave(), fixture);
    wave().seedRandom (1234);
    wave().applyModifier (Modifier::Randomize);
    const auto second = data().snapshots[kFirstWave];
    EXPECT_TRUE (sameWaveState (first, second));
    // The randomized points are also written to the processor's parameters.
    EXPECT_EQ (existing (first), existing (pointsFromProcessor (kFirstWave)));

    const auto points = existing (first);
    ASSERT_EQ (points.size(), 3u) << "only existing points change, and they stay";
    bool anyMoved = false;
    for (const auto& p : points)
    {
        bool onGrid = false;
        // The triplet grid has 48 columns at k * 8192 / 48, truncated (k = 1 gives 170). A point
        // that kept its original X also passes, so the test does not depend on every point moving.
        for (int k = 0; k < 48; ++k)
            onGrid = onGrid || p.x == (int)(k * 8192.0 / 48.0) || p.x == 100 || p.x == 4000 || p.x == 8000;
        EXPECT_TRUE (onGrid) << p.x;
        anyMoved = anyMoved || (p.x != 100 && p.x != 4000 && p.x != 8000);
        // Y is on a twelfth when Y * 12 is a whole number. For example, 0.25 gives 3.
        EXPECT_FLOAT_EQ (p.y * 12.0f, std::round (p.y * 12.0f)) << p.y;
        EXPECT_NE (p.type, Type::None);
    }
    EXPECT_TRUE (anyMoved);
    // Slots that were empty before the randomize, including the last slot, 39, are still empty
    // afterwards.
    for (int slot : {1, 2, 4, 5, 6, 8, 39})
        EXPECT_EQ (first.type[slot], 0) << "empty slot " << slot;

    data().snapToGrid = false;
    data().showTriplets = false;
}

// ---- undo and redo ---------------------------------------------------------------------------------

struct EditCase
{
    const char* name;
    // The edit under test. It gets the fixture so that cases needing the mouse or the shared data
    // can reach them through WaveUndoTest.
    std::function<void (WaveEditorFixture&, WaveControl&)> edit;
};

void PrintTo (const EditCase& c, std::ostream* os)
{
    *os << c.name;
}

// The using declarations make the fixture's members public. The edit lambdas receive a
// WaveEditorFixture&, cast it to WaveUndoTest and call these members from outside the class.
class WaveUndoTest : public WaveEditorFixture, public ::testing::WithParamInterface<EditCase>
{
public:
    using WaveEditorFixture::data;
    using WaveEditorFixture::frame;
    using WaveEditorFixture::harness;
    using WaveEditorFixture::mouse;
};

// Every kind of edit is one step: undo brings back the exact points before it, redo the exact
// points after it, in the editor's mirror and in the processor's parameters alike.
TEST_P (WaveUndoTest, UndoAndRedoRestoreTheExactPoints)
{
    // Medium size, so the pixel positions used by the mouse cases fall inside the drawing area.
    frame->setWaveSize (ResizableWaveControl::WaveSize::Medium);
    layOut (wave(),
            {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}, {2, 8000, Type::Medium, 0.75f}});
    const auto before = data().snapshots[kFirstWave];

    GetParam().edit (*this, wave());
    // The harness is pumped so that any work the edit defers has settled before the after-state is
    // taken.
    harness().pump (10);
    const auto after = data().snapshots[kFirstWave];
    // Without a real change, undo and redo would pass trivially.
    ASSERT_FALSE (sameWaveState (before, after)) << "the edit changed the wave";

    wave().applyModifier (Modifier::Undo);
    EXPECT_TRUE (sameWaveState (data().snapshots[kFirstWave], before));
    // Undo must also restore the processor's parameters, not only the editor's mirror.
    EXPECT_TRUE (sameWaveState (pointsFromProcessor (kFirstWave), before));
    EXPECT_EQ (existing (data().snapshots[kFirstWave]), existing (before));

    wave().applyModifier (Modifier::Redo);
    EXPECT_EQ (existing (data().snapshots[kFirstWave]), existing (after));
    EXPECT_TRUE (sameWaveState (pointsFromProcessor (kFirstWave), after));
}

INSTANTIATE_TEST_SUITE_P (
    Edits, WaveUndoTest,
    ::testing::Values (
        EditCase{"Delete", [] (auto&, WaveControl& w) { w.applyModifier (Modifier::DeleteSelected); }},
        EditCase{"Rotate", [] (auto&, WaveControl& w) { w.applyModifier (Modifier::NudgeLeft); }},
        EditCase{"NudgeSelection",
                 [] (auto&, WaveControl& w)
                 {
                     // The selection is needed, because a vertical nudge without one does nothing
                     // (see the command cases).
                     w.selectAllPoints();
                     w.applyModifier (Modifier::NudgeDown);
                 }},
        EditCase{"Template", [] (auto&, WaveControl& w) { w.applyModifier (Modifier::ShapeSine); }},
        EditCase{"Randomize",
                 [] (auto&, WaveControl& w)
                 {
                     // A fixed seed, so the randomized result is reproducible.
                     w.seedRandom (7);
                     w.applyModifier (Modifier::Randomize);
                 }},
        EditCase{"DragPoint",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     // The cast is valid because every case runs inside a WaveUndoTest.
                     auto& t = static_cast<WaveUndoTest&> (f);
                     // pixelOf gives the drawn position of the Sharp point at X 4000, level 0.5.
                     // The drag then moves it 40 pixels right and 30 up.
                     t.mouse().moveTo (w, pixelOf (w, 4000, 0.5f));
                     t.mouse().press();
                     t.mouse().dragBy ({40, -30});
                     t.mouse().release();
                 }},
        EditCase{"AddPoint",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     auto& t = static_cast<WaveUndoTest&> (f);
                     // A click on an empty spot of the drawing area adds a point.
                     t.mouse().click (w, {300, 40});
                 }},
        EditCase{"DoubleClickDelete",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     auto& t = static_cast<WaveUndoTest&> (f);
                     // A click followed at once by a press and release on the same point forms a
                     // double click, which deletes it.
                     t.mouse().click (w, pixelOf (w, 4000, 0.5f));
                     t.mouse().press(); // at once: the second click of a double click
                     t.mouse().release();
                 }},
        EditCase{"TypeByRightClick",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     auto& t = static_cast<WaveUndoTest&> (f);
                     t.mouse().moveTo (w, pixelOf (w, 8000, 0.75f));
                     // A right-button press on the Medium point at X 8000 changes its type.
                     t.mouse().press (juce::ModifierKeys::rightButtonModifier);
                     t.mouse().release();
                 }},
        EditCase{"StepsDrawing",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     auto& t = static_cast<WaveUndoTest&> (f);
                     // Steps drawing is switched on only around the draw, so the flag does not
                     // stay set for later cases.
                     t.data().stepsDrawing = true;
                     w.drawSteps (w.getWaveIndex(), 400, 50);
                     t.data().stepsDrawing = false;
                 }},
        EditCase{"FlipHorizontal", [] (auto&, WaveControl& w)
                 { w.performMenuItem ((int)WaveControl::WaveMenuItem::FlipHorizontal); }},
        EditCase{"FlipVertical", [] (auto&, WaveControl& w)
                 { w.performMenuItem ((int)WaveControl::WaveMenuItem::FlipVertical); }},
        EditCase{"Paste",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     auto& t = static_cast<WaveUndoTest&> (f);
                     // The buffer is emptied first, so the paste brings in only the one Sharp
                     // point in slot 5.
                     t.data().copyBuffer = {};
                     t.data().copyBuffer.x[5] = 1234;
                     t.data().copyBuffer.y[5] = 0.125f;
                     t.data().copyBuffer.type[5] = (int)Type::Sharp;
                     t.data().copyBufferValid = true;
                     w.performMenuItem ((int)WaveControl::WaveMenuItem::Paste);
                     // Marks the buffer invalid again once the paste is done.
                     t.data().copyBufferValid = false;
                 }},
        EditCase{"MoveBox",
                 [] (WaveEditorFixture& f, WaveControl& w)
                 {
                     auto& t = static_cast<WaveUndoTest&> (f);
                     w.selectAllPoints();
                     auto* box = w.getSelection();
                     // The press is placed at the centre of the box's inner rectangle, taken
                     // relative to the box. The drag of 20 pixels then moves every selected point
                     // down.
                     t.mouse().moveTo (*box, box->getInnerRectangle().getCentre() - box->getPosition());
                     t.mouse().press();
                     t.mouse().dragBy ({0, 20});
                     t.mouse().release();
                 }},
        EditCase{"DeleteKey",
                 [] (auto&, WaveControl& w)
                 {
                     w.selectAllPoints();
                     // The delete key with everything selected removes all points as one step.
                     w.keyPressed (juce::KeyPress (juce::KeyPress::deleteKey));
                 }}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (WaveModelTest, TheHistoryKeepsItsOrderAndDropsTheRedoTail)
{
    layOut (wave(), {{0, 100, Type::Smooth, 0.25f}});
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});

    // The freshly laid-out wave has no step to undo, so undo only shows the hint.
    wave().applyModifier (Modifier::Undo);
    harness().deliverEvents();
    ASSERT_FALSE (hints.entries.empty());
    EXPECT_EQ (hints.entries.back().text, "There is no edit to undo.")
        << "an unchanged wave has nothing to undo";

    // A coarse rotate right adds 512 steps: 100 becomes 612, and the next one 1124.
    wave().applyModifier (Modifier::NudgeRight); // 612
    wave().applyModifier (Modifier::NudgeRight); // 1124
    wave().applyModifier (Modifier::Undo);
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 612);
    // The fine rotate left takes 32 steps from 612. Being a new edit, it discards the redo step
    // that led to 1124.
    wave().applyModifier (Modifier::NudgeLeftShift); // 580: a new edit after an undo
    wave().applyModifier (Modifier::Redo);
    EXPECT_TRUE (sawHint (harness(), hints, "There is no edit to redo.")) << "the redo tail is gone";
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 580);
    // The history now holds 100, 612 and 580. Two undos walk back through 612 to 100.
    wave().applyModifier (Modifier::Undo);
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 612);
    wave().applyModifier (Modifier::Undo);
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 100);
}

TEST_F (WaveModelTest, YValuesWithinAMillionthAreTheSameState)
{
    layOut (wave(), {{0, 100, Type::Smooth, 0.25f}});
    // The first push records the current state as the history's only snapshot.
    pushWaveUndoState (data(), kFirstWave);
    ASSERT_EQ (data().undoHistories[kFirstWave].snapshots.size(), 1u);
    // A change of 5e-7 in Y stays within a millionth, so the next push counts it as the same state
    // and adds nothing.
    wave().setPoint (kFirstWave, 0, 100, (int)Type::Smooth, 0.25f + 5.0e-7f);
    pushWaveUndoState (data(), kFirstWave);
    EXPECT_EQ (data().undoHistories[kFirstWave].snapshots.size(), 1u);
    // A change of 1e-4 is more than a millionth, so this push adds a second snapshot.
    wave().setPoint (kFirstWave, 0, 100, (int)Type::Smooth, 0.2501f);
    pushWaveUndoState (data(), kFirstWave);
    EXPECT_EQ (data().undoHistories[kFirstWave].snapshots.size(), 2u);
}

// Selecting every point changes no point and adds no step; the move of the box that follows is
// one step, and undoing it brings the points back.
TEST_F (WaveModelTest, SelectingAllPointsIsNoStepOfTheHistory)
{
    layOut (wave(), {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}});
    const auto& history = data().undoHistories[kFirstWave];
    // Position and size are taken before the selection, so any step that selecting adds would show
    // up as a difference.
    const auto position = history.position;
    const auto size = history.snapshots.size();
    wave().selectAllPoints();
    ASSERT_NE (wave().getSelection(), nullptr);
    EXPECT_EQ (history.position, position);
    EXPECT_EQ (history.snapshots.size(), size);

    const auto before = data().snapshots[kFirstWave];
    // With both points selected, nudge up moves both. Undo must then restore both Y values.
    wave().applyModifier (Modifier::NudgeUp);
    EXPECT_NE (data().snapshots[kFirstWave].y[0], before.y[0]);
    wave().applyModifier (Modifier::Undo);
    EXPECT_EQ (data().snapshots[kFirstWave].y[0], before.y[0]);
    EXPECT_EQ (data().snapshots[kFirstWave].y[1], before.y[1]);
}

// A program load empties every history (the processor asks for it); the editor's next edit
// starts a fresh one.
TEST_F (WaveModelTest, AProgramLoadStartsAFreshHistory)
{
    layOut (wave(), {{0, 100, Type::Smooth, 0.25f}});
    wave().applyModifier (Modifier::NudgeRight);
    // One edit moves the position to 1. Position -1 is what an emptied history shows below.
    ASSERT_EQ (data().undoHistories[kFirstWave].position, 1);
    wave().selectAllPoints();

    // Loading a program makes the processor ask for every history to be emptied.
    processor().setCurrentProgram (0);
    // Announced once its values are applied (the processor's timers), then delivered.
    harness().pumpUntil ([this] { return data().undoHistories[kFirstWave].position == -1; }, 2000);
    harness().deliverEvents();
    EXPECT_EQ (wave().getSelection(), nullptr) << "a program load clears the selection";
    // Applying the pending reset again keeps the history empty. The position stays at -1.
    data().applyPendingUndoReset();
    EXPECT_EQ (data().undoHistories[kFirstWave].position, -1);
}

// ---- steps drawing ------------------------------------------------------------------------------------

class WaveStepsTest : public WaveEditorFixture
{
protected:
    void SetUp() override
    {
        // The base fixture's setup runs first, so the frame and wave exist before they are resized
        // and cleared.
        WaveEditorFixture::SetUp();
        frame->setWaveSize (ResizableWaveControl::WaveSize::Medium);
        // An empty wave, so each test sees only the points its steps make.
        layOut (wave(), {});
        data().stepsDrawing = true;
    }
    void TearDown() override
    {
        // Both flags are switched off here, since the triplet test turns triplets on too.
        data().stepsDrawing = false;
        data().showTriplets = false;
        WaveEditorFixture::TearDown();
    }

    // The pin value the step takes from the rendered curve at X.
    float pinAt (int x) const
    {
        // The rendered curve runs from -1 to 1, and a pin level runs from 0 to 1: -1 gives 0, 0
        // gives 0.5, 1 gives 1. The clamp keeps overshoot inside 0 to 1.
        return std::clamp (frame->getWaveControl().getRenderedWave()[(size_t)x] * 0.5f + 0.5f, 0.0f, 1.0f);
    }
    // The pixel row of a level, and the level steps drawing makes of it (16 rows).
    int rowOf (float level) { return (int)wave().getArea().pixelY (level); }
    // A pixel column inside the cell that starts at X.
    int columnIn (int cellStart, int cellWidth)
    {
        // Finds the first column whose X lies at least 2 steps past the cell's start and before
        // its end. The column is then well inside the cell, not on its border. It returns -1 if no
        // column qualifies.
        const auto area = frame->getWaveControl().getArea();
        for (int px = area.xm; px < area.width - area.xm; ++px)
            if (area.xFromPixel (px) >= cellStart + 2 && area.xFromPixel (px) < cellStart + cellWidth)
                return px;
        return -1;
    }
};

TEST_F (WaveStepsTest, TwoNeighbouringCellsAtOneLevelMakeOneFlatStretch)
{
    // Both draws use the same level. Cell 1024 to 1535 and cell 1536 to 2047 are neighbours, each
    // 512 steps wide.
    const float level = 0.75f; // a row of the 16-row grid
    // The pins are read from the curve before drawing, since drawing changes the rendered curve.
    const float pinBefore = pinAt (1023), pinAfter = pinAt (2048);
    wave().drawSteps (kFirstWave, columnIn (1024, 512), rowOf (level));
    wave().drawSteps (kFirstWave, columnIn (1536, 512), rowOf (level));

    // Each step makes a start, an end and a pin on either side of it. Where the two steps meet,
    // the end at 1535 and the start at 1536 (with their pins) are gone. Slots 0, 2, 4 and 6
    // remain, so the odd slots are empty.
    const std::vector<FixturePoint> expected{{0, 1024, Type::Sharp, level},
                                             {2, 1023, Type::Sharp, pinBefore},
                                             {4, 2047, Type::Sharp, level},
                                             {6, 2048, Type::Sharp, pinAfter}};
    EXPECT_EQ (existing (data().snapshots[kFirstWave]), expected);
    EXPECT_EQ (existing (pointsFromProcessor (kFirstWave)), expected);
}

TEST_F (WaveStepsTest, TheFirstAndLastCellsPinTheOtherEndOfTheCycle)
{
    const float level = 0.25f;
    // The first drawing column lies in the cell that starts at X 0. The pin before it wraps to the
    // cycle's last step, 8191.
    wave().drawSteps (kFirstWave, wave().getArea().xm, rowOf (level));
    auto points = existing (data().snapshots[kFirstWave]);
    ASSERT_EQ (points.size(), 4u);
    EXPECT_EQ (points[0], (FixturePoint{0, 0, Type::Sharp, level}));
    EXPECT_EQ (points[2].x, 8191) << "the point before the first cell";

    // The wave is cleared, so the second draw starts from no points like the first.
    layOut (wave(), {});
    const auto area = wave().getArea();
    // The last drawing column lies in the cell that ends at 8191. The pin after it wraps to X 0.
    wave().drawSteps (kFirstWave, area.width - area.xm - 1, rowOf (level));
    points = existing (data().snapshots[kFirstWave]);
    ASSERT_EQ (points.size(), 4u);
    EXPECT_EQ (points[1], (FixturePoint{1, 8191, Type::Sharp, level}));
    EXPECT_EQ (points[3].x, 0) << "the point after the last cell";
}

// The widest drawing area (1024 columns) reaches X 8184 and beyond, in the last of the twelve
// triplet cells, which is shorter than the others: its end and the point after it stay inside
// the wave (this runs under AddressSanitizer in the sanitizer build, where reading the rendered
// curve past its end would fail).
TEST_F (WaveStepsTest, TheLastTripletCellAtTheWidestSizeStaysInsideTheWave)
{
    frame->setWaveSize (ResizableWaveControl::WaveSize::Small);
    // A 70-pixel margin on each side of a 1164-pixel width leaves 1024 drawing columns, the widest
    // area.
    wave().setHorizontalMargin (70);
    wave().setBounds (0, 0, 1024 + 140, 300);
    data().showTriplets = true;
    const auto area = wave().getArea();
    ASSERT_EQ (area.drawWidth(), 1024);
    const int lastColumn = area.width - area.xm - 1;
    // Triplet cells here are 682 steps wide. The cell that starts at 12 * 682 = 8184 has only the
    // 8 steps up to 8191.
    ASSERT_GE (area.xFromPixel (lastColumn), 12 * 682) << "the column lies in the short last cell";

    // Ten rows below the top margin, so the level is close to 1.
    wave().drawSteps (kFirstWave, lastColumn, area.ym + 10);
    const auto points = existing (data().snapshots[kFirstWave]);
    ASSERT_EQ (points.size(), 4u);
    for (const auto& p : points)
    {
        EXPECT_GE (p.x, 0);
        EXPECT_LE (p.x, 8191);
    }
    EXPECT_EQ (points[0].x, 12 * 682);
    EXPECT_EQ (points[1].x, 8191) << "the step ends at the wave's end";
    EXPECT_EQ (points[3].x, 0) << "and the curve is pinned after it at the cycle's start";
    // The processor's parameters must hold the same four points.
    EXPECT_EQ (existing (pointsFromProcessor (kFirstWave)), points);
}

TEST_F (WaveStepsTest, FreeSlotsAfterTheCellIsClearedDecideWhatIsMade)
{
    // 40 points, one of them in the cell: after clearing the cell one slot is free, too few.
    for (int slot = 0; slot < kPointsPerWave; ++slot)
        wave().setPoint (kFirstWave, slot, slot == 0 ? 1100 : 5000 + slot, (int)Type::Smooth, 0.5f);
    // Slot 0, at 1100, is the only point inside the cell 1024 to 1535. The other 39 points lie at
    // 5001 and beyond, outside it.
    data().clearUndoHistories();
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    // Clearing the cell deletes slot 0, which frees only one slot. A step needs at least its start
    // and end, so nothing is made and the hint is shown.
    wave().drawSteps (kFirstWave, columnIn (1024, 512), rowOf (0.75f));
    EXPECT_EQ (data().snapshots[kFirstWave].type[0], 0) << "the point in the cell stays deleted";
    EXPECT_EQ (existing (data().snapshots[kFirstWave]).size(), 39u) << "and no step is made";
    EXPECT_TRUE (sawHint (harness(), hints,
                          "Unable to create new points. Maximum number of points has been reached. You can "
                          "create up to 40 points per wave."));

    // Two in the cell: two free slots make the step's start and end, without the pins.
    wave().setPoint (kFirstWave, 0, 1100, (int)Type::Smooth, 0.5f);
    // Slot 1 is moved from 5001 into the cell, so two of the 40 points now lie in it.
    wave().setPoint (kFirstWave, 1, 1200, (int)Type::Smooth, 0.5f);
    // Clearing the cell frees slots 0 and 1. These two slots take the step's start at 1024 and its
    // end at 1535 (1024 + 512 - 1), and there is no room for pins.
    wave().drawSteps (kFirstWave, columnIn (1024, 512), rowOf (0.75f));
    const auto& s = data().snapshots[kFirstWave];
    EXPECT_EQ (existing (s).size(), 40u);
    // A FixturePoint is built from the raw slot fields, so slots 0 and 1 are compared exactly,
    // slot by slot.
    EXPECT_EQ ((FixturePoint{0, s.x[0], (Type)s.type[0], s.y[0]}),
               (FixturePoint{0, 1024, Type::Sharp, 0.75f}));
    EXPECT_EQ ((FixturePoint{1, s.x[1], (Type)s.type[1], s.y[1]}),
               (FixturePoint{1, 1535, Type::Sharp, 0.75f}));
}

} // namespace
} // namespace tw::test
