// The editor's preset side in the real editor of the real processor, whose preset manager keeps
// its library (a real SQLite file and preset files) in a scratch folder: saving, loading,
// stepping, deleting and paging through the editor's own handlers and synthesised clicks,
// preset files that are no program refused, the main menu, the synchronisation's progress
// against the local exchange server, and the browser page as a user sees it.

#include "editor/PresetDetailsTestSupport.h"

#include "common/HintText.h"
#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "core/state/ProgramState.h"
#include "editor/browser/PresetLine.h"
#include "editor/browser/PresetNameDisplay.h"
#include "editor/browser/ProfileDialog.h"
#include "editor/browser/ProgressPanel.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/MessageScreen.h"
#include "editor/widgets/OkCancelDialog.h"
#include "editor/widgets/UploadDialog.h"
#include "editor/window/Footer.h"
#include "nodes/ParameterLayout.h"
#include "support/ExchangeTestServer.h"
#include "support/HeldLock.h"
#include "support/LargeLibrary.h"
#include "support/RecordingLinkLauncher.h"

namespace tw::test
{
namespace
{

using Item = AudioEditorExtended;

class AudioEditorExtendedTest : public ProfileLibraryFixture
{
protected:
    AudioProcessor& processor() { return harness->getProcessor(); }

    // A preset file as a save writes it: the processor's program with its mix at `mix` and an
    // empty name, stored under its hash. Returns the preset's catalogue row.
    PresetRow storePreset (const juce::String& name, float mix, const juce::String& author = {})
    {
        const auto block = presetBytes (mix);
        const auto hash = presetHash (block);
        EXPECT_TRUE (writeFileAtomically (getHashedFile (folder(), hash), block.getData(), block.getSize()));
        PresetRow row;
        row.hash = hash;
        row.name = name;
        row.author = author;
        return row;
    }

    // The bytes of such a file.
    juce::MemoryBlock presetBytes (float mix)
    {
        auto program = std::make_unique<ProgramState>();
        copyProgramState (processor().getPluginState().program, *program);
        program->setValueAt (ParameterIndices::mix, mix);
        program->setName ({});
        juce::MemoryBlock block;
        writeProgramState (*program, block);
        return block;
    }

    // Catalogue rows without files, for the list alone.
    static std::vector<PresetRow> listedPresets (int count)
    {
        std::vector<PresetRow> rows;
        for (int i = 1; i <= count; ++i)
        {
            PresetRow row;
            row.hash = testHash (i);
            row.name = "Listed " + juce::String (i).paddedLeft ('0', 2);
            rows.push_back (row);
        }
        return rows;
    }

    // The shown row of that preset, or null.
    PresetLine* rowNamed (const juce::String& name)
    {
        for (int i = 0; i < kPresetsPerPage; ++i)
        {
            auto& row = editor().getPresetRow (i);
            if (row.isVisible() && row.getRecord() != nullptr && row.getRecord()->name == name)
                return &row;
        }
        return nullptr;
    }

    int shownRows()
    {
        int shown = 0;
        for (int i = 0; i < kPresetsPerPage; ++i)
            shown += editor().getPresetRow (i).isVisible() ? 1 : 0;
        return shown;
    }

    float mix() { return processor().getParameterValue (ParameterIndices::mix); }
    juce::String programName() { return processor().getProgramName (0); }

    // A change the user makes: the program is modified from then on.
    void changeProgram (float newMix)
    {
        processor().setParameterValueFromGui (ParameterIndices::mix, true, newMix);
        processor().drainParameterRing();
        ASSERT_TRUE (processor().isModified());
    }

    juce::MemoryBlock programBytes()
    {
        juce::MemoryBlock block;
        processor().getCurrentProgramStateInformation (block);
        return block;
    }

    void settle()
    {
        harness->deliverEvents();
        harness->pump (40);
        harness->deliverEvents();
    }

    UploadDialog* waitForSaveDialog()
    {
        harness->pumpUntil (
            [this]
            { return editor().getUploadDialog() != nullptr && editor().getUploadDialog()->isAsking(); },
            2000);
        return editor().getUploadDialog();
    }
};

// ---- save, load, step, delete, page -------------------------------------------------------------

TEST_F (AudioEditorExtendedTest, SavingStoresANewPresetAndAKnownOrCancelledSaveKeepsTheName)
{
    openEditorOn ({storePreset ("Slow Sweep", 0.25f)}, {});
    EventLog log (editor().getGuiDispatcher(), {EventId::ShowMessage});
    const auto firstName = programName();
    changeProgram (0.61f);

    // Save from the main menu: the dialog offers the program's name; the preset goes in shared.
    editor().mainMenuItemChosen (Item::savePresetItem);
    auto* dialog = waitForSaveDialog();
    ASSERT_NE (dialog, nullptr);
    EXPECT_EQ (dialog->getTextField().getText(), firstName);
    settle();
    for (bool mainPage : {true, false})
        EXPECT_EQ (editor().getNameDisplay (mainPage).getText(), firstName + "*")
            << "the name shows while the dialog asks for the new one";
    dialog->getTextField().setText ("Bright Sweep");
    mouse().click (dialog->getPrivateSwitch());
    mouse().click (dialog->getOkButton());
    settle();

    const auto saved = manager().getCurrentHash();
    ASSERT_TRUE (isContentHash (saved));
    EXPECT_EQ (saved, presetHash (presetBytes (0.61f))) << "the stored state does not depend on the name";
    EXPECT_TRUE (inspect().presetExists (saved));
    EXPECT_EQ (inspect().getPreset (saved).name, "Bright Sweep");
    EXPECT_EQ (programName(), "Bright Sweep");
    EXPECT_FALSE (processor().isModified());
    EXPECT_EQ (editor().getNameDisplay (true).getText(), "Bright Sweep");
    auto* row = rowNamed ("Bright Sweep");
    ASSERT_NE (row, nullptr) << "the list shows the new preset";
    EXPECT_TRUE (row->isCurrent());
    // The manager posts the thanks; the editor posts nothing of its own.
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0].text, HintText::get (HintId::PresetAddedShared));

