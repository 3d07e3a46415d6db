// Starts of one library that meet: another instance holding the start of the library, a salvage
// whose file changes under it, another process saving while a salvage stalls, an instance whose
// library another process replaced, and salvages stopped by a full disk or a folder that cannot be
// written to. Real SQLite files in scratch folders, real processes where a second one is needed.

#include "presets/ManagerTestSupport.h"
#include "presets/PresetTestSupport.h"
#include "presets/WebTestSupport.h"
#include "support/LargeLibrary.h"
#include "support/LibraryOpening.h"

#include "presets/library/ProcessWideLock.h"
#include "presets/library/salvage/LibrarySalvage.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace tw::test
{
namespace
{

// A database object on a folder, with the messages it posts.
struct Start
{
    explicit Start (const juce::File& folder) : database (dispatcher, folder) {}

    EventDispatcherAudio dispatcher;
    MessageLog messages{dispatcher};
    Database database;
};

constexpr int kOwnPresets = 1500;
constexpr int kWaitingChanges = 30;

juce::String ownHash (int n)
{
    return testHash (1000 + n);
}

// A library with many presets of the user's and waiting changes, whole, or one page in its middle
// damaged. backup, when given, receives a copy of it taken before its last change, of the same
// size.
void makeOwnLibrary (const juce::File& folder, bool damaged, juce::MemoryBlock* backup = nullptr)
{
    {
        Start setup (folder);
        ASSERT_EQ (setup.database.createCurrentTables(), 0);
        std::vector<PresetRow> rows;
        for (int i = 0; i < kOwnPresets; ++i)
            rows.push_back ({.hash = ownHash (i), .name = "Own " + juce::String (i), .isPrivate = "1"});
        insertPresets (setup.database, rows);
        TableRows queue{SchemaTable::queue2, {}};
        for (int i = 0; i < kWaitingChanges; ++i)
            queue.rows.push_back ({RequestKind::setTag, ownHash (i), "value", tagWord (1 + i % 7)});
        ASSERT_EQ (setup.database.insertRows ({queue}), 0);
        if (backup != nullptr)
        {
            ASSERT_TRUE (getDatabaseFile (folder).loadFileAsData (*backup));
            ASSERT_EQ (setup.database.execute ("UPDATE presets_4 SET user_rating = '5' WHERE hash = ?;",
                                               {ownHash (0)}),
                       0);
            ASSERT_EQ ((juce::int64)backup->getSize(), getDatabaseFile (folder).getSize());
        }
    }
    if (damaged)
        ASSERT_TRUE (damageMiddlePage (getDatabaseFile (folder)));
}

void makeDamagedLibrary (const juce::File& folder, juce::MemoryBlock* backup = nullptr)
{
    makeOwnLibrary (folder, true, backup);
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}

juce::Array<juce::File> keptFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "presets.damaged-*.db");
}

// Runs one statement on a file through a connection of its own, as another program would.
int runOn (const juce::File& file, const juce::String& sql)
{
    sqlite3* other = nullptr;
    int result = sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_exec (other, sql.toRawUTF8(), nullptr, nullptr, nullptr);
    sqlite3_close_v2 (other);
    return result;
}

// What a save writes: the preset's row and its request, in one transaction.
int saveInto (Database& database, const juce::String& hash, const juce::String& name)
{
    return database.runInTransaction (
        [&]
        {
            return database.enqueueRequest (QueuedRequest::make (RequestKind::newPreset, hash,
                                                                 {{"created_on", "2024-01-01"},
                                                                  {"name", name},
                                                                  {"parent_hash", ""},
                                                                  {"version", "1"}})) == 0;
        },
        false);
}

// The step hook of the salvages of this process, as a function the test sets.
std::function<void (SalvageStep, int)> onStep;

void callOnStep (SalvageStep step, int rowsCarried)
{
    if (onStep)
        onStep (step, rowsCarried);
}

struct ScopedStepHook
{
    explicit ScopedStepHook (std::function<void (SalvageStep, int)> hook)
    {
        onStep = std::move (hook);
        setSalvageStepHook (callOnStep);
    }
    ~ScopedStepHook()
    {
        setSalvageStepHook (nullptr);
        onStep = nullptr;
    }
};

const char* const kChildFolderVariable = "TW_START_UP_CHILD_FOLDER";

// A start of the library on a thread of its own.
struct StartThread : juce::Thread
{
    explicit StartThread (const juce::File& folder, int startUpWaitMs = Database::kStartUpWaitMs)
        : juce::Thread ("library start test"), start (folder)
    {
        start.database.setStartUpWaitMs (startUpWaitMs);
    }
    ~StartThread() override { stopThread (-1); }

    void run() override
    {
        result =
            start.database.startCatalogue (getEmbeddedFactoryArchive(), [this] (float) { unpacking = true; });
        done = true;
    }

    Start start;
    std::atomic<bool> unpacking{false}, done{false};
    CatalogueStart result = CatalogueStart::leftAlone;
};

// This test executable again, as a second process running one test of this file.
bool startChild (juce::ChildProcess& child, const char* test, const juce::File& folder)
{
    setenv (kChildFolderVariable, folder.getFullPathName().toRawUTF8(), 1);
    const bool started = child.start (
        juce::StringArray{
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            juce::String ("--gtest_filter=") + test},
        0);
    unsetenv (kChildFolderVariable);
    return started;
}

juce::File childFolder()
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (kChildFolderVariable, {});
    return folder.isEmpty() ? juce::File() : juce::File (folder);
}

//==================================================================================================
// Another process holds the start of a damaged library longer than a start waits for it: the start
// that gave up waiting neither unpacks nor salvages while the lock is held, and salvages once it
// is free.

// The other process: holds the start of the library until told to let go.
TEST (LibraryStartUpHolder, ChildHoldsTheStart)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "the second process of LibraryStartUpConcurrent";
    const ScopedProcessWideLock startUp (
        ScopedProcessWideLock::lockNameFor ("catalogue", folder.getChildFile ("presets")), 30000);
    ASSERT_TRUE (startUp.holdsInterProcessLock());
    folder.getChildFile ("held").create();
    waitUntil ([&] { return folder.getChildFile ("let go").exists(); }, 60000);
}

TEST (LibraryStartUpConcurrent, AStartThatGaveUpWaitingNeverSalvagesWhileTheStartIsHeld)
{
    ScratchFolder scratch;
    makeDamagedLibrary (scratch.presets());
    const auto damaged = bytesOf (getDatabaseFile (scratch.presets()));

    juce::ChildProcess holder;
    ASSERT_TRUE (startChild (holder, "LibraryStartUpHolder.ChildHoldsTheStart", scratch.get()));
    ASSERT_TRUE (waitUntil ([&] { return scratch.get().getChildFile ("held").exists(); }, 60000));

    StartThread second (scratch.presets(), 100);
    ASSERT_TRUE (second.startThread());
    // Long past its wait: a salvage would be unpacking its fresh library by now.
    EXPECT_FALSE (waitUntil ([&] { return second.unpacking.load() || second.done.load(); }, 3000));
    EXPECT_EQ (bytesOf (getDatabaseFile (scratch.presets())), damaged);
    EXPECT_TRUE (keptFiles (scratch.presets()).isEmpty());

    scratch.get().getChildFile ("let go").create();
    ASSERT_TRUE (holder.waitForProcessToFinish (60000));
    ASSERT_TRUE (waitUntil ([&] { return second.done.load(); }, 120000));
    EXPECT_EQ (second.result, CatalogueStart::unpacked);
    EXPECT_EQ (keptFiles (scratch.presets()).size(), 1);
    EXPECT_TRUE (second.start.database.presetExists (ownHash (0)));
}

// An instance opening a damaged library while another program salvages it (holds its start) says
// that the library is being repaired, not only that it is still being opened, and opens the
// salvaged library once that is done.
TEST (LibraryStartUpConcurrent, AnOpeningThatWaitsForAnotherProgramsSalvageSaysSo)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeDamagedLibrary (f.settings.presetsFolder);
    f.settings.libraryStartUpWaitMs = 100;
    ASSERT_TRUE (f.manager->configure (f.settings));

    juce::ChildProcess holder;
    ASSERT_TRUE (startChild (holder, "LibraryStartUpHolder.ChildHoldsTheStart", f.scratch.get()));
    ASSERT_TRUE (waitUntil ([&] { return f.scratch.get().getChildFile ("held").exists(); }, 60000));

    f.manager->openLibraryInBackground();
    const auto repairing = [&]
    { return f.manager->libraryNotOpenMessage().contains ("another program is repairing it"); };
    const bool said = pumpMessagesUntil (repairing, 20000);
    f.scratch.get().getChildFile ("let go").create();
    ASSERT_TRUE (said) << f.manager->libraryNotOpenMessage();
    EXPECT_TRUE (f.manager->libraryNotOpenMessage().startsWith ("Preset Library Being Repaired\n"));
    EXPECT_TRUE (f.manager->isLibraryRepairedElsewhere());

    ASSERT_TRUE (holder.waitForProcessToFinish (60000));
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return f.manager->isLibraryOpen() && !f.manager->isLibraryOpening(); }, 120000));
    EXPECT_FALSE (f.manager->isLibraryRepairedElsewhere());
    EXPECT_TRUE (f.manager->presetExists (ownHash (0)));
}

