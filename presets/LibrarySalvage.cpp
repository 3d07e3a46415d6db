#include "presets/LibrarySalvage.h"

#include "presets/PresetFiles.h"
#include "presets/QueuedRequest.h"

#include <sqlite3.h>

#include <limits>

namespace tw
{

namespace
{
// The tables worth carrying into a fresh library, in the order they are carried.
constexpr SchemaTable kSalvagedTables[] = {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2,
                                           SchemaTable::queueAside, SchemaTable::queueRefusals};

// Statements one damaged table may cost at most: a few per damaged stretch of rows.
constexpr int kMaxStatementsPerTable = 200000;

constexpr juce::int64 kLowestRowId = std::numeric_limits<juce::int64>::min();
constexpr juce::int64 kHighestRowId = std::numeric_limits<juce::int64>::max();

// "file:" URI of the file, opened immutable: SQLite takes no lock, writes nothing and leaves a
// journal beside the file as it is (a hot journal would otherwise be played back into the file
// that is kept for the user).
juce::String immutableUri (const juce::File& file)
{
    juce::String uri ("file:");
    const auto path = file.getFullPathName();
    const char* bytes = path.toRawUTF8();
    for (const char* c = bytes; *c != 0; ++c)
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

bool isWorthKeeping (SchemaTable table, const juce::StringArray& row)
{
    switch (table)
    {
    case SchemaTable::presets4:
        return isContentHash (row[presetColumn::hash]);
    case SchemaTable::queue2:
    case SchemaTable::queueAside:
        for (const auto* kind :
             {&RequestKind::newPreset, &RequestKind::setPublic, &RequestKind::setTag, &RequestKind::setRating,
              &RequestKind::deletePreset, &RequestKind::setUserInfo})
            if (row[0] == *kind)
                return true;
        return false;
    case SchemaTable::users4:
    case SchemaTable::queueRefusals:
        return row[0].isNotEmpty(); // a user name, a request's digest
    default:
        return false;
    }
}

// Reads one table of the damaged file in rowid order, one row per statement, so that a page that
// fails costs only the rows on it.
class TableReader
{
public:
    TableReader (sqlite3* connection, SchemaTable tableToRead) : db (connection), table (tableToRead) {}

    std::vector<juce::StringArray> readAll()
    {
        const juce::String sql = "SELECT rowid, " + columnList (table) + " FROM " + tableName (table) +
                                 " WHERE rowid >= ? ORDER BY rowid LIMIT 1;";
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) != SQLITE_OK)
        {
            sqlite3_finalize (statement);
            return {}; // no such table, or its definition does not read
        }

        juce::int64 from = kLowestRowId;
        while (statementsLeft > 0)
        {
            const auto step = nextFrom (from);
            if (step == Step::end)
                break;
            if (step == Step::row)
            {
                if (isWorthKeeping (table, currentRow))
                    rows.push_back (currentRow);
                if (currentRowId == kHighestRowId)
                    break;
                from = currentRowId + 1;
                continue;
            }
            if (!skipUnreadable (from))
                break;
        }
        sqlite3_finalize (statement);
        return std::move (rows);
    }

private:
    enum class Step
    {
        row,
        end,
        failed
    };

    // The first row whose rowid is the given one or greater. (Looking for the first one above a
    // rowid would miss the row just after a damaged page: the search for the rowid that ends
    // that page leads into it.)
    Step nextFrom (juce::int64 from)
    {
        --statementsLeft;
        sqlite3_reset (statement);
        sqlite3_bind_int64 (statement, 1, from);
        const int result = sqlite3_step (statement);
        if (result == SQLITE_DONE)
            return Step::end;
        if (result != SQLITE_ROW)
            return Step::failed;

        currentRowId = sqlite3_column_int64 (statement, 0);
        currentRow.clear();
        for (int i = 1; i < sqlite3_column_count (statement); ++i)
        {
            const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, i));
            currentRow.add (text != nullptr
                                ? juce::String::fromUTF8 (text, sqlite3_column_bytes (statement, i))
                                : juce::String());
        }
        // A damaged page can answer with a row that does not follow the last one.
        return currentRowId >= from ? Step::row : Step::failed;
    }

    // Reading on from `from` failed: finds the lowest rowid from which reading works again
    // (doubling the distance, then halving it) and goes on from there. False when nothing after
    // it reads.
    bool skipUnreadable (juce::int64& from)
    {
        juce::int64 failing = from;
        juce::int64 working = failing;
        for (juce::int64 distance = 1;;
             distance = distance > kHighestRowId / 2 ? kHighestRowId : distance * 2)
        {
            const juce::int64 candidate =
                failing > kHighestRowId - distance ? kHighestRowId : failing + distance;
            if (statementsLeft <= 0)
                return false;
            if (nextFrom (candidate) != Step::failed)
            {
                working = candidate;
                break;
            }
            if (candidate == kHighestRowId)
                return false;
            failing = candidate;
        }
        while (working - failing > 1 && statementsLeft > 0)
        {
            const juce::int64 middle = failing + (working - failing) / 2;
            if (nextFrom (middle) == Step::failed)
                failing = middle;
            else
                working = middle;
        }
        from = working;
        return true;
    }

    sqlite3* db;
    SchemaTable table;
    sqlite3_stmt* statement = nullptr;
    int statementsLeft = kMaxStatementsPerTable;
    juce::int64 currentRowId = 0;
    juce::StringArray currentRow;
    std::vector<juce::StringArray> rows;
};
} // namespace

std::vector<SalvagedTable> readSalvageableRows (const juce::File& damagedFile)
{
    std::vector<SalvagedTable> tables;
    sqlite3* connection = nullptr;
    if (sqlite3_open_v2 (immutableUri (damagedFile).toRawUTF8(), &connection,
                         SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK)
    {
        sqlite3_close_v2 (connection);
        return tables;
    }
    for (const auto table : kSalvagedTables)
    {
        auto rows = TableReader (connection, table).readAll();
        if (!rows.empty())
            tables.push_back ({table, std::move (rows)});
    }
    sqlite3_close_v2 (connection);
    return tables;
}

} // namespace tw
