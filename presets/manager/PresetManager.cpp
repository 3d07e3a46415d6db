#include "presets/manager/PresetManager.h"

#include "common/HintText.h"
#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "presets/exchange/AccountTexts.h"
#include "presets/exchange/SyncThread.h"
#include "presets/library/PresetFiles.h"
#include "presets/library/salvage/LibraryRepair.h"

#include <juce_events/juce_events.h>

namespace tw
{

namespace
{
const juce::String kSaveTitle{"Set Preset Name"};
const juce::String kSavePrompt{
    "Please set a preset name.\n\nNote: Preset names should contain only Roman letters, "
    "numbers, spaces, hyphens and brackets:"};
const juce::String kSaveNotice{"If you share this preset with the community, you are agreeing that other "
                               "users can download, modify and use "
                               "it for free. You are also giving us permission to include it in our "
                               "software, and - in the case of a melodic "
                               "pattern - you are confirming that it does not infringe a copyright. Preset "
                               "names should not be offensive."};
const juce::String kSaveFailedMessage{
    "Error\nThe preset could not be saved: its file cannot be written to the presets folder.\n\n"
    "Please check that the folder exists and that you may write to it."};
const juce::String kStillOpeningMessage{"Preset Library Opening\nThe preset library is still being opened. "
                                        "Please try again once the preset browser lists its presets."};
const juce::String kNoOpenerMessage{
    "Preset Library Not Opened\nThe preset library could not be opened: no thread could be started "
    "for it. The next time the plug-in's window opens it tries again."};

// While another program holds presets.db locked, the opening looks again after these waits,
// doubling from the first to the last.
constexpr int kFirstLockRetryMs = 250;
constexpr int kLastLockRetryMs = 2000;

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// The format version this program writes and reads.
const juce::String kPresetVersion{"1"};

// The profile events and the users_4 column each one changes.
constexpr std::pair<EventId, const char*> kProfileEvents[] = {
    {EventId::ProfileTeaserChanged, "teaser"},     {EventId::ProfileImageHashChanged, "image_hash"},
    {EventId::ProfileWebsiteChanged, "website"},   {EventId::ProfileSoundcloudChanged, "soundcloud"},
    {EventId::ProfileFacebookChanged, "facebook"}, {EventId::ProfileTwitterChanged, "twitter"}};
} // namespace

// Opens the library once, on a thread of its own, reads the browser's first list, and tells the
// manager on the message thread. Waiting for another program's lock or another instance's start
// ends as soon as the manager closes, and a salvage or a first use stops when asked, leaving the
// library as it was for the next start; an upgrade cannot be cut short (it leaves the library whole
// only when it ends): the manager's destructor asks and waits.
class PresetManager::LibraryOpener : public juce::Thread
{
public:
    explicit LibraryOpener (PresetManager& owner)
        : juce::Thread ("Preset library opener"), manager (owner), gate (owner.gate)
    {
    }
    ~LibraryOpener() override
    {
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1);
    }

    void run() override
    {
        {
            // A library another process keeps locked costs one wait and one message in all, however
            // often the opening looks again; the manager's closing ends the waits. The browser
            // hears of the lock as soon as a statement meets it.
            const Database::OperationScope operation (manager.settings.libraryLockWaitMs, &manager.closing,
                                                      [this] (bool locked)
                                                      {
                                                          if (locked != manager.lockedNow.load())
                                                              manager.setLibraryLocked (*this, locked);
                                                      });
            const std::lock_guard<std::mutex> guard (manager.openMutex);
            if (!manager.opened.load (std::memory_order_acquire))
                manager.openUnderLock (this);
        }
        tellManager (&PresetManager::libraryOpeningEnded);
    }

    // Calls the manager on the message thread, unless it is gone by then.
    void tellManager (void (PresetManager::*call)())
    {
        juce::MessageManager::callAsync (
            [gate = gate, target = &manager, call]
            {
                const CallbackGate::Scope scope (*gate);
                if (scope)
                    (target->*call)();
            });
    }

private:
    PresetManager& manager;
    const std::shared_ptr<CallbackGate> gate;
};

