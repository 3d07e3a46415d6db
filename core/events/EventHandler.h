#pragma once

#include "core/events/EventDispatcher.h"

namespace tw
{

// The receiving half of a participant. Its subscriptions end when it is destroyed, so a
// dispatcher never calls a participant that is gone.
class EventResponder
{
public:
    explicit EventResponder (EventDispatcher& dispatcher) noexcept : responderDispatcher (&dispatcher) {}
    virtual ~EventResponder();

    EventResponder (const EventResponder&) = delete;
    EventResponder& operator= (const EventResponder&) = delete;

    // Called once per subscription for each event of a subscribed id. The event is valid for
    // the duration of the call only.
    virtual void handleEvent (const Event& event) {}

    // The dispatcher at which this participant subscribes; cleared when that dispatcher is
    // destroyed first.
    EventDispatcher* responderDispatcher;
};

// The posting half of a participant.
class EventPoster
{
public:
    explicit EventPoster (EventDispatcher& dispatcher) noexcept : posterDispatcher (&dispatcher) {}

    // Posts into this participant's dispatcher. forward asks that the other side's dispatcher
    // receives it too (while the two are linked); most events are for both sides.
    void post (const Event& event, bool forward = true) const;

    EventDispatcher* posterDispatcher;
};

class EventHandler : public EventResponder, public EventPoster
{
public:
    explicit EventHandler (EventDispatcher& dispatcher) noexcept
        : EventResponder (dispatcher), EventPoster (dispatcher)
    {
    }

    void subscribe (EventId id);
};

} // namespace tw
