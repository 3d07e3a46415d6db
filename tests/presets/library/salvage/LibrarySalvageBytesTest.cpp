// A salvage treats the damaged file as untrusted bytes: it never carries fewer rows than SQLite
// still reads of it, and never a row whose bytes are not all its own and as the program wrote them.

#include "presets/PresetTestSupport.h"
#include "support/HostileLibrary.h"

#include "presets/library/DatabaseSchema.h"
#include "presets/library/QueuedRequest.h"
#include "presets/library/salvage/LibrarySalvage.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <thread>
#include <tuple>

namespace tw::test
{
namespace
{

// The tables carried, and the user's own text of each: every column, NULL as "".
const SchemaTable kCarried[] = {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2};

juce::String rowSql (SchemaTable table)
{
    juce::StringArray parts;
    for (const auto& column : getTableSchema (table).columns)
        parts.add ("ifnull(" + juce::String (column.name) + ", '')");
    return "SELECT " + parts.joinIntoString (" || char(31) || ") + " FROM " + tableName (table) + ";";
}

// A file seen through a read-only connection of its own that never writes (a damaged file's
// journal is left alone), statement by statement; a statement that fails gives what it read.
class Reading
{
public:
    explicit Reading (const juce::File& file)
    {
        auto uri = file.getFullPathName().replace ("%", "%25").replace ("?", "%3f").replace ("#", "%23");
        sqlite3_open_v2 (("file:" + uri + "?immutable=1").toRawUTF8(), &db,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    }
    ~Reading() { sqlite3_close_v2 (db); }

    juce::StringArray column (const juce::String& sql)
    {
        juce::StringArray texts;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto* text = static_cast<const char*> (sqlite3_column_blob (statement, 0));
                texts.add (juce::String::fromUTF8 (text != nullptr ? text : "",
                                                   sqlite3_column_bytes (statement, 0)));
            }
        sqlite3_finalize (statement);
        return texts;
    }

    int number (const juce::String& sql) { return column (sql)[0].getIntValue(); }

    // Every column of each row, as text (NULL as "").
    std::vector<juce::StringArray> fields (const juce::String& sql)
    {
        std::vector<juce::StringArray> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                auto& row = rows.emplace_back();
                for (int i = 0; i < sqlite3_column_count (statement); ++i)
                {
                    // As text, as a concatenation turns it into one: a number's text, a text's bytes.
                    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, i));
                    row.add (juce::String::fromUTF8 (text != nullptr ? text : "",
                                                     sqlite3_column_bytes (statement, i)));
                }
            }
        sqlite3_finalize (statement);
        return rows;
    }

    // The rows of each carried table, as text.
    std::map<SchemaTable, std::multiset<juce::String>> rows()
    {
        std::map<SchemaTable, std::multiset<juce::String>> all;
        for (const auto table : kCarried)
        {
            const auto texts = column (rowSql (table));
            all[table] = std::multiset<juce::String> (texts.begin(), texts.end());
        }
        return all;
    }

private:
    sqlite3* db = nullptr;
};

juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    return bytes;
}

juce::uint8* at (juce::MemoryBlock& bytes, size_t offset)
{
    return static_cast<juce::uint8*> (bytes.getData()) + offset;
}

juce::uint32 be32 (const juce::uint8* p)
{
    return (juce::uint32)p[0] << 24 | (juce::uint32)p[1] << 16 | (juce::uint32)p[2] << 8 | p[3];
}

void putBe32 (juce::uint8* p, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (juce::uint8) (value >> (24 - 8 * i));
}

int varint (const juce::uint8* p, juce::uint64& value)
{
    value = 0;
    for (int i = 0; i < 8; ++i)
    {
        value = (value << 7) | (p[i] & 0x7f);
        if ((p[i] & 0x80) == 0)
            return i + 1;
    }
    value = (value << 8) | p[8];
    return 9;
}

// A cell of a table leaf page: where its rowid lies in the file, and its overflow pointer.
struct Cell
{
    juce::int64 rowId = 0;
    size_t rowIdAt = 0;
    size_t overflowAt = 0; // 0: its row lies on the page
};

std::vector<Cell> cellsOf (const juce::MemoryBlock& bytes, int page, int pageSize)
{
    std::vector<Cell> cells;
    const auto* data =
        static_cast<const juce::uint8*> (bytes.getData()) + (size_t)(page - 1) * (size_t)pageSize;
    const int h = page == 1 ? 100 : 0;
    if (data[h] != 0x0d)
        return cells;
    const int count = data[h + 3] << 8 | data[h + 4];
    for (int i = 0; i < count; ++i)
    {
        const int offset = data[h + 8 + 2 * i] << 8 | data[h + 9 + 2 * i];
        juce::uint64 payload = 0, rowId = 0;
        const int n = varint (data + offset, payload);
        const int m = varint (data + offset + n, rowId);
        Cell cell{(juce::int64)rowId, (size_t)(page - 1) * (size_t)pageSize + (size_t)(offset + n), 0};
        // How much of the payload lies on the page, as SQLite splits it.
        const juce::int64 maxLocal = pageSize - 35, minLocal = (juce::int64) (pageSize - 12) * 32 / 255 - 23;
        if ((juce::int64)payload > maxLocal)
        {
            auto local = minLocal + ((juce::int64)payload - minLocal) % (pageSize - 4);
            if (local > maxLocal)
                local = minLocal;
            cell.overflowAt = cell.rowIdAt + (size_t)m + (size_t)local;
        }
        cells.push_back (cell);
    }
    return cells;
}

// Every cell of a table's leaf pages, as the intact file has them.
std::vector<Cell> cellsOfTable (const juce::File& file, const juce::String& table)
{
    Reading reading (file);
    const int pageSize = reading.number ("PRAGMA page_size;");
    const auto bytes = bytesOf (file);
    std::vector<Cell> cells;
    for (const auto& page :
         reading.column ("SELECT pageno FROM dbstat WHERE name = '" + table + "' AND pagetype = 'leaf';"))
        for (const auto& cell : cellsOf (bytes, page.getIntValue(), pageSize))
            cells.push_back (cell);
    return cells;
}

const juce::String kProfileTeaser = "My own teaser, before the account had a name";

juce::String longText (const juce::String& word, int bytes)
{
    juce::String text;
    for (int i = 0; text.length() < bytes; ++i)
        text << word << " " << i << " ";
    return text;
}

// A library grown as a user grows one: presets, waiting changes and authors added in turns, so
// that the tables' pages lie interleaved; some authors and changes long enough to spill onto
// overflow pages; the user's own profile saved before the account had a name.
void growLibrary (const juce::File& folder, int turns)
{
    EventDispatcherAudio dispatcher;
    Database db (dispatcher, folder);
    ASSERT_EQ (db.createCurrentTables(), 0);
    ASSERT_EQ (db.insertRows ({{SchemaTable::users4, {{"", kProfileTeaser, "", "", "", "", ""}}}}), 0);
    for (int turn = 0; turn < turns; ++turn)
    {
        std::vector<PresetRow> presets;
        TableRows users{SchemaTable::users4, {}}, queue{SchemaTable::queue2, {}};
        for (int i = 0; i < 40; ++i)
        {
            const int n = 40 * turn + i;
            presets.push_back ({.hash = testHash (n),
                                .parentHash = n % 5 == 0 && n > 0 ? testHash (n - 1) : juce::String(),
                                .name = "Own " + juce::String (n),
                                .author = "Author " + juce::String (n % 7),
                                .isPrivate = n % 3 == 0 ? "1" : "0"});
            queue.rows.push_back ({RequestKind::setTag, testHash (n), "value", tagWord (1 + n % 7)});
            queue.rows.push_back ({RequestKind::newPreset, testHash (n), "created_on", "2014-01-01", "name",
                                   "Own " + juce::String (n), "parent_hash", "", "version", "1"});
        }
        for (int i = 0; i < 10; ++i)
        {
            const int n = 10 * turn + i;
            users.rows.push_back (
                {"Author " + juce::String (n),
                 i == 3 ? longText ("Teaser " + juce::String (n), 5000) : "Teaser " + juce::String (n),
                 md5Hex ("picture " + juce::String (n)), "https://example.org/" + juce::String (n), "", "",
                 ""});
        }
        queue.rows.push_back (
            {RequestKind::setUserInfo, "", "teaser", longText ("Waiting " + juce::String (turn), 5000)});
        insertPresets (db, presets);
        ASSERT_EQ (db.insertRows ({users, queue}), 0);
    }
}

// The bytes of a library grown for ten turns, and of a smaller one grown for two, made once per
// process.
const juce::MemoryBlock& grownLibrary (int turns = 10)
{
    static std::map<int, juce::MemoryBlock> made;
    if (made.count (turns) == 0)
    {
        ScratchFolder scratch;
        growLibrary (scratch.presets(), turns);
        made[turns] = bytesOf (getDatabaseFile (scratch.presets()));
    }
    return made[turns];
}

// The factory library's presets and authors: what a salvaged library holds besides the old one's.
struct FactoryRows
{
    std::set<juce::String> hashes, authors;
};

