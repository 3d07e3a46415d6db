// Knobs and value readouts driven by synthesised mouse input on the real editor: drag, fine drag,
// Shift pressed and released mid-drag, the wheel, reset, the pointer put back at the ends of the
// range and at the edges of the display, linked cutoffs, the host's gestures around every change
// and the cursor hidden and restored through the drag-cursor seam; the frame rule; the value
// readout; the modulation knob's signal display; and a picture of a row of knobs.

#include "support/EditorHarness.h"

#include "dsp/PortViewBuffer.h"
#include "editor/ControlTestSupport.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/DragCursor.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Knob.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/ParamDisplay.h"
#include "editor/widgets/PortView.h"
#include "nodes/ParameterLayout.h"
#include "resources/artwork/ArtworkTable.h"

#include <ArtworkData.h>

#include <cmath>
#include <limits>

namespace tw::test
{
namespace
{

// The host log names parameters by index: kCutoff1 appears as "5", and the linked-cutoff test
// expects kCutoff2's gesture as "begin 21".
constexpr int kCutoff1 = 5;
constexpr int kCutoff2 = kCutoff1 + ParameterIndices::filterStride;
constexpr int kMix = ParameterIndices::mix;
constexpr auto kShift = juce::ModifierKeys::shiftModifier;
constexpr auto kCtrl = juce::ModifierKeys::ctrlModifier;

// Stands in for the display: records what the controls do to the cursor and the pointer.
class RecordingCursor : public DragCursorBackend
{
public:
    // Hides and shows are only counted, and nothing is drawn, so tests compare counts, such as
    // hides == shows after a click.
    void hideCursor (juce::Component&) override { ++hides; }
    void showCursor (juce::Component*, const juce::MouseCursor&, juce::MouseInputSource) override { ++shows; }
    // Warps are stored as rounded screen pixels, so they compare directly with screenCentre of the
    // pressed control. The window's pointer does not move until followWarps replays them.
    void movePointer (juce::Point<float> screenPosition) override
    {
        warps.push_back (screenPosition.roundToInt());
    }

    int hides = 0;
    int shows = 0;
    std::vector<juce::Point<int>> warps;
};

// A host's view of the gestures and changes of a few parameters.
class GestureLog : public HostLog
{
public:
    // Counts exact log strings. Change entries carry the value with two decimals, as in "change 5
    // 1.00".
    int count (const std::string& event) const
    {
        return (int)std::count (events.begin(), events.end(), event);
    }
    // Every change of the index lies between a begin and an end of that index.
    bool changesInsideGestures (int index) const
    {
        bool open = false;
        // Begins and ends are matched as whole strings, and changes by the prefix "change <index>
        // " with its trailing space, so index 5 never picks up entries of index 50 or 51.
        const auto suffix = std::to_string (index);
        for (const auto& e : events)
        {
            if (e == "begin " + suffix)
                open = true;
            else if (e == "end " + suffix)
                open = false;
            else if (e.rfind ("change " + suffix + " ", 0) == 0 && !open)
                return false;
        }
        // A gesture still open at the end of the log also fails, so a missing end is caught.
        return !open;
    }
};

// Builds controls on the live editor and records both the host's view of parameters and every
// cursor hide, show and pointer warp the controls ask for.
class KnobTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // The log listens to the processor from SetUp to TearDown and is detached before the base
        // fixture tears down.
        processor().addListener (&host);
    }
    void TearDown() override
    {
        processor().removeListener (&host);
        EditorFixture::TearDown();
    }

    // The editor owns the widget. It is placed on the background and bound to the parameter, so
    // user changes reach the processor and the host log.
    template <typename W> W& place (std::unique_ptr<W> widget, int x, int y, int parameterIndex)
    {
        auto& w = editor().ownWidget (std::move (widget));
        w.setTopLeftPosition (x, y);
        editor().getBackground().addAndMakeVisible (w);
        editor().bindControl (parameterIndex, w);
        return w;
    }

    // defaultValue is what a double-click or ctrl-click resets to; it is 0.5 unless given.
    Knob& makeKnob (int index, int x = 400, int y = 300, float defaultValue = 0.5f)
    {
        return place (std::make_unique<Knob> (editor(), index, ArtworkData::KnobFilmStrip_png,
                                              ArtworkData::KnobFilmStrip_pngSize,
                                              ArtworkData::KnobFilmStripDisabled_png,
                                              ArtworkData::KnobFilmStripDisabled_pngSize, defaultValue),
                      x, y, index);
    }

