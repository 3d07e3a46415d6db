#include "ProcessorFixture.h"

#include "common/ProductConstants.h"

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

        // The first use unpacks the factory library the plug-in carries, and the list starts on
        // the page of the default preset.
        presets.filter.approvalFilter = ApprovalFilter::all;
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

} // namespace
} // namespace tw::test
