#include "ManagerTestSupport.h"
#include "PresetTestSupport.h"
#include "WebTestSupport.h"

#include "common/ProductConstants.h"
#include "presets/DatabaseSchema.h"
#include "presets/LibrarySalvage.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <set>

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
constexpr int kUsers = 30;
constexpr int kWaitingRequests = 60;

// A library a user has worked with: many presets of their own (spanning many pages), their tag
// and rating of a factory preset, authors, waiting changes and two set-aside ones.
void makeUsedLibrary (const juce::File& folder)
{
    Start setup (folder);
    ASSERT_EQ (setup.database.createCurrentTables(), 0);
    std::vector<PresetRow> rows;
    rows.push_back ({.hash = kDefaultPresetHash, .name = "Factory", .userTag = "midi", .userRating = "5"});
    for (int i = 0; i < kOwnPresets; ++i)
        rows.push_back ({.hash = testHash (1000 + i), .name = "Own " + juce::String (i), .isPrivate = "1"});
    insertPresets (setup.database, rows);

    TableRows users{SchemaTable::users4, {}};
    for (int i = 0; i < kUsers; ++i)
        users.rows.push_back (
            {"Author " + juce::String (i), "It's teaser " + juce::String (i), "", "", "", "", ""});
    TableRows queue{SchemaTable::queue2, {}};
    for (int i = 0; i < kWaitingRequests; ++i)
        queue.rows.push_back ({RequestKind::setTag, testHash (1000 + i), "value", tagWord (1 + i % 7)});
    ASSERT_EQ (setup.database.insertRows ({users, queue}), 0);

    for (int i = 0; i < 2; ++i)
        ASSERT_EQ (
            setup.database.setAsideQueuedRequest (setup.database.getQueuedRequest (0), "Unknown preset."), 0);
}

// A library file seen through its own read-only connection, as it is on disk.
class RawFile
{
public:
    explicit RawFile (const juce::File& file)
    {
        EXPECT_EQ (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr),
                   SQLITE_OK);
    }
    ~RawFile() { sqlite3_close_v2 (db); }

    // The first column of every row, or of nothing when the statement fails.
    juce::StringArray column (const juce::String& sql)
    {
        juce::StringArray texts;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, 0));
                texts.add (text != nullptr ? juce::String::fromUTF8 (text) : juce::String());
            }
        sqlite3_finalize (statement);
        return texts;
    }

    // What one row's lookup by its rowid gives, each row on its own: rows on a damaged page fail,
    // the others read.
    juce::StringArray rowsOneByOne (const juce::String& table, const juce::String& expression, int count)
    {
        juce::StringArray texts;
        for (int rowId = 1; rowId <= count; ++rowId)
        {
            const auto found = column ("SELECT " + expression + " FROM " + table +
                                       " WHERE rowid = " + juce::String (rowId) + ";");
            if (found.size() == 1)
                texts.add (found[0]);
        }
        return texts;
    }

    int pageSize() { return column ("PRAGMA page_size;")[0].getIntValue(); }
    int rootPage (const juce::String& table)
    {
        return column ("SELECT rootpage FROM sqlite_schema WHERE name = '" + table + "';")[0].getIntValue();
    }
    juce::Array<int> leafPages (const juce::String& table)
    {
        juce::Array<int> pages;
        for (const auto& page : column ("SELECT pageno FROM dbstat WHERE name = '" + table +
                                        "' AND pagetype = 'leaf' ORDER BY path;"))
            pages.add (page.getIntValue());
        return pages;
    }

private:
    sqlite3* db = nullptr;
};

