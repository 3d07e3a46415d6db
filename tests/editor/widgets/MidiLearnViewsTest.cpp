// MIDI learn from the editor's side: learn mode switched by the main menu's toggle, targets
// selected and let go by clicks, the popup placed beside its target, a controller captured by the
// processor from an injected controller message, and the assignment removed from the popup.

#include "common/ProductConstants.h"
#include "editor/ControlTestSupport.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/MidiLearnDisplay.h"
#include "editor/widgets/MidiMapClient.h"
#include "nodes/ParameterLayout.h"

namespace tw::test
{
namespace
{

constexpr int kParameterA = ParameterIndices::filter1Type;
constexpr int kParameterB = ParameterIndices::filter2Type;

class MidiLearnViewsTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Menu a sits at (300, 380) and b at (500, 380); the popup tests below expect these menus
        // to be 80 wide and 24 tall.
        a = &learnable (kParameterA, 300, 380);
        b = &learnable (kParameterB, 500, 380);
        // alsoB shares B's parameter, so tests can check that an assignment or its removal reaches
        // every control bound to the parameter, not only the clicked one.
        alsoB = &learnable (kParameterB, 500, 450); // a second control of B's parameter
        // Takes the editor's MidiLearnDisplay child (the last one if there were several); the
        // ASSERT ends SetUp early when there is none.
        for (auto* child : editor().getChildren())
            if (auto* found = dynamic_cast<MidiLearnDisplay*> (child))
                display = found;
        ASSERT_NE (display, nullptr);
        // Records target selections on the GUI dispatcher, which lets a test prove that a click
        // outside learn mode selects nothing.
        targets = std::make_unique<EventLog> (editor().getGuiDispatcher(),
                                              std::initializer_list{EventId::MidiLearnTargetSelected});
        harness().deliverEvents();
    }

    void TearDown() override
    {
        // Released before the fixture's own teardown, the reverse of the order SetUp built things
        // in.
        targets.reset();
        EditorFixture::TearDown();
    }

    Menu& learnable (int parameterIndex, int x, int y)
    {
        const auto& png = stripPng (2, 80, 24);
        auto& menu = editor().ownWidget (
            std::make_unique<Menu> (editor(), parameterIndex, png.getData(), (int)png.getSize(), 2));
        menu.setLookAndFeel (&editor().getLayout());
        MenuItems::addFilterTypes (menu);
        // The first filter type is selected without notification, so building the menu sends no
        // parameter change.
        menu.setSelectedId (1, juce::dontSendNotification);
        // The MIDI map client must exist before client() is used; it is what takes part in learn
        // mode and holds the selection, learned controller and popup side.
        menu.attachMidiMapClient();
        menu.setTopLeftPosition (x, y);
        editor().getBackground().addAndMakeVisible (menu);
        editor().bindControl (parameterIndex, menu);
        return menu;
    }

    static MidiMapClient& client (Menu& menu) { return *menu.getMidiMapClient(); }

    // The main menu's "Show / Hide".
    void toggleLearnMode()
    {
        // Posts the same action the main menu's item posts; delivering events runs the queued
        // handlers so the assertions see the result.
        editor().post (ActionEvent (EventId::ToggleMidiLearn), true);
        harness().deliverEvents();
    }

    void clickAndDeliver (juce::Component& target)
    {
        mouse().click (target);
        harness().deliverEvents();
    }

    // A controller message from the host, processed as the audio thread would.
    void moveController (int controller, int value)
    {
        juce::MidiBuffer midi;
        // Controller message on channel 1 at sample 0 of the block; the silent 2-channel,
        // 64-sample audio buffer only lets processBlock run.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, controller, value), 0);
        juce::AudioBuffer<float> buffer (2, 64);
        buffer.clear();
        processor().processBlock (buffer, midi);
        // Hands what the processor posted during the block over to the editor's widgets.
        harness().deliverEvents();
    }

    juce::Rectangle<int> displayBounds() const { return display->getBounds(); }

    Menu* a = nullptr;
    Menu* b = nullptr;
    Menu* alsoB = nullptr;
    MidiLearnDisplay* display = nullptr;
    std::unique_ptr<EventLog> targets;
};

TEST_F (MidiLearnViewsTest, ShowHideTwiceTurnsLearnModeOnAndOffEverywhere)
{
    // Counts the learn on and off events on the processor's dispatcher, showing the toggle reaches
    // the processor and not only the views.
    EventLog modes (processor().getDispatcher(), {EventId::MidiLearnOn, EventId::MidiLearnOff});
    toggleLearnMode();
    EXPECT_TRUE (display->isInLearnMode());
    for (auto* menu : {a, b, alsoB})
        EXPECT_TRUE (client (*menu).learnMode);
    // Learn mode alone leaves the popup hidden until a target is clicked.
    EXPECT_FALSE (display->isVisible()) << "no target yet";

    clickAndDeliver (*a);
    ASSERT_TRUE (display->isVisible());
    toggleLearnMode();
    EXPECT_FALSE (display->isInLearnMode());
    EXPECT_FALSE (display->isVisible());
    for (auto* menu : {a, b, alsoB})
    {
        EXPECT_FALSE (client (*menu).learnMode);
        EXPECT_FALSE (client (*menu).selected);
    }
    // A target of -1 means the processor has no parameter selected for learning.
    EXPECT_EQ (processor().getMidiLearn().getTarget(), -1);
    EXPECT_EQ (modes.count (EventId::MidiLearnOn), 1) << "forwarded to the processor";
    EXPECT_EQ (modes.count (EventId::MidiLearnOff), 1);
}

