#include "presets/ManagerTestSupport.h"
#include "presets/PresetTestSupport.h"
#include "presets/WebTestSupport.h"

#include "common/ProductConstants.h"
#include "presets/library/DatabaseSchema.h"
#include "presets/library/SyncPassLock.h"
#include "presets/library/salvage/LibrarySalvage.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <functional>
#include <optional>
#include <set>
#include <string_view>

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

// Every row that reads is in the library, and nothing that was not in the old one. A file cut
// inside a page may leave `cutRows` rows of each table partly in the file: SQLite reads their
// first fields over the zeros that stand for the rest, the salvage carries none of them.
void expectCarried (Database& db, const Readable& readable, int cutRows = 0)
{
    int missing = 0;
    for (const auto& hash : readable.presets)
        missing += db.presetExists (hash) ? 0 : 1;
    EXPECT_LE (missing, cutRows);
    const auto queue = requestTexts (readQueue (db));
    if (cutRows == 0)
    {
        EXPECT_EQ (queue, readable.queue);
    }
    for (const auto& request : queue)
        EXPECT_TRUE (readable.queue.contains (request)) << request;
    EXPECT_GE (queue.size(), readable.queue.size() - cutRows);

    std::set<juce::String> expected (factoryHashes().begin(), factoryHashes().end());
    std::set<juce::String> old{kDefaultPresetHash};
    for (int i = 0; i < kOwnPresets; ++i)
        old.insert (testHash (1000 + i));
    for (const auto& hash : readable.presets)
        if (old.count (hash) != 0)
            expected.insert (hash);
    const auto listed = db.readColumn (SchemaTable::presets4, "hash");
    const std::set<juce::String> listedOnce (listed.begin(), listed.end());
    EXPECT_TRUE (std::includes (expected.begin(), expected.end(), listedOnce.begin(), listedOnce.end()));
    EXPECT_EQ (listedOnce.size() + (size_t)missing, expected.size());
    EXPECT_EQ ((size_t)listed.size(), listedOnce.size()) << "no preset twice";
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
    int cutRows = 0; // rows of each table the end of a file cut inside a page may leave half in it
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

    expectCarried (db, readable, GetParam().cutRows);
    if (readable.ownPresets > 0)
    {
        const auto carried = messages[0].fromFirstOccurrenceOf ("carried over: ", false, false).getIntValue();
        EXPECT_LE (carried, readable.ownPresets) << messages[0];
        EXPECT_GE (carried, readable.ownPresets - GetParam().cutRows) << messages[0];
    }
}

const Damage kDamages[] = {
    {"info root page",
     [] (const juce::File& f, RawFile& raw) { overwritePage (f, raw.rootPage ("info"), raw.pageSize()); }},
    {"one page of presets", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.leafPages ("presets_4")[3], raw.pageSize()); }},
    {"last page of presets", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.leafPages ("presets_4").getLast(), raw.pageSize()); }},
    // Only pointers to the catalogue's pages were on it: every preset is on an intact page.
    {"root page of presets",
     [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.rootPage ("presets_4"), raw.pageSize()); },
     theOriginal},
    {"one page of the queue", [] (const juce::File& f, RawFile& raw)
     { overwritePage (f, raw.leafPages ("queue_2")[0], raw.pageSize()); }},
    {"root page of the authors",
     [] (const juce::File& f, RawFile& raw) { overwritePage (f, raw.rootPage ("users_4"), raw.pageSize()); }},
    {"cut short", [] (const juce::File& f, RawFile&) { cutShort (f, (size_t)f.getSize() / 2); }, paddedBack,
     1},
    {"cut short by one page",
     [] (const juce::File& f, RawFile& raw) { cutShort (f, (size_t)raw.pageSize()); }, paddedBack},
    {"cut short by twenty pages",
     [] (const juce::File& f, RawFile& raw) { cutShort (f, 20 * (size_t)raw.pageSize()); }, paddedBack},
    {"cut short inside a page",
     [] (const juce::File& f, RawFile& raw) { cutShort (f, 3 * (size_t)raw.pageSize() + 1000); }, paddedBack,
     1},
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
// A tree that cannot be walked: its rows are read from its leaf pages.

constexpr int kDeepPresets = 1000;
constexpr int kDeepUsers = 300;
constexpr int kDeepRequests = 600;

