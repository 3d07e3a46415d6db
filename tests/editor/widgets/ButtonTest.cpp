// Buttons: which frame of its strip each style shows in each state (drawn into one snapshot
// strip), clicks and their callbacks, buttons following mode events, the toggle bound to a
// parameter in both directions, the hint panel, the row layout, and broken strips.

#include "support/EditorHarness.h"

#include "editor/ControlTestSupport.h"
#include "editor/widgets/Button.h"
#include "editor/widgets/ButtonRow.h"
#include "nodes/ParameterLayout.h"
#include "support/MessagePump.h"

#include <ArtworkData.h>

namespace tw::test
{
namespace
{

// The six visual states in the order used for the snapshot sheet's columns and for each
// StyleCase's looks array.
enum class State
{
    Normal,
    Over,
    Down,
    On,
    OnOver,
    OnDown
};
// Looks are indexed by a state's position in this array, so its order must match the looks listed
// in kStyleCases.
constexpr std::array kStates{State::Normal, State::Over,   State::Down,
                             State::On,     State::OnOver, State::OnDown};

// What a button shows: a frame as drawn, or a frame's shape filled with a tint over a backdrop.
struct Look
{
    // A tinted look fills the frame's shape with tint over backdrop; an untinted one shows the
    // frame's own colour from kFrameColours.
    bool tinted;
    int frame;
    juce::uint32 tint = 0;
    juce::uint32 backdrop = 0;
};

Look shown (int frame)
{
    return {false, frame};
}
Look tint (int frame, juce::uint32 colour, juce::uint32 backdrop)
{
    return {true, frame, colour, backdrop};
}

// The tint colours and backdrops expected in the looks; a backdrop of kNone is fully transparent,
// meaning nothing is drawn behind the shape.
constexpr juce::uint32 kGrey = 0xFFA8A8A8, kLit = 0xFFC9C9C9, kAccent = 0xFFFF7905;
constexpr juce::uint32 kNone = 0, kOverBackdrop = 0x1DFFFFFF, kDownBackdrop = 0x28FFFFFF;

struct StyleCase
{
    ButtonStyle style;
    // How many frames the test strip for this style must have; makeButton builds a strip with this
    // many frames.
    int frames;
    std::array<Look, 6> looks; // by State; the on-states of a style without on-images fall back
};

// The styles' frame rules; missing images fall back as the framework does: over to normal, down
// to over, normal-on and over-on to the off-images, and down-on to over-on, then to over.
const std::vector<StyleCase> kStyleCases{
    {ButtonStyle::Tinted,
     1,
     {tint (0, kGrey, kNone), tint (0, kLit, kOverBackdrop), tint (0, kLit, kDownBackdrop),
      tint (0, kGrey, kNone), tint (0, kLit, kOverBackdrop), tint (0, kLit, kOverBackdrop)}},
    {ButtonStyle::TintedAccentToggle,
     1,
     {tint (0, kGrey, kNone), tint (0, kLit, kOverBackdrop), tint (0, kLit, kDownBackdrop),
      tint (0, kAccent, kNone), tint (0, kAccent, kOverBackdrop), tint (0, kAccent, kDownBackdrop)}},
    {ButtonStyle::TintedTwoFrameToggle,
     2,
     {tint (0, kGrey, kNone), tint (0, kLit, kOverBackdrop), tint (0, kLit, kDownBackdrop),
      tint (1, kGrey, kNone), tint (1, kLit, kOverBackdrop), tint (1, kLit, kDownBackdrop)}},
    {ButtonStyle::TwoFrames, 2, {shown (0), shown (1), shown (1), shown (0), shown (1), shown (1)}},
    {ButtonStyle::ThreeFrames, 3, {shown (0), shown (1), shown (2), shown (0), shown (1), shown (1)}},
    {ButtonStyle::OnOffFrames, 2, {shown (0), shown (0), shown (0), shown (1), shown (1), shown (1)}},
    {ButtonStyle::OnOffHoverFrames, 4, {shown (0), shown (1), shown (1), shown (2), shown (3), shown (3)}},
};

// The colours a look gives at the three probes of a test strip's frame.
std::array<juce::Colour, 3> expectedAtProbes (const Look& look)
{
    // Gives the expected colours at the probes in this order: inside, right, corner. The corner
    // always shows the backdrop (or clear). The right probe counts as outside frame 1's shape.
    // Example: TwoFrames in Over is shown(1), which gives {kFrameColours[1], clear, clear}.
    const juce::Colour clear (0x00000000);
    if (look.tinted)
    {
        const juce::Colour fill (look.tint), backdrop (look.backdrop);
        return {fill, look.frame == 1 ? backdrop : fill, backdrop};
    }
    const juce::Colour fill (kFrameColours[(size_t)look.frame]);
    return {fill, look.frame == 1 ? clear : fill, clear};
}

// Sets the toggle state without a notification, so no callback or parameter change fires, and then
// sets the visual state; together they reach all six states without a mouse.
void forceState (Button& button, State state)
{
    const bool on = state == State::On || state == State::OnOver || state == State::OnDown;
    button.setToggleState (on, juce::dontSendNotification);
    switch (state)
    {
    case State::Normal:
    case State::On:
        button.setState (juce::Button::buttonNormal);
        break;
    case State::Over:
    case State::OnOver:
        button.setState (juce::Button::buttonOver);
        break;
    case State::Down:
    case State::OnDown:
        button.setState (juce::Button::buttonDown);
        break;
    }
}

// Takes a snapshot at scale 1 so that a probe's coordinates are the button's own pixels.
juce::Colour probe (Button& button, juce::Point<int> at)
{
    return button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f).getPixelAt (at.x, at.y);
}

class ButtonTest : public EditorFixture
{
protected:
    // The editor owns the widget; adding it to the background makes it visible and lets the
    // simulated mouse hit it.
    template <typename W> W& place (std::unique_ptr<W> widget, int x, int y)
    {
        auto& w = editor().ownWidget (std::move (widget));
        w.setTopLeftPosition (x, y);
        editor().getBackground().addAndMakeVisible (w);
        return w;
    }

