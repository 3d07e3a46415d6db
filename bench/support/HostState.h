#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw::bench
{

// The host's state of a hosted instance with the plug-in's own state replaced by `pluginState`: what
// a host saves in a session, so that the instance gets the program as a restored state. JUCE's VST3
// hosting keeps the plug-in's state in an XML element "IComponent" (base64); its LV2 hosting keeps a
// turtle text whose value of the plug-in's "StateString" is the state in base64.
inline juce::MemoryBlock hostStateWith (juce::AudioPluginInstance& instance,
                                        const juce::MemoryBlock& pluginState, bool lv2)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    if (!lv2)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
        auto* component = xml != nullptr ? xml->getChildByName ("IComponent") : nullptr;
        if (component == nullptr)
            return {};
        component->deleteAllTextElements();
        component->addTextElement (pluginState.toBase64Encoding());
        juce::MemoryBlock replaced;
        juce::AudioProcessor::copyXmlToBinary (*xml, replaced);
        return replaced;
    }
    const juce::String text = hostState.toString();
    const int key = text.indexOf ("StateString>");
    const int open = key < 0 ? -1 : text.indexOfChar (key, '"');
    const int close = open < 0 ? -1 : text.indexOfChar (open + 1, '"');
    if (close < 0)
        return {};
    const juce::String replaced =
        text.substring (0, open + 1) + pluginState.toBase64Encoding() + text.substring (close);
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() + 1);
}

} // namespace tw::bench
