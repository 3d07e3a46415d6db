/*
 * Tests for the preset manager, driven through a shared fixture that builds a library on disk,
 * opens it, and inspects its tables and its request queue directly. The opening tests check four
 * things: nothing reaches disk before the library is opened, message-thread calls never open or
 * wait for it, a file lock held by another program is reported once, and closing never waits for a
 * lock. The saving tests follow a save from the host's name dialog to the preset file, its row and
 * its queued requests. The library tests cover tags, ratings, privacy, deletion, family views and
 * paging, including failures that must leave the tables and queue untouched.
 */
#include "presets/ManagerTestSupport.h"
#include "support/HeldLock.h"

#include "common/HintText.h"
#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tw::test
{
namespace
{

// Searches recursively, so preset files stored in the hash-named subfolders are found as well as
// any at the top level.
juce::Array<juce::File> filesIn (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, true, "*.dat");
}

// Builds the request the manager is expected to queue, so tests can compare whole requests with
// the queue's contents by equality; the pairs default to empty for kinds that carry no values,
// such as a deletion.
QueuedRequest request (const juce::String& kind, const juce::String& subject,
                       std::initializer_list<std::pair<juce::String, juce::String>> pairs = {})
{
    return QueuedRequest::make (kind, subject, pairs);
}

// ---- opening ---------------------------------------------------------------------------------

// The plug-in build step constructs the processor: nothing may appear on disk until the library
// is opened, which the list on the message thread never does. Then the factory library is
// unpacked once and the list starts on the default preset.
TEST (PresetManagerOpening, NothingIsTouchedUntilTheLibraryIsOpened)
{
    // The fixture is given the embedded factory archive, so opening has something to unpack on
    // first use.
    ManagerFixture f (getEmbeddedFactoryArchive());
    f.manager->selectPreset (kDefaultPresetHash, true);
    f.manager->filter.approvalFilter = ApprovalFilter::all;
    // Before the library is open the list is empty, yet the page count is still 1: an empty list
    // counts as one page.
    EXPECT_EQ (f.manager->getListPage().count, 0);
    EXPECT_EQ (f.manager->countPages(), 1);
    EXPECT_FALSE (f.settings.presetsFolder.exists());
    EXPECT_FALSE (f.settings.preferencesFile.exists());
    EXPECT_EQ (f.manager->getCurrentHash(), kDefaultPresetHash);

    // Opening is what creates the presets folder and the database file; the checks above prove
    // that selecting a preset and setting the filter did not.
    f.openLibrary();
    const auto& page = f.manager->getListPage();
    EXPECT_TRUE (getDatabaseFile (f.settings.presetsFolder).existsAsFile());
    EXPECT_GT (page.count, 0);
    // The expected page is computed from the database with the manager's own query filter, so the
    // test does not depend on how many factory presets there are.
    const int expectedPage = f.inspect().findPresetPage (f.manager->getQueryFilter(), kDefaultPresetHash);
    ASSERT_GE (expectedPage, 0);
    EXPECT_EQ (f.manager->getPage(), expectedPage);
    EXPECT_TRUE (presetHashes (page).contains (kDefaultPresetHash));
    // A first-use unpack that succeeds must not show the user any message.
    EXPECT_TRUE (f.messages.take().isEmpty());

    // Settings are fixed once the library is open.
    EXPECT_FALSE (f.manager->configure (f.settings));
}

TEST (PresetManagerOpening, TheUserNameComesFromThePreferencesAsEarlierVersionsSavedThem)
{
    // The fixture has no archive here, so makeLibrary builds the library and opening does not
    // unpack anything.
    ManagerFixture f;
    f.makeLibrary();
    // The account an earlier version saved, through the framework, under "Username".
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay stops the properties file from saving on a timer; it is written only by
        // the explicit save() call below, before the manager reads it.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile earlier (f.settings.preferencesFile, options);
        earlier.setValue ("Username", "Wren");
        ASSERT_TRUE (earlier.save());
    }
    f.openLibrary();
    EXPECT_EQ (f.manager->getUserName(), "Wren");
    EXPECT_EQ (f.manager->getQueryFilter().userName, "Wren");
}

// What an editor hears of the library's opening, in order (message thread).
class OpeningRecorder : public PresetListener
{
public:
    // Each callback appends a fixed word, so a whole opening can be compared with one expected
    // StringArray.
    void libraryOpeningStarted() override { events.add ("started"); }
    void libraryLocked (bool locked) override { events.add (locked ? "locked" : "unlocked"); }
    void libraryOpened (bool available) override { events.add (available ? "opened" : "opened unusable"); }

    // Written by the callbacks and read by the test's wait predicates; the tests read it only
    // between pumping messages on the same thread.
    juce::StringArray events;
};

// Every operation of the manager on the message thread, which the host's user interface runs:
// before the library is open, none of them opens it or waits for it (it finds no library, and
// nothing it asked for is done or said to be done); once the library's own thread has opened it,
// each finds it.
struct MessageThreadOperation
{
    // Also becomes the generated test name once its spaces are replaced.
    const char* name;
    // Whether the operation found the library (it listed, found, changed or saved something).
    std::function<bool (ManagerFixture&)> findsLibrary;

    // Lets gtest print the operation by its name instead of dumping the struct's bytes when a
    // parameterised case fails.
    friend void PrintTo (const MessageThreadOperation& operation, std::ostream* os) { *os << operation.name; }
};

