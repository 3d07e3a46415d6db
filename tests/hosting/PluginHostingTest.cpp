// Loads the built plug-in bundles through JUCE's own plug-in hosting, as a host does, and checks
// what a host sees: identity, channel layout, parameters and state.

#include "core/midi/MidiPortsProcessor.h"
#include "hosting/HostingSupport.h"
#include "nodes/ParameterLayout.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace
{

using namespace tw::test;

class PluginHosting : public HostedFormatTest
{
};

TEST_P (PluginHosting, ReportsIdentityLayoutParametersAndState)
{
    auto plugin = loadPlugin (*format, bundlePath());
    ASSERT_NE (plugin.instance, nullptr) << "could not load " << GetParam().bundle;
    auto& instance = *plugin.instance;

    EXPECT_EQ (plugin.description.name, "Tarnwhistler3");
    EXPECT_EQ (plugin.description.manufacturerName, "Quorvinta");
    EXPECT_FALSE (plugin.description.isInstrument);
    EXPECT_EQ (instance.getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance.getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance.acceptsMidi());

    const auto parameters = productParameters (instance);
    ASSERT_EQ (parameters.size(), 8405u);
    // Hosts list parameters by title: every title is unique, the reserved places' too.
    int reserved = 0;
    std::set<juce::String> titles;
    for (auto* parameter : parameters)
    {
        const auto title = parameter->getName (512);
        reserved += title.startsWith ("X (Reserved ") && title.endsWith (")");
        EXPECT_TRUE (titles.insert (title).second) << "two parameters titled " << title;
    }
    EXPECT_EQ (reserved, 739);

    // A host lists more than the product's own. Both wrappers add a bypass: JUCE's LV2 wrapper as
    // its "enabled" port, which JUCE's LV2 host lists as "Bypass". JUCE's VST3 wrapper adds besides
    // one parameter for each of the 128 controllers, aftertouch and pitch bend of the 16 MIDI
    // channels (the way controllers reach the plug-in, which MIDI learn needs); the reserved places
    // are not automatable there.
    const auto listed = instance.getParameters();
    int controllers = 0, bypass = 0, automatable = 0;
    for (auto* parameter : listed)
    {
        const auto title = parameter->getName (512);
        controllers += title.startsWith ("MIDI CC ");
        bypass += title == "Bypass";
    }
    for (auto* parameter : parameters)
        automatable += parameter->isAutomatable();
    EXPECT_EQ (bypass, 1);
    if (isVst3 (GetParam()))
    {
        EXPECT_EQ (controllers, 16 * 130);
        EXPECT_EQ (listed.size(), 8405 + 2080 + 1);
        EXPECT_EQ (automatable, 8405 - 739);
    }
    else
    {
        EXPECT_EQ (controllers, 0);
        EXPECT_EQ (listed.size(), 8405 + 1);
    }
    ASSERT_NE (parameterNamed (instance, "Filter 1 Type"), nullptr);
    EXPECT_EQ (parameterNamed (instance, "Filter 1 Type")->getNumSteps(), 19);
    EXPECT_NE (parameterNamed (instance, "Wave60.40 Type"), nullptr);
    EXPECT_NE (parameterNamed (instance, "5.0 Intensity"), nullptr);

    if (juce::String (GetParam().name) == "VST3")
    {
        // Version and tail do not travel through LV2.
        EXPECT_EQ (plugin.description.version, "3.3.2");
        EXPECT_DOUBLE_EQ (instance.getTailLengthSeconds(), 15.0);

        // The plug-in's own block leads the component state: format 1, program version 1, the name.
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        const auto component = vst3ComponentState (state);
        ASSERT_GE (component.getSize(), 33732u);
        const auto* bytes = static_cast<const uint8_t*> (component.getData());
        EXPECT_EQ (bytes[0], 1);
        EXPECT_EQ (bytes[4], 1);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*)bytes + 8), "Panning Sweeper");
    }
}

