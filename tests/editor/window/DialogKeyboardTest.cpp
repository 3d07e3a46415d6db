// Where the keys go when a dialog opens from the main menu, in the real editor on a real library:
// right after the start, and after a field of the browser (one of the user's own presets' names,
// the preset search) held the caret. The real menu opens from its button; the press on its item
// takes the display's focus to the menu's window, and the window system gives it back to the
// editor's window, and so to whatever had the keyboard before, only after the dialog opened.
// While the dialog is open its first field has the caret: what the user types goes there, Return
// answers it, and nothing behind it moves. What the user types between the choice and the
// dialog's appearance (late on a busy machine) goes to the dialog's field too, in order.

#include "editor/MenuTestSupport.h"
#include "editor/PresetDetailsTestSupport.h"

#include "editor/browser/PresetFilter.h"
#include "editor/browser/PresetLine.h"
#include "editor/browser/ProfileDialog.h"
#include "editor/widgets/MessageScreen.h"
#include "editor/widgets/UploadDialog.h"
#include "nodes/ParameterLayout.h"

#include <optional>

namespace tw::test
{
namespace
{

// What held the keyboard before the menu was opened.
enum class FieldBefore
{
    none, // right after the start, on the main page
    presetName,
    presetSearch,
    browserPage // a click on the page itself ended an edit of the search
};

// A point of the component where nothing lies on it, if there is one.
std::optional<juce::Point<int>> bareSpotOf (juce::Component& component)
{
    for (int y = 4; y < component.getHeight(); y += 6)
        for (int x = 4; x < component.getWidth(); x += 6)
            if (component.getComponentAt (x, y) == &component &&
                component.getTopLevelComponent()->getComponentAt (
                    component.getTopLevelComponent()->getLocalPoint (&component, juce::Point<int> (x, y))) ==
                    &component)
                return juce::Point<int> (x, y);
    return std::nullopt;
}

// Which dialog the menu opens.
enum class MenuChoice
{
    save,
    editProfile
};

struct DialogKeysCase
{
    const char* name;
    FieldBefore before;
    MenuChoice choice;
};

void PrintTo (const DialogKeysCase& c, std::ostream* os)
{
    *os << c.name;
}

// The real editor on a library with the user's profile, its window with the display's focus.
class MainMenuDialogFixture : public ProfileLibraryFixture
{
protected:
    static constexpr const char* kOwnPreset = "Mine";

    void SetUp() override
    {
        ProfileLibraryFixture::SetUp();
        openEditorOn ({}, {{"Alice", "Hello", "", "", "", "", ""}});
        windowTakesTheDisplaysFocus();
    }

    // The window gets the display's focus, as the one a user works in, and the framework has
    // heard of it: the editor's keyboard home has the keyboard.
    void windowTakesTheDisplaysFocus()
    {
        auto& home = editor().getKeyboardHome();
        harness->pumpUntil (
            [&]
            {
                if (!home.hasKeyboardFocus (false))
                    editor().grabKeyboardFocus();
                return home.hasKeyboardFocus (false) && editor().getPeer()->isFocused();
            },
            10000);
        harness->pump (300); // a report of the display that comes later is in too
        ASSERT_TRUE (home.hasKeyboardFocus (false)) << "focused: " << nameOf (focused());
    }

    static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }
    static juce::String nameOf (juce::Component* c) { return c == nullptr ? "none" : c->getName(); }

    void settle()
    {
        harness->deliverEvents();
        harness->pump (40);
        harness->deliverEvents();
    }

    // A preset of the user's own whose upload still waits, so its name can be edited in place:
    // saved through the editor as a user saves one.
    void saveOwnPreset()
    {
        processor().setParameterValueFromGui (ParameterIndices::mix, true, 0.37f);
        processor().drainParameterRing();
        editor().mainMenuItemChosen (AudioEditorExtended::savePresetItem);
        ASSERT_TRUE (harness->pumpUntil (
            [this]
            { return editor().getUploadDialog() != nullptr && editor().getUploadDialog()->isAsking(); },
            5000));
        auto* dialog = editor().getUploadDialog();
        dialog->getTextField().setText (kOwnPreset);
        mouse().click (dialog->getOkButton());
        settle();
        // The thanks for it, closed as the user closes it.
        auto* thanks = editor().getMessageScreen();
        ASSERT_TRUE (thanks != nullptr && thanks->isVisible());
        mouse().click (thanks->getOkButton());
        settle();
        // Changed again: the next save stores another preset.
        processor().setParameterValueFromGui (ParameterIndices::mix, true, 0.71f);
        processor().drainParameterRing();
    }

