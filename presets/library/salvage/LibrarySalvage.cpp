#include "presets/library/salvage/LibrarySalvage.h"

#include "presets/library/AtomicFile.h"
#include "presets/library/PresetTag.h"
#include "presets/library/QueuedRequest.h"
#include "presets/library/salvage/LibraryPages.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <deque>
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

// How often the carry asks whether its thread should stop.
constexpr int kRowsBetweenExitChecks = 1024;

// The widest table carried (queue_aside), and the rows looked at to tell which table a tree of
// pages that no schema entry reaches holds.
constexpr int kWidestTable = 17;
constexpr int kSampledRows = 16;

// The values of a row of the schema: type, name, table name, root page, statement.
constexpr int kSchemaColumns = 5;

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

// A row as read, by the columns of the table it is carried into, in the order the program stores
// them (the stored statement never redefines them). NULL, and a column the stored row lacks, read
// as ""; numbers read as SQLite gives them as text.
class RowView
{
public:
    explicit RowView (const StoredRow& storedRow) : row (storedRow) {}

    // How many values the stored row holds.
    int storedColumns() const noexcept { return (int)row.values.size(); }

    std::string_view text (int column) const
    {
        const auto* stored = value (column);
        if (stored == nullptr)
            return {};
        auto& buffer = numbers[(size_t)column];
        switch (stored->type)
        {
        case StoredValue::Type::text:
        case StoredValue::Type::blob:
            return stored->bytes;
        case StoredValue::Type::integer:
        {
            const auto end =
                std::to_chars (buffer.data(), buffer.data() + buffer.size(), stored->integer).ptr;
            return {buffer.data(), (size_t)(end - buffer.data())};
        }
        case StoredValue::Type::real:
            sqlite3_snprintf ((int)buffer.size(), buffer.data(), "%!.15g", stored->real);
            return {buffer.data(), std::strlen (buffer.data())};
        case StoredValue::Type::null:
            break;
        }
        return {};
    }

    bool isNull (int column) const
    {
        const auto* stored = value (column);
        return stored == nullptr || stored->type == StoredValue::Type::null;
    }

    bool isInteger (int column) const
    {
        const auto* stored = value (column);
        return stored != nullptr && stored->type == StoredValue::Type::integer;
    }

private:
    const StoredValue* value (int column) const
    {
        if (column < 0 || column >= kWidestTable || column >= (int)row.values.size())
            return nullptr;
        return &row.values[(size_t)column];
    }

    const StoredRow& row;
    mutable std::array<std::array<char, 32>, kWidestTable> numbers;
};

bool isEmptyOrHash (std::string_view text)
{
    return text.empty() || isContentHashText (text);
}

// A request kind whose subject is a preset's content hash (every kind but a profile change).
bool isPresetRequestKind (std::string_view kind)
{
    return kind != RequestKind::setUserInfo.toRawUTF8();
}

// Whether a row read could be one the program wrote into the table: the checks it applies when it
// writes each field (a content hash's form, no NUL in a text, a flag's values), every column there
// and no more. A row that fails them holds damaged bytes.
bool isWorthKeeping (SchemaTable table, const RowView& row)
{
    if (row.storedColumns() != columnCount (table))
        return false;
    for (int i = 0; i < row.storedColumns(); ++i)
        if (row.text (i).find ('\0') != std::string_view::npos)
            return false;
    switch (table)
    {
    case SchemaTable::presets4:
    {
        const auto isPrivate = row.text (presetColumn::isPrivate);
        return isContentHashText (row.text (presetColumn::hash)) &&
               isEmptyOrHash (row.text (presetColumn::parentHash)) && (isPrivate == "0" || isPrivate == "1");
    }
    case SchemaTable::queue2:
    case SchemaTable::queueAside:
    {
        const auto kind = row.text (0);
        if (!isKnownRequestKind (kind) || (isPresetRequestKind (kind) && !isContentHashText (row.text (1))))
            return false;
        for (int pair = 1; pair < kQueueColumnPairs; ++pair)
            if (row.text (2 * pair) == "parent_hash" && !isEmptyOrHash (row.text (2 * pair + 1)))
                return false;
        return true;
    }
    case SchemaTable::users4:
        // The user's own profile is stored before the account has a name: under "".
        return !row.isNull (userColumn::name) && isEmptyOrHash (row.text (userColumn::imageHash));
    case SchemaTable::queueRefusals:
        return !row.text (0).empty() && row.isInteger (1); // a request's digest, a count
    default:
        return false;
    }
}

// Which of the carried tables a row found without its table's tree fits, by the number of values
// it holds and what they hold; nullopt for none of them (an older generation, info). The rows of a
// downloaded catalogue (presets_tmp, users_tmp) fit presets_4 and users_4: which table their
// pages are is told by the pages themselves (LibraryReader).
std::optional<SchemaTable> tableOfRow (const RowView& row)
{
    const int columns = row.storedColumns();
    for (const auto table : kSalvagedTables)
    {
        if (columns != columnCount (table) || !isWorthKeeping (table, row))
            continue;
        // A row found by its shape alone is carried only when it holds something: an author's name.
        if (table == SchemaTable::users4 && row.text (userColumn::name).empty())
            continue;
        // presets_2 has as many columns as presets_4 but its last one says "created", "private",
        // "loose" or "order...": this generation's says 0 or 1.
        if (table == SchemaTable::presets4)
        {
            const auto lastColumn = row.text (presetColumn::isPrivate);
            if (lastColumn != "0" && lastColumn != "1")
                continue;
        }
        return table;
    }
    return std::nullopt;
}
//==================================================================================================
// Writing into the fresh library

