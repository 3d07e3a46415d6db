// Loads the built plug-in bundles through JUCE's own plug-in hosting, as a host does, and checks
// what a host sees: identity, channel layout, parameters and state.

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

namespace
{

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

LoadedPlugin loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    LoadedPlugin loaded;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.isEmpty())
        return loaded;
    loaded.description = *found[0];
    juce::String error;
    loaded.instance = format.createInstanceFromDescription (loaded.description, 44100.0, 512, error);
    return loaded;
}

// The product's own parameters, without the controller parameters the VST3 wrapper adds for
// MIDI learn in VST3 hosts.
std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
    {
        const auto name = parameter->getName (512);
        if (! name.startsWith ("MIDI CC ") && name != "Bypass")
            result.push_back (parameter);
    }
    return result;
}

// Hosts may list parameters in their own order (LV2 sorts them): find one by its unique name.
juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance, const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (512) == name)
            return parameter;
    return nullptr;
}

void processOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

// The bytes the plug-in itself handed to the VST3 wrapper: JUCE's host keeps them, base64
// encoded, in the "IComponent" element of its own state XML; the wrapper appends its private data.
juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

struct FormatCase
{
    const char* name;
    const char* bundle;
};

class PluginHosting : public ::testing::TestWithParam<FormatCase>
{
protected:
    std::unique_ptr<juce::AudioPluginFormat> makeFormat() const
    {
        if (juce::String (GetParam().name) == "VST3")
            return std::make_unique<juce::VST3PluginFormat>();
        return std::make_unique<juce::LV2PluginFormat>();
    }

    // A VST3 is found by its bundle; an LV2 by its URI once its folder has been searched.
    juce::String bundlePath() const
    {
        const juce::File bundle (GetParam().bundle);
        if (juce::String (GetParam().name) == "VST3")
            return bundle.getFullPathName();
        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false);
        return TW_LV2_URI;
    }

    std::unique_ptr<juce::AudioPluginFormat> format = makeFormat();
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
    int reserved = 0;
    for (auto* parameter : parameters)
        reserved += parameter->getName (512) == "X (Reserved)";
    EXPECT_EQ (reserved, 739);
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
        EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes + 8), "Panning Sweeper");
    }
}

TEST_P (PluginHosting, StateOfOneInstanceRestoresIntoAnother)
{
    if (juce::String (GetParam().name) != "VST3")
        GTEST_SKIP() << "JUCE's LV2 host does not pass parameter changes made outside processing on to the plug-in";
    auto first = loadPlugin (*format, bundlePath());
    auto second = loadPlugin (*format, bundlePath());
    ASSERT_NE (first.instance, nullptr);
    ASSERT_NE (second.instance, nullptr);

    auto* cutoffA = parameterNamed (*first.instance, "Filter 1 Cutoff");
    auto* mixA = parameterNamed (*first.instance, "Mix");
    ASSERT_TRUE (cutoffA != nullptr && mixA != nullptr);
    first.instance->prepareToPlay (44100.0, 512);
    second.instance->prepareToPlay (44100.0, 512);
    cutoffA->setValueNotifyingHost (0.25f);
    mixA->setValueNotifyingHost (0.75f);
    processOneBlock (*first.instance);

    juce::MemoryBlock stateA;
    first.instance->getStateInformation (stateA);
    second.instance->setStateInformation (stateA.getData(), (int) stateA.getSize());
    juce::MemoryBlock stateB;
    second.instance->getStateInformation (stateB);

    // The changed values are in the saved state, and they come back unchanged.
    auto fresh = loadPlugin (*format, bundlePath());
    ASSERT_NE (fresh.instance, nullptr);
    juce::MemoryBlock freshState;
    fresh.instance->getStateInformation (freshState);
    EXPECT_NE (stateA, freshState);
    EXPECT_EQ (stateB, stateA);

    EXPECT_NEAR (parameterNamed (*second.instance, "Filter 1 Cutoff")->getValue(), 0.25f, 1e-6f);
    EXPECT_NEAR (parameterNamed (*second.instance, "Mix")->getValue(), 0.75f, 1e-6f);
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginHosting,
                          ::testing::Values (FormatCase { "VST3", TW_VST3_BUNDLE }, FormatCase { "LV2", TW_LV2_BUNDLE }),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
