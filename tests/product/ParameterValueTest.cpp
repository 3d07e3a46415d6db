/*
 * Checks how parameter values travel from host and editor into the processor. It covers
 * quantisation of stepped values, clamping of out-of-range or non-finite host values, the hold
 * that keeps host changes waiting after an editor change or a user-loaded program, the bounded
 * ring that carries editor changes, and when the idle timer drains that ring instead of the audio
 * blocks. It also checks the editor cache and change ring that value application feeds, the
 * once-only modified flag, and the order in which a program load posts its name and its
 * ProgramLoaded event. Time comes only from advanceMs and fakeNowMs, so holds and idle tests run
 * on exact millisecond counts.
 */
#include "ProcessorFixture.h"

#include "core/state/BuiltInPrograms.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace tw::test
{
namespace
{

constexpr int kCutoff = 5;      // "Filter 1 Cutoff", continuous
constexpr int kFilterType = 4;  // "Filter 1 Type", 19 steps
constexpr int kWaveType = 1267; // "Wave2.1 Type", 4 steps, empty in the start program

// The cutoff the start program holds.
float startCutoff()
{
    // For kCutoff the offset is 4 + 28 + 20 = 52; the four bytes there are assembled least
    // significant first, so the result does not depend on the machine's byte order.
    const auto& image = kStartPluginState;
    const size_t offset = 4 + 28 + 4 * (size_t)kCutoff;
    const uint32_t bits = (uint32_t)image[offset] | ((uint32_t)image[offset + 1] << 8) |
                          ((uint32_t)image[offset + 2] << 16) | ((uint32_t)image[offset + 3] << 24);
    float v;
    // memcpy turns the assembled bits into a float without breaking aliasing rules.
    std::memcpy (&v, &bits, 4);
    return v;
}

// One case for the 19-step filter type: a normalised input, the step it must map to, and the
// normalised value stored for that step.
struct QuantisationCase
{
    float value;
    int step;
    float stored;
};

class Quantisation : public ProcessorFixture, public ::testing::WithParamInterface<QuantisationCase>
{
};

// The free functions and the processor's editor path must agree: the value sent through
// setParameterValueFromGui has to reach the record as the same step and the same stored value.
TEST_P (Quantisation, StepsFollowTheSharedRule)
{
    const auto c = GetParam();
    EXPECT_EQ (stepOfValue (c.value, 19), c.step);
    EXPECT_EQ (valueOfStep (c.step, 19), c.stored);

    processor->setParameterValueFromGui (kFilterType, false, c.value);
    processor->drainParameterRing();
    EXPECT_EQ (processor->getParameterRecord (kFilterType)->getStep(), c.step);
    EXPECT_EQ (appliedValue (kFilterType), c.stored);
}

INSTANTIATE_TEST_SUITE_P (NineteenSteps, Quantisation,
                          ::testing::Values (QuantisationCase{0.999f, 18, 1.0f},
                                             QuantisationCase{0.5f, 9, 9.0f / 19.0f},
                                             QuantisationCase{0.05263f, 1, 1.0f / 19.0f},
                                             QuantisationCase{1.5f, 18, 1.0f},
                                             QuantisationCase{0.0f, 0, 0.0f}));

TEST_F (ProcessorFixture, HostValuesAreClampedAndNeverNonFinite)
{
    advanceMs (kGuiHoldMs + 1); // past the hold of the start program's load
    struct Case
    {
        float in, stored;
    };
    // Values above 1 or below 0 are clamped, while NaN and infinity are both stored as 0 rather
    // than clamped to an end; the host-visible value and the value applied after the drain must
    // agree.
    for (auto c : {Case{1.7f, 1.0f}, Case{-0.2f, 0.0f}, Case{0.4f, 0.4f},
                   Case{std::numeric_limits<float>::quiet_NaN(), 0.0f},
                   Case{std::numeric_limits<float>::infinity(), 0.0f}})
    {
        processor->setParameter (kCutoff, c.in);
        EXPECT_EQ (processor->getParameterValue (kCutoff), c.stored) << c.in;
        processor->drainParameterRing();
        EXPECT_EQ (appliedValue (kCutoff), c.stored) << c.in;
        EXPECT_TRUE (std::isfinite (processor->getParameterRecord (kCutoff)->getBase()));
    }
    // The editor path also turns NaN into 0 once it is drained.
    processor->setParameterValueFromGui (kCutoff, false, std::numeric_limits<float>::quiet_NaN());
    processor->drainParameterRing();
    EXPECT_EQ (appliedValue (kCutoff), 0.0f);
}

TEST_F (ProcessorFixture, HostChangesWaitWhileAnEditorChangeHoldsTheParameter)
{
    // The editor change applies 0.3 and starts the hold on this parameter.
    processor->setParameterValueFromGui (kCutoff, false, 0.3f);
    processor->drainParameterRing();
    ASSERT_FLOAT_EQ (appliedValue (kCutoff), 0.3f);

    processor->setParameter (kCutoff, 0.8f);
    // Drains at 0, 300, 600 and 900 ms after the editor change all keep the host's 0.8 waiting;
    // the loop ends 1200 ms in.
    for (int ms = 0; ms < 1200; ms += 300)
    {
        processor->drainParameterRing(); // held and queued again by every drain
        EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.3f) << ms;
        advanceMs (300);
    }
    // Replaces the waiting 0.8, which is never applied.
    processor->setParameter (kCutoff, 0.9f); // the latest host value is the one applied
    // At 1201 ms after the editor change the hold is over, so this drain applies the host value
    // and leaves nothing pending.
    advanceMs (1);
    processor->drainParameterRing();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.9f);
    EXPECT_FALSE (processor->hasPendingChanges());
}

