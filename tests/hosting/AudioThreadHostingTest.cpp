// The built plug-ins, loaded as a host loads them, make no heap call of their own on a host's audio
// thread, from that thread's very first block on: the counter of tests/support replaces the C
// allocator of this process, which the loaded plug-in reaches too, and counts the calls made while
// the plug-in's binary is on the stack (JUCE's hosting side makes heap calls of its own). Thread-
// local storage of a library loaded at run time may be allocated on a thread's first use of it,
// which a test of the processor linked into its own executable never sees. Both wrappers hold the
// processor's callback lock while it processes, which is theirs, so only heap calls are counted
// here.

#include "hosting/HostingSupport.h"
#include "support/RealtimeCallCounter.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace
{

using namespace tw::test;

// The heap calls a wrapper makes around every block, as "<count>: <calls>". The LV2 wrapper makes
// none. JUCE's VST3 wrapper (Debian's 7.0.5, used unchanged) copies the input bus's channel map, a
// std::vector of the bus's two channel indices, on its way to the processor
// (ClientBufferMapperData::getMappedBuffer) and frees the copy after it: one 8-byte malloc and one
// free per block, whatever the plug-in declares. The README says so; the processor's own blocks
// make no heap call at all (tests/realtime), and neither may the plug-in add one here.
std::string wrapperHeapCallsPerBlock (const FormatCase& format)
{
    return isVst3 (format) ? "2: malloc of 8 bytes, free" : "0: ";
}

class PluginAudioThread : public HostedFormatTest
{
};

TEST_P (PluginAudioThread, MakesNoHeapCallButTheWrappersFromTheFirstBlockOn)
{
    if (!ScopedRealtimeCallCounter::isAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator in this build";

    auto plugin = loadPlugin (*format, bundlePath());
    ASSERT_NE (plugin.instance, nullptr);
    auto& instance = *plugin.instance;
    instance.prepareToPlay (44100.0, 512);
    const auto pluginCode = ScopedRealtimeCallCounter::codeOfLibrary (
        isVst3 (GetParam()) ? "/Tarnwhistler3.so" : "/libTarnwhistler3.so");
    ASSERT_NE (pluginCode.begin, nullptr);

    const auto input = testSignal (512);
    juce::AudioBuffer<float> block (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto expected = wrapperHeapCallsPerBlock (GetParam());
    std::string unexpected;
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
                const auto calls = std::to_string (counter.heapCalls()) + ": " + counter.listFirstHeapCalls();
                if (calls != expected && unexpected.empty())
                    unexpected = "block " + std::to_string (b) + " made " + calls + "\n" +
                                 counter.describeFirstCalls();
            }
        });
    audio.join();
    EXPECT_EQ (unexpected, "") << "every block may make the wrapper's heap calls alone: " << expected;
}

INSTANTIATE_TEST_SUITE_P (Formats, PluginAudioThread,
                          ::testing::Values (FormatCase{"VST3", TW_VST3_BUNDLE},
                                             FormatCase{"LV2", TW_LV2_BUNDLE}),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
