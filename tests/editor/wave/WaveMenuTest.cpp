// The wave editor's right button and keys: the popup menu's items in each state and what each
// does, copy and paste between two wave editors, the point type cycle, and the arrow and delete
// keys.

#include "editor/WaveEditorSupport.h"

#include "editor/wave/WaveUndoHistory.h"

namespace tw::test
{
namespace
{

using Type = WavePointType;
using Item = WaveControl::WaveMenuItem;

// One popup menu item reduced to the fields the tests compare, so a whole menu can be checked with
// a single EXPECT_EQ on a vector.
struct MenuEntry
{
    // Headings are stored as 0 whatever itemID they carry, so the expected lists need not know a
    // heading's ID.
    int id; // 0 for a heading
    juce::String text;
    bool enabled;
    bool ticked;

    // Compares all four fields; EXPECT_EQ on vectors of entries needs this.
    bool operator== (const MenuEntry& other) const
    {
        return id == other.id && text == other.text && enabled == other.enabled && ticked == other.ticked;
    }
};

// GoogleTest finds this printer by argument-dependent lookup because it sits in MenuEntry's
// namespace, so a failed comparison prints each item as {id "text" enabled/greyed ticked} instead
// of raw bytes.
void PrintTo (const MenuEntry& e, std::ostream* os)
{
    *os << "{" << e.id << " \"" << e.text << "\" " << (e.enabled ? "enabled" : "greyed")
        << (e.ticked ? " ticked" : "") << "}";
}

// Walks the menu's items in order with JUCE's MenuItemIterator, so a vector index is an item's
// position in the menu, not its ID. For example, index 7 is Paste (ID 8), because the heading at
// index 0 shifts every later position.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        // Section headers are mapped to ID 0 here, which is the only way a heading differs from an
        // item in the result.
        entries.push_back (
            {item.isSectionHeader ? 0 : item.itemID, item.text, item.isEnabled, item.isTicked});
    }
    return entries;
}

class WaveMenuTest : public WaveEditorFixture
{
protected:
    void SetUp() override
    {
        WaveEditorFixture::SetUp();
        // Every test starts at the Medium wave size, so positions from pixelOf and fixed pixels
        // such as {400, 80} come from the same layout.
        frame->setWaveSize (ResizableWaveControl::WaveSize::Medium);
    }
    // The popup menu's window while one is open.
    static juce::Component* openMenuWindow (juce::Component* except)
    {
        // Scans JUCE's top-level desktop windows and returns the first one that is showing and is
        // not except. Passing the editor finds an open menu; passing nullptr later finds any
        // window at all.
        auto& desktop = juce::Desktop::getInstance();
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* c = desktop.getComponent (i); c != except && c->isShowing())
                return c;
        return nullptr;
    }

    // Moves the pointer to the pixel, then presses and releases the right button. On a point this
    // cycles its type; on empty space it opens the menu asynchronously.
    void rightClick (WaveControl& control, juce::Point<int> at)
    {
        mouse().moveTo (control, at);
        mouse().press (juce::ModifierKeys::rightButtonModifier);
        mouse().release();
    }
};

TEST_F (WaveMenuTest, ItemsFollowTheWaveAndTheSharedSwitches)
{
    layOut (wave(), {{0, 1000, Type::Smooth, 0.5f}});
    // With one point, only Paste (nothing copied yet) and Select all points (it needs two points)
    // are greyed. Both channels start ticked.
    EXPECT_EQ (entriesOf (wave().createPopupMenu()),
               (std::vector<MenuEntry>{{0, "Waveform", true, false},
                                       {1, "Select all points", false, false},
                                       {2, "Steps drawing", true, false},
                                       {3, "Flip horizontal", true, false},
                                       {4, "Flip vertical", true, false},
                                       {5, "Show triplets", true, false},
                                       {7, "Copy", true, false},
                                       {8, "Paste", false, false},
                                       {0, "Oscilloskope", true, false},
                                       {9, "Left channel", true, true},
                                       {10, "Right channel", true, true},
                                       {11, "Freeze", true, false}}));

    layOut (wave(), {});
    // The layout keeps the same positions with no points, so indices 3 and 4 are still the two
    // flips.
    auto entries = entriesOf (wave().createPopupMenu());
    EXPECT_FALSE (entries[3].enabled) << "no point to flip";
    EXPECT_FALSE (entries[4].enabled);

    // Copy fills the shared buffer that Paste is enabled by.
    layOut (wave(), {{0, 1000, Type::Smooth, 0.5f}, {1, 2000, Type::Smooth, 0.5f}});
    wave().performMenuItem ((int)Item::Copy);
    // The chained assignment sets steps drawing, triplets and scope freeze all to true at once.
    data().stepsDrawing = data().showTriplets = data().scopeFrozen = true;
    data().showLeftChannel = false;
    entries = entriesOf (wave().createPopupMenu());
    EXPECT_TRUE (entries[1].enabled) << "two points can be selected";
    EXPECT_TRUE (entries[2].ticked);
    EXPECT_TRUE (entries[5].ticked);
    // Index 7 is Paste and indices 9 to 11 are the channels and Freeze, because the Oscilloskope
    // heading sits at index 8.
    EXPECT_TRUE (entries[7].enabled) << "paste after a copy";
    EXPECT_FALSE (entries[9].ticked);
    EXPECT_TRUE (entries[10].ticked);
    EXPECT_TRUE (entries[11].ticked);
}

