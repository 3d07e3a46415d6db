#include "ManagerTestSupport.h"
#include "PresetTestSupport.h"

#include "common/ProductConstants.h"
#include "presets/DatabaseSchema.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>

#include <functional>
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

constexpr int kOwnPresets = 400;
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
// still moved aside, and everything of the user's comes back in the fresh library.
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
    EXPECT_TRUE (messages[0].contains (juce::String (kOwnPresets + 1) + " presets, " + juce::String (kUsers) +
                                       " author profiles and " + juce::String (kWaitingRequests) +
                                       " changes"))
        << messages[0];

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

// Whatever is damaged, every row that still reads on its own is in the fresh library, and
// nothing that was not in the old one.
struct Damage
{
    const char* name;
    std::function<void (const juce::File&, RawFile&)> apply;
};

class LibrarySalvageDamage : public ::testing::TestWithParam<Damage>
{
};

TEST_P (LibrarySalvageDamage, KeepsEveryRowThatStillReads)
{
    ScratchFolder scratch;
    const auto dbFile = getDatabaseFile (scratch.presets());
    makeUsedLibrary (scratch.presets());
    {
        RawFile raw (dbFile);
        GetParam().apply (dbFile, raw);
    }

    // What reads, row by row, in a copy of the damaged file.
    const auto copy = scratch.get().getChildFile ("damaged-copy.db");
    ASSERT_TRUE (dbFile.copyFileTo (copy));
    juce::StringArray readablePresets, readableQueue;
    {
        RawFile raw (copy);
        for (const auto& hash : raw.rowsOneByOne ("presets_4", "hash", kOwnPresets + 1))
            if (isContentHash (hash))
                readablePresets.add (hash);
        readableQueue = raw.rowsOneByOne ("queue_2", "key1 || ' ' || value1 || ' ' || key2 || '=' || value2",
                                          kWaitingRequests);
    }

    Start start (scratch.presets());
    ASSERT_EQ (start.database.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    auto& db = start.database;
    const auto messages = start.messages.take();
    ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
    EXPECT_TRUE (messages[0].startsWith ("Preset Library Damaged\n")) << messages[0];

    for (const auto& hash : readablePresets)
        EXPECT_TRUE (db.presetExists (hash)) << hash;
    EXPECT_EQ (requestTexts (readQueue (db)), readableQueue);

    // Nothing made up: the fresh library holds the factory's presets and, of the old library's,
    // exactly those that read.
    std::set<juce::String> expected (factoryHashes().begin(), factoryHashes().end());
    std::set<juce::String> old{kDefaultPresetHash};
    for (int i = 0; i < kOwnPresets; ++i)
        old.insert (testHash (1000 + i));
    for (const auto& hash : readablePresets)
        if (old.count (hash) != 0)
            expected.insert (hash);
    const auto listed = db.readColumn (SchemaTable::presets4, "hash");
    EXPECT_EQ (std::set<juce::String> (listed.begin(), listed.end()), expected);
    EXPECT_EQ ((size_t)listed.size(), expected.size()) << "no preset twice";
    if (!readablePresets.isEmpty())
    {
        EXPECT_TRUE (messages[0].contains (juce::String (readablePresets.size()) + " presets"))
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
    {"cut short",
     [] (const juce::File& f, RawFile&)
     {
         juce::MemoryBlock bytes;
         ASSERT_TRUE (f.loadFileAsData (bytes));
         ASSERT_TRUE (f.replaceWithData (bytes.getData(), bytes.getSize() / 2));
     }},
    // SQLite opens a file of a later write format read-only: every change would fail.
    {"header of a later write format", [] (const juce::File& f, RawFile&) { setByte (f, 18, 3); }},
};

INSTANTIATE_TEST_SUITE_P (
    Damages, LibrarySalvageDamage, ::testing::ValuesIn (kDamages),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

} // namespace
} // namespace tw::test