    // The strip's frame count comes from the style, so the button decodes as many frames as the
    // style expects.
    Button& makeButton (ButtonStyle style, int x, int y)
    {
        const auto& png = stripPng (frameCountOf (style));
        return place (std::make_unique<Button> (editor(), png.getData(), (int)png.getSize(), style), x, y);
    }
};

TEST_F (ButtonTest, EveryStyleShowsTheFrameOfItsStateAndTheStripIsSaved)
{
    // Each cell adds 10 px to a frame's size, and each picture is drawn 5 px in, so frames on the
    // sheet stay apart.
    constexpr int cellWidth = kStripFrameWidth + 10, cellHeight = kStripFrameHeight + 10;
    juce::Image sheet (juce::Image::ARGB, cellWidth * (int)kStates.size(),
                       cellHeight * (int)kStyleCases.size(), true);
    juce::Graphics sheetGraphics (sheet);
    sheetGraphics.fillAll (juce::Colour (0xFF303030));

    for (size_t row = 0; row < kStyleCases.size(); ++row)
    {
        const auto& styleCase = kStyleCases[row];
        // A new button is made at the same spot for each row; the previous one is hidden at the
        // end of its row so the buttons do not overlap.
        auto& button = makeButton (styleCase.style, 20, 330);
        EXPECT_EQ (button.getWidth(), kStripFrameWidth);
        EXPECT_EQ (button.getHeight(), kStripFrameHeight);
        // Only the four toggle styles toggle their state when clicked; Tinted, TwoFrames and
        // ThreeFrames do not.
        EXPECT_EQ (button.getClickingTogglesState(),
                   styleCase.style == ButtonStyle::TintedAccentToggle ||
                       styleCase.style == ButtonStyle::TintedTwoFrameToggle ||
                       styleCase.style == ButtonStyle::OnOffFrames ||
                       styleCase.style == ButtonStyle::OnOffHoverFrames);

        for (size_t column = 0; column < kStates.size(); ++column)
        {
            forceState (button, kStates[column]);
            const auto picture = button.createComponentSnapshot (button.getLocalBounds(), true, 1.0f);
            sheetGraphics.drawImageAt (picture, (int)column * cellWidth + 5, (int)row * cellHeight + 5);

            const auto expected = expectedAtProbes (styleCase.looks[column]);
            const std::array probes{kProbeInside, kProbeRight, kProbeCorner};
            for (size_t p = 0; p < probes.size(); ++p)
            {
                const auto seen = picture.getPixelAt (probes[p].x, probes[p].y);
                EXPECT_TRUE (sameColour (seen, expected[p]))
                    << "style " << (int)styleCase.style << ", state " << column << ", probe " << p << ": saw "
                    << seen.toDisplayString (true) << ", expected " << expected[p].toDisplayString (true);
            }
        }
        button.setVisible (false);
    }

    // The old file is deleted first because a juce::FileOutputStream opened on an existing file
    // writes after its current contents.
    const auto file = getSnapshotFolder().getChildFile ("button-styles.png");
    getSnapshotFolder().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    // Scaling up 3 times with low resampling quality keeps each pixel as a sharp block, so frames
    // are easy to inspect on the saved sheet.
    juce::PNGImageFormat().writeImageToStream (
        sheet.rescaled (sheet.getWidth() * 3, sheet.getHeight() * 3, juce::Graphics::lowResamplingQuality),
        out);
}

// Hovering an OnOffFrames button still shows frame 0, matching its looks; each click moves the
// toggle and the frame between 0 and 1.
TEST_F (ButtonTest, ClickingAnOnOffButtonSwitchesBetweenItsTwoFramesAndItHasNoHoverImage)
{
    auto& button = makeButton (ButtonStyle::OnOffFrames, 20, 330);
    mouse().moveTo (button);
    EXPECT_TRUE (sameColour (probe (button, kProbeInside), juce::Colour (kFrameColours[0])))
        << "no hover image";
    mouse().click (button);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_TRUE (sameColour (probe (button, kProbeInside), juce::Colour (kFrameColours[1])));
    mouse().click (button);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_TRUE (sameColour (probe (button, kProbeInside), juce::Colour (kFrameColours[0])));
}

// A second addClickCallbacks call on the same button adds to its list. A shift-click on a button
// with no shift list runs the normal list, while a button with a shift list runs only that list on
// shift-click.
TEST_F (ButtonTest, CallbacksRunOncePerClickWithTheShiftListFallingBackToTheNormalOne)
{
    auto& plain = makeButton (ButtonStyle::TwoFrames, 20, 330);
    auto& both = makeButton (ButtonStyle::TwoFrames, 60, 330);
    std::vector<std::string> calls;
    plain.addClickCallbacks ([&] { calls.push_back ("plain"); });
    plain.addClickCallbacks ([&] { calls.push_back ("plain 2"); });
    both.addClickCallbacks ([&] { calls.push_back ("normal"); }, [&] { calls.push_back ("shift"); });

    mouse().click (plain);
    mouse().click (plain, juce::ModifierKeys::shiftModifier);
    mouse().click (both);
    mouse().click (both, juce::ModifierKeys::shiftModifier);
    EXPECT_EQ (calls, (std::vector<std::string>{"plain", "plain 2", "plain", "plain 2", "normal", "shift"}));
}

// Run with a toggling style and a non-toggling one: a click never turns either of them off, yet
// each click runs the callbacks, and both times they see the button on.
TEST_F (ButtonTest, ASelectOnlyButtonTurnsOnButNeverOffAndRunsItsCallbacksOncePerClick)
{
    for (auto style : {ButtonStyle::OnOffHoverFrames, ButtonStyle::TwoFrames})
    {
        auto& button = makeButton (style, 20, 330);
        button.setSelectOnly (true);
        int calls = 0;
        std::vector<bool> statesSeen;
        button.addClickCallbacks (
            [&]
            {
                ++calls;
                statesSeen.push_back (button.getToggleState());
            });

        mouse().click (button);
        EXPECT_TRUE (button.getToggleState()) << "style " << (int)style;
        mouse().click (button);
        EXPECT_TRUE (button.getToggleState()) << "style " << (int)style;
        EXPECT_EQ (calls, 2) << "style " << (int)style;
        EXPECT_EQ (statesSeen, (std::vector<bool>{true, true})) << "callbacks see the button on";
        button.setVisible (false);
    }
}

// followEvents switches the toggle only for the two given ids and runs no click callbacks; each
// post needs deliverEvents before its effect can be checked.
TEST_F (ButtonTest, AButtonFollowingModeEventsSwitchesWithoutRunningCallbacks)
{
    auto& steps = makeButton (ButtonStyle::OnOffHoverFrames, 20, 330);
    auto& other = makeButton (ButtonStyle::OnOffHoverFrames, 60, 330);
    steps.followEvents (EventId::StepsDrawingOn, EventId::StepsDrawingOff);
    int calls = 0;
    steps.addClickCallbacks ([&] { ++calls; });

    editor().post (ActionEvent (EventId::StepsDrawingOn), false);
    harness().deliverEvents();
    EXPECT_TRUE (steps.getToggleState());
    EXPECT_FALSE (other.getToggleState()) << "a button that follows no events";
    editor().post (ActionEvent (EventId::SnapToGridOff), false);
    harness().deliverEvents();
    EXPECT_TRUE (steps.getToggleState()) << "ids it does not follow change nothing";
    editor().post (ActionEvent (EventId::StepsDrawingOff), false);
    harness().deliverEvents();
    EXPECT_FALSE (steps.getToggleState());
    EXPECT_EQ (calls, 0);
}

// Focus is grabbed and settled first, so the check is that clicking a button leaves focus where it
// was.
TEST_F (ButtonTest, ButtonsNeverTakeTheKeyboardFocus)
{
    auto& button = makeButton (ButtonStyle::TintedAccentToggle, 20, 330);
    editor().grabKeyboardFocus();
    harness().pump (30);
    auto* focusedBefore = juce::Component::getCurrentlyFocusedComponent();
    mouse().click (button);
    harness().pump (30);
    EXPECT_FALSE (button.getWantsKeyboardFocus());
    EXPECT_FALSE (button.hasKeyboardFocus (true));
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), focusedBefore);
}