    // The same program again: known, nothing asked, the name stays.
    log.clear();
    editor().mainMenuItemChosen (Item::savePresetItem);
    settle();
    EXPECT_EQ (editor().getUploadDialog(), nullptr);
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0].text,
               "Preset Already Known\nThis preset is already in your library. It is listed as "
               "\"Bright Sweep\".")
        << "the message names the preset the library holds";
    EXPECT_EQ (programName(), "Bright Sweep");

    // A cancelled save leaves the name and the changes as they were, and says nothing.
    log.clear();
    changeProgram (0.7f);
    editor().mainMenuItemChosen (Item::savePresetItem);
    dialog = waitForSaveDialog();
    ASSERT_NE (dialog, nullptr);
    settle();
    EXPECT_EQ (programName(), "Bright Sweep");
    EXPECT_EQ (editor().getNameDisplay (true).getText(), "Bright Sweep*");
    mouse().click (dialog->getCancelButton());
    settle();
    EXPECT_EQ (programName(), "Bright Sweep");
    EXPECT_TRUE (processor().isModified());
    EXPECT_EQ (editor().getNameDisplay (false).getText(), "Bright Sweep*");
    EXPECT_TRUE (log.entries.empty());
    EXPECT_EQ (manager().getCurrentHash(), saved);
}

TEST_F (AudioEditorExtendedTest, RowsLoadAndTheArrowsStepThroughTheListAskingFirstWhenModified)
{
    openEditorOn ({storePreset ("Alpha", 0.1f), storePreset ("Bravo", 0.2f), storePreset ("Charlie", 0.3f)},
                  {});
    EventLog log (editor().getGuiDispatcher(), {EventId::MidiLearnOff, EventId::ShowHint});

    mouse().click (editor().getBrowserButton());
    settle();
    EXPECT_TRUE (editor().isBrowserPageOpen());
    EXPECT_FALSE (editor().getBackground().isVisible());
    EXPECT_EQ (log.count (EventId::MidiLearnOff), 1) << "MIDI learn ends with the main page";
    EXPECT_EQ (shownRows(), 3);
    EXPECT_EQ (editor().getPageLabel().getText(), "Page 1/1");
    EXPECT_TRUE (editor().getMorePresetsLabel().isVisible());
    EXPECT_EQ (editor().getMorePresetsLabel().getPosition(), juce::Point<int> (100, 64 + 24 * 3 + 5));

    auto* bravo = rowNamed ("Bravo");
    ASSERT_NE (bravo, nullptr);
    mouse().doubleClick (*bravo);
    settle();
    EXPECT_FLOAT_EQ (mix(), 0.2f);
    EXPECT_EQ (programName(), "Bravo");
    EXPECT_EQ (manager().getCurrentHash(), bravo->getRecord()->hash);
    EXPECT_TRUE (bravo->isCurrent());
    EXPECT_FALSE (processor().isModified());

    // Unchanged: the next preset of the list loads at once.
    mouse().click (editor().getStepButton (false, true));
    settle();
    EXPECT_FLOAT_EQ (mix(), 0.3f);
    EXPECT_EQ (programName(), "Charlie");
    EXPECT_EQ (editor().getNameDisplay (true).getText(), "Charlie");

    // Changed: the user is asked first, and nothing loads until Yes.
    changeProgram (0.9f);
    mouse().click (editor().getStepButton (false, false));
    settle();
    auto& question = *editor().getConfirmationDialog();
    ASSERT_TRUE (question.isAsking());
    EXPECT_EQ (question.getTitle(), "Attention");
    EXPECT_FLOAT_EQ (mix(), 0.9f);
    mouse().click (question.getYesButton());
    settle();
    EXPECT_FLOAT_EQ (mix(), 0.2f);
    EXPECT_EQ (programName(), "Bravo");

    // The main page's arrows do the same.
    mouse().click (editor().getCloseButton());
    settle();
    EXPECT_FALSE (editor().isBrowserPageOpen());
    EXPECT_TRUE (editor().getBackground().isVisible());
    mouse().click (editor().getStepButton (true, false));
    settle();
    EXPECT_EQ (programName(), "Alpha");
    EXPECT_FLOAT_EQ (mix(), 0.1f);
    mouse().click (editor().getStepButton (true, false));
    settle();
    EXPECT_EQ (programName(), "Alpha") << "nothing before the first preset";
    for (const auto& entry : log.entries)
        EXPECT_FALSE (entry.text.startsWith ("Unable to load preset")) << "every file was a program";
}

// Every way of replacing a modified program asks the one question, and replaces only on Yes.
TEST_F (AudioEditorExtendedTest, EveryPathThatReplacesAModifiedProgramAsksFirstAndLoadsOnlyOnYes)
{
    openEditorOn ({storePreset ("Alpha", 0.1f), storePreset ("Bravo", 0.2f)}, {});
    mouse().click (editor().getBrowserButton());
    settle();
    auto& question = *editor().getConfirmationDialog();

    struct Path
    {
        const char* name;
        std::function<void()> replace;
        std::function<bool()> replaced;
    };
    const std::vector<Path> paths{
        {"double click on a row", [this] { mouse().doubleClick (*rowNamed ("Bravo")); },
         [this] { return programName() == "Bravo"; }},
        {"the previous arrow", [this] { mouse().click (editor().getStepButton (false, false)); },
         [this] { return programName() == "Alpha"; }},
        {"New from the main menu", [this] { editor().mainMenuItemChosen (Item::newPresetItem); },
         [this] { return programName() == "Init"; }},
    };
    for (const auto& path : paths)
    {
        SCOPED_TRACE (path.name);
        changeProgram (0.9f);
        processor().changeProgramName (0, "Edited");
        settle();

        // No keeps the program and its changes.
        path.replace();
        settle();
        ASSERT_TRUE (question.isAsking());
        EXPECT_EQ (question.getTitle(), "Attention");
        EXPECT_EQ (question.getMessage(),
                   "If you load a new preset, you will lose all changes to the current preset.\n\nProceed?");
        EXPECT_FLOAT_EQ (mix(), 0.9f);
        mouse().click (question.getNoButton());
        settle();
        EXPECT_FALSE (question.isAsking());
        EXPECT_FLOAT_EQ (mix(), 0.9f);
        EXPECT_EQ (programName(), "Edited");
        EXPECT_TRUE (processor().isModified());

        // Yes replaces it.
        path.replace();
        settle();
        ASSERT_TRUE (question.isAsking());
        mouse().click (question.getYesButton());
        settle();
        harness->pumpUntil ([&] { return path.replaced(); }, 2000);
        EXPECT_TRUE (path.replaced()) << programName();
        EXPECT_FALSE (processor().isModified());
    }

    // Unmodified, a double click loads at once.
    mouse().doubleClick (*rowNamed ("Alpha"));
    settle();
    EXPECT_FALSE (question.isAsking());
    EXPECT_EQ (programName(), "Alpha");
}

