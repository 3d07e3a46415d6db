#include "core/events/EventDispatcher.h"

#include "core/events/EventHandler.h"

#include <algorithm>
#include <thread>

namespace tw
{

namespace
{
// The forward counters this thread has raised and not yet lowered. A handler reached through a
// forward runs inside it, so when it unlinks the forwarding dispatcher, the wait for forwards in
// progress must not count its own (it would wait for itself for ever).
constexpr int kMaxNestedForwards = 16;
thread_local const std::atomic<int>* forwardingThrough[kMaxNestedForwards]{};
thread_local int numForwardingThrough = 0;

struct ForwardScope
{
    explicit ForwardScope (std::atomic<int>& counter) noexcept : inProgress (counter)
    {
        // Sequentially consistent with the load of the peer that follows and with the
        // unlinking side's store, generation change and counter load, so that either the
        // unlinking side sees this forward or this forward sees the cleared peer.
        inProgress.fetch_add (1, std::memory_order_seq_cst);
        recorded = numForwardingThrough < kMaxNestedForwards;
        if (recorded)
            forwardingThrough[numForwardingThrough++] = &counter;
    }

    ~ForwardScope()
    {
        if (recorded)
            --numForwardingThrough;
        inProgress.fetch_sub (1, std::memory_order_seq_cst);
    }

    std::atomic<int>& inProgress;
    bool recorded = false;
};

struct DeliveryScope
{
    explicit DeliveryScope (std::atomic<int>& counter) noexcept : inProgress (counter)
    {
        inProgress.fetch_add (1, std::memory_order_acq_rel);
    }

    ~DeliveryScope() { inProgress.fetch_sub (1, std::memory_order_acq_rel); }