TEST_F (WaveMenuTest, SwitchesAreSharedAndPostedWhereOthersMustFollow)
{
    // Steps drawing is posted on the GUI dispatcher and scope freeze on the processor's
    // dispatcher. Each log listens only to its pair of IDs.
    EventLog gui (editor().getGuiDispatcher(), {EventId::StepsDrawingOn, EventId::StepsDrawingOff});
    EventLog audio (processor().getDispatcher(), {EventId::ScopeFreezeOn, EventId::ScopeFreezeOff});

    wave().performMenuItem ((int)Item::StepsDrawing);
    EXPECT_TRUE (data().stepsDrawing);
    wave().performMenuItem ((int)Item::StepsDrawing);
    EXPECT_FALSE (data().stepsDrawing);
    // The posted events reach the logs only when they are delivered, so the entries are counted
    // after this call.
    harness().deliverEvents();
    ASSERT_EQ (gui.entries.size(), 2u);
    EXPECT_EQ (gui.entries[0].id, EventId::StepsDrawingOn) << "the toggle buttons of every panel follow";
    EXPECT_EQ (gui.entries[1].id, EventId::StepsDrawingOff);

    wave().performMenuItem ((int)Item::Freeze);
    EXPECT_TRUE (data().scopeFrozen);
    harness().deliverEvents();
    EXPECT_EQ (audio.count (EventId::ScopeFreezeOn), 1) << "the oscilloscope feed hears it";
    wave().performMenuItem ((int)Item::Freeze);
    harness().deliverEvents();
    EXPECT_EQ (audio.count (EventId::ScopeFreezeOff), 1);

    wave().performMenuItem ((int)Item::ShowTriplets);
    wave().performMenuItem ((int)Item::LeftChannel);
    EXPECT_TRUE (data().showTriplets);
    EXPECT_FALSE (data().showLeftChannel);
    EXPECT_TRUE (data().showRightChannel);
    wave().performMenuItem ((int)Item::RightChannel);
    EXPECT_FALSE (data().showRightChannel);
    // 0 is the result of a dismissed menu; it must change no switch.
    wave().performMenuItem (0); // dismissed
    EXPECT_FALSE (data().showRightChannel);
}

