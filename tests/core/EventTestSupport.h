#pragma once

#include "core/events/EventHandler.h"
#include "support/MessagePump.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tw::test
{

// Everything a handler can read of an event, plus which participant saw it.
struct ReceivedEvent
{
    std::string receiver;
    EventKind kind;
    EventId id;
    int value;
    int value2;
    bool flag;
    juce::Component* component;
    int placement;
    int controller;
    int controllerValue;
    int parameterIndex;
    juce::String text;
};

inline ReceivedEvent readEvent (const std::string& receiver, const Event& event)
{
    return {receiver,
            event.kind,
            event.id,
            event.getInt(),
            event.getInt2(),
            event.getBool(),
            event.getComponent(),
            event.getJustification().getFlags(),
            event.getController(),
            event.getControllerValue(),
            event.getParameterIndex(),
            event.getString()};
}

// A participant that logs what it receives into a log shared with other participants, so
// tests see the order across both sides. onEvent, when set, runs after logging.
class RecordingHandler : public EventHandler
{
public:
    RecordingHandler (EventDispatcher& dispatcher, std::vector<ReceivedEvent>& sharedLog,
                      std::string handlerName, std::initializer_list<EventId> ids = {})
        : EventHandler (dispatcher), log (sharedLog), name (std::move (handlerName))
    {
        for (auto id : ids)
            subscribe (id);
    }

    void handleEvent (const Event& event) override
    {
        log.push_back (readEvent (name, event));
        if (onEvent)
            onEvent (event);
    }

    std::vector<ReceivedEvent>& log;
    std::string name;
    std::function<void (const Event&)> onEvent;
};

} // namespace tw::test
