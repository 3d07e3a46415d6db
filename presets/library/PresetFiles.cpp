/*
 * Finds the library folder and its database, and names, checks and writes content-addressed preset
 * and picture files. A hash must pass isContentHash before getHashedFile turns it into a path.
 * isIntactHashedFile recomputes the file's digest with presetHash or imageHash, chosen by kind,
 * since the two take different base64 texts of the same bytes.
 */
#include "presets/library/PresetFiles.h"

#include "common/TextAlphabets.h"

#include <juce_cryptography/juce_cryptography.h>

namespace tw
{

namespace
{
// The maker's folder, this product's display name and its folder name ("4" and the product's
// folder name form the last level but one).
constexpr const char* kMakerFolder = "Quorvinta";
constexpr const char* kProductDisplayFolder = "Tarnwhistler";
constexpr const char* kProductFolder = "4tarnwhistler3";
constexpr const char* kPresetsFolderName = "presets";
constexpr const char* kDatabaseFileName = "presets.db";

// An MD5 digest in hexadecimal has 32 digits.
constexpr int kContentHashLength = 32;
// Nine digits allow counts up to 999999999, so the count always fits the int64 parse below.
constexpr int kMaxBase64CountDigits = 9;

// Far above any preset (33728 bytes) or stored picture; a larger file is not one of them.
constexpr juce::int64 kMaxHashedFileBytes = 64 * 1024 * 1024;
} // namespace

juce::File getPresetsFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (kMakerFolder)
        .getChildFile (kProductDisplayFolder)
        .getChildFile (kProductFolder)
        .getChildFile (kPresetsFolderName);
}

juce::File getDatabaseFile (const juce::File& presetsFolder)
{
    return presetsFolder.getChildFile (kDatabaseFileName);
}

bool isContentHash (const juce::String& hash)
{
    return hash.length() == kContentHashLength && hash.containsOnly ("0123456789abcdef");
}

juce::File getHashedFile (const juce::File& presetsFolder, const juce::String& hash)
{
    if (!isContentHash (hash) || presetsFolder == juce::File())
        return {};

    // Example: a hash beginning "3f" lies at folder/3/f/<hash>.dat.
    return presetsFolder.getChildFile (hash.substring (0, 1))
        .getChildFile (hash.substring (1, 2))
        .getChildFile (hash + ".dat");
}

juce::String md5Hex (const juce::String& text)
{
    return juce::MD5 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString().toLowerCase();
}

juce::String presetHash (const void* data, size_t numBytes)
{
    return md5Hex (base64UrlEncode (data, numBytes));
}

juce::String presetHash (const juce::MemoryBlock& bytes)
{
    return presetHash (bytes.getData(), bytes.getSize());
}

juce::String imageHash (const juce::MemoryBlock& pictureBytes)
{
    return md5Hex (pictureBytes.toBase64Encoding());
}

bool decodeFrameworkBase64 (const juce::String& text, juce::MemoryBlock& out)
{
    out.reset();
    // indexOfChar gives -1 without a dot and 0 for an empty count, both below 1. A count of ten or
    // more digits fails the upper bound.
    const int dot = text.indexOfChar ('.');
    if (dot < 1 || dot > kMaxBase64CountDigits)
        return false;

    const juce::String count = text.substring (0, dot);
    if (!count.containsOnly ("0123456789"))
        return false;

    // Each character after the "." carries six bits.
    const juce::int64 numBytes = count.getLargeIntValue();
    const juce::int64 numChars = text.length() - dot - 1;
    // Example: 16 characters after the dot carry 16*6/8 = 12 bytes, so a count of 12 passes and 13
    // fails.
    if (numBytes > numChars * 6 / 8)
        return false;

    return out.fromBase64Encoding (text);
}

bool isIntactHashedFile (const juce::File& presetsFolder, const juce::String& hash, HashedFileKind kind)
{
    const auto file = getHashedFile (presetsFolder, hash);
    juce::MemoryBlock bytes;
    // The size is checked before loading, so an oversized file is never read into memory.
    if (file == juce::File() || !file.existsAsFile() || file.getSize() > kMaxHashedFileBytes ||
        !file.loadFileAsData (bytes))
        return false;
    // A file whose bytes no longer give its own name counts as damaged.
    return (kind == HashedFileKind::preset ? presetHash (bytes) : imageHash (bytes)) == hash;
}

bool writeHashedFile (const juce::File& presetsFolder, const juce::String& hash, const void* data,
                      size_t numBytes)
{
    // A hash that is not a content hash gives the empty File, and the write fails before touching
    // the disk.
    const auto file = getHashedFile (presetsFolder, hash);
    if (file == juce::File())
        return false;
    // deleteFile removes an empty folder and nothing else.
    if (file.isDirectory() && !file.deleteFile())
        return false;
    return writeFileAtomically (file, data, numBytes);
}

} // namespace tw
