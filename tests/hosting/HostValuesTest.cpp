// What a host shows of the plug-in's values. An LV2 host learns a value only when the plug-in
// reports it through the parameter listener call (JUCE's wrapper turns it into a patch:Set on its
// output port); it starts from the defaults of the plug-in's description. So a new instance, a
// restored state and a program load must be reported, from the plug-in's message thread, or the
// host's controls show values the plug-in does not hold.

#include "core/state/ProgramState.h"
#include "hosting/HostingSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

using namespace tw::test;

// Where the values sit in a plug-in state block: the format version, the program's version and
// its name come first.
constexpr size_t kFirstValueOffset = 4 + 4 + tw::kProgramNameBytes;

float valueInBlock (const juce::MemoryBlock& block, int index)
{
    float v = 0.0f;
    std::memcpy (&v, static_cast<const char*> (block.getData()) + kFirstValueOffset + 4 * (size_t)index, 4);
    return v;
}

void setValueInBlock (juce::MemoryBlock& block, int index, float v)
{
    std::memcpy (static_cast<char*> (block.getData()) + kFirstValueOffset + 4 * (size_t)index, &v, 4);
}

class HostValues : public HostedFormatTest
{
protected:
    void SetUp() override
    {
        plugin = loadPlugin (*format, bundlePath());
        ASSERT_NE (plugin.instance, nullptr) << "could not load " << GetParam().bundle;
        plugin.instance->prepareToPlay (44100.0, 512);
        parameters = parametersByIndex (*plugin.instance, isVst3 (GetParam()));
        ASSERT_EQ (parameters.size(), (size_t)tw::kNumParameters);
    }

    // The plug-in's own state block, as the host saves it.
    juce::MemoryBlock savedBlock() const
    {
        juce::MemoryBlock hostState;
        plugin.instance->getStateInformation (hostState);
        return pluginBlockOf (GetParam(), hostState);
    }

    // How many of the host's parameters differ from the values in the block; the first few are
    // described.
    int countDifferences (const juce::MemoryBlock& block, juce::String* description = nullptr) const
    {
        int differing = 0;
        for (int i = 0; i < tw::kNumParameters; ++i)
        {
            const float shown = parameters[(size_t)i]->getValue(), held = valueInBlock (block, i);
            // An LV2 host keeps each value in its own range and converts it back, which may cost the
            // last bit; a step of the finest parameter is 1/8192.
            if (std::abs (shown - held) > 1.0e-6f && ++differing <= 5 && description != nullptr)
                *description << "parameter " << i << " shows " << shown << ", the plug-in holds " << held
                             << "\n";
        }
        return differing;
    }

    // Plays blocks until the host shows every value of the block.
    void expectHostShows (const juce::MemoryBlock& block)
    {
        playUntil (*plugin.instance, [&] { return countDifferences (block) == 0; });
        juce::String description;
        EXPECT_EQ (countDifferences (block, &description), 0) << description;
    }

    LoadedPlugin plugin;
    std::vector<juce::AudioProcessorParameter*> parameters;
};

TEST_P (HostValues, ANewInstanceShowsTheStartProgram)
{
    const auto start = savedBlock();
    ASSERT_EQ (start.getSize(), tw::kPluginStateBytes);
    // The start program is not the defaults a host reads from the plug-in's description.
    int notDefault = 0;
    for (int i = 0; i < tw::kNumParameters; ++i)
        notDefault += valueInBlock (start, i) != parameters[(size_t)i]->getDefaultValue();
    EXPECT_GT (notDefault, 100);

    expectHostShows (start);
}

TEST_P (HostValues, ARestoredStateShowsItsValues)
{
    expectHostShows (savedBlock());

    // Every value moved away from the start program's, then restored as a host restores a session.
    auto restored = savedBlock();
    for (int i = 0; i < tw::kNumParameters; ++i)
    {
        float v = valueInBlock (restored, i) + 0.37f;
        setValueInBlock (restored, i, v > 1.0f ? v - 1.0f : v);
    }
    juce::MemoryBlock hostState;
    plugin.instance->getStateInformation (hostState);
    const auto toRestore = withPluginBlock (GetParam(), hostState, restored);
    ASSERT_FALSE (toRestore.isEmpty());
    plugin.instance->setStateInformation (toRestore.getData(), (int)toRestore.getSize());

    expectHostShows (restored);
    EXPECT_EQ (savedBlock(), restored) << "the plug-in holds what was restored";
}

INSTANTIATE_TEST_SUITE_P (Formats, HostValues,
                          ::testing::Values (FormatCase{"VST3", TW_VST3_BUNDLE},
                                             FormatCase{"LV2", TW_LV2_BUNDLE}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