const FactoryRows& factoryRows()
{
    static const FactoryRows rows = []
    {
        ScratchFolder scratch;
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, scratch.presets());
        EXPECT_EQ (db.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
        FactoryRows made;
        for (const auto& hash : db.readColumn (SchemaTable::presets4, "hash"))
            made.hashes.insert (hash);
        for (const auto& name : db.readColumn (SchemaTable::users4, "name"))
            made.authors.insert (name);
        return made;
    }();
    return rows;
}

juce::String firstField (const juce::String& row)
{
    return row.upToFirstOccurrenceOf (juce::String::charToString (31), false, false);
}

// Whether two texts are at most `edits` insertions, deletions or changes of a byte apart.
bool areWithinEdits (const std::string& a, const std::string& b, int edits)
{
    if (std::abs ((int)a.size() - (int)b.size()) > edits)
        return false;
    // Only the band of `edits` around the diagonal can stay within it.
    const int n = (int)a.size(), m = (int)b.size(), far = edits + 1;
    std::vector<int> previous ((size_t)m + 1), current ((size_t)m + 1);
    for (int j = 0; j <= m; ++j)
        previous[(size_t)j] = j;
    for (int i = 1; i <= n; ++i)
    {
        std::fill (current.begin(), current.end(), far);
        if (i <= edits)
            current[0] = i;
        int best = far;
        for (int j = std::max (1, i - edits); j <= std::min (m, i + edits); ++j)
        {
            current[(size_t)j] =
                std::min ({previous[(size_t)j] + 1, current[(size_t)j - 1] + 1,
                           previous[(size_t)j - 1] + (a[(size_t)i - 1] != b[(size_t)j - 1] ? 1 : 0)});
            current[(size_t)j] = std::min (current[(size_t)j], far);
            best = std::min (best, current[(size_t)j]);
        }
        if (best > edits)
            return false;
        std::swap (previous, current);
    }
    return previous[(size_t)m] <= edits;
}

// Whether a row is one of the rows but for at most `edits` bytes of it.
bool isRowWithin (const juce::String& row, const std::multiset<juce::String>& rows, int edits)
{
    if (rows.count (row) != 0)
        return true;
    const std::string text = row.toStdString();
    return edits > 0 && std::any_of (rows.begin(), rows.end(),
                                     [&] (const juce::String& other)
                                     { return areWithinEdits (text, other.toStdString(), edits); });
}

// What a salvage of `damaged` carried into `salvaged`, against the intact file's rows: every row
// SQLite still reads of the damaged file as it was written is carried, and every row carried is one
// of the intact file's, whole (a preset or author of the fresh library's own is left out of both),
// but for what the damage of its own bytes changed (`damagedBytes` edits: a byte of a text, or of
// its record's header, read otherwise, is no damage any reader can see). Up to `mayMissRead` of the
// rows SQLite reads may be missing. Returns how many of the intact file's rows are missing.
int expectCarriedFaithfully (const std::map<SchemaTable, std::multiset<juce::String>>& intact,
                             const juce::File& damaged, const juce::File& salvaged,
                             const std::set<juce::String>& freshKeys = {}, int damagedBytes = 0,
                             int mayMissRead = 0)
{
    int missedRead = 0;
    auto readByDamaged = Reading (damaged).rows();
    auto carried = Reading (salvaged).rows();
    int missing = 0;
    for (const auto table : kCarried)
    {
        SCOPED_TRACE (tableName (table));
        const auto& original = intact.at (table);
        for (const auto& row : readByDamaged[table])
            if (original.count (row) != 0 && carried[table].count (row) == 0)
            {
                ++missedRead;
                EXPECT_LE (missedRead, mayMissRead) << "SQLite reads it: " << row.substring (0, 80);
            }
        for (const auto& row : carried[table])
            if (freshKeys.count (firstField (row)) == 0)
            {
                EXPECT_TRUE (isRowWithin (row, original, damagedBytes))
                    << "not the old library's: " << row.substring (0, 120);
            }
        for (const auto& row : original)
            missing += carried[table].count (row) == 0 ? 1 : 0;
    }
    return missing;
}

// The number in the message's "up to <n> <kind>", or 0.
int countLost (const juce::String& text, const juce::String& kind)
{
    for (int from = text.indexOfIgnoreCase ("up to "); from >= 0;
         from = text.indexOfIgnoreCase (from + 1, "up to "))
    {
        const auto rest = text.substring (from + 6);
        if (rest.fromFirstOccurrenceOf (" ", false, false).startsWith (kind))
            return rest.getIntValue();
    }
    return 0;
}

//==================================================================================================
// Damages of one kind each, through the real opening.

struct FileDamage
{
    const char* name;
    // Changes the library before the damage (as an older writer did), or nothing.
    std::function<void (const juce::File&)> prepare;
    // Damages the file's bytes.
    std::function<void (const juce::File&, juce::MemoryBlock&, int pageSize)> apply;
    // How many of the old library's rows may be missing afterwards (-1: any number: the damage
    // took them with it), and of them, how many SQLite still reads (-1: one per page damaged).
    int mayLose = 0, mayMissRead = 0;
    // Rows `prepare` deleted may come back (their pages no longer told from the tables' own).
    bool deletedMayReturn = false;
};

// The pages the last damage changed, where it counts them.
int pagesDamaged = 0;

void PrintTo (const FileDamage& damage, std::ostream* os)
{
    *os << damage.name;
}

// The first byte after `text` in the first page (the schema), where the text lies there.
size_t inSchema (const juce::MemoryBlock& bytes, int pageSize, const char* text)
{
    const std::string_view page (static_cast<const char*> (bytes.getData()), (size_t)pageSize);
    const auto found = page.find (text);
    EXPECT_NE (found, std::string_view::npos) << text;
    return found == std::string_view::npos ? 0 : found + std::strlen (text);
}

void overwritePage (juce::MemoryBlock& bytes, int page, int pageSize)
{
    ASSERT_GE (page, 1);
    std::memset (at (bytes, (size_t)(page - 1) * (size_t)pageSize), 0x5a, (size_t)pageSize);
}

// Deletes through a connection that keeps deleted rows in the file, as older writers did.
void deleteKeepingBytes (const juce::File& file, const juce::String& sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
    EXPECT_EQ (
        sqlite3_exec (db, ("PRAGMA secure_delete = OFF; " + sql).toRawUTF8(), nullptr, nullptr, nullptr),
        SQLITE_OK);
    sqlite3_close (db);
}

int rootPage (const juce::File& file, const char* table)
{
    return Reading (file).number ("SELECT rootpage FROM sqlite_schema WHERE name = '" + juce::String (table) +
                                  "';");
}

// The long waiting change of the given turn (a profile text on overflow pages).
Cell longChange (const juce::File& file, int turn)
{
    const auto rowId =
        Reading (file).number ("SELECT rowid FROM queue_2 WHERE key1 = '" + RequestKind::setUserInfo +
                               "' AND value2 LIKE 'Waiting " + juce::String (turn) + " %';");
    for (const auto& cell : cellsOfTable (file, "queue_2"))
        if (cell.rowId == rowId)
            return cell;
    ADD_FAILURE() << "no long change " << turn;
    return {};
}

// The page that cell `cell` of a table's root page points to.
juce::uint32 childOf (const juce::File& file, juce::MemoryBlock& bytes, int pageSize, const char* table,
                      int cell)
{
    const auto* root = at (bytes, (size_t)(rootPage (file, table) - 1) * (size_t)pageSize);
    EXPECT_EQ (root[0], 0x05) << table << ": a root over leaves";
    const int offset = root[12 + 2 * cell] << 8 | root[13 + 2 * cell];
    return be32 (root + offset);
}

// Makes cell 1 of a table's root page point to `page`.
void setChild (const juce::File& file, juce::MemoryBlock& bytes, int pageSize, const char* table,
               juce::uint32 page)
{
    auto* root = at (bytes, (size_t)(rootPage (file, table) - 1) * (size_t)pageSize);
    const int offset = root[14] << 8 | root[15];
    putBe32 (root + offset, page);
}