TEST_P (PluginHosting, StateOfOneInstanceRestoresIntoAnother)
{
    auto first = loadPlugin (*format, bundlePath());
    auto second = loadPlugin (*format, bundlePath());
    ASSERT_NE (first.instance, nullptr);
    ASSERT_NE (second.instance, nullptr);
    first.instance->prepareToPlay (44100.0, 512);
    second.instance->prepareToPlay (44100.0, 512);

    // While preparing, JUCE's LV2 host re-creates the plug-in from its saved state; the host plays
    // a block first, as hosts do.
    processOneBlock (*first.instance);
    processOneBlock (*second.instance);

    auto* cutoffA = parameterNamed (*first.instance, "Filter 1 Cutoff");
    auto* mixA = parameterNamed (*first.instance, "Mix");
    ASSERT_TRUE (cutoffA != nullptr && mixA != nullptr);
    cutoffA->setValueNotifyingHost (0.25f);
    mixA->setValueNotifyingHost (0.75f);
    processOneBlock (*first.instance);

    juce::MemoryBlock stateA;
    first.instance->getStateInformation (stateA);
    second.instance->setStateInformation (stateA.getData(), (int)stateA.getSize());
    processOneBlock (*second.instance);
    juce::MemoryBlock stateB;
    second.instance->getStateInformation (stateB);

    // The changed values are in the saved state, and they come back unchanged.
    auto fresh = loadPlugin (*format, bundlePath());
    ASSERT_NE (fresh.instance, nullptr);
    juce::MemoryBlock freshState;
    fresh.instance->getStateInformation (freshState);
    EXPECT_NE (stateA, freshState);
    EXPECT_EQ (stateB, stateA);

    // The host hears of the restored values from the plug-in's message thread.
    auto* cutoffB = parameterNamed (*second.instance, "Filter 1 Cutoff");
    auto* mixB = parameterNamed (*second.instance, "Mix");
    playUntil (*second.instance,
               [&] {
                   return std::abs (cutoffB->getValue() - 0.25f) < 1e-6f &&
                          std::abs (mixB->getValue() - 0.75f) < 1e-6f;
               });
    EXPECT_NEAR (cutoffB->getValue(), 0.25f, 1e-6f);
    EXPECT_NEAR (mixB->getValue(), 0.75f, 1e-6f);
}

// The step count a host sees for a parameter of `layoutSteps` steps (0: continuous). A single
// step has no representation in either format, and JUCE's LV2 plug-in side describes steps as
// scale points only below 1000, so the 8192 steps of a wave point's X read as continuous there.
int hostedNumSteps (int layoutSteps, bool vst3)
{
    if (layoutSteps >= 2 && (vst3 || layoutSteps < 1000))
        return layoutSteps;
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

TEST_P (PluginHosting, ListsEveryParameterOfTheLayout)
{
    auto plugin = loadPlugin (*format, bundlePath());
    ASSERT_NE (plugin.instance, nullptr);
    const auto parameters = productParameters (*plugin.instance);
    ASSERT_EQ (parameters.size(), (size_t)tw::kNumParameters);
    const bool vst3 = isVst3 (GetParam());
    const int midiInputSteps = tw::MidiPortsProcessor::kInputPortSteps;

    // A VST3 host lists the parameters in the plug-in's order; an LV2 host in its own, with the
    // index in each parameter's URI ("...:p<index>").
    std::map<int, juce::AudioProcessorParameter*> byIndex;
    for (size_t position = 0; position < parameters.size(); ++position)
    {
        int index = (int)position;
        if (!vst3)
        {
            const auto id =
                dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[position])->getParameterID();
            ASSERT_TRUE (id.fromLastOccurrenceOf (":", false, false).startsWith ("p")) << id;
            index = id.fromLastOccurrenceOf (":p", false, false).getIntValue();
        }
        ASSERT_TRUE (byIndex.emplace (index, parameters[position]).second) << "index " << index << " twice";
    }
    ASSERT_EQ (byIndex.size(), (size_t)tw::kNumParameters);
    ASSERT_EQ (byIndex.begin()->first, 0);
    ASSERT_EQ (byIndex.rbegin()->first, tw::kNumParameters - 1);

    int wrongNames = 0, wrongSteps = 0;
    for (const auto& [index, parameter] : byIndex)
    {
        const auto entry = tw::parameterLayoutEntry (index, midiInputSteps);
        if (parameter->getName (1024) != juce::String (entry.name) && ++wrongNames <= 5)
            ADD_FAILURE() << "index " << index << " is named \"" << parameter->getName (1024) << "\", not \""
                          << entry.name << "\"";
        if (parameter->getNumSteps() != hostedNumSteps (entry.numSteps, vst3) && ++wrongSteps <= 5)
            ADD_FAILURE() << "index " << index << " (" << entry.name << ") has " << parameter->getNumSteps()
                          << " steps, not " << hostedNumSteps (entry.numSteps, vst3);
    }
    EXPECT_EQ (wrongNames, 0);
    EXPECT_EQ (wrongSteps, 0);
}

