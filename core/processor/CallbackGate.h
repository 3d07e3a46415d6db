#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace tw
{

// Lets work that runs on another thread than its owner's destructor (a timer's tick, a posted call)
// find out whether what it touches still exists, and lets that destructor wait for such work under
// way. An instance may be freed from any thread (an LV2 host frees it from its own while the
// plug-in's message thread runs its timers), and stopping a timer off the message thread does not
// wait for a tick already running.
//
// Held by a shared_ptr: the posted calls and timers keep it, so it outlives its owner.
class CallbackGate
{
public:
    // Any thread: the owner stays whole while the scope is open, unless it tests false (closed).
    class Scope
    {
    public:
        explicit Scope (CallbackGate& g) : gate (g), lock (g.lock) {}
        explicit operator bool() const noexcept { return gate.open; }

    private:
        CallbackGate& gate;
        const juce::ScopedLock lock;
    };

    // The owner's destructor, first: no scope opens from now on, and scopes open on other threads
    // end before this returns (one the calling thread holds, a destructor run from inside the
    // gate's own work, does not wait).
    void close() noexcept
    {
        const juce::ScopedLock hold (lock);
        open = false;
    }

private:
    juce::CriticalSection lock; // re-entrant: a scope may open inside another
    bool open = true;
};

// A message-thread timer whose tick runs inside a gate, started and stopped from any thread. The
// framework's timer object goes on living after this is destroyed until the message thread has
// finished whatever it was doing (a tick it took from the queue just before the stop), so no tick
// ever reaches freed memory; a tick that comes after the gate closed does nothing.
class GatedTimer
{
public:
    GatedTimer (std::shared_ptr<CallbackGate> gate, std::function<void()> tick);
    ~GatedTimer();
    GatedTimer (const GatedTimer&) = delete;
    GatedTimer& operator= (const GatedTimer&) = delete;

    void startTimer (int intervalMs);
    void stopTimer();
    bool isTimerRunning() const noexcept;

    // A timer that sleeps while nothing changes: once kQuietTicks ticks in a row found `busy`
    // false (it runs on the message thread after each tick, inside the gate), the timer ticks every
    // slowMs instead, until a tick finds it true again or wake() is called. Set before the start.
    void setPace (int slowMs, std::function<bool()> busy);
    static constexpr int kQuietTicks = 20;
    // Any thread but the audio thread (it takes the framework's timer lock): back to the interval
    // given to startTimer, when the timer runs.
    void wake();

private:
    struct Relay;
    std::shared_ptr<Relay> relay;
};

} // namespace tw
