/*
 * Tests for the event dispatchers. They check that each event kind's accessors return its own
 * payload and defaults for the rest, and that the editor dispatcher queues events in one ring per
 * kind, drops on overflow and drains the rings in a fixed kind order. Subscription tests cover
 * adding, removing and repeating participants on both dispatchers, and the last group links the
 * processor and editor dispatchers. Each test builds its own dispatchers, a log vector and
 * RecordingHandlers that append what they receive; the editor dispatcher delivers only when
 * deliverQueued runs or its timer fires, while the processor dispatcher delivers during the post
 * itself.
 */
#include "EventTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace tw
{
namespace
{

using test::ReceivedEvent;
using test::RecordingHandler;

//==============================================================================================
// Payloads and defaults

struct AccessorCase
{
    // Passed to SCOPED_TRACE, so a failed expectation names the case it came from.
    const char* name;
    // A factory rather than a stored event, so each case builds its event inside the loop under
    // its own trace.
    std::function<std::unique_ptr<Event>()> make;
    EventKind kind;
    // Compared with the EventId's numeric value, because the row stores a plain int.
    int id;
    int value, value2;
    bool flag;
    // When true the event must hold the address testComponent returns; when false it must hold
    // nullptr.
    bool hasComponent;
    int placement, controller, controllerValue, parameterIndex;
    const char* text;
};

// Table-driven: every case goes through readEvent and every field is compared, so a kind must also
// return defaults for the fields it does not carry.
TEST (EventPayload, EachKindAnswersItsOwnFieldsAndDefaultsTheRest)
{
    // Events only carry the control's address and never touch the control, so any distinct
    // address serves (a real component would pull the whole graphics stack into this test).
    int controlStandIn = 0;
    // Every call yields the same address, which lets the component comparison below match the
    // pointer stored in the event.
    const auto testComponent = [&controlStandIn]
    { return reinterpret_cast<juce::Component*> (&controlStandIn); };
    // Each kind has a default-constructed row and a filled row. The defaults differ by kind: a
    // MidiLearn event reports -1 for controller, controller value and parameter index, where the
    // other kinds report 0.
    const AccessorCase cases[] = {
        {"default action", [] { return std::make_unique<ActionEvent>(); }, EventKind::Action, 0, 0, 0, false,
         false, 1, 0, 0, 0, ""},
        {"action", [] { return std::make_unique<ActionEvent> (EventId::NewPreset); }, EventKind::Action, 21,
         0, 0, false, false, 1, 0, 0, 0, ""},
        {"default int", [] { return std::make_unique<IntEvent>(); }, EventKind::Int, 0, 0, 0, false, false, 1,
         0, 0, 0, ""},
        {"int", [] { return std::make_unique<IntEvent> (EventId::ApprovalFilterChanged, 3, -7, true); },
         EventKind::Int, 29, 3, -7, true, false, 1, 0, 0, 0, ""},
        {"default midi learn", [] { return std::make_unique<MidiLearnEvent>(); }, EventKind::MidiLearn, 0, 0,
         0, false, false, 8, -1, -1, -1, ""},
        {"midi learn",
         [&]
         {
             // The filled row maps its arguments onto the expected fields: 74 becomes the
             // controller, -1 the controller value and 8404 the parameter index.
             return std::make_unique<MidiLearnEvent> (EventId::MidiLearnTargetSelected, testComponent(),
                                                      juce::Justification::bottom, 74, -1, 8404);
         },
         EventKind::MidiLearn, 43, 0, 0, false, true, juce::Justification::bottom, 74, -1, 8404, ""},
        {"default string", [] { return std::make_unique<StringEvent>(); }, EventKind::String, 0, 0, 0, false,
         false, 1, 0, 0, 0, ""},
        {"string", [] { return std::make_unique<StringEvent> (EventId::ShowMessage, "Title\nBody"); },
         EventKind::String, 2, 0, 0, false, false, 1, 0, 0, 0, "Title\nBody"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto event = c.make();
        // The empty first argument only fills the receiver field of the ReceivedEvent, and no case
        // checks it.
        const auto got = test::readEvent ("", *event);
        EXPECT_EQ (got.kind, c.kind);
        EXPECT_EQ ((int)got.id, c.id);
        EXPECT_EQ (got.value, c.value);
        EXPECT_EQ (got.value2, c.value2);
        EXPECT_EQ (got.flag, c.flag);
        EXPECT_EQ (got.component, c.hasComponent ? testComponent() : nullptr);
        EXPECT_EQ (got.placement, c.placement);
        EXPECT_EQ (got.controller, c.controller);
        EXPECT_EQ (got.controllerValue, c.controllerValue);
        EXPECT_EQ (got.parameterIndex, c.parameterIndex);
        // Kinds without text must read back as an empty juce::String.
        EXPECT_EQ (got.text, juce::String (c.text));
    }
}

//==============================================================================================
// The editor dispatcher's rings

struct RingCase
{
    const char* name;
    EventKind kind;
    EventId fillId;     // the id of the events that fit
    EventId overflowId; // the id of the one that does not
    // Takes the id and a number to embed in the payload, so the key function can recover that
    // number after delivery.
    std::function<std::unique_ptr<Event> (EventId, int)> make;
    // Returns -1 when the payload's fields disagree with how make encoded them, so any corrupted
    // field fails the comparison against the posting index.
    std::function<int (const ReceivedEvent&)> key; // reads back the number given to make
};

// Lets gtest print the case's name instead of the bytes of the struct.
void PrintTo (const RingCase& ringCase, std::ostream* os)
{
    *os << ringCase.name;
}

class EventRingCapacity : public ::testing::TestWithParam<RingCase>
{
};

// The ring is filled to kEventRingSize - 1 events, one more is posted and must be dropped, and the
// kept events must come out in posting order.
TEST_P (EventRingCapacity, HoldsFiveHundredInOrderAndDropsTheNext)
{
    const auto& ring = GetParam();
    EventDispatcherGui gui;
    std::vector<ReceivedEvent> log;
    // Subscribing to the overflow id as well means a dropped event that still got through would
    // show up in the log.
    RecordingHandler handler (gui, log, "editor", {ring.fillId, ring.overflowId});

    // Two rounds: the second runs the ring's positions past its end.
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE (round);
        log.clear();
        // The test expects a ring to hold kEventRingSize - 1 events, one fewer than its size.
        for (int i = 0; i < kEventRingSize - 1; ++i)
            handler.post (*ring.make (ring.fillId, i));
        EXPECT_EQ (gui.getNumQueued (ring.kind), kEventRingSize - 1);

        handler.post (*ring.make (ring.overflowId, 999));
        // The dropped count is never reset by draining: it must be 1 after the first round and 2
        // after the second.
        EXPECT_EQ (gui.getNumDropped (ring.kind), round + 1);

        gui.deliverQueued();
        ASSERT_EQ ((int)log.size(), kEventRingSize - 1);
        for (int i = 0; i < kEventRingSize - 1; ++i)
        {
            ASSERT_EQ (log[(size_t)i].id, ring.fillId) << i;
            ASSERT_EQ (log[(size_t)i].kind, ring.kind) << i;
            // The Action case has no key, because an action event carries only its id.
            if (ring.key)
            {
                ASSERT_EQ (ring.key (log[(size_t)i]), i);
            }
        }
        EXPECT_EQ (gui.getNumQueued (ring.kind), 0);

        // A drained ring takes events again.
        log.clear();
        // Reusing the overflow id shows that draining frees the slots; 7 must come back through
        // the key.
        handler.post (*ring.make (ring.overflowId, 7));
        gui.deliverQueued();
        ASSERT_EQ (log.size(), 1u);
        EXPECT_EQ (log[0].id, ring.overflowId);
        if (ring.key)
        {
            EXPECT_EQ (ring.key (log[0]), 7);
        }
    }
}

// One instance runs for each of the four kinds, and each is named after its case.
INSTANTIATE_TEST_SUITE_P (
    AllKinds, EventRingCapacity,
    ::testing::Values (
        RingCase{"Action", EventKind::Action, EventId::ScopeFreezeOn, EventId::ScopeFreezeOff,
                 [] (EventId id, int) { return std::make_unique<ActionEvent> (id); }, nullptr},
        RingCase{"Int", EventKind::Int, EventId::TagFilterChanged, EventId::RatingFilterChanged,
                 [] (EventId id, int i) { return std::make_unique<IntEvent> (id, i, -i, i % 2 == 1); },
                 [] (const ReceivedEvent& e)
                 { return e.value2 == -e.value && e.flag == (e.value % 2 == 1) ? e.value : -1; }},
        RingCase{
            "MidiLearn", EventKind::MidiLearn, EventId::MidiLearnCaptured, EventId::MidiAssignmentRemoved,
            [] (EventId id, int i) {
                // controller = i % 128, controllerValue = i % 127, parameterIndex = i. For
                // example, i = 130 gives 2, 3 and 130, and the key recomputes both remainders from
                // the parameter index.
                return std::make_unique<MidiLearnEvent> (id, nullptr, juce::Justification::left, i % 128,
                                                         i % 127, i);
            },
            [] (const ReceivedEvent& e)
            {
                return e.controller == e.parameterIndex % 128 && e.controllerValue == e.parameterIndex % 127
                           ? e.parameterIndex
                           : -1;
            }},
        RingCase{
            "String", EventKind::String, EventId::ShowHint, EventId::ShowMessage,
            [] (EventId id, int i) { return std::make_unique<StringEvent> (id, "hint " + juce::String (i)); },
            [] (const ReceivedEvent& e) {
                // "hint 12" becomes "12" after the first space and then 12; any text without the
                // prefix yields -1.
                return e.text.startsWith ("hint ")
                           ? e.text.fromFirstOccurrenceOf (" ", false, false).getIntValue()
                           : -1;
            }}),
    [] (const auto& info) { return std::string (info.param.name); });

// Events of all four kinds are posted interleaved. One tick must deliver every Action, then every
// Int, then every MidiLearn, then every String event, each group in the order it was posted.
TEST (EventDispatcherGui, DeliversAllActionsThenIntsThenMidiLearnThenStringsEachInPostingOrder)
{
    EventDispatcherGui gui;
    std::vector<ReceivedEvent> log;
    RecordingHandler handler (gui, log, "editor",
                              {EventId::ShowHint, EventId::TagFilterChanged, EventId::MidiLearnCaptured,
                               EventId::SavePreset, EventId::NewPreset});

    handler.post (StringEvent (EventId::ShowHint, "first"));
    handler.post (IntEvent (EventId::TagFilterChanged, 1));
    handler.post (MidiLearnEvent (EventId::MidiLearnCaptured, nullptr, juce::Justification (0), 7, 1, 100));
    handler.post (ActionEvent (EventId::SavePreset));
    handler.post (StringEvent (EventId::ShowHint, "second"));
    handler.post (IntEvent (EventId::TagFilterChanged, 2));
    handler.post (ActionEvent (EventId::NewPreset));
    // Posting alone must not call any handler.
    EXPECT_TRUE (log.empty()) << "the editor dispatcher delivers only on a tick";

    gui.deliverQueued();

    // The payload column holds the value for Int events, the controller for MidiLearn events and
    // the text otherwise, which is empty for actions.
    const std::vector<std::pair<EventId, juce::String>> expected = {
        {EventId::SavePreset, ""},        {EventId::NewPreset, ""},          {EventId::TagFilterChanged, "1"},
        {EventId::TagFilterChanged, "2"}, {EventId::MidiLearnCaptured, "7"}, {EventId::ShowHint, "first"},
        {EventId::ShowHint, "second"},
    };
    ASSERT_EQ (log.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ (log[i].id, expected[i].first) << i;
        const auto payload = log[i].kind == EventKind::Int         ? juce::String (log[i].value)
                             : log[i].kind == EventKind::MidiLearn ? juce::String (log[i].controller)
                                                                   : log[i].text;
        EXPECT_EQ (payload, expected[i].second) << i;
    }
}

// A handler that posts during a tick: the test expects posts into the ring being drained or into a
// ring drained after it to arrive in the same tick, and a post into a ring drained earlier to wait
// for the next tick.
TEST (EventDispatcherGui, PostsMadeDuringATickIntoTheSameOrALaterRingArriveInThatTick)
{
    EventDispatcherGui gui;
    std::vector<ReceivedEvent> log;
    RecordingHandler handler (gui, log, "editor",
                              {EventId::TagFilterChanged, EventId::RatingFilterChanged, EventId::ShowHint,
                               EventId::ProgramModified});
    handler.onEvent = [&handler] (const Event& event)
    {
        // Reacting only to TagFilterChanged keeps the handler from reacting to its own posts
        // again.
        if (event.id != EventId::TagFilterChanged)
            return;
        handler.post (IntEvent (EventId::RatingFilterChanged, 5)); // the ring being drained
        handler.post (StringEvent (EventId::ShowHint, "later ring"));
        handler.post (ActionEvent (EventId::ProgramModified)); // an earlier ring: next tick
    };

    handler.post (IntEvent (EventId::TagFilterChanged, 4));
    gui.deliverQueued();

    // Three entries: the original event, the Int posted during its delivery and the hint.
    // ProgramModified is not among them.
    ASSERT_EQ (log.size(), 3u);
    EXPECT_EQ (log[0].id, EventId::TagFilterChanged);
    EXPECT_EQ (log[1].id, EventId::RatingFilterChanged);
    EXPECT_EQ (log[1].value, 5);
    EXPECT_EQ (log[2].id, EventId::ShowHint);

    // The second tick delivers only the action that was left behind.
    gui.deliverQueued();
    ASSERT_EQ (log.size(), 4u);
    EXPECT_EQ (log[3].id, EventId::ProgramModified);
}

// A thread that posts without pause must not keep a tick from ending: each tick delivers at most
// one ring's worth of events, the rest waits for the next one.
TEST (EventDispatcherGuiConcurrent, ATickEndsWhileAnotherThreadKeepsPosting)
{
    EventDispatcherGui gui;
    std::vector<ReceivedEvent> log;
    RecordingHandler handler (gui, log, "editor", {EventId::ShowHint});
    // A handler slower than the poster: an unbounded drain would never find the ring empty.
    handler.onEvent = [] (const Event&) { std::this_thread::sleep_for (std::chrono::microseconds (20)); };
    std::atomic<bool> stop{false};
    std::atomic<int> posted{0};
    std::thread poster (
        [&]
        {
            while (!stop)
            {
                gui.post (StringEvent (EventId::ShowHint, "again"), false);
                // Counted after post returns, so a nonzero count means at least one post has
                // finished.
                ++posted;
            }
        });
    // Wait for a finished post: the queue's count already includes a slot still being written.
    while (posted == 0)
        std::this_thread::yield();

    for (int tick = 1; tick <= 3; ++tick)
    {
        gui.deliverQueued();
        // After tick n at most n times (kEventRingSize - 1) events may have arrived; for tick 3
        // that is three rings' worth.
        EXPECT_LE (log.size(), (size_t)(tick * (kEventRingSize - 1)));
    }
    stop = true;
    // The poster is joined before the final check so that no thread outlives the captured
    // dispatcher and counters.
    poster.join();
    EXPECT_FALSE (log.empty());
}

// deliverQueued is never called here, so only the dispatcher's own timer can deliver the event.
TEST (EventDispatcherGui, ItsTimerDeliversWithoutBeingDriven)
{
    EventDispatcherGui gui;
    std::vector<ReceivedEvent> log;
    RecordingHandler handler (gui, log, "editor", {EventId::ShowHint});
    handler.post (StringEvent (EventId::ShowHint, "by the timer"));

    // pumpMessagesUntil returns false if the log is still empty once the limit has passed, and
    // ASSERT_TRUE then fails the test.
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return !log.empty(); }, 5000));
    EXPECT_EQ (log[0].text, "by the timer");
}