// The rows carried into the fresh file, in one transaction on a connection of its own (nothing
// else uses that file yet), each through a statement prepared once per table.
class Carrier
{
public:
    explicit Carrier (const juce::File& freshFile)
    {
        // Rows the fresh library drops (a factory row's old fields) leave nothing behind in it.
        if (sqlite3_open_v2 (freshFile.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
                SQLITE_OK ||
            !run ("PRAGMA secure_delete = ON;") || !run ("BEGIN IMMEDIATE;"))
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
        sqlite3_finalize (merge);
        if (inTransaction)
            sqlite3_exec (db, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close_v2 (db);
    }

    bool isWorking() const noexcept { return !failed && !aborted; }
    void abort() noexcept { aborted = true; }
    bool wasAborted() const noexcept { return aborted; }
    const juce::String& getError() const noexcept { return error; }
    int getErrorCode() const noexcept { return errorCode; }
    int getSystemError() const noexcept { return systemError; }
    SalvageCounts counts;

    // One row of a table, which passed isWorthKeeping; false once the carry failed or was asked
    // to stop. A preset or author carried already (the same row found twice, or in two copies of
    // the catalogue that cannot be told apart) keeps what came first, but for the fields only the
    // user writes: a tag, a rating and privacy come over from wherever they were set.
    bool carry (SchemaTable table, const RowView& row)
    {
        if (!isWorking())
            return false;
        auto* state = stateOf (table);
        if (state == nullptr)
            return false;

        const int columns = columnCount (table);
        const auto found = state->keyed ? state->keys.find (std::string (row.text (0))) : state->keys.end();
        const bool known = found != state->keys.end();
        if (known && found->second.carried && !mergeUserFields (table, row, found->second.rowId))
            return fail();
        if (!known || !found->second.carried)
        {
            auto* statement = known ? state->update : state->insert;
            sqlite3_reset (statement);
            for (int i = 0; i < columns; ++i)
                bindText (statement, i + 1, row.text (i));
            if (known)
                sqlite3_bind_int64 (statement, columns + 1, found->second.rowId);
            if (sqlite3_step (statement) != SQLITE_DONE)
                return fail();
            if (known)
                found->second.carried = true;
        }

        if (!known)
        {
            if (state->keyed)
                state->keys.emplace (std::string (row.text (0)), Key{sqlite3_last_insert_rowid (db), true});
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
    struct Key
    {
        juce::int64 rowId = 0;
        bool carried = false; // else the factory library's row, not yet given the old one's fields
    };

    struct TableState
    {
        sqlite3_stmt* insert = nullptr;
        sqlite3_stmt* update = nullptr;
        bool keyed = false;
        // Key (hash, user name) to rowid of the rows the table holds: the factory's and those
        // carried so far.
        std::unordered_map<std::string, Key> keys;
    };

    static void bindText (sqlite3_stmt* statement, int index, std::string_view text)
    {
        sqlite3_bind_text (statement, index, text.data() != nullptr ? text.data() : "", (int)text.size(),
                           SQLITE_TRANSIENT);
    }

    // A tag or rating the row carried first lacks comes from this one; private when either says so.
    bool mergeUserFields (SchemaTable table, const RowView& row, juce::int64 rowId)
    {
        if (table != SchemaTable::presets4)
            return true;
        if (merge == nullptr &&
            !prepare ("UPDATE presets_4 SET user_tag = CASE WHEN user_tag IS NULL OR user_tag IN ('', '" +
                          tagWord (0) +
                          "') THEN ?1 ELSE user_tag END, user_rating = CASE WHEN user_rating IS NULL OR "
                          "user_rating IN ('', 0) THEN ?2 ELSE user_rating END, private = CASE WHEN ?3 = '1' "
                          "THEN 1 ELSE private END WHERE rowid = ?4;",
                      merge))
            return false;
        sqlite3_reset (merge);
        bindText (merge, 1, row.text (presetColumn::userTag));
        bindText (merge, 2, row.text (presetColumn::userRating));
        bindText (merge, 3, row.text (presetColumn::isPrivate));
        sqlite3_bind_int64 (merge, 4, rowId);
        return sqlite3_step (merge) == SQLITE_DONE;
    }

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
                                        Key{sqlite3_column_int64 (keys, 0), false});
            }
            sqlite3_finalize (keys);
        }
        return &state;
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* merge = nullptr;
    bool inTransaction = false, failed = false, aborted = false;
    juce::String error;
    int errorCode = 0, systemError = 0;
    int rowsCarried = 0;
    std::map<SchemaTable, TableState> tables;
};

//==================================================================================================
// Reading the damaged file

// The live table whose columns a table has: the synchronisation's downloaded catalogue has the
// columns of the live one.
SchemaTable liveTableOf (SchemaTable table)
{
    if (table == SchemaTable::presetsTemporary)
        return SchemaTable::presets4;
    if (table == SchemaTable::usersTemporary)
        return SchemaTable::users4;
    return table;
}

bool isSalvaged (SchemaTable table)
{
    return std::find (std::begin (kSalvagedTables), std::end (kSalvagedTables), table) !=
           std::end (kSalvagedTables);
}

std::optional<SchemaTable> schemaTableNamed (std::string_view name)
{
    for (int t = 0; t <= static_cast<int> (SchemaTable::queueRefusals); ++t)
        if (name == getTableSchema (static_cast<SchemaTable> (t)).name)
            return static_cast<SchemaTable> (t);
    return std::nullopt;
}

// Which table the program wrote a schema entry for: by its name, else (the name damaged) by the
// statement, which the program wrote from its own definition: one that differs from exactly one
// table's by a few bytes is that table's. The statement never defines the columns.
std::optional<SchemaTable> schemaTableOf (std::string_view name, std::string_view sql)
{
    if (const auto named = schemaTableNamed (name))
        return named;
    constexpr int kFewBytes = 2;
    std::optional<SchemaTable> found;
    int matches = 0;
    for (int t = 0; t <= static_cast<int> (SchemaTable::queueRefusals); ++t)
    {
        auto statement = createTableStatement (static_cast<SchemaTable> (t)).toStdString();
        if (!statement.empty() && statement.back() == ';')
            statement.pop_back();
        if (statement.size() != sql.size())
            continue;
        int differing = 0;
        for (size_t i = 0; i < sql.size() && differing <= kFewBytes; ++i)
            differing += statement[i] != sql[i] ? 1 : 0;
        if (differing <= kFewBytes)
        {
            found = static_cast<SchemaTable> (t);
            ++matches;
        }
    }
    return matches == 1 ? found : std::nullopt;
}

// Rowids, looked up and added in any order, in little memory when they come in rising runs (as a
// table's rows do): a run of consecutive rowids takes the room of one.
class RowIdSet
{
public:
    bool contains (juce::int64 rowId) const
    {
        const auto run = std::upper_bound (runs.begin(), runs.end(), rowId,
                                           [] (juce::int64 id, const Run& r) { return id < r.first; });
        return (run != runs.begin() && rowId <= std::prev (run)->last) || others.count (rowId) != 0;
    }

