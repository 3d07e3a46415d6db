#include "presets/LibrarySalvage.h"

#include "presets/AtomicFile.h"
#include "presets/QueuedRequest.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tw
{

namespace
{
// The tables worth carrying into a fresh library.
constexpr SchemaTable kSalvagedTables[] = {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2,
                                           SchemaTable::queueAside, SchemaTable::queueRefusals};

// Lookups one table may cost while it skips damaged stretches: a few dozen per stretch.
constexpr int kMaxProbesPerTable = 200000;

// How often the carry asks whether its thread should stop.
constexpr int kRowsBetweenExitChecks = 1024;

// A damaged file larger than this is read as it stands only: its repaired copy is held in memory.
constexpr juce::int64 kMaxRepairedCopyBytes = 256 * 1024 * 1024;

// The page size SQLite gives this library's files (and the factory library's).
constexpr int kLibraryPageSize = 4096;

// The widest table carried (queue_aside) and the rows looked at to tell which table a tree of
// pages holds when the schema is rebuilt.
constexpr int kGenericColumns = 17;
constexpr int kSampledRows = 16;

constexpr juce::int64 kLowestRowId = std::numeric_limits<juce::int64>::min();
constexpr juce::int64 kHighestRowId = std::numeric_limits<juce::int64>::max();

std::atomic<SalvageStepHook> stepHook{nullptr};

//==================================================================================================
// Rows as read

bool isContentHashText (std::string_view text)
{
    if (text.size() != 32)
        return false;
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

bool isKnownRequestKind (std::string_view text)
{
    static const std::vector<std::string> kinds = []
    {
        std::vector<std::string> words;
        for (const auto* kind :
             {&RequestKind::newPreset, &RequestKind::setPublic, &RequestKind::setTag, &RequestKind::setRating,
              &RequestKind::deletePreset, &RequestKind::setUserInfo})
            words.push_back (kind->toStdString());
        return words;
    }();
    for (const auto& kind : kinds)
        if (text == kind)
            return true;
    return false;
}

// The row a statement stands on, from one of its columns on. The rebuilt schema gives each column
// a default that no stored value has (a two-byte blob, "~~"): a column the stored row lacks reads
// as that, which tells how many columns the row was written with.
class RowView
{
public:
    RowView (sqlite3_stmt* statementToRead, int firstColumn, int columnCount)
        : statement (statementToRead), first (firstColumn), count (columnCount)
    {
    }

    int size() const noexcept { return count; }

    bool isAbsent (int column) const
    {
        const int i = first + column;
        return sqlite3_column_type (statement, i) == SQLITE_BLOB &&
               sqlite3_column_bytes (statement, i) == 2 &&
               std::memcmp (sqlite3_column_blob (statement, i), "~~", 2) == 0;
    }

    // NULL, and a column the stored row lacks, as "".
    std::string_view text (int column) const
    {
        if (isAbsent (column))
            return {};
        const int i = first + column;
        const auto* data = reinterpret_cast<const char*> (sqlite3_column_text (statement, i));
        return data != nullptr ? std::string_view (data, (size_t)sqlite3_column_bytes (statement, i))
                               : std::string_view();
    }

    bool isInteger (int column) const
    {
        return sqlite3_column_type (statement, first + column) == SQLITE_INTEGER;
    }

    // How many columns the stored row has: those before the first one it lacks.
    int storedColumns() const
    {
        int n = 0;
        while (n < count && !isAbsent (n))
            ++n;
        return n;
    }

private:
    sqlite3_stmt* statement;
    int first, count;
};

bool isWorthKeeping (SchemaTable table, const RowView& row)
{
    switch (table)
    {
    case SchemaTable::presets4:
        return isContentHashText (row.text (presetColumn::hash));
    case SchemaTable::queue2:
    case SchemaTable::queueAside:
        return isKnownRequestKind (row.text (0));
    case SchemaTable::users4:
    case SchemaTable::queueRefusals:
        return !row.text (0).empty(); // a user name, a request's digest
    default:
        return false;
    }
}

// Which of the carried tables a row read through the rebuilt schema belongs to, by the number of
// columns it was written with and what they hold; nullopt for none of them (an older generation,
// info). The catalogue a synchronisation cut short left downloaded (presets_tmp) reads as
// presets_4: it holds the same presets, as the service last gave them.
std::optional<SchemaTable> tableOfRow (const RowView& row)
{
    const int columns = row.storedColumns();
    for (const auto table : kSalvagedTables)
    {
        if (columns != columnCount (table) || !isWorthKeeping (table, row))
            continue;
        // presets_2 has as many columns as presets_4 but its last one says "created", "private",
        // "loose" or "order...": this generation's says 0 or 1.
        if (table == SchemaTable::presets4)
        {
            const auto lastColumn = row.text (presetColumn::isPrivate);
            if (lastColumn != "0" && lastColumn != "1")
                continue;
        }
        // The first generation's users table has two columns too, the second one a text.
        if (table == SchemaTable::queueRefusals && !row.isInteger (1))
            continue;
        return table;
    }
    return std::nullopt;
}

//==================================================================================================
// Reading one table

// What reading a table found besides its rows.
struct ReadStats
{
    int rows = 0;
    bool failed = false;  // a statement failed: the file is damaged there
    int unreadable = 0;   // rows inside damaged stretches, as the row numbers around them tell
    bool unknown = false; // a damaged stretch whose size nothing tells
};

enum class ReadEnd
{
    done,   // every stretch that reads was read
    stopped // the receiver of the rows stopped it
};

// Reads one table in rowid order with one statement, stepping on from row to row. Where a step
// fails (a damaged page), it finds the lowest rowid from which reading works again (doubling the
// distance, then halving it) and goes on from there, so a damaged page costs only its own rows.
class TableReader
{
public:
    TableReader (sqlite3* connection, const juce::String& relation, const juce::String& columns)
        : db (connection),
          sql ("SELECT rowid, " + columns + " FROM " + relation + " WHERE rowid >= ? ORDER BY rowid;")
    {
    }

    ~TableReader() { sqlite3_finalize (statement); }

    // Calls onRow (const RowView&) for each row that reads, which returns false to stop.
    template <typename OnRow> ReadEnd read (int columnCount, ReadStats& stats, OnRow&& onRow)
    {
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
        {
            stats.failed = true; // the table's definition does not read
            stats.unknown = true;
            return ReadEnd::done;
        }

        juce::int64 from = kLowestRowId;
        // The last rowid read (rows are numbered from 1), and whether a damaged stretch lies
        // between it and the next row read.
        juce::int64 lastRead = 0;
        bool gapPending = false;
        bind (from);
        for (;;)
        {
            const int result = sqlite3_step (statement);
            if (result == SQLITE_ROW && sqlite3_column_int64 (statement, 0) >= from)
            {
                const auto rowId = sqlite3_column_int64 (statement, 0);
                if (gapPending)
                    stats.unreadable +=
                        (int)juce::jlimit ((juce::int64)0, (juce::int64)1000000000, rowId - lastRead - 1);
                gapPending = false;
                ++stats.rows;
                if (!onRow (RowView (statement, 1, columnCount)))
                    return ReadEnd::stopped;
                lastRead = rowId;
                if (rowId == kHighestRowId)
                    return ReadEnd::done;
                from = rowId + 1;
                continue;
            }
            if (result == SQLITE_DONE)
            {
                stats.unknown = stats.unknown || gapPending; // the table's end was damaged
                return ReadEnd::done;
            }

            // A failed step, or a row that does not follow the last one (a damaged page can
            // answer with one).
            stats.failed = true;
            gapPending = true;
            if (!findReadableFrom (from))
            {
                stats.unknown = true;
                return ReadEnd::done;
            }
            bind (from);
        }
    }

private:
    enum class Probe
    {
        row,
        end,
        failed
    };

    void bind (juce::int64 from)
    {
        sqlite3_reset (statement);
        sqlite3_bind_int64 (statement, 1, from);
    }

    // Whether a lookup from the rowid works: it finds a row at or after it, or the end.
    Probe probe (juce::int64 from)
    {
        --probesLeft;
        bind (from);
        const int result = sqlite3_step (statement);
        if (result == SQLITE_DONE)
            return Probe::end;
        if (result == SQLITE_ROW && sqlite3_column_int64 (statement, 0) >= from)
            return Probe::row;
        return Probe::failed;
    }

    // Reading from `from` failed: moves it to the lowest rowid from which reading works again.
    // (Looking for the first row above a rowid would miss the row just after a damaged page: the
    // search for the rowid that ends that page leads into it.) False when nothing after it reads.
    bool findReadableFrom (juce::int64& from)
    {
        juce::int64 failing = from;
        juce::int64 working = failing;
        for (juce::int64 distance = 1;;
             distance = distance > kHighestRowId / 2 ? kHighestRowId : distance * 2)
        {
            const juce::int64 candidate =
                failing > kHighestRowId - distance ? kHighestRowId : failing + distance;
            if (probesLeft <= 0)
                return false;
            if (probe (candidate) != Probe::failed)
            {
                working = candidate;
                break;
            }
            if (candidate == kHighestRowId)
                return false;
            failing = candidate;
        }
        while (working - failing > 1 && probesLeft > 0)
        {
            const juce::int64 middle = failing + (working - failing) / 2;
            if (probe (middle) == Probe::failed)
                failing = middle;
            else
                working = middle;
        }
        from = working;
        return true;
    }

    sqlite3* db;
    juce::String sql;
    sqlite3_stmt* statement = nullptr;
    int probesLeft = kMaxProbesPerTable;
};

//==================================================================================================
// Writing into the fresh library

// The rows carried into the fresh file, in one transaction on a connection of its own (nothing
// else uses that file yet), each through a statement prepared once per table.
class Carrier
{
public:
    explicit Carrier (const juce::File& freshFile)
    {
        if (sqlite3_open_v2 (freshFile.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
                SQLITE_OK ||
            !run ("BEGIN IMMEDIATE;"))
            fail();
        else
            inTransaction = true;
    }

    ~Carrier()
    {
        for (auto& [table, state] : tables)
        {
            sqlite3_finalize (state.insert);
            sqlite3_finalize (state.update);
        }
        if (inTransaction)
            sqlite3_exec (db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close_v2 (db);
    }

    bool isWorking() const noexcept { return !failed && !aborted; }
    bool wasAborted() const noexcept { return aborted; }
    const juce::String& getError() const noexcept { return error; }
    int getErrorCode() const noexcept { return errorCode; }
    int getSystemError() const noexcept { return systemError; }
    SalvageCounts counts;

    // One row of a table; false once the carry failed or was asked to stop.
    bool carry (SchemaTable table, const RowView& row)
    {
        if (!isWorking())
            return false;
        if (!isWorthKeeping (table, row))
            return true;
        auto* state = stateOf (table);
        if (state == nullptr)
            return false;

        const int columns = columnCount (table);
        const auto found = state->keyed ? state->keys.find (std::string (row.text (0))) : state->keys.end();
        const bool known = found != state->keys.end();
        auto* statement = known ? state->update : state->insert;
        sqlite3_reset (statement);
        for (int i = 0; i < columns; ++i)
        {
            const auto text = row.text (i);
            sqlite3_bind_text (statement, i + 1, text.data() != nullptr ? text.data() : "", (int)text.size(),
                               SQLITE_TRANSIENT);
        }
        if (known)
            sqlite3_bind_int64 (statement, columns + 1, found->second);
        if (sqlite3_step (statement) != SQLITE_DONE)
            return fail();

        if (!known)
        {
            if (state->keyed)
                state->keys.emplace (std::string (row.text (0)), sqlite3_last_insert_rowid (db));
            if (table == SchemaTable::presets4)
                ++counts.presets;
            else if (table == SchemaTable::users4)
                ++counts.users;
            else if (table == SchemaTable::queue2 || table == SchemaTable::queueAside)
                ++counts.requests;
        }
        reportSalvageStep (SalvageStep::rowCarried, ++rowsCarried);
        if (rowsCarried % kRowsBetweenExitChecks == 1 && juce::Thread::currentThreadShouldExit())
            aborted = true;
        return isWorking();
    }

    bool commit()
    {
        if (!isWorking())
            return false;
        if (!run ("COMMIT;"))
            return fail();
        inTransaction = false;
        return true;
    }

private:
    struct TableState
    {
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* update = nullptr;
        bool keyed = false;
        // Key (hash, user name) to rowid of the rows the table holds: the factory's and those
        // carried so far.
        std::unordered_map<std::string, juce::int64> keys;
    };

    bool run (const char* sql) { return sqlite3_exec (db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

    bool prepare (const juce::String& sql, sqlite3_stmt*& statement)
    {
        return sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK;
    }

    bool fail()
    {
        if (!failed)
        {
            error = juce::String::fromUTF8 (db != nullptr ? sqlite3_errmsg (db) : "out of memory");
            errorCode = db != nullptr ? sqlite3_extended_errcode (db) : SQLITE_NOMEM;
            systemError = db != nullptr ? sqlite3_system_errno (db) : 0;
        }
        failed = true;
        return false;
    }

    // The table's statements, the table created first when the fresh library lacks it.
    TableState* stateOf (SchemaTable table)
    {
        if (const auto found = tables.find (table); found != tables.end())
            return &found->second;

        auto& state = tables[table];
        const auto name = tableName (table);
        sqlite3_stmt* exists = nullptr;
        bool present = false;
        if (prepare ("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = '" + name + "';", exists))
            present = sqlite3_step (exists) == SQLITE_ROW;
        sqlite3_finalize (exists);
        if (!present && !run (createTableStatement (table).toRawUTF8()))
        {
            fail();
            return nullptr;
        }

        if (!prepare ("INSERT INTO " + name + "(" + columnList (table) + ") VALUES(" +
                          parameterList (columnCount (table)) + ");",
                      state.insert))
        {
            fail();
            return nullptr;
        }

        // Presets and authors the fresh library holds already (the factory's) take the old row's
        // fields in their place: the user's tags and ratings of them come back.
        state.keyed = table == SchemaTable::presets4 || table == SchemaTable::users4;
        if (state.keyed)
        {
            juce::StringArray assignments;
            for (const auto& column : getTableSchema (table).columns)
                assignments.add (juce::String (column.name) + " = ?");
            if (!prepare ("UPDATE " + name + " SET " + assignments.joinIntoString (", ") +
                              " WHERE rowid = ?;",
                          state.update))
            {
                fail();
                return nullptr;
            }

            sqlite3_stmt* keys = nullptr;
            if (!prepare ("SELECT rowid, " + juce::String (getTableSchema (table).columns[0].name) +
                              " FROM " + name + ";",
                          keys))
            {
                fail();
                return nullptr;
            }
            while (sqlite3_step (keys) == SQLITE_ROW)
            {
                const auto* key = reinterpret_cast<const char*> (sqlite3_column_text (keys, 1));
                if (key != nullptr)
                    state.keys.emplace (std::string (key, (size_t)sqlite3_column_bytes (keys, 1)),
                                        sqlite3_column_int64 (keys, 0));
            }
            sqlite3_finalize (keys);
        }
        return &state;
    }

    sqlite3* db = nullptr;
    bool inTransaction = false, failed = false, aborted = false;
    juce::String error;
    int errorCode = 0, systemError = 0;
    int rowsCarried = 0;
    std::map<SchemaTable, TableState> tables;
};

//==================================================================================================
// Ways of reading the damaged file

// Where each carried table's rows are read from: a table of the file's schema, or in a rebuilt
// schema one tree of pages, with the columns to read in the table's order.
struct Relation
{
    SchemaTable table;
    juce::String name, columns;
};

// What reading through one way found, per carried table.
struct SourceReading
{
    int rows = 0;
    bool failed = false;
    std::map<SchemaTable, ReadStats> stats;
};

// Reads the relations into the carrier. False when the carrier stopped.
bool readRelations (sqlite3* db, const std::vector<Relation>& relations, Carrier& carrier,
                    SourceReading& reading)
{
    for (const auto& relation : relations)
    {
        auto& stats = reading.stats[relation.table];
        const int before = stats.rows;
        TableReader reader (db, relation.name, relation.columns);
        const auto end =
            reader.read (columnCount (relation.table), stats,
                         [&] (const RowView& row) { return carrier.carry (relation.table, row); });
        reading.rows += stats.rows - before;
        reading.failed = reading.failed || stats.failed;
        if (end == ReadEnd::stopped || !carrier.isWorking())
            return false;
    }
    return true;
}

// The carried tables as the file's own schema names them. A schema that does not read, or
// names no catalogue, is a failure of the file: presets_4 is in every library.
std::vector<Relation> relationsOfSchema (sqlite3* db, SourceReading& reading)
{
    std::set<juce::String> names;
    sqlite3_stmt* statement = nullptr;
    int result = sqlite3_prepare_v2 (db, "SELECT name FROM sqlite_master WHERE type = 'table';", -1,
                                     &statement, nullptr);
    while (result == SQLITE_OK || result == SQLITE_ROW)
    {
        result = sqlite3_step (statement);
        if (result == SQLITE_ROW)
            if (const auto* name = reinterpret_cast<const char*> (sqlite3_column_text (statement, 0)))
                names.insert (juce::String::fromUTF8 (name));
    }
    sqlite3_finalize (statement);
    if (result != SQLITE_DONE || names.count (tableName (SchemaTable::presets4)) == 0)
        reading.failed = true;

    std::vector<Relation> relations;
    if (result == SQLITE_DONE)
        for (const auto table : kSalvagedTables)
            if (names.count (tableName (table)) != 0)
                relations.push_back ({table, tableName (table), columnList (table)});
    return relations;
}

// "file:" URI of the file, opened immutable: SQLite takes no lock, writes nothing and leaves a
// journal beside the file as it is (a hot journal would otherwise be played back into the file
// that is kept for the user).
juce::String immutableUri (const juce::File& file)
{
    juce::String uri ("file:");
    const auto path = file.getFullPathName();
    for (const char* c = path.toRawUTF8(); *c != 0; ++c)
    {
        const auto byte = static_cast<unsigned char> (*c);
        if (juce::CharacterFunctions::isLetterOrDigit ((char)byte) || byte == '/' || byte == '-' ||
            byte == '.' || byte == '_' || byte == '~')
            uri << (char)byte;
        else
            uri << "%" << juce::String::toHexString ((int)byte).paddedLeft ('0', 2);
    }
    return uri + "?immutable=1";
}

// A copy of the damaged file in memory, whole pages, with its header restored to this library's
// values: what SQLite refuses to open (a cut-short file, a damaged magic text, page size, format
// version) reads again.
class RepairedImage
{
public:
    static std::optional<RepairedImage> load (const juce::File& file)
    {
        const auto size = file.getSize();
        if (size < 100 || size > kMaxRepairedCopyBytes)
            return std::nullopt;
        RepairedImage image;
        image.bytes.resize ((size_t)size);
        juce::FileInputStream in (file);
        if (!in.openedOk() || in.read (image.bytes.data(), (int)size) != (int)size)
            return std::nullopt;

        image.pageSize = image.findPageSize();
        image.pages = (int)((size + image.pageSize - 1) / image.pageSize);
        image.bytes.resize ((size_t)image.pages * (size_t)image.pageSize, 0); // padded to whole pages
        image.restoreHeader();
        return image;
    }

    // A read-only connection on the image (which must outlive it).
    sqlite3* open()
    {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2 (":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK ||
            sqlite3_deserialize (db, "main", bytes.data(), (sqlite3_int64)bytes.size(),
                                 (sqlite3_int64)bytes.size(), SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        {
            sqlite3_close_v2 (db);
            return nullptr;
        }
        return db;
    }

    // The pages that begin a tree of table pages: table pages no interior page points to. A
    // tree whose interior page is damaged leaves its intact leaves behind as trees of their own.
    std::vector<int> findTableTrees() const
    {
        constexpr juce::uint8 kInterior = 0x05, kLeaf = 0x0d;
        std::vector<bool> isTablePage ((size_t)pages + 1), isChild ((size_t)pages + 1);
        for (int page = 2; page <= pages; ++page)
        {
            const auto* p = pageData (page);
            if (p[0] != kInterior && p[0] != kLeaf)
                continue;
            const int cells = be16 (p + 3);
            if (p[0] == kLeaf)
            {
                isTablePage[(size_t)page] = cells > 0;
                continue;
            }
            isTablePage[(size_t)page] = true;
            const auto markChild = [&] (juce::uint32 child)
            {
                if (child >= 2 && child <= (juce::uint32)pages)
                    isChild[child] = true;
            };
            markChild (be32 (p + 8));
            for (int i = 0; i < cells && 12 + 2 * i + 2 <= pageSize; ++i)
            {
                const int cell = be16 (p + 12 + 2 * i);
                if (cell + 4 <= pageSize)
                    markChild (be32 (p + cell));
            }
        }
        std::vector<int> trees;
        for (int page = 2; page <= pages; ++page)
            if (isTablePage[(size_t)page] && !isChild[(size_t)page])
                trees.push_back (page);
        return trees;
    }

    // Writes a first page whose schema names each tree as a table "t<page>" of generic columns.
    // False when they do not fit on one page.
    bool writeSchemaPage (const std::vector<int>& trees)
    {
        sqlite3* scratch = nullptr;
        bool written = sqlite3_open_v2 (":memory:", &scratch, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
        const auto run = [&] (const juce::String& sql) {
            written =
                written && sqlite3_exec (scratch, sql.toRawUTF8(), nullptr, nullptr, nullptr) == SQLITE_OK;
        };

        run ("PRAGMA page_size = " + juce::String (pageSize) + ";");
        for (const int tree : trees)
            run ("CREATE TABLE " + treeName (tree) + "(" + genericColumns (kGenericColumns, true) + ");");
        run ("PRAGMA writable_schema = ON;");
        for (const int tree : trees)
            run ("UPDATE sqlite_master SET rootpage = " + juce::String (tree) + " WHERE name = '" +
                 treeName (tree) + "';");

        sqlite3_int64 size = 0;
        auto* serialized = written ? sqlite3_serialize (scratch, "main", &size, 0) : nullptr;
        constexpr juce::uint8 kLeaf = 0x0d;
        written = serialized != nullptr && size >= pageSize && serialized[100] == kLeaf;
        if (written)
        {
            std::memcpy (bytes.data(), serialized, (size_t)pageSize);
            restoreHeader();
        }
        sqlite3_free (serialized);
        sqlite3_close_v2 (scratch);
        return written;
    }

    static juce::String treeName (int page) { return "t" + juce::String (page); }

    // "c0, c1, ..." (with withDefaults, each with the default no stored value has).
    static juce::String genericColumns (int count, bool withDefaults = false)
    {
        juce::StringArray columns;
        for (int i = 0; i < count; ++i)
            columns.add ("c" + juce::String (i) + (withDefaults ? " DEFAULT x'7e7e'" : ""));
        return columns.joinIntoString (", ");
    }

private:
    static int be16 (const juce::uint8* p) { return p[0] << 8 | p[1]; }
    static juce::uint32 be32 (const juce::uint8* p)
    {
        return (juce::uint32)p[0] << 24 | (juce::uint32)p[1] << 16 | (juce::uint32)p[2] << 8 | p[3];
    }
    static void putBe32 (juce::uint8* p, juce::uint32 value)
    {
        for (int i = 3; i >= 0; --i, value >>= 8)
            p[i] = (juce::uint8) (value & 0xff);
    }

    const juce::uint8* pageData (int page) const
    {
        return bytes.data() + (size_t)(page - 1) * (size_t)pageSize;
    }

    static bool isValidPageSize (int size)
    {
        return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
    }

    // The header's page size when it is a valid one that the pages bear out, else the size whose
    // page boundaries most often begin a b-tree page (the smallest of equals: every multiple of
    // the true size does as well).
    int findPageSize() const
    {
        const int stored = bytes[16] << 8 | bytes[17];
        const int fromHeader = stored == 1 ? 65536 : stored;
        const auto score = [this] (int size)
        {
            const int pagesThere = (int)(bytes.size() / (size_t)size);
            if (pagesThere < 2)
                return 0.0;
            int btree = 0, looked = 0;
            const int step = juce::jmax (1, (pagesThere - 1) / 256);
            for (int page = 2; page <= pagesThere; page += step, ++looked)
            {
                const auto type = bytes[(size_t)(page - 1) * (size_t)size];
                btree += type == 0x02 || type == 0x05 || type == 0x0a || type == 0x0d ? 1 : 0;
            }
            return (double)btree / (double)looked;
        };
        double best = -1.0;
        int bestSize = kLibraryPageSize;
        for (int size = 512; size <= 65536; size *= 2)
            if (const auto s = score (size); s > best + 0.05)
            {
                best = s;
                bestSize = size;
            }
        if (isValidPageSize (fromHeader) && score (fromHeader) >= best - 0.05)
            return fromHeader;
        return best > 0.0 ? bestSize : kLibraryPageSize;
    }

    void restoreHeader()
    {
        auto* h = bytes.data();
        std::memcpy (h, "SQLite format 3", 16); // with its terminating zero
        h[16] = (juce::uint8) (pageSize == 65536 ? 0 : pageSize >> 8);
        h[17] = (juce::uint8) (pageSize == 65536 ? 1 : pageSize & 0xff);
        h[18] = h[19] = 1; // the rollback journal this library uses
        h[20] = 0;         // no bytes reserved at the end of each page
        h[21] = 64;        // the payload fractions SQLite requires
        h[22] = 32;
        h[23] = 32;
        putBe32 (h + 28, (juce::uint32)pages); // the size, valid for the change counter it names
        std::memcpy (h + 92, h + 24, 4);
        putBe32 (h + 44, 4); // schema format
        putBe32 (h + 52, 0); // no automatic compacting, no pointer-map pages
        putBe32 (h + 56, 1); // UTF-8
        putBe32 (h + 64, 0);
    }

    std::vector<juce::uint8> bytes;
    int pageSize = kLibraryPageSize;
    int pages = 0;
};

// The damaged file through its own schema, as it stands.
bool readAsItStands (const juce::File& damagedFile, Carrier& carrier, SourceReading& reading)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2 (immutableUri (damagedFile).toRawUTF8(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI,
                         nullptr) != SQLITE_OK)
    {
        sqlite3_close_v2 (db);
        reading.failed = true;
        return true;
    }
    const bool going = readRelations (db, relationsOfSchema (db, reading), carrier, reading);
    sqlite3_close_v2 (db);
    return going;
}

// The repaired image through its own schema.
bool readRepaired (RepairedImage& image, Carrier& carrier, SourceReading& reading)
{
    auto* db = image.open();
    if (db == nullptr)
    {
        reading.failed = true;
        return true;
    }
    const bool going = readRelations (db, relationsOfSchema (db, reading), carrier, reading);
    sqlite3_close_v2 (db);
    return going;
}

// The repaired image with its schema rebuilt: each tree of table pages is read as the carried
// table its rows show it to be, a few trees at a time (as many as one schema page holds).
bool readWithRebuiltSchema (RepairedImage& image, Carrier& carrier, SourceReading& reading)
{
    const auto trees = image.findTableTrees();
    constexpr size_t kTreesPerSchema = 12;
    for (size_t next = 0; next < trees.size();)
    {
        std::vector<int> batch (trees.begin() + (std::ptrdiff_t)next,
                                trees.begin() +
                                    (std::ptrdiff_t)juce::jmin (trees.size(), next + kTreesPerSchema));
        while (!batch.empty() && !image.writeSchemaPage (batch))
            batch.resize (batch.size() / 2);
        if (batch.empty())
        {
            ++next; // not even one fits: that tree is not read
            continue;
        }
        next += batch.size();

        auto* db = image.open();
        if (db == nullptr)
            return true;
        for (const int tree : batch)
        {
            // A few rows tell which table the tree holds; a tree most of whose rows are no
            // carried table's is left.
            std::map<SchemaTable, int> votes;
            int sampled = 0;
            ReadStats sampleStats;
            TableReader (db, RepairedImage::treeName (tree), RepairedImage::genericColumns (kGenericColumns))
                .read (kGenericColumns, sampleStats,
                       [&] (const RowView& row)
                       {
                           if (const auto table = tableOfRow (row))
                               ++votes[*table];
                           return ++sampled < kSampledRows;
                       });
            std::optional<SchemaTable> table;
            for (const auto& [candidate, count] : votes)
                if (2 * count > sampled)
                    table = candidate;
            if (!table)
                continue;
            if (!readRelations (db,
                                {{*table, RepairedImage::treeName (tree),
                                  RepairedImage::genericColumns (columnCount (*table))}},
                                carrier, reading))
            {
                sqlite3_close_v2 (db);
                return false;
            }
        }
        sqlite3_close_v2 (db);
    }
    return true;
}

void addUnreadable (const SourceReading& reading, SalvageCounts& counts)
{
    for (const auto& [table, stats] : reading.stats)
    {
        if (table == SchemaTable::presets4)
            counts.unreadablePresets += stats.unreadable;
        else if (table == SchemaTable::users4)
            counts.unreadableUsers += stats.unreadable;
        else if (table == SchemaTable::queue2 || table == SchemaTable::queueAside)
            counts.unreadableRequests += stats.unreadable;
        if (table != SchemaTable::queueRefusals)
            counts.moreUnreadable = counts.moreUnreadable || stats.unknown;
    }
}

//==================================================================================================
// Keeping the damaged file

void syncFolder (const juce::File& folder)
{
    const int descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}

bool statOf (const juce::File& file, struct stat& info)
{
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0;
}
} // namespace

//==================================================================================================
SalvageOutcome carryDamagedLibrary (const juce::File& damagedFile, const juce::File& freshFile)
{
    SalvageOutcome outcome;
    Carrier carrier (freshFile);
    const auto finish = [&]
    {
        if (carrier.wasAborted())
            outcome.result = SalvageResult::aborted;
        else if (carrier.commit())
            outcome.result = SalvageResult::carried;
        else
        {
            outcome.error = carrier.getError();
            outcome.errorCode = carrier.getErrorCode();
            outcome.systemError = carrier.getSystemError();
        }
        outcome.counts = carrier.counts;
        return outcome;
    };

    // As it stands; then, when that read nothing because of damage, repaired in memory; then with
    // the schema rebuilt. A way that read nothing carried nothing, so the next one starts clean.
    SourceReading reading;
    if (!readAsItStands (damagedFile, carrier, reading) || reading.rows > 0 || !reading.failed)
    {
        addUnreadable (reading, carrier.counts);
        return finish();
    }

    auto image = RepairedImage::load (damagedFile);
    if (!image)
    {
        addUnreadable (reading, carrier.counts);
        return finish();
    }
    reading = {};
    if (!readRepaired (*image, carrier, reading) || reading.rows > 0 || !reading.failed)
    {
        addUnreadable (reading, carrier.counts);
        return finish();
    }

    reading = {};
    readWithRebuiltSchema (*image, carrier, reading);
    addUnreadable (reading, carrier.counts);
    return finish();
}

juce::File keepDamagedFileAside (const juce::File& databaseFile)
{
    struct stat original
    {
    };
    if (!statOf (databaseFile, original))
        return {};
    const auto folder = databaseFile.getParentDirectory();

    // A salvage killed before its fresh library took the file's place gave it a second name.
    for (const auto& named : folder.findChildFiles (juce::File::findFiles, false, "presets.damaged-*.db"))
    {
        struct stat info
        {
        };
        if (statOf (named, info) && info.st_dev == original.st_dev && info.st_ino == original.st_ino)
            return named;
    }

    const auto stem = "presets.damaged-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S");
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        // link() never replaces a name: another process that took this one meanwhile keeps it.
        const auto aside = folder.getNonexistentChildFile (stem, ".db", false);
        if (::link (databaseFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        {
            syncFolder (folder);
            return aside;
        }
        if (errno == EEXIST)
            continue;

        // The folder allows no second names: a copy, put in place whole.
        juce::MemoryBlock bytes;
        if (!databaseFile.loadFileAsData (bytes) || (juce::int64)bytes.getSize() != databaseFile.getSize() ||
            !writeFileAtomically (aside, bytes.getData(), bytes.getSize()))
            return {};
        return aside;
    }
    return {};
}

bool moveCompanionsAside (const juce::File& databaseFile, const juce::File& keptAs)
{
    for (const char* suffix : {"-journal", "-wal", "-shm"})
    {
        const juce::File companion (databaseFile.getFullPathName() + suffix);
        if (!companion.exists())
            continue;
        auto target = juce::File (keptAs.getFullPathName() + suffix);
        for (int n = 2; target.exists(); ++n)
            target = juce::File (keptAs.getFullPathName() + suffix + "-" + juce::String (n));
        if (::rename (companion.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
            return false;
    }
    syncFolder (databaseFile.getParentDirectory());
    return true;
}

bool replaceWithFreshLibrary (const juce::File& freshFile, const juce::File& databaseFile)
{
    if (::rename (freshFile.getFullPathName().toRawUTF8(), databaseFile.getFullPathName().toRawUTF8()) != 0)
        return false;
    syncFolder (databaseFile.getParentDirectory());
    return true;
}

void setSalvageStepHook (SalvageStepHook hook) noexcept
{
    stepHook = hook;
}

void reportSalvageStep (SalvageStep step, int rowsCarried) noexcept
{
    if (const auto hook = stepHook.load())
        hook (step, rowsCarried);
}

} // namespace tw