void overwritePage (const juce::File& file, int page, int pageSize)
{
    ASSERT_GT (page, 1);
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_LE ((size_t)(page * pageSize), bytes.getSize());
    std::memset (static_cast<char*> (bytes.getData()) + (page - 1) * pageSize, 0x5a, (size_t)pageSize);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

void setByte (const juce::File& file, size_t offset, char value)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    static_cast<char*> (bytes.getData())[offset] = value;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

// The queue rows as "kind subject key=value", in order.
juce::StringArray requestTexts (const std::vector<QueuedRequest>& requests)
{
    juce::StringArray texts;
    for (const auto& request : requests)
    {
        juce::String text = request.kind + " " + request.subject;
        for (const auto& [key, value] : request.pairs)
            text << " " << key << "=" << value;
        texts.add (text);
    }
    return texts;
}

std::vector<QueuedRequest> setAsideOf (Database& db)
{
    std::vector<QueuedRequest> requests;
    for (int i = 0; i < db.countSetAsideRequests(); ++i)
        requests.push_back (db.getSetAsideRequest (i));
    return requests;
}

// One damaged page of the one-row info table fails SQLite's check of the whole file. The file is
// still kept aside, and everything of the user's comes back in the fresh library.
TEST (LibrarySalvage, ADamagedInfoPageCostsNothingOfTheUsers)
{
    // A folder name with characters that mean something in a file URI.
    ScratchFolder scratch;
    const auto folder = scratch.get().getChildFile ("my presets #1? 100%");
    const auto dbFile = getDatabaseFile (folder);
    makeUsedLibrary (folder);

    juce::StringArray queued, setAside;
    juce::String teaser;
    {
        Start before (folder);
        queued = requestTexts (readQueue (before.database));
        setAside = requestTexts (setAsideOf (before.database));
        teaser = before.database.getUserField ("Author 7", "teaser");
    }
    ASSERT_EQ (queued.size(), kWaitingRequests - 2);
    ASSERT_EQ (setAside.size(), 2);
    {
        RawFile raw (dbFile);
        overwritePage (dbFile, raw.rootPage ("info"), raw.pageSize());
    }

    Start start (folder);
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    auto& db = start.database;

    // Every preset is listed, the factory's and the user's; the user's tag and rating of a
    // factory preset came back with it.
    for (int i = 0; i < kOwnPresets; ++i)
        ASSERT_TRUE (db.presetExists (testHash (1000 + i))) << i;
    const auto record = db.getPreset (kDefaultPresetHash);
    EXPECT_EQ (record.userTag, static_cast<int> (PresetTag::midi));
    EXPECT_EQ (record.userRating, 5);
    EXPECT_GT (db.countPresets (allPresets()), kOwnPresets + 1) << "the factory presets are there too";
    EXPECT_EQ (db.getUserField ("Author 7", "teaser"), teaser);

    // The waiting and the set-aside changes are as they were, in their order.
    EXPECT_EQ (requestTexts (readQueue (db)), queued);
    EXPECT_EQ (requestTexts (setAsideOf (db)), setAside);

    // One message, naming where the old file is and what came over.
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
    EXPECT_TRUE (messages[0].contains (db.getDamagedFileKept().getFullPathName())) << messages[0];
    // The user's own rows are counted, not the factory preset the user tagged, and nothing was
    // lost.
    EXPECT_TRUE (messages[0].contains (juce::String (kOwnPresets) + " presets, " + juce::String (kUsers) +
                                       " author profiles and " + juce::String (kWaitingRequests) +
                                       " changes waiting to be sent besides the factory presets."))
        << messages[0];
    EXPECT_FALSE (messages[0].contains ("Up to")) << messages[0];
    EXPECT_FALSE (messages[0].contains ("damaged pages")) << messages[0];

    // A further start finds a sound library and changes nothing.
    const int listed = db.countPresets (allPresets());
    Start again (folder);
    EXPECT_EQ (again.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
    EXPECT_TRUE (again.messages.take().isEmpty());
    EXPECT_EQ (again.database.countPresets (allPresets()), listed);
}

// The presets of the factory library alone.
const juce::StringArray& factoryHashes()
{
    static const juce::StringArray hashes = []
    {
        ScratchFolder scratch;
        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
        return start.database.readColumn (SchemaTable::presets4, "hash");
    }();
    return hashes;
}

// What of a used library still reads, each row looked up on its own in a file that shows which
// pages are intact: the user's own presets, the waiting requests and what the rowids say is lost.
struct Readable
{
    juce::StringArray presets; // every preset row that reads, the tagged factory preset's included
    juce::StringArray queue;   // "kind subject key=value"
    int ownPresets = 0;        // of them, those not in the factory library

    static Readable of (const juce::File& file)
    {
        Readable readable;
        RawFile raw (file);
        for (const auto& hash : raw.rowsOneByOne ("presets_4", "hash", kOwnPresets + 1))
            if (isContentHash (hash))
            {
                readable.presets.add (hash);
                readable.ownPresets += factoryHashes().contains (hash) ? 0 : 1;
            }
        readable.queue = raw.rowsOneByOne ("queue_2", "key1 || ' ' || value1 || ' ' || key2 || '=' || value2",
                                           kWaitingRequests);
        return readable;
    }
};

// Every row that reads is in the library, and nothing that was not in the old one.
void expectCarried (Database& db, const Readable& readable)
{
    for (const auto& hash : readable.presets)
        EXPECT_TRUE (db.presetExists (hash)) << hash;
    EXPECT_EQ (requestTexts (readQueue (db)), readable.queue);

    std::set<juce::String> expected (factoryHashes().begin(), factoryHashes().end());
    std::set<juce::String> old{kDefaultPresetHash};
    for (int i = 0; i < kOwnPresets; ++i)
        old.insert (testHash (1000 + i));
    for (const auto& hash : readable.presets)
        if (old.count (hash) != 0)
            expected.insert (hash);
    const auto listed = db.readColumn (SchemaTable::presets4, "hash");
    EXPECT_EQ (std::set<juce::String> (listed.begin(), listed.end()), expected);
    EXPECT_EQ ((size_t)listed.size(), expected.size()) << "no preset twice";
}

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

juce::Array<juce::File> keptFiles (const juce::File& folder)
{
    return folder.findChildFiles (juce::File::findFiles, false, "presets.damaged-*.db");
}

//==================================================================================================
// Whatever is damaged, every row on a page that is intact is in the fresh library, and nothing that
// was not in the old one. What shows the intact pages is the damaged file itself where SQLite
// reads it, else the damaged file with what SQLite refuses put back as it was (the original header,
// the missing pages as zeros, the original first page): the pages the damage left alone.
struct Damage
{
    const char* name;
    std::function<void (const juce::File&, RawFile&)> apply;
    // The bytes whose rows count as intact, from the original and the damaged file's bytes.
    std::function<juce::MemoryBlock (const juce::MemoryBlock& original, const juce::MemoryBlock& damaged)>
        intactPages = [] (const juce::MemoryBlock&, const juce::MemoryBlock& damaged) { return damaged; };
};

void cutShort (const juce::File& file, size_t bytesLess)
{
    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), bytesLess);
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize() - bytesLess));
}

