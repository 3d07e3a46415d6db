#include "ProcessorFixture.h"

#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "core/editorlink/PresetNameAsker.h"
#include "editor/window/AudioEditor.h"
#include "support/ExchangeTestServer.h"
#include "support/LibraryOpening.h"

#include <cstdlib>

namespace tw::test
{
namespace
{

// The plug-in build step constructs the processor on a build machine: that must leave no preset
// folder or preferences behind. (The test switches HOME while no other thread runs: the framework
// reads it when a folder is asked for.)
TEST (ProcessorPresets, ConstructionTouchesNoFilesUntilThePresetsAreUsed)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tw-processor-home-" + juce::Uuid().toString());
    ASSERT_TRUE (home.createDirectory());
    const juce::String previousHome (std::getenv ("HOME"));
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    {
        AudioProcessor processor;
        auto& presets = processor.getPresetManager();
        EXPECT_EQ (presets.getCurrentHash(), kDefaultPresetHash);
        EXPECT_TRUE (home.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());

        // The list on the message thread opens nothing; the first use, on the library's own
        // thread, unpacks the factory library the plug-in carries, and the list starts on the page
        // of the default preset.
        presets.filter.approvalFilter = ApprovalFilter::all;
        EXPECT_EQ (presets.getListPage().count, 0);
        EXPECT_TRUE (home.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty());
        EXPECT_TRUE (openLibraryAndWait (presets));
        const auto& page = presets.getListPage();
        EXPECT_TRUE (presets.getPresetsFolder().isAChildOf (home));
        EXPECT_TRUE (getDatabaseFile (presets.getPresetsFolder()).existsAsFile());
        bool listed = false;
        for (int i = 0; i < page.count; ++i)
            listed = listed || page.records[(size_t)i].hash == kDefaultPresetHash;
        EXPECT_TRUE (listed);
    }

    ::setenv ("HOME", previousHome.toRawUTF8(), 1);
    home.deleteRecursively();
}

// ---- two processors exchanging through the local exchange server --------------------------------

// An editor whose save dialog answers at once with the name the test gives.
class SavingEditor : public AudioEditor
{
public:
    SavingEditor (AudioProcessorBase& processor, PresetNameAnswer answerToGive)
        : AudioEditor (processor), answer (std::move (answerToGive))
    {
    }

    void askForPresetName (const PresetNameRequest&,
                           std::function<void (const PresetNameAnswer&)> onClose) override
    {
        onClose (answer);
    }

    PresetNameAnswer answer;
};

class SavingProcessor : public AudioProcessor
{
public:
    juce::AudioProcessorEditor* createEditor() override
    {
        return new SavingEditor (*this, {"Shared Sweep", false});
    }
};

// One user's plug-in: its own folder standing in for its HOME, set on its preset manager before
// the library is first used (HOME itself is process-wide, and both run in this process).
struct UserPlugin
{
    UserPlugin (const juce::File& home, const juce::String& url, const juce::String& email)
    {
        auto settings = processor.getPresetManager().getSettings();
        settings.presetsFolder = home.getChildFile (".config/Quorvinta/Tarnwhistler/4tarnwhistler3/presets");
        settings.preferencesFile = home.getChildFile (".config/de.quorvinta.tarnwhistler3.settings");
        settings.web.url = url;
        settings.web.timeOutMs = 5000;
        EXPECT_TRUE (processor.getPresetManager().configure (settings));
        EXPECT_TRUE (Preferences (settings.preferencesFile).write (kMailKey, email));
    }

    PresetManager& presets() { return processor.getPresetManager(); }

    bool synchronise()
    {
        if (!presets().startSync())
            return false;
        const auto end = juce::Time::getMillisecondCounter() + 30000;
        while (presets().isSyncRunning() && juce::Time::getMillisecondCounter() < end)
            juce::Thread::sleep (5);
        return !presets().isSyncRunning();
    }