// A library of small pages, where each of the catalogue, the authors and the queue is a tree of
// three levels: a root, interior pages below it, and the leaves. Numbers are stored in every size
// a record has for them (and some as reals, some hidden presets' ratings below 0); some authors'
// teasers are longer than a page (their rows go on in overflow pages); the last two requests are
// set aside.
void makeDeepLibrary (const juce::File& folder)
{
    static const juce::StringArray versions{"1", "200", "70000", "16777216", "1099511627776", "-5", "3.75"};
    ASSERT_TRUE (folder.createDirectory().wasOk());
    {
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (getDatabaseFile (folder).getFullPathName().toRawUTF8(), &db), SQLITE_OK);
        EXPECT_EQ (sqlite3_exec (db, "PRAGMA page_size = 512; CREATE TABLE t(x); DROP TABLE t;", nullptr,
                                 nullptr, nullptr),
                   SQLITE_OK);
        sqlite3_close (db);
    }
    Start setup (folder);
    ASSERT_EQ (setup.database.createCurrentTables(), 0);
    std::vector<PresetRow> presets;
    for (int i = 0; i < kDeepPresets; ++i)
        presets.push_back ({.hash = testHash (1000 + i),
                            .parentHash = i % 3 == 0 ? testHash (1000 + i / 2) : juce::String(),
                            .name = "Own " + juce::String (i),
                            .userTag = tagWord (i % 7),
                            .communityRating = i % 5 == 0 ? "2.5" : juce::String (i % 5),
                            .userRating = juce::String (i % 6 - 1),
                            .version = versions[i % versions.size()],
                            .isPrivate = i % 2 == 0 ? "1" : "0"});
    insertPresets (setup.database, presets);

    TableRows users{SchemaTable::users4, {}};
    for (int i = 0; i < kDeepUsers; ++i)
        users.rows.push_back (
            {"Author " + juce::String (i),
             juce::String::repeatedString ("teaser " + juce::String (i) + " ", i % 50 == 0 ? 200 : 10), "",
             "https://example.com/" + juce::String (i), "", "", ""});
    TableRows queue{SchemaTable::queue2, {}};
    for (int i = 0; i < kDeepRequests; ++i)
        queue.rows.push_back (
            {RequestKind::setTag, testHash (1000 + i % kDeepPresets), "value", tagWord (1 + i % 7)});
    ASSERT_EQ (setup.database.insertRows ({users, queue}), 0);
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ (setup.database.setAsideQueuedRequest (
                       setup.database.getQueuedRequest (setup.database.countQueuedRequests() - 1),
                       "Unknown preset."),
                   0);
}

// Every row of a table, each as its values quoted, in rowid order.
juce::StringArray rowTexts (RawFile& raw, SchemaTable table)
{
    juce::StringArray quoted;
    for (const auto& column : getTableSchema (table).columns)
        quoted.add ("quote(" + juce::String (column.name) + ")");
    return raw.column ("SELECT " + quoted.joinIntoString (" || ',' || ") + " FROM " + tableName (table) +
                       " ORDER BY rowid;");
}

// A library's own rows: its catalogue and authors as sets, its queues in order.
struct LibraryRows
{
    std::set<juce::String> presets, users;
    juce::StringArray queue, setAside;

    static LibraryRows of (const juce::File& file)
    {
        RawFile raw (file);
        LibraryRows rows;
        for (const auto& row : rowTexts (raw, SchemaTable::presets4))
            rows.presets.insert (row);
        for (const auto& row : rowTexts (raw, SchemaTable::users4))
            rows.users.insert (row);
        rows.queue = rowTexts (raw, SchemaTable::queue2);
        rows.setAside = rowTexts (raw, SchemaTable::queueAside);
        return rows;
    }
};

// The page of a table's tree: its root, or an interior page below the root.
enum class TreePage
{
    root,
    interior
};

// What befalls the page: overwritten whole, or one byte or pointer of it.
enum class PageDamage
{
    overwritten,
    cellPointer,    // one bit of the high byte of the first cell's pointer
    childToSibling, // the first cell's child pointer made its sibling's
    childPastEnd,   // the first cell's child pointer past the end of the file
    schemaRow       // a letter of "table" in the table's row of the schema
};

struct TreeDamage
{
    const char* table;
    TreePage page;
    PageDamage how = PageDamage::overwritten;
};

const char* const kPageDamageNames[] = {"", "CellPointer", "ChildToSibling", "ChildPastEnd", "SchemaRow"};

void PrintTo (const TreeDamage& damage, std::ostream* os)
{
    *os << damage.table << (damage.page == TreePage::root ? " root" : " interior") << " "
        << kPageDamageNames[static_cast<int> (damage.how)];
}

const SchemaTable kSchemaTables[] = {SchemaTable::users4, SchemaTable::queue2, SchemaTable::queueAside};

// The deep library's file, made once.
const juce::MemoryBlock& deepLibrary()
{
    static const juce::MemoryBlock bytes = []
    {
        ScratchFolder scratch;
        makeDeepLibrary (scratch.presets());
        return bytesOf (getDatabaseFile (scratch.presets()));
    }();
    return bytes;
}