// The missing end as zeros: the pages there were lost, the others are intact.
juce::MemoryBlock paddedBack (const juce::MemoryBlock& original, const juce::MemoryBlock& damaged)
{
    juce::MemoryBlock padded (original.getSize(), true);
    padded.copyFrom (damaged.getData(), 0, damaged.getSize());
    return padded;
}

// Only the header or the first page was damaged: every other page is intact.
juce::MemoryBlock theOriginal (const juce::MemoryBlock& original, const juce::MemoryBlock&)
{
    return original;
}

void PrintTo (const Damage& damage, std::ostream* os)
{
    *os << damage.name;
}

class LibrarySalvageDamage : public ::testing::TestWithParam<Damage>
{
};

TEST_P (LibrarySalvageDamage, KeepsEveryRowOnAnIntactPage)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeUsedLibrary (scratch.presets());
    const auto original = bytesOf (dbFile);
    {
        RawFile raw (dbFile);
        GetParam().apply (dbFile, raw);
    }
    const auto damaged = bytesOf (dbFile);

    const auto intact = scratch.get().getChildFile ("intact-pages.db");
    const auto intactBytes = GetParam().intactPages (original, damaged);
    ASSERT_TRUE (intact.replaceWithData (intactBytes.getData(), intactBytes.getSize()));
    const auto readable = Readable::of (intact);
    ASSERT_GT (readable.presets.size() + readable.queue.size(), 0) << "the damage leaves something to carry";

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    auto& db = start.database;
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];
    EXPECT_TRUE (messages[0].contains (db.getDamagedFileKept().getFullPathName())) << messages[0];
    EXPECT_EQ (bytesOf (db.getDamagedFileKept()), damaged) << "kept as it was";

    expectCarried (db, readable);
    if (readable.ownPresets > 0)
    {
        EXPECT_TRUE (
            messages[0].contains ("carried over: " + juce::String (readable.ownPresets) + " presets"))
            << messages[0];
    }
}

