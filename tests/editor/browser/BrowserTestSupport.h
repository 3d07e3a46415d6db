#pragma once

// What the browser tests share: the real editor with the browser's widgets on a page of their
// own (the browser page itself is built elsewhere), wired to the processor's real preset manager,
// whose library is a real SQLite file in a scratch folder filled by the test.

#include "support/EditorHarness.h"
#include "support/LibraryOpening.h"

#include "common/EditorLayout.h"
#include "common/EditorPalette.h"
#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "editor/browser/PresetFilter.h"
#include "editor/browser/PresetLine.h"
#include "editor/browser/PresetNameDisplay.h"
#include "editor/browser/PresetPage.h"
#include "editor/browser/ProgressPanel.h"
#include "editor/widgets/OkCancelDialog.h"
#include "presets/PresetTestSupport.h"
#include "presets/library/Preferences.h"
#include "presets/manager/PresetManager.h"
#include "resources/artwork/ArtworkStyle.h"
#include "support/MessagePump.h"

#include <memory>
#include <vector>

namespace tw::test
{

using namespace EditorLayout;

// The browser's widgets where the browser page puts them, and the preset side of an editor in
// its simplest form: the rows' reports go to the manager, the filter's events become the
// manager's filter state, a delete is confirmed through the editor's dialog. It records what the
// rows asked for.
class BrowserTestPage : public juce::Component, public Control, public PresetListener
{
public:
    BrowserTestPage (AudioEditorBase& owner, PresetManager& presetManager)
        : Control (owner, this), editor (owner), manager (presetManager)
    {
        setBounds (0, 0, owner.getWidth(), owner.getHeight());
        setOpaque (true);
        for (int i = 0; i < kPresetListRows; ++i)
        {
            const auto position = presetRowPosition (i);
            rows.push_back (std::make_unique<PresetLine> (owner, *this, *this, position.x, position.y));
            rowPointers.push_back (rows.back().get());
            addChildComponent (*rows.back());
        }

        filter = std::make_unique<PresetFilter> (owner);
        filter->setTopLeftPosition (kPresetFilterPosition.x, kPresetFilterPosition.y);
        addAndMakeVisible (*filter);

        progress = std::make_unique<ProgressPanel> (owner, 418, 22);
        progress->setTopLeftPosition (216, 529);
        addChildComponent (*progress);

        nameDisplay = std::make_unique<PresetNameDisplay> (owner, 202, 13);
        nameDisplay->setTopLeftPosition ((owner.getWidth() - 202) / 2, 6);
        addAndMakeVisible (*nameDisplay);

        for (auto id : {EventId::NameSearchChanged, EventId::AuthorSearchChanged, EventId::TagFilterChanged,
                        EventId::RatingFilterChanged, EventId::ApprovalFilterChanged, EventId::DeletePreset})
            subscribe (id);
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (Artwork::Palette::windowTop());
        Artwork::drawPanel (g, juce::Rectangle<float> (3.0f, 58.0f, 612.0f, 464.0f));
    }

    // ---- the editor's part of the preset side, as simple as it gets ----------------------------

    void handleEvent (const Event& event) override
    {
        if (event.id == EventId::DeletePreset)
        {
            manager.deletePreset (event.getString());
            refreshPresetList (false);
        }
        else if (applyFilterEvent (manager.filter, event))
        {
            refreshPresetList (true);
        }
    }

    void loadPreset (const juce::String& hash, const juce::String& name) override
    {
        loads.add (hash + " " + name);
    }
    bool setPresetTag (const juce::String& hash, int tag) override
    {
        return manager.setPresetTag (hash, tag);
    }
    bool setPresetRating (const juce::String& hash, int rating) override
    {
        ratingsReported.push_back (rating);
        return manager.setPresetRating (hash, rating);
    }
    bool setPresetPrivate (const juce::String& hash, bool isPrivate) override
    {
        return manager.setPresetPrivate (hash, isPrivate);
    }
    bool renameQueuedPreset (const juce::String& hash, const juce::String& name) override
    {
        renames.add (hash + " " + name);
        return manager.renameQueuedPreset (hash, name);
    }
    bool canRenamePreset (const juce::String& hash) override { return manager.isPresetRenamable (hash); }
    bool isPresetUploading (const juce::String& hash) override { return manager.isPresetUploading (hash); }
    void showPresetFamily (const juce::String& hash) override
    {
        manager.showPresetFamily (hash);
        refreshPresetList (false);
    }
    void showPresetDetails (const PresetRecord* record) override
    {
        detailsShown.add (record != nullptr ? record->name : juce::String ("(none)"));
    }
    void deletePreset (const juce::String& hash) override
    {
        if (!isOfferedForDeletion (hash, manager.getPreset (hash)))
            return;
        editor.getConfirmationDialog()->show ("Delete Preset", "Do you really want to delete this preset?",
                                              std::make_unique<StringEvent> (EventId::DeletePreset, hash),
                                              nullptr, true);
    }
    void refreshPresetList (bool jumpToCurrent) override
    {
        choosePresetPage (manager, jumpToCurrent);
        shownRows = showPresetPage (manager, rowPointers);
        ++refreshes;
    }
    void showFilterState (const PresetFilterState& state) override
    {
        filter->setFilterState (state.authorSearch, state.nameSearch, state.approvalFilter, state.tagFilter,
                                state.ratingFilter);
    }

