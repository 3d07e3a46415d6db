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

// Counts how often it is drawn: a window drawn again is drawn whole.
class PaintCounter : public juce::Component
{
public:
    PaintCounter() { setInterceptsMouseClicks (false, false); }
    void paint (juce::Graphics&) override { ++paints; }
    int paints = 0;
};

// The file window the Options menu's save or load opened, once it shows.
juce::FileChooserDialogBox* waitForFileWindow()
{
    juce::FileChooserDialogBox* box = nullptr;
    pumpMessagesUntil (
        [&]
        {
            for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
                if (auto* found = dynamic_cast<juce::FileChooserDialogBox*> (
                        juce::Desktop::getInstance().getComponent (i));
                    found != nullptr && found->isShowing())
                    box = found;
            return box != nullptr;
        },
        5000);
    return box;
}

template <typename Wanted> Wanted* findChild (juce::Component& component)
{
    if (auto* found = dynamic_cast<Wanted*> (&component))
        return found;
    for (auto* child : component.getChildren())
        if (auto* found = findChild<Wanted> (*child))
            return found;
    return nullptr;
}

juce::TextButton* buttonLabelled (juce::Component& component, const juce::String& text)
{
    if (auto* button = dynamic_cast<juce::TextButton*> (&component);
        button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : component.getChildren())
        if (auto* found = buttonLabelled (*child, text))
            return found;
    return nullptr;
}

// Whether a file window shows.
bool fileWindowShows()
{
    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* found =
                dynamic_cast<juce::FileChooserDialogBox*> (juce::Desktop::getInstance().getComponent (i));
            found != nullptr && found->isShowing())
            return true;
    return false;
}

// "Save current state..." and "Load a saved state..." through their file windows, as a user
// picks the file: the state goes into the file and comes back from it, and each time the file
// window closes the whole window is drawn again at once, not only once the pointer next moves
// over it (a window manager need not tell the window what the file window covered). The file
// window reads its folder on a thread of its own.
TEST_F (StandaloneWindowTest, ConcurrentTheFileWindowsSaveAndLoadTheStateAndTheWindowIsDrawnAgain)
{
    PaintCounter corner;
    editor()->addAndMakeVisible (corner);
    corner.setBounds (editor()->getWidth() - 6, 0, 6, 6);
    const auto file = juce::File::createTempFile (".state");
    const juce::TemporaryFile cleanUp (file);
    changeProgram();

    for (const auto& [item, okText] : {std::pair (StandaloneWindow::saveStateItem, "Save"),
                                       std::pair (StandaloneWindow::loadStateItem, "Open")})
    {
        SCOPED_TRACE (okText);
        if (item == StandaloneWindow::loadStateItem)
        {
            processor()->setParameterValueFromGui (ParameterIndices::mix, true, 0.81f);
            processor()->drainParameterRing();
        }
        window->runOptionsItem (item);
        auto* box = waitForFileWindow();
        ASSERT_NE (box, nullptr);
        auto* browser = findChild<juce::FileBrowserComponent> (*box);
        auto* ok = buttonLabelled (*box, okText);
        ASSERT_TRUE (browser != nullptr && ok != nullptr);
        browser->setRoot (file.getParentDirectory());
        browser->setFileName (file.getFileName());
        pump (200);
        const int paintsBefore = corner.paints;
        ok->triggerClick();
        ASSERT_TRUE (pumpMessagesUntil ([] { return !fileWindowShows(); }, 5000));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return corner.paints > paintsBefore; }, 1000))
            << "the whole window is drawn again once the file window closed";
    }
    EXPECT_GT (file.getSize(), 0);
    EXPECT_EQ (processor()->getParameterValue (ParameterIndices::mix), 0.37f) << "the saved state came back";
}

// Load chosen from the Options menu as a user chooses it: the menu is gone and the window drawn
// again where it was before the file window opens over it.
TEST_F (StandaloneWindowTest, ConcurrentTheOptionsMenuIsGoneAndTheWindowDrawnAgainBeforeAFileWindow)
{
    PaintCounter corner;
    editor()->addAndMakeVisible (corner);
    corner.setBounds (0, editor()->getHeight() - 6, 6, 6);
    auto* options = buttonLabelled (*window, "Options");
    ASSERT_NE (options, nullptr);
    MouseDriver mouse (*window);
    mouse.click (*options);
    auto& desktop = juce::Desktop::getInstance();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return desktop.getNumComponents() > desktopWindows; }, 2000));
    auto* menu = desktop.getComponent (desktop.getNumComponents() - 1);
    pump (200);
    const int paintsBefore = corner.paints;

    // Down to "Load a saved state..." (past "Audio/MIDI Settings..." and "Save current state...").
    for (int step = 0; step < 3; ++step)
        menu->keyPressed (juce::KeyPress (juce::KeyPress::downKey));
    menu->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    auto* box = waitForFileWindow();
    ASSERT_NE (box, nullptr);
    // The window system may hold a drawing back until the previous one is shown: a moment.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return corner.paints > paintsBefore; }, 1000))
        << "the whole window is drawn again once the menu closed";
    EXPECT_FALSE (juce::PopupMenu::dismissAllActiveMenus()) << "no menu is left open";

    auto* cancel = buttonLabelled (*box, "Cancel");
    ASSERT_NE (cancel, nullptr);
    cancel->triggerClick();
    EXPECT_TRUE (pumpMessagesUntil ([] { return !fileWindowShows(); }, 5000));
}

} // namespace
} // namespace tw::test
