#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

#include <unistd.h>

namespace tw::test
{

// HOME points to a new empty folder while the object lives, for this process and the processes
// it starts meanwhile, as on a machine where the plug-in never ran (no preset library, no
// preferences); the folder is removed afterwards.
class ScopedHome
{
public:
    ScopedHome()
    {
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        folder.createDirectory();
        setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedHome()
    {
        if (previous)
            setenv ("HOME", previous->c_str(), 1);
        else
            unsetenv ("HOME");
        folder.deleteRecursively();
    }

    // Named by the process too: test processes started at the same moment would otherwise pick
    // the same free name and share one home.
    const juce::File folder =
        juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getNonexistentChildFile ("tw-fresh-home-" + juce::String (getpid()), {}, false);

private:
    std::optional<std::string> previous;
};

} // namespace tw::test
