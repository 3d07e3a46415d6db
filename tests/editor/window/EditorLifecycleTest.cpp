// Opening and closing the editor while the audio thread plays, as hosts do: nothing the editor
// owned outlives it, and nothing the processor writes for it lands after it went. The sanitizer
// build runs this under AddressSanitizer and its leak check.

#include "editor/ControlTestSupport.h"
#include "editor/WaveEditorSupport.h"

#include "editor/widgets/Knob.h"
#include "nodes/ParameterLayout.h"
#include "support/Display.h"

#include <atomic>
#include <thread>

namespace tw::test
{
namespace
{

// A hundred rounds where the leaks and the use of freed memory are looked for (the normal and the
// AddressSanitizer builds). ThreadSanitizer makes each round about ten times slower; the races it
// looks for lie within every round (the audio thread writing while the editor attaches, ticks and
// detaches), so fewer rounds find them as well.
#if defined(__SANITIZE_THREAD__)
constexpr int kOpenCloseRounds = 25;
#else
constexpr int kOpenCloseRounds = 100;
#endif

TEST (EditorLifecycleConcurrent, OpeningAndClosingAHundredTimesWhileAudioPlaysLeavesNothingBehind)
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

    for (int round = 0; round < kOpenCloseRounds; ++round)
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

    EXPECT_GT (blocks.load(), kOpenCloseRounds);
    EXPECT_EQ (processor.getActiveEditor(), nullptr);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
    EXPECT_EQ (processor.getDispatcher().getNumSubscriptions (EventId::ShowHint), processorSubscriptions);

    // The processor still works with a new editor afterwards.
    harness.openEditor();
    EXPECT_TRUE (harness.waitForRefreshTicks());
}

// Some hosts delete the plug-in while its window is still open, and the window some time later.
// The editor lets go of the processor as it goes, in the middle of a drag too, and lives on as
// an empty window whose timers, mouse and deletion never reach the dead processor (the sanitizer
// build catches any use of its memory).
TEST (EditorLifecycle, AProcessorDeletedBeforeItsOpenEditorLeavesAWindowThatNeverTouchesIt)
{
    ignoreDisplayErrors();
    RecordingCursor cursor;
    ScopedDragCursorBackend cursorInstalled{cursor};
    HostLog host;

    auto processor = std::make_unique<AudioProcessor>();
    processor->prepareToPlay (44100.0, 512);
    std::unique_ptr<juce::AudioProcessorEditor> window (processor->createEditorIfNeeded());
    auto& editor = dynamic_cast<AudioEditor&> (*window);
    window->setTopLeftPosition (0, 0);
    window->addToDesktop (0);
    window->setVisible (true);
    auto mouse = std::make_unique<MouseDriver> (*window);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int block = 0; block < 20; ++block)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    EditorHarness::pump (150);

    // The host deletes the plug-in in the middle of a drag of the first cutoff knob.
    processor->addListener (&host);
    auto& cutoff = editor.getCutoffKnob (0);
    mouse->moveTo (cutoff);
    mouse->press();
    mouse->dragBy ({0, -10}, 2);
    ASSERT_TRUE (cutoff.isDragging());
    processor->releaseResources();
    processor.reset();

    EXPECT_TRUE (editor.isProcessorReleased());
    EXPECT_EQ (editor.getGuiDispatcher().getPeer(), nullptr)
        << "events still queued for the window would be forwarded to the deleted processor";
    EXPECT_EQ (window->getNumChildComponents(), 0) << "nothing that uses the processor is left";
    EXPECT_EQ (host.events.front(), "begin 5");
    EXPECT_EQ (host.events.back(), "end 5") << "the host is not left inside the drag's gesture";

    // The window lives on: the mouse goes on over it, its timers would tick.
    mouse->release();
    mouse->moveTo (*window, {300, 200});
    mouse->click (*window, {400, 300});
    EditorHarness::pump (250);
    mouse.reset();
    window.reset();
    EditorHarness::pump (100);
    EXPECT_EQ (juce::Desktop::getInstance().getNumComponents(), 0);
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
