#pragma once

#include "support/EditorHarness.h"

#include "common/PreferenceKeys.h"
#include "presets/ManagerTestSupport.h"
#include "presets/library/Preferences.h"
#include "presets/library/PresetFiles.h"
#include "presets/pictures/ProfileImageDecoder.h"

#include <atomic>

namespace tw::test
{

inline juce::Image filledImage (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Counts the pictures decoded, on the message thread and on any other, while it lives.
class DecodeThreads
{
public:
    DecodeThreads()
    {
        onMessageThread() = 0;
        elsewhere() = 0;
        ProfileImageDecoder::setDecodeHook (&record);
    }
    ~DecodeThreads() { ProfileImageDecoder::setDecodeHook (nullptr); }

    static std::atomic<int>& onMessageThread()
    {
        static std::atomic<int> count{0};
        return count;
    }
    static std::atomic<int>& elsewhere()
    {
        static std::atomic<int> count{0};
        return count;
    }

private:
    static void record()
    {
        const auto* messages = juce::MessageManager::getInstanceWithoutCreating();
        ++(messages != nullptr && messages->isThisTheMessageThread() ? onMessageThread() : elsewhere());
    }
};

// The real editor of a processor whose preset manager keeps its library in a scratch folder: a
// catalogue with the given presets and author profiles, and the account's user name, made before
// the manager first opens it (so nothing is unpacked).
class ProfileLibraryFixture : public ::testing::Test
{
protected:
    // One users_4 row: name, teaser, image hash, website, soundcloud, facebook, twitter.
    using UserRow = juce::StringArray;

    void SetUp() override
    {
        harness = std::make_unique<EditorHarness>();
        auto settings = manager().getSettings();
        settings.presetsFolder = scratch.presets();
        settings.preferencesFile = scratch.get().getChildFile ("preferences.settings");
        ASSERT_TRUE (manager().configure (settings));
        ASSERT_TRUE (Preferences (settings.preferencesFile).write (kUsernameKey, "Alice"));
    }

    void TearDown() override { harness.reset(); }

    // Fills the library before the manager opens it.
    void fillLibrary (const std::vector<PresetRow>& presets, const std::vector<UserRow>& users)
    {
        EventDispatcherAudio dispatcher;
        Database setup (dispatcher, folder());
        ASSERT_EQ (setup.createCurrentTables(), 0);
        insertPresets (setup, presets);
        TableRows table{SchemaTable::users4, users};
        ASSERT_EQ (setup.insertRows ({table}), 0);
    }

    // Fills the library and opens the editor (which has the library opened and lists it).
    void openEditorOn (const std::vector<PresetRow>& presets, const std::vector<UserRow>& users)
    {
        fillLibrary (presets, users);
        harness->openEditor();
    }

    // A PNG file of the picture stored under its image hash, as pictures are; returns the hash.
    juce::String storePicture (const juce::Image& picture)
    {
        juce::MemoryOutputStream png;
        EXPECT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));
        const auto hash = imageHash (png.getMemoryBlock());
        EXPECT_TRUE (writeFileAtomically (getHashedFile (folder(), hash), png.getData(), png.getDataSize()));
        return hash;
    }

    // A second connection to the library, to see what the editor's actions stored.
    Database& inspect()
    {
        if (inspector == nullptr)
            inspector = std::make_unique<Database> (inspectorDispatcher, folder());
        return *inspector;
    }

    juce::File folder() const { return scratch.presets(); }
    PresetManager& manager() { return harness->getProcessor().getPresetManager(); }
    AudioEditor& editor() { return harness->getEditor(); }
    MouseDriver& mouse() { return harness->getMouse(); }

    ScratchFolder scratch;
    std::unique_ptr<EditorHarness> harness;
    EventDispatcherAudio inspectorDispatcher;
    std::unique_ptr<Database> inspector;
};

} // namespace tw::test
