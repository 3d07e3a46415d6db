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
        if (!scope)
            return;
        tick();
        if (busy == nullptr)
            return;
        const bool wanted = busy();
        const juce::ScopedLock hold (paceLock);
        quietTicks = wanted ? 0 : quietTicks + 1;
        if (running && quietTicks >= kQuietTicks && currentMs != slowMs)
            setInterval (slowMs);
        else if (running && quietTicks < kQuietTicks && currentMs != fastMs)
            setInterval (fastMs);
    }

    // Under paceLock.
    void setInterval (int ms)
    {
        currentMs = ms;
        juce::Timer::startTimer (ms);
    }

    const std::shared_ptr<CallbackGate> gate;
    const std::function<void()> tick;
    std::function<bool()> busy;
    juce::CriticalSection paceLock;
    int fastMs = 0, slowMs = 0, currentMs = 0, quietTicks = 0;
    bool running = false;
};

GatedTimer::GatedTimer (std::shared_ptr<CallbackGate> gate, std::function<void()> tick)
    : relay (std::make_shared<Relay> (std::move (gate), std::move (tick)))
{
}

GatedTimer::~GatedTimer()
{
    stopTimer();
    // Off the message thread, the message thread may have taken a tick of the relay from its queue
    // just before the stop: a call posted now runs after that tick, and the relay goes with it.
    // (A call never delivered goes with the message queue, when nothing runs ticks any more.)
    if (!juce::MessageManager::existsAndIsCurrentThread() &&
        juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        juce::MessageManager::callAsync ([keep = relay] {});
}

void GatedTimer::startTimer (int intervalMs)
{
    const juce::ScopedLock hold (relay->paceLock);
    relay->running = true;
    relay->fastMs = intervalMs;
    relay->quietTicks = 0;
    relay->setInterval (intervalMs);
}

void GatedTimer::stopTimer()
{
    const juce::ScopedLock hold (relay->paceLock);
    relay->running = false;
    relay->stopTimer();
}

void GatedTimer::setPace (int slowMs, std::function<bool()> busy)
{
    const juce::ScopedLock hold (relay->paceLock);
    relay->slowMs = slowMs;
    relay->busy = std::move (busy);
}

void GatedTimer::wake()
{
    const juce::ScopedLock hold (relay->paceLock);
    relay->quietTicks = 0;
    if (relay->running && relay->currentMs != relay->fastMs)
        relay->setInterval (relay->fastMs);
}

bool GatedTimer::isTimerRunning() const noexcept
{
    return relay->isTimerRunning();
}

} // namespace tw