    PresetLine* ownPresetRow()
    {
        for (int i = 0; i < kPresetsPerPage; ++i)
            if (auto& row = editor().getPresetRow (i);
                row.isVisible() && row.getRecord() != nullptr && row.getRecord()->name == kOwnPreset)
                return &row;
        return nullptr;
    }

    AudioProcessor& processor() { return harness->getProcessor(); }

    // Clicks the field, as a user does, and checks that it has the caret.
    void clickField (juce::TextEditor& field)
    {
        mouse().click (field);
        harness->pump (40);
        ASSERT_TRUE (field.hasKeyboardFocus (false)) << "focused: " << nameOf (focused());
    }

    // Opens the main menu of the page shown with a press on its button and chooses the item in
    // the menu's window. A press there gives the menu's window the display's focus (the framework
    // asks for it on every press), so the editor's window hears that it lost the focus; the
    // window system gives it back once the menu's window has gone, later than the dialog the
    // choice opens. (The choice is made with Return, which the open menu takes as it takes a
    // click: a synthesised press cannot be held against the display's own idea of the pointer's
    // buttons, which the menu asks for.)
    void chooseFromMainMenu (const juce::String& itemText)
    {
        ASSERT_NE (chooseFromMainMenuNow (itemText), nullptr);
        ASSERT_TRUE (harness->pumpUntil ([this] { return openMenuWindow (editor()) == nullptr; }, 2000));
    }

    // The same, up to the choice: nothing runs after it. Returns the menu's window.
    juce::Component* chooseFromMainMenuNow (const juce::String& itemText)
    {
        auto& button = editor().getMainMenuButton (!editor().isBrowserPageOpen());
        mouse().moveTo (button);
        mouse().press();
        mouse().release();
        EXPECT_TRUE (harness->pumpUntil ([this] { return openMenuWindow (editor()) != nullptr; }, 2000));
        auto* window = openMenuWindow (editor());
        auto* item = window != nullptr ? menuItem (*window, itemText) : nullptr;
        if (item == nullptr)
        {
            ADD_FAILURE() << "no item " << itemText;
            return nullptr;
        }
        // The press on the item would give the menu's window the display's focus.
        MouseDriver menuMouse (*window);
        menuMouse.moveTo (*item);
        editor().getPeer()->handleFocusLoss();
        EXPECT_EQ (focused(), nullptr);
        editor().getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        return window;
    }

    // Waits until the dialog is open; then the window gets the display's focus back.
    void waitForTheDialog (const std::function<bool()>& isOpen)
    {
        ASSERT_TRUE (harness->pumpUntil (isOpen, 5000));
        editor().getPeer()->handleFocusGain();
        harness->pump (40);
    }

    void pressKey (const juce::KeyPress& key)
    {
        editor().getPeer()->handleKeyPress (key);
        harness->pump (20);
    }