class PresetManagerOpeningConcurrent : public ::testing::TestWithParam<MessageThreadOperation>,
                                       public ManagerFixture
{
protected:
    // These three hashes match the testHash(1), (2) and (3) that the operations in
    // kMessageThreadOperations use directly.
    const juce::String parent = testHash (1), child = testHash (2), own = testHash (3);
};

TEST_P (PresetManagerOpeningConcurrent, NeitherOpensNorWaitsForTheLibrary)
{
    // The child links to the parent, so the "children" and "family" operations have exactly one
    // child and one ancestor to find.
    makeLibrary (
        {{.hash = parent, .name = "Parent"}, {.hash = child, .parentHash = parent, .name = "Child"}});
    // A profile row for "Isolde" with a teaser of "Hi", which the "profile field" operation looks
    // up.
    ASSERT_EQ (inspect().insertRows ({{SchemaTable::users4, {{"Isolde", "Hi", "", "", "", "", ""}}}}), 0);
    // One queued new-preset request for "own". This makes hash 3 a queued preset that the
    // "private", "rename" and "renamable" operations can act on, and it gives the queue a known
    // count of 1.
    ASSERT_EQ (inspect().enqueueRequest (request (
                   RequestKind::newPreset, own,
                   {{"created_on", "2020-02-03"}, {"name", "Own"}, {"parent_hash", ""}, {"version", "1"}})),
               0);
    // The user name is stored only in the preferences file, so the "user name" operation can find
    // it only after opening has read that file.
    ASSERT_TRUE (Preferences (settings.preferencesFile).write (kUsernameKey, "Wren"));
    manager->filter.approvalFilter = ApprovalFilter::all;
    // What a save killed long ago left: every opening of the library sweeps it away.
    const auto leftover = getHashedFile (settings.presetsFolder, testHash (9))
                              .getSiblingFile ("." + testHash (9) + ".dat.Ab12Cd");
    // The leftover is dated two hours back, so an opening that sweeps such files by age sees it as
    // old; while it still exists, the library has not been opened.
    ASSERT_TRUE (leftover.create().wasOk());
    ASSERT_TRUE (
        leftover.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));
    // Clears whatever setup said so far, so later checks see only what the operation produced.
    messages.take();

    // Before opening, the operation must report that it found nothing.
    EXPECT_FALSE (GetParam().findsLibrary (*this));
    EXPECT_FALSE (manager->isLibraryOpen());
    EXPECT_TRUE (leftover.exists()) << "the library was opened on the message thread";
    // Still 1: the operation queued nothing and dropped nothing before the library was open.
    EXPECT_EQ (inspect().countQueuedRequests(), 1);
    EXPECT_TRUE (inspect().presetExists (child));

    openLibrary();
    EXPECT_FALSE (leftover.exists());
    // The count is checked again after opening: anything the operation had put aside for the
    // library would show up here as an extra request.
    EXPECT_EQ (inspect().countQueuedRequests(), 1) << "nothing was kept for later";
    // The same operation, now on an open library, must succeed. This proves it failed before only
    // because the library was closed, not because the setup was wrong.
    EXPECT_TRUE (GetParam().findsLibrary (*this));
}

const MessageThreadOperation kMessageThreadOperations[] = {
    {"list page", [] (ManagerFixture& f) { return f.manager->getListPage().count > 0; }},
    {"page of a preset", [] (ManagerFixture& f) { return f.manager->findPresetPage (testHash (1)) >= 0; }},
    {"preset", [] (ManagerFixture& f) { return !f.manager->getPreset (testHash (1)).isEmpty(); }},
    {"preset exists", [] (ManagerFixture& f) { return f.manager->presetExists (testHash (1)); }},
    {"adjacent preset",
     [] (ManagerFixture& f)
     {
         juce::String hash, name;
         // Asks for the preset after the current one; it returns true only if the list has one.
         return f.manager->getAdjacentPreset (true, hash, name);
     }},
    {"children", [] (ManagerFixture& f) { return f.manager->countChildren (testHash (1)) == 1; }},
    {"family",
     [] (ManagerFixture& f)
     {
         // Hash 2 has one ancestor, hash 1. The view is switched off again so later calls in the
         // same test see the plain list.
         f.manager->showPresetFamily (testHash (2));
         const bool found = f.manager->filter.familyAncestors.size() == 1;
         f.manager->showPresetFamily ({});
         return found;
     }},
    {"profile field",
     [] (ManagerFixture& f) { return f.manager->getUserField ("Isolde", "teaser") == "Hi"; }},
    {"user name", [] (ManagerFixture& f) { return f.manager->getUserName() == "Wren"; }},
    {"tag", [] (ManagerFixture& f) { return f.manager->setPresetTag (testHash (1), 2); }},
    {"rating", [] (ManagerFixture& f) { return f.manager->setPresetRating (testHash (1), 3); }},
    {"private", [] (ManagerFixture& f) { return f.manager->setPresetPrivate (testHash (3), false); }},
    {"rename", [] (ManagerFixture& f) { return f.manager->renameQueuedPreset (testHash (3), "Renamed"); }},
    {"renamable", [] (ManagerFixture& f) { return f.manager->isPresetRenamable (testHash (3)); }},
    {"delete", [] (ManagerFixture& f) { return f.manager->deletePreset (testHash (2)); }},
    {"profile change", [] (ManagerFixture& f) { return f.manager->queueUserInfo ("teaser", "Hello"); }},
    {"save",
     [] (ManagerFixture& f)
     {
         SaveResult result;
         // This relies on the host answering the name dialog synchronously, so the result is
         // already set when savePreset returns.
         f.manager->savePreset (programState (7), "Mine", {}, [&] (const SaveResult& r) { result = r; });
         return result.outcome == SaveOutcome::saved;
     }},
    {"open", [] (ManagerFixture& f) { return f.manager->openLibrary(); }},
};