const FileDamage kFileDamages[] = {
    // SQLite reads row 200 as rowid 16328, out of order, and every row after it.
    {"rowid byte", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int)
     {
         for (const auto& cell : cellsOfTable (file, "presets_4"))
             if (cell.rowId == 200)
                 *at (bytes, cell.rowIdAt) = 0xff;
     }},
    {"statement column name", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, inSchema (bytes, pageSize, "presets_4(  h")) = '('; }},
    {"statement column separator", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, inSchema (bytes, pageSize, "presets_4(  hash TEXT")) = ';'; }},
    // A change's overflow pointer aimed at an author's overflow page: that author's text is no
    // part of the change.
    {"overflow pointer into another tree", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int)
     {
         const auto change = longChange (file, 4);
         std::optional<Cell> author;
         for (const auto& cell : cellsOfTable (file, "users_4"))
             if (cell.overflowAt != 0)
                 author = cell;
         ASSERT_TRUE (author.has_value() && change.overflowAt != 0);
         putBe32 (at (bytes, change.overflowAt), be32 (at (bytes, author->overflowAt)));
     },
     // Nothing tells which of the two cells that reach the page is damaged: neither is carried,
     // though SQLite reads the author whole.
     2, 1},
    // Aimed at a free page that still holds a deleted change's text.
    {"overflow pointer to a free page",
     [] (const juce::File& file)
     {
         deleteKeepingBytes (file, "DELETE FROM queue_2 WHERE value2 LIKE 'Waiting 7 %';");
         ASSERT_GT (Reading (file).number ("PRAGMA freelist_count;"), 0);
     },
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         const auto change = longChange (file, 2);
         juce::uint32 freed = 0;
         const auto trunk = be32 (at (bytes, 32));
         const auto* list = at (bytes, (size_t)(trunk - 1) * (size_t)pageSize);
         for (juce::uint32 i = 0; i <= be32 (list + 4); ++i)
         {
             const auto page = i == 0 ? trunk : be32 (list + 4 + 4 * i);
             const std::string_view text (
                 reinterpret_cast<const char*> (at (bytes, (size_t)(page - 1) * (size_t)pageSize)),
                 (size_t)pageSize);
             if (text.find ("Waiting 7 ") != std::string_view::npos)
                 freed = page;
         }
         ASSERT_NE (freed, 0u) << "a freed page holds the deleted change";
         putBe32 (at (bytes, change.overflowAt), freed);
     },
     1},
    // The last page is an author's overflow page; the file ends in its middle.
    {"file cut inside an overflow page",
     [] (const juce::File& file)
     {
         EventDispatcherAudio dispatcher;
         Database db (dispatcher, file.getParentDirectory());
         ASSERT_EQ (db.insertRows ({{SchemaTable::users4,
                                     {{"Last author", longText ("Last", 4500), md5Hex ("last"),
                                       "https://last", "", "", ""}}}}),
                    0);
     },
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { bytes.setSize (bytes.getSize() - (size_t)pageSize / 2); },
     1},
    // The user's profile without a name is carried like any author, also where its table is
    // found by the shape of its rows.
    {"info page", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { overwritePage (bytes, rootPage (file, "info"), pageSize); }},
    {"first page", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize) { overwritePage (bytes, 1, pageSize); }},
    // An intact header's page size stands, whatever a few damaged pages look like: here the
    // pages where pages of 32 KiB would begin, made to look like table pages, in a file of mostly
    // overflow pages.
    {"pages where larger pages would begin",
     [] (const juce::File& file)
     {
         EventDispatcherAudio dispatcher;
         Database db (dispatcher, file.getParentDirectory());
         TableRows users{SchemaTable::users4, {}};
         for (int i = 0; i < 60; ++i)
             users.rows.push_back ({"Long author " + juce::String (i),
                                    longText ("Long " + juce::String (i), 12000), "", "", "", "", ""});
         ASSERT_EQ (db.insertRows ({users}), 0);
     },
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     {
         const int pagesPerLarge = 32768 / pageSize;
         pagesDamaged = 0;
         for (size_t page = (size_t)pagesPerLarge + 1; page * (size_t)pageSize <= bytes.getSize();
              page += (size_t)pagesPerLarge)
         {
             *at (bytes, (page - 1) * (size_t)pageSize) = 0x0d;
             ++pagesDamaged;
         }
     },
     // Where the byte is an overflow page's pointer to the next, its row is lost.
     -1, -1},
    // An older writer freed whole pages of changes and authors, then the freelist's trunk and both
    // tables' roots were damaged: nothing tells the freed pages from the tables' own, and they are
    // read (a deleted row coming back costs less than a whole table).
    {"freelist trunk and table roots",
     [] (const juce::File& file)
     {
         deleteKeepingBytes (file, "DELETE FROM queue_2 WHERE rowid BETWEEN 200 AND 600; "
                                   "DELETE FROM users_4 WHERE rowid BETWEEN 20 AND 70;");
         ASSERT_GT (Reading (file).number ("PRAGMA freelist_count;"), 4);
     },
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         ASSERT_NE (be32 (at (bytes, 32)), 0u);
         overwritePage (bytes, (int)be32 (at (bytes, 32)), pageSize);
         overwritePage (bytes, rootPage (file, "queue_2"), pageSize);
         overwritePage (bytes, rootPage (file, "users_4"), pageSize);
     },
     -1, 0, true},
    // The library frees pages with secure deletion: with the freelist's trunk damaged, the pages no
    // tree holds hold nothing deleted, and the tables whose roots went too are read from their
    // leaves.
    {"freelist trunk and a root written with secure delete",
     [] (const juce::File& file)
     {
         EventDispatcherAudio dispatcher;
         Database db (dispatcher, file.getParentDirectory());
         ASSERT_EQ (db.execute ("DELETE FROM queue_2 WHERE rowid BETWEEN 200 AND 600;"), 0);
         ASSERT_EQ (db.execute ("DELETE FROM users_4 WHERE rowid BETWEEN 20 AND 70;"), 0);
         ASSERT_GT (Reading (file).number ("PRAGMA freelist_count;"), 4);
     },
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         ASSERT_NE (be32 (at (bytes, 32)), 0u);
         overwritePage (bytes, (int)be32 (at (bytes, 32)), pageSize);
         overwritePage (bytes, rootPage (file, "queue_2"), pageSize);
         overwritePage (bytes, rootPage (file, "users_4"), pageSize);
     }},
    // The freelist's trunk alone: the pages it listed hold nothing, every table reads.
    {"freelist trunk alone written with secure delete",
     [] (const juce::File& file)
     {
         EventDispatcherAudio dispatcher;
         Database db (dispatcher, file.getParentDirectory());
         ASSERT_EQ (db.execute ("DELETE FROM queue_2 WHERE rowid BETWEEN 200 AND 600;"), 0);
         ASSERT_EQ (db.execute ("DELETE FROM users_4 WHERE rowid BETWEEN 20 AND 70;"), 0);
         ASSERT_GT (Reading (file).number ("PRAGMA freelist_count;"), 4);
     },
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { overwritePage (bytes, (int)be32 (at (bytes, 32)), pageSize); }},
    // An entry of an intact freelist made the number of an author's overflow page: the list's other
    // pages hold nothing (secure deletion), so that one, holding a live row's text, is no free page.
    {"freelist entry made a live overflow page's",
     [] (const juce::File& file)
     {
         EventDispatcherAudio dispatcher;
         Database db (dispatcher, file.getParentDirectory());
         ASSERT_EQ (db.execute ("DELETE FROM queue_2 WHERE rowid BETWEEN 200 AND 600;"), 0);
         ASSERT_EQ (db.execute ("DELETE FROM users_4 WHERE rowid BETWEEN 20 AND 70;"), 0);
     },
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         std::optional<Cell> author;
         for (const auto& cell : cellsOfTable (file, "users_4"))
             if (cell.overflowAt != 0)
                 author = cell;
         ASSERT_TRUE (author.has_value());
         auto* trunk = at (bytes, (size_t)(be32 (at (bytes, 32)) - 1) * (size_t)pageSize);
         ASSERT_GT (be32 (trunk + 4), 2u);
         putBe32 (trunk + 8, be32 (at (bytes, author->overflowAt)));
     }},
    // One byte of another table's row in the schema: its pages are read by the shape of their rows.
    // The last byte of the row's header: the statement's size.
    {"schema row header of the queue", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, inSchema (bytes, pageSize, "tablequeue_2queue_2") - 20) = 0x7f; }},
    {"schema row type of the queue", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, inSchema (bytes, pageSize, "queue_2queue_2") - 16) = 'x'; }},
    {"schema row type of the authors", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, inSchema (bytes, pageSize, "users_4users_4") - 16) = 'x'; }},
    {"schema row root of the queue", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, inSchema (bytes, pageSize, "queue_2queue_2")) ^= 0x40; }},
    // A waiting change's rowid made its neighbour's: both are changes of the user's.
    {"queue rowid made another's", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int)
     {
         for (const auto& cell : cellsOfTable (file, "queue_2"))
             if (cell.rowId == 50)
                 *at (bytes, cell.rowIdAt) = 49;
     }},
    // A cell pointer of an intact leaf made a copy of another's: the row it pointed to is lost,
    // and counted.
    {"cell pointer made another's", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         const auto leaf = Reading (file).number ("SELECT pageno FROM dbstat WHERE name = 'presets_4' AND "
                                                  "pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET 2;");
         auto* pointers = at (bytes, (size_t)(leaf - 1) * (size_t)pageSize + 8);
         pointers[6] = pointers[4];
         pointers[7] = pointers[5];
     },
     1},
    // A leaf's cell count made smaller: the cells no pointer names still lie packed in its content
    // area, and are read from there (a row whose overflow chain only they reach is lost, counted).
    {"leaf cell count lowered", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         const auto leaf = Reading (file).number ("SELECT pageno FROM dbstat WHERE name = 'presets_4' AND "
                                                  "pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET 2;");
         auto* header = at (bytes, (size_t)(leaf - 1) * (size_t)pageSize);
         ASSERT_GT (header[4], 4);
         header[3] = 0;
         header[4] = 2;
     }},
    // Made larger than the page can hold: the pointers that lead into the content area are read.
    {"leaf cell count past the page", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         const auto leaf = Reading (file).number ("SELECT pageno FROM dbstat WHERE name = 'presets_4' AND "
                                                  "pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET 2;");
         auto* header = at (bytes, (size_t)(leaf - 1) * (size_t)pageSize);
         ASSERT_EQ (header[3], 0);
         header[3] = 120;
     }},
    // The start of a leaf's content area made a place inside its pointer array: the count stands.
    {"leaf content start inside its pointers", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         const auto leaf = Reading (file).number ("SELECT pageno FROM dbstat WHERE name = 'queue_2' AND "
                                                  "pagetype = 'leaf' ORDER BY path LIMIT 1 OFFSET 2;");
         auto* header = at (bytes, (size_t)(leaf - 1) * (size_t)pageSize);
         ASSERT_GT (header[4], 4);
         header[5] = 0;
         header[6] = 10;
     }},
    {"leaf cell count of waiting changes lowered", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     {
         const auto leaf = (size_t)(longChange (file, 5).rowIdAt / (size_t)pageSize);
         auto* header = at (bytes, leaf * (size_t)pageSize);
         ASSERT_EQ (header[0], 0x0d);
         ASSERT_GT (header[4], 4);
         header[3] = 0;
         header[4] = 1;
     },
     -1},
    // The bytes reserved at the end of each page: the pages say there are none.
    {"header reserved bytes", nullptr,
     [] (const juce::File&, juce::MemoryBlock& bytes, int) { *at (bytes, 20) = 0x5a; }},
    // One bit of the high byte of a cell pointer of a root page: the page does not read, its
    // children do.
    {"catalogue root cell pointer", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, (size_t)(rootPage (file, "presets_4") - 1) * (size_t)pageSize + 14) ^= 0x01; }},
    {"queue root cell pointer", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, (size_t)(rootPage (file, "queue_2") - 1) * (size_t)pageSize + 14) ^= 0x01; }},
    // A cell pointer of the root past the page's end.
    {"catalogue root cell pointer past the page", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { *at (bytes, (size_t)(rootPage (file, "presets_4") - 1) * (size_t)pageSize + 14) = 0xff; }},
    // A child pointer of the root changed into another page's number: the catalogue's next leaf,
    // an author's leaf, a page past the file's end.
    {"catalogue root child pointer to a sibling", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { setChild (file, bytes, pageSize, "presets_4", childOf (file, bytes, pageSize, "presets_4", 2)); }},
    {"catalogue root child pointer to an author's leaf", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { setChild (file, bytes, pageSize, "presets_4", childOf (file, bytes, pageSize, "users_4", 1)); }},
    {"queue root child pointer to a sibling", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
     { setChild (file, bytes, pageSize, "queue_2", childOf (file, bytes, pageSize, "queue_2", 2)); }},
    {"queue root child pointer past the end", nullptr,
     [] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize) {
         setChild (file, bytes, pageSize, "queue_2", (juce::uint32) (bytes.getSize() / (size_t)pageSize) + 7);
     }},
};

