#pragma once

// What the hosting tests share: loading the built bundles through JUCE's own plug-in hosting,
// finding parameters as a host lists them, playing blocks, the plug-in's own state inside what
// each host saves, and where a screen picture shows the editor's bare background.

#include "nodes/ParameterLayout.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

namespace tw::test
{

// Where the page shows its background with nothing over it: the title strips of the two filter
// panels (the controls start below them) and the product logo in the footer.
inline const juce::Rectangle<int> kBareBackground[]{{6, 32, 338, 17}, {607, 32, 338, 17}, {0, 558, 205, 37}};

// The share of pixels of the screen picture within a tolerance of the background picture, over
// the bare parts of the page, for a page whose top left lies at editorOrigin of the picture;
// every stride-th pixel of each row and column is compared.
inline double shareMatching (const juce::Image& screen, const juce::Image& background, int tolerance,
                             juce::Point<int> editorOrigin = {}, int stride = 1)
{
    int matching = 0, total = 0;
    for (const auto& area : kBareBackground)
        for (int y = area.getY(); y < area.getBottom(); y += stride)
            for (int x = area.getX(); x < area.getRight(); x += stride)
            {
                const auto a = screen.getPixelAt (x + editorOrigin.x, y + editorOrigin.y);
                const auto b = background.getPixelAt (x, y);
                matching += std::abs (a.getRed() - b.getRed()) <= tolerance &&
                            std::abs (a.getGreen() - b.getGreen()) <= tolerance &&
                            std::abs (a.getBlue() - b.getBlue()) <= tolerance;
                ++total;
            }
    return (double)matching / (double)total;
}

struct LoadedPlugin
{
    juce::PluginDescription description;
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

inline LoadedPlugin loadPlugin (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier,
                                double sampleRate = 44100.0, int blockSize = 512)
{
    LoadedPlugin loaded;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    if (found.isEmpty())
        return loaded;
    loaded.description = *found[0];
    juce::String error;
    loaded.instance = format.createInstanceFromDescription (loaded.description, sampleRate, blockSize, error);
    return loaded;
}

// The product's own parameters, without the controller parameters the VST3 wrapper adds for
// MIDI learn in VST3 hosts.
inline std::vector<juce::AudioProcessorParameter*> productParameters (juce::AudioPluginInstance& instance)
{
    std::vector<juce::AudioProcessorParameter*> result;
    for (auto* parameter : instance.getParameters())
    {
        const auto name = parameter->getName (512);
        if (!name.startsWith ("MIDI CC ") && name != "Bypass")
            result.push_back (parameter);
    }
    return result;
}

// Hosts may list parameters in their own order (LV2 sorts them): find one by its unique name.
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioPluginInstance& instance,
                                                      const juce::String& name)
{
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (512) == name)
            return parameter;
    return nullptr;
}

inline void processOneBlock (juce::AudioPluginInstance& instance)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    instance.processBlock (buffer, midi);
}

// Plays 512-sample blocks of silence, as a host does while it waits, until done() holds or the time
// limit passes; returns done(). A plug-in reports values to the host from its own message thread,
// within a few of its 50 ms timer ticks, and an LV2 host hears of them in the next block.
inline bool playUntil (juce::AudioPluginInstance& instance, const std::function<bool()>& done,
                       int limitMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)limitMs;
    while (!done() && (int)(end - juce::Time::getMillisecondCounter()) > 0)
    {
        processOneBlock (instance);
        juce::Thread::sleep (10);
    }
    return done();
}

// A deterministic stereo input: a chord of saw waves, detuned between the channels, over noise.
inline juce::AudioBuffer<float> testSignal (int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (20261212);
    const double frequencies[] = {110.0, 164.81, 220.0, 277.18};
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
        {
            double sum = 0.0;
            for (double f : frequencies)
                sum += 2.0 * std::fmod (i * f * (1.0 + 0.002 * ch) / 44100.0, 1.0) - 1.0;
            signal.setSample (ch, i, (float)(0.15 * sum) + 0.02f * (random.nextFloat() * 2.0f - 1.0f));
        }
    return signal;
}

// Runs the input through the instance in 512-sample blocks and returns what came out.
inline juce::AudioBuffer<float> render (juce::AudioPluginInstance& instance,
                                        const juce::AudioBuffer<float>& input)
{
    juce::AudioBuffer<float> output (input);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    for (int position = 0; position < input.getNumSamples(); position += 512)
    {
        const int length = std::min (512, input.getNumSamples() - position);
        block.setSize (2, length, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, input, ch, position, length);
        instance.processBlock (block, midi);
        for (int ch = 0; ch < 2; ++ch)
            output.copyFrom (ch, position, block, ch, 0, length);
    }
    return output;
}

// The bytes the plug-in itself handed to the VST3 wrapper: JUCE's host keeps them, base64
// encoded, in the "IComponent" element of its own state XML; the wrapper appends its private data.
inline juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock component;
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize()))
        if (auto* element = xml->getChildByName ("IComponent"))
            component.fromBase64Encoding (element->getAllSubText());
    return component;
}

