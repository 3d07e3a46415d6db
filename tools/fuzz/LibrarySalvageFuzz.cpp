// A libFuzzer target of the library salvage: the page reader and the carry into a fresh library,
// on files of any bytes. Built only when asked (TW_FUZZ, clang; tools/fuzz-library-salvage.sh).
//
// An input that begins as a SQLite file does is salvaged as it is. Any other input is a list of
// edits (a 3-byte offset and a byte, 4 bytes each) of a small library grown as a user grows one
// (presets, waiting changes and authors in turns, some spilling onto overflow pages), so that
// most runs reach deep into the trees.

#include "core/events/EventDispatcher.h"
#include "presets/library/Database.h"
#include "presets/library/LibrarySalvage.h"
#include "presets/library/QueuedRequest.h"

#include <cstdint>
#include <cstring>

namespace
{
using namespace tw;

juce::File scratch;
juce::MemoryBlock grown, empty;

juce::MemoryBlock libraryBytes (bool withRows)
{
    const auto folder = scratch.getChildFile (withRows ? "grown" : "empty");
    {
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, folder);
        db.createCurrentTables();
        for (int turn = 0; withRows && turn < 3; ++turn)
        {
            TableRows presets{SchemaTable::presets4, {}}, users{SchemaTable::users4, {}},
                queue{SchemaTable::queue2, {}};
            for (int i = 0; i < 30; ++i)
            {
                const auto hash = md5Hex ("fuzz " + juce::String (30 * turn + i));
                presets.rows.push_back ({hash, "", "Own " + juce::String (i), "", "2014-01-01", "untagged",
                                         "untagged", "0", "0", "0", "1", i % 2 == 0 ? "1" : "0"});
                queue.rows.push_back ({RequestKind::setTag, hash, "value", "basic"});
            }
            for (int i = 0; i < 5; ++i)
                users.rows.push_back ({"Author " + juce::String (5 * turn + i),
                                       juce::String::repeatedString ("teaser ", i == 2 ? 900 : 3), "", "", "",
                                       "", ""});
            queue.rows.push_back (
                {RequestKind::setUserInfo, "", "teaser", juce::String::repeatedString ("w", 6000)});
            db.insertRows ({presets, users, queue});
        }
    }
    juce::MemoryBlock bytes;
    getDatabaseFile (folder).loadFileAsData (bytes);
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
