// Two processes on one library: one pass at a time, and what a pass killed with its process leaves
// behind. The second process is this test executable run again with a filter that picks the
// child's part.

#include "presets/SyncTestSupport.h"

#include "presets/library/SyncPassLock.h"

namespace tw::test
{
namespace
{

const char* const kChildFolderVariable = "TW_SYNC_CHILD_FOLDER";
const char* const kChildUrlVariable = "TW_SYNC_CHILD_URL";

juce::File childResultFile (const juce::File& folder)
{
    return folder.getChildFile ("child-messages.txt");
}

// The second process: one pass on the library the first one names, the messages it showed written
// to a file for the first one to read.
TEST (SyncAcrossProcessesConcurrent, ChildPass)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (kChildFolderVariable, {});
    if (folder.isEmpty())
        GTEST_SKIP() << "the second process of SyncAcrossProcessesConcurrent.OnePassAtATime";

    EventDispatcherAudio dispatcher;
    MessageLog messages{dispatcher};
    ScriptedHost host;
    PresetManagerSettings settings;
    settings.presetsFolder = juce::File (folder).getChildFile ("presets");
    settings.preferencesFile = juce::File (folder).getChildFile ("preferences.settings");
    settings.web = fastWebSettings (juce::SystemStats::getEnvironmentVariable (kChildUrlVariable, {}));
    SyncRecorder recorder;
    {
        PresetManager manager (dispatcher, host, settings);
        manager.attachListener (&recorder);
        ASSERT_TRUE (manager.startSync());
        EXPECT_TRUE (waitUntil ([&] { return recorder.finished == 1 && !manager.isSyncRunning(); }, 60000));
        manager.detachListener (&recorder);
    }
    EXPECT_TRUE (childResultFile (juce::File (folder))
                     .replaceWithText (messages.take().joinIntoString ("\n--\n"), false, false, nullptr));
}

// The first process is inside its pass when the second one starts its own: the second says a
// synchronisation is running and touches nothing; the first one's tables stay its own.
TEST (SyncAcrossProcessesConcurrent, OnePassAtATime)
{
    SyncFixture f;
    f.makeLibrary();
    f.signIn();
    ExchangeTestServer::Preset remote;
    remote.name = "Remote";
    remote.author = "Isolde";
    f.server.addPreset (remote, programState (70));
    // The first pass stays inside its file download, past the new catalogue tables, until the
    // server stops.
    f.server.injectFault (
        ExchangeTestServer::FaultPlan::delayed (ExchangeTestServer::Fault::SlowReply, 120000)
            .forAction ("get_files"));
    ASSERT_TRUE (f.manager->startSync());
    ASSERT_TRUE (waitUntil (
        [&]
        {
            for (const auto& record : f.server.getRecords())
                if (record.action() == "get_files")
                    return true;
            return false;
        },
        20000));

    setenv (kChildFolderVariable, f.scratch.get().getFullPathName().toRawUTF8(), 1);
    setenv (kChildUrlVariable, f.server.getUrl().toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (
        juce::StringArray{
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=SyncAcrossProcessesConcurrent.ChildPass"},
        0);
    unsetenv (kChildFolderVariable);
    unsetenv (kChildUrlVariable);
    ASSERT_TRUE (started);
    ASSERT_TRUE (child.waitForProcessToFinish (120000));
    EXPECT_EQ (child.getExitCode(), 0u);

    const auto childMessages = childResultFile (f.scratch.get()).loadFileAsString();
    EXPECT_TRUE (
        childMessages.startsWith ("Error\nA synchronisation of this preset library is already running"))
        << childMessages;
    EXPECT_FALSE (childMessages.contains ("SQL Error")) << childMessages;
    // The second pass asked the server for nothing.
    EXPECT_EQ (f.actions().joinIntoString (","), "get_username,get_db,get_files");

    // The first pass ends (its server gone) without a database failure, and the lock with it: the
    // next pass runs.
    f.server.stop();
    ASSERT_TRUE (waitUntil ([&] { return f.recorder.finished == 1 && !f.manager->isSyncRunning(); }, 60000));
    for (const auto& text : f.messages.take())
        EXPECT_FALSE (text.startsWith ("SQL Error")) << text;
    const SyncPassLock next (f.settings.presetsFolder);
    EXPECT_TRUE (next.isHeld());
    EXPECT_FALSE (next.isBusy());
}

const char* const kKilledFolderVariable = "TW_KILLED_PASS_FOLDER";
const char* const kKilledUrlVariable = "TW_KILLED_PASS_URL";

// The second process: a pass on the library the first one names, killed by the first one while
// it uploads.
TEST (SyncAcrossProcessesKilled, ChildUploads)
{
    const auto folder = juce::SystemStats::getEnvironmentVariable (kKilledFolderVariable, {});
    if (folder.isEmpty())
        GTEST_SKIP() << "the second process of SyncAcrossProcessesKilledConcurrent";

    EventDispatcherAudio dispatcher;
    ScriptedHost host;
    PresetManagerSettings settings;
    settings.presetsFolder = juce::File (folder).getChildFile ("presets");
    settings.preferencesFile = juce::File (folder).getChildFile ("preferences.settings");
    settings.web = fastWebSettings (juce::SystemStats::getEnvironmentVariable (kKilledUrlVariable, {}));
    PresetManager manager (dispatcher, host, settings);
    ASSERT_TRUE (manager.startSync());
    // Killed long before this ends.
    waitUntil ([&] { return !manager.isSyncRunning(); }, 120000);
}

// A preset is marked as being uploaded for as long as its pass runs, in every program on the
// library; once the pass is killed, the mark is gone at once for a program started again and for
// one that had the library open all along, with no pass of theirs needed: the preset can be
// renamed again while its request waits. The service had taken the upload already and keeps the
// name it was sent: the next pass says so.
TEST (SyncAcrossProcessesKilledConcurrent, TheMarkOfTheUploadEndsWithThePass)
{
    SyncFixture f;
    f.makeLibrary();
    f.signIn();
    f.host.nameAnswer = {"Sent Name", false};
    f.openLibrary();
    juce::String hash;
    f.manager->savePreset (programState (1), "Sent Name", {}, [&] (const SaveResult& r) { hash = r.hash; });
    ASSERT_TRUE (hash.isNotEmpty());
    f.messages.take();
    // The service takes the upload, then holds its reply back.
    f.server.injectFault (
        ExchangeTestServer::FaultPlan::delayed (ExchangeTestServer::Fault::SlowReply, 120000)
            .forAction ("queue"));
    setenv (kKilledFolderVariable, f.scratch.get().getFullPathName().toRawUTF8(), 1);
    setenv (kKilledUrlVariable, f.server.getUrl().toRawUTF8(), 1);
    juce::ChildProcess child;
    const bool started = child.start (
        juce::StringArray{
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
            "--gtest_filter=SyncAcrossProcessesKilled.ChildUploads"},
        0);
    unsetenv (kKilledFolderVariable);
    unsetenv (kKilledUrlVariable);
    ASSERT_TRUE (started);
    ASSERT_TRUE (waitUntil ([&] { return f.actions().contains ("queue"); }, 60000));
    EXPECT_TRUE (f.manager->isPresetUploading (hash));
    EXPECT_FALSE (f.manager->renameQueuedPreset (hash, "Refused Name"));

    ASSERT_TRUE (child.kill());
    ASSERT_TRUE (child.waitForProcessToFinish (60000));
    PresetManager restarted (f.dispatcher, f.host, f.settings);
    ASSERT_TRUE (openLibraryAndWait (restarted));
    EXPECT_FALSE (restarted.isPresetUploading (hash));
    EXPECT_TRUE (restarted.isPresetRenamable (hash));
    EXPECT_FALSE (f.manager->isPresetUploading (hash));
    EXPECT_TRUE (f.manager->renameQueuedPreset (hash, "Given Name"));
    EXPECT_EQ (f.inspect().getPreset (hash).name, "Given Name");

    f.server.clearRecords();
    ASSERT_TRUE (f.runPass());
    EXPECT_EQ (f.inspect().countQueuedRequests() + f.inspect().countSetAsideRequests(), 0);
    EXPECT_EQ (f.server.getPreset (hash)->name, "Sent Name");
    EXPECT_EQ (f.inspect().getPreset (hash).name, "Sent Name");
    const auto shown = f.messages.take();
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
    EXPECT_TRUE (shown[0].endsWith ("\"Given Name\" is now \"Sent Name\"")) << shown[0];
}

} // namespace
} // namespace tw::test
