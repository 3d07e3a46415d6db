// The message screen and the confirmation dialog over the real editor: messages posted from the
// processor side, read one after the other, however long; closing by button, keys and focus, the
// dialog's events posted at the press of a button (and never on Escape or when it closes early),
// and questions from a background thread.

#include "support/EditorHarness.h"

#include "core/editorlink/ConfirmationAsker.h"
#include "editor/browser/PresetDetails.h"
#include "editor/browser/ProfileDialog.h"
#include "editor/widgets/MessageScreen.h"
#include "editor/widgets/OkCancelDialog.h"
#include "support/MessagePump.h"

#include <atomic>
#include <thread>
#include <typeinfo>

namespace tw::test
{
namespace
{

// An event that counts its deletions: the dialog owns the events it is handed.
std::atomic<int> eventsDeleted{0};
class CountedEvent : public StringEvent
{
public:
    using StringEvent::StringEvent;
    ~CountedEvent() override { ++eventsDeleted; }
};

std::unique_ptr<Event> counted (EventId id, const juce::String& text)
{
    return std::make_unique<CountedEvent> (id, text);
}

class MessageDialogTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        eventsDeleted = 0;
    }

    MessageScreen& screen() { return *editor().getMessageScreen(); }
    OkCancelDialog& dialog() { return *editor().getConfirmationDialog(); }

    // As the preset store posts it: on the processor's side, forwarded to the editor.
    void postMessage (const juce::String& text)
    {
        EventPoster (processor().getDispatcher()).post (StringEvent (EventId::ShowMessage, text), true);
        harness().deliverEvents();
    }

    // A key as the window system delivers it: to the component with the keyboard focus.
    void pressKey (const juce::KeyPress& key)
    {
        editor().getPeer()->handleKeyPress (key);
        harness().pump (20);
    }
};

TEST_F (MessageDialogTest, AShowMessageEventShowsItsTitleAndBodyOverTheWholeEditor)
{
    ASSERT_FALSE (screen().isVisible());
    postMessage ("Error\nCannot open this MIDI port. Please choose another MIDI port.");

    ASSERT_TRUE (screen().isVisible());
    EXPECT_EQ (screen().getTitle(), "Error");
    EXPECT_EQ (screen().getBody(), "Cannot open this MIDI port. Please choose another MIDI port.");
    EXPECT_TRUE (screen().hasKeyboardFocus (false));
    EXPECT_EQ (editor().getIndexOfChildComponent (&screen()), editor().getNumChildComponents() - 1);

    // Everything below is covered: the backdrop, the panel and its title take every click.
    const auto panel = DialogPanel (editor().getWidth(), editor().getHeight()).getBounds();
    for (auto at :
         {juce::Point<int> (3, 3), juce::Point<int> (editor().getWidth() - 3, editor().getHeight() - 3),
          panel.getCentre(), panel.getPosition().translated (20, 20)})
        EXPECT_EQ (editor().getComponentAt (at), &screen()) << at.toString();

    const auto image = harness().snapshot ("MessageScreen");
    // The panel is drawn (grey, not the backdrop) and its body text inked in black.
    EXPECT_GT (inkShare (image, {panel.getX() + 20, panel.getY() + 48, 360, 40}, juce::Colour (0xFF6E6E6E)),
               0.02);
    EXPECT_NEAR (image.getPixelAt (panel.getX() + 200, panel.getY() + 200).getBrightness(),
                 juce::Colour (0xFF6E6E6E).getBrightness(), 0.2f);

    mouse().click (screen(), {5, 5});
    EXPECT_TRUE (screen().isVisible()) << "a click on the backdrop changes nothing";
    mouse().click (screen().getOkButton());
    EXPECT_FALSE (screen().isVisible());
}