    // Each modulation knob made here uses visibleModulation and ModulationGroup::Filter2Cutoff
    // whatever its own index. A null signal gives a knob without a signal display, and large
    // selects the 150-pixel strips.
    KnobWithModulation& makeModulationKnob (int index, PortViewBuffer* signal, int x, int y,
                                            bool large = false)
    {
        const void* strip = large ? ArtworkData::KnobFilmStripLarge_png : ArtworkData::KnobFilmStrip_png;
        const int stripSize =
            large ? ArtworkData::KnobFilmStripLarge_pngSize : ArtworkData::KnobFilmStrip_pngSize;
        const void* disabled =
            large ? ArtworkData::KnobFilmStripLargeDisabled_png : ArtworkData::KnobFilmStripDisabled_png;
        const int disabledSize = large ? ArtworkData::KnobFilmStripLargeDisabled_pngSize
                                       : ArtworkData::KnobFilmStripDisabled_pngSize;
        return place (std::make_unique<KnobWithModulation> (editor(), index,
                                                            ParameterIndices::visibleModulation,
                                                            ModulationGroup::Filter2Cutoff, false, 0.5f,
                                                            signal, strip, stripSize, disabled, disabledSize),
                      x, y, index);
    }

    // Sets a control's value as the user would, then forgets what the host saw of it.
    void start (MouseMovable& control, float value)
    {
        // setValueFromUser itself reaches the host, so the log is cleared afterwards and later
        // counts see only the action under test.
        control.setValueFromUser (value);
        host.events.clear();
    }

    float parameter (int index) { return processor().getParameterValue (index); }

    // The centre in screen coordinates. The tests take it as the press point after moveTo on a
    // control, and warps back to the press point are compared with it.
    juce::Point<int> screenCentre (juce::Component& c)
    {
        return c.localPointToGlobal (c.getLocalBounds().getCentre());
    }

    // The display moves the pointer where the control asked: the window sees the pointer there.
    void followWarps()
    {
        // followed counts the warps already replayed. Only the newest new warp is applied, because
        // a display ends where it was last asked to be. Tests that clear warps also reset followed
        // to 0 to keep the two in step.
        if (cursor.warps.size() > followed)
        {
            followed = cursor.warps.size();
            // moveTo takes a point relative to a component, so the recorded screen point is
            // converted into editor coordinates.
            mouse().moveTo (editor(), editor().getLocalPoint (nullptr, cursor.warps.back()));
        }
    }

    // Drags by dy in steps of `step` pixels, the pointer following every warp as on a display.
    void dragVertically (int dy, int step = 10)
    {
        const int sign = dy < 0 ? -1 : 1;
        // dy = -45 with step 10 moves -10, -10, -10, -10, -5, and dy = 0 moves nothing. Following
        // warps after each step lets the next step start where the display put the pointer.
        for (int moved = 0; moved != dy;)
        {
            const int next = sign * juce::jmin (std::abs (dy - moved), step);
            mouse().dragBy ({0, next}, 1);
            moved += next;
            followWarps();
        }
    }

    // Lets go of the button; the pointer appears where the control put it.
    void releaseMouse()
    {
        // On release the control shows the cursor and may warp it back to the press point.
        // Following that keeps the mouse driver's position in step for the next drag.
        mouse().release();
        followWarps();
    }

    RecordingCursor cursor;
    // Installs the recording backend for the fixture's lifetime. It is declared after cursor, so
    // the reverse destruction order of members ends the seam before cursor is destroyed.
    ScopedDragCursorBackend cursorSeam{cursor};
    size_t followed = 0;
    GestureLog host;
};

// The rate is 0.005 per pixel: 100 px up from 0 gives 0.5, and the next 100 px give 1.0, all
// inside one begin/end pair.
TEST_F (KnobTest, DraggingUpMovesHalfAPercentPerPixelInsideOneGestureWithTheCursorHidden)
{
    auto& knob = makeKnob (kCutoff1);
    start (knob, 0.0f);
    mouse().moveTo (knob);
    const auto pressedAt = screenCentre (knob);
    mouse().press();
    // Here dragBy sends 100 px as 10 events, so the value is the sum of the per-event steps.
    mouse().dragBy ({0, -100}, 10);

    EXPECT_FLOAT_EQ (knob.getCurrentValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 0.5f);
    // The host parameter's normalised value must agree with the processor's own.
    EXPECT_NEAR (processor().getHostParameter (kCutoff1)->getValue(), 0.5f, 1e-6f);
    EXPECT_GE (cursor.hides, 1);
    EXPECT_EQ (cursor.shows, 0) << "hidden for the whole drag";
    EXPECT_TRUE (cursor.warps.empty()) << "no end and no edge was reached";

    mouse().dragBy ({0, -100}, 10);
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 1.0f) << "200 px up from 0 reach 1";
    // The release shows the cursor once and warps the pointer back to the press point, as checked
    // below.
    releaseMouse();

    EXPECT_EQ (cursor.shows, 1);
    ASSERT_FALSE (cursor.warps.empty());
    EXPECT_EQ (cursor.warps.back(), pressedAt) << "the cursor comes back where the drag began";
    EXPECT_EQ (host.count ("begin 5"), 1);
    EXPECT_EQ (host.count ("end 5"), 1);
    EXPECT_EQ (host.events.front(), "begin 5");
    EXPECT_EQ (host.events.back(), "end 5");
    EXPECT_GE (host.count ("change 5 1.00"), 1);
    EXPECT_TRUE (host.changesInsideGestures (kCutoff1));
}

