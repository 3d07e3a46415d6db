/*
 * Checks the file-writing helpers and the hash checks on stored files. writeFileAtomically and
 * copyFileAtomically are run under ScopedDiskSpaceLimit to show that a full disk leaves the old
 * content in place and no hidden partial file beside it, while smaller and empty writes still
 * succeed. isIntactHashedFile and PresetManager::readPresetFile treat a file whose bytes do not
 * match the hash in its name as missing, with pictures checked by their own hash. Two end-to-end
 * cases show that saving a preset again and a synchronisation pass both rewrite such damaged
 * files.
 */
#include "presets/SyncTestSupport.h"

#include "presets/library/Preferences.h"

#include <sys/stat.h>

namespace tw::test
{
namespace
{

// Returns only the permission bits of the file's mode; for example 0100644 becomes 0644.
int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    return (int)(info.st_mode & 0777);
}

// Lists, without descending into subfolders, the files whose names start with a dot, so a test can
// check that no hidden file is left in a folder.
juce::StringArray hiddenSiblings (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& child : folder.findChildFiles (juce::File::findFiles, false, ".*"))
        names.add (child.getFileName());
    return names;
}

// Presets, pictures and the preferences go through one writer: on a full disk each keeps its old
// content and leaves nothing half-written beside it.
TEST (AtomicFile, AFullDiskLeavesTheOldFileAndNoPartOfTheNewOne)
{
    ScratchFolder scratch;
    const auto preset = programState (1);
    const auto presetFile = getHashedFile (scratch.presets(), presetHash (preset));
    const Preferences preferences (scratch.get().getChildFile ("prefs.settings"));
    ASSERT_TRUE (preferences.write ("Mail", "old@example.org"));
    ASSERT_TRUE (writeFileAtomically (presetFile, "old", 3));
    // umask can only be read by setting it, so the old mask is set back straight away; with a mask
    // of 022, for example, the expected mode is 0666 & ~022 = 0644.
    const auto mask = ::umask (0);
    ::umask (mask);
    EXPECT_EQ (modeOf (presetFile), 0666 & ~(int)mask) << "as the user's umask allows";
    // The preferences file is 0600 whatever the umask is, unlike the preset file.
    EXPECT_EQ (modeOf (preferences.getFile()), 0600) << "the e-mail address is the owner's alone";

    {
        // While this limit is in force, the preset and the long address do not fit, but the
        // ten-byte file does.
        const ScopedDiskSpaceLimit full (100);
        EXPECT_FALSE (writeFileAtomically (presetFile, preset.getData(), preset.getSize()));
        EXPECT_FALSE (preferences.write ("Mail", juce::String::repeatedString ("x", 200) + "@example.org"));
        // What fits is written whole; an empty file writes nothing and is still made.
        EXPECT_TRUE (writeFileAtomically (presetFile.getSiblingFile ("small"), "0123456789", 10));
        EXPECT_TRUE (writeFileAtomically (presetFile.getSiblingFile ("empty"), nullptr, 0));
    }

    EXPECT_EQ (presetFile.loadFileAsString(), "old");
    EXPECT_EQ (preferences.read ("Mail"), "old@example.org");
    EXPECT_EQ (presetFile.getSiblingFile ("small").loadFileAsString(), "0123456789");
    EXPECT_TRUE (presetFile.getSiblingFile ("empty").existsAsFile());
    EXPECT_EQ (presetFile.getSiblingFile ("empty").getSize(), 0);
    // No file whose name starts with a dot is left behind in either folder after the failed
    // writes.
    EXPECT_TRUE (hiddenSiblings (presetFile.getParentDirectory()).isEmpty());
    EXPECT_TRUE (hiddenSiblings (scratch.get()).isEmpty());
}

// A copy (the damaged library kept aside where the folder allows no second name) is read a piece
// at a time: bytes past the first piece arrive whole and in order, and a disk that fills up midway
// leaves no copy and nothing half-written.
TEST (AtomicFile, ACopyOfAFileLargerThanAPieceIsWholeOrAbsent)
{
    ScratchFolder scratch;
    // The size is three MiB plus 123 bytes, so it is not a whole number of power-of-two pieces and
    // the last piece read is a partial one.
    juce::MemoryBlock bytes ((size_t)3 * 1024 * 1024 + 123);
    auto* data = static_cast<unsigned char*> (bytes.getData());
    for (size_t i = 0; i < bytes.getSize(); ++i)
        data[i] = (unsigned char)((i * 2654435761u) >> 13);
    const auto source = scratch.get().getChildFile ("source.db");
    ASSERT_TRUE (source.replaceWithData (bytes.getData(), bytes.getSize()));

    const auto copy = scratch.get().getChildFile ("copy.db");
    ASSERT_TRUE (copyFileAtomically (source, copy));
    juce::MemoryBlock copied;
    ASSERT_TRUE (copy.loadFileAsData (copied));
    EXPECT_TRUE (copied == bytes);

    const auto cut = scratch.get().getChildFile ("cut.db");
    {
        // Only half the source fits, so the copy fails part way through.
        const ScopedDiskSpaceLimit full ((juce::int64)bytes.getSize() / 2);
        EXPECT_FALSE (copyFileAtomically (source, cut));
        // The copy's failure leaves errno at ENOSPC, the full-disk error.
        EXPECT_EQ (errno, ENOSPC);
    }
    EXPECT_FALSE (cut.exists());
    // A source that does not exist also fails, and it likewise leaves no target file.
    EXPECT_FALSE (copyFileAtomically (scratch.get().getChildFile ("absent.db"), cut));
    EXPECT_FALSE (cut.exists());
    EXPECT_TRUE (hiddenSiblings (scratch.get()).isEmpty());
}

