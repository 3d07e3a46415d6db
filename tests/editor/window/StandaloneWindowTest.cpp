// The standalone application's window, built in this process as the application builds it: the
// keys a user presses into the window (through its peer, as the window system delivers them)
// never reach the window's own buttons, so none of them opens a menu or a dialog, resets the
// program or changes a parameter; "Reset to default state" on a modified program asks first.

#include "support/EditorHarness.h"

#include "editor/widgets/OkCancelDialog.h"
#include "nodes/ParameterLayout.h"
#include "product/standalone/StandaloneWindow.h"
#include "support/Display.h"
#include "support/MessagePump.h"

#include <vector>

// The factory the framework's standalone holder builds its processor with (the application's is
// in the plug-in's own code).
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tw::AudioProcessor();
}

namespace tw::test
{
namespace
{

class StandaloneWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ignoreDisplayErrors();
        window = std::make_unique<StandaloneWindow> ("Tarnwhistler3", nullptr);
        window->setVisible (true);
        pump (100);
        ASSERT_NE (editor(), nullptr);
        ASSERT_NE (window->getPeer(), nullptr);
        // The window has the display's focus, and the user has worked in the editor: the keyboard
        // rests on the editor's keyboard home.
        pumpMessagesUntil (
            [this]
            {
                window->getPeer()->grabFocus();
                return window->getPeer()->isFocused();
            },
            2000);
        pump (300);
        editor()->returnKeyboardFocus();
        ASSERT_EQ (juce::Component::getCurrentlyFocusedComponent(), &editor()->getKeyboardHome());
        desktopWindows = juce::Desktop::getInstance().getNumComponents();
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        window = nullptr;
        pump (50);
    }

    static void pump (int milliseconds)
    {
        pumpMessagesUntil ([] { return false; }, milliseconds);
    }

    AudioEditor* editor() const { return dynamic_cast<AudioEditor*> (window->getEditor()); }
    AudioProcessor* processor() const { return dynamic_cast<AudioProcessor*> (window->getAudioProcessor()); }

    // A change the user makes: the program is modified from then on.
    void changeProgram()
    {
        processor()->setParameterValueFromGui (ParameterIndices::mix, true, 0.37f);
        processor()->drainParameterRing();
        ASSERT_TRUE (processor()->isModified());
    }

    // Presses a key into the window, then says what it opened: a list (a menu), or a window
    // (a dialog) on the desktop. An opened list is closed.
    juce::String pressKey (const juce::KeyPress& key)
    {
        window->getPeer()->handleKeyPress (key);
        pump (40);
        juce::String opened;
        if (juce::PopupMenu::dismissAllActiveMenus())
            opened << "a menu ";
        if (juce::Desktop::getInstance().getNumComponents() > desktopWindows)
            opened << "a window";
        return opened;
    }

    std::unique_ptr<StandaloneWindow> window;
    int desktopWindows = 0;
};

// Every button of the window outside the editor.
std::vector<juce::Button*> buttonsOutside (juce::Component& component, juce::Component* editor)
{
    std::vector<juce::Button*> buttons;
    if (&component == editor)
        return buttons;
    if (auto* button = dynamic_cast<juce::Button*> (&component))
        buttons.push_back (button);
    for (auto* child : component.getChildren())
        for (auto* b : buttonsOutside (*child, editor))
            buttons.push_back (b);
    return buttons;
}

struct KeySequence
{
    const char* name;
    std::vector<juce::KeyPress> keys;
};

void PrintTo (const KeySequence& k, std::ostream* os)
{
    *os << k.name;
}

class StandaloneKeysTest : public StandaloneWindowTest, public ::testing::WithParamInterface<KeySequence>
{
};