// Damages a page of a table's tree, or (schemaRow) the row of table number `page` in the schema.
void damageTreePage (const juce::File& file, int page, int pageSize, PageDamage how)
{
    if (how == PageDamage::overwritten)
        return overwritePage (file, page, pageSize);
    auto bytes = bytesOf (file);
    if (how == PageDamage::schemaRow)
    {
        // The row's type, name and table name lie side by side (on a page of the schema's tree:
        // small pages do not hold it whole).
        const std::string_view whole (static_cast<const char*> (bytes.getData()), bytes.getSize());
        const auto name = std::string (getTableSchema (static_cast<SchemaTable> (page)).name);
        const auto found = whole.find ("table" + name + name);
        ASSERT_NE (found, std::string_view::npos);
        static_cast<char*> (bytes.getData())[found + 1] = 'x';
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return;
    }
    auto* data = static_cast<juce::uint8*> (bytes.getData()) + (size_t)(page - 1) * (size_t)pageSize;
    ASSERT_EQ (data[0], 0x05) << "an interior page";
    const auto cell = [data] (int i) { return data + (data[12 + 2 * i] << 8 | data[13 + 2 * i]); };
    const auto be32 = [] (const juce::uint8* p)
    { return (juce::uint32)p[0] << 24 | (juce::uint32)p[1] << 16 | (juce::uint32)p[2] << 8 | p[3]; };
    juce::uint32 child = 0;
    switch (how)
    {
    case PageDamage::cellPointer:
        data[12] ^= 0x01;
        break;
    case PageDamage::childToSibling:
        // The next cell's child, or the page's right child where it has one cell.
        child = (data[3] << 8 | data[4]) > 1 ? be32 (cell (1)) : be32 (data + 8);
        break;
    case PageDamage::childPastEnd:
        child = (juce::uint32) (bytes.getSize() / (size_t)pageSize) + 7;
        break;
    case PageDamage::overwritten:
        break;
    }
    if (child != 0)
        for (int i = 0; i < 4; ++i)
            cell (0)[i] = (juce::uint8) (child >> (24 - 8 * i));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

class LibrarySalvageTree : public ::testing::TestWithParam<TreeDamage>
{
};

// One page of pointers damaged costs no row: every row of the table lies on an intact leaf.
TEST_P (LibrarySalvageTree, EveryRowOnAnIntactLeafIsCarried)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    ASSERT_TRUE (scratch.presets().createDirectory());
    ASSERT_TRUE (dbFile.replaceWithData (deepLibrary().getData(), deepLibrary().getSize()));
    const auto before = LibraryRows::of (dbFile);
    ASSERT_EQ (before.presets.size(), (size_t)kDeepPresets);
    ASSERT_EQ (before.queue.size() + before.setAside.size(), (size_t)kDeepRequests);
    if (GetParam().how == PageDamage::schemaRow)
    {
        const auto table = std::find_if (std::begin (kSchemaTables), std::end (kSchemaTables),
                                         [] (SchemaTable t) { return tableName (t) == GetParam().table; });
        ASSERT_NE (table, std::end (kSchemaTables));
        damageTreePage (dbFile, static_cast<int> (*table), RawFile (dbFile).pageSize(),
                        PageDamage::schemaRow);
    }
    else
    {
        RawFile raw (dbFile);
        const auto interior =
            raw.column ("SELECT pageno FROM dbstat WHERE name = '" + juce::String (GetParam().table) +
                        "' AND pagetype = 'internal' AND path != '/' ORDER BY path;");
        ASSERT_GE (interior.size(), 2) << "a tree of three levels";
        const int page = GetParam().page == TreePage::root ? raw.rootPage (GetParam().table)
                                                           : interior[interior.size() / 2].getIntValue();
        damageTreePage (dbFile, page, raw.pageSize(), GetParam().how);
    }

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    const auto after = LibraryRows::of (dbFile);
    for (const auto& row : before.presets)
        EXPECT_EQ (after.presets.count (row), 1u) << row;
    for (const auto& row : before.users)
        EXPECT_EQ (after.users.count (row), 1u) << row;
    EXPECT_EQ (after.queue, before.queue) << "every waiting change, in its order";
    EXPECT_EQ (after.setAside, before.setAside);
    EXPECT_EQ (after.presets.size(), (size_t)kDeepPresets + factoryHashes().size()) << "nothing else";

    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].contains ("carried over: " + juce::String (kDeepPresets) + " presets, " +
                                       juce::String (kDeepUsers) + " author profiles and " +
                                       juce::String (kDeepRequests) + " changes waiting to be sent"))
        << messages[0];
    EXPECT_FALSE (messages[0].contains ("could not be read.")) << messages[0];
}