INSTANTIATE_TEST_SUITE_P (Operations, PresetManagerOpeningConcurrent,
                          ::testing::ValuesIn (kMessageThreadOperations),
                          [] (const auto& info) {
                              // gtest parameter names may hold only letters, digits and
                              // underscores, so the spaces in each name are turned into
                              // underscores.
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

// Another program holds presets.db locked when the library is opened: the opening, on its own
// thread, says so once with the whole message (the file and the program), the browser hears
// "locked", what the user asks for meanwhile is refused saying why, and once the lock is gone the
// library opens by itself.
TEST (PresetManagerLockConcurrent, ALockedLibraryIsWaitedForOnItsOwnThreadAndSaidOnce)
{
    ManagerFixture f;
    f.makeLibrary ({{.hash = testHash (1), .name = "Alpha"}});
    // A 100 ms wait before reporting lets the test see the message within the 1200 ms pumped
    // below.
    f.settings.libraryLockWaitMs = 100;
    ASSERT_TRUE (f.manager->configure (f.settings));
    OpeningRecorder recorder;
    f.manager->attachListener (&recorder);
    const auto path = getDatabaseFile (f.settings.presetsFolder).getFullPathName();
    {
        // Holds an exclusive transaction on presets.db for the whole block, so the background
        // opening meets the lock at once.
        HeldLock lock (HeldLock::exclusiveTransaction (getDatabaseFile (f.settings.presetsFolder)));
        f.manager->openLibraryInBackground();
        // The "locked" event reaches the recorder through the message loop, so messages are pumped
        // until it appears, for up to 20 seconds.
        ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.events.contains ("locked"); }, 20000));
        EXPECT_TRUE (f.manager->isLibraryLocked());
        EXPECT_FALSE (f.manager->isLibraryOpen());

        // The opening looks again meanwhile; the message is said once all the same.
        pumpMessagesUntil ([] { return false; }, 1200);
        const auto said = f.messages.take();
        ASSERT_EQ (said.size(), 1) << said.joinIntoString ("|");
        EXPECT_TRUE (said[0].startsWith (juce::String (Database::kLockedTitle) + "\nThe preset library " +
                                         path + " is locked by another program"))
            << said[0];

        SaveResult result;
        // A save during the lock fails before the name dialog opens, so the user is not asked for
        // a name that cannot be stored.
        f.manager->savePreset (programState (1), "Mine", {}, [&] (const SaveResult& r) { result = r; });
        EXPECT_EQ (result.outcome, SaveOutcome::failed);
        EXPECT_TRUE (f.host.nameRequests.empty());
        EXPECT_EQ (f.messages.take(),
                   juce::StringArray ("Preset Library Locked\nThe preset library " + path +
                                      " is locked by another program. Please try again once that program "
                                      "lets go of the file."));
        EXPECT_FALSE (lock.isReleased());
    }

    // The lock's scope has ended. The background opening must now finish by itself, without a new
    // call.
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return f.manager->isLibraryOpen() && !f.manager->isLibraryOpening(); }, 20000));
    EXPECT_TRUE (f.manager->isLibraryUsable());
    EXPECT_FALSE (f.manager->isLibraryLocked());
    // Exactly one lock and one unlock, in this order, between the opening starting and the library
    // opening as usable.
    EXPECT_EQ (recorder.events, juce::StringArray ({"started", "locked", "unlocked", "opened"}));
    EXPECT_TRUE (f.manager->presetExists (testHash (1)));
    EXPECT_TRUE (f.messages.take().isEmpty());
    f.manager->detachListener (&recorder);
}

// The processor goes while its library is opening and another program holds presets.db, or
// another instance holds the start of the library: the manager's destructor ends without waiting
// for either lock, whether the opening is still waiting for it or has said so and looks again now
// and then.
struct ClosingPhase
{
    const char* name;
    int lockWaitMs;
    // Chooses which lock the test holds: the library's start-up lock in the presets folder, or an
    // exclusive transaction on presets.db.
    bool startUpHeld = false; // else presets.db is locked

    friend void PrintTo (const ClosingPhase& phase, std::ostream* os) { *os << phase.name; }
};

class PresetManagerClosingConcurrent : public ::testing::TestWithParam<ClosingPhase>, public ManagerFixture
{
};

TEST_P (PresetManagerClosingConcurrent, EndsWithoutWaitingForTheLock)
{
    makeLibrary ({{.hash = testHash (1), .name = "Alpha"}});
    // The lock wait decides the phase. A long wait keeps the opening waiting silently, while a
    // short one makes it report the lock and then keep retrying.
    settings.libraryLockWaitMs = GetParam().lockWaitMs;
    ASSERT_TRUE (manager->configure (settings));
    HeldLock lock (GetParam().startUpHeld
                       ? HeldLock::libraryStartUp (settings.presetsFolder)
                       : HeldLock::exclusiveTransaction (getDatabaseFile (settings.presetsFolder)));
    manager->openLibraryInBackground();
    // With a short wait the manager reports the lock, so the test can wait for that. With a long
    // wait nothing is reported, so a fixed 300 ms only gives the opening time to reach the lock.
    if (GetParam().lockWaitMs < 1000)
        ASSERT_TRUE (pumpMessagesUntil ([this] { return manager->isLibraryLocked(); }, 20000));
    else
        pumpMessagesUntil ([] { return false; }, 300);

    // Destroying the manager stops the opening. The check below runs only after the destructor has
    // returned, while the test's lock is still held.
    manager.reset();
    // If the destructor had waited for the lock to be released, the test would hang here instead
    // of failing.
    EXPECT_FALSE (lock.isReleased()) << "the manager waited for the other program's lock";
}

