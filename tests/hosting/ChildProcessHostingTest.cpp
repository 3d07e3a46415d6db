// The built VST3 opened by a host on an X display without a settings manager (a host outside a
// desktop session): its editor comes up without the plug-in starting any program. A child process
// is started by fork from the host's process, after which every page the host had written faults
// on its next write (closing the instance then writes thousands of the host's parameter objects).
// The framework's desktop code asks the system's gsettings for the theme when its first window
// opens; the plug-in never uses the answer.
//
// This file runs before the other hosting tests that open the plug-in's editor (the framework
// asks once per loaded module).

#include "hosting/HostingSupport.h"
#include "support/Display.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <dirent.h>

namespace tw::test
{
namespace
{

std::atomic<int> childEnds{0};
struct sigaction previousAction
{
};

void countChildEnd (int signal, siginfo_t* info, void* context)
{
    childEnds.fetch_add (1);
    if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr)
        previousAction.sa_sigaction (signal, info, context);
    else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN &&
             previousAction.sa_handler != nullptr)
        previousAction.sa_handler (signal);
}

// The children the process has now, ended or not, not yet waited for.
juce::StringArray childrenNow()
{
    juce::StringArray children;
    if (DIR* tasks = opendir ("/proc/self/task"))
    {
        while (const dirent* task = readdir (tasks))
        {
            if (task->d_name[0] == '.')
                continue;
            children.addTokens (juce::File ("/proc/self/task/" + juce::String (task->d_name) + "/children")
                                    .loadFileAsString(),
                                true);
        }
        closedir (tasks);
    }
    children.removeEmptyStrings();
    return children;
}

// Whether a child still runs (one that has ended stays a zombie until it is waited for).
bool anyChildRunning()
{
    for (const auto& child : childrenNow())
    {
        const auto stat = juce::File ("/proc/" + child + "/stat").loadFileAsString();
        if (stat.fromLastOccurrenceOf (")", false, false).trim().substring (0, 1) != "Z")
            return true;
    }
    return false;
}

TEST (HostChildProcesses, OpeningTheVst3EditorStartsNoProgramFromTheHostsProcess)
{
    if (!juce::File ("/usr/bin/gsettings").existsAsFile())
        GTEST_SKIP() << "no gsettings on this system: the framework would start nothing anyway";
    ignoreDisplayErrors();
    // The host's own framework asks its own question once, before the count.
    (void)juce::Desktop::getInstance().isDarkModeActive();

    juce::VST3PluginFormat format;
    auto plugin = loadPlugin (format, TW_VST3_BUNDLE);
    ASSERT_NE (plugin.instance, nullptr);
    plugin.instance->prepareToPlay (44100.0, 512);
    processOneBlock (*plugin.instance);

    struct sigaction counting
    {
    };
    counting.sa_sigaction = countChildEnd;
    counting.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset (&counting.sa_mask);
    ASSERT_EQ (sigaction (SIGCHLD, &counting, &previousAction), 0);
    // What the host's framework started may still run on a busy machine: it ends before the count.
    pumpMessagesUntil ([] { return !anyChildRunning(); }, 10000);
    childEnds = 0;
    const int childrenBefore = childrenNow().size();

    {
        std::unique_ptr<juce::AudioProcessorEditor> window (plugin.instance->createEditorIfNeeded());
        ASSERT_NE (window, nullptr);
        window->setTopLeftPosition (0, 0);
        window->addToDesktop (0);
        window->setVisible (true);
        // A program the framework started ends within this time even on a busy machine.
        pumpMessagesUntil ([] { return childEnds.load() > 0; }, 3000);
        plugin.instance->editorBeingDeleted (window.get());
    }
    const int started = childEnds.load() + (childrenNow().size() - childrenBefore);
    sigaction (SIGCHLD, &previousAction, nullptr);
    EXPECT_EQ (started, 0) << "programs started from the host's process while the editor opened";

    plugin.instance->releaseResources();
}

} // namespace
} // namespace tw::test