TEST_F (WaveMenuTest, FlipsMirrorTheWaveOrTheSelection)
{
    // A rising saw becomes a falling one; every slot trades places with its mirror slot.
    layOut (wave(), {{0, 0, Type::Sharp, 0.0f}, {1, 8191, Type::Sharp, 1.0f}});
    // Slot k moves to slot 39 − k and x becomes 8191 − x: slot 0 at (0, 0.0) ends in slot 39 at
    // (8191, 0.0), and slot 1 ends in slot 38 at x 0.
    wave().performMenuItem ((int)Item::FlipHorizontal);
    EXPECT_EQ (existing (data().snapshots[kFirstWave]),
               (std::vector<FixturePoint>{{38, 0, Type::Sharp, 1.0f}, {39, 8191, Type::Sharp, 0.0f}}));
    // The flip must reach the processor's parameters, not just the editor's snapshot.
    EXPECT_EQ (existing (pointsFromProcessor (kFirstWave)), existing (data().snapshots[kFirstWave]));

    layOut (wave(), {{0, 1000, Type::Smooth, 0.2f},
                     {1, 2000, Type::Medium, 0.3f},
                     {2, 3001, Type::Sharp, 0.6f},
                     {3, 7000, Type::Smooth, 0.25f}});
    wave().performMenuItem ((int)Item::FlipVertical);
    EXPECT_EQ (existing (data().snapshots[kFirstWave]),
               (std::vector<FixturePoint>{{0, 1000, Type::Smooth, 1.0f - 0.2f},
                                          {1, 2000, Type::Medium, 1.0f - 0.3f},
                                          {2, 3001, Type::Sharp, 1.0f - 0.6f},
                                          {3, 7000, Type::Smooth, 1.0f - 0.25f}}));

    // Within a selection: X between its ends, 1000 <-> 3001 and 2000 stays (2 (1000 + 1000) - 2000);
    // Y between its ends, 0.2 <-> 0.6 and 0.3 -> 0.5.
    layOut (wave(), {{0, 1000, Type::Smooth, 0.2f},
                     {1, 2000, Type::Medium, 0.3f},
                     {2, 3001, Type::Sharp, 0.6f},
                     {3, 7000, Type::Smooth, 0.25f}});
    const auto p = [this] (int x, float y) { return pixelOf (wave(), x, y); };
    // The Alt band starts 14 pixels left of and above the (1000, 0.6) point. The drag adds the
    // span between the corner points plus 28, so it ends 14 pixels beyond the (3001, 0.2) point.
    // That encloses slots 0 to 2 but not slot 3 at 7000.
    mouse().moveTo (wave(), {p (1000, 0.6f).x - 14, p (1000, 0.6f).y - 14});
    mouse().press (MouseDriver::kLeft, juce::ModifierKeys::altModifier);
    mouse().dragBy ({p (3001, 0.2f).x - p (1000, 0.6f).x + 28, p (3001, 0.2f).y - p (1000, 0.6f).y + 28});
    mouse().release();
    ASSERT_EQ (wave().getSelectedSlots(), (std::vector<int>{0, 1, 2}));
    wave().performMenuItem ((int)Item::FlipHorizontal);
    wave().performMenuItem ((int)Item::FlipVertical);
    const auto& s = data().snapshots[kFirstWave];
    EXPECT_EQ ((std::vector<int>{s.x[0], s.x[1], s.x[2], s.x[3]}),
               (std::vector<int>{3001, 2000, 1000, 7000}));
    EXPECT_FLOAT_EQ (s.y[0], 0.6f);
    EXPECT_FLOAT_EQ (s.y[1], 0.5f);
    EXPECT_FLOAT_EQ (s.y[2], 0.2f);
    EXPECT_FLOAT_EQ (s.y[3], 0.25f);
    EXPECT_NE (wave().getSelection(), nullptr) << "the flips keep the selection";
}

TEST_F (WaveMenuTest, CopyInOneEditorPastesIntoAnother)
{
    // A second wave editor, bound to the second wave, lets the paste be checked across editors.
    auto& other = addWaveEditor (kSecondWave, {0, 100, 951, 230}).getWaveControl();
    layOut (other, {{4, 500, Type::Medium, 0.9f}});
    layOut (wave(),
            {{0, 1000, Type::Smooth, 0.2f}, {1, 5000, Type::Sharp, 0.7f}, {9, 8191, Type::Medium, 0.4f}});
    EventLog hints (editor().getGuiDispatcher(), {EventId::ShowHint});
    auto hinted = [&] (const char* text) { return sawHint (harness(), hints, text); };

    // A paste before any copy only shows a hint. It must leave the points and the undo history as
    // they were.
    other.performMenuItem ((int)Item::Paste);
    EXPECT_TRUE (hinted ("There is no copied waveform to paste from buffer."));
    EXPECT_EQ (existing (data().snapshots[kSecondWave]),
               (std::vector<FixturePoint>{{4, 500, Type::Medium, 0.9f}}));
    EXPECT_TRUE (data().undoHistories[kSecondWave].snapshots.size() <= 1) << "no undo step";

    wave().performMenuItem ((int)Item::Copy);
    EXPECT_TRUE (hinted ("Copied waveform to buffer."));
    other.performMenuItem ((int)Item::Paste);
    EXPECT_TRUE (hinted ("Pasted waveform from buffer."));

    // The whole wave state is compared, so the point in slot 9 at 8191 must arrive too.
    EXPECT_TRUE (sameWaveState (data().snapshots[kSecondWave], data().snapshots[kFirstWave]));
    EXPECT_EQ (existing (pointsFromProcessor (kSecondWave)), existing (data().snapshots[kFirstWave]))
        << "the whole wave, written to the second wave's parameters";

    other.applyModifier (WaveControl::WaveModifier::Undo);
    EXPECT_EQ (existing (data().snapshots[kSecondWave]),
               (std::vector<FixturePoint>{{4, 500, Type::Medium, 0.9f}}))
        << "the paste is one undo step";
}

