// Learning MIDI controllers on the real product processor: the editor's learn events are posted
// into the processor's dispatcher as they arrive from the editor, controller messages go through
// processBlock, and the processor's own learn events are recorded as they are delivered.

#include "product/ProcessorFixture.h"

#include <limits>
#include <utility>

namespace tw::test
{
namespace
{

// One delivered learn event reduced to its id and three integers, so a whole sequence of events
// can be compared with EXPECT_EQ against an expected vector through the defaulted equality.
struct LearnRecord
{
    EventId id;
    int controller, value, parameter;
    bool operator== (const LearnRecord&) const = default;
};

// Lets gtest print a mismatching record as its fields rather than as raw bytes; the id is printed
// as its integer.
void PrintTo (const LearnRecord& r, std::ostream* os)
{
    *os << "{id " << (int)r.id << ", cc " << r.controller << ", value " << r.value << ", parameter "
        << r.parameter << "}";
}

// Subscribes on the processor's dispatcher to the three learn ids the processor sends and keeps
// every delivered event in delivery order, so the tests can check the order as well as the
// content, such as a removal before the capture that caused it.
class LearnRecorder : public EventHandler
{
public:
    explicit LearnRecorder (EventDispatcher& dispatcher) : EventHandler (dispatcher)
    {
        subscribe (EventId::MidiLearnCaptured);
        subscribe (EventId::MidiAssignmentRemoved);
        subscribe (EventId::MidiAssignmentExists);
    }

    // ASSERT_EQ in this void handler only returns from it, so an event of another kind is never
    // read as a learn event; the two following checks require the processor's learn events to
    // carry no component and a zero justification.
    void handleEvent (const Event& e) override
    {
        ASSERT_EQ (e.kind, EventKind::MidiLearn);
        EXPECT_EQ (e.getComponent(), nullptr);
        EXPECT_EQ (e.getJustification().getFlags(), 0);
        events.push_back ({e.id, e.getController(), e.getControllerValue(), e.getParameterIndex()});
    }

    // Tests clear this before the step under test, so it holds only what that step caused.
    std::vector<LearnRecord> events;
};

// Records what the host is told about parameter changes.
class HostListener : public juce::AudioProcessorListener
{
public:
    // The host is told of changes only when pending notifications are sent, so an entry appears
    // here only after sendPendingHostNotifications.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.emplace_back (index, value);
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> changes;
};

// Short ids for the expected-event literals below.
constexpr auto Captured = EventId::MidiLearnCaptured;
constexpr auto Removed = EventId::MidiAssignmentRemoved;
constexpr auto Exists = EventId::MidiAssignmentExists;

class MidiLearnTest : public ProcessorFixture
{
protected:
    // The fixture's SetUp must run first so the processor exists before the recorder subscribes to
    // its dispatcher and the parameter indexes are looked up by name.
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        recorder = std::make_unique<LearnRecorder> (processor->getDispatcher());
        cutoff = indexOf ("Filter 1 Cutoff");
        resonance = indexOf ("Filter 1 Resonance");
        drive = indexOf ("Filter 1 Drive");
        masterPan = indexOf ("Master Pan");
        processor->addListener (&host);
    }

    // Undoes SetUp in reverse: the listener and the recorder go before ProcessorFixture::TearDown
    // runs, while the processor and its dispatcher still exist.
    void TearDown() override
    {
        processor->removeListener (&host);
        recorder.reset();
        ProcessorFixture::TearDown();
    }

    // Linear search by display name; a missing name records a non-fatal failure and returns 0, so
    // the test goes on with parameter 0 in its place.
    int indexOf (const juce::String& name) const
    {
        for (int i = 0; i < kNumParameters; ++i)
            if (processor->getParameterNameAt (i) == name)
                return i;
        ADD_FAILURE() << "no parameter " << name;
        return 0;
    }