TEST_F (ButtonTest, AStripThatDoesNotDecodeGivesAnEmptyButtonThatDrawsNothing)
{
    const char notPng[] = "not a picture";
    // A strip one pixel high decodes, but it cannot be divided into frames for styles with more
    // than one frame.
    const auto& oneRow = stripPng (1, 6, 1); // one pixel high: no room for two frames
    for (auto style : {ButtonStyle::Tinted, ButtonStyle::TintedTwoFrameToggle, ButtonStyle::ThreeFrames,
                       ButtonStyle::OnOffHoverFrames})
    {
        // Bytes that do not decode give a button of size zero with no normal image; a null pointer
        // with length zero does the same.
        Button broken (editor(), notPng, (int)sizeof (notPng), style);
        EXPECT_EQ (broken.getWidth(), 0);
        EXPECT_EQ (broken.getHeight(), 0);
        EXPECT_EQ (broken.getNormalImage(), nullptr);
        Button none (editor(), nullptr, 0, style);
        EXPECT_EQ (none.getNormalImage(), nullptr);

        // Drawn at some size anyway (a creator may set bounds): nothing shows.
        broken.setBounds (0, 0, 20, 20);
        // Even with bounds set from outside, the broken button draws nothing visible.
        const auto picture = broken.createComponentSnapshot (broken.getLocalBounds(), true, 1.0f);
        EXPECT_EQ (inkShare (picture, picture.getBounds(), juce::Colours::transparentBlack, 0), 0.0);

        Button flat (editor(), oneRow.getData(), (int)oneRow.getSize(), style);
        // The flat strip gives a normal image only to styles that need a single frame, and none to
        // styles that need several.
        EXPECT_EQ (flat.getNormalImage() == nullptr, frameCountOf (style) > 1) << "style " << (int)style;
    }
}

