// A libFuzzer target of the library salvage: the page reader and the carry into a fresh library,
// on files of any bytes. Built only when asked (TW_FUZZ, clang; tools/fuzz-library-salvage.sh).
//
// An input that begins as a SQLite file does is salvaged as it is. Any other input is a list of
// edits (a 3-byte offset and a byte, 4 bytes each) of a small library grown as a user grows one
// (presets, waiting changes and authors in turns, some spilling onto overflow pages), so that
// most runs reach deep into the trees.

#include "presets/library/DatabaseSchema.h"
#include "presets/library/salvage/LibrarySalvage.h"
#include "presets/library/QueuedRequest.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>

namespace
{
using namespace tw;

juce::File scratch;
juce::MemoryBlock grown, empty;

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
    for (const auto table :
         {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2, SchemaTable::info})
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
            sqlite3_bind_text (statement, i + 1, values[i].toRawUTF8(), -1, SQLITE_TRANSIENT);
        sqlite3_step (statement);
        sqlite3_finalize (statement);
    };
    for (int turn = 0; withRows && turn < 3; ++turn)
    {
        run ("BEGIN;");
        for (int i = 0; i < 30; ++i)
        {
            const auto n = (juce::int64) (30 * turn + i);
            const auto hash = juce::String::toHexString (n * 7919 + 1).paddedLeft ('0', 16) +
                              juce::String::toHexString (n * 104729 + 3).paddedLeft ('0', 16);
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
    grown = libraryBytes (true);
    empty = libraryBytes (false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock damaged;
    if (size >= 16 && std::memcmp (data, "SQLite format 3", 16) == 0)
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
    carryDamagedLibrary (damagedFile, freshFile);
    return 0;
}