// The 600000 ms waits are long enough that the opening is still waiting when the manager goes; the
// 50 ms wait makes it report the lock and retry.
const ClosingPhase kClosingPhases[] = {{"waiting_for_the_lock", 600000},
                                       {"looking_again", 50},
                                       {"waiting_for_another_instances_start", 600000, true}};

// The processor goes while its library's first use unpacks the factory library: the unpacking
// stops between two files and leaves nothing of itself, and the next opening unpacks it all.
class ProgressHolder : public PresetListener
{
public:
    // On the opening's thread: the first file is held until the opening is asked to stop.
    void libraryOpeningProgress (float) override
    {
        // exchange returns the old value, so only the first progress call blocks and every later
        // one returns at once.
        if (reached.exchange (true))
            return;
        // Sleeps in 5 ms steps until the opening's thread is asked to exit, or for up to 20
        // seconds so a broken stop cannot hang the run.
        for (int waitedMs = 0; waitedMs < 20000 && !juce::Thread::currentThreadShouldExit(); waitedMs += 5)
            juce::Thread::sleep (5);
    }

    // Set on the opening's thread and read by the test on the message thread, so it is atomic.
    std::atomic<bool> reached{false};
};

TEST (PresetManagerFirstUseConcurrent, ClosingStopsTheUnpackingAndTheNextOpeningUnpacksAgain)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    ProgressHolder holder;
    f.manager->attachListener (&holder);
    f.manager->openLibraryInBackground();
    // The opening is now blocked inside its first progress report, partway through unpacking the
    // factory library.
    ASSERT_TRUE (pumpMessagesUntil ([&] { return holder.reached.load(); }, 20000));
    // Closing must ask the opening's thread to exit; that is what releases the holder's loop and
    // lets the destructor finish.
    f.manager.reset();

    const auto folder = f.settings.presetsFolder;
    EXPECT_FALSE (getDatabaseFile (folder).exists()) << "the unpacking went on after the close";
    // Not recursive: temporary items starting with ".presets_temp" would sit directly in the
    // presets folder.
    EXPECT_TRUE (folder.findChildFiles (juce::File::findFiles, false, ".presets_temp*").isEmpty());
    EXPECT_TRUE (filesIn (folder).isEmpty()) << "the files it had unpacked went with it";

    // A new manager on the same folder and settings stands in for the processor's next instance.
    f.manager = std::make_unique<PresetManager> (f.dispatcher, f.host, f.settings);
    // The next opening finds no database, so it unpacks the whole factory library again, and the
    // default preset is there.
    ASSERT_TRUE (openLibraryAndWait (*f.manager));
    EXPECT_TRUE (f.manager->presetExists (kDefaultPresetHash));
    EXPECT_TRUE (f.messages.take().isEmpty());
}

// The browser hears that another program's lock holds the opening up as soon as the opening meets
// it, long before the opening has waited long enough to say so in a message; a lock that goes
// within that wait is never said at all.
TEST (PresetManagerLockConcurrent, TheBrowserHearsOfALockAsSoonAsTheOpeningMeetsIt)
{
    ManagerFixture f;
    f.makeLibrary ({{.hash = testHash (1), .name = "Alpha"}});
    // A 600000 ms wait means the lock is never reported as a message during this test, yet
    // listeners must still hear "locked".
    f.settings.libraryLockWaitMs = 600000;
    ASSERT_TRUE (f.manager->configure (f.settings));
    OpeningRecorder recorder;
    f.manager->attachListener (&recorder);
    {
        HeldLock lock (HeldLock::exclusiveTransaction (getDatabaseFile (f.settings.presetsFolder)));
        f.manager->openLibraryInBackground();
        ASSERT_TRUE (pumpMessagesUntil ([&] { return recorder.events.contains ("locked"); }, 20000));
        EXPECT_TRUE (f.manager->isLibraryLocked());
        // No message yet, even though the browser already shows the lock.
        EXPECT_TRUE (f.messages.take().isEmpty());
        EXPECT_FALSE (lock.isReleased());
    }
    // The lock's scope has ended well within the wait, so the library opens and the lock is never
    // reported as a message.
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return f.manager->isLibraryOpen() && !f.manager->isLibraryOpening(); }, 20000));
    EXPECT_EQ (recorder.events, juce::StringArray ({"started", "locked", "unlocked", "opened"}));
    EXPECT_TRUE (f.manager->isLibraryUsable());
    EXPECT_TRUE (f.messages.take().isEmpty());
    f.manager->detachListener (&recorder);
}

INSTANTIATE_TEST_SUITE_P (Phases, PresetManagerClosingConcurrent, ::testing::ValuesIn (kClosingPhases),
                          [] (const auto& info) { return std::string (info.param.name); });

// ---- saving ------------------------------------------------------------------------------------