TEST_F (MidiLearnViewsTest, ClicksSelectMoveAndLetGoOfTheTargetWithThePopupBesideIt)
{
    toggleLearnMode();

    clickAndDeliver (*a);
    EXPECT_TRUE (client (*a).selected);
    EXPECT_FALSE (a->isPopupActive()) << "the click belongs to learn mode";
    ASSERT_TRUE (display->isVisible());
    EXPECT_EQ (display->getTarget(), a);
    // The popup is 30 by 40, centred above an 80-wide menu: x = 300 + (80 - 30) / 2 = 325, y = 380
    // - 40 = 340.
    EXPECT_EQ (displayBounds(), juce::Rectangle<int> (300 + (80 - 30) / 2, 380 - 40, 30, 40))
        << "centred above";
    // "Off" is shown while the target's parameter has no controller.
    EXPECT_EQ (display->getLabel().getText(), "Off");
    EXPECT_EQ (processor().getMidiLearn().getTarget(), kParameterA);
    const auto picture = harness().snapshot ("midi-learn-target");
    // Samples the middle of a's top edge, 40 pixels in from its left.
    EXPECT_TRUE (sameColour (picture.getPixelAt (a->getX() + 40, a->getY()), kAccentColour))
        << "target outline";

    clickAndDeliver (*b);
    EXPECT_FALSE (client (*a).selected);
    EXPECT_TRUE (client (*b).selected);
    EXPECT_EQ (display->getTarget(), b);
    // Same placement for b: x = 500 + 25 = 525, and y stays 340 because b is also at y 380.
    EXPECT_EQ (displayBounds().getPosition(), juce::Point<int> (500 + 25, 340));
    EXPECT_EQ (processor().getMidiLearn().getTarget(), kParameterB);

    // A second click on B lets it go and hides the popup.
    clickAndDeliver (*b);
    EXPECT_FALSE (client (*b).selected);
    EXPECT_FALSE (display->isVisible());
    EXPECT_EQ (display->getTarget(), nullptr);
    EXPECT_EQ (processor().getMidiLearn().getTarget(), -1);

    // And a further click selects it again.
    clickAndDeliver (*b);
    EXPECT_TRUE (client (*b).selected);
    EXPECT_TRUE (display->isVisible());
    EXPECT_EQ (processor().getMidiLearn().getTarget(), kParameterB);
}

TEST_F (MidiLearnViewsTest, ACapturedControllerShowsAndTheRemoveButtonClearsItForEveryControlOfTheParameter)
{
    toggleLearnMode();
    clickAndDeliver (*b);
    moveController (20, 64);

    EXPECT_EQ (client (*b).learnedController, 20);
    EXPECT_EQ (client (*a).learnedController, -1);
    EXPECT_EQ (display->getLabel().getText(), "20");
    EXPECT_EQ (processor().getMidiLearn().controllerOf (kParameterB), 20);
    // The controller value 64 becomes the normalised value 64 / 127, about 0.504.
    EXPECT_EQ (processor().getParameterValue (kParameterB), 64.0f / 127.0f) << "the controller moves it";

    // A second control of the same parameter knew the controller from the assignment event of an
    // opening editor; here it is told the same way.
    editor().post (
        MidiLearnEvent (EventId::MidiAssignmentExists, nullptr, juce::Justification (0), 20, -1, kParameterB),
        false);
    harness().deliverEvents();
    // The assignment event above names controller 20 and parameter B, and alsoB takes it although
    // it was never the learn target.
    EXPECT_EQ (client (*alsoB).learnedController, 20);

    // Removing clears the assignment in every control of B and in the processor in both
    // directions, controller to parameter and parameter to controller.
    mouse().click (display->getRemoveButton());
    harness().deliverEvents();
    EXPECT_EQ (display->getLabel().getText(), "Off");
    EXPECT_EQ (client (*b).learnedController, -1);
    EXPECT_EQ (client (*alsoB).learnedController, -1);
    EXPECT_EQ (processor().getMidiLearn().controllerOf (kParameterB), -1);
    EXPECT_EQ (processor().getMidiLearn().parameterOf (20), -1);
}

TEST_F (MidiLearnViewsTest, APopupSideOfTwoPutsThePopupOnTheRightAndOneOnTheLeft)
{
    // Side 2 puts the popup to the right and side 1 to the left; a is made 60 tall so its vertical
    // centring differs from b's.
    client (*a).popupSide = 2;
    client (*b).popupSide = 1;
    a->setSize (80, 60);
    toggleLearnMode();

    clickAndDeliver (*a);
    // Right of a: x = 300 + 80 = 380, y = 380 + (60 - 40) / 2 = 390.
    EXPECT_EQ (displayBounds().getPosition(), juce::Point<int> (300 + 80, 380 + (60 - 40) / 2));
    clickAndDeliver (*b);
    // Left of b: x = 500 - 30 = 470, y = 380 + (24 - 40) / 2 = 372, so the taller popup reaches
    // above the menu.
    EXPECT_EQ (displayBounds().getPosition(), juce::Point<int> (500 - 30, 380 + (24 - 40) / 2));
}

TEST_F (MidiLearnViewsTest, OutsideLearnModeAClickDoesNothingInItsClient)
{
    clickAndDeliver (*a);
    EXPECT_FALSE (client (*a).selected);
    EXPECT_TRUE (targets->entries.empty());
    EXPECT_FALSE (display->isVisible());
    EXPECT_TRUE (a->isPopupActive()) << "the menu opens as usual";
    // Closes the popup menu the click opened and pumps messages so it is gone before teardown.
    juce::PopupMenu::dismissAllActiveMenus();
    harness().pump (60);
}

} // namespace
} // namespace tw::test