TEST_F (AudioEditorExtendedTest, PagingButtonsMoveWithinThePagesAndDeletingAsksAndKeepsAPageOnShow)
{
    auto rows = listedPresets (39); // 19 + 19 + 1
    PresetRow shared;
    shared.hash = testHash (99);
    shared.name = "Shared One";
    shared.author = "Alice";
    rows.insert (rows.begin(), shared);
    manager().filter.approvalFilter = ApprovalFilter::all;
    openEditorOn (rows, {});
    mouse().click (editor().getBrowserButton());
    settle();

    auto pageShown = [this] { return editor().getPageLabel().getText(); };
    auto click = [this] (int button)
    {
        mouse().click (editor().getPagingButton (button));
        settle();
    };
    EXPECT_EQ (pageShown(), "Page 1/3");
    EXPECT_EQ (shownRows(), 19);
    EXPECT_FALSE (editor().getMorePresetsLabel().isVisible());
    click (1);
    EXPECT_EQ (pageShown(), "Page 1/3") << "no page before the first";
    click (2);
    EXPECT_EQ (pageShown(), "Page 2/3");
    click (3);
    EXPECT_EQ (pageShown(), "Page 3/3");
    EXPECT_EQ (shownRows(), 2);
    EXPECT_EQ (editor().getMorePresetsLabel().getPosition(), juce::Point<int> (100, 64 + 24 * 2 + 5));
    click (2);
    EXPECT_EQ (pageShown(), "Page 3/3") << "no page after the last";
    click (0);
    EXPECT_EQ (pageShown(), "Page 1/3");

    // A published preset is not offered for deletion.
    editor().deletePreset (shared.hash);
    EXPECT_FALSE (editor().getConfirmationDialog()->isAsking());

    // The last page's own presets go after a Yes; the list keeps a page on show.
    click (3);
    for (int i = 0; i < 2; ++i)
    {
        auto& last = editor().getPresetRow (shownRows() - 1);
        const auto hash = last.getRecord()->hash;
        mouse().moveTo (last);
        mouse().click (last.getDeleteButton());
        settle();
        ASSERT_TRUE (editor().getConfirmationDialog()->isAsking());
        EXPECT_EQ (editor().getConfirmationDialog()->getTitle(), "Delete Preset");
        EXPECT_EQ (editor().getConfirmationDialog()->getMessage(),
                   "Do you really want to delete this preset?\n\n\"" + last.getRecord()->name + "\"");
        mouse().click (editor().getConfirmationDialog()->getYesButton());
        settle();
        EXPECT_FALSE (inspect().presetExists (hash));
    }
    EXPECT_EQ (pageShown(), "Page 2/2") << "the emptied last page gave way to the one before";
    EXPECT_EQ (shownRows(), 19);
}

// ---- preset files that are no program ----------------------------------------------------------

// Where the bytes go: under their own hash, under another one (a file that is not what its name
// says), nowhere (a missing file) or nowhere with a folder in the file's place (unreadable).
enum class Placement
{
    ownHash,
    otherHash,
    missing,
    folderInItsPlace
};

struct FileCase
{
    const char* name;
    uint32_t version;
    size_t size;
    const char* hint; // empty: the file loads
    Placement placement = Placement::ownHash;
};

juce::MemoryBlock fileBytes (const FileCase& c)
{
    juce::MemoryBlock block (c.size, true);
    for (int i = 0; i < 4 && (size_t)i < c.size; ++i)
        static_cast<uint8_t*> (block.getData())[i] = (uint8_t)(c.version >> (8 * i));
    return block;
}

class RefusedPresetFileTest : public AudioEditorExtendedTest, public ::testing::WithParamInterface<FileCase>
{
};

TEST_P (RefusedPresetFileTest, OnlyAProgramLoadsAndAnythingElseLeavesTheProgramAndSaysWhy)
{
    const auto& c = GetParam();
    PresetRow row;
    const auto bytes = fileBytes (c);
    row.hash = c.placement == Placement::ownHash ? presetHash (bytes) : testHash (7);
    row.name = "Odd File";
    const auto file = getHashedFile (folder(), row.hash);
    if (c.placement == Placement::folderInItsPlace)
    {
        ASSERT_TRUE (file.createDirectory());
    }
    else if (c.placement != Placement::missing)
    {
        ASSERT_TRUE (writeFileAtomically (file, bytes.getData(), bytes.getSize()));
    }
    openEditorOn ({row}, {});
    changeProgram (0.42f);
    const auto before = programBytes();
    const auto nameBefore = programName();
    const auto currentBefore = manager().getCurrentHash();
    EventLog log (editor().getGuiDispatcher(), {EventId::ShowHint, EventId::CurrentPresetChanged});
    // What the hint line was told about the file (other hints, such as the about line, may arrive).
    auto refusals = [&log]
    {
        juce::StringArray texts;
        for (const auto& entry : log.entries)
            if (entry.id == EventId::ShowHint && entry.text.startsWith ("Unable to load preset"))
                texts.add (entry.text);
        return texts;
    };

    editor().getGuiDispatcher().post (StringEvent (EventId::LoadPreset, row.hash), false);
    settle();

    if (juce::String (c.hint).isEmpty())
    {
        EXPECT_EQ (programName(), "Odd File");
        EXPECT_EQ (manager().getCurrentHash(), row.hash);
        EXPECT_FLOAT_EQ (mix(), 0.0f) << "the file's values";
        EXPECT_TRUE (refusals().isEmpty());
        EXPECT_EQ (log.count (EventId::CurrentPresetChanged), 1);
        return;
    }
    EXPECT_TRUE (programBytes() == before);
    EXPECT_EQ (programName(), nameBefore);
    EXPECT_TRUE (processor().isModified());
    EXPECT_EQ (manager().getCurrentHash(), currentBefore);
    EXPECT_EQ (log.count (EventId::CurrentPresetChanged), 0);
    EXPECT_EQ (refusals(), juce::StringArray (c.hint));
}

