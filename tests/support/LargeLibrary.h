#pragma once

#include "core/events/EventDispatcher.h"
#include "presets/library/Database.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <unistd.h>

namespace tw::test
{

// Preset libraries of a user who has saved many presets, for the tests and benchmarks of opening
// one: a real presets.db of the current tables holding `presets` presets of the user's own (rows
// only, no files), made once per process in a folder of its own and copied where it is needed.

// The content hash of generated preset number n.
inline juce::String largeLibraryHash (int n)
{
    return md5Hex ("large library preset " + juce::String (n));
}

// Writes presets.db into the presets folder (created): true when it was written whole.
inline bool writeLargeLibrary (const juce::File& presetsFolder, int presets)
{
    EventDispatcherAudio dispatcher;
    Database database (dispatcher, presetsFolder);
    if (database.createCurrentTables() != 0)
        return false;
    TableRows table{SchemaTable::presets4, {}};
    table.rows.reserve ((size_t)presets);
    for (int n = 0; n < presets; ++n)
        table.rows.push_back ({largeLibraryHash (n), "", "Own Sweep " + juce::String (n), "", "2020-01-01",
                               "untagged", "untagged", "0", "0", "0", "1", "1"});
    return database.insertRows ({table}) == 0;
}

// Overwrites one page in the middle of the file with junk, as a damaged disk sector would:
// SQLite's check of the whole file then finds the library damaged. True when it was written.
inline bool damageMiddlePage (const juce::File& databaseFile)
{
    juce::MemoryBlock bytes;
    if (!databaseFile.loadFileAsData (bytes) || bytes.getSize() < 100)
        return false;
    // The page size is the header's big-endian 16-bit field at offset 16 (1 stands for 65536).
    const auto* header = static_cast<const uint8_t*> (bytes.getData());
    const size_t field = ((size_t)header[16] << 8) | header[17];
    const size_t pageSize = field == 1 ? 65536 : field;
    const size_t pages = pageSize > 0 ? bytes.getSize() / pageSize : 0;
    if (pages < 8)
        return false;
    std::memset (static_cast<char*> (bytes.getData()) + (pages / 2) * pageSize, 0x5a, pageSize);
    return databaseFile.replaceWithData (bytes.getData(), bytes.getSize());
}

// A copy of a library of `presets` presets (damaged in the middle when asked) in the presets
// folder, which must not hold one yet. Each kind is made once per process. True when copied.
inline bool copyLargeLibrary (const juce::File& presetsFolder, int presets, bool damaged)
{
    static juce::CriticalSection madeLock;
    static juce::File made[2];
    const juce::ScopedLock sl (madeLock);
    auto& source = made[damaged ? 1 : 0];
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("tw-large-library-" + juce::String ((int)::getpid()) +
                                           (damaged ? "-damaged-" : "-whole-") + juce::String (presets));
    if (source != folder)
    {
        folder.deleteRecursively();
        if (!writeLargeLibrary (folder, presets) || (damaged && !damageMiddlePage (getDatabaseFile (folder))))
            return false;
        source = folder;
        // Gone when the process ends normally.
        static struct Remover
        {
            ~Remover()
            {
                for (auto& f : made)
                    f.deleteRecursively();
            }
        } remover;
    }
    return presetsFolder.createDirectory() &&
           getDatabaseFile (source).copyFileTo (getDatabaseFile (presetsFolder));
}

} // namespace tw::test