class LibrarySalvageBytes : public ::testing::TestWithParam<FileDamage>
{
};

TEST_P (LibrarySalvageBytes, CarriesWhatSqliteReadsAndOnlyRowsAsWritten)
{
    ScratchFolder scratch;
    ASSERT_TRUE (scratch.presets().createDirectory());
    const auto dbFile = getDatabaseFile (scratch.presets());
    ASSERT_TRUE (dbFile.replaceWithData (grownLibrary().getData(), grownLibrary().getSize()));
    const auto beforeDeletion = Reading (dbFile).rows();
    if (GetParam().prepare != nullptr)
        GetParam().prepare (dbFile);
    const auto intactFile = scratch.get().getChildFile ("intact.db");
    ASSERT_TRUE (dbFile.copyFileTo (intactFile));
    const auto intact = GetParam().deletedMayReturn ? beforeDeletion : Reading (intactFile).rows();
    {
        auto bytes = bytesOf (dbFile);
        GetParam().apply (dbFile, bytes, Reading (dbFile).number ("PRAGMA page_size;"));
        ASSERT_TRUE (dbFile.replaceWithData (bytes.getData(), bytes.getSize()));
    }

    EventDispatcherAudio dispatcher;
    MessageLog messages (dispatcher);
    Database db (dispatcher, scratch.presets());
    ASSERT_EQ (db.startCatalogue (getEmbeddedFactoryArchive()), CatalogueStart::unpacked);
    ASSERT_TRUE (db.getDamagedFileKept().existsAsFile());

    std::set<juce::String> freshKeys (factoryRows().hashes);
    freshKeys.insert (factoryRows().authors.begin(), factoryRows().authors.end());
    const int missing =
        expectCarriedFaithfully (intact, db.getDamagedFileKept(), dbFile, freshKeys, 0,
                                 GetParam().mayMissRead < 0 ? pagesDamaged : GetParam().mayMissRead);
    if (GetParam().mayLose >= 0)
    {
        EXPECT_LE (missing, GetParam().mayLose);
    }
    if (GetParam().mayLose == 0)
    {
        EXPECT_EQ (db.getUserField ("", "teaser"), kProfileTeaser);
    }

    // The message never says fewer rows were lost than were: each kind's rows of the old library
    // that did not come over are counted, or their number is said to be unknown.
    const auto text = messages.take().joinIntoString ("\n");
    const auto carried = Reading (dbFile).rows();
    for (const auto& [kind, kinds, table] :
         {std::tuple{"preset", "presets", SchemaTable::presets4},
          std::tuple{"author profile", "author profiles", SchemaTable::users4},
          std::tuple{"waiting change", "waiting changes", SchemaTable::queue2}})
    {
        int lost = 0;
        for (const auto& row : intact.at (table))
            lost += carried.at (table).count (row) == 0 ? 1 : 0;
        if (lost > 0 && !GetParam().deletedMayReturn &&
            !text.containsIgnoreCase ("an unknown number of " + juce::String (kinds)))
        {
            EXPECT_GE (countLost (text, kind), lost) << tableName (table) << ": " << text;
        }
    }

    // Nor more than the old library held (rowids were only ever added to it).
    if (GetParam().prepare != nullptr)
        return;
    for (const auto& [kind, table] :
         {std::pair{"preset", SchemaTable::presets4}, std::pair{"author profile", SchemaTable::users4},
          std::pair{"waiting change", SchemaTable::queue2}})
        EXPECT_LE (countLost (text, kind), (int)intact.at (table).size()) << text;
}

INSTANTIATE_TEST_SUITE_P (
    Damages, LibrarySalvageBytes, ::testing::ValuesIn (kFileDamages),
    [] (const auto& info)
    {
        auto name = juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz ");
        return name.replaceCharacter (' ', '_').toStdString();
    });

// A library of the current tables holding nothing.
juce::MemoryBlock emptyLibrary()
{
    ScratchFolder scratch;
    EventDispatcherAudio dispatcher;
    {
        Database db (dispatcher, scratch.presets());
        EXPECT_EQ (db.createCurrentTables(), 0);
    }
    return bytesOf (getDatabaseFile (scratch.presets()));
}

//==================================================================================================
// A file made to hurt: one cell of the queue claims almost a gigabyte, its overflow page names
// itself. Reading it costs what reading the file costs, and the other changes come over.

TEST (LibrarySalvageConcurrent, AHugeClaimWithALoopingChainCostsItsRowOnly)
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("hostile.db");
    ASSERT_TRUE (writeHostileLibrary (scratch.presets(), file, 1));
    const auto fresh = scratch.get().getChildFile ("fresh.db");
    const auto empty = emptyLibrary();
    ASSERT_TRUE (fresh.replaceWithData (empty.getData(), empty.getSize()));

    // A hang guard only: the salvage of this file takes milliseconds.
    std::atomic<bool> finished{false};
    SalvageOutcome outcome;
    std::thread salvage (
        [&]
        {
            outcome = carryDamagedLibrary (file, fresh);
            finished = true;
        });
    for (int waited = 0; waited < 600 && !finished; ++waited)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    if (!finished)
        salvage.detach(); // the process ends with the failure
    ASSERT_TRUE (finished) << "the salvage of a 32 KiB file still runs after 30 s";
    salvage.join();

    EXPECT_EQ (outcome.result, SalvageResult::carried);
    EXPECT_EQ (outcome.counts.requests, kHostileLibraryChanges);
    EXPECT_EQ (Reading (fresh).number ("SELECT count(1) FROM queue_2;"), kHostileLibraryChanges);
    EXPECT_EQ (outcome.counts.unreadableRequests, 1);
}

// The fixed corpus of the differential tests: each page of a file overwritten, and bytes spread
// over it set to other values.
struct CorpusCase
{
    juce::String name;
    std::function<void (juce::MemoryBlock&)> apply;
    int bytes = 0; // of a row's, where it lies in one
};