INSTANTIATE_TEST_SUITE_P (
    Files, RefusedPresetFileTest,
    ::testing::Values (FileCase{"VersionOne", 1, kProgramStateBytes, ""},
                       FileCase{"VersionZeroConverted", 0, kProgramStateV0Bytes, ""},
                       FileCase{"Truncated", 1, kProgramStateBytes - 1, Item::kDamagedPresetHint},
                       FileCase{"OneByteLong", 1, kProgramStateBytes + 1, Item::kDamagedPresetHint},
                       FileCase{"VersionZeroOfTheNewSize", 0, kProgramStateBytes, Item::kDamagedPresetHint},
                       FileCase{"NewerVersion", 2, kProgramStateBytes, Item::kNewerPresetHint},
                       FileCase{"Empty", 0, 0, Item::kDamagedPresetHint},
                       FileCase{"Huge", 1, 4 << 20, Item::kDamagedPresetHint},
                       FileCase{"NotWhatItsHashNames", 1, kProgramStateBytes, Item::kDamagedPresetHint,
                                Placement::otherHash},
                       FileCase{"Missing", 1, kProgramStateBytes, Item::kMissingPresetHint,
                                Placement::missing},
                       FileCase{"Unreadable", 1, kProgramStateBytes, Item::kUnreadablePresetHint,
                                Placement::folderInItsPlace}),
    [] (const auto& info) { return std::string (info.param.name); });

// ---- the main menu ----------------------------------------------------------------------------------

struct MenuLine
{
    bool heading;
    juce::String text;
    int id;
    bool enabled;
    bool operator== (const MenuLine&) const = default;
};

void PrintTo (const MenuLine& line, std::ostream* os)
{
    *os << (line.heading ? "[" : "") << line.text << (line.heading ? "]" : "") << " " << line.id
        << (line.enabled ? "" : " (disabled)");
}

std::vector<MenuLine> linesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuLine> lines;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        lines.push_back (
            {item.isSectionHeader, item.text, item.isSectionHeader ? 0 : item.itemID, item.isEnabled});
    }
    return lines;
}

TEST_F (AudioEditorExtendedTest, TheMainMenuHasItsItemsPerPageAndEachItemDoesItsOneThing)
{
    openEditorOn ({}, {});
    const std::vector<MenuLine> mainPage{{true, "Preset", 0, true},
                                         {false, "New", 1, true},
                                         {false, "Save", 2, true},
                                         {true, "Online Preset Library", 0, true},
                                         {false, "Sync", 3, true},
                                         {false, "Edit Author Profile", 4, true},
                                         {true, "MIDI Learn", 0, true},
                                         {false, "Show / Hide", 5, true},
                                         {true, "Web", 0, true},
                                         {false, "Help / Tutorials", 6, true},
                                         {false, "Check for Updates", 7, true}};
    EXPECT_EQ (linesOf (editor().createMainMenu (true)), mainPage);
    auto browserPage = mainPage;
    browserPage.erase (browserPage.begin() + 6, browserPage.begin() + 8);
    browserPage.erase (browserPage.begin() + 1);
    EXPECT_EQ (linesOf (editor().createMainMenu (false)), browserPage);

    // While a pass runs, the sync item says so and cannot be chosen; a request then is ignored.
    editor().syncStarted();
    auto busy = linesOf (editor().createMainMenu (true));
    EXPECT_EQ (busy[4], (MenuLine{false, "Syncing...", 3, false}));

    // Each item's event, and the two web pages through the shell-free opener.
    std::vector<juce::StringArray> launched;
    editor().getLinkOpener().setLauncher (std::make_unique<RecordingLinkLauncher> (launched));
    EventLog log (editor().getGuiDispatcher(), {EventId::NewPreset, EventId::SavePreset, EventId::SyncPresets,
                                                EventId::EditProfile, EventId::ToggleMidiLearn});
    for (int id : {0, 99, 1, 3, 4, 5, 6, 7})
        editor().mainMenuItemChosen (id);
    settle();
    std::vector<EventId> posted;
    for (const auto& entry : log.entries)
        posted.push_back (entry.id);
    EXPECT_EQ (posted, (std::vector<EventId>{EventId::NewPreset, EventId::SyncPresets, EventId::EditProfile,
                                             EventId::ToggleMidiLearn}));
    EXPECT_EQ (programName(), "Init");
    EXPECT_TRUE (editor().getProfileDialog().isVisible()) << "the user has a name, so the profile opens";
    EXPECT_LT (editor().getIndexOfChildComponent (&editor().getProfileDialog()),
               editor().getIndexOfChildComponent (editor().getMessageScreen()))
        << "a message about its picture shows above it";
    EXPECT_FALSE (manager().isSyncRunning());
    ASSERT_EQ (launched.size(), 2u);
    EXPECT_EQ (launched[0], juce::StringArray ("xdg-open", kProductPageUrl + "?product=" + kProductName +
                                                               "&version=" + kVersionText + "&system=linux"));
    EXPECT_EQ (launched[1], juce::StringArray ("xdg-open", kUpdateCheckUrl));
    editor().syncFinished();
    mouse().click (editor().getProfileDialog().getCancelButton());

    // Both menu buttons open their menu on the press, before any release.
    for (bool onMainPage : {true, false})
    {
        if (!onMainPage)
            editor().openBrowserPage();
        mouse().moveTo (editor().getMainMenuButton (onMainPage));
        mouse().press();
        harness->pump (60);
        EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus()) << (onMainPage ? "main page" : "browser page");
        mouse().release();
        harness->pump (60);
    }
    log.clear();
    settle();
    EXPECT_TRUE (log.entries.empty()) << "a dismissed menu posts nothing";
}

