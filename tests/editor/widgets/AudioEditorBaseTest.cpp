// The editor base: the refresh timer showing the processor's changes, the hooks, host gestures,
// timer slaves, and what closing the editor does first.

#include "support/EditorHarness.h"

#include "editor/widgets/TimerSlave.h"
#include "nodes/ParameterLayout.h"

#include <ArtworkData.h>

namespace tw::test
{
namespace
{

// Parameter indices used by the tests below; the step count 19 is also passed to stepOfValue and
// valueOfStep, so it has to match the parameter's real step count.
constexpr int kFilter1Type = 4;   // stepped, 19 steps
constexpr int kFilter1Cutoff = 5; // continuous

// Records what the editor tells a bound control.
class RecordingListener : public AudioControlListener
{
public:
    // Both controls in a test can share one listener, so the vectors hold every notification in
    // arrival order, and the tests compare whole vectors, which checks the count as well as the
    // values.
    void controlValueChanged (float value) override { values.push_back (value); }
    void controlStepChanged (int step) override { steps.push_back (step); }
    std::vector<float> values;
    std::vector<int> steps;
};

// An editor that records what reaches its hooks.
class HookEditor : public AudioEditor
{
public:
    using AudioEditor::AudioEditor;
    // Records each hook call as an index and value pair, so a test can tell which parameter a
    // notification was for even when no control is bound to it.
    void parameterValueChanged (int index, float value) override { values.push_back ({index, value}); }
    void parameterStepChanged (int index, int step) override { steps.push_back ({index, step}); }
    std::vector<std::pair<int, float>> values;
    std::vector<std::pair<int, int>> steps;
};

// Host gestures as a host's processor listener sees them.
class GestureListener : public juce::AudioProcessorListener
{
public:
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    // Only gesture begin and end are recorded; the other callbacks are empty because these tests
    // only check gestures.
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        begun.push_back (index);
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ended.push_back (index);
    }
    std::vector<int> begun, ended;
};

// Appends its id to a log it shares with other slaves, so the log shows the order in which the
// editor ticks them; the log is held by reference and must outlive the slave.
class CountingSlave : public TimerSlave
{
public:
    CountingSlave (ControlEditor& editor, std::vector<int>& order, int id)
        : TimerSlave (editor), log (order), name (id)
    {
    }
    void tick() override { log.push_back (name); }
    std::vector<int>& log;
    int name;
};

using AudioEditorBaseTest = EditorFixture;

// Three values pushed per parameter between two ticks give three notifications per control, and
// each one carries the value held at the tick (0.7 for the cutoff, the step of 0.9 for the type),
// not the values in between.
TEST_F (AudioEditorBaseTest, ThreePushesBetweenTicksNotifyThreeTimesWithTheLatestValue)
{
    // Waiting first lets the opening round of every parameter finish before the controls exist, so
    // none of its notifications end up in the listener's vectors.
    ASSERT_TRUE (harness().waitForRefreshTicks()); // the opening round of every parameter
    RecordingListener listener;
    AudioControl cutoff (editor(), kFilter1Cutoff, &listener);
    AudioControl type (editor(), kFilter1Type, &listener);
    editor().bindControl (kFilter1Cutoff, cutoff);
    editor().bindControl (kFilter1Type, type);

    // Applied on this thread between two ticks, as an idle-timer drain applies them.
    for (float v : {0.2f, 0.4f, 0.7f})
        processor().applyParameterValue (kFilter1Cutoff, v);
    for (float v : {0.1f, 0.5f, 0.9f})
        processor().applyParameterValue (kFilter1Type, v);
    ASSERT_TRUE (harness().waitForRefreshTicks());

    EXPECT_EQ (listener.values, (std::vector<float>{0.7f, 0.7f, 0.7f}));
    // The expected step comes from the same helper and the same 19 steps as the parameter, not
    // from a fixed number.
    const int latestStep = stepOfValue (0.9f, 19);
    EXPECT_EQ (listener.steps, (std::vector<int>{latestStep, latestStep, latestStep}));
}

// Builds its own harness and HookEditor instead of using the fixture, because the editor must be
// the recording subclass.
TEST (AudioEditorBaseHooks, ANotificationForAnUnboundIndexStillReachesTheHook)
{
    EditorHarness harness;
    HookEditor editor (harness.getProcessor());
    // The main page shows both parameters: take its controls off them.
    for (int index : {kFilter1Cutoff, kFilter1Type})
        for (auto* control : std::vector<AudioControl*> (editor.getBoundControls (index)))
            editor.unbindControl (*control);
    // Pumping lets the opening round reach the hooks; the vectors are then cleared so only the two
    // changes applied below remain.
    EditorHarness::pump (120);
    editor.values.clear();
    editor.steps.clear();

    harness.getProcessor().applyParameterValue (kFilter1Cutoff, 0.25f);
    // valueOfStep gives the normalised value of step 3 out of 19, so the step hook should report
    // exactly 3.
    harness.getProcessor().applyParameterValue (kFilter1Type, valueOfStep (3, 19));
    ASSERT_TRUE (
        EditorHarness::pumpUntil ([&] { return !editor.values.empty() && !editor.steps.empty(); }, 2000));

    // Checking that nothing is bound yet proves the hooks got the notifications with no control to
    // forward them to.
    ASSERT_TRUE (editor.getBoundControls (kFilter1Cutoff).empty());
    ASSERT_TRUE (editor.getBoundControls (kFilter1Type).empty());
    EXPECT_EQ (editor.values, (std::vector<std::pair<int, float>>{{kFilter1Cutoff, 0.25f}}));
    EXPECT_EQ (editor.steps, (std::vector<std::pair<int, int>>{{kFilter1Type, 3}}));
}

// Only indices from 0 to kNumParameters - 1 reach the host: kNumParameters, anything above it and
// -1 are dropped at both begin and end.
TEST_F (AudioEditorBaseTest, GesturesReachTheHostOnlyForParametersThatExist)
{
    GestureListener host;
    processor().addListener (&host);
    for (int index : {kFilter1Cutoff, kNumParameters - 1, kNumParameters, kNumParameters + 100, -1})
    {
        editor().beginParameterGesture (index);
        editor().endParameterGesture (index);
    }
    processor().removeListener (&host);

    EXPECT_EQ (host.begun, (std::vector<int>{kFilter1Cutoff, kNumParameters - 1}));
    EXPECT_EQ (host.ended, (std::vector<int>{kFilter1Cutoff, kNumParameters - 1}));
}

// The slave made first ticks first. After it is destroyed it leaves the editor's tick list, so the
// surviving slave is the only one that appears over the next two ticks.
TEST_F (AudioEditorBaseTest, TimerSlavesTickInOrderAndADeletedSlaveIsNeverTickedAgain)
{
    std::vector<int> order;
    auto first = std::make_unique<CountingSlave> (editor(), order, 1);
    CountingSlave second (editor(), order, 2);
    ASSERT_TRUE (harness().waitForRefreshTicks());
    // Asserting the size first stops the two index reads below from going past the end of the log.
    ASSERT_GE (order.size(), 2u);
    EXPECT_EQ (order[0], 1);
    EXPECT_EQ (order[1], 2);

    first.reset();
    order.clear();
    ASSERT_TRUE (harness().waitForRefreshTicks (2));
    EXPECT_EQ (std::count (order.begin(), order.end(), 1), 0);
    EXPECT_GE (std::count (order.begin(), order.end(), 2), 2);
}

// The background is child 0, so every other widget draws above it; the editor and the background
// share the 951 by 595 size.
TEST_F (AudioEditorBaseTest, TheBackgroundIsTheLowestChildAndImagePanelsSizeToTheirPicture)
{
    EXPECT_EQ (editor().getChildComponent (0), &editor().getBackground());
    EXPECT_EQ (editor().getBackground().getBounds(), juce::Rectangle<int> (0, 0, 951, 595));
    EXPECT_EQ (editor().getBounds().withZeroOrigin(), juce::Rectangle<int> (0, 0, 951, 595));

    const char notAPicture[] = "not a picture at all";
    // sizeof counts the terminating null, so the panel is given 21 bytes that do not decode, and
    // it stays at size zero.
    ImagePanel panel (editor(), notAPicture, (int)sizeof (notAPicture), false);
    EXPECT_EQ (panel.getWidth(), 0);
    EXPECT_EQ (panel.getHeight(), 0);
}

// A widget that notes, when it is destroyed with the editor, what the processor still did for it.
class ClosingWitness : public juce::Component
{
public:
    // Reads the processor's state in its destructor, which runs while the editor tears down its
    // widgets; the results go into statics so the test can still read them after the widget is
    // gone.
    explicit ClosingWitness (AudioProcessor& p) : processor (p) {}
    ~ClosingWitness() override
    {
        attachedWhenDestroyed = processor.isEditorAttached();
        peerWhenDestroyed = processor.getDispatcher().getPeer();
    }
    AudioProcessor& processor;
    // The defaults are the opposite of what the test expects (and the peer is set to non-null
    // before closing), so a destructor that never runs makes the test fail.
    static inline bool attachedWhenDestroyed = true;
    static inline EventDispatcher* peerWhenDestroyed = nullptr;
};

TEST_F (AudioEditorBaseTest, ConcurrentClosingDetachesAndUnlinksBeforeAnyWidgetOrTheDispatcherGoes)
{
    auto& processorDispatcher = processor().getDispatcher();
    EXPECT_EQ (processorDispatcher.getPeer(), &editor().getGuiDispatcher());
    EXPECT_TRUE (processor().isEditorAttached());
    editor().ownWidget (std::make_unique<ClosingWitness> (processor()));
    ClosingWitness::peerWhenDestroyed = &processorDispatcher;

    // Another thread keeps posting forwarded events on the processor side while the editor closes.
    std::atomic<bool> stop{false};
    // Posts forwarded events from another thread the whole time the editor closes, so the
    // unlinking of the two dispatchers has to hold up against concurrent posts.
    std::thread poster (
        [&]
        {
            while (!stop)
                processorDispatcher.post (StringEvent (EventId::ShowHint, "from the processor"), true);
        });
    harness().pump (40);
    harness().closeEditor();
    // The poster is stopped and joined only after closeEditor returns, so nothing posts while the
    // checks below run.
    stop = true;
    poster.join();

    EXPECT_FALSE (ClosingWitness::attachedWhenDestroyed);
    EXPECT_EQ (ClosingWitness::peerWhenDestroyed, nullptr);
    EXPECT_EQ (processorDispatcher.getPeer(), nullptr);

    // Afterwards the processor side delivers its own events only.
    EventLog log (processorDispatcher, {EventId::ShowHint});
    processorDispatcher.post (StringEvent (EventId::ShowHint, "after closing"), true);
    ASSERT_EQ (log.entries.size(), 1u);
    EXPECT_EQ (log.entries[0].text, "after closing");
}

} // namespace
} // namespace tw::test
