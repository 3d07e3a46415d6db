// The built VST3 in JUCE's own hosting, with the message thread running: one saved state and one
// input give one output, however long the host waits between restoring the state and its first
// block, and whether the host plays paced like a sound card, as fast as it can, or offline. The
// plug-in's idle timer works on the message thread while no block comes, and the host's automation
// arrives while the clock runs, so a difference would show that the sound depends on wall-clock
// time.

#include "core/state/ProgramState.h"
#include "hosting/HostingSupport.h"
#include "nodes/ParameterLayout.h"
#include "support/MessagePump.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>

namespace
{

// The built VST3 through JUCE's hosting, prepared; offline, the hosting tells the plug-in
// kOffline when it prepares.
std::unique_ptr<juce::AudioPluginInstance> loadVst3 (double sampleRate = 44100.0, int blockSize = 512,
                                                     bool offline = false)
{
    juce::VST3PluginFormat format;
    auto instance =
        tw::test::loadPlugin (format, juce::File (TW_VST3_BUNDLE).getFullPathName(), sampleRate, blockSize)
            .instance;
    if (instance != nullptr)
    {
        instance->setNonRealtime (offline);
        instance->prepareToPlay (sampleRate, blockSize);
    }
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

// ---- paced, unpaced and offline --------------------------------------------------------------

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;
// About 1.07 s of sound: all of it within the 1.2 s after the start in which a program's load
// used to hold the host's automation back by the clock.
constexpr int kBlocks = 200;
// How long a paced host takes between restoring the state and its first block, with its message
// loop running.
constexpr int kPacedStartDelayMs = 100;

enum class Pace
{
    paced,   // one block per 256 samples of wall-clock time, the message loop running between
    unpaced, // as fast as the host can, without telling the plug-in
    offline  // setNonRealtime (true): a bounce (VST3 kOffline)
};

const char* nameOf (Pace pace)
{
    return pace == Pace::paced ? "paced" : pace == Pace::unpaced ? "unpaced" : "offline";
}

enum class Start
{
    newInstance,
    restoredState
};

uint64_t fnv1a (const void* data, size_t bytes, uint64_t hash)
{
    const auto* p = static_cast<const unsigned char*> (data);
    for (size_t i = 0; i < bytes; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
    return hash;
}

struct Played
{
    std::vector<uint64_t> blockHashes; // one per block, both channels
    uint64_t hash = 1469598103934665603ull;
};

// A host's automation: per block, parameter index -> value.
using Automation = std::vector<std::map<int, float>>;

class HostedModes : public ::testing::TestWithParam<Start>
{
protected:
    void SetUp() override
    {
        using namespace tw;
        // Wave 1 belongs to the first slot's first LFO, audible in the start program: one of its
        // points moves every block, a new point appears in block 3, a filter setting moves too.
        automation.assign (kBlocks, {});
        for (int b = 0; b < kBlocks; ++b)
        {
            automation[(size_t)b][wavePointIndex (0, 1, 1)] = 0.5f + 0.45f * (float)std::sin (0.11 * b);
            if (b % 16 == 7)
                automation[(size_t)b][ParameterIndices::filter1Type + 2] =
                    0.2f + 0.01f * (float)(b % 40); // Filter 1 Resonance
        }
        automation[3][wavePointIndex (0, 5, 0)] = 0.9f;
        automation[3][wavePointIndex (0, 5, 1)] = 0.05f;
        automation[3][wavePointIndex (0, 5, 2)] = 1.0f;

        // A saved session whose program changes the first wave and the filters.
        auto source = loadVst3 (kSampleRate, kBlockSamples);
        ASSERT_NE (source, nullptr) << "could not load " << TW_VST3_BUNDLE;
        juce::MemoryBlock hostState;
        source->getStateInformation (hostState);
        auto block = tw::test::pluginBlockOf ({"VST3", TW_VST3_BUNDLE}, hostState);
        ASSERT_GE (block.getSize(), (size_t)kPluginStateBytes);
        for (int p = 0; p < 8; ++p)
        {
            setValue (block, wavePointIndex (0, p, 0), (float)p / 8.0f);
            setValue (block, wavePointIndex (0, p, 1), p % 2 == 0 ? 0.9f : 0.15f);
            setValue (block, wavePointIndex (0, p, 2), p % 3 == 0 ? 1.0f : 0.25f);
        }
        setValue (block, ParameterIndices::filter1Type + 3, 0.7f);  // Filter 1 Drive
        setValue (block, ParameterIndices::filter2Type + 1, 0.35f); // Filter 2 Cutoff
        state = tw::test::withPluginBlock ({"VST3", TW_VST3_BUNDLE}, hostState, block);
        ASSERT_GT (state.getSize(), 0u);
    }

    Played play (Pace pace, bool automated)
    {
        Played played;
        auto instance = loadVst3 (kSampleRate, kBlockSamples, pace == Pace::offline);
        if (instance == nullptr)
            return played;
        const auto parameters = tw::test::parametersByIndex (*instance, true);
        EXPECT_EQ (parameters.size(), (size_t)tw::kNumParameters);
        if (parameters.size() != (size_t)tw::kNumParameters)
            return played;
        if (GetParam() == Start::restoredState)
            instance->setStateInformation (state.getData(), (int)state.getSize());

        using Clock = std::chrono::steady_clock;
        const auto blockTime = std::chrono::duration_cast<Clock::duration> (
            std::chrono::duration<double> (kBlockSamples / kSampleRate));
        if (pace == Pace::paced)
        {
            const auto until = Clock::now() + std::chrono::milliseconds (kPacedStartDelayMs);
            tw::test::pumpMessagesUntil ([until] { return Clock::now() >= until; },
                                         kPacedStartDelayMs + 1000);
        }
        const auto start = Clock::now();

        juce::AudioBuffer<float> buffer (2, kBlockSamples);
        juce::MidiBuffer midi;
        for (int b = 0; b < kBlocks; ++b)
        {
            for (int i = 0; i < kBlockSamples; ++i)
            {
                const double n = (double)(b * kBlockSamples + i);
                buffer.setSample (0, i, (float)(0.5 * std::sin (2.0 * M_PI * 220.0 * n / kSampleRate)));
                buffer.setSample (1, i, (float)(0.5 * std::sin (2.0 * M_PI * 331.0 * n / kSampleRate)));
            }
            if (automated)
                for (const auto& [index, value] : automation[(size_t)b])
                    parameters[(size_t)index]->setValue (value);
            midi.clear();
            instance->processBlock (buffer, midi);

            uint64_t hash = 1469598103934665603ull;
            for (int ch = 0; ch < 2; ++ch)
                hash = fnv1a (buffer.getReadPointer (ch), sizeof (float) * kBlockSamples, hash);
            played.blockHashes.push_back (hash);
            played.hash = fnv1a (&hash, sizeof (hash), played.hash);

            // The host's message thread runs beside its audio: paced, until the next block is due.
            if (pace == Pace::paced)
            {
                const auto due = start + blockTime * (b + 1);
                tw::test::pumpMessagesUntil ([due] { return Clock::now() >= due; }, 1000);
            }
            else
            {
                juce::dispatchNextMessageOnSystemQueue (true);
            }
        }
        return played;
    }

    static int firstDifferentBlock (const Played& a, const Played& b)
    {
        for (size_t i = 0; i < a.blockHashes.size() && i < b.blockHashes.size(); ++i)
            if (a.blockHashes[i] != b.blockHashes[i])
                return (int)i;
        return a.blockHashes.size() == b.blockHashes.size()
                   ? -1
                   : (int)std::min (a.blockHashes.size(), b.blockHashes.size());
    }

    Automation automation;
    juce::MemoryBlock state;
};

TEST_P (HostedModes, PacedUnpacedAndOfflineSoundTheSame)
{
    // Without automation: what the wave changes are heard against.
    const auto still = play (Pace::offline, false);
    const auto reference = play (Pace::offline, true);
    ASSERT_EQ (reference.blockHashes.size(), (size_t)kBlocks);
    const int heardAt = firstDifferentBlock (reference, still);
    ASSERT_GE (heardAt, 0) << "the automation is never heard";
    std::printf ("offline: output %016llx, automation first heard in block %d\n",
                 (unsigned long long)reference.hash, heardAt);

    for (Pace pace : {Pace::paced, Pace::paced, Pace::unpaced})
    {
        const auto played = play (pace, true);
        ASSERT_EQ (played.blockHashes.size(), (size_t)kBlocks);
        std::printf ("%s: output %016llx\n", nameOf (pace), (unsigned long long)played.hash);
        EXPECT_EQ (firstDifferentBlock (played, still), heardAt)
            << nameOf (pace) << ": the automation is first heard in another block than offline";
        EXPECT_EQ (firstDifferentBlock (played, reference), -1)
            << nameOf (pace) << " sounds different from offline from this block on";
    }
}

INSTANTIATE_TEST_SUITE_P (From, HostedModes, ::testing::Values (Start::newInstance, Start::restoredState),
                          [] (const auto& info) {
                              return info.param == Start::newInstance ? std::string ("NewInstance")
                                                                      : std::string ("RestoredState");
                          });

} // namespace