// Like the exchange's endpoint, the web site is a preference: the help page, the update page and
// the footer's link follow it; an address that is no plain web address leaves the built-in one.
TEST_F (AudioEditorExtendedTest, TheWebPagesFollowTheWebSitePreference)
{
    struct Case
    {
        juce::String preference, site;
    };
    openEditorOn ({}, {});
    for (const auto& c :
         {Case{"", kBuiltInWebSite}, Case{"https://pages.example.org/", "https://pages.example.org"},
          Case{"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
          Case{"http://pages.example.org", kBuiltInWebSite}, Case{"javascript:alert(1)", kBuiltInWebSite},
          Case{"https://a.example\" ; touch x", kBuiltInWebSite}})
    {
        SCOPED_TRACE (c.preference.toStdString());
        ASSERT_TRUE (Preferences (manager().getSettings().preferencesFile).write (kWebSiteKey, c.preference));
        harness->openEditor(); // the footer's link is set when the editor attaches
        std::vector<juce::StringArray> launched;
        editor().getLinkOpener().setLauncher (std::make_unique<RecordingLinkLauncher> (launched));
        editor().mainMenuItemChosen (Item::helpPageItem);
        editor().mainMenuItemChosen (Item::updatePageItem);
        ASSERT_EQ (launched.size(), 2u);
        EXPECT_EQ (launched[0][1], productPageUrlOf (c.site) + "?product=" + kProductName +
                                       "&version=" + kVersionText + "&system=linux");
        EXPECT_EQ (launched[1][1], updateCheckUrlOf (c.site));
        EXPECT_EQ (editor().getFooter().getUpdateLink().getLink(), updateCheckUrlOf (c.site));
    }
}

TEST_F (AudioEditorExtendedTest, AnEmptyLibraryListsNothingAndEditProfileWithoutANameSaysWhenItCan)
{
    ASSERT_TRUE (Preferences (manager().getSettings().preferencesFile).write (kUsernameKey, ""));
    openEditorOn ({}, {});
    EXPECT_EQ (shownRows(), 0);
    EXPECT_EQ (editor().getPageLabel().getText(), "Page 1/1");
    EXPECT_TRUE (editor().getMorePresetsLabel().isVisible());
    EXPECT_EQ (editor().getMorePresetsLabel().getY(), 69);

    EventLog log (editor().getGuiDispatcher(), {EventId::ShowMessage});
    editor().mainMenuItemChosen (Item::editProfileItem);
    settle();
    EXPECT_FALSE (editor().getProfileDialog().isVisible());
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0].text, HintText::get (HintId::EditProfileNotice));
}

// ---- the library's first use ---------------------------------------------------------------------

// The library's first use (unpacking the factory library the plug-in carries) does not hold up an
// editor opened before it: the editor comes up with an empty list and the progress panel, the
// unpacking runs on a thread of its own once the window is on screen (an editor that is only
// built, as a host's scan builds one, unpacks nothing), and then the list shows the factory
// presets.
TEST_F (AudioEditorExtendedTest, ConcurrentFirstUseUnpacksBehindTheOpenEditorThenListsTheFactoryPresets)
{
    ASSERT_FALSE (getDatabaseFile (folder()).existsAsFile());
    const auto folderBefore = folder().exists();
    harness->openEditor (false);
    EXPECT_FALSE (editor().isLibraryReady());
    EXPECT_TRUE (editor().getProgressPanel().isVisible());
    EXPECT_EQ (shownRows(), 0);

    // Built, its timers running, but not on screen.
    harness->pump (300);
    EXPECT_TRUE (editor().isOpeningAwaitingWindow());
    EXPECT_FALSE (manager().isLibraryOpening());
    EXPECT_EQ (folder().exists(), folderBefore);
    EXPECT_FALSE (getDatabaseFile (folder()).existsAsFile());

    editor().addToDesktop (0);
    editor().setVisible (true);
    ASSERT_TRUE (harness->pumpUntil ([this] { return editor().isLibraryReady(); }, 20000));
    EXPECT_FALSE (editor().isOpeningAwaitingWindow());
    EXPECT_FALSE (editor().getProgressPanel().isVisible());
    EXPECT_TRUE (getDatabaseFile (folder()).existsAsFile());
    EXPECT_TRUE (manager().isLibraryOpen());
    EXPECT_EQ (shownRows(), kPresetsPerPage);
    EXPECT_TRUE (editor().getPageLabel().getText().startsWith ("Page "));

    // A second editor finds the library open and lists at once.
    harness->closeEditor();
    harness->openEditor (false);
    EXPECT_TRUE (editor().isLibraryReady());
    EXPECT_FALSE (editor().getProgressPanel().isVisible());
    EXPECT_EQ (shownRows(), kPresetsPerPage);
}

// A first use that fails is reported, and the editor stops waiting for it: the panel goes and the
// list stays empty.
TEST_F (AudioEditorExtendedTest, ConcurrentFirstUseThatFailsIsReportedAndLeavesAnEmptyList)
{
    // A file where the presets folder should be: nothing can be unpacked there.
    ASSERT_TRUE (folder().replaceWithText ("in the way"));
    // The first use starts once the window shows, which may be while the window opens: the
    // message is read from the screen that shows it.
    harness->openEditor (true);
    ASSERT_TRUE (harness->pumpUntil ([this] { return editor().isLibraryReady(); }, 20000));
    settle();
    EXPECT_FALSE (editor().getProgressPanel().isVisible());
    EXPECT_EQ (shownRows(), 0);
    auto* screen = editor().getMessageScreen();
    ASSERT_TRUE (screen != nullptr && screen->isVisible());
    EXPECT_EQ (screen->getTitle(), "Can't Unpack Factory Presets") << screen->getBody();
}

// ---- the library's opening ------------------------------------------------------------------------