TEST_F (ProcessorFixture, HoldSurvivesTheMillisecondCounterWrapping)
{
    // 256 ms before the 32-bit counter wraps, so the end of the hold lies on the far side of zero.
    fakeNowMs = 0xFFFFFF00u;
    processor->setParameterValueFromGui (kCutoff, false, 0.3f);
    processor->drainParameterRing();
    processor->setParameter (kCutoff, 0.8f);
    advanceMs (1000); // the counter wraps past zero here
    // At 1000 ms the hold still applies, although the counter now reads less than it did when the
    // hold began.
    processor->drainParameterRing();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.3f);
    // At 1201 ms the held host value lands.
    advanceMs (201);
    processor->drainParameterRing();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.8f);
}

TEST_F (ProcessorFixture, AnEditorChangeOverridesAHostChangeHeldInTheSameDrain)
{
    processor->setParameterValueFromGui (kCutoff, false, 0.3f);
    processor->drainParameterRing();
    processor->setParameter (kCutoff, 0.8f);
    // An editor change in the same drain wins: the drain applies 0.6 and discards the host's held
    // 0.8 instead of keeping it pending.
    processor->setParameterValueFromGui (kCutoff, false, 0.6f);
    processor->drainParameterRing();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.6f);
    EXPECT_FALSE (processor->hasPendingChanges()); // the held host change was dropped
}

TEST_F (ProcessorFixture, AFullRingDropsEditorChangesButNeverLosesAHostChange)
{
    const int startStep = processor->getParameterRecord (kFilterType)->getStep();
    // kParameterRingSize − 1 entries fill the ring, so the next editor change finds no room.
    for (uint32_t i = 0; i < kParameterRingSize - 1; ++i)
        processor->setParameterValueFromGui (kCutoff, false, 0.125f);
    processor->setParameterValueFromGui (kFilterType, false, 1.0f); // dropped
    // A host change that cannot be queued is kept as pending instead of being lost.
    processor->setParameter (kCutoff + 1, 0.7f);                    // waits as pending
    processor->drainParameterRing();

    EXPECT_EQ (processor->getParameterRecord (kFilterType)->getStep(), startStep);
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.125f);
    // Checked only after a second drain, once the pending host change has had its turn.
    processor->drainParameterRing();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff + 1), 0.7f);
}

// Counts how often value application reached the product's hooks, through the editor cache.
TEST_F (ProcessorFixture, AnUnchangedValueDoesNothingAfterConstruction)
{
    // The ring is emptied after attaching so that only the applications below are counted.
    processor->attachEditor();
    int32_t index;
    while (processor->getEditorChangeRing().pop (index))
    {
    }
    processor->applyParameterValue (kCutoff, 0.42f);
    // Applying the same value again queues nothing, so kCutoff appears only once.
    processor->applyParameterValue (kCutoff, 0.42f);
    processor->applyParameterValue (kWaveType, 0.0f); // step 0 to step 0
    processor->applyParameterValue (kWaveType, 0.3f); // step 1

    std::vector<int32_t> changed;
    while (processor->getEditorChangeRing().pop (index))
        changed.push_back (index);
    // Only real changes reach the ring, in the order they were applied.
    EXPECT_EQ (changed, (std::vector<int32_t>{kCutoff, kWaveType}));
    const auto entry = processor->getEditorCache().get (kWaveType);
    // The cache keeps a stepped parameter by its step, so the wave type reads as step 1.
    EXPECT_TRUE (entry.stepped);
    EXPECT_EQ (entry.step, 1);
    EXPECT_FLOAT_EQ (processor->getEditorCache().get (kCutoff).value, 0.42f);
    processor->detachEditor();
}