struct PresetManagerSave : ::testing::Test, ManagerFixture
{
    // Opens the library first if needed, then saves. It expects the callback to have run exactly
    // once by the time savePreset returns, which holds only while the host answers the name dialog
    // synchronously.
    SaveResult save (const juce::MemoryBlock& state, const juce::String& defaultName = "Mine",
                     const juce::String& parent = {})
    {
        SaveResult result;
        int calls = 0;
        if (!manager->isLibraryOpen())
            openLibrary();
        manager->savePreset (state, defaultName, parent,
                             [&] (const SaveResult& r)
                             {
                                 result = r;
                                 ++calls;
                             });
        EXPECT_EQ (calls, 1);
        return result;
    }
};

TEST_F (PresetManagerSave, AKnownHashGivesTheMessageAndWritesOnlyItsMissingFile)
{
    const auto state = programState (1);
    // The preset's hash is derived from its state bytes, so a row under that hash makes this state
    // already known.
    const auto hash = presetHash (state);
    makeLibrary ({{.hash = hash, .name = "Already Here", .author = "Someone"}});

    const auto result = save (state);
    EXPECT_EQ (result.outcome, SaveOutcome::alreadyKnown);
    EXPECT_EQ (result.hash, hash);
    EXPECT_TRUE (host.nameRequests.empty()); // nobody was asked for a name
    EXPECT_EQ (messages.take(),
               juce::StringArray ("Preset Already Known\nThis preset is already in your library. "
                                  "It is listed as \"Already Here\"."));
    // The only preset file afterwards is the one for this hash: the known preset's missing file is
    // written, and no other file is added.
    EXPECT_EQ (filesIn (settings.presetsFolder),
               juce::Array<juce::File> (getHashedFile (settings.presetsFolder, hash)));
    // A known preset queues no requests.
    EXPECT_EQ (inspect().countQueuedRequests(), 0);
}

TEST_F (PresetManagerSave, ANewPresetWritesItsFileItsRowAndItsTwoRequests)
{
    makeLibrary();
    const auto parent = testHash (9);
    // Runs the same save once as a private preset and once as a shared one, with a different state
    // each time so each gets its own hash.
    for (const bool isPrivate : {true, false})
    {
        SCOPED_TRACE (isPrivate);
        const auto state = programState (isPrivate ? 2 : 3);
        const auto hash = presetHash (state);
        // The host's answer contains quotes and a semicolon, which the manager drops from the
        // name.
        host.nameAnswer = {"Slow 'Sweep'; x", isPrivate};

        const auto result = save (state, "Old \"Name\" 'x'", parent);
        ASSERT_EQ (result.outcome, SaveOutcome::saved);
        EXPECT_EQ (result.name, "Slow Sweep x"); // the answer is held to the name alphabet too
        EXPECT_EQ (host.nameRequests.back().title, "Set Preset Name");
        // The default name offered in the dialog is cleaned the same way: quotes are removed, so
        // "Old \"Name\" 'x'" becomes "Old Name x".
        EXPECT_EQ (host.nameRequests.back().defaultName, "Old Name x");

        juce::MemoryBlock stored;
        ASSERT_TRUE (getHashedFile (settings.presetsFolder, hash).loadFileAsData (stored));
        EXPECT_EQ (stored, state);

        const auto row = inspect().getPreset (hash);
        EXPECT_EQ (row.name, "Slow Sweep x");
        EXPECT_EQ (row.parentHash, parent);
        // The saved row has no author.
        EXPECT_TRUE (row.author.isEmpty());
        EXPECT_EQ (row.isPrivate, isPrivate);
        // The creation date is today's date in year-month-day form.
        EXPECT_EQ (row.createdOn, juce::Time::getCurrentTime().formatted ("%Y-%m-%d"));

        const auto waiting = queue();
        ASSERT_GE (waiting.size(), 2u);
        // The two requests that belong to this save are the last two in the queue. The first loop
        // pass leaves its own two earlier in the queue.
        EXPECT_EQ (waiting[waiting.size() - 2], request (RequestKind::newPreset, hash,
                                                         {{"parent_hash", parent},
                                                          {"name", "Slow Sweep x"},
                                                          {"created_on", row.createdOn},
                                                          {"version", "1"}}));
        // A private preset queues "0" as its public value and a shared one queues "1".
        EXPECT_EQ (waiting.back(),
                   request (RequestKind::setPublic, hash, {{"value", isPrivate ? "0" : "1"}}));

        EXPECT_EQ (manager->getCurrentHash(), hash);
        EXPECT_EQ (messages.take(), juce::StringArray (HintText::get (
                                        isPrivate ? HintId::PresetAddedPrivate : HintId::PresetAddedShared)));
    }
    // Two passes of two requests each give 4.
    EXPECT_EQ (inspect().countQueuedRequests(), 4);
}

TEST_F (PresetManagerSave, ACancelledDialogOrAnUnwritableFolderQueuesNothing)
{
    makeLibrary();
    const auto state = programState (4);
    const auto hash = presetHash (state);

    // Once the quotes, semicolon and spaces are dropped nothing remains, so the save counts as
    // cancelled and no message is shown.
    host.nameAnswer = {"  ' ; ", false}; // nothing of it is a name
    EXPECT_EQ (save (state).outcome, SaveOutcome::cancelled);
    EXPECT_TRUE (messages.take().isEmpty());

    // The hash's first folder level is taken by a file: the preset file cannot be written.
    ASSERT_TRUE (settings.presetsFolder.getChildFile (hash.substring (0, 1)).replaceWithText ("in the way"));
    host.nameAnswer = {"Blocked", false};
    EXPECT_EQ (save (state).outcome, SaveOutcome::failed);
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].startsWith ("Error\n"));

    // A failed file write leaves no preset file, no row and no requests.
    EXPECT_TRUE (filesIn (settings.presetsFolder).isEmpty());
    EXPECT_FALSE (inspect().presetExists (hash));
    EXPECT_EQ (inspect().countQueuedRequests(), 0);
}