std::vector<CorpusCase> differentialCorpus (const juce::MemoryBlock& original, int pageSize)
{
    const int pages = (int)(original.getSize() / (size_t)pageSize);
    std::vector<CorpusCase> cases;
    for (int page = 1; page <= pages; ++page)
        cases.push_back (
            {"page " + juce::String (page),
             [page, pageSize] (juce::MemoryBlock& bytes) { overwritePage (bytes, page, pageSize); }, 0});
    juce::Random random (20141);
    for (int i = 0; i < 80; ++i)
    {
        const auto offset = (size_t)random.nextInt ((int)original.getSize());
        const auto value = (juce::uint8) (random.nextInt (255) + 1);
        cases.push_back ({"byte " + juce::String ((juce::int64)offset) + " ^ " + juce::String (value),
                          [offset, value] (juce::MemoryBlock& bytes) { *at (bytes, offset) ^= value; }, 3});
    }
    return cases;
}

//==================================================================================================
// A file made of holes and orphans: the catalogue's root over interior pages whose every pointer
// lies past the end of the file, and many unreferenced copies of one of its leaves. The work is
// linear in the file's size, and a stop asked at any point of it is answered at once.

constexpr int kCraftedInteriorPages = 200;
constexpr int kCraftedLeafCopies = 500;

juce::MemoryBlock holesAndOrphans()
{
    ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("grown.db");
    const auto& grown = grownLibrary (2);
    EXPECT_TRUE (file.replaceWithData (grown.getData(), grown.getSize()));
    const int pageSize = Reading (file).number ("PRAGMA page_size;");
    const auto root = (size_t)rootPage (file, "presets_4");
    const auto leaf = (size_t)Reading (file).number (
        "SELECT pageno FROM dbstat WHERE name = 'presets_4' AND pagetype = 'leaf' LIMIT 1;");
    auto bytes = grown;
    const auto firstNew = (juce::uint32) (bytes.getSize() / (size_t)pageSize) + 1;
    const auto pages = firstNew - 1 + (juce::uint32) (kCraftedInteriorPages + kCraftedLeafCopies);
    bytes.setSize ((size_t)pages * (size_t)pageSize, true);

    // Each cell: its pointer, a child past the end and a rising key of three bytes.
    const int cellsPerPage = (pageSize - 12) / 9;
    const auto writeInterior = [&] (juce::uint8* page, int cells,
                                    const std::function<juce::uint32 (int)>& child,
                                    const std::function<juce::uint32 (int)>& key)
    {
        std::memset (page, 0, (size_t)pageSize);
        page[0] = 0x05;
        page[3] = (juce::uint8) (cells >> 8);
        page[4] = (juce::uint8)cells;
        const int content = pageSize - 7 * cells;
        page[5] = (juce::uint8) (content >> 8);
        page[6] = (juce::uint8)content;
        putBe32 (page + 8, child (cells));
        for (int c = 0; c < cells; ++c)
        {
            const int at = content + 7 * c;
            page[12 + 2 * c] = (juce::uint8) (at >> 8);
            page[13 + 2 * c] = (juce::uint8)at;
            putBe32 (page + at, child (c));
            const auto k = key (c); // three bytes of varint: up to 2^21
            page[at + 4] = (juce::uint8) (0x80 | ((k >> 14) & 0x7f));
            page[at + 5] = (juce::uint8) (0x80 | ((k >> 7) & 0x7f));
            page[at + 6] = (juce::uint8) (k & 0x7f);
        }
    };
    const int perInterior = cellsPerPage;
    for (int i = 0; i < kCraftedInteriorPages; ++i)
        writeInterior (
            at (bytes, (size_t)(firstNew - 1 + (juce::uint32)i) * (size_t)pageSize), perInterior,
            [&] (int c) { return pages + 1 + (juce::uint32) (i * (perInterior + 1) + c); },
            [&] (int c) { return (juce::uint32) (i * (perInterior + 1) + c + 1); });
    writeInterior (
        at (bytes, (root - 1) * (size_t)pageSize), kCraftedInteriorPages - 1,
        [&] (int c) { return firstNew + (juce::uint32)c; },
        [&] (int c) { return (juce::uint32) ((c + 1) * (perInterior + 1)); });
    for (int i = 0; i < kCraftedLeafCopies; ++i)
        std::memcpy (at (bytes, (size_t)(firstNew - 1 + (juce::uint32) (kCraftedInteriorPages + i)) *
                                    (size_t)pageSize),
                     at (bytes, (leaf - 1) * (size_t)pageSize), (size_t)pageSize);
    return bytes;
}

// Runs a salvage on a thread of its own, which can be asked to stop.
struct SalvageThread : juce::Thread
{
    SalvageThread (const juce::File& damagedFile, const juce::File& freshFile)
        : juce::Thread ("salvage"), damaged (damagedFile), fresh (freshFile)
    {
    }
    void run() override
    {
        outcome = carryDamagedLibrary (damaged, fresh);
        finished = true;
    }
    const juce::File damaged, fresh;
    SalvageOutcome outcome;
    std::atomic<bool> finished{false};
};

TEST (LibrarySalvageConcurrent, HolesAndOrphansCostLinearWorkAndAStopIsAnsweredAtOnce)
{
    ScratchFolder scratch;
    const auto crafted = holesAndOrphans();
    const auto file = scratch.get().getChildFile ("crafted.db");
    ASSERT_TRUE (file.replaceWithData (crafted.getData(), crafted.getSize()));
    const auto intactFile = scratch.get().getChildFile ("intact.db");
    ASSERT_TRUE (intactFile.replaceWithData (grownLibrary (2).getData(), grownLibrary (2).getSize()));
    const auto presets = (int)Reading (intactFile).rows()[SchemaTable::presets4].size();
    const auto empty = emptyLibrary();
    const auto fresh = scratch.get().getChildFile ("fresh.db");

    // Unstopped: every preset comes over from its leaf, none twice.
    ASSERT_TRUE (fresh.replaceWithData (empty.getData(), empty.getSize()));
    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = carryDamagedLibrary (file, fresh);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    ASSERT_EQ (outcome.result, SalvageResult::carried);
    EXPECT_EQ (Reading (fresh).number ("SELECT count(1) FROM presets_4;"), presets);
    EXPECT_EQ (outcome.counts.presets, presets);

    // Stops asked at points spread over the salvage: each is answered within 100 ms, carrying nothing.
    int stopped = 0;
    for (const double share : {0.05, 0.2, 0.4, 0.6, 0.8, 0.95})
    {
        SCOPED_TRACE (share);
        ASSERT_TRUE (fresh.replaceWithData (empty.getData(), empty.getSize()));
        SalvageThread salvage (file, fresh);
        salvage.startThread();
        juce::Thread::sleep ((int)(took * share));
        const auto asked = juce::Time::getMillisecondCounterHiRes();
        salvage.signalThreadShouldExit();
        ASSERT_TRUE (salvage.waitForThreadToExit (30000));
        const auto answered = juce::Time::getMillisecondCounterHiRes() - asked;
        if (salvage.outcome.result == SalvageResult::carried)
            continue; // it was done before the stop was asked
        EXPECT_EQ (salvage.outcome.result, SalvageResult::aborted);
        EXPECT_LT (answered, 100.0);
        EXPECT_EQ (Reading (fresh).number ("SELECT count(1) FROM presets_4;"), 0);
        ++stopped;
    }
    EXPECT_GT (stopped, 0) << "the salvage took " << took << " ms";
}

//==================================================================================================
// A fixed corpus of damages of a small grown library: bytes spread over the file set to other
// values, and each page overwritten. Each damaged file is salvaged and compared with SQLite's own
// reading of it and with the intact file: no row lost that SQLite reads as it was written, no row
// carried that the intact file does not hold whole.

TEST (LibrarySalvageDifferential, EachByteOrPageDamagedCarriesWhatSqliteReadsAndNothingElse)
{
    ScratchFolder scratch;
    const auto& original = grownLibrary (2);
    const auto empty = emptyLibrary();
    const auto intactFile = scratch.get().getChildFile ("intact.db");
    ASSERT_TRUE (intactFile.replaceWithData (original.getData(), original.getSize()));
    const auto intact = Reading (intactFile).rows();
    const int pageSize = Reading (intactFile).number ("PRAGMA page_size;");
    const auto cases = differentialCorpus (original, pageSize);

    const auto damagedFile = scratch.get().getChildFile ("damaged.db");
    const auto freshFile = scratch.get().getChildFile ("fresh.db");
    for (const auto& damage : cases)
    {
        SCOPED_TRACE (damage.name);
        auto bytes = original;
        damage.apply (bytes);
        ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (freshFile.replaceWithData (empty.getData(), empty.getSize()));
        const auto outcome = carryDamagedLibrary (damagedFile, freshFile);
        ASSERT_EQ (outcome.result, SalvageResult::carried);
        expectCarriedFaithfully (intact, damagedFile, freshFile, {}, damage.bytes);
        EXPECT_EQ (bytesOf (damagedFile), bytes) << "the damaged file is only read";

        // The counts never say fewer rows were lost than were.
        const auto carried = Reading (freshFile).rows();
        const auto& counts = outcome.counts;
        for (const auto& [table, unreadable, uncounted] :
             {std::tuple{SchemaTable::presets4, counts.unreadablePresets, counts.uncountedPresets},
              std::tuple{SchemaTable::users4, counts.unreadableUsers, counts.uncountedUsers},
              std::tuple{SchemaTable::queue2, counts.unreadableRequests, counts.uncountedRequests}})
        {
            // A row carried with its own damaged bytes read otherwise is no loss.
            int lost = 0;
            for (const auto& row : intact.at (table))
                lost += isRowWithin (row, carried.at (table), damage.bytes) ? 0 : 1;
            if (!uncounted)
            {
                EXPECT_GE (unreadable, lost) << tableName (table);
            }
        }
        if (HasFatalFailure())
            return;
    }
}

