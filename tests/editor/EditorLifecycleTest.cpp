// Opening and closing the editor while the audio thread plays, as hosts do: nothing the editor
// owned outlives it, and nothing the processor writes for it lands after it went. The sanitizer
// build runs this under AddressSanitizer and its leak check.

#include "support/EditorHarness.h"

#include "core/node/ParameterLayout.h"

#include <atomic>
#include <thread>

namespace tw::test
{
namespace
{

TEST (EditorLifecycleConcurrent, OpeningAndClosingFiftyTimesWhileAudioPlaysLeavesNothingBehind)
{
    EditorHarness harness;
    auto& processor = harness.getProcessor();
    const int processorSubscriptions = processor.getDispatcher().getNumSubscriptions (EventId::ShowHint);

    // The audio thread: host automation and blocks under the callback lock, as a plug-in wrapper
    // runs them, and events forwarded to whatever editor is open.
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (14);
            while (!stop)
            {
                buffer.clear();
                processor.setParameter (5, random.nextFloat());
                processor.setParameter (4, random.nextFloat());
                {
                    const juce::ScopedLock lock (processor.getCallbackLock());
                    processor.processBlock (buffer, midi);
                }
                processor.getDispatcher().post (StringEvent (EventId::ShowHint, "from the audio side"), true);
                ++blocks;
                std::this_thread::sleep_for (std::chrono::microseconds (300));
            }
        });

    for (int round = 0; round < 50; ++round)
    {
        auto& editor = harness.openEditor (round % 2 == 0);
        EXPECT_EQ (processor.getDispatcher().getPeer(), &editor.getGuiDispatcher());
        EditorHarness::pump (round % 5 == 0 ? 120 : 35);
        harness.closeEditor();
        EXPECT_EQ (processor.getDispatcher().getPeer(), nullptr);
        EXPECT_FALSE (processor.isEditorAttached());
    }
    stop = true;
    audio.join();

    EXPECT_GT (blocks.load(), 50);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
    EXPECT_EQ (processor.getDispatcher().getNumSubscriptions (EventId::ShowHint), processorSubscriptions);

    // The processor still works with a new editor afterwards.
    harness.openEditor();
    EXPECT_TRUE (harness.waitForRefreshTicks());
}

// A program load just before the window closes leaves an index for every parameter in the change
// ring; the next editor still gets every parameter once, none crowded out by the stale ones.
TEST (EditorLifecycleConcurrent, ReopeningRightAfterAProgramLoadQueuesEveryParameterOnce)
{
    EditorHarness harness;
    auto& processor = harness.getProcessor();
    harness.openEditor (false);
    processor.applyProgram (0, false);
    processor.drainParameterRing();
    harness.closeEditor();

    harness.openEditor (false); // nothing runs the message loop: the ring holds what opening queued
    std::vector<int> seen (kNumParameters, 0);
    int32_t index = 0;
    while (processor.getEditorChangeRing().pop (index))
        ++seen[(size_t)index];
    for (int i = 0; i < kNumParameters; ++i)
    {
        const bool reserved = processor.getParameterRecord (i)->kind == ParameterKind::Reserved;
        ASSERT_EQ (seen[(size_t)i], reserved ? 0 : 1) << "parameter " << i;
    }
}

} // namespace
} // namespace tw::test