TEST_F (WaveMenuTest, SelectAllBoxesEveryPointAtOnceAndIsNoStepOfTheHistory)
{
    layOut (wave(), {{0, 1000, Type::Smooth, 0.2f}, {3, 5000, Type::Sharp, 0.7f}});
    wave().performMenuItem ((int)Item::SelectAllPoints);
    auto* box = wave().getSelection();
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (wave().getSelectedSlots(), (std::vector<int>{0, 3}));
    const auto a = pixelOf (wave(), 1000, 0.7f), b = pixelOf (wave(), 5000, 0.2f);
    // a pairs the leftmost x with the highest y and b the rightmost x with the lowest, giving the
    // points' bounding rectangle; the box is 12 pixels larger on each side.
    EXPECT_EQ (box->getBounds(), juce::Rectangle<int> (a.x - 12, a.y - 12, b.x - a.x + 24, b.y - a.y + 24));
    EXPECT_TRUE (box->getHandle (5).isVisible()) << "at once, without animation";
    // Zero history entries shows that selecting, unlike the point edits in the other tests,
    // records nothing.
    EXPECT_EQ (data().undoHistories[kFirstWave].snapshots.size(), 0u) << "selecting changes no point";

    layOut (wave(), {{0, 1000, Type::Smooth, 0.2f}});
    wave().performMenuItem ((int)Item::SelectAllPoints);
    EXPECT_EQ (wave().getSelection(), nullptr) << "one point is no selection";
}

TEST_F (WaveMenuTest, RightClickingAPointCyclesItsTypeOneStepEach)
{
    layOut (wave(), {{0, 3000, Type::Sharp, 0.5f}});
    const auto at = pixelOf (wave(), 3000, 0.5f);
    // Each right click moves the type one step: Sharp, then Smooth, then Medium, then back to
    // Sharp.
    rightClick (wave(), at);
    EXPECT_EQ (data().snapshots[kFirstWave].type[0], (int)Type::Smooth);
    rightClick (wave(), at);
    EXPECT_EQ (data().snapshots[kFirstWave].type[0], (int)Type::Medium);
    rightClick (wave(), at);
    EXPECT_EQ (data().snapshots[kFirstWave].type[0], (int)Type::Sharp);
    // Four history entries is one more than the three clicks.
    EXPECT_EQ (data().undoHistories[kFirstWave].snapshots.size(), 4u);
    // The check runs right after the clicks with no pumping.
    EXPECT_EQ (openMenuWindow (&editor()), nullptr) << "no menu on a point";
}

// Elsewhere the right button opens the menu without waiting for it; the choice arrives later,
// and not at all when the editor closed meanwhile.
TEST_F (WaveMenuTest, TheMenuIsShownAsynchronouslyAndSurvivesTheEditorClosing)
{
    layOut (wave(), {});
    rightClick (wave(), {400, 80});
    ASSERT_TRUE (harness().pumpUntil ([this] { return openMenuWindow (&editor()) != nullptr; }, 2000));
    auto* menu = openMenuWindow (&editor());
    // With no points: Steps drawing, Show triplets, ... are the selectable items.
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (harness().pumpUntil ([this] { return data().showTriplets; }, 2000));
    EXPECT_FALSE (data().stepsDrawing);

    rightClick (wave(), {400, 80});
    ASSERT_TRUE (harness().pumpUntil ([this] { return openMenuWindow (&editor()) != nullptr; }, 2000));
    // The editor closes while the menu is still up. The pump lets any late choice or teardown run.
    harness().closeEditor();
    harness().pump (100);
    EXPECT_EQ (openMenuWindow (nullptr), nullptr) << "the menu went with the editor";
}

TEST_F (WaveMenuTest, ArrowKeysNudgeAndDeleteRemovesTheSelection)
{
    layOut (wave(), {{0, 100, Type::Smooth, 0.25f}, {1, 4000, Type::Sharp, 0.5f}});
    // Returning false leaves the arrow key to parents. Left rotates every point by −512 with wrap:
    // 100 − 512 + 8192 = 7780.
    EXPECT_FALSE (wave().keyPressed (juce::KeyPress (juce::KeyPress::leftKey))) << "parents hear arrows too";
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 7780) << "left rotates the whole wave";
    wave().keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::shiftModifier, 0));
    // With Shift, Right moves by 32 instead: 7780 + 32 = 7812.
    EXPECT_EQ (data().snapshots[kFirstWave].x[0], 7812);
    wave().keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    EXPECT_EQ (data().snapshots[kFirstWave].y[0], 0.25f) << "up without a selection does nothing";

    // Backspace is reported as handled even with no selection, yet it removes nothing.
    EXPECT_TRUE (wave().keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey)));
    EXPECT_EQ (existing (data().snapshots[kFirstWave]).size(), 2u) << "consumed, nothing deleted";

    wave().selectAllPoints();
    // Down with a selection lowers the selected points by kNudgeY.
    wave().keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    EXPECT_FLOAT_EQ (data().snapshots[kFirstWave].y[0], 0.25f - WaveControl::kNudgeY);
    // After Select all, Delete removes every point and the box goes with them.
    EXPECT_TRUE (wave().keyPressed (juce::KeyPress (juce::KeyPress::deleteKey)));
    EXPECT_TRUE (existing (data().snapshots[kFirstWave]).empty());
    EXPECT_EQ (wave().getSelection(), nullptr);
}

} // namespace
} // namespace tw::test