TEST (EventDispatcherGui, EventsOfAnUnknownKindAreIgnored)
{
    // The kind is cast from a plain number that matches none of the four kinds checked below, so
    // it fits no ring.
    struct OddEvent : Event
    {
        OddEvent() : Event ((EventKind)9, EventId::ShowHint) {}
    };
    EventDispatcherGui gui;
    std::vector<ReceivedEvent> log;
    RecordingHandler handler (gui, log, "editor", {EventId::ShowHint});
    handler.post (OddEvent());
    gui.deliverQueued();
    EXPECT_TRUE (log.empty());
    // The unknown event must not be left sitting in any ring.
    for (auto kind : {EventKind::Action, EventKind::Int, EventKind::MidiLearn, EventKind::String})
        EXPECT_EQ (gui.getNumQueued (kind), 0);
}

//==============================================================================================
// Subscriptions, on both dispatchers

template <typename Dispatcher> class EventSubscriptions : public ::testing::Test
{
protected:
    // Only the editor dispatcher needs a tick; if constexpr keeps deliverQueued from being
    // compiled for the processor dispatcher, which delivers during post.
    void deliverAll()
    {
        if constexpr (std::is_same_v<Dispatcher, EventDispatcherGui>)
            dispatcher.deliverQueued();
    }

    Dispatcher dispatcher;
    std::vector<ReceivedEvent> log;
};

