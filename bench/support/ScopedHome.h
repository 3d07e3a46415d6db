#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace tw::bench
{

// A new empty folder as HOME for the processes started meanwhile, as on a machine where the
// plug-in never ran (no preset library, no preferences); removed afterwards.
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

private:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getNonexistentChildFile ("tarnwhistler3-bench-home", {}, false);
    std::optional<std::string> previous;
};

} // namespace tw::bench