    void add (juce::int64 rowId)
    {
        if (!runs.empty() && runs.back().last != std::numeric_limits<juce::int64>::max() &&
            rowId == runs.back().last + 1)
            runs.back().last = rowId;
        else if (runs.empty() || rowId > runs.back().last)
            runs.push_back ({rowId, rowId});
        else if (!contains (rowId))
            others.insert (rowId);
    }

    // How many rowids lie in (after, upTo].
    juce::int64 countWithin (juce::int64 after, juce::int64 upTo) const
    {
        juce::int64 count = 0;
        if (after >= upTo)
            return count;
        // The runs are rising and apart: those that reach past `after` follow one another.
        for (auto run = std::partition_point (runs.begin(), runs.end(),
                                              [after] (const Run& r) { return r.last <= after; });
             run != runs.end() && run->first <= upTo; ++run)
            count += juce::jmin (run->last, upTo) - juce::jmax (run->first, after + 1) + 1;
        for (auto id = others.upper_bound (after); id != others.end() && *id <= upTo; ++id)
            ++count;
        return count;
    }

    // The highest rowid, or nothing.
    std::optional<juce::int64> highest() const
    {
        std::optional<juce::int64> high;
        if (!runs.empty())
            high = runs.back().last;
        if (!others.empty() && (!high || *others.rbegin() > *high))
            high = *others.rbegin();
        return high;
    }

private:
    struct Run
    {
        juce::int64 first, last;
    };
    std::vector<Run> runs; // rising, apart
    std::set<juce::int64> others;
};

// The rows carried of a table without a key, by rowid and a hash of their values: a rowid read
// again is the same row read twice (a stale copy of its page) only when its values are the same;
// else it is another row whose rowid was damaged into this one's, and both are carried. Rows come
// in runs of rising rowids: four bytes of hash each.
class CarriedRows
{
public:
    static juce::uint32 hashOf (SchemaTable table, const RowView& row)
    {
        juce::uint64 hash = 14695981039346656037ull;
        const auto mix = [&hash] (juce::uint64 byte)
        {
            hash ^= byte;
            hash *= 1099511628211ull;
        };
        for (int i = 0; i < columnCount (table); ++i)
        {
            for (const char c : row.text (i))
                mix ((juce::uint8)c);
            mix (row.isNull (i) ? 0x100 : 0x101);
        }
        return (juce::uint32) (hash ^ (hash >> 32));
    }

    bool holds (juce::int64 rowId, juce::uint32 hash) const
    {
        const auto run = std::upper_bound (runs.begin(), runs.end(), rowId,
                                           [] (juce::int64 id, const Run& r) { return id < r.first; });
        if (run != runs.begin() && rowId <= std::prev (run)->last &&
            hashes[std::prev (run)->at + (size_t)(rowId - std::prev (run)->first)] == hash)
            return true;
        const auto [first, last] = others.equal_range (rowId);
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == hash)
                return true;
        return false;
    }

    void add (juce::int64 rowId, juce::uint32 hash)
    {
        if (!runs.empty() && runs.back().last != std::numeric_limits<juce::int64>::max() &&
            rowId == runs.back().last + 1)
            ++runs.back().last;
        else if (runs.empty() || rowId > runs.back().last)
            runs.push_back ({rowId, rowId, hashes.size()});
        else
        {
            others.emplace (rowId, hash);
            return;
        }
        hashes.push_back (hash);
    }

private:
    // Rising runs of consecutive rowids, each with the hashes of its rows from `at` on.
    struct Run
    {
        juce::int64 first, last;
        size_t at;
    };
    std::vector<Run> runs;
    std::deque<juce::uint32> hashes; // grows a block at a time, never copied whole
    std::multimap<juce::int64, juce::uint32> others;
};

// Whether one stretch of rowids lies within another.
bool liesWithin (const KeyStretch& inner, const KeyStretch& outer)
{
    return (!outer.hasLowerBound() || (inner.hasLowerBound() && inner.after >= outer.after)) &&
           (!outer.hasUpperBound() || (inner.hasUpperBound() && inner.upTo <= outer.upTo));
}

bool comesFirst (const KeyStretch& a, const KeyStretch& b)
{
    return a.hasLowerBound() && b.hasLowerBound() ? a.after < b.after
                                                  : !a.hasLowerBound() && b.hasLowerBound();
}

// A leaf page of a carried table, in the order its rows are carried.
struct LeafToRead
{
    juce::uint32 page = 0;
    KeyStretch keys;      // from its parents, or the rowids it holds
    bool byShape = false; // found without its table's tree: a row is taken only when its shape fits
    int rank = 0;         // its tree's turn: the table's own first, then those found by their pages
};

// A tree of table pages that no schema entry reaches: a subtree whose parent is damaged, a table
// whose schema entry is lost, or pages left by a table dropped or rows deleted that the freelist
// does not name.
struct OrphanTree
{
    TreeWalk walk;
    std::optional<SchemaTable> shape; // the carried table its rows fit (the live one for a copy)
    std::vector<KeyStretch> leafKeys; // each leaf's rowids (where none reads, what its parents give)
    std::vector<KeyStretch> claims;   // the rowids of each leaf whose rows read, in order
    std::vector<int> leafTables;      // per leaf, the carried tables some row of it fits (a bit each)
    int rows = 0;
};

int tableBit (SchemaTable table)
{
    const auto at = std::find (std::begin (kSalvagedTables), std::end (kSalvagedTables), table);
    return 1 << (int)(at - std::begin (kSalvagedTables));
}

