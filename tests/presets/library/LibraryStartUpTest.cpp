// Starts of one library that meet: another instance holding the start of the library, a salvage
// whose file changes under it, another process saving while a salvage stalls, an instance whose
// library another process replaced, and salvages stopped by a full disk or a folder that cannot be
// written to. Real SQLite files in scratch folders, real processes where a second one is needed.

#include "presets/PresetTestSupport.h"
#include "presets/WebTestSupport.h"
#include "support/LargeLibrary.h"

#include "presets/library/LibrarySalvage.h"
#include "presets/library/ProcessWideLock.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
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

// A library with many presets of the user's and waiting changes, one page in its middle damaged.
void makeDamagedLibrary (const juce::File& folder)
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
    }
    ASSERT_TRUE (damageMiddlePage (getDatabaseFile (folder)));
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

//==================================================================================================
// presets.db changes while a salvage is under way, at one of its steps, in a way the start-up lock
// does not keep out: the salvage never puts its copy over what is there now.
struct Change
{
    const char* name;
    SalvageStep step;
    bool replaced; // else written: another instance's change goes into the damaged file
};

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
    makeDamagedLibrary (folder);

    // A library another instance salvaged meanwhile, holding a preset saved there since.
    const auto other = scratch.get().getChildFile ("other");
    {
        Start setup (other);
        ASSERT_EQ (setup.database.createCurrentTables(), 0);
        ASSERT_EQ (saveInto (setup.database, testHash (7), "Saved meanwhile"), 0);
    }
    const auto replacement = bytesOf (getDatabaseFile (other));

    bool changed = false;
    const ScopedStepHook hook (
        [&] (SalvageStep step, int)
        {
            if (step != change.step || std::exchange (changed, true))
                return;
            if (change.replaced)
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
    if (change.replaced)
    {
        EXPECT_EQ (result, CatalogueStart::existing);
        EXPECT_EQ (bytesOf (file), replacement) << "the other instance's library stays as it is";
        EXPECT_TRUE (start.database.presetExists (testHash (7)));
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
    {"replaced once carried", SalvageStep::carried, true},
    {"replaced once kept aside", SalvageStep::keptAside, true},
    {"replaced once its journal moved", SalvageStep::companionsMoved, true},
    {"written once carried", SalvageStep::carried, false},
    {"written once kept aside", SalvageStep::keptAside, false},
};

INSTANTIATE_TEST_SUITE_P (Changes, LibrarySalvageChanged, ::testing::ValuesIn (kChanges),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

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

} // namespace
} // namespace tw::test