TEST_F (ButtonTest, TheMidiLearnRemoveStripMakesATwoStateButton)
{
    // The embedded 11 by 11 artwork gives TwoFrames a separate over image, so hovering shows its
    // second frame.
    Button remove (editor(), ArtworkData::MidiLearnRemove_png, ArtworkData::MidiLearnRemove_pngSize,
                   ButtonStyle::TwoFrames);
    EXPECT_EQ (remove.getWidth(), 11);
    EXPECT_EQ (remove.getHeight(), 11);
    ASSERT_NE (remove.getNormalImage(), nullptr);
    ASSERT_NE (remove.getOverImage(), remove.getNormalImage());
}

// ---- the toggle bound to a parameter ---------------------------------------------------------

constexpr int kFilterLinked = ParameterIndices::filterLinked; // 2 steps

// Builds a ButtonToggleParameter on a 4-frame OnOffHoverFrames strip and binds it to the two-step
// linked parameter.
class ButtonToggleParameterTest : public ClockedEditorFixture
{
protected:
    void SetUp() override
    {
        ClockedEditorFixture::SetUp();
        const auto& png = stripPng (4);
        toggle = &editor().ownWidget (std::make_unique<ButtonToggleParameter> (
            editor(), png.getData(), (int)png.getSize(), kFilterLinked, ButtonStyle::OnOffHoverFrames));
        toggle->setTopLeftPosition (20, 330);
        editor().getBackground().addAndMakeVisible (*toggle);
        editor().bindControl (kFilterLinked, toggle->getAudioControl());
        // The host listener is attached only after the opening round, so none of that round's
        // traffic shows in its log.
        ASSERT_TRUE (harness().waitForRefreshTicks()); // the opening round
        processor().addListener (&host);
    }