const Damage kDamages[] = {
    {"info root page",
     [] (const juce::File& f, RawFile& raw) { overwritePage (f, raw.rootPage ("info"), raw.pageSize()); }},
    {"one page of presets", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.leafPages ("presets_4")[3], raw.pageSize()); }},
    {"last page of presets", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.leafPages ("presets_4").getLast(), raw.pageSize()); }},
    {"root page of presets", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.rootPage ("presets_4"), raw.pageSize()); }},
    {"one page of the queue", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.leafPages ("queue_2")[0], raw.pageSize()); }},
    {"root page of the authors",
     [] (const juce::File& f, RawFile& raw) { overwritePage (f, raw.rootPage ("users_4"), raw.pageSize()); }},
    {"cut short", [] (const juce::File& f, RawFile&) { cutShort (f, (size_t)f.getSize() / 2); }, paddedBack},
    {"cut short by one page",
     [] (const juce::File& f, RawFile& raw) { cutShort (f, (size_t)raw.pageSize()); }, paddedBack},
    {"cut short by twenty pages",
     [] (const juce::File& f, RawFile& raw) { cutShort (f, 20 * (size_t)raw.pageSize()); }, paddedBack},
    {"cut short inside a page",
     [] (const juce::File& f, RawFile& raw) { cutShort (f, 3 * (size_t)raw.pageSize() + 1000); }, paddedBack},
    // SQLite opens a file of a later write format read-only: every change would fail.
    {"header of a later write format", [] (const juce::File& f, RawFile&) { setByte (f, 18, 3); }},
    // What SQLite will not open at all.
    {"header magic text", [] (const juce::File& f, RawFile&) { setByte (f, 0, 'X'); }, theOriginal},
    {"header page size high byte", [] (const juce::File& f, RawFile&) { setByte (f, 16, 0x5a); },
     theOriginal},
    {"header page size low byte", [] (const juce::File& f, RawFile&) { setByte (f, 17, 0x01); }, theOriginal},
    {"header read version", [] (const juce::File& f, RawFile&) { setByte (f, 19, 3); }, theOriginal},
    {"header schema format", [] (const juce::File& f, RawFile&) { setByte (f, 47, 5); }, theOriginal},
    {"header database size", [] (const juce::File& f, RawFile&) { setByte (f, 28, 0x7f); }, theOriginal},
    {"first page after its header",
     [] (const juce::File& f, RawFile& raw)
     {
         juce::MemoryBlock bytes;
         ASSERT_TRUE (f.loadFileAsData (bytes));
         std::memset (static_cast<char*> (bytes.getData()) + 100, 0x5a, (size_t)raw.pageSize() - 100);
         ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
     },
     theOriginal},
    {"first page whole",
     [] (const juce::File& f, RawFile& raw)
     {
         juce::MemoryBlock bytes;
         ASSERT_TRUE (f.loadFileAsData (bytes));
         std::memset (bytes.getData(), 0x5a, (size_t)raw.pageSize());
         ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
     },
     theOriginal},
};

INSTANTIATE_TEST_SUITE_P (
    Damages, LibrarySalvageDamage, ::testing::ValuesIn (kDamages),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// The message counts the user's own presets, authors and waiting changes that came back, and says
// how many rows were on the damaged pages.
TEST (LibrarySalvage, TheMessageCountsTheUsersOwnRowsAndThoseThatCouldNotBeRead)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeUsedLibrary (scratch.presets());
    {
        RawFile raw (dbFile);
        overwritePage (dbFile, raw.leafPages ("presets_4")[2], raw.pageSize());
    }
    const auto readable = Readable::of (dbFile);
    const int lost = kOwnPresets + 1 - readable.presets.size();
    ASSERT_GT (lost, 0);

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].contains ("carried over: " + juce::String (readable.ownPresets) + " presets, " +
                                       juce::String (kUsers) + " author profiles and " +
                                       juce::String (kWaitingRequests) + " changes waiting to be sent"))
        << messages[0];
    EXPECT_TRUE (messages[0].contains (" Up to " + juce::String (lost) + " presets could not be read."))
        << messages[0];
}