// One carried table as read.
struct TableReading
{
    juce::uint32 root = 0;
    std::vector<LeafToRead> leaves;
    std::vector<WalkHole> holes;   // where its tree, or the trees found of it, could not be read
    std::vector<KeyStretch> spans; // without a schema: the rowids of each tree found of it
    int foundLeaves = 0;           // leaves found without its tree (its root held pointers when > 1)
    bool foundInterior = false;
    int smallestRow = 0; // the fewest bytes a row read holds
    int damagedRows = 0; // cells on its pages that do not read or hold what is never written
    RowIdSet carried;    // the rowids of the rows carried
    CarriedRows rows;    // and, where the table has no key, the rows under them
    RowIdSet damaged;    // the rowids of the cells that did not read, where they read
};

// Reads every carried table's rows into the carrier, from its own pages only, and then every row
// SQLite's own reading of the file adds: never fewer rows than SQLite still reads.
//
// Every table leaf page of the file is read once, whatever points at it. With the schema on the
// first page, the rows of the leaves an intact path from a table's root reaches are that table's,
// by the columns the program gave the table of that name (or, the name damaged, of that
// statement); a path is intact where each interior page reads whole with its keys rising within
// the stretch its parent gives it, and the leaf's rows are those the path points to (their rowids
// in its stretch, their number of values the table's). The rows of every other leaf (under a
// damaged interior page, one a damaged pointer no longer names, a table whose schema entry is
// damaged) are placed by their shape, each into the carried table whose columns and checks it
// fits; where the rowids lie where the synchronisation's downloaded copy lost pages, they are
// carried all the same (see below). A damaged interior page or schema row costs nothing but itself.
//
// Without the schema (a damaged first page), every tree of table pages is found that way and
// taken by the shape of its rows. Trees of one shape whose rowids overlap are the live table and
// its downloaded copy, which has the same columns, and nothing tells them apart for sure: both are
// carried, the one whose root page comes first (the live one, unless a compacting was skipped)
// first. A preset both hold keeps what came first but for the fields only the user writes (a tag, a
// rating, privacy), which come from wherever they were set: no row of the user's is lost.
//
// Pages on the freelist are never read: freed pages may still hold rows deleted before. Where the
// freelist's trunk is damaged, the pages it listed are read with the rest: the library frees pages
// with secure deletion (they hold nothing), and in a file of an older writer a deleted row coming
// back costs less than a whole table.
class LibraryReader
{
public:
    LibraryReader (const juce::File& damagedFile, const LibraryFile& fileToRead, Carrier& carrierToFill)
        : path (damagedFile), file (fileToRead),
          map (fileToRead, [] { return juce::Thread::currentThreadShouldExit(); }),
          leafReader (fileToRead, map), carrier (carrierToFill)
    {
    }

    void read()
    {
        if (!map.scan())
        {
            carrier.abort();
            return;
        }

        // An intact header's freelist is taken first: no tree, no overflow chain takes a free page.
        const bool freelistRead = file.hasIntactHeader() && map.takeFreelist();
        int owner = 1;
        schemaKnown = readSchema (map.walk (1, owner++, kSchemaColumns), owner);
        if (!freelistRead)
            map.takeFreelistTrunks();
        // Every table leaf is read once, whatever points at it: the trees no schema entry reaches,
        // then each leaf no walk took.
        for (const auto root : map.findOrphanRoots())
        {
            if (map.wasStopped())
                break;
            orphans.push_back (describeOrphan (map.walk (root, owner++)));
        }
        for (const auto leaf : map.findUnreadLeaves())
        {
            if (map.stopRequested())
                break;
            orphans.push_back (describeOrphan (map.walk (leaf, owner++)));
        }
        if (map.wasStopped())
        {
            carrier.abort();
            return;
        }

        // The library frees pages with secure deletion (a freed page holds nothing): where the
        // freelist's trunk is damaged, the pages no tree holds are read all the same. A file of an
        // older writer may then give a deleted row back, which costs less than a whole table.
        if (schemaKnown)
            attributeByHoles();
        else
            attributeByPlace();
        if (map.wasStopped())
        {
            carrier.abort();
            return;
        }

        std::vector<juce::uint32> holePages;
        for (const auto& tree : trees)
            for (const auto& hole : tree.walk.holes)
                holePages.push_back (hole.page);
        for (const auto& orphan : orphans)
            for (const auto& hole : orphan.walk.holes)
                holePages.push_back (hole.page);
        damagedPages = map.countDamagedPages (holePages);

        for (const auto table : kSalvagedTables)
            if (!carry (table))
                return;
        carrySqliteReading();
    }

    // What could not be read, per kind, never more than the file could hold.
    void addLosses (SalvageCounts& counts) const
    {
        const int usable = file.getUsableSize();
        for (const auto table : kSalvagedTables)
        {
            const auto found = tables.find (table);
            Loss loss;
            if (found != tables.end())
                loss = lossOf (found->second);
            else if (!schemaKnown && table != SchemaTable::queueAside && table != SchemaTable::queueRefusals)
                loss.uncounted = damagedPages > 0; // every library has it: its pages may be the damaged ones
            // The smallest cell of the table: its pointer, two varints and a byte per column.
            const auto mostRows = (juce::int64)file.getPageCount() * (usable / (columnCount (table) + 5));
            loss.rows = (int)juce::jmin ((juce::int64)loss.rows, mostRows);
            switch (table)
            {
            case SchemaTable::presets4:
                counts.unreadablePresets += loss.rows;
                counts.uncountedPresets = counts.uncountedPresets || loss.uncounted;
                break;
            case SchemaTable::users4:
                counts.unreadableUsers += loss.rows;
                counts.uncountedUsers = counts.uncountedUsers || loss.uncounted;
                break;
            case SchemaTable::queue2:
            case SchemaTable::queueAside:
                counts.unreadableRequests += loss.rows;
                counts.uncountedRequests = counts.uncountedRequests || loss.uncounted;
                break;
            default:
                break;
            }
        }
    }

private:
    struct SchemaTree
    {
        std::optional<SchemaTable> table;
        TreeWalk walk;
    };

