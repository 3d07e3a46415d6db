#include "presets/ManagerTestSupport.h"
#include "presets/PresetTestSupport.h"

#include "common/ProductConstants.h"
#include "presets/library/Preferences.h"
#include "presets/library/salvage/LibraryRepair.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sys/stat.h>

namespace tw::test
{
namespace
{

int modeOf (const juce::File& file)
{
    struct stat info
    {
    };
    EXPECT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0) << file.getFullPathName();
    return (int)(info.st_mode & 0777);
}

SaveResult saveAndWait (ManagerFixture& f, const juce::MemoryBlock& state)
{
    SaveResult result;
    int calls = 0;
    if (!f.manager->isLibraryOpen())
        openLibraryAndWait (*f.manager);
    f.manager->savePreset (state, "Again", {},
                           [&] (const SaveResult& r)
                           {
                               result = r;
                               ++calls;
                           });
    EXPECT_EQ (calls, 1);
    return result;
}

//==================================================================================================
// Saving the same sound again over a preset whose file is broken

struct BrokenFile
{
    const char* name;
    // Breaks the file that holds the state.
    std::function<void (const juce::File& file, const juce::MemoryBlock& state)> breakIt;
};

// The file written with other content.
std::function<void (const juce::File&, const juce::MemoryBlock&)>
writtenAs (std::function<juce::MemoryBlock (const juce::MemoryBlock& state)> content)
{
    return [content] (const juce::File& file, const juce::MemoryBlock& state)
    {
        const auto broken = content (state);
        ASSERT_TRUE (writeFileAtomically (file, broken.getData(), broken.getSize()));
    };
}

class RepairOnSave : public ::testing::TestWithParam<BrokenFile>
{
};

// The library knows the preset, so the save ends as "already known"; but the file under its
// hash is written again, for the state in hand is exactly what that file must hold.
TEST_P (RepairOnSave, AKnownPresetsBrokenFileIsWrittenAgain)
{
    ManagerFixture f;
    const auto state = programState (21);
    const auto hash = presetHash (state);
    f.makeLibrary ({{.hash = hash, .name = "Known"}});
    const auto file = getHashedFile (f.settings.presetsFolder, hash);
    GetParam().breakIt (file, state);

    const auto result = saveAndWait (f, state);
    EXPECT_EQ (result.outcome, SaveOutcome::alreadyKnown);
    EXPECT_EQ (f.messages.take(),
               juce::StringArray ("Preset Already Known\nThis preset is already in your library. "
                                  "It is listed as \"Known\"."));
    EXPECT_TRUE (f.host.nameRequests.empty());
    juce::MemoryBlock stored;
    ASSERT_TRUE (file.loadFileAsData (stored));
    EXPECT_EQ (stored, state);
    EXPECT_EQ (f.inspect().countQueuedRequests(), 0) << "a known preset is not queued again";
}

const BrokenFile kBrokenFiles[] = {
    {"empty", writtenAs ([] (const juce::MemoryBlock&) { return juce::MemoryBlock(); })},
    {"cut_short", writtenAs ([] (const juce::MemoryBlock& s)
                             { return juce::MemoryBlock (s.getData(), s.getSize() / 3); })},
    {"damaged_in_place", writtenAs (
                             [] (const juce::MemoryBlock& s)
                             {
                                 auto damaged = s;
                                 static_cast<char*> (damaged.getData())[1000] ^= 0x10;
                                 return damaged;
                             })},
    {"deleted", [] (const juce::File& file, const juce::MemoryBlock&) { ASSERT_FALSE (file.exists()); }},
    {"an_empty_folder",
     [] (const juce::File& file, const juce::MemoryBlock&) { ASSERT_TRUE (file.createDirectory().wasOk()); }},
};

INSTANTIATE_TEST_SUITE_P (Files, RepairOnSave, ::testing::ValuesIn (kBrokenFiles),
                          [] (const auto& info) { return std::string (info.param.name); });

// A folder that holds something is never removed for a preset's file: the save says it failed.
TEST (SaveRepair, AFolderThatHoldsSomethingInAPresetFilesPlaceStays)
{
    ManagerFixture f;
    const auto state = programState (25);
    const auto hash = presetHash (state);
    f.makeLibrary ({{.hash = hash, .name = "Known"}});
    const auto inside = getHashedFile (f.settings.presetsFolder, hash).getChildFile ("keep.txt");
    ASSERT_TRUE (inside.create().wasOk());

    EXPECT_EQ (saveAndWait (f, state).outcome, SaveOutcome::failed);
    const auto messages = f.messages.take();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Error\n")) << messages[0];
    EXPECT_TRUE (inside.existsAsFile());
}

// A repair that cannot be written is a failed save, said as one.
TEST (SaveRepair, ARepairThatCannotBeWrittenIsAFailedSave)
{
    ManagerFixture f;
    const auto state = programState (22);
    const auto hash = presetHash (state);
    f.makeLibrary ({{.hash = hash, .name = "Known"}});
    const auto file = getHashedFile (f.settings.presetsFolder, hash);
    ASSERT_TRUE (writeFileAtomically (file, nullptr, 0));

    const ScopedDiskSpaceLimit full (100);
    const auto result = saveAndWait (f, state);
    EXPECT_EQ (result.outcome, SaveOutcome::failed);
    const auto messages = f.messages.take();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("Error\n")) << messages[0];
    EXPECT_EQ (file.getSize(), 0);
}

