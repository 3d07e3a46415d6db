// An instance the host has prepared and then left idle (no block, no editor, nothing changing), as a
// session's tracks wait with the transport stopped, costs the machine next to nothing: its timers
// sleep, ticking once a second instead of twenty times, until something changes. Ticks are
// counted on the processor's idle timer, over a message loop run on this thread.

#include "product/AudioProcessor.h"
#include "support/BenchPrograms.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>

namespace tw::test
{
namespace
{

class TickCountingProcessor : public AudioProcessor
{
public:
    void timerCallback() override
    {
        ticks.fetch_add (1);
        AudioProcessor::timerCallback();
    }

    std::atomic<int> ticks{0};
};

// Runs the message loop for ms milliseconds; returns the idle timer's ticks meanwhile.
int ticksOver (TickCountingProcessor& processor, int ms)
{
    const int before = processor.ticks.load();
    pumpMessagesUntil ([] { return false; }, ms);
    return processor.ticks.load() - before;
}

TEST (IdleTimers, SleepWhileNothingChangesAndWakeForAChange)
{
    TickCountingProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    for (int b = 0; b < 10; ++b)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }
    // The host's hold after its last block, then the quiet ticks before the timer sleeps.
    pumpMessagesUntil ([] { return false; }, (int)kGuiHoldMs + 50 * GatedTimer::kQuietTicks + 600);
    EXPECT_LE (ticksOver (processor, 1500), 3) << "ticks of an idle instance in 1.5 s (awake: 30)";

    // A state restored while idle wakes it: its values are applied by the timer.
    const auto init = bench::initState();
    processor.setStateInformation (init.getData(), (int)init.getSize());
    EXPECT_TRUE (pumpMessagesUntil ([&] { return !processor.hasPendingChanges(); }, 20000));
    EXPECT_GE (ticksOver (processor, 1000), 6) << "ticks in the second after a change";
}

} // namespace
} // namespace tw::test
