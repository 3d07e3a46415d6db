// A libFuzzer target of the library salvage: the page reader and the carry into a fresh library,
// on files of any bytes. Built only when asked (TW_FUZZ, clang; tools/fuzz-library-salvage.sh).
//
// An input that begins as a SQLite file does is salvaged as it is: no crash, no memory error, no
// hang. Any other input is a list of edits (a 3-byte offset and a byte, 4 bytes each) of a small
// library grown as a user grows one (presets, waiting and set-aside changes and authors in turns,
// some spilling onto overflow pages), so that most runs reach deep into the trees; its salvage is
// compared with SQLite's own reading of the damaged file, in the process, as the differential tests
// compare (SQLite's recovery, a process of its own per file, is left to them):
// - every row of a carried table that SQLite reads of the damaged file as the intact file holds it
//   is carried, as often;
// - no more rows are carried that the intact file does not hold than bytes were edited (a byte of
//   a row's own changes that row, and nothing tells it from one the program wrote);
// - the counts of rows not read, per kind, are at least the intact rows missing from what was
//   carried (a row carried changed stands for its original), unless the salvage says an unknown
//   number.
// A failed comparison prints the table and the row and aborts.

#include "presets/library/DatabaseSchema.h"
#include "presets/library/QueuedRequest.h"
#include "presets/library/salvage/LibrarySalvage.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