// Each pointer of each page of pointers damaged, one at a time, in a library grown as a user grows
// one: a bit of a cell pointer's high byte, a child pointer made its sibling's or one past the end
// of the file. The page costs nothing but itself: every row of the old library comes over, and
// the counts say nothing was lost.
TEST (LibrarySalvageDifferential, EachPointerOfAnInteriorPageDamagedCostsNoRow)
{
    ScratchFolder scratch;
    const auto& original = grownLibrary();
    const auto empty = emptyLibrary();
    const auto intactFile = scratch.get().getChildFile ("intact.db");
    ASSERT_TRUE (intactFile.replaceWithData (original.getData(), original.getSize()));
    const auto intact = Reading (intactFile).rows();
    const int pageSize = Reading (intactFile).number ("PRAGMA page_size;");
    const auto interiorPages = Reading (intactFile)
                                   .column ("SELECT pageno FROM dbstat WHERE pagetype = 'internal' AND name "
                                            "IN ('presets_4', 'queue_2', 'users_4');");
    ASSERT_GE (interiorPages.size(), 2);

    struct Case
    {
        juce::String name;
        size_t offset;
        std::function<void (juce::uint8*)> apply;
    };
    std::vector<Case> cases;
    const auto pages = (juce::uint32) (original.getSize() / (size_t)pageSize);
    for (const auto& number : interiorPages)
    {
        const auto page = (size_t)number.getIntValue();
        auto* data = static_cast<const juce::uint8*> (original.getData()) + (page - 1) * (size_t)pageSize;
        const int cells = data[3] << 8 | data[4];
        for (int cell = 0; cell < cells; ++cell)
        {
            const auto pointer = (page - 1) * (size_t)pageSize + 12 + 2 * (size_t)cell;
            const auto child =
                (page - 1) * (size_t)pageSize + (size_t)(data[12 + 2 * cell] << 8 | data[13 + 2 * cell]);
            const auto sibling = cell + 1 < cells
                                     ? be32 (data + (data[14 + 2 * cell] << 8 | data[15 + 2 * cell]))
                                     : be32 (data + 8);
            const auto where = "page " + number + " cell " + juce::String (cell);
            cases.push_back ({where + " pointer bit", pointer, [] (juce::uint8* p) { *p ^= 0x01; }});
            cases.push_back (
                {where + " child to sibling", child, [sibling] (juce::uint8* p) { putBe32 (p, sibling); }});
            cases.push_back (
                {where + " child past the end", child, [pages] (juce::uint8* p) { putBe32 (p, pages + 3); }});
        }
    }

    const auto damagedFile = scratch.get().getChildFile ("damaged.db");
    const auto freshFile = scratch.get().getChildFile ("fresh.db");
    for (const auto& damage : cases)
    {
        SCOPED_TRACE (damage.name);
        auto bytes = original;
        damage.apply (at (bytes, damage.offset));
        ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (freshFile.replaceWithData (empty.getData(), empty.getSize()));
        const auto outcome = carryDamagedLibrary (damagedFile, freshFile);
        ASSERT_EQ (outcome.result, SalvageResult::carried);
        EXPECT_EQ (expectCarriedFaithfully (intact, damagedFile, freshFile), 0);
        EXPECT_EQ (outcome.counts.unreadablePresets + outcome.counts.unreadableUsers +
                       outcome.counts.unreadableRequests,
                   0);
        EXPECT_FALSE (outcome.counts.uncountedPresets || outcome.counts.uncountedUsers ||
                      outcome.counts.uncountedRequests);
        if (HasFatalFailure())
            return;
    }
}

//==================================================================================================
// SQLite's recovery as the second oracle: the `.recover` of the sqlite3 shell of a newer SQLite
// (tools/install-sqlite-shell.sh; Debian 12's library lacks the page table it reads through) on
// each damaged file. Its rows are read back from the recovered file: a table's own rows where the
// table is one of the program's with its columns, and every other row (its lost_and_found, a
// table whose name or statement the damage changed) placed by its shape into the program's table
// of that shape (the number of values, a content hash first in a preset). The salvage gives back
// every row of each table that the recovery gives back as the intact file holds it (rows the
// program never writes, changed by the damage, are no one's to give back), and its counts of rows
// not read never say less was lost than was.

// The tables compared with the recovery.
const SchemaTable kRecoveredTables[] = {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2,
                                        SchemaTable::queueAside};

using TableRowTexts = std::map<SchemaTable, std::multiset<juce::String>>;

// The rows of the compared tables, as text.
TableRowTexts comparedRows (const juce::File& file)
{
    Reading reading (file);
    TableRowTexts rows;
    for (const auto table : kRecoveredTables)
    {
        const auto texts = reading.column (rowSql (table));
        rows[table] = std::multiset<juce::String> (texts.begin(), texts.end());
    }
    return rows;
}

juce::File sqliteShell()
{
    return juce::File (TW_SQLITE_SHELL);
}

bool isInContinuousIntegration()
{
    return juce::SystemStats::getEnvironmentVariable ("CI", {}).equalsIgnoreCase ("true");
}

// Skips the calling test where the shell is missing outside CI, where it is only a developer's
// machine that did not run tools/install-dependencies.sh; in CI its absence fails.
#define TW_NEED_SQLITE_SHELL()                                                                               \
    do                                                                                                       \
    {                                                                                                        \
        if (!sqliteShell().existsAsFile())                                                                   \
        {                                                                                                    \
            if (isInContinuousIntegration())                                                                 \
                FAIL() << "the sqlite3 shell " << sqliteShell().getFullPathName()                            \
                       << " is missing: tools/install-sqlite-shell.sh builds it";                            \
            GTEST_SKIP() << "the sqlite3 shell " << sqliteShell().getFullPathName()                          \
                         << " is missing (tools/install-sqlite-shell.sh builds it)";                         \
        }                                                                                                    \
    } while (false)

// Runs the shell with the arguments to its end, giving what it printed (bytes as they are).
juce::MemoryBlock runShell (const juce::StringArray& arguments)
{
    juce::StringArray command{sqliteShell().getFullPathName()};
    command.addArray (arguments);
    juce::ChildProcess process;
    juce::MemoryBlock output;
    if (!process.start (command, juce::ChildProcess::wantStdOut))
    {
        ADD_FAILURE() << "could not start " << command.joinIntoString (" ");
        return output;
    }
    char buffer[65536];
    for (int n; (n = process.readProcessOutput (buffer, (int)sizeof (buffer))) > 0;)
        output.append (buffer, (size_t)n);
    EXPECT_TRUE (process.waitForProcessToFinish (60000)) << command.joinIntoString (" ");
    return output;
}

bool isHashText (const juce::String& text)
{
    return text.length() == 32 && text.containsOnly ("0123456789abcdef");
}

// The program's table a row of that many values fits, by its shape.
std::optional<SchemaTable> tableOfShape (const juce::StringArray& fields)
{
    for (const auto table : kRecoveredTables)
        if (fields.size() == columnCount (table) &&
            (table != SchemaTable::presets4 || isHashText (fields[0])))
            return table;
    return std::nullopt;
}

// What SQLite's recovery gives back of a file: its `.recover` played into a new file, read back.
TableRowTexts recoveredRows (const juce::File& damaged, const juce::File& scratch)
{
    const auto script = scratch.getChildFile ("recovered.sql");
    const auto recovered = scratch.getChildFile ("recovered.db");
    recovered.deleteFile();
    const auto sql = runShell ({damaged.getFullPathName(), ".recover"});
    EXPECT_TRUE (script.replaceWithData (sql.getData(), sql.getSize()));
    runShell ({recovered.getFullPathName(), ".read '" + script.getFullPathName() + "'"});

    TableRowTexts rows;
    Reading reading (recovered);
    const auto unit = juce::String::charToString (31);
    for (const auto& name :
         reading.column ("SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%';"))
    {
        std::optional<SchemaTable> named;
        for (const auto table : kRecoveredTables)
            if (name == tableName (table))
                named = table;
        const bool lostAndFound = name.startsWith ("lost_and_found");
        for (auto row : reading.fields ("SELECT * FROM \"" + name.replace ("\"", "\"\"") + "\";"))
        {
            if (lostAndFound)
            {
                // The recovery's own columns first: the root and the page it lay on, its number of
                // values and its rowid.
                const int values = row[2].getIntValue();
                row.removeRange (0, 4);
                row.removeRange (values, row.size());
            }
            auto table = named.has_value() && row.size() == columnCount (*named) ? named : tableOfShape (row);
            if (table.has_value())
                rows[*table].insert (row.joinIntoString (unit));
        }
    }
    return rows;
}

