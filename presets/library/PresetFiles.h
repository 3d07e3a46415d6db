#pragma once

#include "presets/library/AtomicFile.h"

#include <juce_core/juce_core.h>

namespace tw
{

// Where the preset library lives and how its files are named. Preset files and profile pictures
// are content-addressed: each is stored under the MD5 digest of a base64 text of its bytes, two
// folder levels down (h[0]/h[1]/h.dat). Free functions without state; any thread.

// The library's folder: the user's application-data folder (~/.config on Linux, redirected by
// HOME) followed by Quorvinta/Tarnwhistler/4tarnwhistler3/presets. It holds presets.db and every
// preset and picture file. Nothing is created here.
juce::File getPresetsFolder();

// The database file inside a presets folder.
juce::File getDatabaseFile (const juce::File& presetsFolder);

// True for exactly 32 lower-case hexadecimal digits: the only hash a file name is built from.
bool isContentHash (const juce::String& hash);

// The file of a preset or picture hash: folder/h[0]/h[1]/h.dat. Anything but a content hash
// (a damaged catalogue row, a hostile reply) gives the empty File, so no hash can name a path
// outside the folder.
juce::File getHashedFile (const juce::File& presetsFolder, const juce::String& hash);

// The MD5 digest of the text's UTF-8 bytes as 32 lower-case hexadecimal digits.
juce::String md5Hex (const juce::String& text);

// The name of a preset file: md5Hex of the URL-safe base64 text of its bytes. The caller empties
// the program's name first, so a renamed preset keeps its hash.
juce::String presetHash (const void* data, size_t numBytes);
juce::String presetHash (const juce::MemoryBlock& bytes);

// The name of a profile picture file: md5Hex of the framework's own base64 text of its bytes
// (the byte count, ".", then the characters of juce::MemoryBlock::toBase64Encoding).
juce::String imageHash (const juce::MemoryBlock& pictureBytes);

// Decodes a juce::MemoryBlock::toBase64Encoding text. The framework's decoder trusts the byte
// count before the "." and sizes its block from it, so a damaged count could ask for gigabytes:
// the count is accepted only as up to nine digits that the characters after the "." can fill.
// False (and out empty) for anything else.
bool decodeFrameworkBase64 (const juce::String& text, juce::MemoryBlock& out);

// What a content-addressed file holds, which decides how its hash is taken.
enum class HashedFileKind
{
    preset, // presetHash
    picture // imageHash
};

// Whether the file of the hash holds exactly the content the hash names. Anything else (no file,
// an empty or cut-short file left by a crash, a damaged one, one too large for any preset or
// picture) counts as missing: a synchronisation downloads it again and a save writes it again.
bool isIntactHashedFile (const juce::File& presetsFolder, const juce::String& hash, HashedFileKind kind);

// Writes the file of a preset or picture hash with the given content (writeFileAtomically). An
// empty folder in the file's place, which holds nothing, gives way to the file; a folder that
// holds anything stays, and the write fails. Any thread.
bool writeHashedFile (const juce::File& presetsFolder, const juce::String& hash, const void* data,
                      size_t numBytes);

} // namespace tw
