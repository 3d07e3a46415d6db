// Who holds the keyboard in the real editor: after a dialog closes, after a click on a menu or a
// knob, and while a dialog is open, the keys a user presses go through the window's peer as the
// window system delivers them, and no parameter may change. A wave editor that was clicked takes
// its keys; a dialog owns every key while it is open; the focus comes back to the editor's
// keyboard home, which never hands a key to a control.

#include "support/EditorHarness.h"

#include "editor/browser/PresetDetails.h"
#include "editor/browser/ProfileDialog.h"
#include "editor/wave/Selection.h"
#include "editor/wave/WaveControl.h"
#include "editor/widgets/Menu.h"
#include "editor/widgets/OkCancelDialog.h"
#include "editor/widgets/TextDialog.h"
#include "editor/widgets/UploadDialog.h"
#include "nodes/ParameterLayout.h"

#include <vector>

namespace tw::test
{
namespace
{

class KeyboardFocusTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        harness().waitForRefreshTicks (2);
        // The window has the display's focus, as the one a user works in.
        editor().grabKeyboardFocus();
        harness().pumpUntil ([this] { return editor().getKeyboardHome().hasKeyboardFocus (false); }, 2000);
        // The display reports the change later; once that report is in, nothing moves the
        // focus behind the test's back.
        harness().pump (300);
        ASSERT_TRUE (editor().getKeyboardHome().hasKeyboardFocus (false));
    }

    std::vector<float> allValues()
    {
        std::vector<float> values ((size_t)kNumParameters);
        for (int i = 0; i < kNumParameters; ++i)
            values[(size_t)i] = processor().getHostParameter (i)->getValue();
        return values;
    }

    // Every index whose value differs between two pictures.
    static std::vector<int> changed (const std::vector<float>& before, const std::vector<float>& after)
    {
        std::vector<int> indices;
        for (size_t i = 0; i < before.size(); ++i)
            if (before[i] != after[i])
                indices.push_back ((int)i);
        return indices;
    }

    void pressKey (const juce::KeyPress& key)
    {
        editor().getPeer()->handleKeyPress (key);
        harness().pump (20);
    }

    // The keys that move through a list or open it, and Tab, which moves the focus on.
    void pressNavigationKeys()
    {
        for (int code : {juce::KeyPress::downKey, juce::KeyPress::upKey, juce::KeyPress::returnKey,
                         juce::KeyPress::downKey, juce::KeyPress::returnKey, juce::KeyPress::tabKey,
                         juce::KeyPress::downKey, juce::KeyPress::spaceKey, juce::KeyPress::rightKey,
                         juce::KeyPress::pageDownKey, juce::KeyPress::homeKey, juce::KeyPress::endKey})
        {
            pressKey (juce::KeyPress (code));
            // A list the key opened would take the next ones: close it and say so.
            EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "key " << code << " opened a list";
        }
        harness().waitForRefreshTicks (2);
    }

    Menu& filterTypeMenu()
    {
        return dynamic_cast<Menu&> (
            *editor().getBoundControls (ParameterIndices::filter1Type)[0]->getComponent());
    }

    juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
};

TEST_F (KeyboardFocusTest, NoMenuOrKnobTakesTheFocusAndAClickOnOneLeavesItWithTheEditor)
{
    EXPECT_FALSE (filterTypeMenu().getWantsKeyboardFocus());
    // The look and feel changing (the framework asks for the focus again then) keeps it so.
    filterTypeMenu().sendLookAndFeelChange();
    EXPECT_FALSE (filterTypeMenu().getWantsKeyboardFocus());

    const auto before = allValues();
    // A click that opens the list and one that closes it, then keys.
    mouse().click (filterTypeMenu());
    harness().pump (60);
    juce::PopupMenu::dismissAllActiveMenus();
    harness().pump (60);
    // The list's window took the display's focus; it comes back to the window as the window
    // system gives it back.
    editor().getPeer()->handleFocusGain();
    EXPECT_EQ (focused(), &editor().getKeyboardHome());
    pressNavigationKeys();
    EXPECT_EQ (changed (before, allValues()), std::vector<int>{});
}