    // The editor's events, as the processor receives them from the editor's dispatcher.
    void selectTarget (int parameterIndex)
    {
        // Controller and value are -1 because a target selection carries only the parameter; an
        // index of -1 is used below to leave learn mode on with no target.
        processor->getDispatcher().post (MidiLearnEvent (EventId::MidiLearnTargetSelected, nullptr,
                                                         juce::Justification (0), -1, -1, parameterIndex),
                                         false);
    }
    // Leaves learn mode; later controller messages only move what they are assigned to.
    void learnOff() { processor->getDispatcher().post (ActionEvent (EventId::MidiLearnOff), false); }
    void removeFromEditor (int controller, int parameterIndex)
    {
        processor->getDispatcher().post (
            MidiLearnEvent (Removed, nullptr, juce::Justification (0), controller, -1, parameterIndex),
            false);
    }

    // One block carrying the given controller messages, on MIDI channel 1 unless a status byte
    // is given.
    void sendBlock (std::initializer_list<juce::MidiMessage> messages)
    {
        // A cleared stereo block of 256 samples, so only the MIDI content matters.
        juce::AudioBuffer<float> buffer (2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        int position = 0;
        // Each message gets its own sample position (0, 1, 2, ...), which keeps their order inside
        // one block; the same-block learning test relies on this.
        for (const auto& m : messages)
            midi.addEvent (m, position++);
        processor->processBlock (buffer, midi);
    }
    void sendController (int controller, int value) { sendBlock ({cc (controller, value)}); }
    // JUCE numbers MIDI channels 1 to 16.
    static juce::MidiMessage cc (int controller, int value, int channel = 1)
    {
        return juce::MidiMessage::controllerEvent (channel, controller, value);
    }

    // Assigns a controller to a parameter the way the user does, then leaves learn mode.
    void learn (int controller, int parameterIndex, int value = 0)
    {
        // Order matters: the target is selected, the controller is captured and assigned, learn
        // mode ends so later messages only move the parameter, and pending host notifications are
        // flushed so they do not show up in a test's later checks.
        selectTarget (parameterIndex);
        sendController (controller, value);
        learnOff();
        processor->sendPendingHostNotifications();
    }

    const MidiLearn& maps() const { return processor->getMidiLearn(); }

    // Created in SetUp after the fixture's processor exists.
    std::unique_ptr<LearnRecorder> recorder;
    HostListener host;
    // Filled in SetUp by indexOf from the parameters' display names.
    int cutoff = 0, resonance = 0, drive = 0, masterPan = 0;
};

// ---- controller values --------------------------------------------------------------------

struct ValueCase
{
    // The 0..127 data value sent on controller 20.
    int controllerValue;
    // The parameter value expected from it, the controller value divided by 127.
    float expected;
};

void PrintTo (const ValueCase& c, std::ostream* os)
{
    *os << "controller value " << c.controllerValue;
}

// Runs the fixture once for each ValueCase.
class MidiLearnValueTest : public MidiLearnTest, public ::testing::WithParamInterface<ValueCase>
{
};

TEST_P (MidiLearnValueTest, ControllerValueMovesItsParameterLikeAnEditorChange)
{
    const auto [v, expected] = GetParam();
    // Starts at the opposite end (127 when v is 0, else 0) so the message under test is always a
    // change; for v = 64 cutoff starts at 0.
    learn (20, cutoff, v == 0 ? 127 : 0); // start away from the value under test
    // Applies the learned value before the host's record is cleared.
    processBlock (64);
    host.changes.clear();

    sendController (20, v);

    // At once: the host's value and the editor's hold; the host's notification at the message
    // thread's next timer tick (the audio thread never takes the listener locks).
    EXPECT_FLOAT_EQ (processor->getParameterValue (cutoff), expected);
    // Exact equality shows no rounding beyond the division: 64 gives 64 / 127, about 0.503937.
    EXPECT_EQ (processor->getParameterValue (cutoff), (float)v / 127.0f);
    // The hold ends kGuiHoldMs after the fake clock's time of the message.
    EXPECT_EQ (processor->getHoldUntil (cutoff), fakeNowMs.load() + kGuiHoldMs);
    EXPECT_TRUE (host.changes.empty());
    // Only this call hands the change to the host listener.
    processor->sendPendingHostNotifications();
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, cutoff);
    EXPECT_EQ (host.changes[0].second, (float)v / 127.0f);