TEST_F (ProcessorFixture, TheFirstDifferingValueMarksTheProgramModifiedOnce)
{
    // Records ProgramModified posts for the count below.
    EventRecorder recorder (processor->getDispatcher(), {EventId::ProgramModified});
    EXPECT_FALSE (processor->isModified());
    processor->applyParameterValue (kCutoff, startCutoff()); // equal to the stored value: nothing
    EXPECT_FALSE (processor->isModified());
    // The first differing value sets the flag and posts ProgramModified; the second finds it
    // already set and posts nothing more.
    processor->applyParameterValue (kCutoff, 0.31f);
    processor->applyParameterValue (kCutoff, 0.32f);
    EXPECT_TRUE (processor->isModified());
    EXPECT_EQ (recorder.count (EventId::ProgramModified), 1);

    // Reapplying program 0 clears the flag.
    processor->applyProgram (0, false);
    EXPECT_FALSE (processor->isModified());
}

TEST_F (ProcessorFixture, ApplyingTheProgramQueuesEveryValueAndPostsInOrder)
{
    EventRecorder recorder (processor->getDispatcher(),
                            {EventId::ProgramLoaded, EventId::ProgramNameChanged});
    processor->setParameterValueFromGui (kCutoff, false, 0.9f); // discarded by the load
    processor->setCurrentProgram (0);

    // The name at once; the load itself once its values are applied.
    EXPECT_EQ (recorder.ids, (std::vector<EventId>{EventId::ProgramNameChanged}));
    EXPECT_EQ (recorder.texts[0], "Panning Sweeper");
    // The load holds kCutoff against host changes until kGuiHoldMs from the current fake time.
    EXPECT_EQ (processor->getHoldUntil (kCutoff), fakeNowMs.load() + kGuiHoldMs);
    // Still the start program's cutoff: the queued 0.9 was discarded, and the program's own value
    // is the same.
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), startCutoff());
    // ProgramLoaded waits until the loaded values have been drained.
    processor->announceAppliedProgram();
    EXPECT_EQ (recorder.ids.size(), 1u) << "not before the values are applied";
    processor->timerCallback(); // drains: no host is processing
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), startCutoff());
    EXPECT_FALSE (processor->hasPendingChanges());
    processor->announceAppliedProgram();
    EXPECT_EQ (recorder.ids, (std::vector<EventId>{EventId::ProgramNameChanged, EventId::ProgramLoaded}));
    processor->announceAppliedProgram();
    EXPECT_EQ (recorder.ids.size(), 2u) << "one announcement per load";

    // getNumPrograms is 1, so index 1 is ignored.
    processor->setCurrentProgram (1); // not a program: nothing
    EXPECT_EQ (recorder.ids.size(), 2u);
}

// Who brings a program decides whether the host's automation right after it waits. The host's
// own state (and a new instance's start program) holds nothing: the host is the source of both
// the state and the automation, so its changes land at the block it sends them in, whatever the
// clock says. A program the user loads holds the host back like an editor change.
struct ProgramSourceCase
{
    const char* name;
    // Brings a program into the processor in the way the case's name says.
    std::function<void (AudioProcessor&)> load;
    // True when host automation right after the load must wait out kGuiHoldMs.
    bool holdsHostChanges;
};

class ProgramSourceHold : public ProcessorFixture, public ::testing::WithParamInterface<ProgramSourceCase>
{
};

TEST_P (ProgramSourceHold, HostAutomationRightAfterTheProgram)
{
    // Every case then applies the program with one block, so the same check follows for each
    // source.
    GetParam().load (*processor);
    processBlock (64); // applies the program
    const float programCutoff = appliedValue (kCutoff);
    // The automated value must differ from the program's, or the hold could not be seen.
    ASSERT_NE (programCutoff, 0.77f);

    processor->setParameter (kCutoff, 0.77f);
    processBlock (64);
    // Moving the fake clock past kGuiHoldMs releases the held host change at the next block.
    if (GetParam().holdsHostChanges)
    {
        EXPECT_FLOAT_EQ (appliedValue (kCutoff), programCutoff) << "held while the clock says so";
        advanceMs (kGuiHoldMs + 1);
        processBlock (64);
    }
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.77f);
    EXPECT_FALSE (processor->hasPendingChanges());
}