TEST_F (MessageDialogTest, TheDialogPanelsAreSolidSoNothingOfThePageShowsUnderTheirText)
{
    struct Overlay
    {
        const char* name;
        std::function<void()> open, close;
        juce::Rectangle<int> panel;
    };
    const int w = editor().getWidth(), h = editor().getHeight();
    auto& profile = editor().getProfileDialog();
    const std::vector<Overlay> overlays{
        {"message screen", [this] { postMessage ("Notice\nA text over the knobs of the main page."); },
         [this] { screen().setVisible (false); }, DialogPanel (w, h).getBounds()},
        {"confirmation", [this] { dialog().show ("Attention", "Proceed?", nullptr, nullptr, true); },
         [this] { mouse().click (dialog().getNoButton()); }, DialogPanel (w, h).getBounds()},
        {"profile", [&profile] { profile.showProfile ({}); }, [&profile] { profile.setVisible (false); },
         DialogPanel (w, h, ProfileDialog::kPanelWidth, ProfileDialog::kPanelHeight).getBounds()},
    };
    for (const auto& overlay : overlays)
    {
        overlay.open();
        harness().pump (40);
        const auto image = harness().snapshot (juce::String ("DialogPanel ") + overlay.name);
        // The panel's inner margin beside its text, from under the title bar to the buttons: the
        // page lies behind it (knobs, labels, the underlay), yet every pixel is the panel's grey.
        int other = 0;
        for (int y = overlay.panel.getY() + DialogPanel::kTitleBarHeight + 4; y < overlay.panel.getY() + 230;
             ++y)
            for (int x = overlay.panel.getX() + 4; x < overlay.panel.getX() + 16; ++x)
                other += image.getPixelAt (x, y) == juce::Colour (0xFF6E6E6E) ? 0 : 1;
        EXPECT_EQ (other, 0) << overlay.name;
        overlay.close();
    }
}

// Every message is read: one that arrives while another is shown waits its turn (said once, however
// often it is posted meanwhile); a text without a line break is a title alone.
TEST_F (MessageDialogTest, AMessageArrivingWhileOneIsShownWaitsItsTurnAndATitleMayStandAlone)
{
    postMessage ("First\nbody");
    for (int i = 0; i < 2; ++i)
    {
        postMessage ("Can't Open Database");
        postMessage ("First\nbody");
    }
    postMessage ("Third\nlast");
    ASSERT_TRUE (screen().isVisible());
    EXPECT_EQ (screen().getTitle(), "First");
    EXPECT_EQ (screen().getBody(), "body");
    EXPECT_EQ (screen().getNumWaiting(), 2);

    pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (screen().isVisible());
    EXPECT_EQ (screen().getTitle(), "Can't Open Database");
    EXPECT_EQ (screen().getBody(), "");
    EXPECT_TRUE (screen().hasKeyboardFocus (false));
    mouse().click (screen().getOkButton());
    ASSERT_TRUE (screen().isVisible());
    EXPECT_EQ (screen().getTitle(), "Third");
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (screen().isVisible());

    // Another component taking the focus dismisses the screen and what waited behind it.
    juce::TextEditor other;
    other.setBounds (10, 10, 100, 20);
    editor().getBackground().addAndMakeVisible (other);
    postMessage ("One\na");
    postMessage ("Two\nb");
    other.grabKeyboardFocus();
    EXPECT_FALSE (screen().isVisible());
    postMessage ("Three\nc");
    EXPECT_EQ (screen().getTitle(), "Three");
    EXPECT_EQ (screen().getNumWaiting(), 0);
    editor().getBackground().removeChildComponent (&other);
}

struct BodyCase
{
    const char* name;
    juce::String body;
    bool scrolls;
};

void PrintTo (const BodyCase& c, std::ostream* os)
{
    *os << c.name;
}

juce::String lines (int count, const juce::String& line)
{
    juce::StringArray all;
    for (int i = 1; i <= count; ++i)
        all.add (line + " " + juce::String (i));
    return all.joinIntoString ("\n");
}

class MessageBodyTest : public MessageDialogTest, public ::testing::WithParamInterface<BodyCase>
{
};