PresetManager::PresetManager (EventDispatcher& dispatcher, PresetManagerHost& owningHost,
                              PresetManagerSettings initialSettings)
    : EventHandler (dispatcher), host (owningHost), settings (std::move (initialSettings))
{
    syncThread = std::make_unique<SyncThread> (static_cast<SyncOwner&> (*this), dispatcher);

    subscribe (EventId::CurrentPresetChanged);
    for (const auto& [id, column] : kProfileEvents)
        subscribe (id);

    selectPreset (kDefaultPresetHash, true);
}

PresetManager::~PresetManager()
{
    // A save dialog still open finds no manager when it answers, nor does the end of an opening
    // (one running on the message thread now ends first); an opening under way stops waiting for
    // locks.
    closing.store (true, std::memory_order_release);
    gate->close();
    // A pass that opens the library itself holds the opening's mutex: it stops as soon as the
    // opening does, so the opening never waits for it.
    syncThread->signalThreadShouldExit();
    opener.reset();

    // No pass touches the manager any more once the thread is gone; the database closes last.
    syncThread->stop();
    syncThread.reset();
    library.database.reset();
}

bool PresetManager::configure (PresetManagerSettings newSettings)
{
    // Never waits for an opening under way: once one began, the folder and files are fixed.
    const std::unique_lock<std::mutex> guard (openMutex, std::try_to_lock);
    if (!guard.owns_lock() || opened.load() || openingBegun.load())
    {
        jassertfalse;
        return false;
    }
    settings = std::move (newSettings);
    return true;
}

void PresetManager::handleEvent (const Event& event)
{
    if (event.id == EventId::CurrentPresetChanged)
    {
        currentHash = event.getString();
        return;
    }
    for (const auto& [id, column] : kProfileEvents)
        if (event.id == id)
            queueUserInfo (column, event.getString());
}

//==================================================================================================
// The library

bool PresetManager::openLibrary()
{
    if (opened.load (std::memory_order_acquire))
        return library.available;
    // The host's message thread never opens the library, nor waits for the thread that does.
    if (onMessageThread())
        return false;

    const std::lock_guard<std::mutex> guard (openMutex);
    if (!opened.load())
        openUnderLock (nullptr);
    return library.available;
}

void PresetManager::openUnderLock (LibraryOpener* opener)
{
    openingBegun.store (true);
    library.folder = resolvedPresetsFolder();
    library.preferences = std::make_unique<Preferences> (resolvedPreferencesFile());

    const auto name = library.preferences->read (kUsernameKey);
    {
        const std::lock_guard<std::mutex> account (accountMutex);
        userName = name;
    }

    // Database errors go to the dispatcher the manager posts into.
    library.database = std::make_unique<Database> (*posterDispatcher, library.folder);
    library.database->stopWhen (&closing);
    library.database->setOwnerName (name);
    library.database->setStartUpWaitMs (settings.libraryStartUpWaitMs);
    library.database->whenRepairedElsewhere (
        [this, opener] (bool repairing)
        {
            repairingNow.store (repairing, std::memory_order_release);
            if (opener != nullptr)
                opener->tellManager (&PresetManager::libraryRepairChanged);
        });
    const auto reportProgress = [this] (float fraction)
    {
        const std::lock_guard<std::mutex> account (accountMutex);
        if (listener != nullptr)
            listener->libraryOpeningProgress (fraction);
    };
    auto start = library.database->startCatalogue (settings.factoryArchive, reportProgress);

    // Another program holds presets.db locked: said once (the whole message, naming the file and
    // the program), and the browser says "locked" meanwhile. The opening looks again, more and
    // more seldom, and starts again once the lock is gone, until the manager closes.
    bool stopped = false;
    if (opener != nullptr)
    {
        for (int waitMs = kFirstLockRetryMs; library.database->takeLockedAtStart();
             waitMs = juce::jmin (2 * waitMs, kLastLockRetryMs))
        {
            if (!lockedNow.load())
                setLibraryLocked (*opener, true);
            opener->wait (waitMs);
            if (closing.load (std::memory_order_acquire))
            {
                stopped = true;
                break;
            }
            start = library.database->startCatalogue (settings.factoryArchive, reportProgress);
        }
        if (lockedNow.load())
            setLibraryLocked (*opener, false);
    }

    // A library that could not be unpacked, or one this version must not touch, stays closed; so
    // does one whose lock the manager stopped waiting for.
    library.available = !stopped && (start == CatalogueStart::existing || start == CatalogueStart::unpacked);
    library.unpackFailed = start == CatalogueStart::unpackFailed;
    // The connection the message thread will use is opened here, with the first list.
    if (opener != nullptr && library.available && !closing.load (std::memory_order_acquire))
    {
        auto query = firstListSelection;
        {
            const std::lock_guard<std::mutex> account (accountMutex);
            query.userName = userName;
        }
        firstList = readListAnswers (*library.database, query, firstListCurrent, std::nullopt);
    }
    opened.store (true, std::memory_order_release);
}