TEST_P (PluginHosting, NamesTheStartProgram)
{
    auto plugin = loadPlugin (*format, bundlePath());
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    if (isVst3 (GetParam()))
    {
        // The plug-in has one program, so the VST3 side offers no program list: a VST3 host
        // knows the program's name only from the state, where it follows the two versions.
        EXPECT_EQ (instance.getNumPrograms(), 0);
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        const auto component = vst3ComponentState (state);
        ASSERT_GE (component.getSize(), 32u);
        EXPECT_EQ (juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8),
                   "Panning Sweeper");
    }
    else
    {
        // An LV2 host lists the program as the bundle's one preset.
        ASSERT_EQ (instance.getNumPrograms(), 1);
        EXPECT_EQ (instance.getProgramName (0), "Panning Sweeper");
        EXPECT_EQ (instance.getCurrentProgram(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHosting,
                          ::testing::Values (FormatCase{"VST3", TW_VST3_BUNDLE},
                                             FormatCase{"LV2", TW_LV2_BUNDLE}),
                          [] (const auto& info) { return std::string (info.param.name); });

// The same product behind both formats: the start program turns the same input into the same
// output, sample for sample.
TEST (PluginHostingFormats, StartProgramSoundsTheSameInVst3AndLv2)
{
    juce::VST3PluginFormat vst3Format;
    juce::LV2PluginFormat lv2Format;
    lv2Format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (TW_LV2_BUNDLE).getParentDirectory().getFullPathName()), true,
        false);
    auto vst3 = loadPlugin (vst3Format, juce::File (TW_VST3_BUNDLE).getFullPathName());
    auto lv2 = loadPlugin (lv2Format, TW_LV2_URI);
    ASSERT_NE (vst3.instance, nullptr);
    ASSERT_NE (lv2.instance, nullptr);
    vst3.instance->prepareToPlay (44100.0, 512);
    lv2.instance->prepareToPlay (44100.0, 512);

    // Both instances play the same silence first, so the input meets the same state in both.
    juce::AudioBuffer<float> silence (2, 64 * 512);
    silence.clear();
    render (*vst3.instance, silence);
    render (*lv2.instance, silence);

    const auto input = testSignal (44100 * 3);
    const auto fromVst3 = render (*vst3.instance, input);
    const auto fromLv2 = render (*lv2.instance, input);

    int differing = 0;
    double largestDifference = 0.0, changeFromInput = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float a = fromVst3.getSample (ch, i), b = fromLv2.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (a) && std::isfinite (b)) << "channel " << ch << " sample " << i;
            differing += a != b;
            largestDifference = std::max (largestDifference, (double)std::abs (a - b));
            changeFromInput = std::max (changeFromInput, (double)std::abs (a - input.getSample (ch, i)));
        }
    EXPECT_EQ (differing, 0) << "largest difference " << largestDifference;
    // The program does shape the sound: the output is not the input passed through.
    EXPECT_GT (changeFromInput, 0.05);
    EXPECT_GT (fromVst3.getRMSLevel (0, 0, input.getNumSamples()), 0.01f);
    EXPECT_GT (fromVst3.getRMSLevel (1, 0, input.getNumSamples()), 0.01f);
}

} // namespace
