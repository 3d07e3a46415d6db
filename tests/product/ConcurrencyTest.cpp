// The product processor driven the way a host drives it, from three threads at once: a host
// thread automating parameters, the message thread playing the editor (its setters, its view of
// applied values, LFO copy and links, MIDI learn, program loads and state, the idle timer), and
// the audio thread processing. Every thread runs a fixed amount of work; the test is meant to
// run under ThreadSanitizer, which reports any unsynchronised access among them.

#include "ProcessorFixture.h"
#include "core/waves/WaveProcessor.h"
#include "nodes/ParameterLayout.h"
#include "support/MessagePump.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>
#include <vector>

namespace tw::test
{
namespace
{

class ConcurrencyProcessor : public ProcessorFixture
{
protected:
    // The audio thread: blocks of varying size with notes and controllers, each under the
    // callback lock as the plug-in wrappers hold it. Runs until told to stop and at least
    // minBlocks blocks, so the other threads always overlap with processing.
    void runAudio (std::atomic<bool>& stop, int minBlocks)
    {
        std::mt19937 rng (11);
        std::uniform_int_distribution<int> size (0, 1500);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        juce::AudioBuffer<float> buffer (2, 1500);
        juce::MidiBuffer midi;
        midi.ensureSize (1024);

        for (int block = 0; !stop.load() || block < minBlocks; ++block)
        {
            const int n = size (rng);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, noise (rng));
            midi.clear();
            if (n > 0)
            {
                const int at = (int)(rng() % (unsigned)n);
                midi.addEvent (juce::MidiMessage::noteOn (1, 40 + (int)(rng() % 40), (juce::uint8)90), at);
                midi.addEvent (
                    juce::MidiMessage::controllerEvent (1, 1 + (int)(rng() % 8), (int)(rng() % 128)), at);
                midi.addEvent (juce::MidiMessage::noteOff (1, 40 + (int)(rng() % 40)), n - 1);
            }

            {
                const juce::ScopedLock lock (processor->getCallbackLock());
                processor->processBlock (buffer, midi);
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    if (!std::isfinite (buffer.getSample (c, i)))
                        nonFiniteBlocks.fetch_add (1, std::memory_order_relaxed);
            audioBlocks.fetch_add (1, std::memory_order_relaxed);
        }
    }

    // The host thread: automation through the host parameters, reading back what it set.
    void runHost (int changes)
    {
        std::mt19937 rng (12);
        std::uniform_int_distribution<int> index (0, kNumParameters - 1);
        std::uniform_real_distribution<float> value (0.0f, 1.0f);
        auto& parameters = processor->getParameters();
        for (int n = 0; n < changes; ++n)
        {
            auto* parameter = parameters[index (rng)];
            const float v = n % 97 == 0 ? std::numeric_limits<float>::quiet_NaN() : value (rng);
            parameter->setValue (v);
            if (!std::isfinite (parameter->getValue()))
                nonFiniteHostValues.fetch_add (1, std::memory_order_relaxed);
            (void)parameter->getText (parameter->getValue(), 16);
        }
    }

    std::atomic<int> audioBlocks{0};
    std::atomic<int> nonFiniteBlocks{0};
    std::atomic<int> nonFiniteHostValues{0};
};

TEST_F (ConcurrencyProcessor, HostAutomationEditorChangesAndTimerTicksWhileAudioRuns)
{
    processor->prepareToPlay (48000.0, 1024);
    processor->attachEditor();

    std::atomic<bool> stop{false};
    std::thread audio ([&] { runAudio (stop, 200); });
    std::thread host ([&] { runHost (20000); });

    // This thread is the message thread: the editor's work and the timers.
    std::mt19937 rng (13);
    std::uniform_int_distribution<int> index (0, kNumParameters - 1);
    std::uniform_real_distribution<float> value (0.0f, 1.0f);
    auto& changes = processor->getEditorChangeRing();
    juce::MemoryBlock savedState;
    int redrawn = 0;
    auto* waves = processor->getWavePoints();
    ASSERT_NE (waves, nullptr);
    const int firstWaveY = waves->firstPointIndex + 1; // "Wave1.1 Y"
    std::vector<float> display (WaveDisplayCopy::kLength);

    for (int tick = 0; tick < 600; ++tick)
    {
        const int i = index (rng);
        if (tick % 3 == 0)
            processor->setParameterStepFromGui (i, (int)(rng() % 20), tick % 2 == 0);
        else
            processor->setParameterValueFromGui (i, tick % 2 == 0, value (rng));

        // The editor redraws what value application reported.
        int32_t changed;
        while (changes.pop (changed))
        {
            const auto entry = processor->getEditorCache().get (changed);
            redrawn += entry.stepped ? 1 : (std::isfinite (entry.value) ? 1 : 0);
        }

        // A drawn wave changes; the audio thread renders it over the next blocks while the
        // editor reads the display copies.
        if (tick % 5 == 0)
            processor->setParameterValueFromGui (firstWaveY + 3 * (tick % 20), true, value (rng));
        waves->readDisplay (0, display.data());
        // The editor draws a point into another wave, which makes that wave's memory resident
        // while the audio thread renders the others.
        if (tick % 7 == 3)
            processor->setParameterStepFromGui (wavePointIndex ((tick / 7) % kNumWaves, 5, 2), 1 + tick % 3,
                                                false);

        if (tick % 25 == 0)
        {
            const int m = tick % 2;
            processor->copyLfo (m);
            processor->pasteLfo (1 - m);
            processor->linkLfo (m);
        }
        if (tick % 25 == 12)
            processor->unlinkLfo (tick % 2);

        if (tick % 40 == 5)
            processor->getDispatcher().post (MidiLearnEvent (EventId::MidiLearnTargetSelected, nullptr,
                                                             juce::Justification (0), -1, -1, 5 + tick % 7),
                                             false);
        if (tick % 40 == 25)
            processor->getDispatcher().post (ActionEvent (EventId::MidiLearnOff), false);

        if (tick % 60 == 30)
            processor->getStateInformation (savedState);
        if (tick % 60 == 45 && savedState.getSize() > 0)
            processor->setStateInformation (savedState.getData(), (int)savedState.getSize());
        if (tick % 100 == 70)
            processor->setCurrentProgram (0);
        if (tick % 100 == 90)
            processor->changeProgramName (0, "Tick " + juce::String (tick));

        if (tick == 300)
            processor->detachEditor();
        if (tick == 320)
            processor->attachEditor();

        // The idle timer: half of the ticks come after a long quiet spell, so it takes the
        // callback lock and does the block loop's work whenever the audio thread is between blocks.
        advanceMs (tick % 2 == 0 ? 2 * kGuiHoldMs : 30);
        processor->timerCallback();
        // Work that other threads queued for the message thread (and the framework's timers).
        if (tick % 10 == 0)
            for (int m = 0; m < 8 && juce::dispatchNextMessageOnSystemQueue (true); ++m)
            {
            }
    }

    host.join();
    stop.store (true);
    audio.join();

    EXPECT_GE (audioBlocks.load(), 200);
    EXPECT_EQ (nonFiniteBlocks.load(), 0);
    EXPECT_EQ (nonFiniteHostValues.load(), 0);
    EXPECT_GT (redrawn, 0);
    processor->detachEditor();
}

} // namespace
} // namespace tw::test