const TreeDamage kTreeDamages[] = {
    {"presets_4", TreePage::root},
    {"presets_4", TreePage::interior},
    {"users_4", TreePage::root},
    {"users_4", TreePage::interior},
    {"queue_2", TreePage::root},
    {"queue_2", TreePage::interior},
    // One byte or pointer of a page of pointers: it costs nothing but itself, never the intact
    // leaves below it.
    {"presets_4", TreePage::root, PageDamage::cellPointer},
    {"presets_4", TreePage::interior, PageDamage::cellPointer},
    {"queue_2", TreePage::root, PageDamage::cellPointer},
    {"queue_2", TreePage::interior, PageDamage::cellPointer},
    {"presets_4", TreePage::root, PageDamage::childToSibling},
    {"presets_4", TreePage::interior, PageDamage::childToSibling},
    {"queue_2", TreePage::root, PageDamage::childToSibling},
    {"queue_2", TreePage::interior, PageDamage::childToSibling},
    {"presets_4", TreePage::root, PageDamage::childPastEnd},
    {"queue_2", TreePage::interior, PageDamage::childPastEnd},
    // One byte of another table's row in the schema: its pages are read by the shape of their rows.
    {"queue_aside", TreePage::root, PageDamage::schemaRow},
    {"queue_2", TreePage::root, PageDamage::schemaRow},
    {"users_4", TreePage::root, PageDamage::schemaRow},
};

INSTANTIATE_TEST_SUITE_P (Pages, LibrarySalvageTree, ::testing::ValuesIn (kTreeDamages),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.table).removeCharacters ("_").toStdString() +
                                     (info.param.page == TreePage::root ? "Root" : "Interior") +
                                     kPageDamageNames[static_cast<int> (info.param.how)];
                          });

// The rows of a library of nothing but the factory presets.
const LibraryRows& factoryRows()
{
    static const LibraryRows rows = []
    {
        ScratchFolder scratch;
        Start start (scratch.presets());
        EXPECT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
        return LibraryRows::of (getDatabaseFile (scratch.presets()));
    }();
    return rows;
}

// Pages overwritten at random, with random bytes or zeros, one to three at a time: every row that
// still reads in the damaged file is carried, and no row that was never in the library.
TEST (LibrarySalvage, RandomDamagedPagesCostNoRowThatReadsAndInventNone)
{
    juce::Random random (46);
    for (int round = 0; round < 8; ++round)
    {
        ScratchFolder scratch;
        const auto dbFile = getDatabaseFile (scratch.presets());
        makeUsedLibrary (scratch.presets());
        const auto original = LibraryRows::of (dbFile);
        juce::String damage;
        {
            RawFile raw (dbFile);
            const int pageSize = raw.pageSize();
            auto bytes = bytesOf (dbFile);
            const int pages = (int)bytes.getSize() / pageSize;
            for (int n = 1 + random.nextInt (3); n > 0; --n)
            {
                const int page = 1 + random.nextInt (pages);
                const bool zeros = random.nextBool();
                damage << " page " << page << (zeros ? " zeroed" : " random");
                auto* data =
                    static_cast<juce::uint8*> (bytes.getData()) + (size_t)(page - 1) * (size_t)pageSize;
                for (int i = 0; i < pageSize; ++i)
                    data[i] = zeros ? 0 : (juce::uint8)random.nextInt (256);
            }
            ASSERT_TRUE (dbFile.replaceWithData (bytes.getData(), bytes.getSize()));
        }
        SCOPED_TRACE ("round " + juce::String (round) + ":" + damage);
        const auto copy = scratch.get().getChildFile ("damaged-copy.db");
        ASSERT_TRUE (dbFile.copyFileTo (copy));
        const auto readable = Readable::of (copy);

        Start start (scratch.presets());
        const auto result = start.database.startCatalogue (getEmbeddedFactoryArchive());
        if (result == CatalogueStart::existing)
            continue; // the damage fell where SQLite's check does not look: nothing was salvaged
        ASSERT_EQ (result, CatalogueStart::unpacked);
        for (const auto& hash : readable.presets)
            EXPECT_TRUE (start.database.presetExists (hash)) << hash;
        const auto queued = requestTexts (readQueue (start.database));
        for (const auto& row : readable.queue)
            EXPECT_TRUE (queued.contains (row)) << row;

        const auto carried = LibraryRows::of (dbFile);
        for (const auto& row : carried.presets)
            EXPECT_TRUE (original.presets.count (row) != 0 || factoryRows().presets.count (row) != 0) << row;
        for (const auto& row : carried.users)
            EXPECT_TRUE (original.users.count (row) != 0 || factoryRows().users.count (row) != 0) << row;
        // The waiting changes are some of the library's, in their order.
        int at = 0;
        for (const auto& row : carried.queue)
        {
            while (at < original.queue.size() && original.queue[at] != row)
                ++at;
            EXPECT_LT (at++, original.queue.size()) << row;
        }
    }
}