    // Effective at the start of the next block.
    EXPECT_TRUE (processor->hasPendingChanges());
    // The applied value follows only at the next block.
    processBlock (64);
    EXPECT_FLOAT_EQ (appliedValue (cutoff), expected);
    if (v == 127)
    {
        EXPECT_EQ (appliedValue (cutoff), 1.0f);
    }
    if (v == 0)
    {
        EXPECT_EQ (appliedValue (cutoff), 0.0f);
    }
}

// Both ends, the middle and 1, the smallest nonzero step (1 / 127, about 0.0078740157).
INSTANTIATE_TEST_SUITE_P (Values, MidiLearnValueTest,
                          ::testing::Values (ValueCase{0, 0.0f}, ValueCase{64, 0.503937f},
                                             ValueCase{127, 1.0f}, ValueCase{1, 0.0078740157f}));

// After the controller moves cutoff to 1.0, a host change of 0.25 is held back: still not applied
// 1000 ms later, applied once 1201 ms have passed in all.
TEST_F (MidiLearnTest, HostAutomationWaitsWhileTheControllerMovesTheParameter)
{
    learn (20, cutoff, 0);
    processBlock (64);

    sendController (20, 127);
    processBlock (64);
    EXPECT_EQ (appliedValue (cutoff), 1.0f);

    processor->setParameter (cutoff, 0.25f);
    advanceMs (1000);
    processBlock (64);
    EXPECT_EQ (appliedValue (cutoff), 1.0f) << "host change applied inside the hold";

    advanceMs (201);
    processBlock (64);
    EXPECT_FLOAT_EQ (appliedValue (cutoff), 0.25f);
}

// ---- learning -----------------------------------------------------------------------------

TEST_F (MidiLearnTest, FirstControllerIsAssignedToTheTargetAndMovesIt)
{
    // A second assignment made first, so the test can see it left alone.
    learn (21, drive, 5);
    recorder->events.clear();

    selectTarget (cutoff);
    sendController (20, 90);

    // The capture carries the value of the capturing message, 90.
    EXPECT_EQ (recorder->events, (std::vector<LearnRecord>{{Captured, 20, 90, cutoff}}));
    EXPECT_EQ (maps().parameterOf (20), cutoff);
    EXPECT_EQ (maps().controllerOf (cutoff), 20);
    EXPECT_EQ (maps().parameterOf (21), drive) << "another assignment changed";
    EXPECT_EQ (maps().getNumAssignments(), 2);
    EXPECT_EQ (processor->getParameterValue (cutoff), 90.0f / 127.0f);

    // The target stays selected: the same controller now just moves it.
    recorder->events.clear();
    // The controller is already assigned to the selected target, so no event is sent and the value
    // just follows.
    sendController (20, 10);
    EXPECT_TRUE (recorder->events.empty());
    EXPECT_EQ (processor->getParameterValue (cutoff), 10.0f / 127.0f);
}

// The first controller message assigns controller 20; the note between is ignored; the last
// message of the same block already moves cutoff to 127 / 127.
TEST_F (MidiLearnTest, AssignedInTheSameBlockThenMovedByTheNextMessage)
{
    selectTarget (cutoff);
    sendBlock ({cc (20, 10), juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), cc (20, 127)});

    EXPECT_EQ (recorder->events, (std::vector<LearnRecord>{{Captured, 20, 10, cutoff}}));
    EXPECT_EQ (processor->getParameterValue (cutoff), 1.0f);
}

// Cutoff already has controller 20: the old pair is removed first (value -1), then 21 is captured.
TEST_F (MidiLearnTest, TargetWithAControllerTakesTheNewOneInstead)
{
    learn (20, cutoff, 3);
    recorder->events.clear();

    selectTarget (cutoff);
    sendController (21, 100);

    EXPECT_EQ (recorder->events,
               (std::vector<LearnRecord>{{Removed, 20, -1, cutoff}, {Captured, 21, 100, cutoff}}));
    EXPECT_EQ (maps().controllerOf (cutoff), 21);
    EXPECT_EQ (maps().parameterOf (20), -1);
    EXPECT_EQ (maps().getNumAssignments(), 1);

    learnOff();
    recorder->events.clear();
    host.changes.clear();
    // Controller 20 is no longer assigned, so cutoff keeps the 100 / 127 set by controller 21, and
    // neither the host nor the recorder hears anything.
    sendController (20, 0);
    EXPECT_EQ (processor->getParameterValue (cutoff), 100.0f / 127.0f) << "the old controller still moves it";
    EXPECT_TRUE (host.changes.empty());
    EXPECT_TRUE (recorder->events.empty());
}