// The first shifted drag event only switches to fine mode and warps to the press point. After
// that, 100 px move 100 * 0.00025 = 0.025, from 0.5 to 0.525.
TEST_F (KnobTest, ShiftFromTheStartOnlyReanchorsThenMovesAQuarterPermillePerPixel)
{
    auto& knob = makeKnob (kCutoff1);
    start (knob, 0.5f);
    mouse().moveTo (knob);
    const auto pressedAt = screenCentre (knob);
    mouse().press (MouseDriver::kLeft, kShift);

    mouse().dragBy ({0, -10}, 1);
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 0.5f) << "the first drag event only switches to fine mode";
    EXPECT_TRUE (knob.isFineDrag());
    ASSERT_EQ (cursor.warps.size(), 1u);
    EXPECT_EQ (cursor.warps[0], pressedAt);
    // Replaying the warp makes the next drag start from the press point, as it would on a display.
    followWarps();

    dragVertically (-100);
    EXPECT_NEAR (parameter (kCutoff1), 0.525f, 1e-5f);
    releaseMouse();
    EXPECT_TRUE (host.changesInsideGestures (kCutoff1));
}

// Trace: 40 px at the normal rate from 0 give 0.2. With Shift held, 40 px fine add 0.01, giving
// 0.21. With Shift released, 20 px normal add 0.1, giving 0.31. Each modifier change costs one
// re-anchoring move that changes nothing, and the whole sequence stays one gesture.
TEST_F (KnobTest, PressingAndReleasingShiftMidDragKeepsTheValueAndChangesTheRate)
{
    auto& knob = makeKnob (kCutoff1);
    start (knob, 0.0f);
    mouse().moveTo (knob);
    mouse().press();
    dragVertically (-40);
    EXPECT_NEAR (parameter (kCutoff1), 0.2f, 1e-5f);

    // Shift goes down while the button stays held; the next move only re-anchors.
    mouse().press (MouseDriver::kLeft, kShift);
    // Pressing again with Shift while the button is held is how the driver reports a modifier
    // change. This 1 px move is the re-anchoring one.
    mouse().dragBy ({0, -1}, 1);
    EXPECT_TRUE (knob.isFineDrag());
    followWarps();
    EXPECT_NEAR (parameter (kCutoff1), 0.2f, 1e-5f) << "re-anchored, not moved";
    dragVertically (-40);
    EXPECT_NEAR (parameter (kCutoff1), 0.21f, 1e-5f);

    mouse().press (MouseDriver::kLeft, {}); // Shift goes up
    mouse().dragBy ({0, -1}, 1);
    EXPECT_FALSE (knob.isFineDrag());
    followWarps();
    dragVertically (-20);
    EXPECT_NEAR (parameter (kCutoff1), 0.31f, 1e-5f);
    releaseMouse();
    EXPECT_EQ (host.count ("begin 5"), 1);
    EXPECT_EQ (host.count ("end 5"), 1);
}

// From 0.9, at 0.005 per pixel, the value reaches 1 after 20 of the 60 px. The pointer is then
// warped back to the press point.
TEST_F (KnobTest, AtTheTopEndThePointerReturnsToThePressPointAndMovingDownLowersAtOnce)
{
    auto& knob = makeKnob (kCutoff1);
    start (knob, 0.9f);
    mouse().moveTo (knob);
    const auto pressedAt = screenCentre (knob);
    mouse().press();
    dragVertically (-60);
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 1.0f);
    ASSERT_FALSE (cursor.warps.empty());
    EXPECT_EQ (cursor.warps.back(), pressedAt);
    const auto warpsAtTop = cursor.warps.size();

    dragVertically (-30); // further up: stays at 1, keeps returning
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 1.0f);
    EXPECT_GT (cursor.warps.size(), warpsAtTop);

    dragVertically (10); // and down at once
    // 10 px down from the top give 1 - 0.05 = 0.95 at once, because pixels moved past the end are
    // not stored up.
    EXPECT_NEAR (parameter (kCutoff1), 0.95f, 1e-5f);
    releaseMouse();
    EXPECT_EQ (cursor.shows, 1);
}

