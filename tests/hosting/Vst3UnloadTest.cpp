// The VST3 bundle loaded through JUCE's hosting, played, its editor shown, and unloaded, again and
// again in one process: once the instance and its editor are gone and the module is unloaded,
// nothing of the plug-in may still run (a timer or thread of its own that runs on then executes
// unmapped code) and the library is no longer mapped.
//
// JUCE's hosting keeps a module loaded until the host shuts down, when the framework's singletons
// are deleted (its module cache among them): each round ends with that step of the host's
// shutdown, DeletedAtShutdown::deleteAll, which unloads the module. The framework makes its
// singletons again when the next round needs them.

#include "HostingSupport.h"
#include "support/Display.h"
#include "support/MessagePump.h"
#include "support/ProcessInspection.h"

#include <dirent.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <map>
#include <string>
#include <thread>

namespace tw::test
{
namespace
{

// Each round loads the whole module afresh and starts the framework twice (the host's, after its
// shutdown, and the module's: each reads the desktop settings through two child processes), then
// builds a processor and an editor and shows it: over two seconds on two busy cores, so 12 rounds
// keep the test near half a minute. A module that leaves a thread behind is caught in the first
// round; one that does so now and then within a few.
constexpr int kRounds = 12;

// The module inside the bundle, as the hosting opens it.
std::string moduleOf (const juce::File& bundle)
{
    const auto module = bundle.getChildFile ("Contents")
                            .getChildFile ("x86_64-linux")
                            .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
    char resolved[PATH_MAX];
    return realpath (module.getFullPathName().toRawUTF8(), resolved) != nullptr ? std::string (resolved)
                                                                                : std::string();
}

// One round: the instance found, created, prepared and played, its editor shown in a window and
// the message loop run, then both deleted as a host closes them. Empty, or what went wrong.
std::string runRound (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    auto loaded = loadPlugin (format, bundle.getFullPathName());
    if (loaded.instance == nullptr)
        return "no instance";
    auto& instance = *loaded.instance;
    instance.enableAllBuses();
    instance.setPlayConfigDetails (2, 2, 44100.0, 512);
    instance.prepareToPlay (44100.0, 512);
    processOneBlock (instance);

    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
        return "no editor";
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (0);
    editor->setVisible (true);
    // The editor's timers tick and it paints; the audio side plays on.
    for (int i = 0; i < 3; ++i)
    {
        processOneBlock (instance);
        pumpMessagesUntil ([] { return false; }, 20);
    }
    instance.editorBeingDeleted (editor.get());
    editor.reset();
    instance.releaseResources();
    loaded.instance.reset();
    pumpMessagesUntil ([] { return false; }, 5);
    return {};
}

TEST (Vst3Unload, NothingOfThePluginRunsOrStaysMappedAfterEachUnload)
{
    ignoreDisplayErrors();
    const juce::File bundle (TW_VST3_BUNDLE);
    const auto module = moduleOf (bundle);
    ASSERT_FALSE (module.empty()) << "no module in " << bundle.getFullPathName();

    // The host's own framework threads come and go with its singletons: the count starts after
    // they are gone (and with them a module that tests before this one in the process loaded).
    juce::DeletedAtShutdown::deleteAll();
    ASSERT_FALSE (isMapped (module));
    const auto before = threadsOfThisProcess();

    const int rounds = unloadRounds (kRounds);
    for (int round = 0; round < rounds; ++round)
    {
        const auto problem = runRound (bundle);
        ASSERT_EQ (problem, "") << "round " << round;
        ASSERT_TRUE (isMapped (module)) << "round " << round << ": the hosting did not load the module";

        juce::DeletedAtShutdown::deleteAll(); // the host's shutdown: the module is unloaded
        ASSERT_FALSE (isMapped (module)) << "round " << round << ": the module stayed mapped";
        // A thread that was told to end may take a moment to leave; none may stay.
        for (int wait = 0; wait < 100 && !newThreads (before).empty(); ++wait)
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        ASSERT_EQ (newThreads (before), "") << "round " << round << ": threads left after unloading";
    }
}

} // namespace
} // namespace tw::test