// Compares a salvage of `damaged` into `salvaged` with the recovery of the same file: every row of
// each table that the recovery gives back as the intact file holds it is carried as often, and the
// salvage's counts of rows not read are at least the rows of the intact file missing from what it
// carried (a row carried changed by the damage stands for its original).
void expectNoLessThanRecovery (const TableRowTexts& intact, const juce::File& damaged,
                               const juce::File& salvaged, const SalvageCounts& counts,
                               const juce::File& scratch)
{
    const auto recovered = recoveredRows (damaged, scratch);
    const auto carried = comparedRows (salvaged);
    std::map<SchemaTable, int> lost;
    for (const auto table : kRecoveredTables)
    {
        SCOPED_TRACE (tableName (table));
        const auto& original = intact.at (table);
        const auto& given =
            recovered.count (table) != 0 ? recovered.at (table) : std::multiset<juce::String>{};
        const auto& kept = carried.at (table);
        int notCarried = 0;
        for (auto row = given.begin(); row != given.end(); row = given.upper_bound (*row))
        {
            const auto expected = std::min (given.count (*row), original.count (*row));
            if (kept.count (*row) < expected)
                notCarried += (int)(expected - kept.count (*row));
        }
        EXPECT_EQ (notCarried, 0) << "rows of the intact file that SQLite's recovery gives back ("
                                  << given.size() << " rows in all) and the salvage does not (it carried "
                                  << kept.size() << " of " << original.size() << ")";
        int missing = 0, changed = 0;
        for (auto row = original.begin(); row != original.end(); row = original.upper_bound (*row))
            missing += (int)(original.count (*row) - std::min (original.count (*row), kept.count (*row)));
        for (const auto& row : kept)
            changed += original.count (row) == 0 ? 1 : 0;
        lost[table] = std::max (0, missing - changed);
    }
    const auto countsNoLess = [] (const char* kind, int count, bool uncounted, int lostRows)
    {
        if (!uncounted)
        {
            EXPECT_GE (count, lostRows) << kind << ": " << lostRows << " lost, the count says " << count;
        }
    };
    countsNoLess ("presets", counts.unreadablePresets, counts.uncountedPresets, lost[SchemaTable::presets4]);
    countsNoLess ("authors", counts.unreadableUsers, counts.uncountedUsers, lost[SchemaTable::users4]);
    countsNoLess ("waiting and set-aside changes", counts.unreadableRequests, counts.uncountedRequests,
                  lost[SchemaTable::queue2] + lost[SchemaTable::queueAside]);
}