    struct Loss
    {
        int rows = 0;
        bool uncounted = false;
    };

    // Reads the schema from the first page's tree and walks every table it names. False when it
    // does not read whole or names no catalogue: then no tree's table is known.
    bool readSchema (const TreeWalk& schemaWalk, int& owner)
    {
        if (!schemaWalk.holes.empty())
            return false;
        struct Entry
        {
            std::optional<SchemaTable> table;
            juce::int64 root = 0;
        };
        std::vector<Entry> entries;
        for (const auto& leaf : schemaWalk.leaves)
            leafReader.read (
                leaf.page,
                [&entries] (const StoredRow& row)
                {
                    const auto& v = row.values;
                    if (v.size() >= 5 && v[0].type == StoredValue::Type::text && v[0].bytes == "table" &&
                        v[1].type == StoredValue::Type::text && v[3].type == StoredValue::Type::integer)
                        entries.push_back ({schemaTableOf (v[1].bytes, v[4].bytes), v[3].integer});
                    return true;
                });
        const auto pages = (juce::int64)file.getPageCount();
        const auto isTree = [pages] (const Entry& e) { return e.root >= 2 && e.root <= pages; };
        if (std::none_of (entries.begin(), entries.end(),
                          [&] (const Entry& e) { return isTree (e) && e.table == SchemaTable::presets4; }))
            return false;

        for (const auto& entry : entries)
        {
            // An entry whose table nothing tells walks nothing: its pages are read by the shape of
            // their rows, as those of a table whose entry is lost are.
            if (!isTree (entry) || !entry.table)
                continue;
            SchemaTree tree{entry.table,
                            map.walk ((juce::uint32)entry.root, owner++, columnCount (*entry.table))};
            if (tree.table && isSalvaged (*tree.table))
            {
                auto& reading = tables[*tree.table];
                reading.root = tree.walk.root;
                reading.holes = tree.walk.holes;
                for (const auto& leaf : tree.walk.leaves)
                    reading.leaves.push_back ({leaf.page, leaf.keys, false, 0});
            }
            trees.push_back (std::move (tree));
        }
        return true;
    }

    // Each leaf's rowids and the tables its rows fit: a few rows of each leaf are looked at, and
    // the tree's shape is the table most of them fit.
    OrphanTree describeOrphan (TreeWalk walk)
    {
        OrphanTree orphan;
        orphan.walk = std::move (walk);
        std::map<SchemaTable, int> votes;
        int sampled = 0;
        for (const auto& leaf : orphan.walk.leaves)
        {
            juce::int64 lowest = 0, highest = 0;
            int cells = 0;
            int tablesOfLeaf = 0;
            if (!leafReader.rowIdRange (leaf.page, lowest, highest, cells))
            {
                orphan.leafKeys.push_back (leaf.keys);
                orphan.leafTables.push_back (tablesOfLeaf);
                continue;
            }
            orphan.rows += cells;
            // The rowids it holds: its parents' keys may be damaged ones.
            KeyStretch claim;
            claim.after = lowest == std::numeric_limits<juce::int64>::min() ? leaf.keys.after : lowest - 1;
            claim.upTo = highest;
            orphan.leafKeys.push_back (claim);
            orphan.claims.push_back (claim);
            int sampledHere = 0;
            leafReader.read (leaf.page,
                             [&] (const StoredRow& row)
                             {
                                 if (const auto table = tableOfRow (RowView (row)))
                                 {
                                     tablesOfLeaf |= tableBit (*table);
                                     if (sampled < kSampledRows)
                                         ++votes[*table];
                                 }
                                 ++sampled;
                                 return ++sampledHere < kSampledRows;
                             });
            orphan.leafTables.push_back (tablesOfLeaf);
        }
        sampled = juce::jmin (sampled, kSampledRows);
        for (const auto& [table, count] : votes)
            if (2 * count > sampled)
                orphan.shape = table;
        return orphan;
    }

    // The orphan's leaves that hold rows of the table (or, none of whose rows read, all of them
    // where its shape is the table's) become the table's, read after those of its own tree; so do
    // its holes where its shape is the table's, those at its open ends ending where the stretch it
    // was found in does.
    void attach (SchemaTable table, const OrphanTree& orphan, const KeyStretch& within, int rank)
    {
        auto& reading = tables[table];
        const bool ofShape = orphan.shape == table;
        for (size_t i = 0; i < orphan.walk.leaves.size(); ++i)
            if ((orphan.leafTables[i] & tableBit (table)) != 0 || (orphan.leafTables[i] == 0 && ofShape))
                reading.leaves.push_back ({orphan.walk.leaves[i].page, orphan.leafKeys[i], true, rank});
        if (!ofShape)
            return;
        for (auto hole : orphan.walk.holes)
        {
            if (!hole.keys.hasLowerBound())
                hole.keys.after = within.after;
            if (!hole.keys.hasUpperBound())
                hole.keys.upTo = within.upTo;
            reading.holes.push_back (hole);
        }
        reading.foundLeaves += (int)orphan.walk.leaves.size();
        reading.foundInterior = reading.foundInterior || orphan.walk.interiorPages > 0;
        if (!orphan.claims.empty())
            reading.spans.push_back (spanOf (orphan));
    }

    // The stretch of rowids all the orphan's leaves lie in.
    static KeyStretch spanOf (const OrphanTree& orphan)
    {
        KeyStretch span = orphan.claims.front();
        for (const auto& claim : orphan.claims)
        {
            if (!claim.hasLowerBound() || (span.hasLowerBound() && claim.after < span.after))
                span.after = claim.after;
            if (span.hasUpperBound() && (!claim.hasUpperBound() || claim.upTo > span.upTo))
                span.upTo = claim.upTo;
        }
        return span;
    }

    // The carried tables the orphan's rows fit.
    static int tablesOf (const OrphanTree& orphan)
    {
        int bits = orphan.shape ? tableBit (*orphan.shape) : 0;
        for (const auto leafBits : orphan.leafTables)
            bits |= leafBits;
        return bits;
    }