// Controller 21 leaves resonance for cutoff; resonance keeps the 3 / 127 it last had.
TEST_F (MidiLearnTest, ControllerOfAnotherParameterMovesToTheTarget)
{
    learn (21, resonance, 3);
    recorder->events.clear();

    selectTarget (cutoff);
    sendController (21, 77);

    EXPECT_EQ (recorder->events,
               (std::vector<LearnRecord>{{Removed, 21, -1, resonance}, {Captured, 21, 77, cutoff}}));
    EXPECT_EQ (maps().controllerOf (resonance), -1);
    EXPECT_EQ (maps().parameterOf (21), cutoff);
    EXPECT_EQ (processor->getParameterValue (resonance), 3.0f / 127.0f) << "the old parameter moved";

    learnOff();
    sendController (21, 127);
    EXPECT_EQ (processor->getParameterValue (cutoff), 1.0f);
    EXPECT_EQ (processor->getParameterValue (resonance), 3.0f / 127.0f);
}

TEST_F (MidiLearnTest, BothReplacementsAtOnce)
{
    // The target has controller 20 and controller 21 drives another parameter.
    learn (20, cutoff);
    learn (21, resonance);
    recorder->events.clear();

    selectTarget (cutoff);
    sendController (21, 50);

    // Removals come in this order: the target's old controller, then the controller's old
    // parameter, and the capture last; one assignment remains.
    EXPECT_EQ (recorder->events,
               (std::vector<LearnRecord>{
                   {Removed, 20, -1, cutoff}, {Removed, 21, -1, resonance}, {Captured, 21, 50, cutoff}}));
    EXPECT_EQ (maps().getNumAssignments(), 1);
    EXPECT_EQ (maps().parameterOf (21), cutoff);
}

TEST_F (MidiLearnTest, WithoutATargetOnlyAssignedControllersDoAnything)
{
    learn (20, cutoff, 0);
    processBlock (64);
    recorder->events.clear();
    host.changes.clear();

    // Learn mode on, no control selected.
    selectTarget (cutoff);
    selectTarget (-1);
    // Controller 22 is unassigned and with no target is not captured; controller 20 moves cutoff
    // to 64 / 127, the only host change.
    sendBlock ({cc (22, 127), cc (20, 64)});
    processor->sendPendingHostNotifications();

    EXPECT_TRUE (recorder->events.empty());
    EXPECT_EQ (maps().getNumAssignments(), 1);
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, cutoff);
    EXPECT_FLOAT_EQ (processor->getParameterValue (cutoff), 0.503937f);
}

// Leaving learn mode clears the target, so controller 20 is not captured.
TEST_F (MidiLearnTest, LearnOffEndsLearning)
{
    selectTarget (cutoff);
    learnOff();
    sendController (20, 127);

    EXPECT_TRUE (recorder->events.empty());
    EXPECT_EQ (maps().getNumAssignments(), 0);
    EXPECT_EQ (maps().getTarget(), -1);
}

TEST_F (MidiLearnTest, ControllersOnEveryChannelCountAndNothingElseDoes)
{
    // Controllers 7 and 8 match the data bytes of the messages below.
    learn (7, cutoff, 0);
    learn (8, resonance, 0);
    processBlock (64);
    host.changes.clear();

    // A truncated controller message, a note, pitch bend, program change and aftertouch on
    // controller-looking data bytes: none of them moves anything.
    const juce::uint8 truncated[] = {0xb0, 7};
    juce::MidiBuffer midi;
    midi.addEvent (truncated, 2, 0);
    midi.addEvent (juce::MidiMessage::noteOn (1, 7, (juce::uint8)127), 1);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 16383), 2);
    midi.addEvent (juce::MidiMessage::programChange (1, 7), 3);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 7, 127), 4);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 127), 5);
    // A data byte above 127 is not valid MIDI data.
    const juce::uint8 badData[] = {0xb0, 7, 0xff};
    midi.addEvent (badData, 3, 6);
    juce::AudioBuffer<float> buffer (2, 64);
    buffer.clear();
    processor->processBlock (buffer, midi);
    EXPECT_TRUE (host.changes.empty());

    // Sent on channels 16 and 9: assignments apply on any channel.
    sendBlock ({cc (7, 127, 16), cc (8, 127, 9)});
    EXPECT_EQ (processor->getParameterValue (cutoff), 1.0f);
    EXPECT_EQ (processor->getParameterValue (resonance), 1.0f);
}