namespace
{
// Whether two selections give the same lists (the pages aside, which the database does not read).
bool sameSelection (const PresetFilterState& a, const PresetFilterState& b)
{
    return a.userName == b.userName && a.approvalFilter == b.approvalFilter &&
           a.authorSearch == b.authorSearch && a.nameSearch == b.nameSearch && a.tagFilter == b.tagFilter &&
           a.ratingFilter == b.ratingFilter && a.familyHash == b.familyHash &&
           a.familyAncestors == b.familyAncestors;
}
} // namespace

PresetManager::ListAnswers PresetManager::readListAnswers (Database& db, const PresetFilterState& query,
                                                           const juce::String& currentHash,
                                                           std::optional<int> page)
{
    ListAnswers list;
    list.query = query;
    list.currentHash = currentHash;
    list.presetCount = db.countPresets (query);
    const int pages = juce::jmax (1, (list.presetCount - 1) / kPresetsPerPage + 1);
    // Showing the current preset's page comes with its details; another page comes alone.
    const bool withDetails = !page.has_value();
    if (!page.has_value())
    {
        list.currentPageRead = true;
        list.currentPage = currentHash.isNotEmpty() ? db.findPresetPage (query, currentHash) : -1;
        page = list.currentPage;
    }
    // The page the browser shows: within the pages there are.
    list.page = juce::jmin (juce::jmax (0, *page), pages - 1);
    list.records = db.getPresetPage (query, list.page * kPresetsPerPage);

    juce::StringArray hashes, looked, own;
    for (int i = 0; i < list.records.count; ++i)
    {
        const auto& record = list.records.records[(size_t)i];
        hashes.add (record.hash);
        if (record.parentHash.isNotEmpty())
            looked.addIfNotAlreadyThere (record.parentHash);
        if (record.author.isEmpty() || record.isPrivate)
            own.add (record.hash);
    }
    if (withDetails && currentHash.isNotEmpty())
        looked.addIfNotAlreadyThere (currentHash);

    const auto found = db.getPresets (looked);
    for (const auto& hash : looked)
    {
        const auto record = found.find (hash);
        list.presets[hash] = record != found.end() ? record->second : PresetRecord{};
    }
    const auto children = db.countChildren (hashes);
    for (const auto& hash : hashes)
    {
        const auto count = children.find (hash);
        list.children[hash] = count != children.end() ? count->second : 0;
    }
    const auto waiting = db.findQueuedSubjects (RequestKind::newPreset, own);
    if (!waiting.empty())
        list.uploading = db.findUploadsUnderWay();
    for (const auto& hash : own)
        list.renamable[hash] = waiting.count (hash) != 0 && list.uploading.count (hash) == 0;

    if (!withDetails)
        return list;
    // The details show the current preset's author, the user for the user's own presets.
    const auto current = list.presets.find (currentHash);
    const auto author = current != list.presets.end() && current->second.author.isNotEmpty()
                            ? current->second.author
                            : query.userName;
    for (const auto* column : kProfileFieldColumns)
        list.userFields[{author, column}] = db.getUserField (author, column);
    return list;
}

const PresetManager::ListAnswers* PresetManager::answersFor (bool selectionMatters)
{
    if (!answering || !answers.has_value())
        return nullptr;
    if (selectionMatters && !sameSelection (getQueryFilter(), answers->query))
        return nullptr;
    return &*answers;
}

PresetManager::ListScope PresetManager::answerListAtOnce (bool jumpToCurrent)
{
    auto* db = answering ? nullptr : databaseForList(); // a page move left waiting is made first
    if (db == nullptr)
        return ListScope (nullptr);
    const auto page = jumpToCurrent ? std::nullopt : std::optional<int> (getPage());
    answers = readListAnswers (*db, getQueryFilter(), currentHash, page);
    answering = true;
    return ListScope (this);
}

PresetManager::ListScope::~ListScope()
{
    if (manager == nullptr)
        return;
    manager->answering = false;
    manager->answers.reset();
}