// Whatever its length, a message's text lies inside the panel, between its title bar and its
// button row: nothing is drawn over the OK button or out of the frame. A text too long for that
// area scrolls (wheel, keys), down to its last line.
TEST_P (MessageBodyTest, TheTextFitsBetweenTitleAndButtonOrScrolls)
{
    const auto& c = GetParam();
    postMessage ("Error\n" + c.body);
    ASSERT_TRUE (screen().isVisible());
    const auto panel = DialogPanel (editor().getWidth(), editor().getHeight()).getBounds();
    const auto ok = screen().getOkButton().getBounds();
    const auto image = harness().snapshot (juce::String ("MessageBody") + c.name);

    // Beside and below the button row the panel is bare.
    int inked = 0;
    for (int y = panel.getY() + 240; y < panel.getBottom() - 3; ++y)
        for (int x = panel.getX() + 10; x < ok.getX() - 2; ++x)
            inked += image.getPixelAt (x, y) == juce::Colour (0xFF6E6E6E) ? 0 : 1;
    EXPECT_EQ (inked, 0);

    const auto area = screen().getBodyArea();
    EXPECT_TRUE (panel.withTrimmedTop (DialogPanel::kTitleBarHeight).contains (area));
    EXPECT_LE (area.getBottom(), ok.getY());
    auto& view = screen().getBodyView();
    const auto* text = view.getViewedComponent();
    ASSERT_NE (text, nullptr);
    EXPECT_EQ (view.getVerticalScrollBar().isVisible(), c.scrolls);
    EXPECT_EQ (text->getHeight() > view.getViewHeight(), c.scrolls);
    if (!c.scrolls)
        return;

    mouse().wheel (screen(), -1.0f); // over the panel's middle, in the body
    harness().pump (40);
    EXPECT_GT (view.getViewPositionY(), 0) << "the wheel scrolls it";
    pressKey (juce::KeyPress (juce::KeyPress::endKey));
    EXPECT_EQ (view.getViewPositionY() + view.getViewHeight(), text->getHeight()) << "its end shows";
    harness().snapshot (juce::String ("MessageBody") + c.name + "End");
    pressKey (juce::KeyPress (juce::KeyPress::homeKey));
    EXPECT_EQ (view.getViewPositionY(), 0);
    EXPECT_TRUE (screen().isVisible()) << "scrolling keys do not close it";
}

