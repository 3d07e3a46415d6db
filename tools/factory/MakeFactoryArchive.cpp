// Build step: makes the factory library archive the plug-in carries.
//
// From the factory content (FactoryContent.h) it writes every preset file under its preset hash
// and every author picture under its image hash, in the presets folder's layout, builds
// presets.db with the current tables (the catalogue rows, the authors, an empty request queue and
// the version table) and zips the lot. First use unpacks it into the user's presets folder.
//
// Content that would make a broken library fails the build: a name outside the preset-name
// alphabet, an unknown tag word or author, a state of the wrong size, two presets with one
// hash, or a library without the start program (kDefaultPresetHash).
//
// Usage: tw_make_factory_archive <output zip> <staging folder>

#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"
#include "core/events/EventDispatcher.h"
#include "core/events/EventHandler.h"
#include "core/state/ProgramState.h"
#include "presets/library/Database.h"
#include "presets/library/PresetFiles.h"
#include "presets/library/PresetTag.h"
#include "tools/factory/FactoryContent.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <map>

namespace
{

using namespace tw;

// Prints every message the database posts: the build shows why it failed.
class MessagePrinter : public EventHandler
{
public:
    explicit MessagePrinter (EventDispatcher& dispatcher) : EventHandler (dispatcher)
    {
        subscribe (EventId::ShowMessage);
    }

    void handleEvent (const Event& event) override
    {
        std::fprintf (stderr, "%s\n", event.getString().toRawUTF8());
        ++count;
    }

    int count = 0;
};

bool fail (const juce::String& message)
{
    std::fprintf (stderr, "tw_make_factory_archive: %s\n", message.toRawUTF8());
    return false;
}

int programVersion (const juce::MemoryBlock& state)
{
    return static_cast<int> (juce::ByteOrder::littleEndianInt (state.getData()));
}

bool isDate (const juce::String& text)
{
    return text.length() == 10 && text[4] == '-' && text[7] == '-' &&
           text.removeCharacters ("-").containsOnly ("0123456789");
}

bool checkPreset (const factory::FactoryPreset& preset, const std::map<juce::String, juce::String>& authors)
{
    const juce::String what = "preset \"" + preset.name + "\": ";
    if (preset.name.isEmpty() || preset.name.length() > kPresetNameMaxLength ||
        !preset.name.containsOnly (kPresetNameCharacters))
        return fail (what + "the name must be 1 to 24 characters of the preset-name alphabet");
    if (authors.count (preset.author) == 0)
        return fail (what + "unknown author " + preset.author);
    if (tagIndexFromWord (preset.communityTag) == 0 && preset.communityTag != tagWord (0))
        return fail (what + "unknown tag word " + preset.communityTag);
    if (preset.communityRating < 0 || preset.communityRating > 600)
        return fail (what + "the rating is stars times 100, 0 to 600");
    if (!isDate (preset.createdOn))
        return fail (what + "the creation date must read YYYY-MM-DD");

    const size_t size = preset.programState.getSize();
    if (!((size == kProgramStateBytes && programVersion (preset.programState) == 1) ||
          (size == kProgramStateV0Bytes && programVersion (preset.programState) == 0)))
        return fail (what + "not a program state of version 1 or 0");
    for (int i = 0; i < kProgramNameBytes; ++i)
        if (static_cast<const char*> (preset.programState.getData())[4 + i] != 0)
            return fail (what + "a preset file's name field stays empty");
    return true;
}

bool makeArchive (const juce::File& output, const juce::File& staging)
{
    if (!staging.deleteRecursively() || !staging.createDirectory())
        return fail ("cannot prepare " + staging.getFullPathName());

    const auto authors = factory::makeFactoryAuthors();
    const auto presets = factory::makeFactoryPresets();

    // Files by their name in the archive.
    std::map<juce::String, juce::File> files;
    const auto addHashedFile = [&] (const juce::String& hash, const juce::MemoryBlock& bytes)
    {
        // The archive names entries with "/" whatever the system's separator.
        const auto file = getHashedFile (staging, hash);
        files[hash.substring (0, 1) + "/" + hash.substring (1, 2) + "/" + hash + ".dat"] = file;
        return writeFileAtomically (file, bytes.getData(), bytes.getSize());
    };

    TableRows userRows{SchemaTable::users4, {}};
    std::map<juce::String, juce::String> authorPictures;
    for (const auto& author : authors)
    {
        if (author.name.isEmpty() || authorPictures.count (author.name) != 0)
            return fail ("author names must be given once each: \"" + author.name + "\"");
        juce::String pictureHash;
        if (author.picturePng.getSize() > 0)
        {
            pictureHash = imageHash (author.picturePng);
            if (!addHashedFile (pictureHash, author.picturePng))
                return fail ("cannot write the picture of " + author.name);
        }
        authorPictures[author.name] = pictureHash;
        userRows.rows.push_back ({author.name, author.teaser, pictureHash, author.website, author.soundcloud,
                                  author.facebook, author.twitter});
    }

    TableRows presetRows{SchemaTable::presets4, {}};
    std::map<juce::String, juce::String> namesByHash;
    for (const auto& preset : presets)
    {
        if (!checkPreset (preset, authorPictures))
            return false;
        const auto hash = presetHash (preset.programState);
        if (namesByHash.count (hash) != 0)
            return fail ("presets \"" + namesByHash[hash] + "\" and \"" + preset.name +
                         "\" are the same program");
        namesByHash[hash] = preset.name;
        if (!addHashedFile (hash, preset.programState))
            return fail ("cannot write the file of " + preset.name);

        presetRows.rows.push_back ({hash, "", preset.name, preset.author, preset.createdOn,
                                    preset.communityTag, tagWord (0), juce::String (preset.communityRating),
                                    "0", preset.verified ? "1" : "0",
                                    juce::String (programVersion (preset.programState)), "0"});
    }
    if (namesByHash.count (kDefaultPresetHash) == 0)
        return fail ("the start program (" + kDefaultPresetHash + ") is not among the factory presets");

    {
        EventDispatcherAudio dispatcher;
        MessagePrinter printer (dispatcher);
        Database database (dispatcher, staging);
        if (database.createCurrentTables() != 0 || database.insertRows ({presetRows, userRows}) != 0 ||
            printer.count != 0)
            return fail ("cannot build presets.db");
    }
    files["presets.db"] = getDatabaseFile (staging);

    // Sorted names and a fixed time: the same content gives the same archive.
    juce::ZipFile::Builder builder;
    const juce::Time fixedTime (2014, 0, 1, 0, 0);
    for (const auto& [name, file] : files)
    {
        juce::MemoryBlock bytes;
        if (!file.loadFileAsData (bytes))
            return fail ("cannot read " + file.getFullPathName());
        builder.addEntry (new juce::MemoryInputStream (std::move (bytes)), 9, name, fixedTime);
    }

    juce::MemoryOutputStream zipped;
    if (!builder.writeToStream (zipped, nullptr))
        return fail ("cannot zip the factory library");
    if (!writeFileAtomically (output, zipped.getData(), zipped.getDataSize()))
        return fail ("cannot write " + output.getFullPathName());

    std::printf ("Factory library: %d presets, %d authors, %d bytes\n", static_cast<int> (presets.size()),
                 static_cast<int> (authors.size()), static_cast<int> (zipped.getDataSize()));
    return true;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s <output zip> <staging folder>\n", argv[0]);
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    return makeArchive (cwd.getChildFile (juce::String::fromUTF8 (argv[1])),
                        cwd.getChildFile (juce::String::fromUTF8 (argv[2])))
               ? 0
               : 1;
}