//==================================================================================================
// Saving into a library that was left alone

// A newer version's or another program's library: the save says why nothing was written, not
// that the folder may not be written to.
TEST (SaveIntoALibraryLeftAlone, SaysTheLibraryWasLeftAloneAndWhy)
{
    const std::pair<const char*, const char*> cases[] = {
        {"CREATE TABLE presets_5(hash TEXT);", "was made by a newer version of the plug-in"},
        {"CREATE TABLE songs(title TEXT);", "is not a preset library of this plug-in"},
    };
    for (const auto& [statement, why] : cases)
    {
        ManagerFixture f;
        {
            Database setup (f.dispatcher, f.settings.presetsFolder);
            ASSERT_EQ (setup.execute (statement), 0);
        }
        openLibraryAndWait (*f.manager);
        f.messages.take();

        const auto result = saveAndWait (f, programState (23));
        EXPECT_EQ (result.outcome, SaveOutcome::failed);
        const auto messages = f.messages.take();
        ASSERT_EQ (messages.size(), 1) << statement;
        EXPECT_TRUE (messages[0].startsWith ("Error\n")) << messages[0];
        EXPECT_TRUE (messages[0].contains (why)) << messages[0];
        EXPECT_TRUE (messages[0].contains (getDatabaseFile (f.settings.presetsFolder).getFullPathName()))
            << messages[0];
        EXPECT_TRUE (messages[0].contains ("left as it is")) << messages[0];
        EXPECT_FALSE (messages[0].contains ("write to it")) << messages[0];
    }
}

//==================================================================================================
// Factory preset files

struct FactoryFixture : ManagerFixture
{
    FactoryFixture() : ManagerFixture (getEmbeddedFactoryArchive())
    {
        EXPECT_TRUE (openLibraryAndWait (*manager));
        messages.take();
        file = getHashedFile (settings.presetsFolder, kDefaultPresetHash);
        EXPECT_TRUE (file.loadFileAsData (original));
    }

    // The same library opened again by a new instance.
    void restart()
    {
        manager = std::make_unique<PresetManager> (dispatcher, host, settings);
        EXPECT_TRUE (openLibraryAndWait (*manager));
    }

    juce::File file;
    juce::MemoryBlock original;
};

// A factory preset whose file was damaged in place, or deleted, is written again from the archive
// the plug-in carries when it is loaded.
TEST (FactoryFiles, ADamagedFactoryPresetIsRestoredWhenItIsRead)
{
    FactoryFixture f;
    ASSERT_GT (f.original.getSize(), 0u);
    auto damaged = f.original;
    static_cast<char*> (damaged.getData())[2000] ^= 0x01;
    ASSERT_TRUE (writeFileAtomically (f.file, damaged.getData(), damaged.getSize()));

    juce::MemoryBlock read;
    ASSERT_TRUE (f.manager->readPresetFile (kDefaultPresetHash, read));
    EXPECT_EQ (read, f.original);
    EXPECT_TRUE (isIntactHashedFile (f.settings.presetsFolder, kDefaultPresetHash, HashedFileKind::preset));

    // So is a factory file that is gone.
    ASSERT_TRUE (f.file.deleteFile());
    ASSERT_TRUE (f.manager->readPresetFile (kDefaultPresetHash, read));
    EXPECT_EQ (read, f.original);
    EXPECT_TRUE (isIntactHashedFile (f.settings.presetsFolder, kDefaultPresetHash, HashedFileKind::preset));

    // A preset the archive does not hold stays unreadable.
    const auto own = programState (24);
    ASSERT_TRUE (writeFileAtomically (getHashedFile (f.settings.presetsFolder, presetHash (own)), "x", 1));
    EXPECT_FALSE (f.manager->readPresetFile (presetHash (own), read));
    ASSERT_TRUE (getHashedFile (f.settings.presetsFolder, presetHash (own)).deleteFile());
    EXPECT_FALSE (f.manager->readPresetFile (presetHash (own), read));
}

// Files cut short, grown or deleted are found by their size when the library opens.
TEST (FactoryFiles, FactoryFilesOfTheWrongSizeOrMissingAreRestoredAtStart)
{
    FactoryFixture f;
    for (const auto size : {(size_t)0, f.original.getSize() / 2, f.original.getSize() + 10, (size_t)-1})
    {
        if (size == (size_t)-1)
        {
            ASSERT_TRUE (f.file.deleteFile());
            ASSERT_TRUE (f.file.getParentDirectory().deleteRecursively()) << "its folder too";
        }
        else
        {
            juce::MemoryBlock wrong (size, true);
            wrong.copyFrom (f.original.getData(), 0, juce::jmin (size, f.original.getSize()));
            ASSERT_TRUE (writeFileAtomically (f.file, wrong.getData(), wrong.getSize()));
        }
        f.restart();
        juce::MemoryBlock stored;
        ASSERT_TRUE (f.file.loadFileAsData (stored));
        EXPECT_EQ (stored, f.original) << size;
    }
}