TEST_F (PresetManagerSave, ALibraryOfANewerVersionIsNeitherListedNorChangedAndSavingSaysSo)
{
    {
        // Creates presets.db with a presets_5 table before the manager first opens it. The opening
        // rejects such a library as made by a newer version.
        Database newer (dispatcher, settings.presetsFolder);
        ASSERT_EQ (newer.execute ("CREATE TABLE presets_5(hash TEXT, name TEXT);"), 0);
        ASSERT_EQ (newer.execute ("INSERT INTO presets_5 VALUES('h', 'From the future');"), 0);
    }
    const auto file = getDatabaseFile (settings.presetsFolder);
    juce::MemoryBlock before;
    // The file's bytes are kept so the test can prove later that nothing was written to the
    // library at all.
    ASSERT_TRUE (file.loadFileAsData (before));

    EXPECT_FALSE (openLibraryAndWait (*manager));
    EXPECT_EQ (manager->getListPage().count, 0);
    const auto opened = messages.take();
    ASSERT_EQ (opened.size(), 1) << opened.joinIntoString ("|");
    EXPECT_TRUE (opened[0].contains ("was made by a newer version"));

    // A tag change on a rejected library must not touch the file either; the byte comparison below
    // checks this.
    manager->setPresetTag ("h", 2);
    EXPECT_EQ (save (programState (12)).outcome, SaveOutcome::failed);
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].startsWith ("Error\n")) << shown[0];
    EXPECT_TRUE (host.nameRequests.empty());

    juce::MemoryBlock after;
    ASSERT_TRUE (file.loadFileAsData (after));
    EXPECT_EQ (before, after);
    EXPECT_TRUE (filesIn (settings.presetsFolder).isEmpty());
}

TEST_F (PresetManagerSave, AnExistingFileIsKeptAndTheDialogAnsweringLateFindsNoManager)
{
    makeLibrary();
    const auto state = programState (5);
    const auto hash = presetHash (state);

    // A file of this hash left behind by a deleted preset holds the same bytes by its name.
    const auto file = getHashedFile (settings.presetsFolder, hash);
    // The file already holds exactly the state's bytes under the state's hash.
    ASSERT_TRUE (writeFileAtomically (file, state.getData(), state.getSize()));
    const auto written = file.getLastModificationTime();
    EXPECT_EQ (save (state).outcome, SaveOutcome::saved);
    // The modification time is unchanged, so the save kept the existing file rather than rewriting
    // it.
    EXPECT_EQ (file.getLastModificationTime(), written);
    // Even so, the row's two requests (new preset and public value) are queued.
    EXPECT_EQ (inspect().countQueuedRequests(), 2);

    // The processor goes while the dialog is open: its answer changes nothing and calls nobody.
    host.holdNameDialog = true;
    bool called = false;
    manager->savePreset (programState (6), {}, {}, [&] (const SaveResult&) { called = true; });
    ASSERT_TRUE (host.pendingName != nullptr);
    manager.reset();
    // Answers the dialog after the manager has been destroyed. The callback is not called and the
    // queue still holds only the first save's two requests.
    host.pendingName ({"Too Late", false});
    EXPECT_FALSE (called);
    EXPECT_EQ (inspect().countQueuedRequests(), 2);
}

// ---- library operations ----------------------------------------------------------------------

struct PresetManagerLibrary : ::testing::Test, ManagerFixture
{
    PresetManagerLibrary()
    {
        // Alpha is the parent of Beta, which is the parent of Gamma. Gamma alone has another
        // author and is marked verified.
        makeLibrary ({{.hash = a, .name = "Alpha"},
                      {.hash = b, .parentHash = a, .name = "Beta"},
                      {.hash = c, .parentHash = b, .name = "Gamma", .author = "Other", .verified = "1"}});
    }

    const juce::String a = testHash (1), b = testHash (2), c = testHash (3);
};

// Each change: the tables at once, and one waiting request per kind and preset, the latest.
TEST_F (PresetManagerLibrary, EveryChangeIsAppliedAndQueuedReplacingAWaitingOneOfItsKind)
{
    openLibrary();
    // Tag 4 replaces the waiting tag-2 request, so only "rhythmic" is queued for a.
    manager->setPresetTag (a, 2);
    manager->setPresetTag (a, 4);
    manager->setPresetTag (b, 99); // outside the tags: untagged
    manager->setPresetRating (a, 5);
    manager->setPresetRating (a, 0);
    // A rating of 9 is clamped to 6, which shows up in both the table and the queued value.
    manager->setPresetRating (b, 9); // clamped
    // True and then false leaves a public, so a single setPublic request with "1" is queued.
    manager->setPresetPrivate (a, true);
    manager->setPresetPrivate (a, false);
    // The cleaned name "Beta 2" shows in the table, while the expected queue holds no request for
    // this rename.
    manager->renameQueuedPreset (b, "Be'ta; 2");

    EXPECT_EQ (inspect().getPreset (a).userTag, 4);
    EXPECT_EQ (inspect().getPreset (b).userTag, 0);
    EXPECT_EQ (inspect().getPreset (a).userRating, 0);
    EXPECT_EQ (inspect().getPreset (b).userRating, 6);
    EXPECT_FALSE (inspect().getPreset (a).isPrivate);
    EXPECT_EQ (inspect().getPreset (b).name, "Beta 2");

    // One request per kind and preset, in the order each kind was first queued, each carrying its
    // latest value.
    const std::vector<QueuedRequest> expected{
        request (RequestKind::setTag, a, {{"value", "rhythmic"}}),
        request (RequestKind::setTag, b, {{"value", "untagged"}}),
        request (RequestKind::setRating, a, {{"value", "0"}}),
        request (RequestKind::setRating, b, {{"value", "6"}}),
        request (RequestKind::setPublic, a, {{"value", "1"}}),
    };
    EXPECT_EQ (queue(), expected);
}