using BothDispatchers = ::testing::Types<EventDispatcherAudio, EventDispatcherGui>;
// Every typed test runs once with each dispatcher.
TYPED_TEST_SUITE (EventSubscriptions, BothDispatchers);

TYPED_TEST (EventSubscriptions, SubscribingTwiceMeansBeingCalledTwice)
{
    // Listing the same id twice makes two subscriptions, and each one is called.
    RecordingHandler twice (this->dispatcher, this->log, "twice",
                            {EventId::ProgramLoaded, EventId::ProgramLoaded});
    RecordingHandler other (this->dispatcher, this->log, "other", {EventId::ShowHint});
    // The poster also receives its own event, and "other", subscribed to another id, must not be
    // called.
    twice.post (StringEvent (EventId::ProgramLoaded, {}));
    this->deliverAll();

    ASSERT_EQ (this->log.size(), 2u);
    EXPECT_EQ (this->log[0].receiver, "twice");
    EXPECT_EQ (this->log[1].receiver, "twice");
}

TYPED_TEST (EventSubscriptions, ADestroyedParticipantIsNoLongerCalled)
{
    RecordingHandler first (this->dispatcher, this->log, "first", {EventId::NewPreset});
    auto gone = std::make_unique<RecordingHandler> (this->dispatcher, this->log, "gone",
                                                    std::initializer_list<EventId>{EventId::NewPreset});
    RecordingHandler last (this->dispatcher, this->log, "last", {EventId::NewPreset});
    // Destroying a participant removes its subscription, so two remain.
    gone.reset();
    EXPECT_EQ (this->dispatcher.getNumSubscriptions (EventId::NewPreset), 2);

    first.post (ActionEvent (EventId::NewPreset));
    this->deliverAll();

    ASSERT_EQ (this->log.size(), 2u);
    // The remaining participants are called in the order they subscribed.
    EXPECT_EQ (this->log[0].receiver, "first");
    EXPECT_EQ (this->log[1].receiver, "last");
}

