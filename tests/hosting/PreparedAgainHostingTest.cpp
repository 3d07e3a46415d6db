// The built VST3 in JUCE's own hosting: an instance that has played and is prepared again (a
// host's release and prepare, around a change of the audio device or an offline bounce) sounds as
// a new instance given the same saved state, from its first sample. Whatever the played blocks left
// in the oscillators, followers, glides, filters and the transport position is what the host's
// prepare asks the plug-in to forget: a bounce after the user played a project would otherwise
// differ from the same project reopened.

#include "core/state/ProgramState.h"
#include "hosting/HostingSupport.h"
#include "nodes/ParameterLayout.h"
#include "support/MessagePump.h"
#include "support/PlayedHistoryProgram.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace
{

using namespace tw::test;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSamples = 256;
// About 3.1 s of sound before the host prepares again: every LFO has moved on and the notes
// have set the pitch-following ones apart.
constexpr int kPlayedBlocks = 587;
// What is compared after the prepare: 0.53 s.
constexpr int kComparedBlocks = 100;

// What the host does before it prepares the instance again.
struct PreparedAgainCase
{
    const char* name;
    bool restoresWhilePlaying; // the state restored again twice while the blocks play
    bool offlineAfter;         // prepared again for a bounce (VST3 kOffline), and compared with one
};

class PreparedAgain : public ::testing::TestWithParam<PreparedAgainCase>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> load (bool offline = false)
    {
        auto instance =
            loadPlugin (format, juce::File (TW_VST3_BUNDLE).getFullPathName(), kSampleRate, kBlockSamples)
                .instance;
        if (instance != nullptr)
        {
            instance->setNonRealtime (offline);
            instance->prepareToPlay (kSampleRate, kBlockSamples);
        }
        return instance;
    }

    void restore (juce::AudioPluginInstance& instance)
    {
        instance.setStateInformation (state.getData(), (int)state.getSize());
    }

    // Blocks of a two-tone input with a note now and then; `from` numbers the first block, so that
    // the input goes on where it stopped. Returns the output.
    static std::vector<float> play (juce::AudioPluginInstance& instance, int from, int blocks,
                                    const std::function<void (int)>& beforeBlock = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, kBlockSamples);
        juce::MidiBuffer midi;
        for (int b = from; b < from + blocks; ++b)
        {
            if (beforeBlock)
                beforeBlock (b);
            for (int i = 0; i < kBlockSamples; ++i)
            {
                const double n = (double)(b * kBlockSamples + i);
                buffer.setSample (0, i, (float)(0.5 * std::sin (2.0 * M_PI * 220.0 * n / kSampleRate)));
                buffer.setSample (1, i, (float)(0.4 * std::sin (2.0 * M_PI * 331.0 * n / kSampleRate)));
            }
            midi.clear();
            if (b % 37 == 11)
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + b % 31, (juce::uint8)100), 17);
            if (b % 37 == 29)
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (b - 18) % 31), 3);
            instance.processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.insert (out.end(), buffer.getReadPointer (ch),
                            buffer.getReadPointer (ch) + kBlockSamples);
            juce::dispatchNextMessageOnSystemQueue (true);
        }
        return out;
    }

    void SetUp() override
    {
        auto source = load();
        ASSERT_NE (source, nullptr) << "could not load " << TW_VST3_BUNDLE;
        juce::MemoryBlock hostState;
        source->getStateInformation (hostState);
        auto block = pluginBlockOf (kVst3, hostState);
        ASSERT_GE (block.getSize(), (size_t)tw::kPluginStateBytes);
        ASSERT_TRUE (writePlayedHistoryProgram (block));
        programBlock = block;
        state = withPluginBlock (kVst3, hostState, block);
        ASSERT_GT (state.getSize(), 0u);
    }

    static constexpr FormatCase kVst3{"VST3", TW_VST3_BUNDLE};
    juce::VST3PluginFormat format;
    juce::MemoryBlock state;
    juce::MemoryBlock programBlock;
};

TEST_P (PreparedAgain, SoundsAsANewInstanceGivenTheSameState)
{
    auto fresh = load (GetParam().offlineAfter);
    ASSERT_NE (fresh, nullptr);
    restore (*fresh);
    const auto expected = play (*fresh, kPlayedBlocks, kComparedBlocks);

    auto played = load();
    ASSERT_NE (played, nullptr);
    restore (*played);
    play (*played, 0, kPlayedBlocks,
          [&] (int b)
          {
              if (GetParam().restoresWhilePlaying && (b == 200 || b == 401))
                  restore (*played);
          });
    played->releaseResources();
    played->setNonRealtime (GetParam().offlineAfter);
    played->prepareToPlay (kSampleRate, kBlockSamples);

    // What the host would save is the state it gave.
    juce::MemoryBlock savedState;
    played->getStateInformation (savedState);
    const auto saved = pluginBlockOf (kVst3, savedState);
    ASSERT_EQ (saved.getSize(), programBlock.getSize());
    EXPECT_EQ (std::memcmp (saved.getData(), programBlock.getData(), saved.getSize()), 0)
        << "the instance holds other values than the state it was given";

    const auto heard = play (*played, kPlayedBlocks, kComparedBlocks);
    ASSERT_EQ (heard.size(), expected.size());

    // The program shapes the sound (against a plain copy of the input), and the two outputs agree
    // bit for bit.
    size_t firstDifference = heard.size();
    float largestDifference = 0.0f, peak = 0.0f;
    for (size_t i = 0; i < heard.size(); ++i)
    {
        peak = std::max (peak, std::abs (expected[i]));
        if (std::memcmp (&heard[i], &expected[i], sizeof (float)) != 0)
        {
            firstDifference = std::min (firstDifference, i);
            largestDifference = std::max (largestDifference, std::abs (heard[i] - expected[i]));
        }
    }
    EXPECT_GT (peak, 0.01f);
    EXPECT_EQ (firstDifference, heard.size())
        << "the prepared instance differs from block " << firstDifference / (2 * kBlockSamples)
        << " on, by up to " << largestDifference << " at a peak of " << peak;
}

INSTANTIATE_TEST_SUITE_P (Vst3, PreparedAgain,
                          ::testing::Values (PreparedAgainCase{"Played", false, false},
                                             PreparedAgainCase{"RestoredWhilePlaying", true, false},
                                             PreparedAgainCase{"PlayedThenBounced", false, true}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
