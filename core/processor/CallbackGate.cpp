#include "core/processor/CallbackGate.h"

namespace tw
{

struct GatedTimer::Relay : juce::Timer
{
    Relay (std::shared_ptr<CallbackGate> g, std::function<void()> t)
        : gate (std::move (g)), tick (std::move (t))
    {
    }
    // Message thread.
    void timerCallback() override
    {
        const CallbackGate::Scope scope (*gate);
        if (scope)
            tick();
    }

    const std::shared_ptr<CallbackGate> gate;
    const std::function<void()> tick;
};

GatedTimer::GatedTimer (std::shared_ptr<CallbackGate> gate, std::function<void()> tick)
    : relay (std::make_shared<Relay> (std::move (gate), std::move (tick)))
{
}

GatedTimer::~GatedTimer()
{
    relay->stopTimer();
    // Off the message thread, the message thread may have taken a tick of the relay from its queue
    // just before the stop: a call posted now runs after that tick, and the relay goes with it.
    // (A call never delivered goes with the message queue, when nothing runs ticks any more.)
    if (!juce::MessageManager::existsAndIsCurrentThread() &&
        juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([keep = relay] {});
}

void GatedTimer::startTimer (int intervalMs)
{
    relay->startTimer (intervalMs);
}

void GatedTimer::stopTimer()
{
    relay->stopTimer();
}

bool GatedTimer::isTimerRunning() const noexcept
{
    return relay->isTimerRunning();
}

} // namespace tw