// The same said as soon as the opening meets the held start, not once its wait is over: the
// opening here would wait ten minutes.
TEST (LibraryStartUpConcurrent, AnOpeningSaysAnotherProgramsSalvageBeforeItsWaitIsOver)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeDamagedLibrary (f.settings.presetsFolder);
    f.settings.libraryStartUpWaitMs = 600000;
    ASSERT_TRUE (f.manager->configure (f.settings));

    juce::ChildProcess holder;
    ASSERT_TRUE (startChild (holder, "LibraryStartUpHolder.ChildHoldsTheStart", f.scratch.get()));
    ASSERT_TRUE (waitUntil ([&] { return f.scratch.get().getChildFile ("held").exists(); }, 60000));

    f.manager->openLibraryInBackground();
    const bool said = pumpMessagesUntil ([&] { return f.manager->isLibraryRepairedElsewhere(); }, 20000);
    const bool opened = f.manager->isLibraryOpen();
    f.scratch.get().getChildFile ("let go").create();
    ASSERT_TRUE (said) << f.manager->libraryNotOpenMessage();
    EXPECT_FALSE (opened);
    EXPECT_TRUE (f.manager->libraryNotOpenMessage().startsWith ("Preset Library Being Repaired\n"));

    ASSERT_TRUE (holder.waitForProcessToFinish (60000));
    ASSERT_TRUE (pumpMessagesUntil (
        [&] { return f.manager->isLibraryOpen() && !f.manager->isLibraryOpening(); }, 120000));
    EXPECT_FALSE (f.manager->isLibraryRepairedElsewhere());
    EXPECT_TRUE (f.manager->presetExists (ownHash (0)));
}

//==================================================================================================
// presets.db changes while a salvage is under way, at one of its steps, in a way the start-up lock
// does not keep out: the salvage never puts its copy over what is there now.
enum class Changed
{
    replaced,   // another instance's library renamed over it
    written,    // another instance's change goes into the damaged file
    copiedBack, // a backup of the same size copied back into the same file, its time kept (cp -p)
    // the same with the backup taken just before the damage: it differs from the damaged file only
    // in the rotten page, its first page the same
    intactCopiedBack
};

struct Change
{
    const char* name;
    SalvageStep step;
    Changed how;
    bool noSecondNames = false; // the folder allows none: the damaged file is kept as a copy
};

// A file's bytes written over another's in place, its inode, size and time kept.
void copyBackInPlace (const juce::File& file, const juce::MemoryBlock& bytes)
{
    struct stat before
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &before), 0);
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE (descriptor, 0);
    EXPECT_EQ (::write (descriptor, bytes.getData(), bytes.getSize()), (ssize_t)bytes.getSize());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    EXPECT_EQ (::futimens (descriptor, times), 0);
    ::close (descriptor);
    struct stat after
    {
    };
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &after), 0);
    ASSERT_TRUE (after.st_ino == before.st_ino && after.st_size == before.st_size &&
                 after.st_mtim.tv_sec == before.st_mtim.tv_sec &&
                 after.st_mtim.tv_nsec == before.st_mtim.tv_nsec);
}

void PrintTo (const Change& change, std::ostream* os)
{
    *os << change.name;
}

class LibrarySalvageChanged : public ::testing::TestWithParam<Change>
{
};

TEST_P (LibrarySalvageChanged, TheSalvageLeavesWhatIsThereNow)
{
    const auto& change = GetParam();
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    juce::MemoryBlock backup;
    if (change.how == Changed::intactCopiedBack)
    {
        makeOwnLibrary (folder, false);
        backup = bytesOf (file);
        ASSERT_TRUE (damageMiddlePage (file));
        const auto damaged = bytesOf (file);
        const int pageSize = (int)damaged[16] << 8 | (uint8_t)damaged[17];
        ASSERT_EQ (damaged.getSize(), backup.getSize());
        int pagesDiffering = 0;
        for (size_t at = 0; at < backup.getSize(); at += (size_t)pageSize)
            pagesDiffering +=
                std::memcmp (static_cast<const char*> (backup.getData()) + at,
                             static_cast<const char*> (damaged.getData()) + at, (size_t)pageSize) != 0;
        ASSERT_EQ (pagesDiffering, 1);
        ASSERT_EQ (std::memcmp (backup.getData(), damaged.getData(), (size_t)pageSize), 0)
            << "same first page";
    }
    else
    {
        makeDamagedLibrary (folder, &backup);
    }

    // A library another instance salvaged meanwhile, holding a preset saved there since; or the
    // user's backup.
    const auto other = scratch.get().getChildFile ("other");
    {
        Start setup (other);
        ASSERT_EQ (setup.database.createCurrentTables(), 0);
        ASSERT_EQ (saveInto (setup.database, testHash (7), "Saved meanwhile"), 0);
    }
    const bool copiedBack = change.how == Changed::copiedBack || change.how == Changed::intactCopiedBack;
    const auto replacement = copiedBack ? backup : bytesOf (getDatabaseFile (other));
    const auto keptPreset = copiedBack ? ownHash (kOwnPresets / 2) : testHash (7);

    std::optional<ScopedNoSecondNames> noSecondNames;
    if (change.noSecondNames)
        noSecondNames.emplace();
    bool changed = false;
    const ScopedStepHook hook (
        [&] (SalvageStep step, int)
        {
            if (step != change.step || std::exchange (changed, true))
                return;
            if (copiedBack)
            {
                copyBackInPlace (file, replacement);
            }
            else if (change.how == Changed::replaced)
            {
                const auto aside = folder.getChildFile ("incoming.db");
                ASSERT_TRUE (aside.replaceWithData (replacement.getData(), replacement.getSize()));
                ASSERT_EQ (::rename (aside.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()),
                           0);
            }
            else
            {
                ASSERT_EQ (
                    runOn (file, "INSERT INTO queue_2(key1, value1, key2, value2) VALUES('set_rating', '" +
                                     ownHash (1) + "', 'value', '5');"),
                    SQLITE_OK);
            }
        });

    Start start (folder);
    const auto result = start.database.startCatalogue (getEmbeddedFactoryArchive());
    ASSERT_TRUE (changed);
    if (change.how != Changed::written)
    {
        EXPECT_EQ (result, CatalogueStart::existing);
        EXPECT_EQ (bytesOf (file), replacement) << "what was put in its place stays as it is";
        EXPECT_TRUE (start.database.presetExists (keptPreset));
        EXPECT_TRUE (start.messages.take().isEmpty());
        for (const auto& kept : keptFiles (folder))
            EXPECT_NE (bytesOf (kept), replacement) << "only the damaged file is kept aside";
    }
    else
    {
        // Salvaged again, with the change the other instance made.
        EXPECT_EQ (result, CatalogueStart::unpacked);
        EXPECT_TRUE (start.database.isRequestQueued (RequestKind::setRating, ownHash (1)));
        EXPECT_EQ (keptFiles (folder).size(), 1);
    }
}

const Change kChanges[] = {
    {"replaced once carried", SalvageStep::carried, Changed::replaced},
    {"replaced once kept aside", SalvageStep::keptAside, Changed::replaced},
    {"replaced once its journal moved", SalvageStep::companionsMoved, Changed::replaced},
    {"written once carried", SalvageStep::carried, Changed::written},
    {"written once kept aside", SalvageStep::keptAside, Changed::written},
    {"backup copied back once carried", SalvageStep::carried, Changed::copiedBack},
    {"backup copied back once kept aside", SalvageStep::keptAside, Changed::copiedBack},
    {"backup copied back once its journal moved", SalvageStep::companionsMoved, Changed::copiedBack},
    {"replaced as its copy is taken", SalvageStep::copyingAside, Changed::replaced, true},
    {"written as its copy is taken", SalvageStep::copyingAside, Changed::written, true},
    {"backup copied back as its copy is taken", SalvageStep::copyingAside, Changed::copiedBack, true},
    {"intact backup copied back once carried", SalvageStep::carried, Changed::intactCopiedBack},
    {"intact backup copied back once kept aside", SalvageStep::keptAside, Changed::intactCopiedBack},
    {"intact backup copied back once its journal moved", SalvageStep::companionsMoved,
     Changed::intactCopiedBack},
    {"intact backup copied back once the held changes are made", SalvageStep::heldChangesMade,
     Changed::intactCopiedBack},
    {"intact backup copied back as its copy is taken", SalvageStep::copyingAside, Changed::intactCopiedBack,
     true},
};

