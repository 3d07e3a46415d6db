// The VST3 bundle's instances freed by a host while the plug-in's own message thread runs their
// timers (without a host run loop, the VST3 wrapper runs the plug-in's message thread itself, and
// the host's thread is not it): each round creates an instance through JUCE's hosting, plays it
// while the host's automation draws into its empty waves, and frees it a moment later, at a
// different moment each round. Nothing may crash. TW_TEARDOWN_ROUNDS raises the rounds for a
// longer run by hand (hundreds).

#include "HostingSupport.h"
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
    return 12;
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
                parameters[(size_t)wavePointIndex (w, p, 1)]->setValue (0.5f + 0.4f * std::sin (0.3f * (float)block));
                parameters[(size_t)wavePointIndex (w, p, 2)]->setValue (0.5f);
            }
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, 0.3f * std::sin (0.05f * (float)i));
            instance.processBlock (buffer, midi);
        }
        // A different moment of the plug-in's timer period (50 ms) each round.
        std::this_thread::sleep_for (std::chrono::milliseconds ((round * 7) % 60));
        instance.releaseResources();
        loaded.instance.reset();
    }
}

} // namespace
} // namespace tw::test