TYPED_TEST (EventSubscriptions, ChangesDuringADeliveryTakeEffectInThatDelivery)
{
    // "first" subscribes a newcomer to the same id and destroys the participant after it: the
    // newcomer is called in this delivery, the destroyed one is not.
    std::unique_ptr<RecordingHandler> newcomer;
    RecordingHandler first (this->dispatcher, this->log, "first", {EventId::SyncPresets});
    auto doomed = std::make_unique<RecordingHandler> (this->dispatcher, this->log, "doomed",
                                                      std::initializer_list<EventId>{EventId::SyncPresets});
    RecordingHandler last (this->dispatcher, this->log, "last", {EventId::SyncPresets});
    // The guard makes only the first call act, so the newcomer's own delivery does not subscribe
    // yet another participant.
    first.onEvent = [&] (const Event&)
    {
        if (newcomer != nullptr)
            return;
        newcomer = std::make_unique<RecordingHandler> (this->dispatcher, this->log, "newcomer",
                                                       std::initializer_list<EventId>{EventId::SyncPresets});
        doomed.reset();
    };

    first.post (ActionEvent (EventId::SyncPresets));
    this->deliverAll();

    std::vector<std::string> receivers;
    for (const auto& e : this->log)
        receivers.push_back (e.receiver);
    // The newcomer is called after "last" within the same delivery, "doomed" is skipped, and three
    // subscriptions remain.
    EXPECT_EQ (receivers, (std::vector<std::string>{"first", "last", "newcomer"}));
    EXPECT_EQ (this->dispatcher.getNumSubscriptions (EventId::SyncPresets), 3);
}

