// A menu or popup of the real editor leaves the screen the moment an item is chosen: the main
// menu, the browser's Selection popup and a parameter's list. The choice comes as the window system
// delivers it, and then the test holds the message thread, as a busy machine does: before anything
// else runs, the menu's window is off the display, and the display shows where the menu was what
// the editor draws there now, the new choice included. The choice then takes effect once.
//
// A click on an item is a choice however soon after the menu opened: one a tenth of a second after
// it appeared chooses the item in each of those menus, once, as one later does.

#include "editor/MenuTestSupport.h"
#include "editor/PresetDetailsTestSupport.h"

#include "editor/browser/PresetFilter.h"
#include "editor/widgets/Menu.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"

namespace tw::test
{
namespace
{

struct ClosingCase
{
    const char* name;
    bool onBrowserPage;
    // Opens the menu, returns the list's face (null for the main menu) and says which item to
    // choose.
    std::function<Menu*(AudioEditor&, MouseDriver&, juce::String& itemText)> open;
    // What the choice, taken effect, changed: counted, it is 1.
    std::function<int (AudioEditor&, const EventLog&)> effects;
};

void PrintTo (const ClosingCase& c, std::ostream* os)
{
    *os << c.name;
}

// Clicks a list's face (the list opens a moment later) and names an item other than the chosen one.
Menu* openList (Menu& menu, MouseDriver& mouse, juce::String& itemText)
{
    mouse.click (menu);
    for (int i = 0; i < menu.getNumItems(); ++i)
        if (menu.getItemId (i) != menu.getSelectedId())
            itemText = menu.getItemText (i);
    return &menu;
}

class MenuFixture : public ProfileLibraryFixture
{
protected:
    void SetUp() override
    {
        ProfileLibraryFixture::SetUp();
        openEditorOn ({}, {});
        // The window has the display's focus, as the one a user works in: a menu that finds no
        // window of the plug-in focused closes by itself.
        ASSERT_TRUE (harness->pumpUntil (
            [this]
            {
                if (!editor().getKeyboardHome().hasKeyboardFocus (false))
                    editor().grabKeyboardFocus();
                return editor().getKeyboardHome().hasKeyboardFocus (false) && editor().getPeer()->isFocused();
            },
            10000));
        harness->pump (300);
    }
};

class MenuClosingTest : public MenuFixture, public ::testing::WithParamInterface<ClosingCase>
{
};

// A menu, and how long after its window appeared the user clicks an item.
class MenuClickTest : public MenuFixture, public ::testing::WithParamInterface<std::tuple<ClosingCase, int>>
{
};

TEST_P (MenuClickTest, AClickOnAnItemChoosesItOnceHoweverSoonAfterTheMenuOpened)
{
    const auto& [param, delayMs] = GetParam();
    if (param.onBrowserPage)
    {
        mouse().click (editor().getBrowserButton());
        harness->deliverEvents();
        ASSERT_TRUE (editor().isBrowserPageOpen());
    }
    EventLog log (editor().getGuiDispatcher(), {EventId::ApprovalFilterChanged, EventId::ToggleMidiLearn});

    juce::String itemText;
    auto* face = param.open (editor(), mouse(), itemText);
    ASSERT_TRUE (harness->pumpUntil ([this] { return openMenuWindow (editor()) != nullptr; }, 5000));
    juce::Component::SafePointer<juce::Component> window (openMenuWindow (editor()));
    auto* item = menuItem (*window, itemText);
    ASSERT_NE (item, nullptr) << itemText;

    // The pointer goes to the item and clicks it (a quick user: a tenth of a second after the menu
    // appeared, which the framework takes for the release of the press that opened it).
    harness->pump (delayMs);
    ASSERT_NE (window, nullptr) << "the menu closed by itself";
    MouseDriver menuMouse (*window);
    menuMouse.moveTo (*item);
    menuMouse.press();
    menuMouse.release();

    EXPECT_TRUE (harness->pumpUntil ([&] { return window == nullptr; }, 5000)) << "the menu stays open";
    harness->deliverEvents();
    harness->pump (60);
    harness->deliverEvents();
    if (face != nullptr)
    {
        EXPECT_EQ (face->getText(), itemText);
    }
    EXPECT_EQ (param.effects (editor(), log), 1) << "the click chose " << itemText;
}

TEST_P (MenuClosingTest, AChosenMenuLeavesTheScreenAtOnceAndTheEditorShowsTheChoice)
{
    const auto& param = GetParam();
    if (param.onBrowserPage)
    {
        mouse().click (editor().getBrowserButton());
        harness->deliverEvents();
        ASSERT_TRUE (editor().isBrowserPageOpen());
    }
    EventLog log (editor().getGuiDispatcher(), {EventId::ApprovalFilterChanged, EventId::ToggleMidiLearn});

    juce::String itemText;
    auto* face = param.open (editor(), mouse(), itemText);
    ASSERT_TRUE (harness->pumpUntil ([this] { return openMenuWindow (editor()) != nullptr; }, 5000));
    juce::Component::SafePointer<juce::Component> window (openMenuWindow (editor()));
    auto* item = menuItem (*window, itemText);
    ASSERT_NE (item, nullptr) << itemText;
    // Whatever the opening drew has reached the display.
    harness->pump (200);
    ASSERT_NE (window, nullptr) << "the menu closed by itself";

    const auto editorOnScreen = editor().getScreenBounds();
    auto area = window->getScreenBounds();
    if (face != nullptr)
        area = area.getUnion (face->getScreenBounds());
    area = area.getIntersection (editorOnScreen);
    ASSERT_FALSE (area.isEmpty());

    chooseMenuItem (editor(), *window, *item);

    // Nothing has run since the choice.
    ASSERT_NE (window, nullptr) << "the framework deletes the menu's window later";
    EXPECT_FALSE (window->isVisible());
    EXPECT_FALSE (displayShows (*window)) << "the menu's window is still on the display";
    if (face != nullptr)
    {
        EXPECT_EQ (face->getText(), itemText) << "the face shows the choice";
    }
    const auto onScreen = grabScreen (area);
    const auto drawn = editor().createComponentSnapshot (area - editorOnScreen.getPosition(), true, 1.0f);
    ASSERT_TRUE (onScreen.isValid());
    const auto folder = getSnapshotFolder();
    folder.createDirectory();
    for (const auto& [picture, suffix] : {std::pair (onScreen, "screen"), std::pair (drawn, "editor")})
    {
        const auto file =
            folder.getChildFile (juce::String ("MenuClosing-") + param.name + "-" + suffix + ".png");
        file.deleteFile();
        juce::FileOutputStream out (file);
        juce::PNGImageFormat().writeImageToStream (picture, out);
    }
    EXPECT_LE (largestDifference (onScreen, drawn, onScreen.getBounds()), 8)
        << "the display shows something else than the editor where the menu was";

    // The framework's end of the menu comes, and the choice takes effect once.
    ASSERT_TRUE (harness->pumpUntil ([&] { return window == nullptr; }, 5000));
    harness->deliverEvents();
    harness->pump (60);
    harness->deliverEvents();
    EXPECT_EQ (param.effects (editor(), log), 1);
}

const ClosingCase kMenus[] = {
    ClosingCase{"MainMenu", false,
                [] (AudioEditor& editor, MouseDriver& mouse, juce::String& itemText) -> Menu*
                {
                    // The menu opens on the press of its button.
                    mouse.moveTo (editor.getMainMenuButton (true));
                    mouse.press();
                    mouse.release();
                    itemText = "Show / Hide";
                    return nullptr;
                },
                [] (AudioEditor&, const EventLog& log) { return log.count (EventId::ToggleMidiLearn); }},
    ClosingCase{
        "SelectionPopup", true,
        [] (AudioEditor& editor, MouseDriver& mouse, juce::String& itemText)
        { return openList (findComponent<PresetFilter> (editor)->getApprovalMenu(), mouse, itemText); },
        [] (AudioEditor&, const EventLog& log) { return log.count (EventId::ApprovalFilterChanged); }},
    ClosingCase{"ParameterList", false,
                [] (AudioEditor& editor, MouseDriver& mouse, juce::String& itemText)
                {
                    auto* menu = dynamic_cast<Menu*> (
                        editor.getBoundControls (ParameterIndices::filter1Type)[0]->getComponent());
                    return openList (*menu, mouse, itemText);
                },
                [] (AudioEditor& editor, const EventLog&)
                {
                    auto* menu = dynamic_cast<Menu*> (
                        editor.getBoundControls (ParameterIndices::filter1Type)[0]->getComponent());
                    const auto& processor = editor.getAudioProcessor();
                    const int step = stepOfValue (processor.getParameterValue (ParameterIndices::filter1Type),
                                                  menu->getNumItems());
                    return step == menu->getSelectedId() - 1 ? 1 : 0;
                }}};

INSTANTIATE_TEST_SUITE_P (Menus, MenuClosingTest, ::testing::ValuesIn (kMenus),
                          [] (const auto& info) { return std::string (info.param.name); });

INSTANTIATE_TEST_SUITE_P (Menus, MenuClickTest,
                          ::testing::Combine (::testing::ValuesIn (kMenus), ::testing::Values (100, 400)),
                          [] (const auto& info)
                          {
                              return std::string (std::get<0> (info.param).name) + "After" +
                                     std::to_string (std::get<1> (info.param)) + "Ms";
                          });

} // namespace
} // namespace tw::test