    // With the schema: an orphan tree's rows go to the tables whose shape they fit, each row by its
    // own; the stretch a tree of that shape lost that holds the orphan tells where its holes end.
    // Where both the live table and its downloaded copy lost such a stretch, or neither did (a
    // pointer damaged into another page's number), it is carried as the live table's all the
    // same: a row of the user's is never left behind. Each tree's holes are stretches apart: the
    // one that may hold an orphan is found by where it begins, in time linear in the file.
    void attributeByHoles()
    {
        struct TreeHoles
        {
            SchemaTable live;
            bool salvaged;
            std::vector<WalkHole> holes; // by where they begin
        };
        std::vector<TreeHoles> byTree;
        for (const auto& tree : trees)
        {
            if (!tree.table || tree.walk.holes.empty())
                continue;
            TreeHoles entry{liveTableOf (*tree.table), isSalvaged (*tree.table), {}};
            entry.holes.reserve (tree.walk.holes.size());
            entry.holes = tree.walk.holes;
            std::sort (entry.holes.begin(), entry.holes.end(),
                       [] (const WalkHole& a, const WalkHole& b) { return a.keys.after < b.keys.after; });
            byTree.push_back (std::move (entry));
            if (map.stopRequested())
                return;
        }

        int rank = 1;
        std::set<std::pair<SchemaTable, juce::uint32>> covered;
        for (const auto& orphan : orphans)
        {
            if (map.stopRequested())
                return;
            if (orphan.claims.empty())
                continue;
            const auto span = spanOf (orphan);
            const int bits = tablesOf (orphan);
            for (const auto table : kSalvagedTables)
            {
                if ((bits & tableBit (table)) == 0)
                    continue;
                const WalkHole* within = nullptr;
                bool withinLive = false;
                for (const auto& tree : byTree)
                {
                    if (tree.live != table)
                        continue;
                    // The last hole that begins where the orphan begins or before: the only one
                    // that may hold it.
                    auto after =
                        std::upper_bound (tree.holes.begin(), tree.holes.end(), span.after,
                                          [] (juce::int64 a, const WalkHole& h) { return a < h.keys.after; });
                    if (after == tree.holes.begin() || !liesWithin (span, std::prev (after)->keys))
                        continue;
                    // The live table's own stretch wins over the copy's.
                    if (within == nullptr || (tree.salvaged && !withinLive))
                    {
                        within = &*std::prev (after);
                        withinLive = tree.salvaged;
                    }
                }
                attach (table, orphan, within != nullptr ? within->keys : KeyStretch{}, rank);
                // A hole whose own page the orphan is: what it lost is what the orphan's holes lost.
                if (within != nullptr && withinLive && within->page == orphan.walk.root &&
                    orphan.shape == table)
                    covered.insert ({table, within->page});
            }
            ++rank;
        }
        for (const auto& [table, page] : covered)
        {
            auto& reading = tables[table];
            auto& holes = reading.holes;
            const auto root = reading.root;
            const auto coveredPage = page;
            holes.erase (std::remove_if (holes.begin(), holes.end(),
                                         [coveredPage, root] (const WalkHole& h)
                                         { return h.page == coveredPage && h.page != root; }),
                         holes.end());
        }
    }

    // Without the schema: trees are taken by their shape, the one whose root comes first first.
    void attributeByPlace()
    {
        std::vector<const OrphanTree*> ordered;
        for (const auto& orphan : orphans)
            if (tablesOf (orphan) != 0 && !orphan.claims.empty())
                ordered.push_back (&orphan);
        std::sort (ordered.begin(), ordered.end(),
                   [] (const OrphanTree* a, const OrphanTree* b) { return a->walk.root < b->walk.root; });
        int rank = 1;
        for (const auto* orphan : ordered)
        {
            if (map.stopRequested())
                return;
            const int bits = tablesOf (*orphan);
            for (const auto table : kSalvagedTables)
                if ((bits & tableBit (table)) != 0)
                    attach (table, *orphan, {}, rank);
            ++rank;
        }
    }

    // Carries the table's rows: those of its own tree, then those of the trees found of it. Each
    // cell stands alone; a waiting change read twice (a stale copy of its page) is carried once.
    // False when the carrier stopped.
    bool carry (SchemaTable table)
    {
        const auto found = tables.find (table);
        if (found == tables.end())
            return true;
        auto& reading = found->second;
        const bool keyed = table == SchemaTable::presets4 || table == SchemaTable::users4;
        if (keyed)
        {
            // The trees in turn: the first one's fields win.
            std::stable_sort (reading.leaves.begin(), reading.leaves.end(),
                              [] (const LeafToRead& a, const LeafToRead& b)
                              { return a.rank != b.rank ? a.rank < b.rank : comesFirst (a.keys, b.keys); });
        }
        else
        {
            // The rows in rowid order, wherever their leaves were found: the waiting changes keep
            // their order. A leaf's place is its lowest rowid (the stretch its parents give it may
            // be wider than its rows where a parent is damaged).
            std::vector<std::pair<juce::int64, size_t>> order;
            order.reserve (reading.leaves.size());
            for (size_t i = 0; i < reading.leaves.size(); ++i)
            {
                if (map.stopRequested())
                {
                    carrier.abort();
                    return false;
                }
                juce::int64 lowest = 0, highest = 0;
                int cells = 0;
                const auto& leaf = reading.leaves[i];
                if (!leafReader.rowIdRange (leaf.page, lowest, highest, cells))
                    lowest =
                        leaf.keys.hasLowerBound() ? leaf.keys.after : std::numeric_limits<juce::int64>::min();
                order.push_back ({lowest, i});
            }
            std::stable_sort (order.begin(), order.end(),
                              [&] (const auto& a, const auto& b)
                              {
                                  return a.first != b.first
                                             ? a.first < b.first
                                             : reading.leaves[a.second].rank < reading.leaves[b.second].rank;
                              });
            std::vector<LeafToRead> sorted;
            sorted.reserve (order.size());
            for (const auto& [lowest, i] : order)
                sorted.push_back (reading.leaves[i]);
            reading.leaves = std::move (sorted);
        }
        bool going = true;
        for (const auto& leaf : reading.leaves)
        {
            if (map.stopRequested())
            {
                carrier.abort();
                return false;
            }
            leafReader.read (
                leaf.page,
                [&] (const StoredRow& row)
                {
                    const RowView view (row);
                    // On a page found by its shape, a row that does not fit is no row of the
                    // table's (an author's profile without a name is one all the same).
                    if (leaf.byShape && !isWorthKeeping (table, view))
                        return true;
                    const auto bytes = (int)row.payload.size();
                    reading.smallestRow =
                        reading.smallestRow == 0 ? bytes : juce::jmin (reading.smallestRow, bytes);
                    const auto hash = keyed ? 0u : CarriedRows::hashOf (table, view);
                    if (!keyed && reading.rows.holds (row.rowId, hash))
                        return true;
                    if (!isWorthKeeping (table, view))
                    {
                        ++reading.damagedRows;
                        reading.damaged.add (row.rowId);
                        return true;
                    }
                    reading.carried.add (row.rowId);
                    if (!keyed)
                        reading.rows.add (row.rowId, hash);
                    going = carrier.carry (table, view);
                    return going;
                },
                [&] (const DamagedCell& cell)
                {
                    ++reading.damagedRows;
                    if (cell.rowIdKnown)
                        reading.damaged.add (cell.rowId);
                });
            if (!going)
                return false;
        }
        return true;
    }

