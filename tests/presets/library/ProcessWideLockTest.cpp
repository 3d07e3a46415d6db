#include "presets/PresetTestSupport.h"

#include "presets/library/ProcessWideLock.h"

#include <cstdlib>

namespace tw::test
{
namespace
{

// A folder reached through a symbolic link: two spellings of one folder.
struct TwoSpellings
{
    TwoSpellings()
    {
        EXPECT_TRUE (real.createDirectory().wasOk());
        EXPECT_TRUE (real.createSymbolicLink (link, true));
    }

    ScratchFolder scratch;
    juce::File real = scratch.get().getChildFile ("home");
    juce::File link = scratch.get().getChildFile ("home-link");
};

// HOME at the folder for the scope: the application-data folder follows it.
class HomeAt
{
public:
    explicit HomeAt (const juce::File& home)
        : previous (juce::SystemStats::getEnvironmentVariable ("HOME", {}))
    {
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }
    ~HomeAt() { setenv ("HOME", previous.toRawUTF8(), 1); }

private:
    juce::String previous;
};

// The start-up lock of a library and the lock of the preferences are one lock however the path
// to them is spelled: a second instance started through a link in HOME waits for the first one.
TEST (ProcessWideLock, ALockNameIsTheSameForEverySpellingOfOneFolder)
{
    TwoSpellings spellings;
    // Through either spelling, whether the folder exists yet or not.
    for (const auto* below : {"", "Quorvinta/presets"})
    {
        const auto viaReal =
            juce::String (below).isEmpty() ? spellings.real : spellings.real.getChildFile (below);
        const auto viaLink =
            juce::String (below).isEmpty() ? spellings.link : spellings.link.getChildFile (below);
        EXPECT_EQ (ScopedProcessWideLock::lockNameFor ("catalogue", viaReal),
                   ScopedProcessWideLock::lockNameFor ("catalogue", viaLink))
            << below;
    }
    EXPECT_NE (ScopedProcessWideLock::lockNameFor ("catalogue", spellings.real),
               ScopedProcessWideLock::lockNameFor ("catalogue", spellings.scratch.get()));

    juce::String viaRealHome, viaLinkHome;
    {
        const HomeAt home (spellings.real);
        viaRealHome = ScopedProcessWideLock::lockNameFor ("preferences");
    }
    {
        const HomeAt home (spellings.link);
        viaLinkHome = ScopedProcessWideLock::lockNameFor ("preferences");
    }
    EXPECT_EQ (viaRealHome, viaLinkHome);
}

} // namespace
} // namespace tw::test
