#pragma once

#include "core/events/EventHandler.h"
#include "core/processor/CallbackGate.h"
#include "presets/exchange/SyncOwner.h"
#include "presets/exchange/WebAccess.h"
#include "presets/library/Database.h"
#include "presets/library/FactoryArchive.h"
#include "presets/library/Preferences.h"
#include "presets/library/PresetFilterState.h"
#include "presets/library/PresetRecord.h"
#include "presets/manager/PresetListener.h"
#include "presets/manager/PresetManagerHost.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tw
{

class SyncThread;

// Where the library lives and how the exchange is reached. Empty files are resolved when the
// library is first used (HOME is read then), so a processor built anywhere touches nothing.
struct PresetManagerSettings
{
    // The library's folder; empty: getPresetsFolder().
    juce::File presetsFolder{};
    // The preferences file ("Mail", "PendingRequestMail", "Username", "ExchangeUrl"); empty:
    // Preferences::getDefaultFile().
    juce::File preferencesFile{};
    // Unpacked into the folder when it holds no catalogue yet.
    FactoryArchive factoryArchive{};
    // The exchange's endpoint and waits. A non-empty "ExchangeUrl" preference replaces the
    // endpoint when a synchronisation starts.
    WebAccessSettings web{};
    // How long the opening of the library waits for another program's lock on presets.db before
    // it says so; it then waits on, quietly, until the lock goes.
    int libraryLockWaitMs = 5000;
    // How long the opening waits for another instance's start of the library before it goes on
    // where that is safe (Database::setStartUpWaitMs).
    int libraryStartUpWaitMs = Database::kStartUpWaitMs;
};

// How a save ended.
enum class SaveOutcome
{
    saved,        // the file, the row and the two requests are in the library
    alreadyKnown, // a preset of the same hash is in the library: nothing was written
    cancelled,    // no name (cancelled, no editor, or an editor that closed): nothing was written
    failed        // the file or the row could not be written: nothing was kept or queued
};

struct SaveResult
{
    SaveOutcome outcome = SaveOutcome::cancelled;
    juce::String hash; // the state's preset hash
    juce::String name; // the name given (saved only)
    bool isPrivate = false;
};

// The processor's owner of the preset library: the database, the presets folder, the
// synchronisation thread, the browser's list state (filter, pages, family view, current preset)
// and the account (e-mail address and community user name). It lives as long as the processor and
// outlives every editor.
//
// Nothing is opened while it is built. The library (folder, preferences, database: checked,
// swept, upgraded, salvaged when damaged, unpacked from the factory archive on first use) is
// opened exactly once, never on the host's message thread: the open editor starts it on a thread
// of its own (openLibraryInBackground), which also reads the browser's first list, and a
// synchronisation pass opens it on its own thread when nothing did before. Until it is open, the operations
// on the message thread find no library: lists are empty, saving says that the library is still being opened
// (or is locked by another program), and changes do nothing. A library whose first use failed ("Can't Unpack
// Factory Presets"), or a presets.db this version must leave alone (a newer version's or another program's),
// stays closed for this instance the same way; the next instance tries again.
//
// Threads: everything runs on the message thread, except what the synchronisation thread and the
// opening thread do through it. The account fields, the progress, the status and the listener
// are shared with those threads under one lock; the database has its own.
class PresetManager : public EventHandler, private SyncOwner
{
public:
    // Subscribes to CurrentPresetChanged and the six profile events at the dispatcher (which, for
    // the processor's dispatcher, must happen while the processor is built).
    PresetManager (EventDispatcher& dispatcher, PresetManagerHost& host, PresetManagerSettings settings = {});
    // Stops an opening and a synchronisation in flight (they end promptly, never killed: an
    // opening stops waiting for another program's lock or another instance's start, and a salvage
    // or a first use under way stops between two rows or files, leaving nothing of itself for the
    // next start to trip over; an upgrade, a few transactions, finishes first), then closes the
    // library.
    ~PresetManager() override;

    // Replaces the settings; only before the library's opening began (false afterwards).
    bool configure (PresetManagerSettings newSettings);
    const PresetManagerSettings& getSettings() const noexcept { return settings; }
    // One of the user's preferences (the editor's "WebSite"), read from the preferences file
    // alone: the library is not opened for it, and a missing file is the empty text (nothing is
    // created). Message thread.
    juce::String readUserPreference (const juce::String& key) const;

    // CurrentPresetChanged sets the current preset; a profile event queues the field's change.
    void handleEvent (const Event& event) override;

    //==============================================================================================
    // The library

    // Off the message thread: opens the library if it is not open yet (waiting while another
    // thread opens it) and tells whether it is usable. On the host's message thread it neither
    // opens nor waits: it only tells whether the library is open and usable.
    bool openLibrary() override;
    // Whether the library has been opened (usable or not).
    bool isLibraryOpen() const noexcept { return opened.load (std::memory_order_acquire); }
    // Whether it is open and usable.
    bool isLibraryUsable() const noexcept { return isLibraryOpen() && library.available; }
    // Message thread: opens the library on a thread of its own, unless it is open or opening. The
    // listener hears libraryOpeningStarted now, the progress of an unpacking from that thread,
    // libraryLocked as soon as another program's lock on presets.db holds the opening up (it waits
    // for it, and starts again once it is free) and when it goes, and libraryOpened on the message
    // thread at the end; what the listener then asks for its first list was read on that thread.
    void openLibraryInBackground();
    bool isLibraryOpening() const noexcept { return openingInBackground; }
    // While the library opens: another program holds presets.db locked and the opening waits for
    // it. Any thread.
    bool isLibraryLocked() const noexcept { return lockedNow.load (std::memory_order_acquire); }
    // While the library opens: it is damaged and another program (another instance) is repairing
    // it, and the opening waits for that. Any thread.
    bool isLibraryRepairedElsewhere() const noexcept { return repairingNow.load (std::memory_order_acquire); }
    // What the user is told who asks for something of the library before it is open: that it is
    // still being opened, that another program is repairing it, or that another program holds it
    // locked (naming the file).
    juce::String libraryNotOpenMessage() const;
    // The presets folder (preset files and profile pictures under their hashes): the library's
    // once it is open; before, where it will be (nothing is opened or created for it).
    juce::File getPresetsFolder() override;
    // The preset's row, or an empty record.
    PresetRecord getPreset (const juce::String& hash);
    bool presetExists (const juce::String& hash);
    // Reads the preset file of the hash from this library's folder (see the static form). A
    // factory preset's file found damaged is first written again from the archive the plug-in
    // carries.
    bool readPresetFile (const juce::String& hash, juce::MemoryBlock& block);
    // Reads the preset file of the hash in the folder into the empty block: true when it was
    // read whole. False, with the block left empty, for a refused hash or a file that is missing
    // or cannot be read. The caller checks the state's size and version.
    static bool readPresetFile (const juce::File& presetsFolder, const juce::String& hash,
                                juce::MemoryBlock& block);

    //==============================================================================================
    // The browser's list (message thread)

    // The selection every list query uses. The editor writes approvalFilter, authorSearch,
    // nameSearch, tagFilter, ratingFilter, page and familyPage directly; familyHash and
    // familyAncestors are set by showPresetFamily. Its userName is not read: queries use the
    // account's name (getUserName).
    PresetFilterState filter;

    // currentHash := hash; with moveToPage, also the list's page (the family page in the family
    // view) moves to the page that holds it. Before the library is open the move waits for it
    // (it is made by the first list operation after).
    void selectPreset (const juce::String& hash, bool moveToPage);
    const juce::String& getCurrentHash() const noexcept { return currentHash; }
    // After "New": no stored preset is current.
    void clearCurrentHash() { currentHash = {}; }

    // The page shown: filter.familyPage in the family view, else filter.page.
    int getPage();
    void setPage (int page);
    // At least 1.
    int countPages();
    // Reads the current page into the manager's page buffer and returns it (at most 19 records).
    // The rows of the browser point into it and write the user's changes there; it stays valid
    // until the next call.
    PresetPage& getListPage();
    // The page holding the preset under the current selection, or -1.
    int findPresetPage (const juce::String& hash);

    // Message thread: while it lives, what showing the list asks of the manager (what
    // choosePresetPage, showPresetPage and the details ask, for the page shown, or the current
    // preset's when jumpToCurrent) is answered from a few reads made when it begins, rather than
    // from several reads per row. Inert while answers are given already (the first list) and
    // while the library is not usable. Nothing may be written while it lives.
    class ListScope
    {
    public:
        ListScope (ListScope&& other) noexcept : manager (std::exchange (other.manager, nullptr)) {}
        ~ListScope();

    private:
        friend class PresetManager;
        explicit ListScope (PresetManager* answeringManager) : manager (answeringManager) {}
        PresetManager* manager;

        JUCE_DECLARE_NON_COPYABLE (ListScope)
    };
    [[nodiscard]] ListScope answerListAtOnce (bool jumpToCurrent);
    // The selection with the account's user name, as the database takes it.
    PresetFilterState getQueryFilter();

    //==============================================================================================
    // Saving (message thread)

    using SaveCallback = std::function<void (const SaveResult&)>;

    // Saves a captured program state (its name field already emptied) as a new preset. A state
    // whose hash is in the library ends at once ("Preset Already Known"). Otherwise the open
    // editor's save dialog asks for a name and the private flag (the default name filtered
    // through the preset-name alphabet); then the file is written (temporary name, renamed) and
    // "new_preset" and "set_public" are queued, which enters the preset in the table at once.
    //
    // Every message of a save is posted here: already known, the thanks (private or shared) and
    // "Error\n..." when the file cannot be written (then nothing is queued); when the row or its
    // requests cannot be written, the database's message alone and nothing is kept. onDone is called
    // exactly once on the message thread, at once for a known preset, else after the dialog;
    // never after the manager is gone. A saved preset becomes the current one.
    void savePreset (const juce::MemoryBlock& state, const juce::String& defaultName,
                     const juce::String& parentHash, SaveCallback onDone);
    // What a save of a preset the library holds says: that it is known, and under which name.
    static juce::String alreadyKnownMessage (const juce::String& presetName);

    //==============================================================================================
    // Library operations on single presets (message thread). Each change is applied to the
    // tables and queued for the service, replacing a waiting change of its kind, in one
    // transaction: true when done; false when it failed, and then nothing changed and the
    // database told the user why.

    // tagIndex: PresetTag 0..7 (anything else: untagged).
    bool setPresetTag (const juce::String& hash, int tagIndex);
    // rating 0..6 (0 removes the user's rating); clamped.
    bool setPresetRating (const juce::String& hash, int rating);
    bool setPresetPrivate (const juce::String& hash, bool isPrivate);
    // Called after the user confirmed. Drops a waiting publication and queues "delete" (the
    // preset's children move to its parent); leaves the family view when it has become empty.
    bool deletePreset (const juce::String& hash);
    // A new name for a preset whose "new_preset" request is still waiting (the row and the
    // request); no request of its own. The name is filtered through the preset-name alphabet; a
    // name that is empty afterwards changes nothing. Refused (false, nothing changed) while the
    // preset's upload is under way, in this instance or any other on the library.
    bool renameQueuedPreset (const juce::String& hash, const juce::String& name);
    // Whether the preset's "new_preset" request is still waiting and not being sent: only then
    // does a new name reach the service. Once uploaded, the next synchronisation brings the
    // uploaded name back.
    bool isPresetRenamable (const juce::String& hash);
    // Whether the preset's "new_preset" request is being sent now (by any instance on the library).
    bool isPresetUploading (const juce::String& hash);
    // The family view of the hash (the preset, its children and its ancestors), or off for the
    // empty text. Ancestors are followed up to the first one missing from the library, one seen
    // before (a cycle) or the 256th.
    void showPresetFamily (const juce::String& hash);
    bool isFamilyViewOn() const noexcept { return filter.familyHash.isNotEmpty(); }

    // Listed presets whose parent is the hash.
    int countChildren (const juce::String& hash);
    // The preset before (next = false) or after the current one in the current selection; false,
    // and the outputs unchanged, when there is none.
    bool getAdjacentPreset (bool next, juce::String& hashOut, juce::String& nameOut);
    // One field of a user's public profile ("teaser", "image_hash", "website", "soundcloud",
    // "facebook", "twitter"); empty for a missing user or the stored "None".
    juce::String getUserField (const juce::String& user, const juce::String& column);
    // Queues a change of one field of the user's public profile (a users_4 column), replacing a
    // waiting change of that field, as the changes above. The profile events end here.
    bool queueUserInfo (const juce::String& column, const juce::String& value);

    //==============================================================================================
    // The account (any thread)

    // The community user name: the author name of the user's shared presets; empty until the
    // service gave or accepted one.
    juce::String getUserName() override;
    // The confirmed e-mail address found by a synchronisation of this instance; empty before.
    juce::String getEmail() override;

    //==============================================================================================
    // Synchronisation

    // Message thread: starts one pass (progress 0 and an empty status are reported first). False
    // when a pass is running or the library is open but not usable. A library not open yet is
    // opened by the pass, on its own thread, after any opening under way.
    bool startSync();
    bool isSyncRunning() const;
    float getSyncProgress();
    juce::String getSyncStatus();

    // Message thread: the processor attaches a new editor; while a pass runs it is told the
    // progress, the status and syncStarted at once.
    void attachListener (PresetListener* newListener);
    // Message thread: the editor detaches itself first thing in its destructor. Once this
    // returns, no call of the synchronisation thread reaches it.
    void detachListener (PresetListener* closingListener);

private:
    class LibraryOpener;

    // Opens the library, under openMutex. The opening thread (opener) waits out another program's
    // lock on presets.db and starts again; without one (a synchronisation's thread) a locked file
    // is taken as it is, and its statements fail until the lock goes.
    void openUnderLock (LibraryOpener* opener);
    // The opening thread: another program holds presets.db, or has let go of it.
    void setLibraryLocked (LibraryOpener& opener, bool locked);
    // Message thread: the opening thread has ended.
    void libraryOpeningEnded();
    // Message thread: tells the listener whether the opening waits for another program's lock.
    void libraryLockChanged();
    // Message thread: tells the listener whether the opening waits for another program's salvage.
    void libraryRepairChanged();
    // Message thread: tells the listener, while the opening runs, one fact about it.
    void tellOpeningListener (void (PresetListener::*call) (bool), bool value);
    juce::File resolvedPresetsFolder() const;
    juce::File resolvedPreferencesFile() const;

    // The library, fixed once opened.
    struct Library
    {
        juce::File folder;
        std::unique_ptr<Preferences> preferences;
        std::unique_ptr<Database> database;
        bool available = false;
        bool unpackFailed = false;
    };

    // What showing the browser's list asks of the library (the count, the current preset's page,
    // the page's rows with their parents and children and, for the user's own, whether a new name
    // still reaches the service, the current preset and its author's profile), read at once: each
    // read of a catalogue of tens of thousands of presets answers for a whole page, not one row.
    struct ListAnswers
    {
        PresetFilterState query; // with the user name
        juce::String currentHash;
        int presetCount = 0;
        bool currentPageRead = false;
        int currentPage = -1; // of currentHash, when read
        int page = 0;         // the page read
        PresetPage records;
        std::map<juce::String, PresetRecord> presets; // by hash; an empty record: not in the library
        std::map<juce::String, int> children;
        std::map<juce::String, bool> renamable; // the user's own presets on the page
        std::set<juce::String> uploading;       // every preset whose upload is under way
        std::map<std::pair<juce::String, juce::String>, juce::String> userFields; // (user, column)
    };
    // Reads them for the selection and the current preset, on the given page or, without one, on
    // the current preset's with the details of the current preset.
    static ListAnswers readListAnswers (Database& db, const PresetFilterState& query,
                                        const juce::String& currentHash, std::optional<int> page);
    // The answers while they answer, for the current selection when selectionMatters; else null
    // (message thread).
    const ListAnswers* answersFor (bool selectionMatters);
    // The page holding the preset under the current selection, or -1 (message thread).
    int pageHolding (Database& db, const juce::String& hash);

    // The open database, or null when the library is not usable.
    Database* database() override;
    // database(), then the page move selectPreset left waiting (message thread).
    Database* databaseForList();
    bool queueChange (const juce::String& kind, const juce::String& hash, const juce::String& value);
    bool replaceAndEnqueue (const QueuedRequest& request);
    // Runs write in one transaction; when a damaged library refuses it, keeps the requests for the
    // start that repairs it (still false; kept, when given, says whether they were), and when
    // another instance has renamed a salvaged library over the damaged one meanwhile, runs write
    // again, in that one.
    static bool makeOrHold (Database& db, const std::vector<QueuedRequest>& requests,
                            const std::function<bool()>& write, bool* kept = nullptr);
    // A save of a preset the library knows: its file is written again when it is not intact.
    void endSaveOfKnownPreset (const juce::MemoryBlock& state, SaveResult result, const SaveCallback& onDone);
    // Why a save cannot be made while the library is not usable.
    juce::String libraryUnavailableMessage() const;
    void finishSave (const juce::MemoryBlock& state, const juce::String& hash, const juce::String& parentHash,
                     const PresetNameAnswer& answer, const SaveCallback& onDone);
    void showMessage (const juce::String& text);

    // Used by the synchronisation thread.
    Preferences& getPreferences() override;
    WebAccessSettings getWebSettings() const override { return settings.web; }
    const FactoryArchive& getFactoryArchive() const override { return settings.factoryArchive; }
    void setUserName (const juce::String& name) override;
    void setEmail (const juce::String& address) override;
    void reportStatus (const juce::String& status) override;
    void reportProgress (float progress) override;
    void reportFinished() override;
    juce::String askText (const TextRequest& request) override { return host.askText (request); }
    void showConfirmation (ConfirmationRequest request) override
    {
        host.showConfirmation (std::move (request));
    }

    PresetManagerHost& host;
    PresetManagerSettings settings;

    std::mutex openMutex;
    std::atomic<bool> opened{false};
    // The opening has begun (the settings are fixed from then on).
    std::atomic<bool> openingBegun{false};
    // While the library opens, another program holds presets.db locked.
    std::atomic<bool> lockedNow{false};
    // While the library opens, another program salvages it and the opening waits.
    std::atomic<bool> repairingNow{false};
    // Set first thing in the destructor: an opening under way stops waiting for locks.
    std::atomic<bool> closing{false};
    Library library;

    // Message thread.
    juce::String currentHash;
    bool pendingPageMove = false;
    PresetPage listPage;

    // Shared with the synchronisation thread, under accountMutex.
    std::mutex accountMutex;
    PresetListener* listener = nullptr;
    juce::String userName;
    juce::String email;
    float syncProgress = 0.0f;
    juce::String syncStatus;

    // Calls posted to the message thread (a save dialog's answer, the end of an opening) run inside
    // it: the manager may be destroyed on another thread (a host's), which closes it first.
    const std::shared_ptr<CallbackGate> gate = std::make_shared<CallbackGate>();

    std::unique_ptr<SyncThread> syncThread;
    // Message thread.
    std::unique_ptr<LibraryOpener> opener;
    bool openingInBackground = false;
    // The selection and current preset the first list is read for: set on the message thread
    // before the opening thread starts, read by it.
    PresetFilterState firstListSelection;
    juce::String firstListCurrent;
    // The browser's first list: written by the opening thread before it sets opened, read on the
    // message thread afterwards, and answering while the listener hears that the library is open.
    std::optional<ListAnswers> firstList;
    // Message thread: the answers in force (the first list, or those of a ListScope) while
    // answering is set.
    std::optional<ListAnswers> answers;
    bool answering = false;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace tw
