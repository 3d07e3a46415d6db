#pragma once

#include "editor/window/AudioEditorHelpers.h"
#include "presets/manager/PresetListener.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace tw
{

class ImagePanel;
class Label;
class PresetDetails;
class PresetFilter;
class PresetLine;
class PresetManager;
class PresetNameDisplay;
class ProfileDialog;
class ProgressPanel;

// The third layer of the editor chain: the preset side of the editor. It builds the preset
// browser page (the list rows, the filter, the details pane, the paging buttons, the
// synchronisation's progress) over the main page, the main menu buttons and the current
// preset's name with its previous / next buttons on both pages, and the profile dialog. It is the
// preset manager's PresetListener: it saves, loads, steps through, tags, rates and deletes
// presets through the manager and shows what the synchronisation reports.
//
// Threads: everything runs on the message thread, except syncFinished, syncProgressChanged and
// syncStatusChanged, which the synchronisation thread calls under the manager's lock; they only
// record the values, and the refresh timer shows them.
class AudioEditorExtended : public AudioEditorHelpers, public PresetListener
{
public:
    // The item ids of the main menu.
    enum MainMenuItem
    {
        newPresetItem = 1,
        savePresetItem = 2,
        syncItem = 3,
        editProfileItem = 4,
        midiLearnItem = 5,
        helpPageItem = 6,
        updatePageItem = 7
    };

    // The texts a refused preset file shows in the hint line.
    static constexpr const char* kNewerPresetHint =
        "Unable to load preset. It has been saved with a newer version of the software.";
    static constexpr const char* kDamagedPresetHint =
        "Unable to load preset. Its file is damaged and has been left alone.";
    static constexpr const char* kMissingPresetHint =
        "Unable to load preset. Its file is missing from the presets folder.";
    static constexpr const char* kUnreadablePresetHint = "Unable to load preset. Its file cannot be read.";
    static constexpr const char* kLibraryOpeningHint =
        "Unable to load preset. The preset library is still being opened.";
    static constexpr const char* kLibraryLockedHint =
        "Unable to load preset. The preset library is locked by another program.";
    static constexpr const char* kLibraryRepairingHint =
        "Unable to load preset. Another program is repairing the preset library.";

    // What the progress panel says while the library opens.
    static constexpr const char* kOpeningStatus = "Open preset library";
    static constexpr const char* kUnpackingStatus = "Unpack factory presets";
    static constexpr const char* kLockedStatus = "Library locked by another program";
    static constexpr const char* kRepairingStatus = "Library being repaired by another program";

    explicit AudioEditorExtended (AudioProcessorBase& processor);
    // Leaves the preset manager first: no synchronisation call reaches the editor afterwards.
    ~AudioEditorExtended() override;

    // ---- PresetListener ------------------------------------------------------------------------
    void attachPresetManager (PresetManager* manager) override;
    // A row's double click: loads the preset, asking first when the program has unsaved changes.
    void loadPreset (const juce::String& hash, const juce::String& name) override;
    bool setPresetTag (const juce::String& hash, int tagIndex) override;
    bool setPresetRating (const juce::String& hash, int rating) override;
    bool setPresetPrivate (const juce::String& hash, bool isPrivate) override;
    bool renameQueuedPreset (const juce::String& hash, const juce::String& name) override;
    bool canRenamePreset (const juce::String& hash) override;
    bool isPresetUploading (const juce::String& hash) override;
    void showPresetFamily (const juce::String& hash) override;
    void showPresetDetails (const PresetRecord* record) override;
    void deletePreset (const juce::String& hash) override;
    void refreshPresetList (bool jumpToCurrent) override;
    void libraryOpeningStarted() override;
    void libraryOpeningProgress (float fraction) override;
    void libraryLocked (bool locked) override;
    void libraryRepairedElsewhere (bool repairing) override;
    void libraryOpened (bool available) override;
    void syncStarted() override;
    void syncFinished() override;
    void syncProgressChanged (float progress) override;
    void syncStatusChanged (const juce::String& status) override;
    void showFilterState (const PresetFilterState& state) override;

    // ---- the layer's own work ------------------------------------------------------------------
    // The base's refresh, then what the synchronisation reported since the last tick.
    void timerCallback() override;
    // Save, sync, the filter's changes, the profile, load and delete, and the current preset's
    // change.
    void handleEvent (const Event& event) override;

    // Shows the browser page instead of the main page (MIDI learn ends), and back.
    void openBrowserPage();
    void closeBrowserPage();
    bool isBrowserPageOpen() const noexcept;

    // The list's pages; each change rebuilds the list, a move past either end does nothing.
    void firstPage();
    void previousPage();
    void nextPage();
    void lastPage();

    // Loads the preset before or after the current one in the browser's selection; asks first
    // when the program has unsaved changes.
    void stepPreset (bool next);

    // Something outside the editor that replaces the whole program (the standalone window's
    // reset): with unsaved changes it asks the same question as a load and runs replace only on
    // Yes; without changes replace runs at once. replace is called from inside the dialog's
    // handler: what deletes the editor must run later.
    void askBeforeReplacingProgram (std::function<void()> replace);

    // The main menu, attached to the menu button of the main page or of the browser page; shown
    // without waiting, its choice handled when it closes.
    void showMainMenu (bool mainPage);
    // The menu as it is shown now (it is built anew for every showing).
    juce::PopupMenu createMainMenu (bool mainPage) const;
    // What a chosen item does; 0 (dismissed) and unknown ids do nothing.
    void mainMenuItemChosen (int itemId);
    // The maker's web site: the "WebSite" preference when it names one ("https://host"), else
    // the built-in placeholder (this build has no public pages).
    juce::String getWebSite() const;
    // The address of the help page: the site's product page with the product, version and
    // system.
    juce::String getHelpPageUrl() const;
    // The address of the update page of the site.
    juce::String getUpdatePageUrl() const;

    // A synchronisation pass runs (from syncStarted until syncFinished).
    bool isSyncBusy() const noexcept { return syncBusy.load (std::memory_order_acquire); }
    // The library can be used without waiting (message thread): false until it is open, while its
    // opening waits for the window to be shown or runs on a thread of its own; the browser then
    // lists nothing and its progress panel says what the opening does (opens, unpacks the factory
    // presets, waits for another program's lock), and what the user asks of the library is
    // refused with a message saying so.
    bool isLibraryReady() const noexcept { return libraryReady; }
    // The library's opening waits for this editor to be on screen (message thread).
    bool isOpeningAwaitingWindow() const noexcept { return openingAwaitsWindow; }

    // The pages lie just behind the footer, the browser page above the main page (the window's
    // last layer calls this once the footer exists).
    void placePagesBehind (juce::Component& footer);

    // Stops the preset manager's calls to this editor; safe to call more than once. The
    // most-derived destructor calls it first.
    void detachFromPresetManager();

    // ---- the parts, for the window's layers and the tests ----------------------------------------
    PresetManager* getPresetManager() const noexcept { return presetManager; }
    ImagePanel& getBrowserPage() noexcept { return *browserPage; }
    PresetLine& getPresetRow (int row) const noexcept { return *presetRows[(size_t)row]; }
    PresetDetails& getPresetDetails() const noexcept { return *presetDetails; }
    ProfileDialog& getProfileDialog() const noexcept { return *profileDialog; }
    ProgressPanel& getProgressPanel() const noexcept { return *progressPanel; }
    Label& getPageLabel() const noexcept { return *pageLabel; }
    Label& getMorePresetsLabel() const noexcept { return *morePresetsLabel; }
    Button& getBrowserButton() const noexcept { return *browserButton; }
    Button& getCloseButton() const noexcept { return *closeButton; }
    Button& getMainMenuButton (bool mainPage) const noexcept { return *menuButtons[mainPage ? 0 : 1]; }
    // 0 first, 1 previous, 2 next, 3 last page.
    Button& getPagingButton (int button) const noexcept { return *pagingButtons[(size_t)button]; }
    Button& getStepButton (bool mainPage, bool next) const noexcept
    {
        return *stepButtons[(mainPage ? 0 : 2) + (next ? 1 : 0)];
    }
    PresetNameDisplay& getNameDisplay (bool mainPage) const noexcept
    {
        return *nameDisplays[mainPage ? 0 : 1];
    }

protected:
    void releaseProcessorParts() override;

private:
    void buildMainPageWidgets();
    void buildBrowserPage();
    // The current preset's name with its previous / next buttons, on one page.
    void buildNameTrio (juce::Component* parent, int index);
    Button* createMenuButton (juce::Component* parent, bool mainPage);

    // Points the widgets that show files of the library (the authors' pictures) at its folder.
    void showPresetsFolder();
    // Starts the library's opening once the window is on screen (refresh timer).
    void startOpeningWhenShown();
    // The progress panel's status while the library opens; a new one starts its dots again.
    void showOpeningStatus (const juce::String& status);
    // The hint line's text for a preset asked for before the library lists its presets.
    juce::String libraryNotReadyHint() const;
    // Says that the library is not open yet, for what the user asked of it.
    void tellLibraryNotOpen();
    // Loads the preset file into the program at once (the user has agreed, or nothing is lost).
    void replaceProgramWithPreset (const juce::String& hash, const juce::String& name);
    // Every way of replacing the program goes through here: with unsaved changes the user is
    // asked first, and only OK posts the replacement; otherwise it is posted at once.
    void replaceProgramAfterAsking (std::unique_ptr<Event> replacement);

    void showCurrentPresetsPage (const juce::String& hash);
    void savePreset();
    void editProfile();
    void startSync();
    // The page shown (the family page in the family view) and the number of pages.
    void goToPage (int page);
    // Posts a text for the hint line (a refused preset).
    void showHint (const juce::String& text);

    PresetManager* presetManager = nullptr;

    ImagePanel* browserPage = nullptr;
    PresetFilter* presetFilter = nullptr;
    PresetDetails* presetDetails = nullptr;
    ProfileDialog* profileDialog = nullptr;
    std::vector<PresetLine*> presetRows;
    Label* morePresetsLabel = nullptr;
    Label* pageLabel = nullptr;
    ProgressPanel* progressPanel = nullptr;
    Button* browserButton = nullptr;
    Button* closeButton = nullptr;
    std::array<Button*, 2> menuButtons{};
    std::array<Button*, 4> pagingButtons{};
    std::array<Button*, 4> stepButtons{};
    std::array<PresetNameDisplay*, 2> nameDisplays{};

    // What the synchronisation reported, for the timer. Each value is stored before the flag
    // that announces it (release), and the timer reads and clears the flag first (acquire).
    std::atomic<bool> syncStartedFlag{false};
    std::atomic<bool> syncBusy{false};
    std::atomic<bool> syncFinishedFlag{false};
    std::atomic<bool> syncProgressFlag{false};
    std::atomic<float> syncProgress{0.0f};
    std::atomic<bool> syncStatusFlag{false};
    // The status text is replaced and copied under this lock, taken while the manager's lock is
    // held (never the other way round).
    std::mutex syncStatusMutex;
    juce::String syncStatus;
    // The library's opening: ready and the panel's status (message thread), and the unpacking's
    // progress as the opening thread reports it (value before flag, as above).
    bool libraryReady = true;
    juce::String openingStatus;
    // The library is opened once the window is on screen, never because an editor was merely
    // built (a host's scan, the plug-in build's description step build one and write nothing):
    // the refresh timer starts it.
    bool openingAwaitsWindow = false;
    std::atomic<float> libraryProgress{0.0f};
    std::atomic<bool> libraryProgressFlag{false};

    // Lets a save that ends after the editor closed find out that it is gone.
    std::shared_ptr<AudioEditorExtended*> aliveToken = std::make_shared<AudioEditorExtended*> (this);

    JUCE_DECLARE_NON_COPYABLE (AudioEditorExtended)
};

} // namespace tw
