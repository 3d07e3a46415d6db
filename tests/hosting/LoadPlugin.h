#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw::test
{

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Loads the first plug-in of a bundle as a host does (44.1 kHz, 512-sample blocks); no instance
// when the bundle holds none or it fails to load.
inline LoadedPlugin loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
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

} // namespace tw::test
