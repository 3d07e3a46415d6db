#include "presets/library/FactoryArchive.h"

#include "presets/library/PresetFiles.h"

#include <array>
#include <cerrno>
#include <memory>
#include <optional>
#include <vector>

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
    return (entry.externalFileAttributes >> 28) & 0xfu;
}
} // namespace

ArchiveEntryKind classifyArchiveEntry (const juce::ZipFile::ZipEntry& entry)
{
    const auto type = fileType (entry);
    if (entry.isSymbolicLink || (type != kTypeNone && type != kTypeRegular && type != kTypeFolder))
        return ArchiveEntryKind::refused;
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
    stream->readIntoMemoryBlock (out, static_cast<ssize_t> (entry->uncompressedSize + 1));
    return static_cast<juce::int64> (out.getSize()) == entry->uncompressedSize;
}

juce::uint32 crc32Of (const juce::MemoryBlock& bytes)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t{};
        for (juce::uint32 n = 0; n < 256; ++n)
        {
            auto c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) != 0 ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    juce::uint32 crc = 0xffffffffu;
    const auto* data = static_cast<const juce::uint8*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        crc = table[(crc ^ data[i]) & 0xffu] ^ (crc >> 8);
    return crc ^ 0xffffffffu;
}

// What the archive's central directory records of an entry that the framework's reader does not
// give: its raw name and its checksum.
struct DirectoryEntry
{
    juce::MemoryBlock rawName;
    juce::uint32 crc = 0;
};

juce::uint32 readLE (const juce::uint8* p, int bytes)
{
    juce::uint32 value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | p[i];
    return value;
}

// The central directory's entries in order; nullopt when it cannot be read.
std::optional<std::vector<DirectoryEntry>> readCentralDirectory (const FactoryArchive& archive)
{
    const auto* data = static_cast<const juce::uint8*> (archive.data);
    const size_t size = archive.size;
    constexpr size_t kEndRecordSize = 22;
    if (size < kEndRecordSize)
        return std::nullopt;

    // The end record lies within the last 64 KiB (its comment is at most that long).
    size_t end = size - kEndRecordSize;
    const size_t lowest = size > kEndRecordSize + 0xffff ? size - kEndRecordSize - 0xffff : 0;
    while (readLE (data + end, 4) != 0x06054b50u)
    {
        if (end == lowest)
            return std::nullopt;
        --end;
    }
    const auto count = readLE (data + end + 10, 2);
    size_t at = readLE (data + end + 16, 4);

    std::vector<DirectoryEntry> entries;
    for (juce::uint32 i = 0; i < count; ++i)
    {
        constexpr size_t kHeaderSize = 46;
        if (at + kHeaderSize > size || readLE (data + at, 4) != 0x02014b50u)
            return std::nullopt;
        const size_t nameLength = readLE (data + at + 28, 2);
        const size_t extraLength = readLE (data + at + 30, 2);
        const size_t commentLength = readLE (data + at + 32, 2);
        if (at + kHeaderSize + nameLength > size)
            return std::nullopt;
        entries.push_back (
            {juce::MemoryBlock (data + at + kHeaderSize, nameLength), readLE (data + at + 16, 4)});
        at += kHeaderSize + nameLength + extraLength + commentLength;
    }
    return entries;
}

bool holdsNul (const juce::MemoryBlock& name)
{
    for (size_t i = 0; i < name.getSize(); ++i)
        if (name[i] == 0)
            return true;
    return false;
}
} // namespace

UnpackOutcome unpackFactoryArchive (const FactoryArchive& archive, const juce::File& presetsFolder,
                                    const juce::File& databaseTarget, juce::Array<juce::File>* written,
                                    const std::function<void (float)>& onProgress,
                                    const std::function<bool()>& shouldStop)
{
    const auto fail = [] (const juce::String& why, int systemError = 0) {
        return UnpackOutcome{UnpackEnd::failed, why, systemError};
    };
    if (archive.isEmpty())
        return fail ("The plug-in carries no factory library.");

    juce::MemoryInputStream input (archive.data, archive.size, false);
    juce::ZipFile zip (input);
    const auto directory = readCentralDirectory (archive);
    if (!directory || (int)directory->size() != zip.getNumEntries())
        return fail ("The factory library is damaged: its table of contents cannot be read.");

    int databaseEntries = 0;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);
        const auto& raw = (*directory)[(size_t)i].rawName;
        // A name with a NUL in it reads as a shorter name: it is not the name it seems.
        const auto kind = entry != nullptr && !holdsNul (raw) && raw.toString() == entry->filename
                              ? classifyArchiveEntry (*entry)
                              : ArchiveEntryKind::refused;
        if (kind == ArchiveEntryKind::refused)
            return fail ("The factory library holds an entry it may not: " +
                         (entry != nullptr ? entry->filename : juce::String()));
        if (kind == ArchiveEntryKind::database)
            ++databaseEntries;
    }
    if (databaseEntries != 1)
        return fail ("The factory library holds no single preset database.");

    // Every entry is read and checked before anything is written: a damaged archive writes
    // nothing at all.
    std::vector<std::pair<juce::File, juce::MemoryBlock>> files;
    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto& entry = *zip.getEntry (i);
        const auto kind = classifyArchiveEntry (entry);
        if (kind == ArchiveEntryKind::folder)
            continue;

        juce::MemoryBlock bytes;
        if (!readEntry (zip, i, bytes) || crc32Of (bytes) != (*directory)[(size_t)i].crc)
            return fail ("The factory library is damaged: " + entry.filename);
        if (kind == ArchiveEntryKind::database)
        {
            files.emplace_back (databaseTarget, std::move (bytes));
            continue;
        }
        // A preset or a picture, named by the hash of its content.
        const juce::String hash = entry.filename.substring (4, 36);
        if (presetHash (bytes) != hash && imageHash (bytes) != hash)
            return fail ("The factory library is damaged: " + entry.filename +
                         " does not hold what its name says.");
        files.emplace_back (getHashedFile (presetsFolder, hash), std::move (bytes));
    }

    if (!presetsFolder.createDirectory())
        return fail ("Cannot create " + presetsFolder.getFullPathName(), errno);

    // Only the files this unpacking added go; a file that was there holds the same bytes.
    juce::Array<juce::File> created;
    const auto removeCreated = [&created]
    {
        const int cause = errno;
        for (const auto& file : created)
            file.deleteFile();
        errno = cause;
    };
    size_t done = 0;
    for (const auto& [target, bytes] : files)
    {
        // Each file reaches the disk before the next: an owner that goes away stops here, between
        // two of them, rather than waiting for them all.
        if (shouldStop && shouldStop())
        {
            removeCreated();
            return {UnpackEnd::stopped, {}, 0};
        }
        const bool isNew = !target.exists();
        if (!writeFileAtomically (target, bytes.getData(), bytes.getSize()))
        {
            const int cause = errno;
            removeCreated();
            return fail ("Cannot write " + target.getFullPathName(), cause);
        }
        if (isNew && target != databaseTarget)
            created.add (target);
        if (onProgress)
            onProgress ((float)++done / (float)files.size());
    }
    if (written != nullptr)
        *written = created;
    return {};
}

} // namespace tw