// Returns the whole plugin state, or only the current program's block when programOnly is set; the
// cases feed it straight back to show which way of loading holds host changes.
juce::MemoryBlock savedState (AudioProcessor& p, bool programOnly)
{
    juce::MemoryBlock block;
    if (programOnly)
        p.getCurrentProgramStateInformation (block);
    else
        p.getStateInformation (block);
    return block;
}

INSTANTIATE_TEST_SUITE_P (
    Sources, ProgramSourceHold,
    ::testing::Values (
        ProgramSourceCase{"NewInstance", [] (AudioProcessor&) {}, false},
        ProgramSourceCase{"HostRestoresItsState",
                          [] (AudioProcessor& p)
                          {
                              const auto block = savedState (p, false);
                              p.setStateInformation (block.getData(), (int)block.getSize());
                          },
                          false},
        ProgramSourceCase{"HostRestoresItsProgram",
                          [] (AudioProcessor& p)
                          {
                              const auto block = savedState (p, true);
                              p.setCurrentProgramStateInformation (block.getData(), (int)block.getSize());
                          },
                          false},
        ProgramSourceCase{"EditorLoadsAPreset",
                          [] (AudioProcessor& p)
                          {
                              const auto block = savedState (p, true);
                              ASSERT_TRUE (p.loadProgramBlock (block.getData(), block.getSize()));
                          },
                          true},
        ProgramSourceCase{"EditorNew",
                          [] (AudioProcessor& p) { p.handleEvent (ActionEvent (EventId::NewPreset)); }, true},
        ProgramSourceCase{"HostProgramChange", [] (AudioProcessor& p) { p.setCurrentProgram (0); }, true}),
    [] (const auto& info) { return std::string (info.param.name); });

// A bounce (offline) applies host changes at once, but not before values that wait in the ring:
// right after a restore, the host's change lands over the restored value, as in real time.
TEST_F (ProcessorFixture, HostChangesRightAfterARestoreLandOverItInRealTimeAndOffline)
{
    // Both modes run on one processor, with different automated values, so a leftover from the
    // real-time pass cannot satisfy the offline one.
    for (const bool offline : {false, true})
    {
        SCOPED_TRACE (offline ? "offline" : "real time");
        processor->setNonRealtime (offline);
        const auto state = savedState (*processor, false);
        processor->setStateInformation (state.getData(), (int)state.getSize());
        const float automated = offline ? 0.62f : 0.81f;
        processor->setParameter (kCutoff, automated);
        // One block must apply the restored values first and the host's change after them.
        processBlock (64);
        EXPECT_FLOAT_EQ (appliedValue (kCutoff), automated);
        // The host-visible value agrees with the applied one.
        EXPECT_FLOAT_EQ (processor->getParameterValue (kCutoff), automated);
    }
}

// What a listener of ProgramLoaded reads when it hears of the load: the program's own values,
// both when the host's blocks apply them and when the idle timer does.
class ValuesAtLoad : public EventHandler
{
public:
    // Subscribes on construction, so it records every ProgramLoaded posted on this processor's
    // dispatcher.
    ValuesAtLoad (AudioProcessorBase& p, int watchedIndex)
        : EventHandler (p.getDispatcher()), processor (p), index (watchedIndex)
    {
        subscribe (EventId::ProgramLoaded);
    }
    // Reads the watched record's value at the moment the event arrives.
    void handleEvent (const Event&) override { seen.push_back (processor.getParameterRecord (index)->get()); }

    AudioProcessorBase& processor;
    int index;
    std::vector<float> seen;
};