INSTANTIATE_TEST_SUITE_P (Changes, LibrarySalvageChanged, ::testing::ValuesIn (kChanges),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

// The owner going away between the carry and the rename: the salvage ends there, answering the stop
// rather than reading the file once more, and presets.db stays the damaged file, which the next
// start salvages (under the name it was given, when it had one).
class LibrarySalvageStoppedLate : public ::testing::TestWithParam<SalvageStep>
{
};

TEST_P (LibrarySalvageStoppedLate, LeavesTheDamagedFileToTheNextStart)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeDamagedLibrary (folder);
    const auto damaged = bytesOf (file);
    {
        std::atomic<bool> stop{false};
        const ScopedStepHook hook (
            [&] (SalvageStep step, int)
            {
                if (step == GetParam())
                    stop = true;
            });
        Start start (folder);
        start.database.stopWhen (&stop);
        EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::leftAlone);
        EXPECT_TRUE (start.messages.take().isEmpty());
    }
    EXPECT_EQ (bytesOf (file), damaged);
    EXPECT_LE (keptFiles (folder).size(), 1);

    Start next (folder);
    EXPECT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    EXPECT_EQ (keptFiles (folder).size(), 1);
    EXPECT_TRUE (next.database.presetExists (ownHash (0)));
}

std::string stepName (SalvageStep step)
{
    switch (step)
    {
    case SalvageStep::carried:
        return "carried";
    case SalvageStep::keptAside:
        return "kept_aside";
    case SalvageStep::companionsMoved:
        return "journal_moved";
    case SalvageStep::replaced:
        return "replaced";
    default:
        return "step_" + std::to_string ((int)step);
    }
}

INSTANTIATE_TEST_SUITE_P (Steps, LibrarySalvageStoppedLate,
                          ::testing::Values (SalvageStep::carried, SalvageStep::keptAside,
                                             SalvageStep::companionsMoved, SalvageStep::heldChangesMade),
                          [] (const auto& info) { return stepName (info.param); });

//==================================================================================================
// An instance whose library is damaged under it (another program, a failing disk): the first
// statement that meets the damage says so once, as a damaged library, never as an SQL error; each
// change made meanwhile fails here, and the next start, which salvages the library, makes it.

// The middle page overwritten in place, and the change counter raised as any writer raises it.
void damageInPlace (const juce::File& file)
{
    const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
    ASSERT_GE (descriptor, 0);
    unsigned char header[28] = {};
    ASSERT_EQ (::pread (descriptor, header, sizeof (header), 0), (ssize_t)sizeof (header));
    const size_t field = (size_t)header[16] << 8 | header[17];
    const size_t pageSize = field == 1 ? 65536 : field;
    const auto pages = (size_t)file.getSize() / pageSize;
    ASSERT_GE (pages, 8u);
    const std::vector<char> junk (pageSize, 0x5a);
    EXPECT_EQ (::pwrite (descriptor, junk.data(), junk.size(), (off_t)((pages / 2) * pageSize)),
               (ssize_t)pageSize);
    ++header[27];
    EXPECT_EQ (::pwrite (descriptor, header + 24, 4, 24), 4);
    ::close (descriptor);
}

struct ChangeWhileDamaged
{
    const char* name;
    std::function<bool (ManagerFixture&)> make; // through the manager: true when it says done
    std::function<void (Database&, const juce::File&)> expectMade; // in the salvaged library and folder
};

void PrintTo (const ChangeWhileDamaged& change, std::ostream* os)
{
    *os << change.name;
}

class LibraryDamagedUnderAnInstance : public ::testing::TestWithParam<ChangeWhileDamaged>
{
};

TEST_P (LibraryDamagedUnderAnInstance, SaysSoOnceAndTheNextStartMakesTheChange)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeOwnLibrary (f.settings.presetsFolder, false);
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    f.messages.take();
    damageInPlace (getDatabaseFile (f.settings.presetsFolder));

    EXPECT_FALSE (GetParam().make (f)) << "not reported as done";
    // More changes after it, as a user clicking on would make them.
    for (int n = 10; n < 40; ++n)
        EXPECT_FALSE (f.manager->setPresetTag (ownHash (n), (int)PresetTag::beat));
    const auto said = f.messages.take();
    ASSERT_EQ (said.size(), 1) << said.joinIntoString ("|");
    EXPECT_TRUE (said[0].startsWith ("Preset Library Damaged\n")) << said[0];
    EXPECT_TRUE (said[0].contains ("kept")) << said[0];
    f.manager.reset();

    Start next (f.settings.presetsFolder);
    ASSERT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    GetParam().expectMade (next.database, f.settings.presetsFolder);
    EXPECT_EQ (next.database.getPreset (ownHash (10)).userTag, (int)PresetTag::beat);
    EXPECT_TRUE (next.database.isRequestQueued (RequestKind::setTag, ownHash (39)));

    Start after (f.settings.presetsFolder);
    ASSERT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_EQ (after.database.countQueuedRequests(), next.database.countQueuedRequests()) << "made once";
}

const ChangeWhileDamaged kChangesWhileDamaged[] = {
    {"tag", [] (ManagerFixture& f) { return f.manager->setPresetTag (ownHash (0), (int)PresetTag::midi); },
     [] (Database& db, const juce::File&)
     {
         EXPECT_EQ (db.getPreset (ownHash (0)).userTag, (int)PresetTag::midi);
         EXPECT_TRUE (db.isRequestQueued (RequestKind::setTag, ownHash (0)));
     }},
    {"rating", [] (ManagerFixture& f) { return f.manager->setPresetRating (ownHash (0), 5); },
     [] (Database& db, const juce::File&)
     {
         EXPECT_EQ (db.getPreset (ownHash (0)).userRating, 5);
         EXPECT_TRUE (db.isRequestQueued (RequestKind::setRating, ownHash (0)));
     }},
    {"shared", [] (ManagerFixture& f) { return f.manager->setPresetPrivate (ownHash (0), false); },
     [] (Database& db, const juce::File&)
     {
         EXPECT_FALSE (db.getPreset (ownHash (0)).isPrivate);
         EXPECT_TRUE (db.isRequestQueued (RequestKind::setPublic, ownHash (0)));
     }},
    {"deleted", [] (ManagerFixture& f) { return f.manager->deletePreset (ownHash (1)); },
     [] (Database& db, const juce::File&)
     {
         EXPECT_FALSE (db.presetExists (ownHash (1)));
         EXPECT_TRUE (db.isRequestQueued (RequestKind::deletePreset, ownHash (1)));
     }},
    {"saved",
     [] (ManagerFixture& f)
     {
         f.host.nameAnswer = {"Saved While Damaged", false};
         SaveResult result;
         f.manager->savePreset (programState (3), "Saved While Damaged", {},
                                [&] (const SaveResult& r) { result = r; });
         return result.outcome == SaveOutcome::saved;
     },
     [] (Database& db, const juce::File& folder)
     {
         const auto hash = presetHash (programState (3));
         EXPECT_EQ (db.getPreset (hash).name, "Saved While Damaged");
         EXPECT_TRUE (db.isRequestQueued (RequestKind::newPreset, hash));
         EXPECT_TRUE (isIntactHashedFile (folder, hash, HashedFileKind::preset)) << "its file stayed";
     }},
};

