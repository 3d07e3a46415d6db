#include "presets/library/LibrarySalvage.h"

#include "presets/library/AtomicFile.h"
#include "presets/library/LibraryPages.h"
#include "presets/library/QueuedRequest.h"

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
#include <cstring>
#include <limits>
#include <map>
#include <optional>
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
// A row as read, by the columns of the table it is carried into: at the positions its table's
// definition gives them, or in the order they are stored. NULL, and a column the stored row
// lacks, read as ""; numbers read as SQLite gives them as text.
class RowView
{
public:
    explicit RowView (const StoredRow& storedRow, const std::vector<int>* columnPositions = nullptr)
        : row (storedRow), positions (columnPositions)
    {
    }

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

    bool isInteger (int column) const
    {
        const auto* stored = value (column);
        return stored != nullptr && stored->type == StoredValue::Type::integer;
    }

private:
    const StoredValue* value (int column) const
    {
        if (column < 0 || column >= kWidestTable)
            return nullptr;
        const int position = positions == nullptr
                                 ? column
                                 : ((size_t)column < positions->size() ? (*positions)[(size_t)column] : -1);
        return position >= 0 && position < (int)row.values.size() ? &row.values[(size_t)position] : nullptr;
    }

    const StoredRow& row;
    const std::vector<int>* positions;
    mutable std::array<std::array<char, 32>, kWidestTable> numbers;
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

// The names of a CREATE TABLE statement's columns, in their order; empty when it does not read.
std::vector<std::string> columnNamesOf (std::string_view sql)
{
    const auto open = sql.find ('(');
    const auto close = sql.rfind (')');
    if (open == std::string_view::npos || close == std::string_view::npos || close <= open)
        return {};
    std::vector<std::string> names;
    const auto addName = [&names] (std::string_view part)
    {
        while (!part.empty() && std::isspace ((unsigned char)part.front()))
            part.remove_prefix (1);
        size_t length = 0;
        while (length < part.size() && !std::isspace ((unsigned char)part[length]))
            ++length;
        auto name = part.substr (0, length);
        if (name.size() >= 2 && (name.front() == '"' || name.front() == '`' || name.front() == '['))
            name = name.substr (1, name.size() - 2);
        names.emplace_back (name);
    };
    int depth = 0;
    size_t start = open + 1;
    for (size_t i = open + 1; i < close; ++i)
    {
        const char c = sql[i];
        if (c == '\'')
            i = juce::jmin (sql.find ('\'', i + 1), close); // a quoted default: no separator in it
        else if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        else if (c == ',' && depth == 0)
        {
            addName (sql.substr (start, i - start));
            start = i + 1;
        }
    }
    addName (sql.substr (start, close - start));
    return names;
}

// Whether two stretches of rowids share one; whether one lies within the other.
bool overlap (const KeyStretch& a, const KeyStretch& b)
{
    const bool aEndsBefore = a.hasUpperBound() && b.hasLowerBound() && a.upTo <= b.after;
    const bool bEndsBefore = b.hasUpperBound() && a.hasLowerBound() && b.upTo <= a.after;
    return !aEndsBefore && !bEndsBefore;
}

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
    int rows = 0;
};

// One carried table as read.
struct TableReading
{
    std::vector<int> positions; // where its columns lie in the stored rows, by its definition
    bool hasPositions = false;
    juce::uint32 root = 0;
    std::vector<LeafToRead> leaves;
    std::vector<WalkHole> holes;   // where its tree, or the trees found of it, could not be read
    std::vector<KeyStretch> spans; // without a schema: the rowids of each tree found of it
    int foundLeaves = 0;           // leaves found without its tree (its root held pointers when > 1)
    bool foundInterior = false;
    int smallestRow = 0;       // the fewest bytes a row read holds
    int damagedRows = 0;       // cells on intact pages that do not read
    int ambiguousRows = 0;     // rows on pages that may be this table's or a download's
    juce::int64 lastRowId = 0; // the last row read
    bool anyRow = false;
    std::vector<juce::int64> rowIds; // with holes: every row read, in order
};