TEST_F (PresetManagerLibrary, ProfileEventsQueueOneChangePerFieldUnderTheUsersName)
{
    ASSERT_TRUE (Preferences (settings.preferencesFile).write (kUsernameKey, "Wren"));
    openLibrary();
    for (const auto& teaser : {"first", "it's + & = %41"})
        dispatcher.post (StringEvent (EventId::ProfileTeaserChanged, teaser), false);
    dispatcher.post (StringEvent (EventId::ProfileWebsiteChanged, "example.org/wren"), false);
    // A current-preset event queues nothing; it only changes the manager's current hash.
    dispatcher.post (StringEvent (EventId::CurrentPresetChanged, b), false);

    const std::vector<QueuedRequest> expected{
        request (RequestKind::setUserInfo, "Wren", {{"teaser", "it's + & = %41"}}),
        request (RequestKind::setUserInfo, "Wren", {{"website", "example.org/wren"}}),
    };
    EXPECT_EQ (queue(), expected);
    EXPECT_EQ (manager->getUserField ("Wren", "teaser"), "it's + & = %41");
    // A user with no profile row reads as an empty field.
    EXPECT_EQ (manager->getUserField ("Nobody", "teaser"), "");
    EXPECT_EQ (manager->getCurrentHash(), b);
}

TEST_F (PresetManagerLibrary, DeletingDropsAWaitingPublicationAndMovesTheChildren)
{
    openLibrary();
    // Making b public queues a setPublic request, which the deletion drops from the queue.
    manager->setPresetPrivate (b, false);
    // Tag 3 is queued as "character". The deletion keeps this request.
    manager->setPresetTag (b, 3);
    manager->deletePreset (b);

    EXPECT_FALSE (inspect().presetExists (b));
    // Gamma, b's child, is moved up to Alpha, b's parent.
    EXPECT_EQ (inspect().getPreset (c).parentHash, a);
    const std::vector<QueuedRequest> expected{
        request (RequestKind::setTag, b, {{"value", "character"}}),
        request (RequestKind::deletePreset, b),
    };
    EXPECT_EQ (queue(), expected);
}

// A change that cannot be queued (a full disk, a locked or damaged file) is not applied either:
// the library and the queue stay as they were and the user is told once, by the database.
TEST_F (PresetManagerLibrary, AChangeThatCannotBeQueuedChangesNothingAndSaysSoOnce)
{
    openLibrary();
    host.nameAnswer = {"Saved Before", false};
    SaveResult saved;
    manager->savePreset (programState (1), {}, {}, [&] (const SaveResult& r) { saved = r; });
    ASSERT_EQ (saved.outcome, SaveOutcome::saved);
    messages.take();

    // The triggers abort every insert into and update of the queue table with a disk-full error,
    // so every change that needs to queue something fails.
    for (const auto* event : {"INSERT", "UPDATE"})
        ASSERT_EQ (
            inspect().execute (juce::String ("CREATE TRIGGER no_room_") + event + " BEFORE " + event +
                               " ON queue_2 BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"),
            0);
    const auto waitingBefore = queue();

    // Each change must return false and leave the library as it was.
    const std::pair<const char*, std::function<bool()>> changes[] = {
        {"tag", [&] { return manager->setPresetTag (a, 2); }},
        {"rating", [&] { return manager->setPresetRating (a, 5); }},
        {"private", [&] { return manager->setPresetPrivate (a, true); }},
        {"delete", [&] { return manager->deletePreset (b); }},
        {"rename", [&] { return manager->renameQueuedPreset (saved.hash, "Renamed"); }},
        {"profile", [&] { return manager->queueUserInfo ("teaser", "hello"); }},
    };
    for (const auto& [name, change] : changes)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (change());
        const auto shown = messages.take();
        ASSERT_EQ (shown.size(), 1);
        // Exactly one message per failed change, coming from the database.
        EXPECT_TRUE (shown[0].startsWith ("SQL Error\n")) << shown[0];
    }
    const auto row = inspect().getPreset (a);
    EXPECT_EQ (row.userTag, 0);
    EXPECT_EQ (row.userRating, 0);
    EXPECT_FALSE (row.isPrivate);
    EXPECT_TRUE (inspect().presetExists (b));
    EXPECT_EQ (inspect().getPreset (c).parentHash, b);
    // The earlier save's name is unchanged, so the failed rename changed nothing.
    EXPECT_EQ (inspect().getPreset (saved.hash).name, "Saved Before");
    // The user's profile field is still empty after the failed profile change.
    EXPECT_EQ (inspect().getUserField ({}, "teaser"), "");
    EXPECT_EQ (queue(), waitingBefore);

    // A save: no row, no requests, no file, and no thanks.
    host.nameAnswer = {"Never Saved", false};
    SaveResult failed;
    manager->savePreset (programState (2), {}, {}, [&] (const SaveResult& r) { failed = r; });
    EXPECT_EQ (failed.outcome, SaveOutcome::failed);
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].startsWith ("SQL Error\n")) << shown[0];
    EXPECT_FALSE (inspect().presetExists (failed.hash));
    EXPECT_FALSE (getHashedFile (settings.presetsFolder, failed.hash).exists());
    EXPECT_EQ (queue(), waitingBefore);
    // A failed save does not move the selection to its preset.
    EXPECT_NE (manager->getCurrentHash(), failed.hash);
}