INSTANTIATE_TEST_SUITE_P (Changes, LibraryDamagedUnderAnInstance, ::testing::ValuesIn (kChangesWhileDamaged),
                          [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
// Two processes keep their changes beside one damaged library at once: every change of each is
// kept, and the start that salvages the library makes the last change of each preset.
constexpr int kHeldPresetsPerChild = 120;
const char* const kHeldChildVariable = "TW_HELD_CHANGES_CHILD";

int heldTag (int n)
{
    return 1 + n % 7;
}

int heldRating (int n)
{
    return 1 + n % 6;
}

juce::MemoryBlock heldSave (int child, int n)
{
    return programState (500 + 10 * child + n);
}

// One of the two processes: opens the library, and once it is damaged under it, changes presets
// of its own share of them (each tagged twice, the second tag the one that counts) and saves two.
TEST (LibraryHeldChangesChild, ChildChangesTheDamagedLibrary)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "a second process of LibraryHeldChangesConcurrent";
    const int child = juce::SystemStats::getEnvironmentVariable (kHeldChildVariable, "0").getIntValue();
    ManagerFixture f (getEmbeddedFactoryArchive());
    f.settings.presetsFolder = folder.getChildFile ("presets");
    ASSERT_TRUE (f.manager->configure (f.settings));
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    folder.getChildFile ("open " + juce::String (child)).create();
    ASSERT_TRUE (waitUntil ([&] { return folder.getChildFile ("damaged").exists(); }, 60000));

    for (int i = 0; i < kHeldPresetsPerChild; ++i)
    {
        const int n = child * kHeldPresetsPerChild + i;
        EXPECT_FALSE (f.manager->setPresetTag (ownHash (n), (int)PresetTag::beat));
        EXPECT_FALSE (f.manager->setPresetRating (ownHash (n), heldRating (n)));
        EXPECT_FALSE (f.manager->setPresetTag (ownHash (n), heldTag (n)));
    }
    for (int n = 0; n < 2; ++n)
    {
        f.host.nameAnswer = {"Held " + juce::String (child) + " " + juce::String (n), n == 0};
        f.manager->savePreset (heldSave (child, n), {}, {}, [] (const SaveResult&) {});
    }
    const auto said = f.messages.take();
    EXPECT_FALSE (said.joinIntoString ("|").contains ("lost")) << said.joinIntoString ("|");
    folder.getChildFile ("done " + juce::String (child))
        .replaceWithText (::testing::Test::HasFailure() ? "failed" : "passed");
}

TEST (LibraryHeldChangesConcurrent, EveryChangeOfTwoProcessesIsKeptAndMadeByTheNextStart)
{
    ScratchFolder scratch;
    makeOwnLibrary (scratch.presets(), false);
    juce::ChildProcess children[2];
    for (int child = 0; child < 2; ++child)
    {
        setenv (kHeldChildVariable, juce::String (child).toRawUTF8(), 1);
        const bool started = startChild (
            children[child], "LibraryHeldChangesChild.ChildChangesTheDamagedLibrary", scratch.get());
        unsetenv (kHeldChildVariable);
        ASSERT_TRUE (started);
    }
    ASSERT_TRUE (waitUntil (
        [&] {
            return scratch.get().getChildFile ("open 0").exists() &&
                   scratch.get().getChildFile ("open 1").exists();
        },
        120000));
    damageInPlace (getDatabaseFile (scratch.presets()));
    scratch.get().getChildFile ("damaged").create();
    for (int child = 0; child < 2; ++child)
    {
        ASSERT_TRUE (children[child].waitForProcessToFinish (120000));
        EXPECT_EQ (scratch.get().getChildFile ("done " + juce::String (child)).loadFileAsString(), "passed")
            << child;
    }

    Start next (scratch.presets());
    ASSERT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    juce::StringArray missing;
    for (int n = 0; n < 2 * kHeldPresetsPerChild; ++n)
    {
        const auto preset = next.database.getPreset (ownHash (n));
        if (preset.userTag != heldTag (n) || preset.userRating != heldRating (n))
            missing.add (juce::String (n));
    }
    EXPECT_TRUE (missing.isEmpty()) << missing.size()
                                    << " presets lack their last change: " << missing.joinIntoString (" ");
    for (int child = 0; child < 2; ++child)
        for (int n = 0; n < 2; ++n)
        {
            const auto hash = presetHash (heldSave (child, n));
            EXPECT_EQ (next.database.getPreset (hash).name,
                       "Held " + juce::String (child) + " " + juce::String (n));
            EXPECT_EQ (next.database.getPreset (hash).isPrivate, n == 0);
            EXPECT_TRUE (next.database.isRequestQueued (RequestKind::newPreset, hash));
        }
}

// Another instance keeping changes one after another, each append taking a while (many changes at
// once, a slow disk): each change this one keeps meanwhile is kept, not lost for waiting; its wait
// sees the lock taken again the moment it is let go, unless it is the next in turn.
TEST (LibraryHeldChangesKeeper, ChildKeepsChangesWithoutPause)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "the second process of LibraryHeldChangesBesideABusyInstance";
    Start open (folder.getChildFile ("presets"));
    ASSERT_EQ (open.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    std::vector<QueuedRequest> batch;
    for (int n = 0; n < 1000; ++n)
        batch.push_back (QueuedRequest::make (RequestKind::setTag, ownHash (n), {{"value", "beat"}}));
    folder.getChildFile ("keeping").create();
    for (int round = 0; round < 100000 && !folder.getChildFile ("stop").exists(); ++round)
        open.database.holdChanges (batch);
}

TEST (LibraryHeldChangesBesideABusyInstance, EveryChangeIsKept)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    makeOwnLibrary (folder, false);
    Start open (folder);
    ASSERT_EQ (open.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    juce::ChildProcess keeper;
    ASSERT_TRUE (
        startChild (keeper, "LibraryHeldChangesKeeper.ChildKeepsChangesWithoutPause", scratch.get()));
    const bool keeping = waitUntil ([&] { return scratch.get().getChildFile ("keeping").exists(); }, 60000);
    if (!keeping)
        keeper.kill();
    ASSERT_TRUE (keeping);
    damageInPlace (getDatabaseFile (folder));

    // On the message thread, which waits only a moment for the lock.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    int lost = 0;
    for (int n = 0; n < 20; ++n)
        if (open.database.holdChanges ({QueuedRequest::make (RequestKind::setRating, ownHash (n),
                                                             {{"value", juce::String (1 + n % 6)}})}) !=
            Database::HoldResult::kept)
            ++lost;
    scratch.get().getChildFile ("stop").create();
    ASSERT_TRUE (keeper.waitForProcessToFinish (60000));
    EXPECT_EQ (lost, 0) << "of 20 changes";
    EXPECT_TRUE (open.messages.take().isEmpty());
}

//==================================================================================================
// The changes an open instance kept beside the damaged library are made by another instance's
// salvage before its library takes presets.db's name: the open instance's changes at any step of
// the salvage are newer than they, and win. A preset made private stays private.
class LibraryHeldChangesAndNewerOnesConcurrent : public ::testing::TestWithParam<SalvageStep>
{
};

TEST_P (LibraryHeldChangesAndNewerOnesConcurrent, TheNewerChangeWins)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeOwnLibrary (f.settings.presetsFolder, false);
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    damageInPlace (getDatabaseFile (f.settings.presetsFolder));
    const auto hash = ownHash (0);
    EXPECT_FALSE (f.manager->setPresetTag (hash, (int)PresetTag::beat));
    EXPECT_FALSE (f.manager->setPresetRating (hash, 2));
    EXPECT_FALSE (f.manager->setPresetPrivate (hash, false));

    // The salvage waits at the step for the open instance's newer changes, made on this thread.
    std::atomic<bool> atStep{false}, changed{false};
    const ScopedStepHook hook (
        [&] (SalvageStep step, int)
        {
            if (step != GetParam() || atStep.exchange (true))
                return;
            for (int waitedMs = 0; waitedMs < 60000 && !changed; waitedMs += 5)
                juce::Thread::sleep (5);
        });
    StartThread other (f.settings.presetsFolder);
    ASSERT_TRUE (other.startThread());
    ASSERT_TRUE (waitUntil ([&] { return atStep.load(); }, 120000));
    const bool taken = f.manager->setPresetTag (hash, (int)PresetTag::midi);
    f.manager->setPresetRating (hash, 6);
    f.manager->setPresetPrivate (hash, true);
    changed = true;
    ASSERT_TRUE (waitUntil ([&] { return other.done.load(); }, 120000));
    ASSERT_EQ (other.result, CatalogueStart::unpacked);
    // Before the rename the change fails and is kept; after it, the new library takes it.
    EXPECT_EQ (taken, GetParam() == SalvageStep::replaced);

    Start after (f.settings.presetsFolder);
    ASSERT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    const auto preset = after.database.getPreset (hash);
    EXPECT_EQ (preset.userTag, (int)PresetTag::midi);
    EXPECT_EQ (preset.userRating, 6);
    EXPECT_TRUE (preset.isPrivate);
    std::vector<QueuedRequest> publications;
    for (const auto& request : readQueue (after.database))
        if (request.kind == RequestKind::setPublic && request.subject == hash)
            publications.push_back (request);
    ASSERT_EQ (publications.size(), 1u);
    EXPECT_EQ (publications[0].getPair ("value"), "0") << "never published again";
}

INSTANTIATE_TEST_SUITE_P (Steps, LibraryHeldChangesAndNewerOnesConcurrent,
                          ::testing::Values (SalvageStep::carried, SalvageStep::companionsMoved,
                                             SalvageStep::replaced),
                          [] (const auto& info) { return stepName (info.param); });

// A change that failed on the damaged library just before another instance's salvage took its
// place is not kept for a later start (which would make it over newer ones): the caller is told to
// make it in the new library.
TEST (LibraryHeldChangesAfterTheRename, AreNotKeptButMadeInTheNewLibrary)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    makeOwnLibrary (folder, false);
    Start open (folder);
    ASSERT_EQ (open.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    damageInPlace (getDatabaseFile (folder));
    const auto older = QueuedRequest::make (RequestKind::setTag, ownHash (0), {{"value", "beat"}});
    ASSERT_NE (open.database.enqueueRequest (older), 0);
    ASSERT_TRUE (open.database.isDamaged());
    {
        Start other (folder);
        ASSERT_EQ (other.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    }
    EXPECT_EQ (open.database.holdChanges ({older}), Database::HoldResult::replaced);
    EXPECT_FALSE (open.database.isDamaged());
    ASSERT_EQ (open.database.enqueueRequest (
                   QueuedRequest::make (RequestKind::setTag, ownHash (0), {{"value", "midi"}})),
               0);

    Start after (folder);
    ASSERT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_EQ (after.database.getPreset (ownHash (0)).userTag, (int)PresetTag::midi);
}

//==================================================================================================
// A change made while the library is damaged about a preset that is not the user's own (a factory
// preset) is never queued: a Save of a program equal to it gets the answer a Save of a known
// preset gets, once the library is repaired, and its privacy is not queued for it.
struct ForeignChange
{
    const char* name;
    std::function<void (ManagerFixture&, const juce::String& hash)> make;
    const char* said; // how the start that repairs the library begins its message
};

void PrintTo (const ForeignChange& change, std::ostream* os)
{
    *os << change.name;
}

class LibraryHeldForeignChange : public ::testing::TestWithParam<ForeignChange>
{
};

TEST_P (LibraryHeldForeignChange, IsSaidAndNeverQueued)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    const auto hash =
        f.inspect().queryValue ("SELECT hash FROM presets_4 WHERE name = ? LIMIT 1;", {"Panning Sweeper"});
    ASSERT_TRUE (hash.isNotEmpty());
    const auto author = f.inspect().getPreset (hash).author;
    const bool wasPrivate = f.inspect().getPreset (hash).isPrivate;
    ASSERT_TRUE (author.isNotEmpty());
    // Presets of the user's own besides the factory's: a library of pages enough to damage one.
    std::vector<PresetRow> rows;
    for (int i = 0; i < kOwnPresets; ++i)
        rows.push_back ({.hash = ownHash (i), .name = "Own " + juce::String (i), .isPrivate = "1"});
    insertPresets (f.inspect(), rows);
    f.inspector.reset();
    f.messages.take();
    damageInPlace (getDatabaseFile (f.settings.presetsFolder));

    GetParam().make (f, hash);
    const auto saidNow = f.messages.take();
    ASSERT_FALSE (saidNow.isEmpty());
    EXPECT_TRUE (saidNow[0].startsWith ("Preset Library Damaged\n")) << saidNow.joinIntoString ("|");

    // The next start, through the manager, repairs the library.
    f.manager.reset();
    f.manager = std::make_unique<PresetManager> (f.dispatcher, f.host, f.settings);
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    pumpMessagesUntil ([] { return false; }, 200);
    const auto said = f.messages.take();
    EXPECT_EQ (said.size(), 2) << said.joinIntoString ("|"); // the salvage's, and this
    EXPECT_TRUE (said.joinIntoString ("|").contains (GetParam().said)) << said.joinIntoString ("|");
    for (const auto& request : f.queue())
        EXPECT_NE (request.subject, hash) << request.kind;
    EXPECT_EQ (f.inspect().getPreset (hash).isPrivate, wasPrivate);
    EXPECT_EQ (f.inspect().getPreset (hash).author, author);
}