// ---- removal ------------------------------------------------------------------------------

TEST_F (MidiLearnTest, EditorRemovesAnAssignment)
{
    learn (20, cutoff, 0);
    learn (21, resonance, 0);
    host.changes.clear();

    // Only the named pair goes; afterwards only controller 21's message reaches the host.
    removeFromEditor (20, cutoff);

    EXPECT_EQ (maps().parameterOf (20), -1);
    EXPECT_EQ (maps().controllerOf (cutoff), -1);
    EXPECT_EQ (maps().parameterOf (21), resonance);
    sendBlock ({cc (20, 127), cc (21, 127)});
    processor->sendPendingHostNotifications();
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0].first, resonance);
}

// A removal the editor posted for an assignment that the audio thread has since replaced
// reaches the processor late; the newer assignment must survive it.
struct LateRemovalCase
{
    // Shown as the instance's test name.
    const char* name;
    // Learns (controller, parameter-slot) pairs in order; slots 0..2 are cutoff, resonance, drive.
    std::vector<std::pair<int, int>> learned;
    // The (controller, slot) pair whose removal the editor posts after all learns.
    std::pair<int, int> lateRemoval;
    // Every assignment that must remain, as (controller, slot).
    std::vector<std::pair<int, int>> expectedAssignments;
};

void PrintTo (const LateRemovalCase& c, std::ostream* os)
{
    *os << c.name;
}

class MidiLearnLateRemovalTest : public MidiLearnTest, public ::testing::WithParamInterface<LateRemovalCase>
{
protected:
    // Slot 0 is cutoff, 1 resonance, and any other value drive.
    int slot (int s) const { return s == 0 ? cutoff : s == 1 ? resonance : drive; }
};

TEST_P (MidiLearnLateRemovalTest, NewerAssignmentSurvives)
{
    const auto& c = GetParam();
    for (const auto& [controller, s] : c.learned)
        learn (controller, slot (s));

    // Posted after the learns, so it names a pair that may already have been replaced.
    removeFromEditor (c.lateRemoval.first, slot (c.lateRemoval.second));

    // The count must match exactly, so the late removal took nothing extra.
    EXPECT_EQ (maps().getNumAssignments(), (int)c.expectedAssignments.size());
    for (const auto& [controller, s] : c.expectedAssignments)
    {
        EXPECT_EQ (maps().parameterOf (controller), slot (s)) << "controller " << controller;
        EXPECT_EQ (maps().controllerOf (slot (s)), controller) << "slot " << s;
    }

    // And they still work.
    for (const auto& [controller, s] : c.expectedAssignments)
    {
        sendController (controller, 127);
        EXPECT_EQ (processor->getParameterValue (slot (s)), 1.0f) << "controller " << controller;
    }
}

// Each instance is named after its case through the name lambda.
INSTANTIATE_TEST_SUITE_P (
    Mend, MidiLearnLateRemovalTest,
    ::testing::Values (
        // Controller 20 moved from cutoff to resonance; the old pair's removal arrives.
        LateRemovalCase{"ControllerReassigned", {{20, 0}, {20, 1}}, {20, 0}, {{20, 1}}},
        // Cutoff took controller 21 instead of 20; the old pair's removal arrives.
        LateRemovalCase{"ParameterReassigned", {{20, 0}, {21, 0}}, {20, 0}, {{21, 0}}},
        // Both: 20 went to resonance, cutoff took 21.
        LateRemovalCase{"Both", {{20, 0}, {20, 1}, {21, 0}}, {20, 0}, {{20, 1}, {21, 0}}},
        // A removal of a pair that never existed touches neither of its halves.
        LateRemovalCase{"CrossedPair", {{20, 0}, {21, 1}}, {20, 1}, {{20, 0}, {21, 1}}}),
    [] (const auto& info) { return std::string (info.param.name); });