int PresetManager::pageHolding (Database& db, const juce::String& hash)
{
    if (const auto* given = answersFor (true);
        given != nullptr && given->currentPageRead && hash == given->currentHash)
        return given->currentPage;
    return db.findPresetPage (getQueryFilter(), hash);
}

void PresetManager::setLibraryLocked (LibraryOpener& opener, bool locked)
{
    lockedNow.store (locked, std::memory_order_release);
    opener.tellManager (&PresetManager::libraryLockChanged);
}

void PresetManager::libraryLockChanged()
{
    tellOpeningListener (&PresetListener::libraryLocked, isLibraryLocked());
}

void PresetManager::libraryRepairChanged()
{
    tellOpeningListener (&PresetListener::libraryRepairedElsewhere, isLibraryRepairedElsewhere());
}

void PresetManager::tellOpeningListener (void (PresetListener::*call) (bool), bool value)
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!openingInBackground)
        return;
    PresetListener* toTell = nullptr;
    {
        const std::lock_guard<std::mutex> account (accountMutex);
        toTell = listener;
    }
    if (toTell != nullptr)
        (toTell->*call) (value);
}

juce::String PresetManager::libraryNotOpenMessage() const
{
    if (isLibraryRepairedElsewhere())
        return "Preset Library Being Repaired\nThe preset library " +
               getDatabaseFile (resolvedPresetsFolder()).getFullPathName() +
               " is damaged, and another program is repairing it now. Please try again once the preset "
               "browser lists its presets.";
    if (isLibraryLocked())
        return juce::String (Database::kLockedTitle) + "\nThe preset library " +
               getDatabaseFile (resolvedPresetsFolder()).getFullPathName() +
               " is locked by another program. Please try again once that program lets go of the file.";
    return kStillOpeningMessage;
}

juce::File PresetManager::resolvedPresetsFolder() const
{
    return settings.presetsFolder != juce::File() ? settings.presetsFolder : tw::getPresetsFolder();
}

juce::File PresetManager::resolvedPreferencesFile() const
{
    return settings.preferencesFile != juce::File() ? settings.preferencesFile
                                                    : Preferences::getDefaultFile();
}

void PresetManager::openLibraryInBackground()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (isLibraryOpen() || openingInBackground)
        return;

    openingBegun.store (true);
    openingInBackground = true;
    {
        const std::lock_guard<std::mutex> account (accountMutex);
        if (listener != nullptr)
            listener->libraryOpeningStarted();
    }
    firstListSelection = filter;
    firstListCurrent = currentHash;
    opener = std::make_unique<LibraryOpener> (*this);
    if (!opener->startThread())
    {
        // Without a thread the library stays closed for now: it is never opened here.
        opener.reset();
        openingInBackground = false;
        showMessage (kNoOpenerMessage);
        PresetListener* toTell = nullptr;
        {
            const std::lock_guard<std::mutex> account (accountMutex);
            toTell = listener;
        }
        if (toTell != nullptr)
            toTell->libraryOpened (false);
    }
}

void PresetManager::libraryOpeningEnded()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (!openingInBackground)
        return;
    openingInBackground = false;
    opener.reset(); // its work is done: this only joins it

    // Listeners are attached and detached on this thread: the one found here stays while it is
    // told (it calls back into the manager, which takes the account lock itself).
    PresetListener* toTell = nullptr;
    {
        const std::lock_guard<std::mutex> account (accountMutex);
        toTell = listener;
    }
    if (toTell != nullptr)
    {
        // What it asks for its first list was read by the opening thread.
        answers = std::move (firstList);
        answering = answers.has_value();
        toTell->libraryOpened (library.available);
        answering = false;
        answers.reset();
    }
    firstList.reset();
}

Database* PresetManager::database()
{
    // On the message thread: the library once it is open, never opened or waited for here.
    return openLibrary() ? library.database.get() : nullptr;
}

Database* PresetManager::databaseForList()
{
    auto* db = database();
    if (db != nullptr && pendingPageMove)
    {
        pendingPageMove = false;
        selectPreset (currentHash, true);
    }
    return db;
}

juce::File PresetManager::getPresetsFolder()
{
    openLibrary();
    return isLibraryOpen() ? library.folder : resolvedPresetsFolder();
}

Preferences& PresetManager::getPreferences()
{
    // The synchronisation's thread, which has the library opened.
    openLibrary();
    jassert (isLibraryOpen());
    return *library.preferences;
}

