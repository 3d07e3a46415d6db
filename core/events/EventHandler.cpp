#include "core/events/EventHandler.h"

namespace tw
{

EventResponder::~EventResponder()
{
    if (responderDispatcher != nullptr)
        responderDispatcher->unsubscribeAll (this);
}

void EventPoster::post (const Event& event) const
{
    if (posterDispatcher != nullptr)
        posterDispatcher->post (event, true);
}

void EventHandler::subscribe (EventId id)
{
    if (responderDispatcher != nullptr)
        responderDispatcher->subscribe (this, id);
}

} // namespace tw