struct FormatCase
{
    const char* name;
    const char* bundle;
};

inline bool isVst3 (const FormatCase& format)
{
    return juce::String (format.name) == "VST3";
}

// The format under test, found as a host finds it.
class HostedFormatTest : public ::testing::TestWithParam<FormatCase>
{
protected:
    std::unique_ptr<juce::AudioPluginFormat> makeFormat() const
    {
        if (isVst3 (GetParam()))
            return std::make_unique<juce::VST3PluginFormat>();
        return std::make_unique<juce::LV2PluginFormat>();
    }

    // A VST3 is found by its bundle; an LV2 by its URI once its folder has been searched.
    juce::String bundlePath() const
    {
        const juce::File bundle (GetParam().bundle);
        if (isVst3 (GetParam()))
            return bundle.getFullPathName();
        format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                       true, false);
        return TW_LV2_URI;
    }

    std::unique_ptr<juce::AudioPluginFormat> format = makeFormat();
};

// The host's parameter for each ParameterIndex. A VST3 host lists the parameters in the
// plug-in's order; an LV2 host in its own, with the index in each parameter's URI ("...:p<index>").
// Empty when a parameter is missing or listed twice.
inline std::vector<juce::AudioProcessorParameter*> parametersByIndex (juce::AudioPluginInstance& instance,
                                                                      bool vst3)
{
    const auto parameters = productParameters (instance);
    std::vector<juce::AudioProcessorParameter*> byIndex ((size_t)tw::kNumParameters, nullptr);
    for (size_t position = 0; position < parameters.size(); ++position)
    {
        int index = (int)position;
        if (!vst3)
        {
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (parameters[position]);
            const auto id = hosted != nullptr ? hosted->getParameterID() : juce::String();
            if (!id.fromLastOccurrenceOf (":", false, false).startsWith ("p"))
                return {};
            index = id.fromLastOccurrenceOf (":p", false, false).getIntValue();
        }
        if (index < 0 || index >= tw::kNumParameters || byIndex[(size_t)index] != nullptr)
            return {};
        byIndex[(size_t)index] = parameters[position];
    }
    if (std::find (byIndex.begin(), byIndex.end(), nullptr) != byIndex.end())
        return {};
    return byIndex;
}

// JUCE's LV2 wrapper keeps the plug-in's state, in the framework's base64 text, as one string
// property of the host's saved state: the text between these two marks.
inline constexpr const char* kLv2StateStringStart = ":StateString> \"";
inline constexpr const char* kLv2StateStringEnd = "\"";

// The plug-in's own state block inside the state a host saves. JUCE's VST3 wrapper follows the
// plug-in's bytes with a 64-bit zero, its private data, the data's 64-bit size and the mark
// "JUCEPrivateData".
inline juce::MemoryBlock pluginBlockOf (const FormatCase& format, const juce::MemoryBlock& hostState)
{
    if (isVst3 (format))
    {
        auto block = vst3ComponentState (hostState);
        const juce::String mark ("JUCEPrivateData");
        const size_t markBytes = (size_t)mark.length(), sizeBytes = sizeof (juce::int64);
        if (block.getSize() < markBytes + sizeBytes ||
            std::memcmp (static_cast<const char*> (block.getData()) + block.getSize() - markBytes,
                         mark.toRawUTF8(), markBytes) != 0)
            return block;
        juce::int64 privateBytes = 0;
        std::memcpy (&privateBytes,
                     static_cast<const char*> (block.getData()) + block.getSize() - markBytes - sizeBytes,
                     sizeBytes);
        const auto trailer = sizeBytes + (size_t)privateBytes + sizeBytes + markBytes;
        if (privateBytes < 0 || trailer > block.getSize())
            return block;
        block.setSize (block.getSize() - trailer);
        return block;
    }
    const auto text = hostState.toString();
    const auto encoded = text.fromFirstOccurrenceOf (kLv2StateStringStart, false, false)
                             .upToFirstOccurrenceOf (kLv2StateStringEnd, false, false);
    juce::MemoryBlock block;
    block.fromBase64Encoding (encoded);
    return block;
}

// The state a host saved, with another block of the plug-in's own in its place.
inline juce::MemoryBlock withPluginBlock (const FormatCase& format, const juce::MemoryBlock& hostState,
                                          const juce::MemoryBlock& block)
{
    juce::MemoryBlock result;
    if (isVst3 (format))
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
        if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
            return result;
        auto* component = xml->getChildByName ("IComponent");
        component->deleteAllTextElements();
        component->addTextElement (block.toBase64Encoding());
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }
    const auto text = hostState.toString();
    const auto before = text.upToFirstOccurrenceOf (kLv2StateStringStart, true, false);
    const auto after = text.fromFirstOccurrenceOf (kLv2StateStringStart, false, false)
                           .fromFirstOccurrenceOf (kLv2StateStringEnd, true, false);
    const auto replaced = before + block.toBase64Encoding() + after;
    result.append (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
    return result;
}

} // namespace tw::test