// Another program holds the library locked when the editor opens: the window comes up and its
// timers run all the same (the library is never opened on the message thread), the message is
// titled as a lock, names the file and the program and stays on screen (no shorter "database is
// locked" replaces it), the browser says "locked" and lists nothing (nor says the library is
// empty), what the user asks of the library says why it cannot be done, an editor opened again
// meanwhile says "locked" at once, and once the lock is gone the library lists by itself and the
// message saying it is locked goes.
TEST_F (AudioEditorExtendedTest, ConcurrentOpeningOfALockedLibraryShowsLockedThenTheList)
{
    auto settings = manager().getSettings();
    settings.libraryLockWaitMs = 100;
    ASSERT_TRUE (manager().configure (settings));
    fillLibrary (listedPresets (3), {});
    const auto path = getDatabaseFile (folder()).getFullPathName();
    HeldLock lock (HeldLock::exclusiveTransaction (getDatabaseFile (folder())));

    harness->openEditor (false);
    {
        EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage, EventId::ShowHint});
        EXPECT_FALSE (editor().isLibraryReady());
        editor().openBrowserPage();
        editor().addToDesktop (0);
        editor().setVisible (true);
        auto& status = editor().getProgressPanel().getStatusLabel();
        ASSERT_TRUE (
            harness->pumpUntil ([&] { return status.getText().startsWith (Item::kLockedStatus); }, 20000));
        EXPECT_TRUE (harness->waitForRefreshTicks (3));
        settle();
        harness->snapshot ("PresetBrowserLocked");

        EXPECT_TRUE (editor().getProgressPanel().isVisible());
        EXPECT_EQ (shownRows(), 0);
        EXPECT_FALSE (editor().getMorePresetsLabel().isVisible()) << "nothing says the library is empty";
        EXPECT_EQ (editor().getPageLabel().getText(), "");
        auto* screen = editor().getMessageScreen();
        ASSERT_TRUE (screen != nullptr && screen->isVisible());
        EXPECT_EQ (screen->getTitle(), Database::kLockedTitle);
        EXPECT_TRUE (
            screen->getBody().startsWith ("The preset library " + path + " is locked by another program"))
            << screen->getBody();
        ASSERT_EQ (messages.count (EventId::ShowMessage), 1);

        const auto nameBefore = programName();
        editor().stepPreset (true);
        editor().mainMenuItemChosen (Item::savePresetItem);
        settle();
        juce::StringArray said;
        for (const auto& entry : messages.entries)
            said.add (entry.text);
        EXPECT_TRUE (said.contains (Item::kLibraryLockedHint)) << said.joinIntoString ("|");
        // Read after the message shown.
        ASSERT_EQ (screen->getNumWaiting(), 1);
        screen->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        EXPECT_EQ (screen->getTitle(), "Preset Library Locked");
        EXPECT_TRUE (screen->getBody().contains (path)) << screen->getBody();
        EXPECT_EQ (programName(), nameBefore) << "the refused save left the program's name alone";
    }

    harness->closeEditor();
    harness->openEditor (false);
    EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage});
    EXPECT_FALSE (editor().isLibraryReady());
    EXPECT_TRUE (editor().getProgressPanel().isVisible());
    EXPECT_TRUE (editor().getProgressPanel().getStatusLabel().getText().startsWith (Item::kLockedStatus));
    EXPECT_FALSE (lock.isReleased());
    editor().mainMenuItemChosen (Item::savePresetItem);
    settle();
    auto* screen = editor().getMessageScreen();
    ASSERT_TRUE (screen != nullptr && screen->isVisible());
    EXPECT_EQ (screen->getTitle(), Database::kLockedTitle);

    lock.release();
    ASSERT_TRUE (harness->pumpUntil ([this] { return editor().isLibraryReady(); }, 20000));
    settle();
    EXPECT_EQ (shownRows(), 3);
    EXPECT_FALSE (editor().getProgressPanel().isVisible());
    EXPECT_EQ (editor().getPageLabel().getText(), "Page 1/1");
    EXPECT_EQ (messages.count (EventId::ShowMessage), 1) << "the refused save's, and nothing since";
    EXPECT_FALSE (screen->isVisible()) << "what said the library is locked is gone with the lock";
}

// A damaged library of 10,000 presets is salvaged on the opening's own thread: the window comes
// up and its timers run while the opening cannot even begin (another instance holds the start of
// the library, as a salvage there does), then the salvaged presets are listed and the message
// says where the old file is. While it waits, the browser, Save and the profile say at once that
// another program is repairing the library, not only once the opening's wait (30 s) is over.
TEST_F (AudioEditorExtendedTest, ConcurrentOpeningOfADamagedLargeLibraryNeverHoldsTheWindowUp)
{
    ASSERT_TRUE (copyLargeLibrary (folder(), 10000, true));
    {
        HeldLock startUp (HeldLock::libraryStartUp (folder()));
        harness->openEditor (false);
        EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage});
        editor().addToDesktop (0);
        editor().setVisible (true);
        EXPECT_TRUE (harness->waitForRefreshTicks (3));
        EXPECT_FALSE (startUp.isReleased()) << "the window waited for the library";
        EXPECT_FALSE (editor().isLibraryReady());
        EXPECT_TRUE (manager().isLibraryOpening());
        EXPECT_TRUE (editor().getProgressPanel().isVisible());
        auto& status = editor().getProgressPanel().getStatusLabel();
        ASSERT_TRUE (
            harness->pumpUntil ([&] { return status.getText().startsWith (Item::kRepairingStatus); }, 20000))
            << status.getText();
        EXPECT_FALSE (startUp.isReleased());
        editor().openBrowserPage();
        settle();
        harness->snapshot ("PresetBrowserRepairing");
        editor().mainMenuItemChosen (Item::savePresetItem);
        editor().mainMenuItemChosen (Item::editProfileItem);
        settle();
        ASSERT_EQ (messages.entries.size(), 2u);
        for (const auto& message : messages.entries)
            EXPECT_TRUE (message.text.startsWith ("Preset Library Being Repaired\n")) << message.text;
        // Read, as the user does.
        auto* said = editor().getMessageScreen();
        for (int read = 0; said != nullptr && said->isVisible() && read < 2; ++read)
            said->keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    }

    ASSERT_TRUE (harness->pumpUntil ([this] { return editor().isLibraryReady(); }, 120000));
    settle();
    auto* screen = editor().getMessageScreen();
    ASSERT_TRUE (screen != nullptr && screen->isVisible());
    EXPECT_EQ (screen->getTitle(), "Preset Library Damaged") << screen->getBody();
    editor().openBrowserPage();
    EXPECT_EQ (shownRows(), kPresetsPerPage);
    const auto pages =
        editor().getPageLabel().getText().fromFirstOccurrenceOf ("/", false, false).getIntValue();
    EXPECT_GT (pages, 100) << editor().getPageLabel().getText();
}

// The browser's first list is read with the library, on the opening's thread: the message thread
// that shows it reads nothing of the file, so another program that locks the file the moment the
// opening ends costs the first list nothing.
TEST_F (AudioEditorExtendedTest, ConcurrentTheFirstListIsReadOnTheOpeningsThread)
{
    fillLibrary (listedPresets (45), {});
    harness->openEditor (false);
    EventLog messages (editor().getGuiDispatcher(), {EventId::ShowMessage});
    editor().openBrowserPage();
    editor().addToDesktop (0);
    editor().setVisible (true);
    ASSERT_TRUE (harness->pumpUntil ([this] { return manager().isLibraryOpening(); }, 20000));

    // The message loop stands still until the opening has opened the library.
    for (int waitedMs = 0; waitedMs < 20000 && !manager().isLibraryOpen(); waitedMs += 2)
        juce::Thread::sleep (2);
    ASSERT_TRUE (manager().isLibraryOpen());
    HeldLock lock (HeldLock::exclusiveTransaction (getDatabaseFile (folder())));

    ASSERT_TRUE (harness->pumpUntil ([this] { return editor().isLibraryReady(); }, 20000));
    settle();
    EXPECT_EQ (shownRows(), kPresetsPerPage);
    EXPECT_EQ (editor().getPageLabel().getText(), "Page 1/3");
    EXPECT_EQ (messages.count (EventId::ShowMessage), 0);
}