INSTANTIATE_TEST_SUITE_P (
    Lengths, MessageBodyTest,
    ::testing::Values (BodyCase{"OneSentence", "Cannot open this MIDI port. Please choose another MIDI port.",
                                false},
                       BodyCase{"TwelveLines", lines (12, "Line"), false},
                       BodyCase{"FortyLines",
                                lines (40, "the rating of the preset \"Slow Evolving Sweep\": the "
                                           "server refused it (\"unknown preset\")."),
                                true},
                       BodyCase{"OneLongWord", juce::String::repeatedString ("0123456789abcdef", 120), true}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (MessageDialogTest, ReturnAndEscapeCloseTheScreenOtherKeysAreConsumedAndAnotherFocusClosesIt)
{
    for (int keyCode : {juce::KeyPress::returnKey, juce::KeyPress::escapeKey})
    {
        postMessage ("Notice\nText");
        ASSERT_TRUE (screen().hasKeyboardFocus (false));
        // The user turning to the host's window and back leaves it open, with the focus.
        editor().getPeer()->handleFocusLoss();
        EXPECT_TRUE (screen().isVisible());
        editor().getPeer()->handleFocusGain();
        EXPECT_TRUE (screen().hasKeyboardFocus (false));
        pressKey (juce::KeyPress ('x', {}, 'x'));
        EXPECT_TRUE (screen().isVisible());
        pressKey (juce::KeyPress (keyCode));
        EXPECT_FALSE (screen().isVisible()) << keyCode;
    }

    // Another component of the editor taking the keyboard focus closes it.
    juce::TextEditor other;
    other.setBounds (10, 10, 100, 20);
    editor().getBackground().addAndMakeVisible (other);
    postMessage ("Notice\nText");
    ASSERT_TRUE (screen().isVisible());
    other.grabKeyboardFocus();
    EXPECT_FALSE (screen().isVisible());
    editor().getBackground().removeChildComponent (&other);
}

// ---- the confirmation dialog ------------------------------------------------------------------

struct ButtonCase
{
    bool yesNo;
    bool first; // the first button of the pair, else the second
};

class ConfirmationDialogButtonTest : public MessageDialogTest,
                                     public ::testing::WithParamInterface<ButtonCase>
{
};

// A press on a button posts its event, forwarded to the processor side, before the mouse button
// is released; the other event is deleted unposted.
TEST_P (ConfirmationDialogButtonTest, APressPostsThatButtonsEventAndAnswersTheCallback)
{
    const auto [yesNo, first] = GetParam();
    EventLog processorSide (processor().getDispatcher(), {EventId::LoadPreset, EventId::DeletePreset});
    std::vector<OkCancelDialog::Answer> answers;

    dialog().show ("Attention",
                   "If you load a new preset, you will lose all changes to the current preset.\n\nProceed?",
                   counted (EventId::LoadPreset, "0123"), counted (EventId::DeletePreset, "4567"), yesNo,
                   [&] (OkCancelDialog::Answer a) { answers.push_back (a); });
    ASSERT_TRUE (dialog().isVisible());
    EXPECT_TRUE (dialog().hasKeyboardFocus (false));
    EXPECT_EQ (dialog().getOkButton().isVisible(), !yesNo);
    EXPECT_EQ (dialog().getCancelButton().isVisible(), !yesNo);
    EXPECT_EQ (dialog().getYesButton().isVisible(), yesNo);
    EXPECT_EQ (dialog().getNoButton().isVisible(), yesNo);
    // The pair ends 20 px from the panel's right edge, 10 px apart.
    const auto panel = DialogPanel (editor().getWidth(), editor().getHeight()).getBounds();
    auto& firstButton = yesNo ? dialog().getYesButton() : dialog().getOkButton();
    auto& secondButton = yesNo ? dialog().getNoButton() : dialog().getCancelButton();
    EXPECT_EQ (secondButton.getBounds(),
               juce::Rectangle<int> (panel.getRight() - 74, panel.getY() + 246, 54, 19));
    EXPECT_EQ (firstButton.getRight(), secondButton.getX() - 10);
    if (!yesNo && first)
        harness().snapshot ("OkCancelDialog");

    mouse().moveTo (first ? firstButton : secondButton);
    mouse().press();
    // Delivered while the mouse button is still down.
    harness().deliverEvents();
    ASSERT_EQ (processorSide.entries.size(), 1u);
    EXPECT_EQ (processorSide.entries[0].id, first ? EventId::LoadPreset : EventId::DeletePreset);
    EXPECT_EQ (processorSide.entries[0].text, first ? "0123" : "4567");
    EXPECT_EQ (answers,
               (std::vector{first ? OkCancelDialog::Answer::First : OkCancelDialog::Answer::Second}));
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (eventsDeleted.load(), 2);
    mouse().release();
    harness().deliverEvents();
    EXPECT_EQ (processorSide.entries.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P (Pairs, ConfirmationDialogButtonTest,
                          ::testing::Values (ButtonCase{false, true}, ButtonCase{false, false},
                                             ButtonCase{true, true}, ButtonCase{true, false}));

TEST_F (MessageDialogTest, EscapeAReplacedQuestionAndAMissingEventPostNothing)
{
    EventLog processorSide (processor().getDispatcher(), {EventId::LoadPreset, EventId::DeletePreset});
    std::vector<OkCancelDialog::Answer> answers;
    auto record = [&] (OkCancelDialog::Answer a) { answers.push_back (a); };

    dialog().show ("Delete Preset", "Do you really want to delete this preset?",
                   counted (EventId::DeletePreset, "a"), counted (EventId::LoadPreset, "b"), false, record);
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (eventsDeleted.load(), 2);

    // Shown again before an answer: the pending question ends dismissed, its events unposted.
    dialog().show ("One", "", counted (EventId::DeletePreset, "c"), nullptr, true, record);
    dialog().show ("Two", "", counted (EventId::DeletePreset, "d"), nullptr, false, record);
    EXPECT_EQ (eventsDeleted.load(), 3);
    EXPECT_EQ (dialog().getTitle(), "Two");

    // No second event: Cancel only closes the dialog.
    mouse().moveTo (dialog().getCancelButton());
    mouse().press();
    mouse().release();
    EXPECT_FALSE (dialog().isVisible());
    EXPECT_EQ (eventsDeleted.load(), 4);

    harness().deliverEvents();
    EXPECT_TRUE (processorSide.entries.empty());
    using A = OkCancelDialog::Answer;
    EXPECT_EQ (answers, (std::vector{A::Dismissed, A::Dismissed, A::Second}));
}

TEST_F (MessageDialogTest, ClosingTheEditorDismissesAnOpenQuestionAndDeletesItsEvents)
{
    int dismissed = 0;
    dialog().show ("Attention", "Proceed?", counted (EventId::LoadPreset, "x"),
                   counted (EventId::DeletePreset, "y"), false,
                   [&] (OkCancelDialog::Answer a) { dismissed += a == OkCancelDialog::Answer::Dismissed; });
    harness().closeEditor();
    EXPECT_EQ (dismissed, 1);
    EXPECT_EQ (eventsDeleted.load(), 2);
}

// The synchronisation thread's newsletter question: asked from a background thread without
// waiting; the dialog is looked up when the call reaches the message thread.
TEST_F (MessageDialogTest, ConcurrentQuestionFromABackgroundThreadIsShownAndItsAnswerReachesTheProcessor)
{
    EventLog processorSide (processor().getDispatcher(), {EventId::NewsletterYes, EventId::NewsletterNo});
    auto ask = [this]
    {
        std::thread asker (
            [this]
            {
                askConfirmationFromEditor (processor(),
                                           {"Quorvinta Newsletter", "Do you want to receive the newsletter?",
                                            counted (EventId::NewsletterYes, "me@example.com"),
                                            counted (EventId::NewsletterNo, "me@example.com"), true});
            });
        asker.join();
    };

    ask();
    ASSERT_TRUE (harness().pumpUntil ([this] { return dialog().isVisible(); }, 2000));
    EXPECT_EQ (dialog().getTitle(), "Quorvinta Newsletter");
    ASSERT_TRUE (dialog().getYesButton().isVisible());
    // What the editor still had queued from its opening comes first; then the button must be what
    // a click at its centre reaches.
    harness().pump (100);
    auto& yes = dialog().getYesButton();
    const auto* under =
        editor().getComponentAt (editor().getLocalPoint (&yes, yes.getLocalBounds().getCentre()));
    ASSERT_EQ (under, &yes) << "the button is covered by "
                            << (under != nullptr ? typeid (*under).name() : "nothing");
    mouse().click (yes);
    EXPECT_FALSE (dialog().isVisible()) << "the click answered the question";
    harness().deliverEvents();
    ASSERT_EQ (processorSide.entries.size(), 1u);
    EXPECT_EQ (processorSide.entries[0].id, EventId::NewsletterYes);
    EXPECT_EQ (processorSide.entries[0].text, "me@example.com");
    EXPECT_EQ (eventsDeleted.load(), 2);

    // Asked, then the editor closes before the call arrives: nothing is shown, nothing posted,
    // and both events are deleted.
    ask();
    harness().closeEditor();
    harness().pump (100);
    EXPECT_EQ (eventsDeleted.load(), 4);
    EXPECT_EQ (processorSide.entries.size(), 1u);
}

} // namespace
} // namespace tw::test