    SavingProcessor processor;
};

TEST (ProcessorPresetsConcurrent, TwoProcessorsExchangeAPresetItsAuthorAndPicture)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("tw-exchange-" + juce::Uuid().toString());
    test::ExchangeTestServer server;
    ASSERT_TRUE (server.start());
    server.addAccount ("alice@example.org", "Alice", true);
    server.addAccount ("bob@example.org", "Bob", true);

    juce::MemoryBlock saved;
    juce::String hash, pictureHash;
    juce::MemoryBlock picture;
    {
        UserPlugin alice (root.getChildFile ("alice"), server.getUrl(), "alice@example.org");
        std::unique_ptr<juce::AudioProcessorEditor> editor (alice.processor.createEditorIfNeeded());
        ASSERT_TRUE (openLibraryAndWait (alice.presets()));

        // The editor's save: the program's name emptied, its state captured and handed over.
        alice.processor.setParameterValueFromGui (ParameterIndices::mix, false, 0.3f);
        alice.processor.drainParameterRing();
        alice.processor.changeProgramName (0, {});
        alice.processor.getCurrentProgramStateInformation (saved);
        SaveResult result;
        alice.presets().savePreset (saved, "Panning Sweeper", alice.presets().getCurrentHash(),
                                    [&] (const SaveResult& r) { result = r; });
        ASSERT_EQ (result.outcome, SaveOutcome::saved);
        hash = result.hash;
        alice.presets().setPresetTag (hash, 5);
        alice.presets().setPresetRating (hash, 5);

        // The profile: a picture stored under its hash, then the dialog's events.
        juce::Image image (juce::Image::RGB, 80, 80, true);
        image.clear (image.getBounds(), juce::Colours::darkorange);
        juce::MemoryOutputStream png;
        juce::PNGImageFormat().writeImageToStream (image, png);
        picture = png.getMemoryBlock();
        pictureHash = imageHash (picture);
        ASSERT_TRUE (writeFileAtomically (getHashedFile (alice.presets().getPresetsFolder(), pictureHash),
                                          picture.getData(), picture.getSize()));
        ASSERT_TRUE (alice.synchronise()); // the account's name comes with the first pass
        alice.processor.getDispatcher().post (StringEvent (EventId::ProfileTeaserChanged, "Filters, mostly."),
                                              false);
        alice.processor.getDispatcher().post (StringEvent (EventId::ProfileImageHashChanged, pictureHash),
                                              false);
        ASSERT_TRUE (alice.synchronise());

        EXPECT_EQ (alice.presets().getPreset (hash).author, "Alice");
        alice.processor.editorBeingDeleted (editor.get());
    }

    UserPlugin bob (root.getChildFile ("bob"), server.getUrl(), "bob@example.org");
    ASSERT_TRUE (bob.synchronise());

    const auto row = bob.presets().getPreset (hash);
    EXPECT_EQ (row.name, "Shared Sweep");
    EXPECT_EQ (row.author, "Alice");
    EXPECT_EQ (row.communityTag, 5);
    EXPECT_EQ (row.communityRating, 5.0f);
    EXPECT_EQ (row.userRating, 0);
    juce::MemoryBlock received;
    ASSERT_TRUE (bob.presets().readPresetFile (hash, received));
    EXPECT_EQ (received, saved);

    EXPECT_EQ (bob.presets().getUserField ("Alice", "teaser"), "Filters, mostly.");
    EXPECT_EQ (bob.presets().getUserField ("Alice", "image_hash"), pictureHash);
    juce::MemoryBlock receivedPicture;
    ASSERT_TRUE (
        getHashedFile (bob.presets().getPresetsFolder(), pictureHash).loadFileAsData (receivedPicture));
    EXPECT_EQ (receivedPicture, picture);

    // Bob's copy plays what Alice saved.
    bob.processor.setCurrentProgramStateInformation (received.getData(), (int)received.getSize());
    bob.processor.drainParameterRing();
    EXPECT_NEAR (bob.processor.getParameterValue (ParameterIndices::mix), 0.3f, 1e-6f);

    server.stop();
    root.deleteRecursively();
}

} // namespace
} // namespace tw::test