// A host that closes the editor and deletes the plug-in while the library waits for another
// program's lock: both end without waiting for the lock.
TEST_F (AudioEditorExtendedTest, ConcurrentClosingWhileTheLibraryIsLockedEndsWithoutWaiting)
{
    auto settings = manager().getSettings();
    settings.libraryLockWaitMs = 100;
    ASSERT_TRUE (manager().configure (settings));
    fillLibrary (listedPresets (3), {});
    HeldLock lock (HeldLock::exclusiveTransaction (getDatabaseFile (folder())));
    harness->openEditor (false);
    editor().addToDesktop (0);
    editor().setVisible (true);
    ASSERT_TRUE (harness->pumpUntil ([this] { return manager().isLibraryLocked(); }, 20000));

    harness.reset();
    EXPECT_FALSE (lock.isReleased()) << "the plug-in waited for the other program's lock";
}

// ---- the synchronisation's progress ---------------------------------------------------------------

TEST_F (AudioEditorExtendedTest, ConcurrentSyncShowsItsProgressThenTheNewListAndAClosingEditorIsLeftAlone)
{
    ExchangeTestServer server;
    ASSERT_TRUE (server.start());
    server.addAccount ("alice@example.org", "Alice", true);
    ExchangeTestServer::Preset community;
    community.name = "Server Sweep";
    community.author = "Velko";
    community.verified = true;
    server.addPreset (community, presetBytes (0.8f));

    auto settings = manager().getSettings();
    settings.web.url = server.getUrl();
    settings.web.timeOutMs = 5000;
    ASSERT_TRUE (manager().configure (settings));
    ASSERT_TRUE (Preferences (settings.preferencesFile).write (kMailKey, "alice@example.org"));
    openEditorOn ({}, {});
    editor().openBrowserPage();
    EXPECT_EQ (rowNamed ("Server Sweep"), nullptr);

    // Two waiting changes: the upload's progress is half way while the second one goes. Every
    // reply takes a while, so the pass can be watched: long enough for a refresh tick and a
    // check of the panel to fall inside each step even where painting is slow (ThreadSanitizer).
    server.injectFault (ExchangeTestServer::FaultPlan::delayed (ExchangeTestServer::Fault::SlowReply, 600),
                        -1);
    manager().queueUserInfo ("teaser", "Slow filters.");
    manager().queueUserInfo ("website", "example.org/alice");
    editor().mainMenuItemChosen (Item::syncItem);
    harness->deliverEvents();
    ASSERT_TRUE (editor().isSyncBusy());
    bool panelShown = false, statusShown = false, progressShown = false;
    const bool ended = harness->pumpUntil (
        [&]
        {
            auto& panel = editor().getProgressPanel();
            if (panel.isVisible())
            {
                panelShown = true;
                if (!statusShown && panel.getStatusLabel().getText().trim().isNotEmpty())
                {
                    statusShown = true;
                    harness->snapshot ("PresetBrowserSyncing");
                }
                progressShown = progressShown || panel.getProgressBar().getFraction() > 0.0f;
            }
            return !editor().isSyncBusy() && !manager().isSyncRunning() && !panel.isVisible();
        },
        20000);
    ASSERT_TRUE (ended);
    EXPECT_TRUE (panelShown);
    EXPECT_TRUE (statusShown);
    EXPECT_TRUE (progressShown);
    EXPECT_EQ (linesOf (editor().createMainMenu (false))[3].text, "Sync");
    EXPECT_NE (rowNamed ("Server Sweep"), nullptr) << "the list was rebuilt after the pass";
    EXPECT_EQ (server.getUser ("Alice").value_or (ExchangeTestServer::User{}).teaser, "Slow filters.");

    // An editor that closes while a pass runs hears nothing more from it.
    ASSERT_TRUE (manager().startSync());
    harness->pump (100);
    harness->closeEditor();
    ASSERT_TRUE (harness->pumpUntil ([&] { return !manager().isSyncRunning(); }, 20000));
    server.stop();
}

// ---- the page as a user sees it ------------------------------------------------------------------

TEST_F (AudioEditorExtendedTest, TheBrowserPageShowsEverythingInPlaceAndTheNameStaysPutAcrossPages)
{
    changeProgram (0.33f);
    auto rows = listedPresets (6);
    rows[1].author = "Velko";
    rows[1].verified = "1";
    rows[1].communityRating = "420";
    rows[2].userTag = "beat";
    openEditorOn (rows, {{"Velko", "Long evolving sweeps.", "", "example.org", "", "", ""}});
    harness->deliverEvents();

    const auto name = processor().getProgramName (0) + "*";
    for (bool mainPage : {true, false})
    {
        EXPECT_EQ (editor().getNameDisplay (mainPage).getText(), name) << "a modified program shows its mark";
        EXPECT_EQ (editor().getNameDisplay (mainPage).getPosition(), juce::Point<int> (374, 6));
        EXPECT_EQ (editor().getStepButton (mainPage, false).getPosition(), juce::Point<int> (356, 0));
        EXPECT_EQ (editor().getStepButton (mainPage, true).getPosition(), juce::Point<int> (573, 0));
        EXPECT_EQ (editor().getMainMenuButton (mainPage).getBounds(), juce::Rectangle<int> (889, 0, 32, 24));
    }

    const auto mainPicture = harness->snapshot ("EditorMainPageTopBar");
    mouse().click (editor().getBrowserButton());
    auto& row = *rowNamed ("Listed 02");
    mouse().moveTo (row);
    harness->pump (80);
    const auto browserPicture = harness->snapshot ("PresetBrowserPage");

    EXPECT_TRUE (editor().getPresetDetails().isVisible()) << "the preset under the mouse";
    EXPECT_EQ (editor().getPageLabel().getText(), "Page 1/1");
    // The top bar right of the page's own buttons is the same on both pages: the name and its
    // arrows do not move.
    int differing = 0;
    for (int y = 0; y < 26; ++y)
        for (int x = 300; x < 880; ++x)
            differing += mainPicture.getPixelAt (x, y) != browserPicture.getPixelAt (x, y) ? 1 : 0;
    EXPECT_EQ (differing, 0);
    // The footer lies above the page.
    for (int x : {20, 100, 900})
        EXPECT_EQ (mainPicture.getPixelAt (x, 580), browserPicture.getPixelAt (x, 580));
}