namespace
{
using namespace tw;

juce::File scratch;
juce::MemoryBlock grown, empty;

// The tables compared: the catalogue, the authors, the waiting and the set-aside changes.
constexpr SchemaTable kCompared[] = {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2,
                                     SchemaTable::queueAside};
using TableRows = std::map<SchemaTable, std::multiset<std::string>>;
TableRows intactRows;

// Every row of the compared tables as SQLite reads them in a file (through a read-only connection
// that leaves a damaged file's journal alone): its columns' texts, NULL as "", joined by a unit
// separator. A statement that fails gives what it read.
TableRows rowsOf (const juce::File& file)
{
    TableRows rows;
    sqlite3* db = nullptr;
    const auto uri =
        "file:" + file.getFullPathName().replace ("%", "%25").replace ("?", "%3f").replace ("#", "%23") +
        "?immutable=1";
    sqlite3_open_v2 (uri.toRawUTF8(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    for (const auto table : kCompared)
    {
        auto& texts = rows[table];
        juce::StringArray parts;
        for (const auto& column : getTableSchema (table).columns)
            parts.add ("ifnull(" + juce::String (column.name) + ", '')");
        const auto sql =
            "SELECT " + parts.joinIntoString (" || char(31) || ") + " FROM " + tableName (table) + ";";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto* text = static_cast<const char*> (sqlite3_column_blob (statement, 0));
                texts.insert (
                    std::string (text != nullptr ? text : "", (size_t)sqlite3_column_bytes (statement, 0)));
            }
        sqlite3_finalize (statement);
    }
    sqlite3_close_v2 (db);
    return rows;
}

[[noreturn]] void fail (SchemaTable table, const char* what, const std::string& row = {})
{
    std::fprintf (stderr, "%s: %s%s%.120s\n", tableName (table).toRawUTF8(), what, row.empty() ? "" : ": ",
                  row.c_str());
    std::abort();
}

// The comparisons above, of a salvage of `damaged` (`edits` bytes edited) into `salvaged`.
void compareWithSqlite (const juce::File& damaged, const juce::File& salvaged, const SalvageCounts& counts,
                        size_t edits)
{
    const auto read = rowsOf (damaged);
    const auto carried = rowsOf (salvaged);
    std::map<SchemaTable, int> lost;
    for (const auto table : kCompared)
    {
        const auto& original = intactRows.at (table);
        const auto& given = read.at (table);
        const auto& kept = carried.at (table);
        for (auto row = given.begin(); row != given.end(); row = given.upper_bound (*row))
            if (kept.count (*row) < std::min (given.count (*row), original.count (*row)))
                fail (table, "SQLite reads it as written, the salvage did not carry it", *row);
        int missing = 0, changed = 0;
        for (auto row = original.begin(); row != original.end(); row = original.upper_bound (*row))
            missing += (int)(original.count (*row) - std::min (original.count (*row), kept.count (*row)));
        for (const auto& row : kept)
            changed += original.count (row) == 0 ? 1 : 0;
        if ((size_t)changed > edits)
            fail (table, "more rows carried that the intact file does not hold than bytes edited");
        lost[table] = std::max (0, missing - changed);
    }
    const auto countsNoLess = [] (SchemaTable table, int count, bool uncounted, int lostRows)
    {
        if (!uncounted && count < lostRows)
            fail (table, "rows lost beyond the count of rows not read",
                  std::to_string (lostRows) + " lost, the count says " + std::to_string (count));
    };
    countsNoLess (SchemaTable::presets4, counts.unreadablePresets, counts.uncountedPresets,
                  lost[SchemaTable::presets4]);
    countsNoLess (SchemaTable::users4, counts.unreadableUsers, counts.uncountedUsers,
                  lost[SchemaTable::users4]);
    countsNoLess (SchemaTable::queue2, counts.unreadableRequests, counts.uncountedRequests,
                  lost[SchemaTable::queue2] + lost[SchemaTable::queueAside]);
}

// A content hash's form, different for each n.
juce::String hashOf (int n)
{
    return juce::String::toHexString ((juce::int64)n * 7919 + 1).paddedLeft ('0', 16) +
           juce::String::toHexString ((juce::int64)n * 104729 + 3).paddedLeft ('0', 16);
}

// A library of the current tables, through SQLite alone (the fuzzer links only the salvage).
juce::MemoryBlock libraryBytes (bool withRows)
{
    const auto file = scratch.getChildFile (withRows ? "grown.db" : "empty.db");
    file.deleteFile();
    sqlite3* db = nullptr;
    sqlite3_open (file.getFullPathName().toRawUTF8(), &db);
    const auto run = [db] (const juce::String& sql)
    { sqlite3_exec (db, sql.toRawUTF8(), nullptr, nullptr, nullptr); };
    run ("PRAGMA secure_delete = ON;");
    for (const auto table : {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2,
                             SchemaTable::info, SchemaTable::queueAside})
        run (createTableStatement (table));
    const auto insert = [db] (SchemaTable table, const juce::StringArray& values)
    {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2 (db,
                            ("INSERT INTO " + tableName (table) + "(" + columnList (table) + ") VALUES(" +
                             parameterList (columnCount (table)) + ");")
                                .toRawUTF8(),
                            -1, &statement, nullptr);
        for (int i = 0; i < columnCount (table); ++i)
            sqlite3_bind_text (statement, i + 1, values[i].toRawUTF8(), -1,
                               SQLITE_TRANSIENT); // "" past the end
        sqlite3_step (statement);
        sqlite3_finalize (statement);
    };
    for (int turn = 0; withRows && turn < 3; ++turn)
    {
        run ("BEGIN;");
        for (int i = 0; i < 30; ++i)
        {
            const auto hash = hashOf (30 * turn + i);
            insert (SchemaTable::presets4, {hash, "", "Own " + juce::String (i), "", "2014-01-01", "untagged",
                                            "untagged", "0", "0", "0", "1", i % 2 == 0 ? "1" : "0"});
            insert (SchemaTable::queue2, {RequestKind::setTag, hash, "value", "basic"});
        }
        for (int i = 0; i < 5; ++i)
            insert (SchemaTable::users4,
                    {"Author " + juce::String (5 * turn + i),
                     juce::String::repeatedString ("teaser ", i == 2 ? 900 : 3), "", "", "", "", ""});
        insert (SchemaTable::queue2,
                {RequestKind::setUserInfo, "", "teaser", juce::String::repeatedString ("w", 6000)});
        for (int i = 0; i < 3; ++i)
        {
            juce::StringArray aside{RequestKind::setRating, hashOf (30 * turn + i), "value", "3"};
            while (aside.size() < 2 * kQueueColumnPairs)
                aside.add ({});
            aside.add ("refused " + juce::String (turn));
            insert (SchemaTable::queueAside, aside);
        }
        run ("COMMIT;");
    }
    sqlite3_close (db);
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("tw-salvage-fuzz-" + juce::String (juce::Time::currentTimeMillis()));
    scratch.createDirectory();
    std::atexit ([] { scratch.deleteRecursively(); });
    grown = libraryBytes (true);
    empty = libraryBytes (false);
    intactRows = rowsOf (scratch.getChildFile ("grown.db"));
    for (const auto table : kCompared)
        if (intactRows[table].empty())
            fail (table, "the grown library holds no rows of it");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock damaged;
    const bool isWholeFile = size >= 16 && std::memcmp (data, "SQLite format 3", 16) == 0;
    if (isWholeFile)
        damaged.append (data, size);
    else
    {
        damaged = grown;
        auto* bytes = static_cast<uint8_t*> (damaged.getData());
        for (size_t i = 0; i + 4 <= size; i += 4)
        {
            const size_t offset =
                ((size_t)data[i] << 16 | (size_t)data[i + 1] << 8 | data[i + 2]) % damaged.getSize();
            bytes[offset] = data[i + 3];
        }
    }
    const auto damagedFile = scratch.getChildFile ("damaged.db");
    const auto freshFile = scratch.getChildFile ("fresh.db");
    damagedFile.replaceWithData (damaged.getData(), damaged.getSize());
    freshFile.replaceWithData (empty.getData(), empty.getSize());
    const auto outcome = carryDamagedLibrary (damagedFile, freshFile);
    if (outcome.result != SalvageResult::carried)
        fail (SchemaTable::presets4, "the salvage did not carry");
    if (!isWholeFile)
        compareWithSqlite (damagedFile, freshFile, outcome.counts, size / 4);
    return 0;
}