    // SQLite's own reading of each table, by the program's columns: a row it yields that the pages
    // neither carried nor found damaged (a cell whose bytes are not all its own) and that passes
    // the checks is carried too. A stop is answered between two steps; no value longer than the
    // file is read.
    void carrySqliteReading()
    {
        auto uri = path.getFullPathName().replace ("%", "%25").replace ("?", "%3f").replace ("#", "%23");
        uri = "file:" + uri + "?immutable=1";
        sqlite3* db = nullptr;
        if (sqlite3_open_v2 (uri.toRawUTF8(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) !=
            SQLITE_OK)
        {
            sqlite3_close_v2 (db);
            return;
        }
        const auto fileBytes = (juce::int64)file.getPageCount() * file.getPageSize();
        sqlite3_limit (db, SQLITE_LIMIT_LENGTH,
                       (int)juce::jlimit ((juce::int64)1, (juce::int64)kMaxSqliteLength, fileBytes));
        sqlite3_exec (db, "PRAGMA cache_size = -512;", nullptr, nullptr, nullptr);
        sqlite3_progress_handler (
            db, 1000,
            [] (void* reader) { return static_cast<LibraryReader*> (reader)->map.stopRequested() ? 1 : 0; },
            this);

        StoredRow row;
        std::vector<std::string> texts;
        for (const auto table : kSalvagedTables)
        {
            if (map.wasStopped() || !carrier.isWorking())
                break;
            const auto& schema = getTableSchema (table);
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2 (db, ("SELECT rowid, * FROM " + tableName (table) + ";").toRawUTF8(), -1,
                                    &statement, nullptr) != SQLITE_OK)
            {
                sqlite3_finalize (statement);
                continue;
            }
            // The stored statement chooses the program's columns or nothing.
            bool ours = sqlite3_column_count (statement) == columnCount (table) + 1;
            for (int i = 0; ours && i < columnCount (table); ++i)
                ours =
                    std::strcmp (sqlite3_column_name (statement, i + 1), schema.columns[(size_t)i].name) == 0;
            const bool keyed = table == SchemaTable::presets4 || table == SchemaTable::users4;
            TableReading* reading = nullptr;
            if (const auto found = tables.find (table); found != tables.end())
                reading = &found->second;
            auto previousRowId = std::numeric_limits<juce::int64>::min();
            while (ours && sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto rowId = sqlite3_column_int64 (statement, 0);
                // A rowid the scan yields again (a damaged rowid made another's): its values tell
                // whether the pages carried that row.
                const bool yieldedAgain = rowId == previousRowId;
                previousRowId = rowId;
                if (reading != nullptr && (((keyed || !yieldedAgain) && reading->carried.contains (rowId)) ||
                                           reading->damaged.contains (rowId)))
                    continue;
                texts.resize ((size_t)columnCount (table));
                row.rowId = rowId;
                row.values.assign ((size_t)columnCount (table), {});
                for (int i = 0; i < columnCount (table); ++i)
                {
                    auto& value = row.values[(size_t)i];
                    switch (sqlite3_column_type (statement, i + 1))
                    {
                    case SQLITE_INTEGER:
                        value.type = StoredValue::Type::integer;
                        value.integer = sqlite3_column_int64 (statement, i + 1);
                        break;
                    case SQLITE_FLOAT:
                        value.type = StoredValue::Type::real;
                        value.real = sqlite3_column_double (statement, i + 1);
                        break;
                    case SQLITE_TEXT:
                    case SQLITE_BLOB:
                    {
                        value.type = sqlite3_column_type (statement, i + 1) == SQLITE_TEXT
                                         ? StoredValue::Type::text
                                         : StoredValue::Type::blob;
                        const auto* bytes = static_cast<const char*> (sqlite3_column_blob (statement, i + 1));
                        texts[(size_t)i].assign (bytes != nullptr ? bytes : "",
                                                 (size_t)sqlite3_column_bytes (statement, i + 1));
                        value.bytes = texts[(size_t)i];
                        break;
                    }
                    default:
                        break;
                    }
                }
                const RowView view (row);
                // A waiting change the pages carried is skipped only where its values are the
                // same: another whose rowid was damaged into its rowid is carried too.
                const auto hash = keyed ? 0u : CarriedRows::hashOf (table, view);
                if (!keyed && reading != nullptr && reading->rows.holds (rowId, hash))
                    continue;
                if (!isWorthKeeping (table, view))
                    continue;
                if (reading == nullptr)
                    reading = &tables[table];
                if (!keyed)
                {
                    reading->carried.add (rowId);
                    reading->rows.add (rowId, hash);
                }
                if (!carrier.carry (table, view))
                    break;
            }
            sqlite3_finalize (statement);
        }
        sqlite3_close_v2 (db);
        if (map.wasStopped())
            carrier.abort();
    }