// Reads every carried table's rows into the carrier, from its own pages only.
//
// With the schema on the first page, each table is read from its own tree. When a tree cannot be
// walked through (a damaged root or interior page), the trees of table pages that no schema entry
// reaches are looked at: one whose rows fit the table's columns and whose rowids lie where the
// table's tree lost its pages is the table's, unless they lie where another table of the same
// columns (the synchronisation's downloaded copy) lost pages too: such pages could be either's and
// are not carried.
//
// Without the schema (a damaged first page), every tree of table pages is found that way and
// taken by the shape of its rows. Trees of one shape whose rowids do not overlap are one table's;
// two that overlap are the live table and its downloaded copy, which has the same columns: the
// live one is the one made first, and so the one whose root page comes first (each compacting
// lays the tables out in the order they were made, and a download always makes its copy after
// the live table). More than two of one shape that overlap cannot be told apart: none of them is
// carried, and the message counts their rows as not read.
//
// Pages on the freelist are never read: freed pages may still hold rows deleted before.
class LibraryReader
{
public:
    LibraryReader (const LibraryFile& fileToRead, Carrier& carrierToFill)
        : file (fileToRead), map (fileToRead), leafReader (fileToRead), carrier (carrierToFill)
    {
    }

    void read()
    {
        if (!map.scan ([] { return juce::Thread::currentThreadShouldExit(); }))
        {
            carrier.abort();
            return;
        }

        int owner = 1;
        schemaKnown = readSchema (map.walk (1, owner++), owner);
        if (!map.takeFreelist())
            map.takeFreelistTrunks();
        for (const auto root : map.findOrphanRoots())
        {
            if (orphans.size() % 256 == 255 && juce::Thread::currentThreadShouldExit())
            {
                carrier.abort();
                return;
            }
            orphans.push_back (describeOrphan (map.walk (root, owner++)));
        }

        if (schemaKnown)
            attributeByHoles();
        else
            attributeByPlace();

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
    }