juce::String PresetManager::readUserPreference (const juce::String& key) const
{
    // The editor asks while it is being built: opening the library here would unpack the factory
    // library on the message thread on a first use, and write into HOME wherever an editor is only
    // built (a host's scan, the plug-in build's description step).
    return Preferences (resolvedPreferencesFile()).read (key);
}

PresetRecord PresetManager::getPreset (const juce::String& hash)
{
    auto* db = database();
    if (const auto* given = db != nullptr ? answersFor (false) : nullptr)
        if (const auto found = given->presets.find (hash); found != given->presets.end())
            return found->second;
    return db != nullptr ? db->getPreset (hash) : PresetRecord{};
}

bool PresetManager::presetExists (const juce::String& hash)
{
    auto* db = database();
    if (const auto* given = db != nullptr ? answersFor (false) : nullptr)
        if (const auto found = given->presets.find (hash); found != given->presets.end())
            return !found->second.isEmpty();
    return db != nullptr && db->presetExists (hash);
}

bool PresetManager::readPresetFile (const juce::String& hash, juce::MemoryBlock& block)
{
    const auto folder = getPresetsFolder();
    if (readPresetFile (folder, hash, block))
        return true;
    // A factory preset whose file is damaged or missing is written again from the archive the
    // plug-in carries.
    return restoreFromFactoryArchive (settings.factoryArchive, folder, hash) &&
           readPresetFile (folder, hash, block);
}

bool PresetManager::readPresetFile (const juce::File& presetsFolder, const juce::String& hash,
                                    juce::MemoryBlock& block)
{
    block.reset();
    const juce::File file = getHashedFile (presetsFolder, hash);
    if (file == juce::File() || !file.existsAsFile())
        return false;
    // A file whose content is not what its name says (cut short by a crash, damaged) is no
    // preset: it counts as missing.
    if (!file.loadFileAsData (block) || presetHash (block) != hash)
    {
        block.reset();
        return false;
    }
    return true;
}

void PresetManager::showMessage (const juce::String& text)
{
    post (StringEvent (EventId::ShowMessage, text));
}

//==================================================================================================
// The browser's list

PresetFilterState PresetManager::getQueryFilter()
{
    auto query = filter;
    query.userName = getUserName();
    return query;
}

void PresetManager::selectPreset (const juce::String& hash, bool moveToPage)
{
    currentHash = hash;
    if (!moveToPage)
        return;

    // Before the library is open, the move waits for the first list operation.
    if (!opened.load (std::memory_order_acquire))
    {
        pendingPageMove = true;
        return;
    }
    pendingPageMove = false;

    auto* db = database();
    const int page = db != nullptr ? juce::jmax (0, pageHolding (*db, hash)) : 0;
    if (isFamilyViewOn())
        filter.familyPage = page;
    else
        filter.page = page;
}

int PresetManager::getPage()
{
    databaseForList();
    return isFamilyViewOn() ? filter.familyPage : filter.page;
}

void PresetManager::setPage (int page)
{
    databaseForList();
    (isFamilyViewOn() ? filter.familyPage : filter.page) = juce::jmax (0, page);
}

int PresetManager::countPages()
{
    auto* db = databaseForList();
    const auto* given = db != nullptr ? answersFor (true) : nullptr;
    const int count = given != nullptr ? given->presetCount
                      : db != nullptr  ? db->countPresets (getQueryFilter())
                                       : 0;
    return juce::jmax (1, (count - 1) / kPresetsPerPage + 1);
}

PresetPage& PresetManager::getListPage()
{
    auto* db = databaseForList();
    const auto* given = db != nullptr ? answersFor (true) : nullptr;
    if (db == nullptr)
        listPage = {};
    else if (given != nullptr && getPage() == given->page)
        listPage = given->records;
    else
        listPage = db->getPresetPage (getQueryFilter(), getPage() * kPresetsPerPage);
    return listPage;
}

int PresetManager::findPresetPage (const juce::String& hash)
{
    auto* db = databaseForList();
    return db != nullptr ? pageHolding (*db, hash) : -1;
}

//==================================================================================================
// Saving