//==================================================================================================
// What a killed write leaves

TEST (UnfinishedWrites, AreSweptAtStartWhenTheyAreOld)
{
    ManagerFixture f;
    f.makeLibrary ({{.hash = testHash (34), .name = "Own"}});
    const auto folder = f.settings.presetsFolder;
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::hours (2);
    const auto hash = testHash (31);
    const auto hashFolder = getHashedFile (folder, hash).getParentDirectory();

    // A save killed before its rename; a download killed in a folder of its own, which is left
    // empty once its sibling goes; an unpacking killed before its database took its name.
    const auto leftover = hashFolder.getChildFile ("." + hash + ".dat.Ab12Cd");
    const auto emptyFirst = folder.getChildFile ("f");
    const auto lonely = emptyFirst.getChildFile ("e").getChildFile ("." + testHash (32) + ".dat.zz99ZZ");
    const auto unpacking = folder.getChildFile (".presets_temp1a2b3c.db");
    for (const auto& file : {leftover, lonely, unpacking})
    {
        ASSERT_TRUE (file.create().wasOk()) << file.getFullPathName();
        ASSERT_TRUE (file.setLastModificationTime (old));
    }
    ASSERT_TRUE (lonely.getParentDirectory().setLastModificationTime (old));
    ASSERT_TRUE (emptyFirst.setLastModificationTime (old));

    // A write under way in another instance right now (a save, a first use or a salvage that the
    // start-up lock did not keep out), and what is no leftover, stay.
    const auto recent = hashFolder.getChildFile ("." + testHash (33) + ".dat.Qw34Er");
    const auto recentUnpacking = folder.getChildFile (".presets_temp4d5e6f.db");
    const auto ownFile = getHashedFile (folder, testHash (34));
    const auto otherHidden = hashFolder.getChildFile (".keep");
    for (const auto& file : {recent, recentUnpacking, ownFile, otherHidden})
        ASSERT_TRUE (file.create().wasOk());
    ASSERT_TRUE (otherHidden.setLastModificationTime (old));
    ASSERT_TRUE (hashFolder.setLastModificationTime (old));

    ASSERT_TRUE (openLibraryAndWait (*f.manager));
    EXPECT_FALSE (leftover.exists());
    EXPECT_FALSE (lonely.exists());
    EXPECT_FALSE (emptyFirst.exists()) << "hash folders left empty go";
    EXPECT_FALSE (unpacking.exists());
    EXPECT_TRUE (recent.exists());
    EXPECT_TRUE (recentUnpacking.exists());
    EXPECT_TRUE (ownFile.exists());
    EXPECT_TRUE (otherHidden.exists());
    EXPECT_TRUE (hashFolder.isDirectory());
    EXPECT_TRUE (f.manager->presetExists (testHash (34)));
}

//==================================================================================================
// Who may read the files written

class Umask : public ::testing::TestWithParam<mode_t>
{
protected:
    Umask() : previous (::umask (GetParam())) {}
    ~Umask() override { ::umask (previous); }

private:
    mode_t previous;
};

// Presets and pictures are the user's files like any other: they get what the user's umask
// allows. The preferences, which hold the e-mail address, never more than the owner.
TEST_P (Umask, PresetsAndPicturesFollowItAndThePreferencesStayTheOwners)
{
    const int expected = 0666 & ~(int)GetParam();
    FactoryFixture f;
    EXPECT_EQ (modeOf (f.file), expected) << "unpacked factory preset";
    EXPECT_EQ (modeOf (getDatabaseFile (f.settings.presetsFolder)), expected);

    const auto state = programState (41);
    ASSERT_EQ (saveAndWait (f, state).outcome, SaveOutcome::saved);
    EXPECT_EQ (modeOf (getHashedFile (f.settings.presetsFolder, presetHash (state))), expected) << "saved";

    const auto picture = f.settings.presetsFolder.getChildFile ("picture.dat");
    ASSERT_TRUE (writeFileAtomically (picture, "png", 3));
    EXPECT_EQ (modeOf (picture), expected);

    const Preferences preferences (f.scratch.get().getChildFile ("prefs.settings"));
    ASSERT_TRUE (preferences.write ("Mail", "wren@example.org"));
    EXPECT_EQ (modeOf (preferences.getFile()), 0600);
}

INSTANTIATE_TEST_SUITE_P (Masks, Umask, ::testing::Values (022, 077, 027, 002),
                          [] (const auto& info) {
                              return "umask0" + std::to_string ((int)info.param / 8 % 8) +
                                     std::to_string ((int)info.param % 8);
                          });

} // namespace
} // namespace tw::test