TEST_P (StandaloneKeysTest, KeysNeverReachTheWindowsButtonsNorChangeTheProgram)
{
    const auto buttons = buttonsOutside (*window, editor());
    ASSERT_GE (buttons.size(), 1u) << "the Options button";
    for (auto* button : buttons)
        EXPECT_FALSE (button->getWantsKeyboardFocus()) << button->getButtonText();

    changeProgram();
    const auto* before = processor();
    for (const auto& key : GetParam().keys)
        EXPECT_EQ (pressKey (key), "") << key.getTextDescription();
    EXPECT_EQ (processor(), before) << "the plug-in was not made again";
    EXPECT_TRUE (processor()->isModified()) << "the changes stay";
    EXPECT_EQ (processor()->getParameterValue (ParameterIndices::mix), 0.37f);
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_TRUE (focused == nullptr || editor()->isParentOf (focused))
        << "the keyboard stays in the editor: " << focused->getName();
}

INSTANTIATE_TEST_SUITE_P (
    Keys, StandaloneKeysTest,
    ::testing::Values (
        KeySequence{"ShiftTabReturnUpReturn",
                    {juce::KeyPress (juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0),
                     juce::KeyPress (juce::KeyPress::returnKey), juce::KeyPress (juce::KeyPress::upKey),
                     juce::KeyPress (juce::KeyPress::returnKey)}},
        KeySequence{"TabReturn",
                    {juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress (juce::KeyPress::returnKey)}},
        KeySequence{"TabTabSpace",
                    {juce::KeyPress (juce::KeyPress::tabKey), juce::KeyPress (juce::KeyPress::tabKey),
                     juce::KeyPress (juce::KeyPress::spaceKey)}}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (StandaloneWindowTest, TheWindowGettingTheKeyboardHandsItToTheEditor)
{
    window->grabKeyboardFocus();
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    EXPECT_EQ (focused, &editor()->getKeyboardHome()) << (focused != nullptr ? focused->getName() : "none");
}

TEST_F (StandaloneWindowTest, ResettingAModifiedProgramAsksFirstAndResetsOnlyOnYes)
{
    changeProgram();
    const auto* before = processor();
    MouseDriver mouse (*window);

    // No keeps the program.
    window->runOptionsItem (StandaloneWindow::resetItem);
    auto* dialog = editor()->getConfirmationDialog();
    ASSERT_TRUE (dialog->isAsking());
    EXPECT_EQ (dialog->getTitle(), "Attention");
    EXPECT_EQ (dialog->getMessage(),
               "If you load a new preset, you will lose all changes to the current preset.\n\nProceed?");
    mouse.click (dialog->getNoButton());
    pump (100);
    EXPECT_EQ (processor(), before);
    EXPECT_TRUE (processor()->isModified());
    EXPECT_EQ (processor()->getParameterValue (ParameterIndices::mix), 0.37f);

    // Yes resets: the plug-in is made again in its default state, with a new editor (the new
    // objects may take the old ones' addresses: the editor carries a mark instead).
    editor()->getProperties().set ("before reset", true);
    window->runOptionsItem (StandaloneWindow::resetItem);
    ASSERT_TRUE (editor()->getConfirmationDialog()->isAsking());
    mouse.click (editor()->getConfirmationDialog()->getYesButton());
    EXPECT_TRUE (pumpMessagesUntil (
        [&] { return editor() != nullptr && !editor()->getProperties().contains ("before reset"); }, 2000));
    ASSERT_NE (processor(), nullptr);
    EXPECT_FALSE (processor()->isModified());
    EXPECT_NE (processor()->getParameterValue (ParameterIndices::mix), 0.37f);
    ASSERT_NE (editor(), nullptr);

    // The new content's buttons keep away from the keyboard too.
    for (auto* button : buttonsOutside (*window, editor()))
        EXPECT_FALSE (button->getWantsKeyboardFocus()) << button->getButtonText();

    // An unmodified program resets at once, asking nothing.
    editor()->getProperties().set ("before reset", true);
    window->runOptionsItem (StandaloneWindow::resetItem);
    pump (40);
    ASSERT_NE (editor(), nullptr);
    EXPECT_FALSE (editor()->getProperties().contains ("before reset"));
    EXPECT_FALSE (editor()->getConfirmationDialog()->isAsking());
}

} // namespace
} // namespace tw::test