//==================================================================================================
// The message says what could not be read, per kind.

struct LossCase
{
    const char* name;
    // The pages overwritten, from the damaged file, and the sentence the message ends with.
    std::function<void (const juce::File&, RawFile&, juce::String& expected)> apply;
};

void PrintTo (const LossCase& loss, std::ostream* os)
{
    *os << loss.name;
}

// A table's first or last leaf page and how many rows it holds.
std::pair<int, int> leafOf (RawFile& raw, const juce::String& table, bool last)
{
    const auto pages = raw.column ("SELECT pageno || ' ' || ncell FROM dbstat WHERE name = '" + table +
                                   "' AND pagetype = 'leaf' ORDER BY path;");
    const auto leaf = juce::StringArray::fromTokens (last ? pages[pages.size() - 1] : pages[0], " ", "");
    return {leaf[0].getIntValue(), leaf[1].getIntValue()};
}

class LibrarySalvageLoss : public ::testing::TestWithParam<LossCase>
{
};

TEST_P (LibrarySalvageLoss, TheMessageSaysWhatCouldNotBeReadOfEachKind)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeDeepLibrary (scratch.presets());
    juce::String expected;
    {
        RawFile raw (dbFile);
        GetParam().apply (dbFile, raw, expected);
    }

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].endsWith ("besides the factory presets." + expected +
                                       " Your own preset files are still in the presets folder."))
        << messages[0] << "\nexpected: " << expected;
}

// The first leaf of a table: the rowids of its neighbour tell how many rows it held.
void damageFirstLeaf (const juce::File& f, RawFile& raw, const char* table, int& rows)
{
    const auto [page, cells] = leafOf (raw, table, false);
    rows = cells;
    overwritePage (f, page, raw.pageSize());
}

const LossCase kLossCases[] = {
    {"nothing but the schema",
     [] (const juce::File& f, RawFile& raw, juce::String& expected)
     {
         juce::MemoryBlock bytes;
         ASSERT_TRUE (f.loadFileAsData (bytes));
         std::memset (bytes.getData(), 0x5a, (size_t)raw.pageSize());
         ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize()));
         expected = "";
     }},
    {"a leaf of presets",
     [] (const juce::File& f, RawFile& raw, juce::String& expected)
     {
         int rows = 0;
         damageFirstLeaf (f, raw, "presets_4", rows);
         expected = " Up to " + juce::String (rows) + " presets could not be read.";
     }},
    {"a leaf of authors",
     [] (const juce::File& f, RawFile& raw, juce::String& expected)
     {
         int rows = 0;
         damageFirstLeaf (f, raw, "users_4", rows);
         expected = " Up to " + juce::String (rows) + " author profiles could not be read.";
     }},
    {"a leaf of the queue",
     [] (const juce::File& f, RawFile& raw, juce::String& expected)
     {
         int rows = 0;
         damageFirstLeaf (f, raw, "queue_2", rows);
         expected = " Up to " + juce::String (rows) + " waiting changes could not be read.";
     }},
    {"a leaf of each",
     [] (const juce::File& f, RawFile& raw, juce::String& expected)
     {
         int presets = 0, users = 0, requests = 0;
         damageFirstLeaf (f, raw, "presets_4", presets);
         damageFirstLeaf (f, raw, "users_4", users);
         damageFirstLeaf (f, raw, "queue_2", requests);
         expected = " Up to " + juce::String (presets) + " presets, up to " + juce::String (users) +
                    " author profiles and up to " + juce::String (requests) +
                    " waiting changes could not be read.";
     }},
    // Nothing after the last leaf tells how many rows it held.
    {"the last leaf of presets",
     [] (const juce::File& f, RawFile& raw, juce::String& expected)
     {
         overwritePage (f, leafOf (raw, "presets_4", true).first, raw.pageSize());
         expected = " An unknown number of presets could not be read.";
     }},
};

INSTANTIATE_TEST_SUITE_P (
    Damages, LibrarySalvageLoss, ::testing::ValuesIn (kLossCases),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// A library of nothing but the factory presets, damaged where no row lies: nothing is lost and the
// message does not say that nothing could be read.
TEST (LibrarySalvage, AnIntactFactoryLibrarySaysEverythingCameOver)
{
    ScratchFolder scratch;
    {
        Start first (scratch.presets());
        ASSERT_EQ (first.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    }
    setByte (getDatabaseFile (scratch.presets()), 0, 'X');

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].contains (" Everything in it could still be read and has been carried over."))
        << messages[0];
    EXPECT_FALSE (messages[0].contains ("could not be read.")) << messages[0];
}

//==================================================================================================
// A catalogue download cut short leaves the service's copy of the catalogue beside the user's.

constexpr int kCatalogueOnly = 20;