//==================================================================================================
// A salvage cut short: the damaged file stays presets.db until the fresh library is complete, so
// the next start carries every row that reads, never fewer.

// A library damaged on one page of presets, with what still reads in it.
struct DamagedLibrary
{
    DamagedLibrary()
    {
        makeUsedLibrary (scratch.presets());
        {
            Start before (scratch.presets());
            setAside = requestTexts (setAsideOf (before.database));
        }
        {
            RawFile raw (file());
            overwritePage (file(), raw.leafPages ("presets_4")[3], raw.pageSize());
        }
        damaged = bytesOf (file());
        const auto copy = scratch.get().getChildFile ("damaged-copy.db");
        EXPECT_TRUE (file().copyFileTo (copy));
        readable = Readable::of (copy);
    }

    juce::File file() const { return getDatabaseFile (scratch.presets()); }

    // A start that must carry all of it.
    void expectSalvagedByAStart (CatalogueStart expected) const
    {
        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), expected);
        expectCarried (start.database, readable);
        EXPECT_EQ (requestTexts (setAsideOf (start.database)), setAside);
        // The damaged file is kept once, as it was.
        const auto kept = keptFiles (scratch.presets());
        ASSERT_EQ (kept.size(), 1);
        EXPECT_EQ (bytesOf (kept[0]), damaged);
    }

    ScratchFolder scratch;
    juce::MemoryBlock damaged;
    Readable readable;
    juce::StringArray setAside;
};

// A disk that fills while the fresh library is written: the database file of a salvage under
// way (a hidden ".presets_temp" sibling) cannot grow past the size it had when it was opened.
// SQLite's own file system underneath, with SQLITE_FULL for the write that does not fit.
class ScopedFullDiskForFreshLibraries
{
public:
    ScopedFullDiskForFreshLibraries()
    {
        base = sqlite3_vfs_find (nullptr);
        vfs = *base;
        vfs.zName = "tw-full-disk";
        vfs.szOsFile = (int)sizeof (LimitedFile) + base->szOsFile;
        vfs.xOpen = open;
        vfs.pAppData = this;
        EXPECT_EQ (sqlite3_vfs_register (&vfs, 1), SQLITE_OK);
    }

    ~ScopedFullDiskForFreshLibraries()
    {
        sqlite3_vfs_unregister (&vfs);
        sqlite3_vfs_register (base, 1);
    }

    int refusedWrites = 0;

private:
    struct LimitedFile
    {
        sqlite3_file file;
        sqlite3_file* real;
        sqlite3_int64 maxBytes; // negative: no limit
        ScopedFullDiskForFreshLibraries* owner;
    };

    static LimitedFile& of (sqlite3_file* file) { return *reinterpret_cast<LimitedFile*> (file); }
    static sqlite3_file* real (sqlite3_file* file) { return of (file).real; }

    static int open (sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto& self = *static_cast<ScopedFullDiskForFreshLibraries*> (vfs->pAppData);
        auto& limited = of (file);
        limited.real = reinterpret_cast<sqlite3_file*> (&limited + 1);
        limited.owner = &self;
        limited.maxBytes = -1;
        const int result = self.base->xOpen (self.base, name, limited.real, flags, outFlags);
        limited.file.pMethods = limited.real->pMethods != nullptr ? &methods : nullptr;
        if (result == SQLITE_OK && name != nullptr && (flags & SQLITE_OPEN_MAIN_DB) != 0 &&
            juce::String (name).contains ("/.presets_temp"))
        {
            sqlite3_int64 size = 0;
            limited.real->pMethods->xFileSize (limited.real, &size);
            limited.maxBytes = size;
        }
        return result;
    }

