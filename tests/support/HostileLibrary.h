#pragma once

#include "core/events/EventDispatcher.h"
#include "presets/library/Database.h"
#include "presets/library/QueuedRequest.h"

#include <juce_core/juce_core.h>

#include <sqlite3.h>

#include <cstring>

namespace tw::test
{

// A library file made to hurt a salvage, for the tests and benchmarks of one: a file of the
// current tables, at most 32 KiB, whose queue holds kHostileLibraryChanges waiting changes and
// `hostileCells` cells more that each claim almost a gigabyte, their overflow pointer naming a
// page that names itself.

constexpr int kHostileLibraryChanges = 12;

// Writes it as `file` (replaced), using `folder` (which must hold no presets.db) to build it. True
// when it was written whole.
inline bool writeHostileLibrary (const juce::File& folder, const juce::File& file, int hostileCells)
{
    {
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, folder);
        if (db.createCurrentTables() != 0)
            return false;
        TableRows queue{SchemaTable::queue2, {}};
        for (int i = 0; i < kHostileLibraryChanges; ++i)
            queue.rows.push_back (
                {RequestKind::setRating, md5Hex ("hostile " + juce::String (i)), "value", "3"});
        if (db.insertRows ({queue}) != 0)
            return false;
    }
    const auto built = getDatabaseFile (folder);
    int pageSize = 0, root = 0;
    {
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2 (built.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) ==
                SQLITE_OK &&
            sqlite3_prepare_v2 (
                db,
                "SELECT (SELECT page_size FROM pragma_page_size), rootpage FROM sqlite_schema "
                "WHERE name = 'queue_2';",
                -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step (statement) == SQLITE_ROW)
        {
            pageSize = sqlite3_column_int (statement, 0);
            root = sqlite3_column_int (statement, 1);
        }
        sqlite3_finalize (statement);
        sqlite3_close_v2 (db);
    }
    juce::MemoryBlock bytes;
    if (pageSize < 1024 || root < 2 || !built.loadFileAsData (bytes) || !built.deleteFile())
        return false;

    // A page at the end that names itself as the next one.
    const auto loopPage = (juce::uint32) (bytes.getSize() / (size_t)pageSize + 1);
    bytes.setSize ((size_t)loopPage * (size_t)pageSize, true);
    auto* data = static_cast<juce::uint8*> (bytes.getData());
    const auto putBe32 = [] (juce::uint8* p, juce::uint32 value)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) (value >> (24 - 8 * i));
    };
    putBe32 (data + 28, loopPage); // the header's page count
    putBe32 (data + (size_t)(loopPage - 1) * (size_t)pageSize, loopPage);

    // Each cell: about 999,999,000 bytes of which the page holds the least SQLite keeps on it, a
    // record of one text that long, and the pointer to the looping page.
    auto* page = data + (size_t)(root - 1) * (size_t)pageSize;
    if (page[0] != 0x0d)
        return false;
    const int minLocal = (pageSize - 12) * 32 / 255 - 23;
    juce::uint64 claim = 999999000;
    while (minLocal + (juce::int64) ((claim - (juce::uint64)minLocal) % (juce::uint64) (pageSize - 4)) <=
           pageSize - 35)
        ++claim;
    const int cellBytes = 5 + 2 + minLocal + 4;
    int cells = page[3] << 8 | page[4];
    int contentStart = page[5] << 8 | page[6];
    for (int n = 0; n < hostileCells; ++n)
    {
        const int offset = contentStart - cellBytes;
        if (offset < 8 + 2 * (cells + 1))
            return false;
        auto* cell = page + offset;
        std::memset (cell, 0, (size_t)cellBytes);
        for (int i = 0; i < 5; ++i)
            cell[i] = (juce::uint8) (((claim >> (7 * (4 - i))) & 0x7f) | (i < 4 ? 0x80 : 0));
        const int rowId = 1000 + n; // after every change: two bytes
        cell[5] = (juce::uint8) (0x80 | (rowId >> 7));
        cell[6] = (juce::uint8) (rowId & 0x7f);
        auto* record = cell + 7;
        record[0] = 6; // the header's size, then one text's serial type as a five-byte varint
        const juce::uint64 serial = 2 * (claim - 6) + 13;
        for (int i = 0; i < 5; ++i)
            record[1 + i] = (juce::uint8) (((serial >> (7 * (4 - i))) & 0x7f) | (i < 4 ? 0x80 : 0));
        putBe32 (cell + 7 + minLocal, loopPage);
        page[8 + 2 * cells] = (juce::uint8) (offset >> 8);
        page[9 + 2 * cells] = (juce::uint8) (offset & 0xff);
        ++cells;
        contentStart = offset;
    }
    page[3] = (juce::uint8) (cells >> 8);
    page[4] = (juce::uint8) (cells & 0xff);
    page[5] = (juce::uint8) (contentStart >> 8);
    page[6] = (juce::uint8) (contentStart & 0xff);
    return bytes.getSize() <= 32768 && file.replaceWithData (bytes.getData(), bytes.getSize());
}

} // namespace tw::test