struct ClosedDialogCase
{
    const char* name;
    std::function<void (AudioEditor&, MouseDriver&)> openAndClose;
};

class ClosedDialogKeysTest : public KeyboardFocusTest, public ::testing::WithParamInterface<ClosedDialogCase>
{
};

TEST_P (ClosedDialogKeysTest, AfterTheDialogClosesTheEditorHasTheFocusAndKeysChangeNothing)
{
    const auto before = allValues();
    GetParam().openAndClose (editor(), mouse());
    harness().pump (60);
    EXPECT_EQ (focused(), &editor().getKeyboardHome())
        << (focused() != nullptr ? focused()->getName() : "none");
    pressNavigationKeys();
    EXPECT_EQ (changed (before, allValues()), std::vector<int>{});
}

INSTANTIATE_TEST_SUITE_P (
    Dialogs, ClosedDialogKeysTest,
    ::testing::Values (ClosedDialogCase{"ConfirmationCancelled",
                                        [] (AudioEditor& editor, MouseDriver& mouse)
                                        {
                                            auto& dialog = *editor.getConfirmationDialog();
                                            dialog.show ("Attention", "Proceed?", nullptr, nullptr, true);
                                            mouse.click (dialog.getNoButton());
                                        }},
                       ClosedDialogCase{"ConfirmationEscaped",
                                        [] (AudioEditor& editor, MouseDriver&)
                                        {
                                            auto& dialog = *editor.getConfirmationDialog();
                                            dialog.show ("Attention", "Proceed?", nullptr, nullptr, false);
                                            editor.getPeer()->handleKeyPress (
                                                juce::KeyPress (juce::KeyPress::escapeKey));
                                        }},
                       ClosedDialogCase{"TextQuestionCancelled",
                                        [] (AudioEditor& editor, MouseDriver& mouse)
                                        {
                                            auto& dialog = *editor.getTextDialog();
                                            TextRequest request;
                                            request.title = "Name";
                                            dialog.run (request, [] (const juce::String&) {});
                                            mouse.click (dialog.getCancelButton());
                                        }},
                       ClosedDialogCase{"ProfileCancelled",
                                        [] (AudioEditor& editor, MouseDriver& mouse)
                                        {
                                            auto& dialog = editor.getProfileDialog();
                                            dialog.showProfile ({});
                                            mouse.click (dialog.getCancelButton());
                                        }}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (KeyboardFocusTest, AnOpenDialogOwnsTheKeysAndNothingBehindItMoves)
{
    auto& profile = editor().getProfileDialog();
    profile.showProfile ({});
    harness().pump (300); // the display's report of the focus change is in
    EXPECT_TRUE (profile.hasKeyboardFocus (true)) << "opening, the dialog takes the keyboard";
    // (The display without a window manager may move the window's focus around late; the keys
    // below are what a user presses into the dialog.)
    if (!profile.hasKeyboardFocus (true))
        profile.grabKeyboardFocus();

    const auto before = allValues();
    pressNavigationKeys();
    EXPECT_TRUE (profile.isVisible());
    EXPECT_EQ (changed (before, allValues()), std::vector<int>{});
    if (!profile.hasKeyboardFocus (true))
        profile.grabKeyboardFocus();

    // Escape closes it like Cancel, and the focus comes back to the editor.
    pressKey (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (profile.isVisible());
    EXPECT_EQ (focused(), &editor().getKeyboardHome());

    // The confirmation dialog: the keys stay with it until it is answered.
    auto& dialog = *editor().getConfirmationDialog();
    dialog.show ("Attention", "Proceed?", nullptr, nullptr, true);
    harness().pump (40);
    for (int code : {juce::KeyPress::downKey, juce::KeyPress::returnKey, juce::KeyPress::tabKey})
        pressKey (juce::KeyPress (code));
    EXPECT_TRUE (dialog.isAsking()) << "no key answers the question";
    mouse().click (dialog.getNoButton());
    EXPECT_EQ (changed (before, allValues()), std::vector<int>{});
}

// A question for a text has the caret in its field whenever the window has the keyboard, however
// the window came to have it. The window system gives the focus back to the component that had
// it (or, to a window that never had it, to the editor's default) without asking the dialog: a
// dialog that opened while the window lacked the display's focus (right after the window appeared,
// or while a menu's window held it) must take the keyboard then.
struct OpenedDialogCase
{
    const char* name;
    // Asks for a text; the answer is stored where the second argument points.
    std::function<void (AudioEditor&, juce::String*)> ask;
    // Whether the dialog's field holds the keyboard.
    std::function<bool (AudioEditor&)> fieldHasTheKeyboard;
};

void PrintTo (const OpenedDialogCase& c, std::ostream* os)
{
    *os << c.name;
}

class OpenedDialogKeysTest : public KeyboardFocusTest, public ::testing::WithParamInterface<OpenedDialogCase>
{
protected:
    // Types into the window as the window system delivers keys, then Return.
    void typeAndAccept (const juce::String& text)
    {
        for (auto c : text)
            pressKey (juce::KeyPress ((int)c, {}, c));
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
    }

    // The window system moves the display's focus to the window, as a window manager does when
    // the window appears or a menu's window goes; the framework hears of it later.
    void displayFocusesTheWindow()
    {
        auto* peer = editor().getPeer();
        ASSERT_NE (peer, nullptr);
        harness().pumpUntil (
            [peer]
            {
                peer->grabFocus();
                return peer->isFocused();
            },
            2000);
        ASSERT_TRUE (peer->isFocused());
        // The framework hears of it: something of the window has the keyboard; a report that
        // comes later still may move it again.
        harness().pumpUntil ([this] { return focused() != nullptr; }, 10000);
        harness().pump (300);
    }

    // The question's field has the keyboard: typing replaces its default, Return accepts, and no
    // key reaches a control.
    void expectTypingAnswersTheQuestion (AudioEditor& asking)
    {
        EXPECT_TRUE (GetParam().fieldHasTheKeyboard (asking))
            << "focused: " << (focused() != nullptr ? focused()->getName() : "none");
        const auto before = allValues();
        typeAndAccept ("Qz");
        EXPECT_EQ (answer, "Qz") << "typing replaced the default and Return accepted";
        EXPECT_EQ (changed (before, allValues()), std::vector<int>{});
    }

    juce::String answer{"(none)"};
};

TEST_P (OpenedDialogKeysTest, AQuestionOpenedBeforeTheWindowWasShownTakesTheKeysWhenTheWindowGetsThem)
{
    // A fresh window: the question opens before the window is on screen, as right after a start.
    harness().closeEditor();
    auto& fresh = harness().openEditor (false);
    harness().waitForRefreshTicks (1);
    GetParam().ask (fresh, &answer);
    fresh.setTopLeftPosition (0, 0);
    fresh.addToDesktop (0);
    fresh.setVisible (true);
    displayFocusesTheWindow();

    expectTypingAnswersTheQuestion (fresh);
}

TEST_P (OpenedDialogKeysTest, AQuestionOpenedWhileAMenusWindowHeldTheFocusKeepsTheKeysWhenItComesBack)
{
    // A menu's window took the display's focus: the editor's window hears that it lost it (the
    // window system will give the focus back to the component that had it, the keyboard home).
    editor().getPeer()->handleFocusLoss();
    ASSERT_EQ (focused(), nullptr);

    // The menu's choice opens the question; then the window system's report that the window has
    // the focus again comes in.
    GetParam().ask (editor(), &answer);
    editor().getPeer()->handleFocusGain();
    harness().pump (20);

    expectTypingAnswersTheQuestion (editor());
}

TEST_P (OpenedDialogKeysTest, AQuestionTakesTheKeysOfItsFocusedWindowWhenNothingHoldsThem)
{
    // The window system's report of the focus came while the window could not take it and is
    // not repeated: the window keeps the display's focus, and nothing of it has the keyboard.
    GetParam().ask (editor(), &answer);
    harness().pump (40);
    juce::Component::unfocusAllComponents();
    ASSERT_TRUE (editor().getPeer()->isFocused());
    ASSERT_EQ (focused(), nullptr);

    harness().waitForRefreshTicks (2);
    expectTypingAnswersTheQuestion (editor());
}

INSTANTIATE_TEST_SUITE_P (
    Dialogs, OpenedDialogKeysTest,
    ::testing::Values (
        OpenedDialogCase{"TextQuestion",
                         [] (AudioEditor& editor, juce::String* answer)
                         {
                             TextRequest request;
                             request.title = "E-mail";
                             request.prompt = "Your address, please.";
                             request.defaultText = "someone";
                             editor.getTextDialog()->run (request, [answer] (const juce::String& text)
                                                          { *answer = text; });
                         },
                         [] (AudioEditor& editor)
                         { return editor.getTextDialog()->getTextField().hasKeyboardFocus (false); }},
        OpenedDialogCase{"SaveQuestion",
                         [] (AudioEditor& editor, juce::String* answer)
                         {
                             editor.askForPresetName ({"Save Preset", "Name the preset.", {}, "Init"},
                                                      [answer] (const PresetNameAnswer& a)
                                                      { *answer = a.name; });
                         },
                         [] (AudioEditor& editor)
                         {
                             return editor.getUploadDialog() != nullptr &&
                                    editor.getUploadDialog()->getTextField().hasKeyboardFocus (false);
                         }}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (KeyboardFocusTest, AClickedWaveEditorTakesItsKeysUntilTheFocusMovesOn)
{
    auto& wave = *editor().getWaveControl (0);
    ASSERT_TRUE (wave.isShowing());
    // A wave that a nudge visibly moves: a point in the middle.
    wave.applyModifier (WaveControl::WaveModifier::ShapeSine);
    harness().waitForRefreshTicks (2);

    // The wave editor is never reached by Tab from the editor.
    pressKey (juce::KeyPress (juce::KeyPress::tabKey));
    EXPECT_EQ (focused(), &editor().getKeyboardHome());

    mouse().click (wave, {3, 3});
    EXPECT_EQ (focused(), &wave);
    const auto before = allValues();
    pressKey (juce::KeyPress (juce::KeyPress::rightKey));
    harness().waitForRefreshTicks (2);
    EXPECT_FALSE (changed (before, allValues()).empty()) << "the clicked wave editor takes the arrows";

    // A click elsewhere on the page, on a knob, hands the focus back to the editor.
    mouse().click (*editor().getBoundControls (ParameterIndices::mix)[0]->getComponent());
    EXPECT_EQ (focused(), &editor().getKeyboardHome());
    const auto after = allValues();
    pressNavigationKeys();
    EXPECT_EQ (changed (after, allValues()), std::vector<int>{});
}

// Pressing a clicked wave editor's selection box keeps the keyboard with the wave editor, so
// Delete removes the selected points.
TEST_F (KeyboardFocusTest, ThePressedSelectionBoxKeepsTheKeysWithItsWaveEditor)
{
    auto& wave = *editor().getWaveControl (0);
    wave.applyModifier (WaveControl::WaveModifier::ShapeSine);
    harness().waitForRefreshTicks (2);
    wave.selectAllPoints();
    auto* box = wave.getSelection();
    ASSERT_NE (box, nullptr);

    mouse().click (*box);
    EXPECT_EQ (focused(), &wave);
    const auto before = allValues();
    pressKey (juce::KeyPress (juce::KeyPress::deleteKey));
    harness().waitForRefreshTicks (2);
    EXPECT_EQ (wave.getSelection(), nullptr) << "the selected points are gone";
    EXPECT_FALSE (changed (before, allValues()).empty());
}

} // namespace
} // namespace tw::test