const ForeignChange kForeignChanges[] = {
    {"save_equal_to_a_factory_preset",
     [] (ManagerFixture& f, const juce::String& hash)
     {
         juce::MemoryBlock state;
         ASSERT_TRUE (getHashedFile (f.settings.presetsFolder, hash).loadFileAsData (state));
         f.host.nameAnswer = {"Panning Sweeper", true};
         SaveResult result;
         f.manager->savePreset (state, "Panning Sweeper", {}, [&] (const SaveResult& r) { result = r; });
         EXPECT_NE (result.outcome, SaveOutcome::saved);
     },
     "Preset Already Known\nThis preset is already in your library. It is listed as \"Panning Sweeper\"."},
    {"factory_preset_made_private",
     [] (ManagerFixture& f, const juce::String& hash)
     { EXPECT_FALSE (f.manager->setPresetPrivate (hash, true)); },
     "Preset Change Not Made\n"},
    {"factory_preset_deleted",
     [] (ManagerFixture& f, const juce::String& hash) { EXPECT_FALSE (f.manager->deletePreset (hash)); },
     "Preset Change Not Made\n"},
};

INSTANTIATE_TEST_SUITE_P (Changes, LibraryHeldForeignChange, ::testing::ValuesIn (kForeignChanges),
                          [] (const auto& info) { return std::string (info.param.name); });

//==================================================================================================
// presets.db removed by hand at one step of a salvage: nothing is left there to undo, so the
// salvaged library takes its place, and the message says where the damaged file went.
class LibrarySalvageRemoved : public ::testing::TestWithParam<SalvageStep>
{
};

TEST_P (LibrarySalvageRemoved, TheSalvagedLibraryTakesItsPlace)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeDamagedLibrary (folder);
    bool removed = false;
    const ScopedStepHook hook (
        [&] (SalvageStep step, int)
        {
            if (step == GetParam() && !std::exchange (removed, true))
                ASSERT_TRUE (file.deleteFile());
        });

    Start start (folder);
    EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    ASSERT_TRUE (removed);
    EXPECT_TRUE (start.database.presetExists (ownHash (0))) << "the salvaged library, not a factory one";
    EXPECT_TRUE (start.database.isRequestQueued (RequestKind::setTag, ownHash (0)));
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
    EXPECT_TRUE (messages[0].contains ("carried over")) << messages[0];
    // Removed before it had a second name, it is gone; after, that name keeps it.
    EXPECT_EQ (keptFiles (folder).size(), GetParam() == SalvageStep::carried ? 0 : 1);
    EXPECT_EQ (start.database.getDamagedFileKept() == juce::File(), GetParam() == SalvageStep::carried);
    EXPECT_FALSE (juce::File (file.getFullPathName() + "-journal").exists());
}

INSTANTIATE_TEST_SUITE_P (Steps, LibrarySalvageRemoved,
                          ::testing::Values (SalvageStep::carried, SalvageStep::keptAside,
                                             SalvageStep::companionsMoved),
                          [] (const auto& info) { return stepName (info.param); });

//==================================================================================================
// A salvage killed at one of its last steps: the next start says that the library was damaged and
// what came over, once, whether it salvages again or finds the salvaged library in place.
const char* const kKillStepVariable = "TW_START_UP_KILL_STEP";

TEST (LibraryStartUpKilled, ChildSalvagesUntilKilled)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "the second process of LibrarySalvageKilledLate";
    static SalvageStep killAt;
    killAt = (SalvageStep)juce::SystemStats::getEnvironmentVariable (kKillStepVariable, {}).getIntValue();
    setSalvageStepHook (
        [] (SalvageStep step, int)
        {
            if (step == killAt)
                ::raise (SIGKILL);
        });
    Start start (folder.getChildFile ("presets"));
    start.database.startCatalogue (getEmbeddedFactoryArchive());
    setSalvageStepHook (nullptr);
    folder.getChildFile ("finished").create();
}

class LibrarySalvageKilledLate : public ::testing::TestWithParam<SalvageStep>
{
};

TEST_P (LibrarySalvageKilledLate, TheNextStartSaysWhatCameOver)
{
    ScratchFolder scratch;
    makeDamagedLibrary (scratch.presets());
    setenv (kKillStepVariable, juce::String ((int)GetParam()).toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = startChild (child, "LibraryStartUpKilled.ChildSalvagesUntilKilled", scratch.get());
    unsetenv (kKillStepVariable);
    ASSERT_TRUE (started);
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    ASSERT_FALSE (scratch.get().getChildFile ("finished").exists()) << "killed at the step";

    Start next (scratch.presets());
    next.database.startCatalogue (getEmbeddedFactoryArchive());
    EXPECT_TRUE (next.database.presetExists (ownHash (0)));
    const auto said = next.messages.take();
    ASSERT_EQ (said.size(), 1) << said.joinIntoString ("|");
    EXPECT_TRUE (said[0].startsWith ("Preset Library Damaged\n")) << said[0];
    EXPECT_TRUE (said[0].contains ("could not be read because its file is damaged")) << said[0];
    EXPECT_TRUE (said[0].contains (keptFiles (scratch.presets())[0].getFullPathName())) << said[0];
    EXPECT_TRUE (said[0].contains ("carried over")) << said[0];

    Start after (scratch.presets());
    EXPECT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_TRUE (after.messages.take().isEmpty()) << "said once";
    EXPECT_EQ (keptFiles (scratch.presets()).size(), 1);
}

INSTANTIATE_TEST_SUITE_P (Steps, LibrarySalvageKilledLate,
                          ::testing::Values (SalvageStep::keptAside, SalvageStep::companionsMoved,
                                             SalvageStep::replaced),
                          [] (const auto& info) { return stepName (info.param); });

// A salvage killed once it made the changes an open instance kept, before its library took the
// name: the next start makes them, and the changes the instance kept since, after them.
TEST (LibraryHeldChangesKilled, TheNextStartMakesWhatTheKilledSalvageHadMade)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeOwnLibrary (f.settings.presetsFolder, false);
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    damageInPlace (getDatabaseFile (f.settings.presetsFolder));
    EXPECT_FALSE (f.manager->setPresetTag (ownHash (0), (int)PresetTag::beat));
    EXPECT_FALSE (f.manager->setPresetRating (ownHash (0), 2));

    setenv (kKillStepVariable, juce::String ((int)SalvageStep::heldChangesMade).toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = startChild (child, "LibraryStartUpKilled.ChildSalvagesUntilKilled", f.scratch.get());
    unsetenv (kKillStepVariable);
    ASSERT_TRUE (started);
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    ASSERT_FALSE (f.scratch.get().getChildFile ("finished").exists()) << "killed at the step";

    // The instance goes on with the damaged library.
    EXPECT_FALSE (f.manager->setPresetTag (ownHash (0), (int)PresetTag::midi));
    EXPECT_FALSE (f.manager->setPresetRating (ownHash (1), 4));
    f.manager.reset();

    Start next (f.settings.presetsFolder);
    ASSERT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    EXPECT_EQ (next.database.getPreset (ownHash (0)).userTag, (int)PresetTag::midi);
    EXPECT_EQ (next.database.getPreset (ownHash (0)).userRating, 2);
    EXPECT_EQ (next.database.getPreset (ownHash (1)).userRating, 4);

    Start after (f.settings.presetsFolder);
    ASSERT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_EQ (readQueue (after.database), readQueue (next.database)) << "made once";
}

// A writer killed while it kept a change leaves that change's line unfinished: the changes kept
// before it and after it are made, the unfinished one is none.
TEST (LibraryHeldChangesTorn, AnUnfinishedChangeIsNoneAndTheOthersAreMade)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeOwnLibrary (f.settings.presetsFolder, false);
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    damageInPlace (getDatabaseFile (f.settings.presetsFolder));
    EXPECT_FALSE (f.manager->setPresetTag (ownHash (0), (int)PresetTag::beat));
    EXPECT_FALSE (f.manager->setPresetRating (ownHash (0), 5));
    const auto held = f.settings.presetsFolder.getChildFile (".presets-held-changes");
    ASSERT_TRUE (held.existsAsFile());
    ASSERT_EQ (::truncate (held.getFullPathName().toRawUTF8(), (off_t)held.getSize() - 12), 0);
    EXPECT_FALSE (f.manager->setPresetTag (ownHash (1), (int)PresetTag::midi));
    f.manager.reset();

    Start next (f.settings.presetsFolder);
    ASSERT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    EXPECT_EQ (next.database.getPreset (ownHash (0)).userTag, (int)PresetTag::beat);
    EXPECT_EQ (next.database.getPreset (ownHash (1)).userTag, (int)PresetTag::midi);
    EXPECT_EQ (next.database.getPreset (ownHash (0)).userRating, 0);
    EXPECT_FALSE (next.database.isRequestQueued (RequestKind::setRating, ownHash (0)));
}