    // What could not be read, per kind.
    void addLosses (SalvageCounts& counts) const
    {
        for (const auto table : kSalvagedTables)
        {
            const auto found = tables.find (table);
            Loss loss;
            if (found != tables.end())
                loss = lossOf (found->second);
            else if (!schemaKnown && table != SchemaTable::queueAside && table != SchemaTable::queueRefusals)
                loss.uncounted = damagedPages > 0; // every library has it: its pages may be the damaged ones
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
            std::string name, sql;
            juce::int64 root = 0;
        };
        std::vector<Entry> entries;
        for (const auto& leaf : schemaWalk.leaves)
            leafReader.read (leaf.page,
                             [&entries] (const StoredRow& row)
                             {
                                 const auto& v = row.values;
                                 if (v.size() >= 5 && v[0].type == StoredValue::Type::text &&
                                     v[0].bytes == "table" && v[1].type == StoredValue::Type::text &&
                                     v[3].type == StoredValue::Type::integer)
                                     entries.push_back (
                                         {std::string (v[1].bytes), std::string (v[4].bytes), v[3].integer});
                                 return true;
                             });
        const auto pages = (juce::int64)file.getPageCount();
        const auto isTree = [pages] (const Entry& e) { return e.root >= 2 && e.root <= pages; };
        if (std::none_of (entries.begin(), entries.end(),
                          [&] (const Entry& e)
                          { return isTree (e) && e.name == getTableSchema (SchemaTable::presets4).name; }))
            return false;

        for (const auto& entry : entries)
        {
            if (!isTree (entry))
                continue;
            SchemaTree tree{schemaTableNamed (entry.name), map.walk ((juce::uint32)entry.root, owner++)};
            if (tree.table && isSalvaged (*tree.table))
            {
                auto& reading = tables[*tree.table];
                reading.root = tree.walk.root;
                reading.holes = tree.walk.holes;
                for (const auto& leaf : tree.walk.leaves)
                    reading.leaves.push_back ({leaf.page, leaf.keys, false});
                const auto names = columnNamesOf (entry.sql);
                if (!names.empty())
                {
                    reading.hasPositions = true;
                    for (const auto& column : getTableSchema (*tree.table).columns)
                    {
                        const auto at = std::find (names.begin(), names.end(), column.name);
                        reading.positions.push_back (at != names.end() ? (int)(at - names.begin()) : -1);
                    }
                }
            }
            trees.push_back (std::move (tree));
        }
        return true;
    }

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
            if (!leafReader.rowIdRange (leaf.page, lowest, highest, cells))
            {
                orphan.leafKeys.push_back (leaf.keys);
                continue;
            }
            orphan.rows += cells;
            KeyStretch claim;
            claim.after = leaf.keys.hasLowerBound() || lowest == std::numeric_limits<juce::int64>::min()
                              ? leaf.keys.after
                              : lowest - 1;
            claim.upTo = leaf.keys.hasUpperBound() ? leaf.keys.upTo : highest;
            orphan.leafKeys.push_back (claim);
            orphan.claims.push_back (claim);
            if (sampled < kSampledRows)
                leafReader.read (leaf.page,
                                 [&] (const StoredRow& row)
                                 {
                                     if (const auto table = tableOfRow (RowView (row)))
                                         ++votes[*table];
                                     return ++sampled < kSampledRows;
                                 });
        }
        for (const auto& [table, count] : votes)
            if (2 * count > sampled)
                orphan.shape = table;
        return orphan;
    }

    // The orphan's leaves and holes become the table's; holes at the orphan's open ends end where
    // the stretch it was found in does.
    void attach (SchemaTable table, const OrphanTree& orphan, const KeyStretch& within)
    {
        auto& reading = tables[table];
        for (size_t i = 0; i < orphan.walk.leaves.size(); ++i)
            reading.leaves.push_back ({orphan.walk.leaves[i].page, orphan.leafKeys[i], true});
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
            reading.spans.push_back ({orphan.claims.front().after, orphan.claims.back().upTo});
    }

    // With the schema: an orphan tree is the one table of its shape whose lost stretches hold it.
    void attributeByHoles()
    {
        for (const auto& orphan : orphans)
        {
            if (!orphan.shape || orphan.claims.empty())
                continue;
            const SchemaTree* owner = nullptr;
            const WalkHole* within = nullptr;
            int candidates = 0;
            for (const auto& tree : trees)
            {
                if (!tree.table || liveTableOf (*tree.table) != *orphan.shape)
                    continue;
                const WalkHole* holding = nullptr;
                for (const auto& hole : tree.walk.holes)
                    if (std::all_of (orphan.claims.begin(), orphan.claims.end(),
                                     [&] (const KeyStretch& claim) { return liesWithin (claim, hole.keys); }))
                        holding = &hole;
                if (holding == nullptr)
                    continue;
                ++candidates;
                owner = &tree;
                within = holding;
            }
            if (candidates == 1 && isSalvaged (*owner->table))
                attach (*owner->table, orphan, within->keys);
            else if (candidates > 1)
                tables[*orphan.shape].ambiguousRows += orphan.rows;
        }
    }

    // Without the schema: trees are taken by their shape and their place.
    void attributeByPlace()
    {
        std::map<SchemaTable, std::vector<const OrphanTree*>> byShape;
        for (const auto& orphan : orphans)
            if (orphan.shape && !orphan.claims.empty())
                byShape[*orphan.shape].push_back (&orphan);

        for (const auto& [shape, found] : byShape)
        {
            // Every leaf's rowids, with its tree, in order: a tree's own leaves never overlap.
            std::vector<std::pair<KeyStretch, const OrphanTree*>> claims;
            for (const auto* orphan : found)
                for (const auto& claim : orphan->claims)
                    claims.push_back ({claim, orphan});
            std::sort (claims.begin(), claims.end(),
                       [] (const auto& a, const auto& b) { return comesFirst (a.first, b.first); });
            bool overlapping = false;
            for (size_t i = 0; i < claims.size() && !overlapping; ++i)
                for (size_t j = i + 1; j < claims.size() && overlap (claims[i].first, claims[j].first); ++j)
                    overlapping = overlapping || claims[i].second != claims[j].second;

            auto& reading = tables[shape];
            if (!overlapping)
            {
                for (const auto* orphan : found)
                    attach (shape, *orphan, {});
            }
            else if (found.size() == 2)
            {
                attach (shape, *(found[0]->walk.root < found[1]->walk.root ? found[0] : found[1]), {});
            }
            else
            {
                for (const auto* orphan : found)
                    reading.ambiguousRows += orphan->rows;
            }
        }
    }

    // Carries the table's rows in rowid order, each once. False when the carrier stopped.
    bool carry (SchemaTable table)
    {
        const auto found = tables.find (table);
        if (found == tables.end())
            return true;
        auto& reading = found->second;
        std::stable_sort (reading.leaves.begin(), reading.leaves.end(),
                          [] (const LeafToRead& a, const LeafToRead& b)
                          { return comesFirst (a.keys, b.keys); });
        const auto* positions = reading.hasPositions ? &reading.positions : nullptr;
        // The rows read are counted against the holes; a table without holes needs none of them.
        const bool keepRowIds = !reading.holes.empty();
        bool going = true;
        for (const auto& leaf : reading.leaves)
        {
            leafReader.read (
                leaf.page,
                [&] (const StoredRow& row)
                {
                    const auto bytes = (int)row.payload.size();
                    reading.smallestRow =
                        reading.smallestRow == 0 ? bytes : juce::jmin (reading.smallestRow, bytes);
                    if (reading.anyRow && row.rowId <= reading.lastRowId)
                        return true; // read already
                    if (leaf.byShape && tableOfRow (RowView (row)) != table)
                        return true;
                    reading.anyRow = true;
                    reading.lastRowId = row.rowId;
                    if (keepRowIds)
                        reading.rowIds.push_back (row.rowId);
                    going = carrier.carry (table, RowView (row, leaf.byShape ? nullptr : positions));
                    return going;
                },
                [&] { ++reading.damagedRows; });
            if (!going)
                return false;
        }
        return true;
    }

    // The rows on damaged pages, as the rowids around them tell: exact where rows were only ever
    // added, else an upper bound, and never more than the damaged pages that could have held the
    // table's rows can hold.
    Loss lossOf (const TableReading& reading) const
    {
        const auto& rowIds = reading.rowIds;
        juce::int64 estimate = 0;
        bool openEnded = false;
        int pagesWithRows = 0;
        for (const auto& hole : reading.holes)
        {
            // A damaged root whose table was found in several pages held only pointers to them.
            const bool wasRoot =
                hole.page == reading.root && !hole.keys.hasLowerBound() && !hole.keys.hasUpperBound();
            const bool heldPointers = hole.level == WalkHole::Level::interior ||
                                      (wasRoot && (reading.foundLeaves > 1 || reading.foundInterior));
            pagesWithRows += heldPointers ? 0 : 1;

            const juce::int64 from =
                hole.keys.hasLowerBound() ? juce::jmax ((juce::int64)0, hole.keys.after) : 0;
            const auto first = std::upper_bound (rowIds.begin(), rowIds.end(), from);
            if (hole.keys.hasUpperBound())
            {
                const auto read = std::upper_bound (rowIds.begin(), rowIds.end(), hole.keys.upTo) - first;
                estimate += juce::jmax ((juce::int64)0, hole.keys.upTo - from - (juce::int64)read);
            }
            else
            {
                openEnded = true;
                const auto read = rowIds.end() - first;
                if (read > 0)
                    estimate += juce::jmax ((juce::int64)0, rowIds.back() - from - (juce::int64)read);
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
        loss.rows =
            (int)juce::jmin (bound, (juce::int64)1000000000) + reading.damagedRows + reading.ambiguousRows;
        loss.uncounted = openEnded && pagesWithRows > 0;
        return loss;
    }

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
        LibraryReader reader (*file, carrier);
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

        // The folder allows no second names: a copy, put in place whole, read a piece at a time
        // whatever the file's size.
        if (!copyFileAtomically (databaseFile, aside))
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