void PresetManager::savePreset (const juce::MemoryBlock& state, const juce::String& defaultName,
                                const juce::String& parentHash, SaveCallback onDone)
{
    JUCE_ASSERT_MESSAGE_THREAD

    SaveResult result;
    result.hash = presetHash (state);

    if (database() == nullptr)
    {
        result.outcome = SaveOutcome::failed;
        showMessage (libraryUnavailableMessage());
        onDone (result);
        return;
    }
    if (presetExists (result.hash))
    {
        endSaveOfKnownPreset (state, result, onDone);
        return;
    }

    // The dialog's default text goes around its input filter: give it only what the filter
    // would let through.
    const PresetNameRequest request{kSaveTitle, kSavePrompt, kSaveNotice, filterPresetName (defaultName)};
    host.askPresetName (request,
                        [gate = gate, manager = this, state, hash = result.hash, parentHash,
                         onDone] (const PresetNameAnswer& answer)
                        {
                            const CallbackGate::Scope scope (*gate);
                            if (scope)
                                manager->finishSave (state, hash, parentHash, answer, onDone);
                        });
}

juce::String PresetManager::alreadyKnownMessage (const juce::String& presetName)
{
    const juce::String known (HintText::get (HintId::PresetAlreadyKnown));
    return presetName.isEmpty() ? known : known + " It is listed as \"" + presetName + "\".";
}

void PresetManager::endSaveOfKnownPreset (const juce::MemoryBlock& state, SaveResult result,
                                          const SaveCallback& onDone)
{
    // The library knows the preset, but its file may be missing, empty or damaged (deleted, a
    // crash while it was written, a damaged disk): the state saved again is exactly its content,
    // so it is written again rather than left broken.
    const auto folder = getPresetsFolder();
    if (!isIntactHashedFile (folder, result.hash, HashedFileKind::preset) &&
        !writeHashedFile (folder, result.hash, state.getData(), state.getSize()))
    {
        result.outcome = SaveOutcome::failed;
        showMessage (kSaveFailedMessage);
        onDone (result);
        return;
    }
    result.outcome = SaveOutcome::alreadyKnown;
    showMessage (alreadyKnownMessage (getPreset (result.hash).name));
    onDone (result);
}

juce::String PresetManager::libraryUnavailableMessage() const
{
    // Says what is true: the folder may be perfectly writable.
    if (!isLibraryOpen())
        return libraryNotOpenMessage();
    if (library.database != nullptr && library.database->getLeftAloneReason().isNotEmpty())
        return "Error\nThe preset could not be saved. " + library.database->getLeftAloneReason() +
               ", so it has been left as it is and nothing is written to it.";
    if (library.database != nullptr && library.unpackFailed)
        return "Error\nThe preset could not be saved: the preset library could not be set up because the "
               "factory presets could not be unpacked into " +
               library.folder.getFullPathName() + ". The next start of the plug-in tries again.";
    return kSaveFailedMessage;
}

void PresetManager::finishSave (const juce::MemoryBlock& state, const juce::String& hash,
                                const juce::String& parentHash, const PresetNameAnswer& answer,
                                const SaveCallback& onDone)
{
    SaveResult result;
    result.hash = hash;
    result.isPrivate = answer.isPrivate;

    const auto name = filterPresetName (answer.name);
    if (name.isEmpty())
    {
        onDone (result); // cancelled
        return;
    }

    // The dialog took its time: another save, or a synchronisation, may have brought the preset.
    if (presetExists (hash))
    {
        endSaveOfKnownPreset (state, result, onDone);
        return;
    }

    // A file of this name that holds these very bytes is kept; one that does not (an empty or
    // damaged file left by a crash) is written again.
    const auto file = getHashedFile (getPresetsFolder(), hash);
    const bool fileWasThere = isIntactHashedFile (getPresetsFolder(), hash, HashedFileKind::preset);
    if (!fileWasThere && !writeHashedFile (getPresetsFolder(), hash, state.getData(), state.getSize()))
    {
        result.outcome = SaveOutcome::failed;
        showMessage (kSaveFailedMessage);
        onDone (result);
        return;
    }

    // The row and its two requests are written together or not at all. When they fail, the
    // database has told the user why, and the file written for them goes again.
    // The current preset is the parent of what is saved from it, unless that is this very preset
    // (saved, deleted and saved again): no preset is its own parent, and the service refuses one
    // that is.
    const auto parent = parentHash == hash ? juce::String() : parentHash;
    auto& db = *database();
    const auto createdOn = juce::Time::getCurrentTime().formatted ("%Y-%m-%d");
    const std::vector<QueuedRequest> requests{
        QueuedRequest::make (RequestKind::newPreset, hash,
                             {{"parent_hash", parent},
                              {"name", name},
                              {"created_on", createdOn},
                              {"version", kPresetVersion}}),
        QueuedRequest::make (RequestKind::setPublic, hash, {{"value", answer.isPrivate ? "0" : "1"}})};
    // A damaged library keeps the save, file and all, for the start that repairs it; it is still
    // no save now. That start says, as a save now would, when the library knew the preset.
    bool held = false;
    const bool written = makeOrHold (
        db, requests,
        [&]
        {
            // A library salvaged elsewhere meanwhile may know it.
            if (db.presetExists (hash))
                return false;
            for (const auto& request : requests)
                if (db.enqueueRequest (request) != 0)
                    return false;
            return true;
        },
        &held);
    if (!written)
    {
        if (!held && !db.isDamaged() && presetExists (hash))
        {
            endSaveOfKnownPreset (state, result, onDone);
            return;
        }
        if (!fileWasThere && !held)
            file.deleteFile();
        result.outcome = SaveOutcome::failed;
        onDone (result);
        return;
    }

    currentHash = hash;
    result.outcome = SaveOutcome::saved;
    result.name = name;
    showMessage (HintText::get (answer.isPrivate ? HintId::PresetAddedPrivate : HintId::PresetAddedShared));
    onDone (result);
}

