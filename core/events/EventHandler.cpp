/*
 * Implements the participant halves: a responder drops all its subscriptions when destroyed, and
 * subscribing or posting is skipped while the dispatcher pointer is null.
 */
#include "core/events/EventHandler.h"

namespace tw
{

EventResponder::~EventResponder()
{
    if (responderDispatcher != nullptr)
        responderDispatcher->unsubscribeAll (this);
}

void EventPoster::post (const Event& event, bool forward) const
{
    if (posterDispatcher != nullptr)
        posterDispatcher->post (event, forward);
}

void EventHandler::subscribe (EventId id)
{
    if (responderDispatcher != nullptr)
        responderDispatcher->subscribe (this, id);
}

} // namespace tw