TEST_F (PresetManagerLibrary, FamilyViewListsThePresetItsChildrenAndAncestors)
{
    openLibrary();
    // The family view ignores the approval filter: Gamma, by another author, is still listed.
    manager->filter.approvalFilter = ApprovalFilter::myPresets; // ignored in the family view
    manager->showPresetFamily (b);
    // Beta's only ancestor is Alpha; the view lists the ancestor, the preset and its child Gamma.
    EXPECT_EQ (manager->filter.familyAncestors, juce::StringArray (a));
    EXPECT_EQ (presetHashes (manager->getListPage()), juce::StringArray (a, b, c));
    EXPECT_EQ (manager->countChildren (a), 1);

    manager->showPresetFamily ({});
    EXPECT_FALSE (manager->isFamilyViewOn());
    // With the family view off the approval filter applies again, and only a and b are listed.
    EXPECT_EQ (presetHashes (manager->getListPage()), juce::StringArray (a, b));
}

// Parent links come from the service: a cycle of them must not keep the walk going.
TEST_F (PresetManagerLibrary, AFamilyWithACycleIsWalkedOnce)
{
    openLibrary();
    const auto d = testHash (4), e = testHash (5), self = testHash (6);
    // d and e are each other's parent, and self is its own parent.
    insertPresets (inspect(), {{.hash = d, .parentHash = e, .name = "Delta"},
                               {.hash = e, .parentHash = d, .name = "Epsilon"},
                               {.hash = self, .parentHash = self, .name = "Self"}});
    manager->showPresetFamily (d);
    // From d the walk reaches e and stops at d. From self it finds no ancestor at all.
    EXPECT_EQ (manager->filter.familyAncestors, juce::StringArray (e));
    EXPECT_EQ (presetHashes (manager->getListPage()), juce::StringArray (d, e));

    manager->showPresetFamily (self);
    EXPECT_TRUE (manager->filter.familyAncestors.isEmpty());
    EXPECT_EQ (presetHashes (manager->getListPage()), juce::StringArray (self));
}

TEST_F (PresetManagerLibrary, DeletingInTheFamilyViewLeavesItWhenAtMostOnePresetRemains)
{
    openLibrary();
    manager->showPresetFamily (a); // Alpha and its child Beta
    // The family view of Alpha showed Alpha and Beta. Deleting Beta moves Gamma under Alpha, so
    // two presets are still listed and the view stays on.
    manager->deletePreset (b);     // Gamma moves to Alpha: still two
    EXPECT_TRUE (manager->isFamilyViewOn());
    manager->deletePreset (c);
    // Only Alpha is left, so the view is switched off.
    EXPECT_FALSE (manager->isFamilyViewOn());
}

TEST_F (PresetManagerLibrary, PagesAndAdjacentPresetsFollowTheSelection)
{
    openLibrary();
    manager->filter.approvalFilter = ApprovalFilter::all;
    // Replaces every preset with count new ones and returns the page count, so each size is tested
    // on its own.
    const auto pagesFor = [this] (int count)
    {
        std::vector<PresetRow> rows;
        for (int i = 0; i < count; ++i)
            rows.push_back ({.hash = testHash (100 + i), .name = "Extra"});
        inspect().execute ("DELETE FROM presets_4;");
        insertPresets (inspect(), rows);
        return manager->countPages();
    };
    // The list holds 19 presets per page, and an empty list still counts as one page: 19 fit on
    // one page, 20 need two, 38 fit on two and 39 need three.
    for (const auto& [count, pages] :
         std::vector<std::pair<int, int>>{{0, 1}, {19, 1}, {20, 2}, {38, 2}, {39, 3}})
        EXPECT_EQ (pagesFor (count), pages) << count;

    // Preset 125 is the 26th of 39, so it sits on page 1 (counted from zero), which holds presets
    // 119 to 137.
    manager->selectPreset (testHash (100 + 25), true);
    EXPECT_EQ (manager->getPage(), 1);
    // 39 presets: the second page holds 19.
    EXPECT_EQ (manager->getListPage().count, 19); // 39 presets: the second page holds 19

    juce::String hash, name;
    // The preset after 125 in the list's order is 126.
    EXPECT_TRUE (manager->getAdjacentPreset (true, hash, name));
    EXPECT_EQ (hash, testHash (126));
    manager->selectPreset (testHash (138), false);
    // 138 is the last preset, so there is nothing after it; the call fails and leaves its output
    // arguments untouched.
    EXPECT_FALSE (manager->getAdjacentPreset (true, hash, name));
    EXPECT_EQ (hash, testHash (126)); // unchanged
}

} // namespace
} // namespace tw::test