// A library of the current tables with authors and set-aside changes, grown in turns, so that the
// tables' pages interleave, and written with secure delete, as the program writes; through SQLite
// alone, made once per process. On pages of 1 KiB and sixty turns its catalogue and queue trees
// are three levels deep (a root over interior pages over leaves); on the program's pages of 4 KiB
// and a few turns its schema lies on page 1 alone.
const juce::MemoryBlock& libraryOf (int pageSize, int turns)
{
    static std::map<std::pair<int, int>, juce::MemoryBlock> made;
    const auto key = std::pair{pageSize, turns};
    if (made.count (key) == 0)
    {
        ScratchFolder scratch;
        scratch.get().createDirectory();
        const auto file = scratch.get().getChildFile ("deep.db");
        sqlite3* db = nullptr;
        EXPECT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &db), SQLITE_OK);
        const auto run = [db] (const juce::String& sql)
        { EXPECT_EQ (sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; };
        run ("PRAGMA page_size = " + juce::String (pageSize) + "; PRAGMA secure_delete = ON;");
        for (const auto table : {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2,
                                 SchemaTable::info, SchemaTable::queueAside})
            run (createTableStatement (table));
        const auto insert = [db] (SchemaTable table, juce::StringArray values)
        {
            while (values.size() < columnCount (table))
                values.add ({});
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2 (db,
                                ("INSERT INTO " + tableName (table) + "(" + columnList (table) + ") VALUES(" +
                                 parameterList (columnCount (table)) + ");")
                                    .toRawUTF8(),
                                -1, &statement, nullptr);
            for (int i = 0; i < columnCount (table); ++i)
                sqlite3_bind_text (statement, i + 1, values[i].toRawUTF8(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ (sqlite3_step (statement), SQLITE_DONE);
            sqlite3_finalize (statement);
        };
        run ("BEGIN;");
        insert (SchemaTable::users4, {"", kProfileTeaser});
        for (int turn = 0; turn < turns; ++turn)
        {
            for (int i = 0; i < 40; ++i)
            {
                const int n = 40 * turn + i;
                insert (SchemaTable::presets4,
                        {testHash (n), n % 5 == 0 && n > 0 ? testHash (n - 1) : juce::String(),
                         "Own " + juce::String (n), "Author " + juce::String (n % 7), "2014-01-01",
                         "untagged", tagWord (1 + n % 7), "0", juce::String (n % 4), "0", "1",
                         n % 3 == 0 ? "1" : "0"});
                insert (SchemaTable::queue2,
                        {RequestKind::setTag, testHash (n), "value", tagWord (1 + n % 7)});
                insert (SchemaTable::queue2,
                        {RequestKind::newPreset, testHash (n), "created_on", "2014-01-01", "name",
                         "Own " + juce::String (n), "parent_hash", "", "version", "1"});
            }
            for (int i = 0; i < 3; ++i)
            {
                const int n = 3 * turn + i;
                insert (
                    SchemaTable::users4,
                    {"Author " + juce::String (n),
                     i == 1 ? longText ("Teaser " + juce::String (n), 3000) : "Teaser " + juce::String (n),
                     md5Hex ("picture " + juce::String (n)), "https://example.org/" + juce::String (n)});
            }
            for (int i = 0; i < 2; ++i)
            {
                juce::StringArray aside{RequestKind::setRating, testHash (2 * turn + i), "value", "3"};
                while (aside.size() < 2 * kQueueColumnPairs)
                    aside.add ({});
                aside.add ("refused " + juce::String (turn));
                insert (SchemaTable::queueAside, aside);
            }
        }
        run ("COMMIT;");
        sqlite3_close (db);
        made[key] = bytesOf (file);
    }
    return made[key];
}

const juce::MemoryBlock& deepLibrary()
{
    return libraryOf (1024, 60);
}

const juce::MemoryBlock& smallLibrary()
{
    return libraryOf (4096, 3);
}

//==================================================================================================
// Damages of the pages above the leaves and of the schema, each costing nothing but itself.

size_t pageStart (int page, int pageSize)
{
    return (size_t)(page - 1) * (size_t)pageSize;
}

// Where the pointer to an interior page's cell lies, and where that cell (its child's number) lies.
size_t cellPointerAt (int page, int pageSize, int cell)
{
    return pageStart (page, pageSize) + (page == 1 ? 100 : 0) + 12 + 2 * (size_t)cell;
}

size_t interiorCellAt (juce::MemoryBlock& bytes, int page, int pageSize, int cell)
{
    const auto* pointer = at (bytes, cellPointerAt (page, pageSize, cell));
    return pageStart (page, pageSize) + (size_t)(pointer[0] << 8 | pointer[1]);
}

// A table's root, an interior page, or (root false) its first interior page below the root.
int interiorPage (const juce::File& file, const char* table, bool root)
{
    Reading reading (file);
    const auto page = reading.number ("SELECT pageno FROM dbstat WHERE name = '" + juce::String (table) +
                                      "' AND pagetype = 'internal' AND path " + (root ? "=" : "!=") +
                                      " '/' ORDER BY path LIMIT 1;");
    EXPECT_GT (page, 0) << table << (root ? ": no interior root" : ": no interior page below the root");
    return page;
}

// Where the schema row of the table begins its values ("table", its name twice, its root, its
// statement), on page 1, its record header just before (7 bytes: the header's size, the five
// columns' types, the statement's in two).
size_t schemaRowAt (const juce::MemoryBlock& bytes, int pageSize, const juce::String& table)
{
    const auto values = "table" + table + table;
    const auto found = inSchema (bytes, pageSize, values.toRawUTF8()) - (size_t)values.length();
    const auto* header = static_cast<const juce::uint8*> (bytes.getData()) + found - 7;
    EXPECT_EQ (header[0], 7) << table;
    EXPECT_EQ (header[1], 23) << table << ": a text of 5 bytes";
    return found;
}

enum class SchemaByte
{
    tableWord,    // a letter of "table"
    recordHeader, // the type of the first value (a text of 5 bytes made one of 4)
    rootPage      // the root's number made its neighbour's (its last bit flipped)
};

void damageSchemaRow (juce::MemoryBlock& bytes, int pageSize, const juce::String& table, SchemaByte which)
{
    const auto values = schemaRowAt (bytes, pageSize, table);
    switch (which)
    {
    case SchemaByte::tableWord:
        *at (bytes, values + 1) = 'x';
        break;
    case SchemaByte::recordHeader:
        *at (bytes, values - 6) = 21;
        break;
    case SchemaByte::rootPage:
    {
        const int rootBytes = *at (bytes, values - 3); // serial type 1 or 2: as many bytes
        ASSERT_TRUE (rootBytes == 1 || rootBytes == 2);
        *at (bytes, values + 5 + 2 * (size_t)table.length() + (size_t)rootBytes - 1) ^= 0x01;
        break;
    }
    }
}

// Makes the rowid of a waiting change the one of its neighbour on the same leaf, before or after
// it (both two-byte numbers).
void repeatQueueRowId (const juce::File& file, juce::MemoryBlock& bytes, int pageSize, bool ofTheOneBefore)
{
    Reading reading (file);
    for (const auto& page : reading.column (
             "SELECT pageno FROM dbstat WHERE name = 'queue_2' AND pagetype = 'leaf' ORDER BY path;"))
    {
        const auto cells = cellsOf (bytes, page.getIntValue(), pageSize);
        if (cells.size() >= 3 && cells[0].rowId >= 200 && cells[2].rowId < 16384)
        {
            const auto& from = cells[ofTheOneBefore ? 0 : 2];
            std::memcpy (at (bytes, cells[1].rowIdAt), at (bytes, from.rowIdAt), 2);
            return;
        }
    }
    ADD_FAILURE() << "no leaf of waiting changes with two-byte rowids";
}

struct StructuralDamage
{
    std::string name;
    const juce::MemoryBlock& (*library)();
    std::function<void (const juce::File& intact, juce::MemoryBlock& bytes, int pageSize)> apply;
};

void PrintTo (const StructuralDamage& damage, std::ostream* os)
{
    *os << damage.name;
}

std::vector<StructuralDamage> structuralDamages()
{
    std::vector<StructuralDamage> damages;
    for (const auto* table : {"presets_4", "queue_2"})
        for (const bool root : {true, false})
        {
            const std::string where = std::string (table) + (root ? " root" : " interior");
            damages.push_back (
                {where + " cell pointer bit", deepLibrary,
                 [table, root] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
                 { *at (bytes, cellPointerAt (interiorPage (file, table, root), pageSize, 1)) ^= 0x01; }});
            damages.push_back ({where + " cell pointer past the page", deepLibrary,
                                [table, root] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
                                {
                                    const auto p =
                                        cellPointerAt (interiorPage (file, table, root), pageSize, 1);
                                    *at (bytes, p) = 0xff;
                                    *at (bytes, p + 1) = 0xf0;
                                }});
            damages.push_back ({where + " child pointer another's", deepLibrary,
                                [table, root] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
                                {
                                    const int page = interiorPage (file, table, root);
                                    std::memcpy (at (bytes, interiorCellAt (bytes, page, pageSize, 1)),
                                                 at (bytes, interiorCellAt (bytes, page, pageSize, 0)), 4);
                                }});
            // The number of a leaf of the authors: a page of another tree, reached twice.
            damages.push_back (
                {where + " child pointer another tree's", deepLibrary,
                 [table, root] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
                 {
                     const int page = interiorPage (file, table, root);
                     const auto leaf = Reading (file).number (
                         "SELECT pageno FROM dbstat WHERE name = 'users_4' AND pagetype = 'leaf' "
                         "ORDER BY path LIMIT 1;");
                     putBe32 (at (bytes, interiorCellAt (bytes, page, pageSize, 1)), (juce::uint32)leaf);
                 }});
        }
    for (const auto table :
         {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2, SchemaTable::queueAside})
        for (const auto& [which, what] : {std::pair{SchemaByte::tableWord, " schema word"},
                                          std::pair{SchemaByte::recordHeader, " schema header"},
                                          std::pair{SchemaByte::rootPage, " schema root"}})
            damages.push_back ({tableName (table).toStdString() + what, smallLibrary,
                                [table, which] (const juce::File&, juce::MemoryBlock& bytes, int pageSize)
                                { damageSchemaRow (bytes, pageSize, tableName (table), which); }});
    for (const bool before : {true, false})
        damages.push_back ({std::string ("queue_2 rowid of the one ") + (before ? "before" : "after"),
                            deepLibrary,
                            [before] (const juce::File& file, juce::MemoryBlock& bytes, int pageSize)
                            { repeatQueueRowId (file, bytes, pageSize, before); }});
    return damages;
}

// The oracle itself: the recovery of each intact library gives back every row of it; the deep
// one's catalogue and queue are roots over interior pages, the small one's schema lies on page 1.
TEST (LibrarySalvageRecoveryOracle, RecoveryOfTheIntactLibrariesGivesBackEveryRow)
{
    TW_NEED_SQLITE_SHELL();
    ScratchFolder scratch;
    for (const auto library : {&deepLibrary, &smallLibrary})
    {
        const auto& bytes = (*library)();
        const auto intactFile = scratch.get().getChildFile ("intact.db");
        ASSERT_TRUE (intactFile.replaceWithData (bytes.getData(), bytes.getSize()));
        Reading reading (intactFile);
        if (library == &deepLibrary)
            for (const auto* table : {"presets_4", "queue_2"})
                EXPECT_GT (reading.number ("SELECT count(1) FROM dbstat WHERE name = '" +
                                           juce::String (table) +
                                           "' AND pagetype = 'internal' AND path != '/';"),
                           1)
                    << table << ": a root over interior pages";
        else
            EXPECT_EQ (reading.number ("SELECT count(1) FROM dbstat WHERE name = 'sqlite_schema';"), 1);
        const auto intact = comparedRows (intactFile);
        const auto recovered = recoveredRows (intactFile, scratch.get());
        for (const auto table : kRecoveredTables)
        {
            EXPECT_GT (intact.at (table).size(), 4u) << tableName (table);
            ASSERT_EQ (recovered.count (table), 1u) << tableName (table);
            EXPECT_EQ (recovered.at (table), intact.at (table)) << tableName (table);
        }
    }
}

class LibrarySalvageRecovery : public ::testing::TestWithParam<StructuralDamage>
{
};

TEST_P (LibrarySalvageRecovery, GivesBackNoLessThanSqliteRecoveryAndCountsWhatItLoses)
{
    TW_NEED_SQLITE_SHELL();
    ScratchFolder scratch;
    const auto intactFile = scratch.get().getChildFile ("intact.db");
    const auto& original = GetParam().library();
    ASSERT_TRUE (intactFile.replaceWithData (original.getData(), original.getSize()));
    const auto intact = comparedRows (intactFile);
    const int pageSize = Reading (intactFile).number ("PRAGMA page_size;");
    auto bytes = original;
    GetParam().apply (intactFile, bytes, pageSize);
    ASSERT_FALSE (HasFailure());
    ASSERT_TRUE (bytes != original) << "the damage changed nothing";

    const auto damagedFile = scratch.get().getChildFile ("damaged.db");
    const auto freshFile = scratch.get().getChildFile ("fresh.db");
    const auto empty = emptyLibrary();
    ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (freshFile.replaceWithData (empty.getData(), empty.getSize()));
    const auto outcome = carryDamagedLibrary (damagedFile, freshFile);
    ASSERT_EQ (outcome.result, SalvageResult::carried);
    expectNoLessThanRecovery (intact, damagedFile, freshFile, outcome.counts, scratch.get());
    // What the salvage carried is the intact file's, whole, and no fewer rows than SQLite reads.
    expectCarriedFaithfully (intact, damagedFile, freshFile);
}

INSTANTIATE_TEST_SUITE_P (Damages, LibrarySalvageRecovery, ::testing::ValuesIn (structuralDamages()),
                          [] (const auto& info)
                          {
                              return juce::String (info.param.name)
                                  .toLowerCase()
                                  .replaceCharacters (" '", "__")
                                  .retainCharacters ("abcdefghijklmnopqrstuvwxyz0123456789_")
                                  .toStdString();
                          });

// The corpus of the differential test, compared with SQLite's recovery too.
TEST (LibrarySalvageDifferential, EachByteOrPageDamagedGivesBackNoLessThanSqliteRecovery)
{
    TW_NEED_SQLITE_SHELL();
    ScratchFolder scratch;
    const auto& original = grownLibrary (2);
    const auto empty = emptyLibrary();
    const auto intactFile = scratch.get().getChildFile ("intact.db");
    ASSERT_TRUE (intactFile.replaceWithData (original.getData(), original.getSize()));
    const auto intact = comparedRows (intactFile);
    const int pageSize = Reading (intactFile).number ("PRAGMA page_size;");

    const auto damagedFile = scratch.get().getChildFile ("damaged.db");
    const auto freshFile = scratch.get().getChildFile ("fresh.db");
    for (const auto& damage : differentialCorpus (original, pageSize))
    {
        SCOPED_TRACE (damage.name);
        auto bytes = original;
        damage.apply (bytes);
        ASSERT_TRUE (damagedFile.replaceWithData (bytes.getData(), bytes.getSize()));
        ASSERT_TRUE (freshFile.replaceWithData (empty.getData(), empty.getSize()));
        const auto outcome = carryDamagedLibrary (damagedFile, freshFile);
        ASSERT_EQ (outcome.result, SalvageResult::carried);
        expectNoLessThanRecovery (intact, damagedFile, freshFile, outcome.counts, scratch.get());
    }
}

} // namespace
} // namespace tw::test