    void type (const juce::String& text)
    {
        for (auto c : text)
            pressKey (juce::KeyPress ((int)c, {}, c));
    }
};

class DialogKeyboardTest : public MainMenuDialogFixture, public ::testing::WithParamInterface<DialogKeysCase>
{
};

TEST_P (DialogKeyboardTest, TheDialogFromTheMenuTakesTheKeysWhateverFieldHadTheCaret)
{
    const auto& param = GetParam();
    if (param.before == FieldBefore::presetName)
        saveOwnPreset();

    juce::TextEditor* fieldBefore = nullptr;
    juce::String fieldTextBefore;
    juce::Component* holderBefore = nullptr;
    if (param.before != FieldBefore::none)
    {
        mouse().click (editor().getBrowserButton());
        settle();
        ASSERT_TRUE (editor().isBrowserPageOpen());
        if (param.before == FieldBefore::presetName)
        {
            auto* row = ownPresetRow();
            ASSERT_NE (row, nullptr);
            mouse().moveTo (*row);
            fieldBefore = &row->getNameField();
        }
        else // the search, also before a click on the page
        {
            auto* filter = findComponent<PresetFilter> (editor());
            ASSERT_NE (filter, nullptr);
            fieldBefore = &filter->getNameSearch().getField();
        }
        clickField (*fieldBefore);
        fieldTextBefore = fieldBefore->getText();
        holderBefore = fieldBefore;
        if (param.before == FieldBefore::browserPage)
        {
            auto& page = editor().getBrowserPage();
            const auto spot = bareSpotOf (page);
            ASSERT_TRUE (spot.has_value());
            mouse().click (page, *spot);
            harness->pump (40);
            ASSERT_TRUE (page.hasKeyboardFocus (false)) << "focused: " << nameOf (focused());
            holderBefore = &page;
        }
    }

    // While the dialog is open, nothing behind it keeps the keyboard. The display's own reports of
    // the menu's window and of the editor's window may come in later than the test's, and are
    // let in first.
    auto nothingBehindHoldsTheKeyboard = [&]
    {
        harness->pump (300);
        settle();
        if (holderBefore != nullptr)
        {
            EXPECT_FALSE (holderBefore->hasKeyboardFocus (false)) << "focused: " << nameOf (focused());
        }
    };

    if (param.choice == MenuChoice::save)
    {
        chooseFromMainMenu ("Save");
        waitForTheDialog (
            [this]
            { return editor().getUploadDialog() != nullptr && editor().getUploadDialog()->isAsking(); });
        auto* dialog = editor().getUploadDialog();
        ASSERT_NE (dialog, nullptr);
        EXPECT_TRUE (dialog->getTextField().hasKeyboardFocus (false)) << "focused: " << nameOf (focused());

        type ("Qz");
        nothingBehindHoldsTheKeyboard();
        pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        settle();
        EXPECT_TRUE (editor().getUploadDialog() == nullptr || !editor().getUploadDialog()->isAsking())
            << "Return answered the question";
        EXPECT_EQ (manager().getPreset (manager().getCurrentHash()).name, "Qz")
            << "saved under the typed name";
    }
    else
    {
        chooseFromMainMenu ("Edit Author Profile");
        auto& dialog = editor().getProfileDialog();
        waitForTheDialog ([&dialog] { return dialog.isVisible(); });
        auto& teaser = dialog.getTeaserField();
        EXPECT_TRUE (teaser.hasKeyboardFocus (false)) << "focused: " << nameOf (focused());

        type ("Qz");
        EXPECT_TRUE (teaser.getText().contains ("Qz")) << teaser.getText();
        EXPECT_TRUE (dialog.isVisible());
        nothingBehindHoldsTheKeyboard();
    }

    if (fieldBefore != nullptr)
    {
        EXPECT_EQ (fieldBefore->getText(), fieldTextBefore) << "nothing typed reached the field behind";
    }
    if (param.before == FieldBefore::presetName)
    {
        EXPECT_NE (ownPresetRow(), nullptr) << "the user's preset kept its name";
    }
}

INSTANTIATE_TEST_SUITE_P (
    MainMenu, DialogKeyboardTest,
    ::testing::Values (
        DialogKeysCase{"SaveRightAfterTheStart", FieldBefore::none, MenuChoice::save},
        DialogKeysCase{"SaveAfterAPresetName", FieldBefore::presetName, MenuChoice::save},
        DialogKeysCase{"SaveAfterTheSearch", FieldBefore::presetSearch, MenuChoice::save},
        DialogKeysCase{"ProfileRightAfterTheStart", FieldBefore::none, MenuChoice::editProfile},
        DialogKeysCase{"ProfileAfterAPresetName", FieldBefore::presetName, MenuChoice::editProfile},
        DialogKeysCase{"ProfileAfterTheSearch", FieldBefore::presetSearch, MenuChoice::editProfile},
        DialogKeysCase{"SaveAfterAClickOnThePage", FieldBefore::browserPage, MenuChoice::save},
        DialogKeysCase{"ProfileAfterAClickOnThePage", FieldBefore::browserPage, MenuChoice::editProfile}),
    [] (const auto& info) { return std::string (info.param.name); });

// What the user typed between the choice and the dialog's appearance.
struct TypeAheadCase
{
    const char* name;
    MenuChoice choice;
    // The window system gives the keyboard back to the search field, which had it before.
    bool searchHadTheCaret;
    // The whole name and Return came before the dialog did.
    bool returnTypedAhead;
};

void PrintTo (const TypeAheadCase& c, std::ostream* os)
{
    *os << c.name;
}

class TypeAheadTest : public MainMenuDialogFixture, public ::testing::WithParamInterface<TypeAheadCase>
{
protected:
    int savesQueued()
    {
        int count = 0;
        for (const auto& request : readQueue (inspect()))
            count += request.kind == "new_preset" ? 1 : 0;
        return count;
    }
};

TEST_P (TypeAheadTest, KeysTypedBeforeTheDialogCameReachItsFieldInOrder)
{
    const auto& param = GetParam();
    juce::TextEditor* search = nullptr;
    juce::String searchText;
    if (param.searchHadTheCaret)
    {
        mouse().click (editor().getBrowserButton());
        settle();
        search = &findComponent<PresetFilter> (editor())->getNameSearch().getField();
        clickField (*search);
        searchText = search->getText();
    }
    const int savesBefore = savesQueued();

    juce::Component::SafePointer<juce::Component> menuWindow (
        chooseFromMainMenuNow (param.choice == MenuChoice::save ? "Save" : "Edit Author Profile"));
    ASSERT_NE (menuWindow, nullptr);

    // From the choice on the test holds the message thread, as a busy machine does: nothing the
    // choice set going runs until the test lets it. The menu is off the display at once.
    EXPECT_FALSE (displayShows (*menuWindow)) << "the menu's window is still on the display";

    auto typeInto = [] (juce::ComponentPeer& peer, juce::juce_wchar c)
    { peer.handleKeyPress (juce::KeyPress ((int)c, {}, c)); };
    // The display still gives the menu's window the keys, while nothing has the keyboard.
    editor().getPeer()->handleFocusLoss();
    typeInto (*menuWindow->getPeer(), 'Q');
    // The editor's window gets the keys before it hears that it has the display's focus.
    typeInto (*editor().getPeer(), 'z');
    // It hears it: the keyboard goes back to what had it.
    if (search != nullptr)
        search->grabKeyboardFocus();
    else
        editor().getPeer()->handleFocusGain();
    typeInto (*editor().getPeer(), 'w');
    if (param.returnTypedAhead)
        editor().getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    ASSERT_TRUE (editor().getUploadDialog() == nullptr && !editor().getProfileDialog().isVisible())
        << "the dialog came before the test let it";

    if (param.choice == MenuChoice::save)
    {
        // The dialog comes, and is answered.
        ASSERT_TRUE (harness->pumpUntil (
            [&]
            {
                const auto* dialog = editor().getUploadDialog();
                return (dialog != nullptr && dialog->isAsking()) || savesQueued() > savesBefore;
            },
            5000));
        if (auto* dialog = editor().getUploadDialog(); dialog != nullptr && dialog->isAsking())
        {
            editor().getPeer()->handleFocusGain();
            harness->pump (40);
            type ("9");
            pressKey (juce::KeyPress (juce::KeyPress::returnKey));
        }
        settle();
        EXPECT_EQ (manager().getPreset (manager().getCurrentHash()).name,
                   juce::String (param.returnTypedAhead ? "Qzw" : "Qzw9"))
            << "saved under the name typed, in order";
        EXPECT_EQ (savesQueued(), savesBefore + 1) << "one preset saved";
    }
    else
    {
        auto& dialog = editor().getProfileDialog();
        ASSERT_TRUE (harness->pumpUntil ([&dialog] { return dialog.isVisible(); }, 5000));
        editor().getPeer()->handleFocusGain();
        harness->pump (40);
        type ("9");
        EXPECT_TRUE (dialog.getTeaserField().getText().contains ("Qzw9"))
            << dialog.getTeaserField().getText();
        EXPECT_TRUE (dialog.isVisible());
    }

    if (search != nullptr)
    {
        EXPECT_EQ (search->getText(), searchText) << "nothing typed reached the field behind";
    }
}

INSTANTIATE_TEST_SUITE_P (
    MainMenu, TypeAheadTest,
    ::testing::Values (TypeAheadCase{"SaveRightAfterTheStart", MenuChoice::save, false, false},
                       TypeAheadCase{"SaveWithReturnTypedAhead", MenuChoice::save, false, true},
                       TypeAheadCase{"SaveAfterTheSearch", MenuChoice::save, true, false},
                       TypeAheadCase{"ProfileRightAfterTheStart", MenuChoice::editProfile, false, false}),
    [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
