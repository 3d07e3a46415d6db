// The built LV2 plug-in, loaded as a host loads it, makes no heap call on a host's audio thread,
// from that thread's very first block on: the counter of tests/support replaces the C allocator of
// this process, which the loaded plug-in reaches too, and counts the calls made while the plug-in's
// code is on the stack (JUCE's hosting side makes heap calls of its own). Thread-local storage of a
// library loaded at run time may be allocated on a thread's first use of it, which a test of the
// processor linked into its own executable never sees. LV2 only: JUCE's VST3 wrapper makes a heap
// call of its own around every block. Both wrappers hold the processor's callback lock while it
// processes, which is theirs, so only heap calls are counted here.

#include "hosting/HostingSupport.h"
#include "support/RealtimeCallCounter.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{

using namespace tw::test;

TEST (PluginAudioThread, TheLv2PluginMakesNoHeapCallFromTheFirstBlockOn)
{
    if (!ScopedRealtimeCallCounter::isAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator in this build";

    juce::LV2PluginFormat lv2Format;
    lv2Format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (TW_LV2_BUNDLE).getParentDirectory().getFullPathName()), true,
        false);
    auto plugin = loadPlugin (lv2Format, TW_LV2_URI);
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    instance.prepareToPlay (44100.0, 512);
    const auto pluginCode = ScopedRealtimeCallCounter::codeOfLibrary ("/libTarnwhistler3.so");
    ASSERT_NE (pluginCode.begin, nullptr);

    const auto input = testSignal (512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    int heapCalls = 0;
    std::string where;
    std::thread audio (
        [&]
        {
            for (int b = 0; b < 40; ++b)
            {
                block.makeCopyOf (input, true);
                midi.clear();
                midi.addEvent (juce::MidiMessage::noteOn (1, 48 + b % 12, (juce::uint8)100), b * 11);
                ScopedRealtimeCallCounter counter (pluginCode);
                instance.processBlock (block, midi);
                counter.stop();
                if (counter.heapCalls() > 0 && heapCalls == 0)
                    where = "block " + std::to_string (b) + ": " + counter.describeFirstCalls();
                heapCalls += counter.heapCalls();
            }
        });
    audio.join();
    EXPECT_EQ (heapCalls, 0) << where;
}

} // namespace