    void TearDown() override
    {
        processor().removeListener (&host);
        ClockedEditorFixture::TearDown();
    }

    ButtonToggleParameter* toggle = nullptr;
    HostLog host;
};

TEST_F (ButtonToggleParameterTest, FollowsTheHostThroughTheChangeRing)
{
    ASSERT_FALSE (toggle->getToggleState());
    int calls = 0;
    toggle->addClickCallbacks ([&] { ++calls; });
    // The host value reaches the toggle through the processor and the refresh tick; it changes the
    // state but runs no click callbacks.
    hostSets (kFilterLinked, 1.0f);
    EXPECT_TRUE (toggle->getToggleState());
    hostSets (kFilterLinked, 0.0f);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_EQ (calls, 0) << "a step from the processor runs no callbacks";
}

TEST_F (ButtonToggleParameterTest, AClickSendsTheNewStateToTheHostInsideAGesture)
{
    host.events.clear();
    // One click sends begin, change and end with the new value (1 when turning on, 0 when turning
    // off), and the editor cache moves to the matching step.
    mouse().click (*toggle);
    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_EQ (processor().getParameterValue (kFilterLinked), 1.0f);
    EXPECT_EQ (processor().getEditorCache().get (kFilterLinked).step, 1);
    EXPECT_EQ (host.events, (std::vector<std::string>{"begin 37", "change 37 1.00", "end 37"}));

    host.events.clear();
    mouse().click (*toggle);
    EXPECT_EQ (processor().getParameterValue (kFilterLinked), 0.0f);
    EXPECT_EQ (host.events, (std::vector<std::string>{"begin 37", "change 37 0.00", "end 37"}));

    host.events.clear();
    // A disabled toggle ignores the click completely: its state stays the same and no gesture is
    // sent.
    toggle->setEnabled (false);
    mouse().click (*toggle);
    EXPECT_FALSE (toggle->getToggleState());
    EXPECT_TRUE (host.events.empty()) << "a disabled toggle sends nothing";
}

TEST_F (ButtonToggleParameterTest, ReleasingOutsideDoesNotToggleButStillSendsTheState)
{
    mouse().click (*toggle); // on
    host.events.clear();
    mouse().moveTo (*toggle);
    mouse().press();
    // The release happens 60 px below the button, outside it, so the state stays on, but the
    // current value 1 is still sent inside a gesture.
    mouse().dragBy ({0, 60});
    mouse().release();
    EXPECT_TRUE (toggle->getToggleState());
    EXPECT_EQ (processor().getParameterValue (kFilterLinked), 1.0f);
    EXPECT_EQ (host.events, (std::vector<std::string>{"begin 37", "change 37 1.00", "end 37"}));
}

