#pragma once

#include <functional>

#include <juce_core/juce_core.h>

namespace tw
{

// The factory library as the plug-in carries it: a ZIP archive in memory holding "presets.db"
// and the preset and picture files under their hashes ("h/h/<hash>.dat", the presets folder's
// layout). Empty when there is none.
struct FactoryArchive
{
    const void* data = nullptr;
    size_t size = 0;

    bool isEmpty() const noexcept { return data == nullptr || size == 0; }
};

// What an archive entry may be. Only the database and content-addressed files are unpacked;
// anything else (another name, an absolute path, "..", a link, a device) refuses the archive.
enum class ArchiveEntryKind
{
    database,   // "presets.db"
    hashedFile, // "h/h/<32 lower-case hex digits>.dat" under the hash's first two digits
    folder,     // "h/" or "h/h/": nothing to write
    refused
};

ArchiveEntryKind classifyArchiveEntry (const juce::ZipFile::ZipEntry& entry);

// How an unpacking ended.
enum class UnpackEnd
{
    complete,
    failed, // error says why; systemError is the system's cause of a write that failed (errno), or 0
    stopped // shouldStop said so between two files
};

struct UnpackOutcome
{
    UnpackEnd end = UnpackEnd::complete;
    juce::String error;
    int systemError = 0;
};

// Unpacks the archive into the presets folder, the database to databaseTarget (a temporary name
// the caller renames once everything succeeded). Every entry is checked before anything is
// written: its name (no NUL in it), its checksum, and for a preset or picture that its content is
// what its hash names; any fault refuses the archive whole. Each file is written under a
// temporary name and renamed when complete; a write that fails, or an unpacking stopped by
// shouldStop (asked before each file), removes the files this unpacking added. Existing hashed
// files are replaced (their names are their contents). written receives the files it added (not
// the database), for the caller to remove when a later step fails. onProgress, when given, hears
// the share of the files written so far (0..1) after each one.
UnpackOutcome unpackFactoryArchive (const FactoryArchive& archive, const juce::File& presetsFolder,
                                    const juce::File& databaseTarget,
                                    juce::Array<juce::File>* written = nullptr,
                                    const std::function<void (float)>& onProgress = {},
                                    const std::function<bool()>& shouldStop = {});

} // namespace tw