    static int write (sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
    {
        auto& limited = of (file);
        if (limited.maxBytes >= 0 && offset + amount > limited.maxBytes)
        {
            ++limited.owner->refusedWrites;
            return SQLITE_FULL;
        }
        return limited.real->pMethods->xWrite (limited.real, data, amount, offset);
    }

    static inline const sqlite3_io_methods methods = {
        1,
        [] (sqlite3_file* f) { return real (f)->pMethods->xClose (real (f)); },
        [] (sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
        { return real (f)->pMethods->xRead (real (f), data, amount, offset); },
        write,
        [] (sqlite3_file* f, sqlite3_int64 size) { return real (f)->pMethods->xTruncate (real (f), size); },
        [] (sqlite3_file* f, int flags) { return real (f)->pMethods->xSync (real (f), flags); },
        [] (sqlite3_file* f, sqlite3_int64* size) { return real (f)->pMethods->xFileSize (real (f), size); },
        [] (sqlite3_file* f, int lock) { return real (f)->pMethods->xLock (real (f), lock); },
        [] (sqlite3_file* f, int lock) { return real (f)->pMethods->xUnlock (real (f), lock); },
        [] (sqlite3_file* f, int* out) { return real (f)->pMethods->xCheckReservedLock (real (f), out); },
        [] (sqlite3_file* f, int op, void* arg)
        { return real (f)->pMethods->xFileControl (real (f), op, arg); },
        [] (sqlite3_file* f) { return real (f)->pMethods->xSectorSize (real (f)); },
        [] (sqlite3_file* f) { return real (f)->pMethods->xDeviceCharacteristics (real (f)); },
        nullptr, // version 1: no shared memory, no memory mapping
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };

    sqlite3_vfs* base = nullptr;
    sqlite3_vfs vfs{};
};

// The disk fills while the factory library is unpacked beside the damaged one, or while the rows
// are carried into it: the damaged file stays presets.db, nothing replaced it, and the next start
// carries every row.
TEST (LibrarySalvage, ADiskThatFillsLeavesTheDamagedFileForTheNextStart)
{
    for (const bool whileCarrying : {false, true})
    {
        SCOPED_TRACE (whileCarrying ? "while carrying" : "while unpacking");
        DamagedLibrary library;
        {
            std::optional<ScopedDiskSpaceLimit> fullWhileUnpacking;
            std::optional<ScopedFullDiskForFreshLibraries> fullWhileCarrying;
            if (whileCarrying)
                fullWhileCarrying.emplace();
            else
                fullWhileUnpacking.emplace (0);

            Start start (library.scratch.presets());
            const auto result = start.database.startCatalogue (getEmbeddedFactoryArchive());
            const auto messages = start.messages.take();
            ASSERT_FALSE (messages.isEmpty());
            const auto& said = messages[messages.size() - 1];
            EXPECT_TRUE (said.startsWith ("Preset Library Damaged\n")) << said;
            EXPECT_TRUE (said.contains (library.file().getFullPathName())) << said;
            EXPECT_TRUE (said.contains ("left as it is")) << said;
            EXPECT_TRUE (said.contains ("next start")) << said;
            EXPECT_FALSE (said.contains ("has been started")) << said;
            if (whileCarrying)
            {
                EXPECT_EQ (result, CatalogueStart::leftAlone);
                EXPECT_GT (fullWhileCarrying->refusedWrites, 0) << "the disk did fill";
            }
            else
            {
                EXPECT_EQ (result, CatalogueStart::unpackFailed);
                EXPECT_TRUE (messages[0].startsWith ("Can't Unpack Factory Presets\n")) << messages[0];
            }
            // The cause, as a musician reads it.
            EXPECT_TRUE (said.contains ("there is no space left on the disk")) << said;
            EXPECT_FALSE (said.contains ("database or disk is full")) << said;

            // Nothing opens it meanwhile, and it is exactly as it was.
            EXPECT_EQ (start.database.countPresets (allPresets()), 0);
            EXPECT_EQ (bytesOf (library.file()), library.damaged);
            EXPECT_TRUE (keptFiles (library.scratch.presets()).isEmpty());
            EXPECT_TRUE (library.scratch.presets()
                             .findChildFiles (juce::File::findFiles, false, ".presets_temp*")
                             .isEmpty())
                << "the fresh library that did not fit is gone";
        }
        library.expectSalvagedByAStart (CatalogueStart::unpacked);
    }
}

// Kills: a process salvaging the library is killed at one step of it (a second process, this
// test executable again, with a step hook that kills it there). The next start carries every row.
const char* const kKillFolderVariable = "TW_SALVAGE_KILL_FOLDER";
const char* const kKillStepVariable = "TW_SALVAGE_KILL_STEP";
const char* const kKillRowVariable = "TW_SALVAGE_KILL_ROW";

SalvageStep killStep = SalvageStep::replaced;
int killRow = 0;
juce::File killMark;

void killHere (SalvageStep step, int rowsCarried)
{
    if (step != killStep || (step == SalvageStep::rowCarried && rowsCarried != killRow))
        return;
    killMark.replaceWithText ("killed at " + juce::String ((int)step) + " " + juce::String (rowsCarried));
    ::raise (SIGKILL);
}

TEST (LibrarySalvageKilled, ChildStart)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (kKillFolderVariable, {});
    if (folder.isEmpty())
        GTEST_SKIP() << "the second process of LibrarySalvageKill";
    killStep = (SalvageStep)juce::SystemStats::getEnvironmentVariable (kKillStepVariable, {}).getIntValue();
    killRow = juce::SystemStats::getEnvironmentVariable (kKillRowVariable, {}).getIntValue();
    killMark = juce::File (folder).getChildFile ("killed");
    setSalvageStepHook (killHere);
    {
        Start start (juce::File (folder).getChildFile ("presets"));
        start.database.startCatalogue (getEmbeddedFactoryArchive());
    }
    setSalvageStepHook (nullptr);
    EXPECT_TRUE (juce::File (folder).getChildFile ("finished").create().wasOk());
}

struct KillPoint
{
    const char* name;
    SalvageStep step;
    // The row it is killed after, from what reads in the library.
    std::function<int (const Readable&)> row = [] (const Readable&) { return 0; };
};

void PrintTo (const KillPoint& point, std::ostream* os)
{
    *os << point.name;
}

class LibrarySalvageKill : public ::testing::TestWithParam<KillPoint>
{
};

TEST_P (LibrarySalvageKill, TheNextStartCarriesEveryRowThatReads)
{
    DamagedLibrary library;
    const auto& point = GetParam();

    setenv (kKillFolderVariable, library.scratch.get().getFullPathName().toRawUTF8(), 1);
    setenv (kKillStepVariable, juce::String ((int)point.step).toRawUTF8(), 1);
    setenv (kKillRowVariable, juce::String (point.row (library.readable)).toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (
        juce::StringArray{
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=LibrarySalvageKilled.ChildStart"},
        0);
    unsetenv (kKillFolderVariable);
    unsetenv (kKillStepVariable);
    unsetenv (kKillRowVariable);
    ASSERT_TRUE (started);
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    ASSERT_TRUE (library.scratch.get().getChildFile ("killed").existsAsFile()) << "killed where it should be";
    ASSERT_FALSE (library.scratch.get().getChildFile ("finished").exists());

    // Killed before its fresh library took the damaged one's place, the next start salvages the
    // damaged file; killed after, it finds the salvaged library.
    library.expectSalvagedByAStart (point.step == SalvageStep::replaced ? CatalogueStart::existing
                                                                        : CatalogueStart::unpacked);
}

int presetRows (const Readable& r)
{
    return r.presets.size();
}

const KillPoint kKillPoints[] = {
    {"fresh library unpacked", SalvageStep::freshLibraryBuilt},
    {"first row carried", SalvageStep::rowCarried, [] (const Readable&) { return 1; }},
    {"half the presets carried", SalvageStep::rowCarried,
     [] (const Readable& r) { return presetRows (r) / 2; }},
    {"among the authors", SalvageStep::rowCarried,
     [] (const Readable& r) { return presetRows (r) + kUsers / 2; }},
    {"among the waiting changes", SalvageStep::rowCarried,
     [] (const Readable& r) { return presetRows (r) + kUsers + r.queue.size() / 2; }},
    {"last row carried, not committed", SalvageStep::rowCarried,
     [] (const Readable& r) { return presetRows (r) + kUsers + r.queue.size() + 2; }},
    {"carried and committed", SalvageStep::carried},
    {"damaged file kept aside", SalvageStep::keptAside},
    {"its companions moved", SalvageStep::companionsMoved},
    {"fresh library in place", SalvageStep::replaced},
};

INSTANTIATE_TEST_SUITE_P (
    Points, LibrarySalvageKill, ::testing::ValuesIn (kKillPoints),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// An instance destroyed while it salvages (its opening thread asked to exit) stops soon and
// carries nothing; the damaged file is the next start's to salvage.
juce::Thread* threadToStop = nullptr;

void stopAtTheFirstRow (SalvageStep step, int rowsCarried)
{
    if (step == SalvageStep::rowCarried && rowsCarried == 1 && threadToStop != nullptr)
        threadToStop->signalThreadShouldExit();
}

TEST (LibrarySalvageConcurrent, AThreadAskedToExitStopsTheSalvageAndLeavesTheFileForTheNextStart)
{
    DamagedLibrary library;
    struct Opener : juce::Thread
    {
        explicit Opener (const juce::File& folder) : juce::Thread ("salvage test opener"), start (folder) {}
        void run() override { result = start.database.startCatalogue (getEmbeddedFactoryArchive()); }
        Start start;
        CatalogueStart result = CatalogueStart::existing;
    } opener (library.scratch.presets());

    threadToStop = &opener;
    setSalvageStepHook (stopAtTheFirstRow);
    ASSERT_TRUE (opener.startThread());
    EXPECT_TRUE (opener.waitForThreadToExit (60000));
    setSalvageStepHook (nullptr);
    threadToStop = nullptr;

    EXPECT_EQ (opener.result, CatalogueStart::leftAlone);
    EXPECT_TRUE (opener.start.messages.take().isEmpty()) << "an instance that is going says nothing";
    EXPECT_EQ (bytesOf (library.file()), library.damaged);
    EXPECT_TRUE (keptFiles (library.scratch.presets()).isEmpty());
    library.expectSalvagedByAStart (CatalogueStart::unpacked);
}

// A preset manager destroyed while its opening thread salvages the library: the salvage stops
// there, the damaged file stays presets.db, and nothing waits for the whole carry.
std::atomic<bool> carryReached{false};

void holdUntilAskedToExit (SalvageStep step, int rowsCarried)
{
    if (step != SalvageStep::rowCarried || rowsCarried != 1)
        return;
    carryReached = true;
    for (int waitedMs = 0; waitedMs < 20000 && !juce::Thread::currentThreadShouldExit(); waitedMs += 5)
        juce::Thread::sleep (5);
}

TEST (LibrarySalvageConcurrent, AManagerDestroyedWhileItsLibrarySalvagesStopsIt)
{
    ManagerFixture f (getEmbeddedFactoryArchive());
    makeUsedLibrary (f.settings.presetsFolder);
    const auto file = getDatabaseFile (f.settings.presetsFolder);
    {
        RawFile raw (file);
        overwritePage (file, raw.leafPages ("presets_4")[3], raw.pageSize());
    }
    const auto damaged = bytesOf (file);

    carryReached = false;
    setSalvageStepHook (holdUntilAskedToExit);
    f.manager->openLibraryInBackground();
    const bool reached = waitUntil ([] { return carryReached.load(); }, 60000);
    f.manager.reset();
    setSalvageStepHook (nullptr);
    ASSERT_TRUE (reached);

    EXPECT_EQ (bytesOf (file), damaged) << "stopped before the fresh library took its place";
    EXPECT_TRUE (keptFiles (f.settings.presetsFolder).isEmpty());
    EXPECT_TRUE (
        f.settings.presetsFolder.findChildFiles (juce::File::findFiles, false, ".presets_temp*").isEmpty());
}

} // namespace
} // namespace tw::test
