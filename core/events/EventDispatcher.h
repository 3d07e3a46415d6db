#pragma once

#include "core/events/Event.h"
#include "core/events/EventRing.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <vector>

namespace tw
{

class EventResponder;

// Delivers events to the participants subscribed to their ids, and hands events on to the
// dispatcher of the other side (the peer) while both exist.
//
// The subscriber map takes no lock. The processor's dispatcher changes it only while the
// processor is built or destroyed, when no other thread posts; the editor's dispatcher changes
// and reads it on the message thread only.
class EventDispatcher
{
public:
    EventDispatcher() = default;
    virtual ~EventDispatcher();

    EventDispatcher (const EventDispatcher&) = delete;
    EventDispatcher& operator= (const EventDispatcher&) = delete;

    // Hands an event to this dispatcher; the caller keeps the event. forward asks that the peer
    // receives it too; the dispatcher passes false when it hands an event on.
    virtual void post (const Event& event, bool forward) = 0;

    // Forwards to the peer first (when asked and linked), then calls every subscriber of the
    // event's id in subscription order. A participant that subscribes to the id during a call
    // is called in the same delivery; one that unsubscribes is not called any more.
    void deliver (const Event& event, bool forward);

    // Appends the responder to the id's list; subscribing twice means being called twice.
    void subscribe (EventResponder* responder, EventId id);

    // Removes every subscription of the responder. Safe during a delivery.
    void unsubscribeAll (EventResponder* responder);

    // Links or unlinks the other side's dispatcher. When a previous peer is replaced or
    // cleared, returns only once no forward into it is still in progress on another thread,
    // so the old peer may be destroyed right after.
    void setPeer (EventDispatcher* newPeer);
    EventDispatcher* getPeer() const noexcept { return peer.load (std::memory_order_acquire); }

    // Clears the peer link only while it still points at expected, waiting as setPeer does.
    void unlinkPeer (EventDispatcher* expected);

    int getNumSubscriptions (EventId id) const;

private:
    void forwardToPeer (const Event& event);
    void waitForForwards();
    void removeUnsubscribed();

    std::map<int, std::vector<EventResponder*>> subscribers;
    std::atomic<EventDispatcher*> peer{nullptr};
    // Forwards in progress, counted in two generations: unlinking starts a new generation and
    // waits only for the previous one, so a steady stream of new forwards cannot keep it waiting.
    std::atomic<int> forwardsInProgress[2]{};
    std::atomic<uint32_t> forwardGeneration{0};
    std::atomic<int> deliveriesInProgress{0};
    std::atomic<bool> hasUnsubscribed{false};
};

// The processor's dispatcher: delivers at once on the posting thread.
class EventDispatcherAudio : public EventDispatcher
{
public:
    EventDispatcherAudio() = default;
    ~EventDispatcherAudio() override;

    void post (const Event& event, bool forward) override;
};

// The editor's dispatcher: a post copies the event into the ring of its kind (any thread, never
// waiting or allocating); every 30 ms the message thread delivers what is queued, all Action
// events first, then Int, MidiLearn and String, each kind in posting order.
class EventDispatcherGui : public EventDispatcher, private juce::Timer
{
public:
    static constexpr int kTickMs = 30;

    // Starts the delivery timer at once; build it on the message thread.
    EventDispatcherGui();

    // Unlinks a peer still pointing here, then discards whatever is still queued.
    ~EventDispatcherGui() override;

    void post (const Event& event, bool forward) override;

    // One tick's work: drains the rings in the order Action, Int, MidiLearn, String. A ring is
    // re-read after every event, so what a handler posts into the ring being drained or a later
    // one is delivered in the same tick; what it posts into an earlier ring waits for the next.
    // Message thread only.
    void deliverQueued();

    // Events queued in the ring of a kind (approximate while writers are active).
    int getNumQueued (EventKind kind) const noexcept;

    // Events of a kind dropped because their ring was full, since construction.
    int getNumDropped (EventKind kind) const noexcept;

private:
    void timerCallback() override;
    void countDrop (EventKind kind) noexcept;

    EventRing<ActionEvent> actionRing;
    EventRing<IntEvent> intRing;
    EventRing<MidiLearnEvent> midiLearnRing;
    EventRing<StringEvent> stringRing;
    std::atomic<int> numDropped[4]{};
};

} // namespace tw