// An earlier version kept the changes as one list, written whole: they are made, and a change kept
// after them by this version too.
TEST (LibraryHeldChangesTorn, AnEarlierVersionsListIsMade)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeOwnLibrary (f.settings.presetsFolder, false);
    f.openLibrary();
    ASSERT_TRUE (f.manager->isLibraryUsable());
    damageInPlace (getDatabaseFile (f.settings.presetsFolder));
    ASSERT_TRUE (f.settings.presetsFolder.getChildFile (".presets-held-changes")
                     .replaceWithText ("[{\"kind\": \"set_tag\", \"subject\": \"" + ownHash (0) +
                                       "\", \"pairs\": {\"value\": \"beat\"}}, {\"kind\": \"set_rating\", "
                                       "\"subject\": \"" +
                                       ownHash (0) + "\", \"pairs\": {\"value\": \"5\"}}]"));
    EXPECT_FALSE (f.manager->setPresetTag (ownHash (1), (int)PresetTag::midi));
    f.manager.reset();

    Start next (f.settings.presetsFolder);
    ASSERT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    EXPECT_EQ (next.database.getPreset (ownHash (0)).userTag, (int)PresetTag::beat);
    EXPECT_EQ (next.database.getPreset (ownHash (0)).userRating, 5);
    EXPECT_EQ (next.database.getPreset (ownHash (1)).userTag, (int)PresetTag::midi);
}

//==================================================================================================
// A salvage stalls (a stopped host, a slow disk) past the start-up wait while a second process
// starts the library and saves a preset: the saved preset is in the library once both are done.
// The second process: starts the library, giving up waiting after a moment, and saves.
TEST (LibrarySalvageStalled, ChildSaves)
{
    const auto folder = childFolder();
    if (folder == juce::File())
        GTEST_SKIP() << "the second process of LibrarySalvageStalledConcurrent";
    Start start (folder.getChildFile ("presets"));
    start.database.setStartUpWaitMs (200);
    const auto result = start.database.startCatalogue (getEmbeddedFactoryArchive());
    const bool saved = saveInto (start.database, testHash (9), "Saved while it stalled") == 0;
    folder.getChildFile ("child").replaceWithText (juce::String ((int)result) + (saved ? " saved" : ""));
}

std::atomic<bool> stallHeld{false}, stallReleased{false};

TEST (LibrarySalvageStalledConcurrent, ASaveOfAnotherProcessSurvivesTheStalledSalvage)
{
    ScratchFolder scratch;
    makeDamagedLibrary (scratch.presets());
    stallHeld = stallReleased = false;
    const ScopedStepHook hook (
        [] (SalvageStep step, int)
        {
            if (step != SalvageStep::carried || stallHeld.exchange (true))
                return;
            for (int waitedMs = 0;
                 waitedMs < 120000 && !stallReleased && !juce::Thread::currentThreadShouldExit();
                 waitedMs += 5)
                juce::Thread::sleep (5);
        });

    StartThread first (scratch.presets());
    ASSERT_TRUE (first.startThread());
    ASSERT_TRUE (waitUntil ([] { return stallHeld.load(); }, 120000));

    juce::ChildProcess child;
    const bool started = startChild (child, "LibrarySalvageStalled.ChildSaves", scratch.get());
    // The stall lasts until the second process has saved, or well past its wait.
    if (started)
        child.waitForProcessToFinish (5000);
    stallReleased = true;
    ASSERT_TRUE (started);
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    ASSERT_TRUE (waitUntil ([&] { return first.done.load(); }, 120000));
    EXPECT_TRUE (scratch.get().getChildFile ("child").loadFileAsString().endsWith (" saved"))
        << scratch.get().getChildFile ("child").loadFileAsString();

    Start after (scratch.presets());
    EXPECT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_TRUE (after.database.presetExists (testHash (9))) << "the acknowledged save survived";
    EXPECT_TRUE (after.database.presetExists (ownHash (0))) << "and so did the salvage";
    EXPECT_EQ (keptFiles (scratch.presets()).size(), 1);
}