    std::atomic<int>& inProgress;
};

int numOwnForwardsCountedBy (const std::atomic<int>* counter) noexcept
{
    int count = 0;
    for (int i = 0; i < numForwardingThrough; ++i)
        if (forwardingThrough[i] == counter)
            ++count;
    return count;
}
} // namespace

EventDispatcher::~EventDispatcher()
{
    // Participants that outlive this dispatcher must not unsubscribe from it later.
    for (auto& entry : subscribers)
        for (auto* responder : entry.second)
            if (responder != nullptr && responder->responderDispatcher == this)
                responder->responderDispatcher = nullptr;
}

void EventDispatcher::deliver (const Event& event, bool forward)
{
    if (forward)
        forwardToPeer (event);

    const auto found = subscribers.find ((int)event.id);
    if (found == subscribers.end())
        return;

    // The map's node stays put while entries are added, and the list is indexed afresh on every
    // step, so a participant that subscribes during a call (the vector may reallocate) is
    // reached in this delivery. Unsubscribed entries are null until no delivery runs.
    auto& list = found->second;
    {
        const DeliveryScope scope (deliveriesInProgress);
        for (size_t i = 0; i < list.size(); ++i)
            if (auto* responder = list[i])
                responder->handleEvent (event);
    }

    if (hasUnsubscribed && deliveriesInProgress.load (std::memory_order_acquire) == 0)
        removeUnsubscribed();
}

void EventDispatcher::subscribe (EventResponder* responder, EventId id)
{
    if (responder != nullptr)
        subscribers[(int)id].push_back (responder);
}

void EventDispatcher::unsubscribeAll (EventResponder* responder)
{
    bool found = false;
    for (auto& entry : subscribers)
        for (auto& subscriber : entry.second)
            if (subscriber == responder)
            {
                subscriber = nullptr;
                found = true;
            }

    if (!found)
        return;

    if (deliveriesInProgress.load (std::memory_order_acquire) == 0)
        removeUnsubscribed();
    else
        hasUnsubscribed = true;
}

void EventDispatcher::removeUnsubscribed()
{
    hasUnsubscribed = false;
    for (auto& entry : subscribers)
    {
        auto& list = entry.second;
        list.erase (std::remove (list.begin(), list.end(), nullptr), list.end());
    }
}

int EventDispatcher::getNumSubscriptions (EventId id) const
{
    const auto found = subscribers.find ((int)id);
    if (found == subscribers.end())
        return 0;
    return (int)std::count_if (found->second.begin(), found->second.end(),
                               [] (const EventResponder* r) { return r != nullptr; });
}

void EventDispatcher::forwardToPeer (const Event& event)
{
    auto& counter = forwardsInProgress[forwardGeneration.load (std::memory_order_seq_cst) & 1];
    const ForwardScope scope (counter);
    if (auto* target = peer.load (std::memory_order_seq_cst))
        target->post (event, false);
}

void EventDispatcher::waitForForwards()
{
    // Called after the peer changed. Forwards that start from here on count in the new
    // generation and load the new peer; those of the previous generation may still be posting
    // into the old one. Only the message thread links and unlinks, so generations never overlap.
    const auto previous = forwardGeneration.fetch_add (1, std::memory_order_seq_cst);
    auto& counter = forwardsInProgress[previous & 1];
    const int own = numOwnForwardsCountedBy (&counter);
    while (counter.load (std::memory_order_seq_cst) > own)
        std::this_thread::yield();
}

void EventDispatcher::setPeer (EventDispatcher* newPeer)
{
    auto* previous = peer.exchange (newPeer, std::memory_order_seq_cst);
    if (previous != nullptr && previous != newPeer)
        waitForForwards();
}

void EventDispatcher::unlinkPeer (EventDispatcher* expected)
{
    if (expected != nullptr && peer.compare_exchange_strong (expected, nullptr, std::memory_order_seq_cst))
        waitForForwards();
}

//==============================================================================================
EventDispatcherAudio::~EventDispatcherAudio()
{
    if (auto* other = getPeer())
        other->unlinkPeer (this);
    setPeer (nullptr);
}

void EventDispatcherAudio::post (const Event& event, bool forward)
{
    deliver (event, forward);
}

//==============================================================================================
EventDispatcherGui::EventDispatcherGui()
{
    startTimer (kTickMs);
}

EventDispatcherGui::~EventDispatcherGui()
{
    stopTimer();

    // Normally the editor unlinks the processor's dispatcher before this one goes; make sure
    // no forward can still land in these rings.
    if (auto* other = getPeer())
        other->unlinkPeer (this);
    setPeer (nullptr);
}

void EventDispatcherGui::post (const Event& event, bool forward)
{
    // The payload is copied through the accessors, so any event of a kind lands complete.
    bool queued = true;
    switch (event.kind)
    {
    case EventKind::Action:
        queued = actionRing.push (ActionEvent (event.id), forward);
        break;
    case EventKind::Int:
        queued =
            intRing.push (IntEvent (event.id, event.getInt(), event.getInt2(), event.getBool()), forward);
        break;
    case EventKind::MidiLearn:
        queued = midiLearnRing.push (MidiLearnEvent (event.id, event.getComponent(), event.getJustification(),
                                                     event.getController(), event.getControllerValue(),
                                                     event.getParameterIndex()),
                                     forward);
        break;
    case EventKind::String:
        queued = stringRing.push (StringEvent (event.id, event.getString()), forward);
        break;
    default:
        return; // not a kind this dispatcher knows: ignored
    }

    if (!queued)
        countDrop (event.kind);
}

void EventDispatcherGui::countDrop (EventKind kind) noexcept
{
    numDropped[(int)kind - 1].fetch_add (1, std::memory_order_relaxed);
}

int EventDispatcherGui::getNumDropped (EventKind kind) const noexcept
{
    const auto index = (int)kind - 1;
    return index >= 0 && index < 4 ? numDropped[index].load (std::memory_order_relaxed) : 0;
}

namespace
{
// Delivers what the ring holds, and what handlers post into it meanwhile, up to one ring's worth
// of events a tick: a thread that keeps posting can never hold the message thread here; what it
// posts beyond that waits for the next tick.
template <typename EventType> void drainRing (EventRing<EventType>& ring, EventDispatcher& dispatcher)
{
    EventType event;
    bool forward = false;
    for (auto left = EventRing<EventType>::kCapacity; left > 0 && ring.pop (event, forward); --left)
        dispatcher.deliver (event, forward);
}
} // namespace

void EventDispatcherGui::deliverQueued()
{
    drainRing (actionRing, *this);
    drainRing (intRing, *this);
    drainRing (midiLearnRing, *this);
    drainRing (stringRing, *this);
}

int EventDispatcherGui::getNumQueued (EventKind kind) const noexcept
{
    switch (kind)
    {
    case EventKind::Action:
        return actionRing.size();
    case EventKind::Int:
        return intRing.size();
    case EventKind::MidiLearn:
        return midiLearnRing.size();
    case EventKind::String:
        return stringRing.size();
    default:
        return 0;
    }
}

void EventDispatcherGui::timerCallback()
{
    deliverQueued();
}

} // namespace tw