    // The rows on damaged pages, as the rowids around them tell: exact where rows were only ever
    // added, else an upper bound, and never more than the damaged pages that could have held the
    // table's rows can hold.
    Loss lossOf (const TableReading& reading) const
    {
        const auto& rowIds = reading.carried;
        constexpr auto kHighest = std::numeric_limits<juce::int64>::max();
        juce::int64 estimate = 0;
        bool openEnded = false;
        juce::int64 pagesWithRows = 0;
        for (const auto& hole : reading.holes)
        {
            // A damaged root whose table was found in several pages held only pointers to them.
            const bool wasRoot =
                hole.page == reading.root && !hole.keys.hasLowerBound() && !hole.keys.hasUpperBound();
            const bool heldPointers = hole.level == WalkHole::Level::interior ||
                                      (wasRoot && (reading.foundLeaves > 1 || reading.foundInterior));
            pagesWithRows += heldPointers ? 0 : (int)juce::jmin (hole.pages, (juce::uint32)1000000000);

            const juce::int64 from =
                hole.keys.hasLowerBound() ? juce::jmax ((juce::int64)0, hole.keys.after) : 0;
            if (hole.keys.hasUpperBound())
            {
                const auto read = rowIds.countWithin (from, hole.keys.upTo);
                estimate += juce::jmax ((juce::int64)0, hole.keys.upTo - from - read);
            }
            else
            {
                openEnded = true;
                const auto read = rowIds.countWithin (from, kHighest);
                if (read > 0)
                    estimate += juce::jmax ((juce::int64)0, *rowIds.highest() - from - read);
            }
        }
        if (!schemaKnown)
        {
            // The rowids between the trees found of it that none of them holds.
            auto spans = reading.spans;
            std::sort (spans.begin(), spans.end(), comesFirst);
            juce::int64 previous = 0;
            for (const auto& span : spans)
            {
                if (span.hasLowerBound())
                    estimate += juce::jmax ((juce::int64)0, span.after - previous);
                if (span.hasUpperBound())
                    previous = juce::jmax (previous, span.upTo);
            }
            // Pages no tree points to may have held its rows past the last one found.
            openEnded = openEnded || damagedPages > 0;
        }

        // No page holds more rows than it holds of the smallest row read.
        pagesWithRows += damagedPages;
        const int usable = file.getUsableSize();
        const int smallestCell =
            reading.smallestRow > 0 ? juce::jmin (reading.smallestRow, usable - 35) + 4 : 8;
        const int cellsPerPage = juce::jmax (1, usable / smallestCell);
        const auto bound = juce::jmin (estimate, (juce::int64)pagesWithRows * cellsPerPage);
        Loss loss;
        loss.rows = (int)juce::jmin (bound + reading.damagedRows, (juce::int64)1000000000);
        loss.uncounted = openEnded && pagesWithRows > 0;
        return loss;
    }

    // The longest value SQLite's reading may hold (its own default limit).
    static constexpr juce::int64 kMaxSqliteLength = 1000000000;

    const juce::File path;
    const LibraryFile& file;
    PageMap map;
    LeafReader leafReader;
    Carrier& carrier;
    bool schemaKnown = false;
    std::vector<SchemaTree> trees;
    std::vector<OrphanTree> orphans;
    std::map<SchemaTable, TableReading> tables;
    int damagedPages = 0;
};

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
    if (const auto file = LibraryFile::open (damagedFile))
    {
        LibraryReader reader (damagedFile, *file, carrier);
        reader.read();
        reader.addLosses (carrier.counts);
    }
    else
    {
        carrier.counts.uncountedPresets = carrier.counts.uncountedUsers = carrier.counts.uncountedRequests =
            true;
    }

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
}

namespace
{
std::atomic<bool> secondNamesRefused{false};

// Where the folder allows no second names: a copy, read a piece at a time whatever the file's
// size, put in place whole, and only when the file it was read from is still the one the salvage
// read, under a name nothing took meanwhile (never renamed over one). Empty to try another name;
// an empty file when it fails (errno tells why).
std::optional<juce::File> keepCopyAside (const juce::File& databaseFile, const juce::File& aside,
                                         const std::function<bool()>& stillTheFileRead)
{
    reportSalvageStep (SalvageStep::copyingAside);
    // A hidden name the sweep of killed writes knows, should the process end before the rename.
    const auto copy = juce::TemporaryFile (databaseFile, juce::TemporaryFile::useHiddenFile).getFile();
    if (!copyFileAtomically (databaseFile, copy))
        return juce::File();
    if (stillTheFileRead && !stillTheFileRead())
    {
        copy.deleteFile();
        errno = ESTALE;
        return juce::File();
    }
    const auto from = copy.getFullPathName().toStdString(), to = aside.getFullPathName().toStdString();
    int renamed = ::renameat2 (AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    // A file system that cannot promise it is asked just before.
    if (renamed != 0 && errno == EINVAL)
    {
        if (aside.exists())
            errno = EEXIST;
        else
            renamed = ::rename (from.c_str(), to.c_str());
    }
    if (renamed == 0)
    {
        syncFolder (aside.getParentDirectory());
        return aside;
    }
    const int cause = errno;
    copy.deleteFile();
    errno = cause;
    if (cause == EEXIST)
        return std::nullopt;
    return juce::File();
}
} // namespace

ScopedNoSecondNames::ScopedNoSecondNames()
{
    secondNamesRefused = true;
}

ScopedNoSecondNames::~ScopedNoSecondNames()
{
    secondNamesRefused = false;
}

juce::File keepDamagedFileAside (const juce::File& databaseFile,
                                 const std::function<bool()>& stillTheFileRead)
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
        if (!secondNamesRefused &&
            ::link (databaseFile.getFullPathName().toRawUTF8(), aside.getFullPathName().toRawUTF8()) == 0)
        {
            syncFolder (folder);
            return aside;
        }
        if (errno == EEXIST)
            continue;

        if (const auto copied = keepCopyAside (databaseFile, aside, stillTheFileRead))
            return *copied;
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