TYPED_TEST (EventSubscriptions, AParticipantMayOutliveItsDispatcher)
{
    std::vector<ReceivedEvent> log;
    // Kept on the heap so the dispatcher can be destroyed while the handler is still alive.
    auto dispatcher = std::make_unique<TypeParam>();
    RecordingHandler handler (*dispatcher, log, "survivor", {EventId::ShowHint});
    dispatcher.reset();
    // Destroying the dispatcher clears the participant's pointer to it.
    EXPECT_EQ (handler.responderDispatcher, nullptr);
} // the handler's destructor must not reach the destroyed dispatcher

//==============================================================================================
// The two sides linked

class LinkedDispatchers : public ::testing::Test
{
protected:
    // Links the two dispatchers both ways before the editor-side participant subscribes.
    void openEditor()
    {
        gui = std::make_unique<EventDispatcherGui>();
        gui->setPeer (&audio);
        audio.setPeer (gui.get());
        editorSide = std::make_unique<RecordingHandler> (
            *gui, log, "editor",
            std::initializer_list<EventId>{EventId::ShowHint, EventId::ProgramModified,
                                           EventId::MidiAssignmentExists, EventId::ApprovalFilterChanged});
    }

    // The processor side is unlinked first, so it never forwards into an editor dispatcher that is
    // being destroyed.
    void closeEditor()
    {
        audio.setPeer (nullptr);
        gui.reset();
    }