//==================================================================================================
// An instance has the library open while another process salvages it (renames a fresh library
// over it): its next changes go into the new library, each is taken, and nothing is said.
TEST (LibraryReplaced, AnInstanceWhoseLibraryWasReplacedWorksOnTheNewOne)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    {
        Start setup (folder);
        ASSERT_EQ (setup.database.createCurrentTables(), 0);
        std::vector<PresetRow> rows;
        for (int i = 0; i < 40; ++i)
            rows.push_back ({.hash = ownHash (i), .name = "Own " + juce::String (i), .isPrivate = "1"});
        insertPresets (setup.database, rows);
    }

    Start open (folder);
    ASSERT_EQ (open.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    const auto tag = [&open] (int n)
    {
        return open.database.enqueueRequest (
            QueuedRequest::make (RequestKind::setTag, ownHash (n), {{"value", "midi"}}));
    };
    ASSERT_EQ (tag (0), 0);

    // The library goes bad in place where this instance does not look (the info table's page), and
    // another process salvages it.
    int infoPage = 0, pageSize = 0;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &raw, SQLITE_OPEN_READONLY, nullptr),
                   SQLITE_OK);
        const auto number = [raw] (const char* sql)
        {
            sqlite3_stmt* statement = nullptr;
            int value = 0;
            if (sqlite3_prepare_v2 (raw, sql, -1, &statement, nullptr) == SQLITE_OK &&
                sqlite3_step (statement) == SQLITE_ROW)
                value = sqlite3_column_int (statement, 0);
            sqlite3_finalize (statement);
            return value;
        };
        infoPage = number ("SELECT rootpage FROM sqlite_schema WHERE name = 'info';");
        pageSize = number ("PRAGMA page_size;");
        sqlite3_close_v2 (raw);
    }
    ASSERT_GT (infoPage, 1);
    {
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE (descriptor, 0);
        const std::vector<char> junk ((size_t)pageSize, 0x5a);
        EXPECT_EQ (::pwrite (descriptor, junk.data(), junk.size(), (off_t)(infoPage - 1) * pageSize),
                   (ssize_t)junk.size());
        ::close (descriptor);
    }
    {
        Start other (folder);
        ASSERT_EQ (other.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    }
    ASSERT_EQ (keptFiles (folder).size(), 1);

    for (int n = 1; n <= 20; ++n)
        EXPECT_EQ (tag (n), 0) << n;
    EXPECT_TRUE (open.messages.take().isEmpty());

    Start after (folder);
    EXPECT_EQ (after.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    for (int n = 0; n <= 20; ++n)
        EXPECT_EQ (after.database.getPreset (ownHash (n)).userTag, (int)PresetTag::midi) << n;
}

//==================================================================================================
// A salvage stopped by a folder that cannot be written to says so: the message names the cause,
// the damaged file stays as it was, and once the folder can be written to the next start salvages.

// The folder cannot be written to while this lives: its mode for a user, the immutable attribute
// for the superuser, whom a mode does not stop. Unsupported where neither works.
class ReadOnlyFolder
{
public:
    explicit ReadOnlyFolder (const juce::File& f) : folder (f.getFullPathName().toStdString())
    {
        if (::geteuid() != 0)
        {
            works = ::chmod (path(), 0555) == 0;
            return;
        }
        const int descriptor = ::open (path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (descriptor >= 0 && ::ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags |= FS_IMMUTABLE_FL;
            works = ::ioctl (descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        if (descriptor >= 0)
            ::close (descriptor);
    }

    ~ReadOnlyFolder()
    {
        if (!works)
            return;
        if (::geteuid() != 0)
        {
            ::chmod (path(), 0755);
            return;
        }
        const int descriptor = ::open (path(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        if (descriptor >= 0 && ::ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (descriptor, FS_IOC_SETFLAGS, &flags);
        }
        if (descriptor >= 0)
            ::close (descriptor);
    }

    bool worked() const noexcept { return works; }

private:
    const char* path() const { return folder.c_str(); }

    std::string folder;
    bool works = false;
};

struct Stop
{
    const char* name;
    std::optional<SalvageStep> step; // when the folder stops taking writes; none: from the start
};

void PrintTo (const Stop& stop, std::ostream* os)
{
    *os << stop.name;
}

class LibrarySalvageReadOnly : public ::testing::TestWithParam<Stop>
{
};

TEST_P (LibrarySalvageReadOnly, TheMessageNamesTheFolder)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    makeDamagedLibrary (folder);
    const auto damaged = bytesOf (getDatabaseFile (folder));

    std::optional<ReadOnlyFolder> readOnly;
    bool once = false;
    const ScopedStepHook hook (
        [&] (SalvageStep step, int)
        {
            if (GetParam().step == step && !std::exchange (once, true))
                readOnly.emplace (folder);
        });
    {
        const auto probe = scratch.get().getChildFile ("probe");
        ASSERT_TRUE (probe.createDirectory().wasOk());
        if (!ReadOnlyFolder (probe).worked())
            GTEST_SKIP() << "no folder here can be made read-only";
    }
    if (!GetParam().step)
        readOnly.emplace (folder);

    Start start (folder);
    const auto result = start.database.startCatalogue (getEmbeddedFactoryArchive());
    const auto messages = start.messages.take();
    ASSERT_TRUE (readOnly.has_value() && readOnly->worked());
    readOnly.reset();

    EXPECT_NE (result, CatalogueStart::unpacked);
    ASSERT_FALSE (messages.isEmpty());
    const auto& said = messages[messages.size() - 1];
    EXPECT_TRUE (said.startsWith ("Preset Library Damaged\n")) << said;
    EXPECT_TRUE (said.contains ("its folder cannot be written to") ||
                 said.contains ("Its folder cannot be written to"))
        << said;
    EXPECT_FALSE (said.contains ("disk I/O error")) << said;
    EXPECT_FALSE (said.contains ("could not be kept under a name of its own.")) << said;
    EXPECT_EQ (bytesOf (getDatabaseFile (folder)), damaged);

    Start next (folder);
    EXPECT_EQ (next.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked)
        << next.messages.get().joinIntoString ("|");
    EXPECT_TRUE (next.database.presetExists (ownHash (0)));
}

const Stop kStops[] = {
    {"from the start", std::nullopt},
    {"once the fresh library is built", SalvageStep::freshLibraryBuilt},
    {"once the rows are carried", SalvageStep::carried},
};

INSTANTIATE_TEST_SUITE_P (Stops, LibrarySalvageReadOnly, ::testing::ValuesIn (kStops),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

//==================================================================================================
// A file cut short inside its last page: SQLite reads it as if zeros stood for the missing end and
// finds nothing wrong, so a row there would open as healthy, padded with NULs. The start takes it
// for damaged and salvages it: the rows the cut reached are counted as not read, never carried
// padded, and every other row comes over as it was.

// Each row of a table, all its bytes as hex (NULs included), with how often it occurs.
std::multiset<std::string> rowBytes (const juce::File& file, SchemaTable table,
                                     const juce::String& where = {})
{
    std::multiset<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    const auto sql = "SELECT hex(" + columnList (table).replace (", ", " || x'1f' || ") + ") FROM " +
                     tableName (table) + " " + where + ";";
    if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step (statement) == SQLITE_ROW)
            rows.insert (reinterpret_cast<const char*> (sqlite3_column_text (statement, 0)));
    sqlite3_finalize (statement);
    sqlite3_close_v2 (db);
    return rows;
}

// The rows of `rows` that hold a NUL byte in some field.
int rowsWithNul (const std::multiset<std::string>& rows)
{
    int count = 0;
    for (const auto& row : rows)
        for (size_t i = 0; i + 1 < row.size(); i += 2)
            if (row[i] == '0' && row[i + 1] == '0')
            {
                ++count;
                break;
            }
    return count;
}

// How many of a kind the message says could not be read: -1 for "an unknown number", 0 for none.
int saidLost (const juce::String& said, const juce::String& kind)
{
    const auto message = said.toLowerCase();
    if (message.contains ("an unknown number of " + kind))
        return -1;
    const auto upTo = message.fromFirstOccurrenceOf ("up to ", false, false);
    for (auto rest = upTo; rest.isNotEmpty(); rest = rest.fromFirstOccurrenceOf ("up to ", false, false))
    {
        const auto count = rest.upToFirstOccurrenceOf (" ", false, false);
        if (rest.fromFirstOccurrenceOf (" ", false, false).startsWith (kind.dropLastCharacters (1)))
            return count.getIntValue();
    }
    return 0;
}

struct Cut
{
    int bytes;              // 0: a whole page
    bool queueLast = false; // the last page is one of waiting changes, not of presets
};

void PrintTo (const Cut& cut, std::ostream* os)
{
    *os << cut.bytes << " bytes" << (cut.queueLast ? " of waiting changes" : " of presets");
}

// How many rows of `after` are rows of `before`, each counted once.
int rowsOf (std::multiset<std::string> before, const std::multiset<std::string>& after)
{
    int found = 0;
    for (const auto& row : after)
        if (const auto at = before.find (row); at != before.end())
        {
            before.erase (at);
            ++found;
        }
    return found;
}

class LibraryCutInsideItsLastPage : public ::testing::TestWithParam<Cut>
{
};

TEST_P (LibraryCutInsideItsLastPage, IsSalvagedAndNoRowComesOverPadded)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeOwnLibrary (folder, false);
    if (GetParam().queueLast)
    {
        Start more (folder);
        TableRows queue{SchemaTable::queue2, {}};
        for (int i = 0; i < 200; ++i)
            queue.rows.push_back ({RequestKind::setRating, ownHash (i), "value", "4"});
        ASSERT_EQ (more.database.insertRows ({queue}), 0);
    }
    const auto presetsBefore = rowBytes (file, SchemaTable::presets4);
    const auto queueBefore = rowBytes (file, SchemaTable::queue2);
    const auto bytes = bytesOf (file);
    const int pageSize = (int)bytes[16] << 8 | (uint8_t)bytes[17];
    const auto cut = (size_t)(GetParam().bytes > 0 ? GetParam().bytes : pageSize);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() - cut));
    if (cut < (size_t)pageSize)
    {
        const auto table = GetParam().queueLast ? SchemaTable::queue2 : SchemaTable::presets4;
        const auto& before = GetParam().queueLast ? queueBefore : presetsBefore;
        const auto read = rowBytes (file, table);
        ASSERT_EQ (read.size(), before.size());
        ASSERT_EQ (rowsOf (before, read), (int)before.size() - 1)
            << "SQLite itself reads the row the cut reached, zeros in place of its end";
    }

    Start start (folder);
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
    EXPECT_EQ (bytesOf (start.database.getDamagedFileKept()),
               juce::MemoryBlock (bytes.getData(), bytes.getSize() - cut));

    const auto presetsAfter = rowBytes (file, SchemaTable::presets4);
    const auto queueAfter = rowBytes (file, SchemaTable::queue2);
    EXPECT_EQ (rowsWithNul (presetsAfter) + rowsWithNul (queueAfter) +
                   rowsWithNul (rowBytes (file, SchemaTable::users4)),
               0);
    // Every own preset and waiting change that came over is the one the file held, whole.
    const int presetsCarried = rowsOf (presetsBefore, presetsAfter);
    const int queueCarried = rowsOf (queueBefore, queueAfter);
    EXPECT_EQ (queueCarried, (int)queueAfter.size()) << "no waiting change that was not in the file";
    const int presetsLost = (int)presetsBefore.size() - presetsCarried;
    const int queueLost = (int)queueBefore.size() - queueCarried;
    // Only what lay in the cut end.
    EXPECT_LE (presetsLost + queueLost, (int)cut / 20 + 2);
    EXPECT_GE (presetsLost + queueLost, 1);
    // Never said to be fewer than were lost.
    for (const auto& [lost, kind] :
         {std::pair (presetsLost, "presets"), std::pair (queueLost, "waiting changes")})
    {
        const int said = saidLost (messages[0], kind);
        if (lost > 0)
            EXPECT_TRUE (said < 0 || said >= lost) << lost << " " << kind << ": " << messages[0];
    }
}

INSTANTIATE_TEST_SUITE_P (Cuts, LibraryCutInsideItsLastPage,
                          ::testing::Values (Cut{20}, Cut{60}, Cut{0}, Cut{20, true}, Cut{60, true}),
                          [] (const auto& info)
                          {
                              return (info.param.bytes > 0
                                          ? "by_" + std::to_string (info.param.bytes) + "_bytes"
                                          : std::string ("by_a_whole_page")) +
                                     (info.param.queueLast ? "_of_waiting_changes" : "_of_presets");
                          });

// What only looks like a cut: a library whose newest pages are still in its write-ahead log (another
// program has it open), and one another connection is half way through writing, its pages spilled
// into the file, are whole: each opens as it is, with what was written into it.
int runAll (sqlite3* db, const juce::String& sql)
{
    return sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr);
}

juce::String insertManyPresets (int first, int count)
{
    return "WITH RECURSIVE n(i) AS (SELECT " + juce::String (first) +
           " UNION ALL SELECT i + 1 FROM n WHERE i < " + juce::String (first + count - 1) +
           ") INSERT INTO presets_4(" + columnList (SchemaTable::presets4) +
           ") SELECT printf('%032x', i), '', 'Written ' || i, '', '2024-01-01', 'untagged', 'untagged', 0, "
           "0, 0, "
           "1, 1 FROM n;";
}

TEST (LibraryLength, ALibraryWhoseNewestPagesLieInItsLogOpensAsItIs)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeOwnLibrary (folder, false);
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    EXPECT_EQ (runAll (other, "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;" +
                                  insertManyPresets (900000, 2000)),
               SQLITE_OK);
    const auto bytes = bytesOf (file);
    const int pageSize = (int)bytes[16] << 8 | (uint8_t)bytes[17];
    sqlite3_stmt* count = nullptr;
    ASSERT_EQ (sqlite3_prepare_v2 (other, "PRAGMA page_count;", -1, &count, nullptr), SQLITE_OK);
    ASSERT_EQ (sqlite3_step (count), SQLITE_ROW);
    EXPECT_GT (sqlite3_column_int64 (count, 0) * pageSize, file.getSize())
        << "its newest pages are in the log";
    sqlite3_finalize (count);

    Start start (folder);
    EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_TRUE (start.messages.take().isEmpty());
    EXPECT_TRUE (
        start.database.presetExists (juce::String::toHexString (900000 + 1999).paddedLeft ('0', 32)));
    EXPECT_TRUE (start.database.presetExists (ownHash (kOwnPresets - 1)));
    EXPECT_TRUE (keptFiles (folder).isEmpty());
    sqlite3_close_v2 (other);
}