//==================================================================================================
// The account and the synchronisation

juce::String PresetManager::getUserName()
{
    openLibrary();
    const std::lock_guard<std::mutex> guard (accountMutex);
    return userName;
}

juce::String PresetManager::getEmail()
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    return email;
}

void PresetManager::setUserName (const juce::String& name)
{
    {
        const std::lock_guard<std::mutex> guard (accountMutex);
        userName = name;
    }
    // Set by the pass, which runs on the library the opening made (outside the account's mutex:
    // the database's lock is never taken under it).
    if (opened.load (std::memory_order_acquire) && library.database != nullptr)
        library.database->setOwnerName (name);
}

void PresetManager::setEmail (const juce::String& address)
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    email = address;
}

void PresetManager::reportStatus (const juce::String& status)
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    syncStatus = status;
    if (listener != nullptr)
        listener->syncStatusChanged (status);
}

void PresetManager::reportProgress (float progress)
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    syncProgress = juce::jlimit (0.0f, 1.0f, progress);
    if (listener != nullptr)
        listener->syncProgressChanged (syncProgress);
}

void PresetManager::reportFinished()
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    if (listener != nullptr)
        listener->syncFinished();
}

bool PresetManager::startSync()
{
    JUCE_ASSERT_MESSAGE_THREAD

    // A library not open yet is opened by the pass itself, on its thread.
    if (isSyncRunning() || (isLibraryOpen() && !isLibraryUsable()))
        return false;

    {
        const std::lock_guard<std::mutex> guard (accountMutex);
        syncProgress = 0.0f;
        syncStatus = {};
        if (listener != nullptr)
        {
            listener->syncStarted();
            listener->syncProgressChanged (0.0f);
            listener->syncStatusChanged ({});
        }
    }
    return syncThread->startPass();
}

bool PresetManager::isSyncRunning() const
{
    return syncThread->isPassRunning();
}

float PresetManager::getSyncProgress()
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    return syncProgress;
}

juce::String PresetManager::getSyncStatus()
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    return syncStatus;
}

void PresetManager::attachListener (PresetListener* newListener)
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    listener = newListener;
    // An opening that has opened the library and only has to say so tells the new editor nothing
    // more: it lists the library at once.
    if (listener != nullptr && openingInBackground && !isLibraryOpen())
    {
        listener->libraryOpeningStarted();
        if (isLibraryLocked())
            listener->libraryLocked (true);
        if (isLibraryRepairedElsewhere())
            listener->libraryRepairedElsewhere (true);
    }
    if (listener != nullptr && isSyncRunning())
    {
        listener->syncProgressChanged (syncProgress);
        listener->syncStatusChanged (syncStatus);
        listener->syncStarted();
    }
}

void PresetManager::detachListener (PresetListener* closingListener)
{
    const std::lock_guard<std::mutex> guard (accountMutex);
    if (listener == closingListener)
        listener = nullptr;
}

} // namespace tw