// A crash between writing and renaming used to leave an empty file under a preset's hash; from
// then on only the file's existence was asked. Such a file is no preset.
TEST (FileIntegrity, AFileThatDoesNotHoldWhatItsHashNamesCountsAsMissing)
{
    ScratchFolder scratch;
    const auto preset = programState (2);
    const auto hash = presetHash (preset);
    const auto file = getHashedFile (scratch.presets(), hash);
    const auto picture = pictureBytes (4);
    const auto pictureHash = imageHash (picture);

    // Three wrong contents for the preset's hash: no bytes, the first half of the preset, and a
    // whole but different preset.
    const std::pair<const char*, juce::MemoryBlock> contents[] = {
        {"empty", {}},
        {"cut short", juce::MemoryBlock (preset.getData(), preset.getSize() / 2)},
        {"another preset", programState (3)},
    };
    for (const auto& [name, bytes] : contents)
    {
        ASSERT_TRUE (writeFileAtomically (file, bytes.getData(), bytes.getSize())) << name;
        EXPECT_FALSE (isIntactHashedFile (scratch.presets(), hash, HashedFileKind::preset)) << name;
        juce::MemoryBlock read;
        // Reading must fail and leave the output block empty for each of the three wrong contents.
        EXPECT_FALSE (PresetManager::readPresetFile (scratch.presets(), hash, read)) << name;
        EXPECT_TRUE (read.isEmpty()) << name;
    }
    ASSERT_TRUE (writeFileAtomically (file, preset.getData(), preset.getSize()));
    EXPECT_TRUE (isIntactHashedFile (scratch.presets(), hash, HashedFileKind::preset));

    // Pictures are named by the other hash.
    const auto pictureFile = getHashedFile (scratch.presets(), pictureHash);
    ASSERT_TRUE (writeFileAtomically (pictureFile, picture.getData(), picture.getSize() - 1));
    EXPECT_FALSE (isIntactHashedFile (scratch.presets(), pictureHash, HashedFileKind::picture));
    ASSERT_TRUE (writeFileAtomically (pictureFile, picture.getData(), picture.getSize()));
    EXPECT_TRUE (isIntactHashedFile (scratch.presets(), pictureHash, HashedFileKind::picture));
    // The same intact picture fails as a preset, because each kind is checked against its own
    // hash.
    EXPECT_FALSE (isIntactHashedFile (scratch.presets(), pictureHash, HashedFileKind::preset));
}

TEST (FileIntegrity, SavingTheSameSoundAgainWritesAnEmptyFileUnderItsHashAgain)
{
    ManagerFixture f;
    f.makeLibrary();
    const auto state = programState (5);
    const auto file = getHashedFile (f.settings.presetsFolder, presetHash (state));
    // An empty file sits under the preset's hash before the library opens, so a save that checked
    // only whether the file exists would keep it.
    ASSERT_TRUE (writeFileAtomically (file, nullptr, 0));
    f.openLibrary();

    SaveResult result;
    f.manager->savePreset (state, "Again", {}, [&] (const SaveResult& r) { result = r; });
    EXPECT_EQ (result.outcome, SaveOutcome::saved);
    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored));
    // The save replaced the empty file with the full state.
    EXPECT_EQ (stored, state);
}

// Builds a library before each test using this fixture.
struct FileIntegrityConcurrent : ::testing::Test, SyncFixture
{
    FileIntegrityConcurrent() { makeLibrary(); }
};

TEST_F (FileIntegrityConcurrent, ASynchronisationDownloadsADamagedFileAgain)
{
    signIn();
    ExchangeTestServer::Preset shared;
    shared.name = "Community Sweep";
    shared.author = "Isolde";
    shared.createdOn = "2014-02-03";
    const auto presetBytes = programState (11);
    const auto hash = server.addPreset (shared, presetBytes);
    const auto picture = pictureBytes (3);
    const auto pictureHash = server.addPicture (picture);
    server.addUser ({"Isolde", "", pictureHash, "", {}, {}, {}});

    // What a crash left: an empty preset file and half a picture.
    ASSERT_TRUE (writeFileAtomically (getHashedFile (settings.presetsFolder, hash), nullptr, 0));
    ASSERT_TRUE (writeFileAtomically (getHashedFile (settings.presetsFolder, pictureHash), picture.getData(),
                                      picture.getSize() / 2));

    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    juce::MemoryBlock storedPreset, storedPicture;
    ASSERT_TRUE (getHashedFile (settings.presetsFolder, hash).loadFileAsData (storedPreset));
    // After one pass, both the preset and the picture match the server's bytes exactly, and no
    // message was posted.
    EXPECT_EQ (storedPreset, presetBytes);
    ASSERT_TRUE (getHashedFile (settings.presetsFolder, pictureHash).loadFileAsData (storedPicture));
    EXPECT_EQ (storedPicture, picture);
}

} // namespace
} // namespace tw::test