    EventDispatcherAudio audio;
    std::vector<ReceivedEvent> log;
    // A fixture member subscribed to the same ids as the editor side, so it exists before any
    // editor is opened and after one is closed.
    RecordingHandler processorSide{audio,
                                   log,
                                   "processor",
                                   {EventId::ShowHint, EventId::ProgramModified,
                                    EventId::MidiAssignmentExists, EventId::ApprovalFilterChanged}};
    std::unique_ptr<EventDispatcherGui> gui;
    std::unique_ptr<RecordingHandler> editorSide;
};

TEST_F (LinkedDispatchers, AnEditorEventReachesTheProcessorSideFirstAtTheTick)
{
    openEditor();
    editorSide->post (IntEvent (EventId::ApprovalFilterChanged, 2));
    EXPECT_TRUE (log.empty());

    // At the tick the processor side receives the event before the editor side does.
    gui->deliverQueued();
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[0].receiver, "processor");
    EXPECT_EQ (log[1].receiver, "editor");
    EXPECT_EQ (log[0].value, 2);
    EXPECT_EQ (log[1].value, 2);

    gui->deliverQueued();
    EXPECT_EQ (log.size(), 2u) << "the processor side must not hand the event back";
}

TEST_F (LinkedDispatchers, AProcessorEventIsQueuedForTheEditorThenHandledAtOnce)
{
    openEditor();
    int queuedWhenHandled = -1;
    // Reads the editor's Action ring while the processor handler runs; a count of 1 shows the
    // event was already forwarded and queued before that handler was called.
    processorSide.onEvent = [&] (const Event&) { queuedWhenHandled = gui->getNumQueued (EventKind::Action); };

    processorSide.post (ActionEvent (EventId::ProgramModified));
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].receiver, "processor");
    EXPECT_EQ (queuedWhenHandled, 1);

    gui->deliverQueued();
    ASSERT_EQ (log.size(), 2u);
    EXPECT_EQ (log[1].receiver, "editor");
    EXPECT_EQ (log[1].id, EventId::ProgramModified);
}

TEST_F (LinkedDispatchers, ProcessorEventsWithoutAnEditorAreNotKeptForALaterOne)
{
    // Posted before any editor is linked, so only the processor side can receive it.
    processorSide.post (
        MidiLearnEvent (EventId::MidiAssignmentExists, nullptr, juce::Justification (0), 1, -1, 5));
    openEditor();
    gui->deliverQueued();

    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].receiver, "processor");
}

TEST_F (LinkedDispatchers, EventsQueuedWhenTheEditorClosesAreNeverDelivered)
{
    openEditor();
    // The editor-side participant outlives the editor's dispatcher here, so anything still
    // delivered after the close would show in the log.
    processorSide.post (StringEvent (EventId::ShowHint, juce::String ("queued ") + juce::String (1)));
    processorSide.post (ActionEvent (EventId::ProgramModified));
    processorSide.post (
        MidiLearnEvent (EventId::MidiAssignmentExists, nullptr, juce::Justification (0), 3, -1, 9));
    // Each processor-side post is handled at once, giving three log entries before the close.
    EXPECT_EQ (log.size(), 3u);

    closeEditor();
    EXPECT_EQ (audio.getPeer(), nullptr);
    // Closing the editor's dispatcher clears the editor-side participant's pointer to it.
    EXPECT_EQ (editorSide->responderDispatcher, nullptr);

    processorSide.post (StringEvent (EventId::ShowHint, "after close"));
    // The predicate is never true, so this pumps messages for the full four ticks, long enough for
    // a timer delivery to have happened.
    test::pumpMessagesUntil ([] { return false; }, 4 * EventDispatcherGui::kTickMs);

    // The three earlier entries plus the post made after the close, and all of them must come from
    // the processor side.
    ASSERT_EQ (log.size(), 4u);
    for (const auto& e : log)
        EXPECT_EQ (e.receiver, "processor");
    // The editor-side participant is destroyed explicitly, after its dispatcher is already gone.
    editorSide.reset();
}

} // namespace
} // namespace tw