// In each case the pointer is dragged to a screen row where the display's edge applies. The value
// moves at the fine rate, the pointer is warped once to the press point, and the drag continues
// from there.
TEST_F (KnobTest, TheEdgesOfTheDisplayPutThePointerBackAndTheDragGoesOn)
{
    const auto display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    auto& knob = makeKnob (kCutoff1);

    struct Case
    {
        const char* what;
        int toRow; // screen row the pointer is dragged to
    };
    for (const Case c : {Case{"the top row", display.getY()},
                         Case{"ten rows above the bottom", display.getBottom() - DragArea::kBottomMargin}})
    {
        SCOPED_TRACE (c.what);
        start (knob, 0.5f);
        // Reset per case, together with followed, so each case counts only its own warps.
        cursor.warps.clear();
        followed = 0;
        mouse().moveTo (knob);
        const auto pressedAt = screenCentre (knob);
        mouse().press (MouseDriver::kLeft, kShift); // fine, so the edge comes before an end
        // This first fine move only re-anchors and warps. Clearing afterwards leaves only the edge
        // warp to count.
        mouse().dragBy ({0, -1}, 1);
        followWarps();
        cursor.warps.clear();
        followed = 0;

        const int distance = c.toRow - pressedAt.y;
        mouse().dragBy ({0, distance}, 1);
        // Up is positive: a distance of -300 rows gives 0.5 + 300 * kFineSensitivity, while the
        // bottom case moves down and lowers the value.
        const float atEdge = 0.5f - (float)distance * MouseMovable::kFineSensitivity;
        EXPECT_NEAR (parameter (kCutoff1), atEdge, 1e-4f);
        ASSERT_EQ (cursor.warps.size(), 1u);
        EXPECT_EQ (cursor.warps[0], pressedAt);
        followWarps();

        dragVertically (-40); // goes on from the value reached
        EXPECT_NEAR (parameter (kCutoff1), atEdge + 40 * MouseMovable::kFineSensitivity, 1e-4f);
        releaseMouse();
    }
}

// Only the left button drags. A middle-button drag leaves the value at 0.3 and logs no change at
// 0.30.
TEST_F (KnobTest, AMiddleButtonDragChangesNothing)
{
    auto& knob = makeKnob (kCutoff1);
    start (knob, 0.3f);
    mouse().moveTo (knob);
    mouse().press (juce::ModifierKeys::middleButtonModifier);
    mouse().dragBy ({0, -60}, 6);
    releaseMouse();
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 0.3f);
    EXPECT_EQ (host.count ("change 5 0.30"), 0);
}