TEST_F (ProcessorFixture, ProgramLoadedListenersSeeTheLoadedValues)
{
    ValuesAtLoad listener (*processor, kCutoff);
    for (bool hostProcessing : {false, true})
    {
        SCOPED_TRACE (hostProcessing ? "applied by a block" : "applied by the idle timer");
        listener.seen.clear();
        // Moving kCutoff off the program's value first means the listener can only read
        // startCutoff if the load was applied.
        processor->setParameterValueFromGui (kCutoff, false, 0.93f);
        processor->drainParameterRing();
        ASSERT_FLOAT_EQ (appliedValue (kCutoff), 0.93f);

        processor->setCurrentProgram (0);
        EXPECT_TRUE (listener.seen.empty()) << "nothing announced before the values apply";
        processor->announceAppliedProgram();
        EXPECT_TRUE (listener.seen.empty());
        // Both paths must apply the values before ProgramLoaded is posted.
        if (hostProcessing)
            processBlock (64);
        else
            processor->timerCallback();
        processor->announceAppliedProgram();
        ASSERT_EQ (listener.seen.size(), 1u);
        EXPECT_FLOAT_EQ (listener.seen[0], startCutoff());
    }
}

TEST_F (ProcessorFixture, TheIdleTimerDrainsOnlyWhileTheHostIsNotProcessing)
{
    // Before the first block the timer already keeps the editor live.
    processor->setParameterValueFromGui (kCutoff, false, 0.2f);
    // Before any block the processor counts as idle, so the timer drains.
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.2f);

    processBlock (64);
    processor->setParameterValueFromGui (kCutoff, false, 0.4f);
    // 1200 ms after a block the host still counts as processing; one more millisecond crosses that
    // threshold.
    advanceMs (1200);
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.2f); // the host is still processing
    advanceMs (1);
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.4f);

    // Offline, the timer leaves the ring alone although the last block was more than 1200 ms ago.
    processor->setNonRealtime (true);
    processor->setParameterValueFromGui (kCutoff, false, 0.6f);
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.4f);
    processor->setNonRealtime (false);

    // The idle test keeps working when the counter wraps between two blocks.
    fakeNowMs = 0xFFFFFFF0u;
    // This block, 16 ms before the wrap, applies the 0.6 left waiting from the offline pass.
    processBlock (64);
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.6f);
    processor->setParameterValueFromGui (kCutoff, false, 0.7f);
    advanceMs (100);
    // 100 ms later the counter has wrapped, and the timer still sees a host that is processing.
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.6f);
    advanceMs (1200);
    // 1300 ms after the block the timer drains.
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.7f);
}

// Another thread holds the callback lock: the ThreadSanitizer stage runs this.
class IdleTimerConcurrency : public ProcessorFixture
{
};

TEST_F (IdleTimerConcurrency, TheIdleTimerNeverWaitsForTheCallbackLock)
{
    processor->setParameterValueFromGui (kCutoff, false, 0.2f);
    // locked tells the main thread the lock is taken; release lets the host thread give it up.
    std::atomic<bool> locked{false}, release{false};
    std::thread host (
        [&]
        {
            const juce::ScopedLock lock (processor->getCallbackLock());
            locked = true;
            while (!release)
                std::this_thread::yield();
        });
    // Waiting for locked makes sure timerCallback runs while the other thread holds the lock.
    while (!locked)
        std::this_thread::yield();
    processor->timerCallback(); // returns at once without draining
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), startCutoff());
    release = true;
    // Joined before the second call, so that call finds the lock free.
    host.join();
    processor->timerCallback();
    EXPECT_FLOAT_EQ (appliedValue (kCutoff), 0.2f);
}

TEST_F (ProcessorFixture, AnOpenedEditorGetsEveryParameterThatIsNotReserved)
{
    processor->setParameterValueFromGui (kCutoff, false, 0.3f);
    processor->drainParameterRing();
    // Creating the editor queues every non-reserved parameter for it and fills the cache from the
    // current values.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    EXPECT_EQ (editor->getWidth(), 951);
    EXPECT_EQ (editor->getHeight(), 595);

    int count = 0, reserved = 0;
    int32_t index;
    while (processor->getEditorChangeRing().pop (index))
    {
        ++count;
        // Any reserved index that reached the ring would be counted here.
        reserved += processor->getParameterRecord (index)->kind == ParameterKind::Reserved;
    }
    int expected = 0;
    for (int i = 0; i < kNumParameters; ++i)
        expected += processor->getParameterRecord (i)->kind != ParameterKind::Reserved;
    EXPECT_EQ (count, expected);
    EXPECT_EQ (reserved, 0);
    EXPECT_FLOAT_EQ (processor->getEditorCache().get (kCutoff).value, 0.3f);
    EXPECT_TRUE (processor->getEditorCache().get (kFilterType).stepped);

    editor.reset();
    // Destroying the editor detaches it from the processor.
    EXPECT_FALSE (processor->isEditorAttached());
}

} // namespace
} // namespace tw::test
