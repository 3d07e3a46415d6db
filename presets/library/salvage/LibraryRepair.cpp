#include "presets/library/salvage/LibraryRepair.h"

#include "presets/library/PresetFiles.h"

#include <memory>

namespace tw
{

namespace
{
// Far above anything the factory library holds.
constexpr juce::int64 kMaxEntryBytes = 64 * 1024 * 1024;

bool isHexDigitName (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.length() == 1 && name.containsOnly ("0123456789abcdef");
}

// ".<32 hex digits>.dat.XXXXXX": the hidden sibling writeFileAtomically writes a file into.
bool isUnfinishedHashedFile (const juce::File& file)
{
    const auto name = file.getFileName();
    return name.length() == 1 + 32 + 4 + 7 && name.startsWithChar ('.') &&
           isContentHash (name.substring (1, 33)) && name.substring (33, 38) == ".dat.";
}

// ".presets_temp<hex>.db", its journal and the sibling it was being written into: a first use's
// or a salvage's fresh library before it takes presets.db's name.
bool isUnfinishedDatabase (const juce::File& file)
{
    return file.getFileName().startsWith (".presets_temp") && file.getFileName().contains (".db");
}

bool removeIfOlder (const juce::File& file, juce::Time olderThan)
{
    return file.getLastModificationTime() < olderThan && file.deleteFile();
}

juce::String entryName (const juce::String& hash)
{
    return hash.substring (0, 1) + "/" + hash.substring (1, 2) + "/" + hash + ".dat";
}
} // namespace

int sweepUnfinishedWrites (const juce::File& presetsFolder, juce::Time olderThan)
{
    int removed = 0;
    for (const auto& file : presetsFolder.findChildFiles (juce::File::findFiles, false, ".presets_temp*"))
        if (isUnfinishedDatabase (file) && removeIfOlder (file, olderThan))
            ++removed;

    for (const auto& first : presetsFolder.findChildFiles (juce::File::findDirectories, false, "*"))
    {
        if (!isHexDigitName (first))
            continue;
        // A folder's time is taken before its leftovers go, which makes it new again.
        const auto firstTime = first.getLastModificationTime();
        for (const auto& second : first.findChildFiles (juce::File::findDirectories, false, "*"))
        {
            if (!isHexDigitName (second))
                continue;
            const auto secondTime = second.getLastModificationTime();
            for (const auto& file : second.findChildFiles (juce::File::findFiles, false, ".*"))
                if (isUnfinishedHashedFile (file) && removeIfOlder (file, olderThan))
                    ++removed;
            // deleteFile removes an empty folder and nothing else.
            if (secondTime < olderThan &&
                second.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0 &&
                second.deleteFile())
                ++removed;
        }
        if (firstTime < olderThan &&
            first.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*") == 0 && first.deleteFile())
            ++removed;
    }
    return removed;
}

bool restoreFromFactoryArchive (const FactoryArchive& archive, const juce::File& presetsFolder,
                                const juce::String& hash)
{
    if (archive.isEmpty() || !isContentHash (hash))
        return false;
    juce::MemoryInputStream input (archive.data, archive.size, false);
    juce::ZipFile zip (input);
    const int index = zip.getIndexOfFileName (entryName (hash));
    const auto* entry = zip.getEntry (index);
    if (entry == nullptr || classifyArchiveEntry (*entry) != ArchiveEntryKind::hashedFile ||
        entry->uncompressedSize > kMaxEntryBytes)
        return false;

    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    if (stream == nullptr)
        return false;
    juce::MemoryBlock bytes;
    stream->readIntoMemoryBlock (bytes, (ssize_t)entry->uncompressedSize + 1);
    // Only what the hash names is written: a damaged archive repairs nothing.
    if ((juce::int64)bytes.getSize() != entry->uncompressedSize ||
        (presetHash (bytes) != hash && imageHash (bytes) != hash))
        return false;
    return writeFileAtomically (getHashedFile (presetsFolder, hash), bytes.getData(), bytes.getSize());
}

int restoreDamagedFactoryFiles (const FactoryArchive& archive, const juce::File& presetsFolder)
{
    // A folder that cannot be written to is not unpacked over again at every start.
    if (archive.isEmpty() || !presetsFolder.hasWriteAccess())
        return 0;
    juce::MemoryInputStream input (archive.data, archive.size, false);
    juce::ZipFile zip (input);
    int restored = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        if (entry == nullptr || classifyArchiveEntry (*entry) != ArchiveEntryKind::hashedFile)
            continue;
        const auto file = getHashedFile (presetsFolder, entry->filename.substring (4, 36));
        if ((!file.exists() || (file.existsAsFile() && file.getSize() != entry->uncompressedSize)) &&
            restoreFromFactoryArchive (archive, presetsFolder, entry->filename.substring (4, 36)))
            ++restored;
    }
    return restored;
}

} // namespace tw