// ---- hint panel and row ------------------------------------------------------------------------

TEST_F (ButtonTest, AButtonWithHintShowsItsPanelAboveItselfWhileTheMouseIsOverIt)
{
    const auto& png = stripPng (3);
    // The button sits at (200, 400); its hint panel shares its parent, starts at the same x and
    // ends where the button begins.
    auto& button = place (std::make_unique<ButtonWithHint> (editor(), png.getData(), (int)png.getSize(),
                                                            ButtonStyle::ThreeFrames),
                          200, 400);
    button.setHintText ("Copy ALL setting of this LFO (except for the Intensity control).");
    auto* panel = button.getHintPanel();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->getParentComponent(), button.getParentComponent());
    EXPECT_FALSE (panel->isVisible());
    EXPECT_EQ (panel->getX(), 200);
    EXPECT_EQ (panel->getWidth(), ButtonWithHint::kPanelWidth);
    EXPECT_EQ (panel->getBottom(), 400) << "directly above the button";
    // The sample text wraps to three lines of 11 px in a panel of kPanelWidth, plus 20 px of
    // margin.
    EXPECT_EQ (panel->getHeight(), 3 * 11 + 20) << "three lines of 11 px text and the margins";

    mouse().moveTo (button);
    EXPECT_TRUE (panel->isVisible());
    harness().snapshot ("button-with-hint");
    const auto picture = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    // More than 3 % of the panel's pixels must be close to the dark text colour; otherwise the
    // panel was shown empty.
    EXPECT_GT (inkShare (picture, picture.getBounds(), juce::Colour (0xFF141414)), 0.03) << "text drawn";
    mouse().leaveWindow();
    EXPECT_FALSE (panel->isVisible());
}

TEST_F (ButtonTest, ARowPlacesItsButtonsInGroupsAndKeepsItsAnchorEdge)
{
    const auto& png = stripPng (2);
    auto add = [&] (ButtonRow& row, bool newGroup)
    { return row.addButton (newGroup, png.getData(), (int)png.getSize(), "Tool", ButtonStyle::TwoFrames); };

    // The second argument is the space between buttons in the same group and the third is the
    // space between groups: with 0 and 6, three buttons in two groups are 3 frame widths plus 6
    // wide.
    auto& row = place (std::make_unique<ButtonRow> (editor(), 0, 6), 100, 320);
    add (row, true);
    add (row, false);
    auto* third = add (row, true);
    EXPECT_EQ (row.getGroup (0), 0);
    EXPECT_EQ (row.getGroup (1), 0);
    EXPECT_EQ (row.getGroup (2), 1);
    // The third button starts a new group, so it sits 6 px after the second; the first two touch
    // because the in-group space is 0.
    EXPECT_EQ (third->getX(), row.getButton (1)->getRight() + 6);
    EXPECT_EQ (row.getBounds(), juce::Rectangle<int> (100, 320, 3 * kStripFrameWidth + 6, kStripFrameHeight));
    ASSERT_NE (third->getTipClient(), nullptr);

    auto& right =
        place (std::make_unique<ButtonRow> (editor(), 2, 6, ButtonRow::Alignment::KeepRight), 500, 320);
    // The row starts with zero size at x 500. KeepRight holds its right edge at 500 while buttons
    // are added, so it grows to the left: 2 widths plus the 2 px in-group space.
    right.setSize (0, 0);
    add (right, false);
    add (right, false);
    EXPECT_EQ (right.getRight(), 500);
    EXPECT_EQ (right.getWidth(), 2 * kStripFrameWidth + 2);

    // KeepTop lays the buttons out downward: the second button starts a group, so it sits at one
    // frame height plus 6.
    auto& column =
        place (std::make_unique<ButtonRow> (editor(), 1, 6, ButtonRow::Alignment::KeepTop), 600, 320);
    add (column, false);
    add (column, true);
    EXPECT_EQ (column.getButton (1)->getY(), kStripFrameHeight + 6);
    EXPECT_EQ (column.getBounds(),
               juce::Rectangle<int> (600, 320, kStripFrameWidth, 2 * kStripFrameHeight + 6));
}

} // namespace
} // namespace tw::test
