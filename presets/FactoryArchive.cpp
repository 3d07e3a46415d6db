/*
 * Unpacks the factory library from a zip held in memory. A first pass classifies every entry and
 * refuses the whole archive if any entry is unexpected or if it holds other than exactly one
 * database entry, so nothing is written from an archive that fails the check. A second pass writes
 * the database to the given target and each hashed file into the presets folder, each through
 * writeFileAtomically, skipping folder entries and reporting progress after each file.
 */
#include "presets/FactoryArchive.h"

#include "presets/PresetFiles.h"

#include <memory>

namespace tw
{

namespace
{
// Far above anything the factory library holds; a larger entry is damage, not content.
constexpr juce::int64 kMaxEntryBytes = 64 * 1024 * 1024;

constexpr const char* kDatabaseEntry = "presets.db";

bool isHexDigit (juce::juce_wchar c) noexcept
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The file type stored in the top four bits of a Unix archive's attributes: 0 when the archive
// records none, 8 regular file, 4 folder; anything else (a link, a device) is refused.
constexpr juce::uint32 kTypeNone = 0x0, kTypeFolder = 0x4, kTypeRegular = 0x8;

juce::uint32 fileType (const juce::ZipFile::ZipEntry& entry) noexcept
{
    // The Unix mode sits in the high 16 bits of the external attributes, so its type is the top
    // four bits: 0x81A40000 gives 8, a regular file.
    return (entry.externalFileAttributes >> 28) & 0xfu;
}
} // namespace

ArchiveEntryKind classifyArchiveEntry (const juce::ZipFile::ZipEntry& entry)
{
    const auto type = fileType (entry);
    if (entry.isSymbolicLink || (type != kTypeNone && type != kTypeRegular && type != kTypeFolder))
        return ArchiveEntryKind::refused;
    // A negative size is what a damaged or unreadable size field yields.
    if (entry.uncompressedSize < 0 || entry.uncompressedSize > kMaxEntryBytes)
        return ArchiveEntryKind::refused;

    const juce::String& name = entry.filename;
    const bool isFolderType = type == kTypeFolder;

    if (name == kDatabaseEntry && !isFolderType)
        return ArchiveEntryKind::database;

    // "h/" or "h/h/"
    if ((name.length() == 2 || name.length() == 4) && name.endsWithChar ('/') && isHexDigit (name[0]) &&
        name[1] == '/' && (name.length() == 2 || isHexDigit (name[2])) && entry.uncompressedSize == 0)
        return ArchiveEntryKind::folder;

    // "h/h/<hash>.dat", the folders being the hash's first two digits.
    if (!isFolderType && name.length() == 4 + 32 + 4 && name[1] == '/' && name[3] == '/' &&
        name.endsWith (".dat"))
    {
        const juce::String hash = name.substring (4, 36);
        // The folders must repeat the hash's first two digits, as "3/f/3fa….dat".
        if (isContentHash (hash) && name[0] == hash[0] && name[2] == hash[1])
            return ArchiveEntryKind::hashedFile;
    }
    return ArchiveEntryKind::refused;
}

namespace
{
bool readEntry (juce::ZipFile& zip, int index, juce::MemoryBlock& out)
{
    const auto* entry = zip.getEntry (index);
    std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));
    if (entry == nullptr || stream == nullptr)
        return false;

    // One byte more than declared shows an entry longer than it says.
    out.reset();
    // A stream that delivers fewer or more bytes than declared both fail the size comparison.
    stream->readIntoMemoryBlock (out, static_cast<ssize_t> (entry->uncompressedSize + 1));
    return static_cast<juce::int64> (out.getSize()) == entry->uncompressedSize;
}
} // namespace

juce::Result unpackFactoryArchive (const FactoryArchive& archive, const juce::File& presetsFolder,
                                   const juce::File& databaseTarget, const std::function<void (float)>& onProgress)
{
    if (archive.isEmpty())
        return juce::Result::fail ("The plug-in carries no factory library.");

    juce::MemoryInputStream input (archive.data, archive.size, false);
    juce::ZipFile zip (input);

    int databaseEntries = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto kind = entry != nullptr ? classifyArchiveEntry (*entry) : ArchiveEntryKind::refused;
        if (kind == ArchiveEntryKind::refused)
            return juce::Result::fail ("The factory library holds an entry it may not: " +
                                       (entry != nullptr ? entry->filename : juce::String()));
        if (kind == ArchiveEntryKind::database)
            ++databaseEntries;
    }
    // Zero database entries and duplicates are both refused.
    if (databaseEntries != 1)
        return juce::Result::fail ("The factory library holds no single preset database.");

    if (!presetsFolder.createDirectory())
        return juce::Result::fail ("Cannot create " + presetsFolder.getFullPathName());

    juce::MemoryBlock bytes;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        // The first pass proved every entry present and accepted, so the pointer is dereferenced
        // directly.
        const auto& entry = *zip.getEntry (i);
        const auto kind = classifyArchiveEntry (entry);
        if (kind == ArchiveEntryKind::folder)
            continue;

        const juce::File target = kind == ArchiveEntryKind::database
                                      ? databaseTarget
                                      : getHashedFile (presetsFolder, entry.filename.substring (4, 36));
        if (!readEntry (zip, i, bytes))
            return juce::Result::fail ("The factory library is damaged: " + entry.filename);
        if (!writeFileAtomically (target, bytes.getData(), bytes.getSize()))
            return juce::Result::fail ("Cannot write " + target.getFullPathName());
        if (onProgress)
            onProgress ((float) (i + 1) / (float) zip.getNumEntries());
    }
    return juce::Result::ok();
}

} // namespace tw
