// An instance freed on a host thread while the message thread runs its timers, as an LV2 host frees
// one (closing a session, removing a plug-in) while the plug-in's own message thread ticks: the
// destructor must wait for a tick under way and keep every later one away from what it frees.
// Each round builds, plays and automates an instance on the host thread (drawing into empty waves,
// so the waves' memory is being made resident meanwhile), then frees it while a tick of its idle
// timer is certainly running: a listener of one parameter, told of a value by that tick, holds the
// tick while the host thread frees the instance. Meant for the sanitizer builds as well (the
// "concurrent" label runs it under ThreadSanitizer), where a tick reaching freed memory is reported
// at once; TW_TEARDOWN_ROUNDS raises the rounds for a longer run by hand.

#include "ProcessorFixture.h"
#include "nodes/ParameterLayout.h"
#include "support/BenchPrograms.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

namespace tw::test
{
namespace
{

int rounds()
{
    if (const char* text = std::getenv ("TW_TEARDOWN_ROUNDS"))
        return std::max (1, std::atoi (text));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return 4;
#else
    return 10;
#endif
}

// Told of a value by the processor's idle timer (message thread): marks the tick, then holds it
// until the host thread has freed the instance, or for a second (a destructor that waits for the
// tick frees it only after that).
struct TickCatcher : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override
    {
        inTick.store (true);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (1);
        while (!freed.load() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    void parameterGestureChanged (int, bool) override {}

    std::atomic<bool> inTick{false};
    std::atomic<bool> freed{false};
};

TEST (InstanceFreedOnAHostThreadConcurrently, WhileItsTimersRun)
{
    const int total = rounds();
    std::atomic<int> freed{0};
    std::atomic<bool> hostDone{false};
    TickCatcher catcher;

    std::thread host (
        [&]
        {
            struct Finished
            {
                std::atomic<bool>& flag;
                ~Finished() { flag.store (true); }
            } finished{hostDone};
            const auto start = bench::startState();
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            for (int round = 0; round < total; ++round)
            {
                auto instance = std::make_unique<AudioProcessor>();
                instance->setStateInformation (start.getData(), (int)start.getSize());
                instance->prepareToPlay (48000.0, 256);
                // Played and automated: every few blocks two empty waves are drawn by the host.
                for (int block = 0; block < 24; ++block)
                {
                    for (int w : {(2 * block) % kNumWaves, (2 * block + 1) % kNumWaves})
                        for (int p = 0; p < 3; ++p)
                        {
                            instance->setParameter (wavePointIndex (w, p, 0),
                                                    valueOfStep (2500 * p + 40, 8192));
                            instance->setParameter (wavePointIndex (w, p, 1), 0.2f + 0.3f * (float)p);
                            instance->setParameter (wavePointIndex (w, p, 2), valueOfStep (1 + p, 4));
                        }
                    for (int c = 0; c < 2; ++c)
                        for (int i = 0; i < 256; ++i)
                            buffer.setSample (c, i, 0.25f * std::sin (0.02f * (float)(block * 256 + i)));
                    const juce::ScopedLock lock (instance->getCallbackLock());
                    instance->processBlock (buffer, midi);
                }
                // The next tick tells the listener of a value and is held there while this thread
                // frees the instance.
                catcher.inTick.store (false);
                catcher.freed.store (false);
                auto* told = instance->getHostParameter (7);
                told->addListener (&catcher);
                instance->notifyHostLater (7);
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (10);
                while (!catcher.inTick.load() && std::chrono::steady_clock::now() < end)
                    std::this_thread::sleep_for (std::chrono::microseconds (200));
                ASSERT_TRUE (catcher.inTick.load()) << "round " << round << ": no tick of the idle timer";
                instance.reset();
                catcher.freed.store (true);
                freed.fetch_add (1);
            }
        });

    // The message thread: runs every timer until the host thread is done, then what the freed
    // instances left queued.
    pumpMessagesUntil ([&] { return hostDone.load(); }, 300000);
    pumpMessagesUntil ([] { return false; }, 100);
    host.join();
    EXPECT_EQ (freed.load(), total) << "instances freed";
}

} // namespace
} // namespace tw::test