    // ---- what the tests look at ----------------------------------------------------------------

    PresetLine& row (int i) { return *rows[(size_t)i]; }
    // The names of the rows on show, top to bottom.
    juce::StringArray shownNames() const
    {
        juce::StringArray names;
        for (const auto& line : rows)
            if (line->isVisible() && line->getRecord() != nullptr)
                names.add (line->getRecord()->name);
        return names;
    }
    // The row showing a preset of that name, or null.
    PresetLine* rowNamed (const juce::String& name)
    {
        for (auto& line : rows)
            if (line->isVisible() && line->getRecord() != nullptr && line->getRecord()->name == name)
                return line.get();
        return nullptr;
    }

    AudioEditorBase& editor;
    PresetManager& manager;
    std::vector<std::unique_ptr<PresetLine>> rows;
    std::vector<PresetLine*> rowPointers;
    std::unique_ptr<PresetFilter> filter;
    std::unique_ptr<ProgressPanel> progress;
    std::unique_ptr<PresetNameDisplay> nameDisplay;

    int refreshes = 0;
    int shownRows = 0;
    juce::StringArray loads, renames, detailsShown;
    std::vector<int> ratingsReported;
};

// The real editor in a window, its processor's preset manager opened on a scratch library that
// the test fills, and the browser's widgets on a page over the main page.
class BrowserFixture : public EditorFixture
{
protected:
    static constexpr const char* kUserName = "Wren";

    // The editor opens once the manager points at the scratch library (openLibrary): an open
    // editor has the library opened already.
    void SetUp() override { editorHarness = std::make_unique<EditorHarness>(); }

    // Fills the library before the manager first opens it: the requests first (which add their
    // presets as the user's own, as a save does), then the rows.
    void openLibrary (const std::vector<PresetRow>& rows, const std::vector<QueuedRequest>& requests = {})
    {
        settings.presetsFolder = scratch.presets();
        settings.preferencesFile = scratch.get().getChildFile ("preferences.settings");
        ASSERT_TRUE (Preferences (settings.preferencesFile).write (kUsernameKey, kUserName));
        {
            Database setup (setupDispatcher, settings.presetsFolder);
            ASSERT_EQ (setup.createCurrentTables(), 0);
            for (const auto& request : requests)
                ASSERT_EQ (setup.enqueueRequest (request), 0);
            if (!rows.empty())
                insertPresets (setup, rows);
        }
        ASSERT_TRUE (manager().configure (settings));
        ASSERT_TRUE (openLibraryAndWait (manager()));
        harness().openEditor();

        page = &editor().ownWidget (std::make_unique<BrowserTestPage> (editor(), manager()));
        editor().addAndMakeVisible (*page);
        manager().filter.approvalFilter = ApprovalFilter::all;
        page->refreshPresetList (false);
    }

    PresetManager& manager() { return processor().getPresetManager(); }

    // A second connection to the library, to look at what the manager stored.
    Database& inspect()
    {
        if (inspector == nullptr)
            inspector = std::make_unique<Database> (setupDispatcher, settings.presetsFolder);
        return *inspector;
    }

    // A key as the window system delivers it: to the component with the keyboard focus.
    void type (const juce::String& text)
    {
        for (auto c : text)
            editor().getPeer()->handleKeyPress (juce::KeyPress ((int)c, {}, c));
        harness().pump (40); // the field tells its listeners by a message
        harness().deliverEvents();
    }
    void pressKey (int keyCode, juce::ModifierKeys modifiers = {})
    {
        editor().getPeer()->handleKeyPress (juce::KeyPress (keyCode, modifiers, 0));
        harness().pump (40);
    }

    void TearDown() override
    {
        inspector.reset();
        EditorFixture::TearDown();
    }

    ScratchFolder scratch;
    EventDispatcherAudio setupDispatcher;
    PresetManagerSettings settings;
    std::unique_ptr<Database> inspector;
    BrowserTestPage* page = nullptr;
};

inline QueuedRequest newPresetRequest (const juce::String& hash, const juce::String& name,
                                       const juce::String& parent = {})
{
    return QueuedRequest::make (
        RequestKind::newPreset, hash,
        {{"name", name}, {"parent_hash", parent}, {"created_on", "2020-02-03"}, {"version", "1"}});
}

} // namespace tw::test