// A program the host restores (a session reopened, the standalone started again) is the library
// preset it equals: the browser opens on that preset's page with it marked, and the arrows step
// from it. The same for a new instance and for one whose manager knew another preset as current.
class RestoredPresetTest : public AudioEditorExtendedTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P (RestoredPresetTest, TheBrowserOpensOnTheRestoredPresetsPageAndTheArrowsStepFromIt)
{
    const bool newInstance = GetParam();
    std::vector<PresetRow> rows;
    for (int i = 0; i < 40; ++i) // three pages
        rows.push_back (
            storePreset ("Preset " + juce::String (i).paddedLeft ('0', 2), 0.005f + 0.01f * (float)i));
    openEditorOn (rows, {});
    EventPoster (editor().getGuiDispatcher()).post (StringEvent (EventId::LoadPreset, rows[30].hash), true);
    settle();
    ASSERT_EQ (programName(), "Preset 30");
    juce::MemoryBlock session;
    processor().getStateInformation (session);

    if (newInstance)
    {
        const auto settings = manager().getSettings();
        harness.reset();
        harness = std::make_unique<EditorHarness>();
        ASSERT_TRUE (manager().configure (settings));
    }
    else
    {
        // Another preset, on the first page, is current until the host restores the session.
        EventPoster (editor().getGuiDispatcher())
            .post (StringEvent (EventId::LoadPreset, rows[3].hash), true);
        settle();
        ASSERT_EQ (programName(), "Preset 03");
        harness->closeEditor();
    }
    processor().setStateInformation (session.getData(), (int)session.getSize());
    harness->openEditor();
    mouse().click (editor().getBrowserButton());
    settle();

    EXPECT_EQ (editor().getPageLabel().getText(), "Page 2/3");
    auto* row = rowNamed ("Preset 30");
    ASSERT_NE (row, nullptr) << "the restored preset's page is shown";
    EXPECT_TRUE (row->isCurrent());
    mouse().click (editor().getStepButton (false, true));
    settle();
    EXPECT_EQ (programName(), "Preset 31");
}

INSTANTIATE_TEST_SUITE_P (Instances, RestoredPresetTest, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "ANewInstance" : "TheSameInstance"; });

// A program restored on the message thread while the editor is open (the standalone's "Load a
// saved state...") turns the list to the restored preset's page and marks it, whether the browser
// is open or opened afterwards, and it stays so after the browser is closed and opened again.
class RestoredWhileOpenTest : public RestoredPresetTest
{
};

TEST_P (RestoredWhileOpenTest, TheBrowserShowsTheRestoredPresetsPageMarked)
{
    const bool browserOpen = GetParam();
    std::vector<PresetRow> rows;
    for (int i = 0; i < 40; ++i) // three pages
        rows.push_back (
            storePreset ("Preset " + juce::String (i).paddedLeft ('0', 2), 0.005f + 0.01f * (float)i));
    openEditorOn (rows, {});
    EventPoster (editor().getGuiDispatcher()).post (StringEvent (EventId::LoadPreset, rows[30].hash), true);
    settle();
    ASSERT_EQ (programName(), "Preset 30");
    juce::MemoryBlock session;
    processor().getStateInformation (session);
    EventPoster (editor().getGuiDispatcher()).post (StringEvent (EventId::LoadPreset, rows[3].hash), true);
    settle();
    ASSERT_EQ (programName(), "Preset 03");
    if (browserOpen)
    {
        mouse().click (editor().getBrowserButton());
        settle();
        ASSERT_EQ (editor().getPageLabel().getText(), "Page 1/3");
    }

    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    processor().setStateInformation (session.getData(), (int)session.getSize());
    settle();
    if (!browserOpen)
    {
        mouse().click (editor().getBrowserButton());
        settle();
    }
    for (int opening = 0; opening < 2; ++opening)
    {
        EXPECT_EQ (editor().getPageLabel().getText(), "Page 2/3");
        auto* row = rowNamed ("Preset 30");
        ASSERT_NE (row, nullptr) << "the restored preset's page is shown";
        EXPECT_TRUE (row->isCurrent());
        mouse().click (editor().getCloseButton());
        settle();
        mouse().click (editor().getBrowserButton());
        settle();
    }
}

INSTANTIATE_TEST_SUITE_P (Browser, RestoredWhileOpenTest, ::testing::Bool(),
                          [] (const auto& info) { return info.param ? "Open" : "OpenedAfterwards"; });

// A new preset saved from the main page is the current one, and the browser opens on its page
// with it marked.
TEST_F (AudioEditorExtendedTest, TheBrowserOpensOnANewlySavedPresetsPage)
{
    std::vector<PresetRow> rows;
    for (int i = 0; i < 40; ++i) // three pages; the new preset goes last
        rows.push_back (
            storePreset ("Preset " + juce::String (i).paddedLeft ('0', 2), 0.005f + 0.01f * (float)i));
    openEditorOn (rows, {});
    EventPoster (editor().getGuiDispatcher()).post (StringEvent (EventId::LoadPreset, rows[3].hash), true);
    settle();
    changeProgram (0.97f);

    editor().mainMenuItemChosen (Item::savePresetItem);
    auto* dialog = waitForSaveDialog();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextField().setText ("Fresh Sweep");
    mouse().click (dialog->getOkButton());
    settle();
    ASSERT_EQ (programName(), "Fresh Sweep");

    mouse().click (editor().getBrowserButton());
    settle();
    EXPECT_EQ (editor().getPageLabel().getText(), "Page 3/3");
    auto* row = rowNamed ("Fresh Sweep");
    ASSERT_NE (row, nullptr) << "the new preset's page is shown";
    EXPECT_TRUE (row->isCurrent());
}

} // namespace
} // namespace tw::test