void addLeftoverDownload (const juce::File& folder)
{
    Start setup (folder);
    auto& db = setup.database;
    ASSERT_EQ (db.recreateTable (SchemaTable::presetsTemporary), 0);
    ASSERT_EQ (db.recreateTable (SchemaTable::usersTemporary), 0);
    TableRows presets{SchemaTable::presetsTemporary, {}}, users{SchemaTable::usersTemporary, {}};
    for (int i = 0; i < kOwnPresets; ++i)
        presets.rows.push_back (PresetRow{.hash = testHash (1000 + i),
                                          .name = "Service " + juce::String (i),
                                          .userTag = tagWord (3),
                                          .userRating = "4",
                                          .isPrivate = "0"}
                                    .columns());
    for (int i = 0; i < kCatalogueOnly; ++i)
        presets.rows.push_back (PresetRow{.hash = testHash (9000 + i), .name = "Catalogue only"}.columns());
    for (int i = 0; i < kUsers; ++i)
        users.rows.push_back ({"Author " + juce::String (i), "Service teaser", "", "", "", "", ""});
    ASSERT_EQ (db.insertRows ({presets, users}), 0);
}

struct LeftoverDamage
{
    const char* name;
    bool firstPage, presetsRoot;
    // A pass swapped its copy in and its compacting was skipped: the next download's copy took the
    // old catalogue's freed pages, and its root comes before the live one's.
    bool downloadFirst = false;
};

