// The built VST3 in JUCE's own hosting, with the message thread running: one saved state and one
// input give one output, however long the host waits between restoring the state and its first
// block. The plug-in's idle timer works on the message thread while no block comes, so a
// difference would show that the sound depends on wall-clock time.

#include "nodes/ParameterLayout.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, juce::File (TW_VST3_BUNDLE).getFullPathName());
    if (found.isEmpty())
        return nullptr;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], 44100.0, 512, error);
    if (instance != nullptr)
        instance->prepareToPlay (44100.0, 512);
    return instance;
}

// The value of parameter `index` in the plug-in's own state block (a format version, a program
// version, a 24-byte name, then the values).
void setValue (juce::MemoryBlock& block, int index, float value)
{
    std::memcpy (static_cast<char*> (block.getData()) + 32 + 4 * (size_t)index, &value, sizeof (value));
}

// A program that keeps all 60 waves busy: every wave drawn with 40 points, every LFO and sub-LFO
// audible at speed types that notes restart, follow or sync, both filters Sallen-Key in parallel.
void drawBusyProgram (juce::MemoryBlock& block)
{
    using namespace tw;
    for (int wave = 0; wave < kNumWaves; ++wave)
        for (int p = 0; p < kPointsPerWave; ++p)
        {
            setValue (block, wavePointIndex (wave, p, 0),
                      valueOfStep ((p * 8192) / kPointsPerWave + 11 * wave, 8192));
            setValue (block, wavePointIndex (wave, p, 1),
                      0.5f + 0.45f * std::sin (0.37f * (float)(p + 3 * wave)));
            setValue (block, wavePointIndex (wave, p, 2), valueOfStep (1 + (p + wave) % 3, 4));
        }
    for (int slot = 0; slot < kNumModulationSlots; ++slot)
        for (int lfo = 0; lfo < 2; ++lfo)
        {
            setValue (block, lfoSettingIndex (slot, lfo, LfoSetting::Intensity), 0.8f - 0.05f * (float)lfo);
            setValue (block, lfoSettingIndex (slot, lfo, LfoSetting::SpeedType),
                      valueOfStep ((slot + lfo) % 4, 7));
            setValue (block, lfoSettingIndex (slot, lfo, LfoSetting::Speed), 0.3f + 0.02f * (float)slot);
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
                setValue (block, subModulationBaseIndex (slot, lfo, kind) + (int)LfoSetting::Intensity, 0.7f);
        }
    setValue (block, ParameterIndices::filter1Type, valueOfStep (15, 19)); // 24 dB S-K LP
    setValue (block, ParameterIndices::filter2Type, valueOfStep (13, 19)); // 12 dB S-K BP
    setValue (block, ParameterIndices::filterRouting, 1.0f);
}

// The host's state of a fresh instance with its program replaced by the busy one.
juce::MemoryBlock busyHostState (juce::AudioPluginInstance& instance)
{
    juce::MemoryBlock hostState;
    instance.getStateInformation (hostState);
    auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int)hostState.getSize());
    if (xml == nullptr)
        return {};
    auto* component = xml->getChildByName ("IComponent");
    if (component == nullptr)
        return {};
    juce::MemoryBlock block;
    block.fromBase64Encoding (component->getAllSubText());
    if (block.getSize() < 33732)
        return {};
    drawBusyProgram (block);
    component->deleteAllTextElements();
    component->addTextElement (block.toBase64Encoding());
    juce::MemoryBlock result;
    juce::AudioProcessor::copyXmlToBinary (*xml, result);
    return result;
}

juce::AudioBuffer<float> input (int numSamples)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    juce::Random random (1312);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            signal.setSample (ch, i,
                              (float)(0.4 * std::sin (i * (0.031 + 0.004 * ch))) +
                                  0.1f * (random.nextFloat() - 0.5f));
    return signal;
}

// Plays the input in 512-sample blocks, with a note now and then, and returns the output.
juce::AudioBuffer<float> play (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& in)
{
    juce::AudioBuffer<float> out (in);
    for (int position = 0, b = 0; position < out.getNumSamples(); position += 512, ++b)
    {
        const int length = std::min (512, out.getNumSamples() - position);
        juce::AudioBuffer<float> block (out.getArrayOfWritePointers(), 2, position, length);
        juce::MidiBuffer midi;
        if (b % 23 == 5)
            midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 24, (juce::uint8)100), 100);
        instance.processBlock (block, midi);
    }
    return out;
}

TEST (HostedDeterminism, TheOutputDoesNotDependOnTheWaitBeforeTheFirstBlock)
{
    auto source = loadVst3();
    ASSERT_NE (source, nullptr) << "could not load " << TW_VST3_BUNDLE;
    const auto state = busyHostState (*source);
    ASSERT_GT (state.getSize(), 0u);
    const auto in = input (44100 * 2);

    juce::AudioBuffer<float> first;
    for (int waitMs : {0, 30, 120, 400, 0})
    {
        auto instance = loadVst3();
        ASSERT_NE (instance, nullptr);
        instance->setStateInformation (state.getData(), (int)state.getSize());
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)waitMs;
        tw::test::pumpMessagesUntil (
            [until] { return (int)(juce::Time::getMillisecondCounter() - until) >= 0; }, waitMs + 1000);
        const auto out = play (*instance, in);

        if (first.getNumSamples() == 0)
        {
            first = out;
            // The program does shape the sound.
            double change = 0.0;
            for (int i = 0; i < in.getNumSamples(); ++i)
                change = std::max (change, (double)std::abs (out.getSample (0, i) - in.getSample (0, i)));
            EXPECT_GT (change, 0.05);
            continue;
        }
        for (int ch = 0; ch < 2; ++ch)
        {
            int firstDifference = -1;
            for (int i = 0; i < in.getNumSamples() && firstDifference < 0; ++i)
                if (std::memcmp (out.getReadPointer (ch, i), first.getReadPointer (ch, i), sizeof (float)) !=
                    0)
                    firstDifference = i;
            EXPECT_EQ (firstDifference, -1) << "after a wait of " << waitMs << " ms, channel " << ch
                                            << ", block " << firstDifference / 512;
        }
    }
}

} // namespace