// ---- outside input ------------------------------------------------------------------------

TEST_F (MidiLearnTest, OutOfRangeEditorPayloadsAreHarmless)
{
    learn (20, cutoff);

    // Negative, one past the end, far past the end and INT_MIN: each leaves no target, so
    // controller 30 is not captured.
    for (const int badTarget : {-2, kNumParameters, kNumParameters + 1000, std::numeric_limits<int>::min()})
    {
        selectTarget (badTarget);
        EXPECT_EQ (maps().getTarget(), -1) << badTarget;
        sendController (30, 127);
        EXPECT_EQ (maps().getNumAssignments(), 1) << badTarget;
    }

    // Removals with an out-of-range controller or parameter; none of them takes away 20 on cutoff.
    for (const auto& [controller, parameter] : std::vector<std::pair<int, int>>{
             {128, cutoff}, {-1, cutoff}, {20, -1}, {20, kNumParameters}, {20 + 256, cutoff}})
        removeFromEditor (controller, parameter);
    EXPECT_EQ (maps().parameterOf (20), cutoff);

    // An id carried by the wrong kind of event does not pass for a learn event.
    processor->getDispatcher().post (IntEvent (EventId::MidiLearnTargetSelected, 0), false);
    EXPECT_EQ (maps().getTarget(), -1);

    // The last parameter index is a valid target.
    selectTarget (kNumParameters - 1);
    EXPECT_EQ (maps().getTarget(), kNumParameters - 1);
}

TEST_F (MidiLearnTest, EveryControllerCanBeAssigned)
{
    // 128 assignments, one per controller, to the first continuous parameters.
    std::vector<int> targets;
    // The first 128 parameters with zero steps whose names do not start with "X (Reserved ".
    for (int i = 0; i < kNumParameters && (int)targets.size() < MidiLearn::kNumControllers; ++i)
        if (processor->getParameterNumSteps (i) == 0 &&
            !processor->getParameterNameAt (i).startsWith ("X (Reserved "))
            targets.push_back (i);
    ASSERT_EQ ((int)targets.size(), MidiLearn::kNumControllers);

    // Controller c goes to its own target, so no learn replaces an earlier one.
    for (int c = 0; c < MidiLearn::kNumControllers; ++c)
        learn (c, targets[(size_t)c]);
    EXPECT_EQ (maps().getNumAssignments(), MidiLearn::kNumControllers);
    for (int c = 0; c < MidiLearn::kNumControllers; ++c)
        EXPECT_EQ (maps().controllerOf (targets[(size_t)c]), c);
}

// ---- lifetime -----------------------------------------------------------------------------

TEST_F (MidiLearnTest, NewEditorHearsOfEveryAssignmentInParameterOrder)
{
    // Learned out of parameter order, with one replaced and one removed on the way.
    learn (30, drive);
    learn (31, masterPan);
    learn (32, cutoff);
    learn (33, resonance);
    learn (34, cutoff); // replaces 32
    removeFromEditor (31, masterPan);
    // Confirms that the expected list below is in parameter index order.
    ASSERT_LT (cutoff, resonance);
    ASSERT_LT (resonance, drive);

    // The second editor must get the same list, so creating an editor does not use it up.
    for (int round = 0; round < 2; ++round)
    {
        recorder->events.clear();
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
        ASSERT_NE (editor, nullptr);
        // Only live pairs, with value -1: 32 was replaced by 34 and 31 removed.
        EXPECT_EQ (recorder->events, (std::vector<LearnRecord>{
                                         {Exists, 34, -1, cutoff},
                                         {Exists, 33, -1, resonance},
                                         {Exists, 30, -1, drive},
                                     }))
            << "editor " << round;
    }
}

TEST_F (MidiLearnTest, ProgramLoadKeepsAssignments)
{
    learn (20, cutoff);
    // Loading a program and processing a block leaves controller 20 on cutoff.
    processor->applyProgram (0, false);
    processBlock (64);

    EXPECT_EQ (maps().parameterOf (20), cutoff);
    sendController (20, 127);
    EXPECT_EQ (processor->getParameterValue (cutoff), 1.0f);
}

} // namespace
} // namespace tw::test