// Per unit of delta the cases give 0.025 plain, 0.125 with Ctrl and 0.00125 with Shift. -2 plain
// moves 0.5 to 0.45. Ctrl -1 from 0.1 clamps at 0. +1 from 1.0 stays at 1.0 but still logs begin,
// change and end.
TEST_F (KnobTest, TheWheelStepsByItsModifiersAndEachStepIsAGesture)
{
    auto& knob = makeKnob (kCutoff1);
    const struct
    {
        juce::ModifierKeys keys;
        float from, delta, expected;
    } cases[] = {
        {{}, 0.5f, 1.0f, 0.525f}, {kCtrl, 0.5f, 1.0f, 0.625f}, {kShift, 0.5f, 1.0f, 0.50125f},
        {{}, 0.5f, -2.0f, 0.45f}, {kCtrl, 0.1f, -1.0f, 0.0f},  {{}, 1.0f, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        start (knob, c.from);
        mouse().wheel (knob, c.delta, c.keys);
        EXPECT_NEAR (parameter (kCutoff1), c.expected, 1e-5f)
            << "from " << c.from << " by " << c.delta << " with " << c.keys.getRawFlags();
        EXPECT_EQ (host.events.size(), 3u) << "begin, change, end: a step at the end is still told";
        EXPECT_TRUE (host.changesInsideGestures (kCutoff1));
    }
    EXPECT_EQ (cursor.hides, 0) << "the wheel leaves the cursor alone";

    // Over the knob's labels and its signal display a turn counts once.
    auto& modulated =
        makeModulationKnob (kCutoff2, editor().getServices().getModulationDisplay (kCutoff2), 500, 300);
    modulated.setTitleLabel ("Cutoff");
    modulated.setValueLabel (formatCutoffFrequency);
    // Over the title label, value label or signal display, one turn moves 0.5 to 0.525, a single
    // step, so a child and the knob do not both handle the same turn.
    for (juce::Component* over : std::initializer_list<juce::Component*>{
             modulated.getTitleLabel(), modulated.getValueLabel(), modulated.getPortView()})
    {
        start (modulated, 0.5f);
        mouse().wheel (*over, 1.0f);
        EXPECT_NEAR (parameter (kCutoff2), 0.525f, 1e-5f);
    }
}

// Ctrl-click and double-click both give the default 0.25 inside a gesture. Hides and shows must
// balance, so a press that hid the cursor also restored it.
TEST_F (KnobTest, DoubleClickAndCtrlClickSetTheDefaultInsideAGesture)
{
    auto& knob = makeKnob (kCutoff1, 400, 300, 0.25f);
    for (bool ctrlClick : {false, true})
    {
        start (knob, 0.8f);
        if (ctrlClick)
            mouse().click (knob, kCtrl);
        else
            mouse().doubleClick (knob);
        EXPECT_FLOAT_EQ (parameter (kCutoff1), 0.25f) << (ctrlClick ? "ctrl-click" : "double-click");
        EXPECT_FLOAT_EQ (knob.getCurrentValue(), 0.25f);
        EXPECT_TRUE (host.changesInsideGestures (kCutoff1));
        EXPECT_EQ (cursor.hides, cursor.shows) << "every hide was undone";
    }
}

TEST_F (KnobTest, LinkedCutoffsMoveByTheSameDeltaAndResetTogether)
{
    auto& first = makeKnob (kCutoff1, 300, 300);
    auto& second = makeKnob (kCutoff2, 500, 300);
    start (first, 0.3f);
    start (second, 0.6f);

    // What "Filter Linked" does to the two cutoff knobs: each follows the other's moves.
    first.setRelativeParameter (kCutoff2);
    second.setRelativeParameter (kCutoff1);
    EXPECT_EQ (first.getRelativeParameter(), kCutoff2);
    // Setting a knob's own index clears its link (-1); the link to kCutoff2 is then set again.
    first.setRelativeParameter (kCutoff1);
    EXPECT_EQ (first.getRelativeParameter(), -1) << "never its own parameter";
    first.setRelativeParameter (kCutoff2);

    // 20 px up add 0.1 to both, 0.3 to 0.4 and 0.6 to 0.7, and the second parameter gets its own
    // gesture.
    mouse().moveTo (first);
    mouse().press();
    dragVertically (-20);
    releaseMouse();
    EXPECT_NEAR (parameter (kCutoff1), 0.4f, 1e-5f);
    EXPECT_NEAR (parameter (kCutoff2), 0.7f, 1e-5f) << "moved by the same delta, not to the same value";
    EXPECT_NEAR (second.getCurrentValue(), 0.7f, 1e-5f) << "the other knob shows it";
    EXPECT_TRUE (host.changesInsideGestures (kCutoff1));
    EXPECT_TRUE (host.changesInsideGestures (kCutoff2));
    EXPECT_EQ (host.count ("begin 21"), 1);

    // Each is limited to 0..1 on its own.
    mouse().moveTo (first);
    // 80 px more add 0.4: the first goes from 0.4 to 0.8, while the second would reach 1.1 and
    // stops at 1.0 without holding the first back.
    mouse().press();
    dragVertically (-80);
    releaseMouse();
    EXPECT_NEAR (parameter (kCutoff1), 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ (parameter (kCutoff2), 1.0f);

    // A double-click on the second knob resets both to makeKnob's default of 0.5.
    mouse().doubleClick (second);
    EXPECT_FLOAT_EQ (parameter (kCutoff1), 0.5f);
    EXPECT_FLOAT_EQ (parameter (kCutoff2), 0.5f);
}

TEST (KnobFrames, AValueShowsFrameIntOfNMinusOneTimesValueKeptInsideTheStrip)
{
    const struct
    {
        float value;
        int frames, expected;
    } cases[] = {
        {0.0f, 151, 0},
        {0.5f, 151, 75},
        {1.0f, 151, 150},
        {0.999f, 151, 149},
        {1.5f, 151, 150},
        {-0.2f, 151, 0},
        {0.3f, 1, 0},
        {1.0f, 1, 0},
        {std::numeric_limits<float>::quiet_NaN(), 151, 0},
        {std::numeric_limits<float>::infinity(), 151, 150},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Knob::frameIndexFor (c.value, c.frames), c.expected) << c.value << " of " << c.frames;
}

// Checks the artwork table. Each knob strip has 151 square frames of 64 or 150 pixels, and the two
// large strips have an overlay of the same square size.
TEST (KnobFrames, EveryKnobStripHas151SquareFramesAndTheLargeOnesAMatchingOverlay)
{
    const struct
    {
        const char* strip;
        int size;
        const char* overlay;
    } strips[] = {
        {"KnobFilmStrip", 64, nullptr},
        {"KnobFilmStripDisabled", 64, nullptr},
        {"KnobFilmStripLarge", 150, "KnobOverlayLarge"},
        {"KnobFilmStripLargeDisabled", 150, "KnobOverlayLargeDisabled"},
    };
    for (const auto& s : strips)
    {
        const auto* entry = Artwork::find (s.strip);
        ASSERT_NE (entry, nullptr) << s.strip;
        EXPECT_EQ (entry->width, s.size) << s.strip;
        EXPECT_EQ (entry->frames, 151) << s.strip;
        EXPECT_EQ (entry->frameHeight(), s.size) << s.strip;
        if (s.overlay != nullptr)
        {
            const auto* overlay = Artwork::find (s.overlay);
            ASSERT_NE (overlay, nullptr) << s.overlay;
            EXPECT_EQ (overlay->width, s.size);
            EXPECT_EQ (overlay->height, s.size);
        }
    }
}

// Sizes follow the strip. The small knob has frame 64 and bounds 75 x 85; the large one has frame
// 150 and width 161. The arc thickness follows the width.
TEST_F (KnobTest, KnobsSizeThemselvesToTheirStripAndShowTheEndFrames)
{
    auto& small = makeKnob (kCutoff1);
    EXPECT_EQ (small.getFrameSize(), 64);
    EXPECT_EQ (small.getFrameCount(), 151);
    EXPECT_EQ (small.getBounds().getWidth(), 75);
    EXPECT_EQ (small.getBounds().getHeight(), 85);
    EXPECT_FALSE (small.hasOverlay());

    auto& large = makeModulationKnob (kCutoff2, nullptr, 500, 200, true);
    EXPECT_EQ (large.getFrameSize(), 150);
    EXPECT_EQ (large.getFrameCount(), 151);
    EXPECT_EQ (large.getWidth(), 161);
    EXPECT_TRUE (large.hasOverlay());
    EXPECT_EQ (KnobArcGeometry::forWidth (large.getWidth()).thickness, 2.5f);
    EXPECT_EQ (KnobArcGeometry::forWidth (small.getWidth()).thickness, 2.0f);

    // Each knob's ends are its own strip's first and last frames (the rule between them is
    // KnobFrames' table).
    for (Knob* knob : std::initializer_list<Knob*>{&small, &large})
    {
        knob->setValue (0.0f);
        EXPECT_EQ (knob->getFrameIndex(), 0);
        knob->setValue (1.0f);
        EXPECT_EQ (knob->getFrameIndex(), knob->getFrameCount() - 1);
    }

    // A strip that is no PNG leaves a knob that draws no frame and does not fail.
    auto broken = std::make_unique<Knob> (editor(), kMix, "not a png", 9, nullptr, 0, 1.0f);
    EXPECT_EQ (broken->getFrameCount(), 1);
    broken->setValue (0.7f);
    EXPECT_EQ (broken->getFrameIndex(), 0);
}

// From 0.8, 60 px up would add 0.3, so the knob stops at 1.0, and the label shows the formatter's
// text for that value.
TEST_F (KnobTest, TheValueLabelFollowsTheDragThroughItsFormatter)
{
    auto& knob = makeKnob (kCutoff1);
    knob.setTitleLabel ("Cutoff");
    knob.setValueLabel (formatCutoffFrequency);
    start (knob, 0.8f);
    mouse().moveTo (knob);
    mouse().press();
    dragVertically (-60);
    releaseMouse();
    ASSERT_NE (knob.getValueLabel(), nullptr);
    EXPECT_EQ (knob.getValueLabel()->getText(), "18.1kHz");
    EXPECT_EQ (knob.getTitleLabel()->getText(), "Cutoff");

    // A press on the name drags the knob as well.
    mouse().moveTo (*knob.getTitleLabel());
    // A 40 px drag down, started on the title label, lowers the value from 1.0 by 0.2 to 0.8, and
    // the value label follows.
    mouse().press();
    dragVertically (40);
    releaseMouse();
    EXPECT_NEAR (parameter (kCutoff1), 0.8f, 1e-5f);
    EXPECT_EQ (knob.getValueLabel()->getText(), formatCutoffFrequency (0.8f));
}

// A ParamDisplay with default 1.0: 50 px up from 0 give 0.25, shown with two decimals. Its label
// colour changes on hover and returns once the pointer leaves the window.
TEST_F (KnobTest, AParamDisplayDragsLikeAKnobAndShowsItsFormattedValue)
{
    auto& display =
        place (std::make_unique<ParamDisplay> (editor(), kMix, formatValue2Decimals, 1.0f), 420, 420, kMix);
    display.setSize (30, 16);
    display.getLabel().setBounds (0, 0, 30, 16);
    display.getLabel().setFont (Font (1));
    display.setJustification (juce::Justification::left | juce::Justification::bottom);
    start (display, 0.0f);
    EXPECT_EQ (display.getLabel().getText(), "0.00");

    mouse().moveTo (display);
    EXPECT_EQ (display.getLabel().findColour (juce::Label::textColourId), juce::Colour (0xFFFF8F2E))
        << "hover";
    mouse().press();
    dragVertically (-50);
    releaseMouse();
    EXPECT_NEAR (parameter (kMix), 0.25f, 1e-5f);
    EXPECT_EQ (display.getLabel().getText(), "0.25");
    EXPECT_EQ (host.count ("begin 43"), 1);
    EXPECT_EQ (host.count ("end 43"), 1);
    EXPECT_EQ (cursor.shows, 1);

    // The double-click resets to the default 1.0, shown as "1.00".
    mouse().doubleClick (display);
    EXPECT_EQ (display.getLabel().getText(), "1.00");
    mouse().leaveWindow();
    EXPECT_EQ (display.getLabel().findColour (juce::Label::textColourId), juce::Colour (0xFFDCDCDC));
}

// Only a parameter for which the processor records a signal gets a PortView, and its 32 px width
// matches the signal's.
TEST_F (KnobTest, AModulationKnobShowsItsSignalOnlyWhenTheProcessorRecordsOne)
{
    auto* signal = editor().getServices().getModulationDisplay (kCutoff1);
    ASSERT_NE (signal, nullptr) << "the processor records the cutoff's modulation";
    auto& with = makeModulationKnob (kCutoff1, signal, 300, 300);
    // A stepped parameter has no recorded modulation.
    auto* none = editor().getServices().getModulationDisplay (ParameterIndices::filter1Type);
    ASSERT_EQ (none, nullptr);
    auto& without = makeModulationKnob (ParameterIndices::filter1Type, none, 500, 300);

    ASSERT_NE (with.getPortView(), nullptr);
    EXPECT_EQ (with.getPortView()->getBounds(), juce::Rectangle<int> (22, 23, 32, 19));
    EXPECT_EQ (signal->getWidth(), 32);
    EXPECT_EQ (without.getPortView(), nullptr) << "no signal, no display";

    // The display shows through the knob's well: its grey backdrop under the frame's faint tint.
    with.setValue (0.3f);
    without.setValue (0.3f);
    // One pixel in the knob's well is sampled at value 0.3. With a signal display it must be the
    // backdrop grey under a 16% black tint; without one it must not.
    const juce::Point<int> inWell (38, 38);
    const auto seenWith =
        with.createComponentSnapshot (with.getLocalBounds()).getPixelAt (inWell.x, inWell.y);
    const auto seenWithout =
        without.createComponentSnapshot (without.getLocalBounds()).getPixelAt (inWell.x, inWell.y);
    const auto expected = juce::Colour (0xFF3C3C3C).overlaidWith (juce::Colours::black.withAlpha (0.16f));
    EXPECT_TRUE (sameColour (seenWith, expected)) << seenWith.toDisplayString (true);
    EXPECT_FALSE (sameColour (seenWithout, expected)) << seenWithout.toDisplayString (true);

    // Dragging over the display drags the knob.
    start (with, 0.2f);
    // Pressing on the PortView drags the knob: 20 px up from 0.2 give 0.3.
    mouse().moveTo (*with.getPortView());
    mouse().press();
    dragVertically (-20);
    releaseMouse();
    EXPECT_NEAR (parameter (kCutoff1), 0.3f, 1e-5f);
}

// Double-clicking either the knob or its linked button resets the cutoff to 0.5. In one gesture on
// parameter 1196, it also sets visibleModulation's step to Filter2Cutoff.
TEST_F (KnobTest, DoubleClickingAModulationKnobOrItsButtonResetsItAndShowsItsPanel)
{
    auto& knob = makeModulationKnob (kCutoff2, nullptr, 400, 250);
    const auto& png = stripPng (frameCountOf (ButtonStyle::OnOffHoverFrames));
    auto& button = editor().ownWidget (std::make_unique<Button> (editor(), png.getData(), (int)png.getSize(),
                                                                 ButtonStyle::OnOffHoverFrames));
    button.setTopLeftPosition (480, 250);
    editor().getBackground().addAndMakeVisible (button);
    knob.setLinkedButton (&button);

    auto& cache = processor().getEditorCache();
    for (juce::Component* target :
         {static_cast<juce::Component*> (&knob), static_cast<juce::Component*> (&button)})
    {
        start (knob, 0.9f);
        // The cache step is set back to 0 before each target, so the second pass sees the change
        // made again rather than left over from the first.
        processor().getEditorCache().setStep (ParameterIndices::visibleModulation, 0);
        mouse().doubleClick (*target);
        EXPECT_FLOAT_EQ (parameter (kCutoff2), 0.5f);
        const auto entry = cache.get (ParameterIndices::visibleModulation);
        EXPECT_TRUE (entry.stepped);
        EXPECT_EQ (entry.step, (int)ModulationGroup::Filter2Cutoff);
        EXPECT_GT (parameter (ParameterIndices::visibleModulation), 0.0f);
        EXPECT_EQ (host.count ("begin 1196"), 1);
        EXPECT_TRUE (host.changesInsideGestures (ParameterIndices::visibleModulation));
    }

    // Hovering the button highlights the knob; a highlighted knob switches its button on.
    mouse().moveTo (button);
    // Hovering the linked button counts as hovering the knob. Highlighting the knob turns the
    // button on, and hiding the knob hides the button.
    EXPECT_TRUE (knob.isHovered());
    knob.setModulationHighlighted (true);
    EXPECT_TRUE (button.getToggleState());
    knob.setVisible (false);
    EXPECT_FALSE (button.isVisible()) << "the button goes with its knob";
}

// choose picks the display containing the press, or the later one where two overlap. Outside all
// displays it picks the nearest centre, with ties going to the later one. A press at (1600, 500)
// lies 1100 and 900 from the centres (500, 500) and (2500, 500), so the second wins; at (1500,
// 500) both lie 1000 away, and the later wins.
TEST (DragAreas, TheDisplayOfThePressBoundsTheDragInScreenRows)
{
    using Display = juce::Displays::Display;
    const auto display = [] (int x, int y, int w, int h)
    {
        Display d{};
        d.totalArea = {x, y, w, h};
        d.userArea = d.totalArea;
        return d;
    };
    const struct
    {
        const char* what;
        std::vector<Display> displays;
        juce::Point<int> press;
        juce::Rectangle<int> chosen;
    } cases[] = {
        {"one display", {display (0, 0, 1280, 1024)}, {100, 100}, {0, 0, 1280, 1024}},
        {"the lower of two stacked",
         {display (0, 0, 1920, 1080), display (0, 1080, 1920, 1080)},
         {100, 1500},
         {0, 1080, 1920, 1080}},
        {"one above the main display",
         {display (0, 0, 1920, 1080), display (0, -1080, 1920, 1080)},
         {100, -500},
         {0, -1080, 1920, 1080}},
        {"overlapping: the later one",
         {display (0, 0, 1000, 1000), display (500, 0, 1000, 1000)},
         {700, 10},
         {500, 0, 1000, 1000}},
        {"outside all: the nearest centre",
         {display (0, 0, 1000, 1000), display (2000, 0, 1000, 1000)},
         {1600, 500},
         {2000, 0, 1000, 1000}},
        {"outside all, equally near: the later one",
         {display (0, 0, 1000, 1000), display (2000, 0, 1000, 1000)},
         {1500, 500},
         {2000, 0, 1000, 1000}},
    };
    for (const auto& c : cases)
    {
        juce::Array<Display> list;
        for (const auto& d : c.displays)
            list.add (d);
        const auto area = DragArea::choose (list, c.press);
        EXPECT_EQ (area.display, c.chosen) << c.what;
        EXPECT_EQ (area.top, c.chosen.getY()) << c.what;
        // top is the display's top row and limit is 10 rows above its bottom. warpTarget must land
        // on the chosen display.
        EXPECT_EQ (area.limit, c.chosen.getBottom() - 10) << c.what;
        EXPECT_TRUE (c.chosen.contains (area.warpTarget (c.press))) << c.what << ": the pointer stays on it";
    }

    // On a 1024-row display, a target at row 1020 is brought to 1013 and one at row 0 to 1. An
    // empty display list gives an empty area.
    const auto area = DragArea::choose (juce::Array<Display>{display (0, 0, 1280, 1024)}, {10, 1020});
    EXPECT_EQ (area.warpTarget ({10, 1020}), juce::Point<int> (10, 1013)) << "between the warp rows";
    EXPECT_EQ (area.warpTarget ({10, 0}), juce::Point<int> (10, 1));
    EXPECT_TRUE (DragArea::choose ({}, {10, 10}).display.isEmpty());
}

// Five values in two rows, with odd indices centred, row 0 enabled and row 1 disabled, plus large
// and small modulation knobs fed the same sine.
TEST_F (KnobTest, ARowOfKnobsAtSeveralValuesEnabledAndDisabled)
{
    constexpr std::array values{0.0f, 0.25f, 0.5f, 0.75f, 1.0f};
    auto* largeSignal = editor().getServices().getModulationDisplay (kCutoff1);
    auto* smallSignal = editor().getServices().getModulationDisplay (kCutoff2);
    ASSERT_TRUE (largeSignal != nullptr && smallSignal != nullptr);
    std::vector<Knob*> knobs;
    for (size_t i = 0; i < values.size(); ++i)
        for (int row = 0; row < 2; ++row)
        {
            auto& knob = makeKnob (kMix, 20 + (int)i * 80, 330 + row * 95);
            knob.setCentred (i % 2 == 1);
            knob.setTitleLabel (knob.isCentred() ? "Drive" : "Mix");
            knob.setValueLabel (formatPercentInteger);
            knob.setValue (values[i]);
            knob.setEnabled (row == 0);
            // knobs is filled value-major, row-minor, so knobs[4] is value 0.5 enabled and
            // knobs[5] is the same value disabled.
            knobs.push_back (&knob);
        }
    for (int row = 0; row < 2; ++row)
    {
        auto& large = makeModulationKnob (kCutoff1, largeSignal, 430 + row * 170, 330, true);
        large.setTitleLabel ("Cutoff");
        large.setValueLabel (formatCutoffFrequency);
        large.setValue (0.62f);
        large.setEnabled (row == 0);
        auto& small = makeModulationKnob (kCutoff2, smallSignal, 780, 330 + row * 95);
        small.setTitleLabel ("Pan");
        small.setCentred (true);
        small.setValue (0.3f);
        small.setValueLabel (formatPan);
        small.setEnabled (row == 0);
    }
    // 0.5 + 0.4 * sin keeps the recorded signal within 0.1 to 0.9.
    std::vector<float> sine (180000); // two sweeps of the slower cutoff history
    for (size_t i = 0; i < sine.size(); ++i)
        sine[i] = 0.5f + 0.4f * std::sin ((float)i * 0.00015f);
    largeSignal->record (sine.data(), (int)sine.size());
    smallSignal->record (sine.data(), (int)sine.size());

    const auto picture = harness().snapshot ("knob-row");
    // Enabled knobs draw their accent arc; disabled ones their grey arc, and no accent at all.
    const auto arcPixel = [&] (Knob& knob)
    {
        // On the arc at nine o'clock (value 0.5 of a normal knob covers it).
        const auto at = editor().getLocalPoint (&knob, juce::Point<int> (11, 31));
        // The point is converted from knob to editor coordinates, in which the snapshot is
        // indexed.
        return picture.getPixelAt (at.x, at.y);
    };
    EXPECT_TRUE (sameColour (arcPixel (*knobs[4]), juce::Colour (0xFFB65603)))
        << arcPixel (*knobs[4]).toDisplayString (true);
    EXPECT_FALSE (sameColour (arcPixel (*knobs[5]), juce::Colour (0xFFB65603)));
}

} // namespace
} // namespace tw::test
