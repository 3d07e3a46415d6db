// The VST3 bundle's instances freed by a host thread while the plug-in's own message thread runs
// their timers (without a host run loop, the VST3 wrapper runs the plug-in's message thread
// itself): each round creates an instance through JUCE's hosting, plays it while the host's
// automation draws into its empty waves, restores a session (the plug-in's next ticks tell the
// host of thousands of values) and frees the instance a moment later, at a different moment each
// round. The wrapper frees the processor with that message thread held, so the processor's own
// wait for its timers must never wait for it: nothing may crash or hang. TW_TEARDOWN_ROUNDS
// raises the rounds for a longer run by hand (hundreds).

#include "HostingSupport.h"
#include "core/state/ProgramState.h"
#include "nodes/ParameterLayout.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

namespace tw::test
{
namespace
{

int rounds()
{
    if (const char* text = std::getenv ("TW_TEARDOWN_ROUNDS"))
        return std::max (1, std::atoi (text));
    return 6;
}

TEST (Vst3Teardown, InstancesFreedByTheHostWhileThePluginsTimersRun)
{
    juce::VST3PluginFormat format;
    const int total = rounds();
    for (int round = 0; round < total; ++round)
    {
        auto loaded = loadPlugin (format, TW_VST3_BUNDLE, 48000.0, 256);
        ASSERT_NE (loaded.instance, nullptr) << "round " << round;
        auto& instance = *loaded.instance;
        instance.enableAllBuses();
        instance.setPlayConfigDetails (2, 2, 48000.0, 256);
        instance.prepareToPlay (48000.0, 256);
        const auto parameters = parametersByIndex (instance, true);
        ASSERT_EQ (parameters.size(), (size_t)kNumParameters);

        // Two empty waves drawn every block, a point each, until every wave has some.
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 40; ++block)
        {
            for (int w : {(2 * block) % kNumWaves, (2 * block + 1) % kNumWaves})
            {
                const int p = block / 30;
                parameters[(size_t)wavePointIndex (w, p, 0)]->setValue (0.1f + 0.02f * (float)(block % 30));
                parameters[(size_t)wavePointIndex (w, p, 1)]->setValue (
                    0.5f + 0.4f * std::sin (0.3f * (float)block));
                parameters[(size_t)wavePointIndex (w, p, 2)]->setValue (0.5f);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float)i));
            instance.processBlock (buffer, midi);
        }
        // The host restores a session in which every value differs: the plug-in's next ticks tell
        // the host of thousands of changed values (long ticks), and the host frees the instance at
        // a different moment of them each round.
        const FormatCase vst3{"VST3", TW_VST3_BUNDLE};
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        auto block = pluginBlockOf (vst3, state);
        ASSERT_EQ (block.getSize(), kPluginStateBytes);
        auto* values =
            reinterpret_cast<float*> (static_cast<char*> (block.getData()) + 4 + 4 + kProgramNameBytes);
        for (int i = 0; i < kNumParameters; ++i)
            values[i] = std::fmod (values[i] + 0.37f + 0.001f * (float)round, 1.0f);
        const auto session = withPluginBlock (vst3, state, block);
        ASSERT_GT (session.getSize(), 0u);
        instance.setStateInformation (session.getData(), (int)session.getSize());
        std::this_thread::sleep_for (std::chrono::milliseconds ((round * 7) % 60));
        instance.releaseResources();
        loaded.instance.reset();
    }
}

} // namespace
} // namespace tw::test
