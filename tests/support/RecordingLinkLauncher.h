#pragma once

#include "editor/widgets/LinkOpener.h"

#include <vector>

namespace tw::test
{

// Stands in for the program launcher behind a LinkOpener: records each argument list it is
// asked to start, into a list the test owns, and starts nothing. Put it in place with
// LinkOpener::setLauncher (for the open editor: editor.getLinkOpener()).
class RecordingLinkLauncher : public LinkLauncher
{
public:
    explicit RecordingLinkLauncher (std::vector<juce::StringArray>& launchedLists) : launched (launchedLists)
    {
    }

    bool launch (const juce::StringArray& arguments) override
    {
        launched.push_back (arguments);
        return true;
    }

private:
    std::vector<juce::StringArray>& launched;
};

} // namespace tw::test
