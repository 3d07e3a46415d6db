#include "EventTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace tw
{
namespace
{

constexpr int kWriters = 4;
constexpr int kPostsPerKind = 4000;

constexpr EventKind kKinds[] = {EventKind::Action, EventKind::Int, EventKind::MidiLearn, EventKind::String};

// Action events carry nothing but their id, so each writer posts its own action id.
constexpr EventId kWriterActions[kWriters] = {EventId::ScopeFreezeOn, EventId::ScopeFreezeOff,
                                              EventId::StepsDrawingOn, EventId::StepsDrawingOff};

// Every writer numbers its events of each kind 0, 1, 2...; the payload carries writer and number.
void postNumbered (const EventPoster& poster, int writer, int kindIndex, int number)
{
    switch (kKinds[kindIndex])
    {
    case EventKind::Action:
        poster.post (ActionEvent (kWriterActions[writer]));
        break;
    case EventKind::Int:
        poster.post (IntEvent (EventId::TagFilterChanged, writer, number, number % 2 == 0));
        break;
    case EventKind::MidiLearn:
        poster.post (MidiLearnEvent (EventId::MidiLearnCaptured, nullptr, juce::Justification (0), writer,
                                     number % 128, number));
        break;
    case EventKind::String:
        poster.post (StringEvent (EventId::ShowMessage, juce::String (writer) + ":" + juce::String (number)));
        break;
    }
}

// Runs on the message thread only (it is called from deliverQueued), so it needs no lock.
class CheckingReceiver : public EventResponder
{
public:
    explicit CheckingReceiver (EventDispatcher& dispatcher) : EventResponder (dispatcher)
    {
        for (auto id : kWriterActions)
            dispatcher.subscribe (this, id);
        for (auto id : {EventId::TagFilterChanged, EventId::MidiLearnCaptured, EventId::ShowMessage})
            dispatcher.subscribe (this, id);
        for (auto& perKind : lastNumber)
            for (auto& last : perKind)
                last = -1;
    }

    void handleEvent (const Event& event) override
    {
        const auto kindIndex = (int)event.kind - 1;
        int writer = -1, number = -1;
        switch (event.kind)
        {
        case EventKind::Action:
            for (int w = 0; w < kWriters; ++w)
                if (kWriterActions[w] == event.id)
                    writer = w;
            break;
        case EventKind::Int:
            writer = event.getInt();
            number = event.getInt2();
            if (event.getBool() != (number % 2 == 0))
                ++corrupt;
            break;
        case EventKind::MidiLearn:
            writer = event.getController();
            number = event.getParameterIndex();
            if (event.getControllerValue() != number % 128)
                ++corrupt;
            break;
        case EventKind::String:
            writer = event.getString().upToFirstOccurrenceOf (":", false, false).getIntValue();
            number = event.getString().fromFirstOccurrenceOf (":", false, false).getIntValue();
            break;
        }

        if (writer < 0 || writer >= kWriters || kindIndex < 0 || kindIndex >= 4)
        {
            ++corrupt;
            return;
        }

        ++received[kindIndex][writer];
        if (event.kind == EventKind::Action)
            return;

        // One writer's events arrive in its posting order, each at most once; with the count
        // check below, every accepted one arrives exactly once.
        if (number <= lastNumber[kindIndex][writer] || number >= kPostsPerKind)
            ++outOfOrder;
        lastNumber[kindIndex][writer] = number;
    }

    int received[4][kWriters]{};
    int lastNumber[4][kWriters]{};
    int corrupt = 0;
    int outOfOrder = 0;
};

// Half of the writers post into the processor's dispatcher, which forwards into the editor's
// (the audio and host threads); the other half post into the editor's directly (the
// synchronisation thread and others). The test's own thread is the message thread and drains.
TEST (EventRingStress, ConcurrentWritersIntoEveryRingLoseOrRepeatNothingAccepted)
{
    EventDispatcherAudio audio;
    EventDispatcherGui gui;
    gui.setPeer (&audio);
    audio.setPeer (&gui);
    CheckingReceiver receiver (gui);

    std::atomic<int> writersDone{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back (
            [&, w]
            {
                const EventPoster poster (w % 2 == 0 ? static_cast<EventDispatcher&> (audio)
                                                     : static_cast<EventDispatcher&> (gui));
                for (int n = 0; n < kPostsPerKind; ++n)
                    for (int k = 0; k < 4; ++k)
                        postNumbered (poster, w, k, n);
                writersDone.fetch_add (1);
            });

    while (writersDone.load() < kWriters)
        gui.deliverQueued();
    for (auto& t : writers)
        t.join();
    gui.deliverQueued();

    EXPECT_EQ (receiver.corrupt, 0);
    EXPECT_EQ (receiver.outOfOrder, 0);
    int totalDropped = 0;
    for (int k = 0; k < 4; ++k)
    {
        int received = 0;
        for (int w = 0; w < kWriters; ++w)
            received += receiver.received[k][w];
        const auto dropped = gui.getNumDropped (kKinds[k]);
        totalDropped += dropped;
        EXPECT_EQ (received + dropped, kWriters * kPostsPerKind) << "kind " << k + 1;
        EXPECT_GT (received, 0) << "kind " << k + 1;
        EXPECT_EQ (gui.getNumQueued (kKinds[k]), 0);
    }
    RecordProperty ("dropped", totalDropped);

    audio.setPeer (nullptr);
}

// The editor opens and closes again and again while other threads keep posting through the
// processor's dispatcher. Once unlinking returns, nothing may land in the editor's rings any
// more (the dispatcher is destroyed right after; the sanitizer build catches a late write).
TEST (EventRingStress, ConcurrentUnlinkingWaitsForForwardsInProgress)
{
    EventDispatcherAudio audio;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back (
            [&, w]
            {
                const EventPoster poster (audio);
                // Bursts with short pauses: a drain delivers what arrives while it runs, so writers
                // that never pause would keep a tick going for as long as they post.
                for (int n = 0; !stop.load (std::memory_order_relaxed); n = (n + 1) % kPostsPerKind)
                {
                    postNumbered (poster, w, n % 4, n);
                    if (n % 64 == 63)
                        std::this_thread::sleep_for (std::chrono::microseconds (20));
                }
            });

    int delivered = 0;
    int lateArrivals = 0;
    for (int cycle = 0; cycle < 40; ++cycle)
    {
        auto gui = std::make_unique<EventDispatcherGui>();
        CheckingReceiver receiver (*gui);
        gui->setPeer (&audio);
        audio.setPeer (gui.get());

        for (int i = 0; i < 20; ++i)
        {
            gui->deliverQueued();
            std::this_thread::yield();
        }

        audio.setPeer (nullptr);
        int queuedAtUnlink = 0, droppedAtUnlink = 0;
        for (auto kind : kKinds)
        {
            queuedAtUnlink += gui->getNumQueued (kind);
            droppedAtUnlink += gui->getNumDropped (kind);
        }
        std::this_thread::sleep_for (std::chrono::microseconds (200));
        int queuedLater = 0, droppedLater = 0;
        for (auto kind : kKinds)
        {
            queuedLater += gui->getNumQueued (kind);
            droppedLater += gui->getNumDropped (kind);
        }
        if (queuedLater != queuedAtUnlink || droppedLater != droppedAtUnlink)
            ++lateArrivals;

        for (auto& perKind : receiver.received)
            for (auto count : perKind)
                delivered += count;
        EXPECT_EQ (receiver.corrupt, 0);
        gui.reset(); // queued events go with it, undelivered
    }

    stop = true;
    for (auto& t : writers)
        t.join();

    EXPECT_EQ (lateArrivals, 0);
    EXPECT_GT (delivered, 0);
}

} // namespace
} // namespace tw