TEST (LibraryLengthConcurrent, ALibraryAnotherConnectionIsWritingOpensOnceItIsWritten)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeOwnLibrary (folder, false);
    const auto before = file.getSize();
    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    // A cache of a few pages spills a large transaction's pages into the file before it commits.
    EXPECT_EQ (runAll (other, "PRAGMA cache_size = 4; BEGIN;" + insertManyPresets (900000, 3000)), SQLITE_OK);
    ASSERT_NE (file.getSize(), before) << "pages of the unfinished write are in the file";
    ASSERT_TRUE (juce::File (file.getFullPathName() + "-journal").existsAsFile());

    StartThread opening (folder);
    ASSERT_TRUE (opening.startThread());
    juce::Thread::sleep (300);
    EXPECT_EQ (runAll (other, "COMMIT;"), SQLITE_OK);
    sqlite3_close_v2 (other);
    ASSERT_TRUE (waitUntil ([&] { return opening.done.load(); }, 60000));
    EXPECT_EQ (opening.result, CatalogueStart::existing);
    EXPECT_TRUE (opening.start.messages.take().isEmpty());
    EXPECT_TRUE (
        opening.start.database.presetExists (juce::String::toHexString (900000 + 2999).paddedLeft ('0', 32)));
    EXPECT_TRUE (keptFiles (folder).isEmpty());
}

// A writer killed half way through (its pages spilled into the file, its journal beside it): the
// file's length is not its header's, but the journal is played back when the file is first read,
// and the library opens as it was before that write.
TEST (LibraryLength, ALibraryWhoseWriterWasKilledOpensAsBeforeTheWrite)
{
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeOwnLibrary (folder, false);
    const auto presetsBefore = rowBytes (file, SchemaTable::presets4);
    const auto killedIn = scratch.get().getChildFile ("killed").getChildFile ("presets");
    ASSERT_TRUE (killedIn.createDirectory());
    {
        sqlite3* writer = nullptr;
        ASSERT_EQ (
            sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &writer, SQLITE_OPEN_READWRITE, nullptr),
            SQLITE_OK);
        EXPECT_EQ (runAll (writer, "PRAGMA cache_size = 4; BEGIN;" + insertManyPresets (900000, 3000)),
                   SQLITE_OK);
        // What a kill leaves: the file and its journal as they are now.
        ASSERT_TRUE (file.copyFileTo (getDatabaseFile (killedIn)));
        ASSERT_TRUE (
            juce::File (file.getFullPathName() + "-journal")
                .copyFileTo (juce::File (getDatabaseFile (killedIn).getFullPathName() + "-journal")));
        sqlite3_close_v2 (writer);
    }
    const auto pageSize = (juce::int64) ((int)bytesOf (file)[16] << 8 | (uint8_t)bytesOf (file)[17]);
    const auto header = bytesOf (getDatabaseFile (killedIn));
    const auto headerPages = (juce::int64) ((uint8_t)header[28]) << 24 |
                             (juce::int64) ((uint8_t)header[29]) << 16 |
                             (juce::int64) ((uint8_t)header[30]) << 8 | (uint8_t)header[31];
    EXPECT_NE (headerPages * pageSize, getDatabaseFile (killedIn).getSize()) << "left half written";

    Start start (killedIn);
    EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_TRUE (start.messages.take().isEmpty());
    EXPECT_TRUE (keptFiles (killedIn).isEmpty());
    EXPECT_EQ (rowBytes (getDatabaseFile (killedIn), SchemaTable::presets4), presetsBefore);
}

//==================================================================================================
// Bytes of the catalogue's CREATE statement changed where SQLite still parses it, or its name
// changed into an older generation's in all three places it is written: SQLite reads every row,
// and the start salvages the library (its tables are not the program's) rather than refusing it
// as another program's or upgrading it as an older version's.
struct TableChange
{
    const char* name;
    const char* from; // bytes of the first page, each place they occur
    const char* to;
    int places;
};

void PrintTo (const TableChange& change, std::ostream* os)
{
    *os << change.name;
}

class LibraryTableChanged : public ::testing::TestWithParam<TableChange>
{
};

TEST_P (LibraryTableChanged, IsSalvagedWithEveryRow)
{
    const auto& change = GetParam();
    ScratchFolder scratch;
    const auto folder = scratch.presets();
    const auto file = getDatabaseFile (folder);
    makeOwnLibrary (folder, false);
    auto bytes = bytesOf (file);
    const int pageSize = (int)bytes[16] << 8 | (uint8_t)bytes[17];
    const std::string from (change.from), to (change.to);
    ASSERT_EQ (from.size(), to.size());
    std::string firstPage (static_cast<const char*> (bytes.getData()), (size_t)pageSize);
    int places = 0;
    for (auto at = firstPage.find (from); at != std::string::npos;
         at = firstPage.find (from, at + 1), ++places)
        firstPage.replace (at, to.size(), to);
    ASSERT_EQ (places, change.places);
    bytes.copyFrom (firstPage.data(), 0, firstPage.size());
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &raw, SQLITE_OPEN_READONLY, nullptr),
                   SQLITE_OK);
        const auto table = juce::String (change.to).contains ("presets_3") ? "presets_3" : "presets_4";
        sqlite3_stmt* count = nullptr;
        ASSERT_EQ (sqlite3_prepare_v2 (raw,
                                       ("SELECT count(*) FROM " + juce::String (table) + ";").toRawUTF8(), -1,
                                       &count, nullptr),
                   SQLITE_OK);
        EXPECT_EQ (sqlite3_step (count), SQLITE_ROW);
        EXPECT_EQ (sqlite3_column_int (count, 0), kOwnPresets) << "SQLite reads every row";
        sqlite3_finalize (count);
        sqlite3_close_v2 (raw);
    }

    Start start (folder);
    EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
    EXPECT_TRUE (messages[0].contains ("carried over: " + juce::String (kOwnPresets) + " presets and " +
                                       juce::String (kWaitingChanges) + " changes"))
        << messages[0];
    int carried = 0;
    for (int i = 0; i < kOwnPresets; ++i)
        carried += start.database.presetExists (ownHash (i)) ? 1 : 0;
    EXPECT_EQ (carried, kOwnPresets);
    EXPECT_EQ (start.database.getPreset (ownHash (7)).name, "Own 7");
    EXPECT_EQ (start.database.countQueuedRequests(), kWaitingChanges);
    EXPECT_EQ (bytesOf (start.database.getDamagedFileKept()), bytes);
    EXPECT_TRUE (start.messages.take().isEmpty()) << "every action works on the salvaged library";
}

const TableChange kTableChanges[] = {
    {"a byte of a column name", ",  name TEXT",
     ",  na\xa0"
     "e TEXT",
     1},
    {"a space between a column and its type", ",  author TEXT", ",  author_TEXT", 1},
    {"the catalogue named as the generation before it", "presets_4", "presets_3", 3},
    {"the queue named as the generation before it", "queue_2", "queue_1", 3},
    {"the authors named as the generation before them", "users_4", "users_3", 3},
};

INSTANTIATE_TEST_SUITE_P (Changes, LibraryTableChanged, ::testing::ValuesIn (kTableChanges),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

} // namespace
} // namespace tw::test