// A pass swaps its copy of the catalogue in, its compacting skipped; the next download fills its
// copy into the pages the old catalogue left: through a connection of its own, which never compacts.
void swapInAndDownloadWithoutCompacting (const juce::File& folder)
{
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (getDatabaseFile (folder).getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    const auto run = [db] (const juce::String& sql)
    { EXPECT_EQ (sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
    run ("PRAGMA secure_delete = ON;");
    for (const auto& [live, copy] : {std::pair{SchemaTable::presets4, SchemaTable::presetsTemporary},
                                     std::pair{SchemaTable::users4, SchemaTable::usersTemporary}})
    {
        run (createTableStatement (copy));
        run ("INSERT INTO " + tableName (copy) + " SELECT * FROM " + tableName (live) + ";");
        run ("DROP TABLE " + tableName (live) + ";");
        run ("ALTER TABLE " + tableName (copy) + " RENAME TO " + tableName (live) + ";");
    }
    run (createTableStatement (SchemaTable::presetsTemporary));
    run (createTableStatement (SchemaTable::usersTemporary));
    run ("BEGIN;");
    for (int i = 0; i < kOwnPresets; ++i)
        run ("INSERT INTO presets_tmp(" + columnList (SchemaTable::presets4) + ") VALUES('" +
             testHash (1000 + i) + "', '', 'Service " + juce::String (i) +
             "', '', '2014-01-01', 'untagged', '" + tagWord (3) + "', 0, 4, 0, 1, 0);");
    for (int i = 0; i < kCatalogueOnly; ++i)
        run ("INSERT INTO presets_tmp(" + columnList (SchemaTable::presets4) + ") VALUES('" +
             testHash (9000 + i) +
             "', '', 'Catalogue only', '', '2014-01-01', 'untagged', 'untagged', 0, 0, 0, 1, 0);");
    for (int i = 0; i < kUsers; ++i)
        run ("INSERT INTO users_tmp(" + columnList (SchemaTable::users4) + ") VALUES('Author " +
             juce::String (i) + "', 'Service teaser', '', '', '', '', '');");
    run ("COMMIT;");
    sqlite3_close (db);
}

void PrintTo (const LeftoverDamage& damage, std::ostream* os)
{
    *os << damage.name;
}

class LibrarySalvageLeftover : public ::testing::TestWithParam<LeftoverDamage>
{
};

// Where the schema tells the copies apart, the service's copy is never carried: the user's names,
// tags, ratings and privacy stay, and no preset of the catalogue alone appears. Where nothing tells
// them apart (the schema damaged), no row of the user's is lost: what only one copy holds is
// carried, a preset both hold keeps the fields of the one whose root comes first, and a tag, a
// rating or privacy comes from wherever it was set.
TEST_P (LibrarySalvageLeftover, TheDownloadedCopyIsNeverTakenForTheUsersCatalogue)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeUsedLibrary (scratch.presets());
    if (GetParam().downloadFirst)
        swapInAndDownloadWithoutCompacting (scratch.presets());
    else
        addLeftoverDownload (scratch.presets());
    {
        RawFile raw (dbFile);
        const int pageSize = raw.pageSize();
        if (GetParam().downloadFirst)
        {
            ASSERT_LT (raw.rootPage ("presets_tmp"), raw.rootPage ("presets_4"));
        }
        if (GetParam().presetsRoot)
            overwritePage (dbFile, raw.rootPage ("presets_4"), pageSize);
        if (GetParam().firstPage)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (dbFile.loadFileAsData (bytes));
            std::memset (bytes.getData(), 0x5a, (size_t)pageSize);
            ASSERT_TRUE (dbFile.replaceWithData (bytes.getData(), bytes.getSize()));
        }
    }

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    auto& db = start.database;
    const bool told = !GetParam().firstPage;
    int own = 0;
    for (int i = 0; i < kOwnPresets; ++i)
    {
        const auto record = db.getPreset (testHash (1000 + i));
        if (record.hash.isEmpty())
            continue;
        ++own;
        // Which copy came first nothing tells for sure: the name is either's.
        if (told)
        {
            EXPECT_EQ (record.name, "Own " + juce::String (i));
        }
        else
        {
            EXPECT_TRUE (record.name == "Own " + juce::String (i) ||
                         record.name == "Service " + juce::String (i))
                << record.name;
        }
        EXPECT_EQ (record.userTag, told ? 0 : 3) << i;
        EXPECT_EQ (record.userRating, told ? 0 : 4) << i;
        EXPECT_TRUE (record.isPrivate) << i;
    }
    EXPECT_EQ (own, kOwnPresets);
    const auto factory = db.getPreset (kDefaultPresetHash);
    EXPECT_EQ (factory.userTag, static_cast<int> (PresetTag::midi));
    EXPECT_EQ (factory.userRating, 5);
    for (int i = 0; i < kCatalogueOnly; ++i)
        EXPECT_EQ (db.presetExists (testHash (9000 + i)), !told) << i;
    EXPECT_EQ (db.getUserField ("Author 7", "teaser"), "It's teaser 7");

    // What the message says could not be read.
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    const auto lost = messages[0]
                          .fromFirstOccurrenceOf ("besides the factory presets.", false, false)
                          .upToFirstOccurrenceOf ("Your own preset files", false, false);
    if (told)
    {
        EXPECT_FALSE (lost.contains ("presets")) << messages[0];
    }
}

const LeftoverDamage kLeftoverDamages[] = {
    {"first page", true, false},
    {"root of presets", false, true},
    {"first page and root of presets", true, true},
    {"first page with the download first", true, false, true},
    {"first page and root with the download first", true, true, true},
};

INSTANTIATE_TEST_SUITE_P (
    Damages, LibrarySalvageLeftover, ::testing::ValuesIn (kLeftoverDamages),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// A healthy start drops what a download cut short left, unless a pass holds the library (it is
// filling or reading it).
TEST (LibrarySalvage, AHealthyStartDropsALeftoverDownloadUnlessAPassHoldsTheLibrary)
{
    for (const bool passRunning : {false, true})
    {
        SCOPED_TRACE (passRunning ? "a pass running" : "no pass");
        ScratchFolder scratch;
        makeUsedLibrary (scratch.presets());
        addLeftoverDownload (scratch.presets());
        std::optional<SyncPassLock> pass;
        if (passRunning)
            pass.emplace (scratch.presets());

        Start start (scratch.presets());
        ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::existing);
        EXPECT_EQ (start.database.tableExists (SchemaTable::presetsTemporary), passRunning);
        EXPECT_EQ (start.database.tableExists (SchemaTable::usersTemporary), passRunning);
        EXPECT_EQ (start.database.countPresets (allPresets()), kOwnPresets + 1);
        EXPECT_TRUE (start.messages.take().isEmpty());
    }
}

//==================================================================================================
// Rows deleted before the damage never come back.

// Connections opened meanwhile keep deleted rows in the file, as a SQLite built without secure
// deletion does.
class ScopedSqliteKeepingDeletedRows
{
public:
    ScopedSqliteKeepingDeletedRows()
    {
        EXPECT_EQ (sqlite3_auto_extension (reinterpret_cast<void (*)()> (keepDeletedRows)), SQLITE_OK);
    }
    ~ScopedSqliteKeepingDeletedRows()
    {
        sqlite3_cancel_auto_extension (reinterpret_cast<void (*)()> (keepDeletedRows));
    }

private:
    static int keepDeletedRows (sqlite3* db, char**, const sqlite3_api_routines*)
    {
        return sqlite3_exec (db, "PRAGMA secure_delete = OFF;", nullptr, nullptr, nullptr);
    }
};

// The library's own connection leaves nothing of a deleted row in the file, whatever SQLite runs.
TEST (LibrarySalvage, ARowDeletedLeavesNoTraceInTheFile)
{
    const ScopedSqliteKeepingDeletedRows keeping;
    ScratchFolder scratch;
    Start start (scratch.presets());
    ASSERT_EQ (start.database.createCurrentTables(), 0);
    std::vector<PresetRow> rows;
    for (int i = 0; i < 400; ++i)
        rows.push_back ({.hash = testHash (i), .name = (i < 300 ? "Doomed " : "Kept ") + juce::String (i)});
    insertPresets (start.database, rows);
    ASSERT_EQ (start.database.execute ("DELETE FROM presets_4 WHERE name LIKE 'Doomed %';"), 0);
    ASSERT_EQ (start.database.countPresets (allPresets()), 100);

    const auto bytes = bytesOf (getDatabaseFile (scratch.presets()));
    const std::string_view file (static_cast<const char*> (bytes.getData()), bytes.getSize());
    EXPECT_NE (file.find ("Kept 350"), std::string_view::npos);
    EXPECT_EQ (file.find ("Doomed"), std::string_view::npos);
    EXPECT_EQ (file.find (testHash (7).toStdString()), std::string_view::npos);
}

struct Deletion
{
    const char* name;
    bool byTheLibrary; // else by a connection of an older file's writer, which keeps deleted rows
    bool firstPage;    // else the catalogue's root page damaged
};

void PrintTo (const Deletion& deletion, std::ostream* os)
{
    *os << deletion.name;
}

class LibrarySalvageDeleted : public ::testing::TestWithParam<Deletion>
{
};

TEST_P (LibrarySalvageDeleted, RowsDeletedBeforeTheDamageNeverComeBack)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeUsedLibrary (scratch.presets());
    // The own presets 400 to 999, whole pages of them (rowids 402 to 1001: the factory preset the
    // user tagged is the first row).
    const auto deleteSql = "DELETE FROM presets_4 WHERE rowid BETWEEN 402 AND 1001;";
    if (GetParam().byTheLibrary)
    {
        const ScopedSqliteKeepingDeletedRows keeping;
        Start start (scratch.presets());
        ASSERT_EQ (start.database.execute (deleteSql), 0);
    }
    else
    {
        sqlite3* db = nullptr;
        ASSERT_EQ (sqlite3_open (dbFile.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
        EXPECT_EQ (sqlite3_exec (db, (juce::String ("PRAGMA secure_delete = OFF; ") + deleteSql).toRawUTF8(),
                                 nullptr, nullptr, nullptr),
                   SQLITE_OK);
        sqlite3_close (db);
        const auto bytes = bytesOf (dbFile);
        ASSERT_NE (std::string_view (static_cast<const char*> (bytes.getData()), bytes.getSize())
                       .find (testHash (1500).toStdString()),
                   std::string_view::npos)
            << "the freed pages still hold deleted rows";
    }
    {
        RawFile raw (dbFile);
        ASSERT_GT (raw.column ("PRAGMA freelist_count;")[0].getIntValue(), 5) << "whole pages were freed";
        ASSERT_EQ (raw.column ("SELECT count(1) FROM presets_4;")[0].getIntValue(), kOwnPresets + 1 - 600);
        if (GetParam().firstPage)
        {
            juce::MemoryBlock bytes;
            ASSERT_TRUE (dbFile.loadFileAsData (bytes));
            std::memset (bytes.getData(), 0x5a, (size_t)raw.pageSize());
            ASSERT_TRUE (dbFile.replaceWithData (bytes.getData(), bytes.getSize()));
        }
        else
            overwritePage (dbFile, raw.rootPage ("presets_4"), raw.pageSize());
    }

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    for (int i = 0; i < kOwnPresets; ++i)
        EXPECT_EQ (start.database.presetExists (testHash (1000 + i)), i < 400 || i >= 1000) << i;
}

const Deletion kDeletions[] = {
    {"by the library root page", true, false},
    {"by the library first page", true, true},
    {"kept by an older writer root page", false, false},
    {"kept by an older writer first page", false, true},
};

INSTANTIATE_TEST_SUITE_P (
    Writers, LibrarySalvageDeleted, ::testing::ValuesIn (kDeletions),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

//==================================================================================================
// A damaged library of any size is read where it lies.

// Larger than a quarter of a gigabyte (a file with a hole: nothing of that is written), its header
// damaged and its end cut inside a page.
TEST (LibrarySalvage, ALibraryOverAQuarterGigabyteIsCarriedWhole)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeUsedLibrary (scratch.presets());
    const auto readable = Readable::of (dbFile);
    setByte (dbFile, 0, 'X');
    ASSERT_EQ (::truncate (dbFile.getFullPathName().toRawUTF8(), (off_t)300 * 1024 * 1024 + 1000), 0);

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    expectCarried (start.database, readable);
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].contains ("carried over: " + juce::String (kOwnPresets) + " presets, " +
                                       juce::String (kUsers) + " author profiles and " +
                                       juce::String (kWaitingRequests) + " changes waiting to be sent"))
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
