#pragma once

#include "core/events/EventHandler.h"

#include <vector>

namespace tw
{

class TimerSlave;

// Builds the editor's dispatcher in a base that comes before, and goes after, the editor's own
// event participant, so the participant can subscribe with it.
struct GuiDispatcherHolder
{
    EventDispatcherGui guiDispatcher;
};

// The editor's part in the event bus: it owns the editor-side dispatcher (delivering every
// 30 ms on the message thread), links it with the processor's dispatcher both ways so that a
// forwarded post reaches both sides, and keeps the list of objects the editor's refresh timer
// ticks. Every control subscribes with, and posts to, its dispatcher.
//
// Message thread only.
class ControlEditor : protected GuiDispatcherHolder, public EventHandler
{
public:
    explicit ControlEditor (EventDispatcher& processorDispatcher);
    // Unlinks the processor's dispatcher (it no longer forwards to this side), then lets every
    // timer slave still registered know that the editor is gone, then the dispatcher goes.
    ~ControlEditor() override;

    EventDispatcherGui& getGuiDispatcher() noexcept { return guiDispatcher; }

    // The processor's dispatcher, null once unlinked.
    EventDispatcher* getProcessorDispatcher() const noexcept { return processorDispatcher; }

    // ---- timer slaves ---------------------------------------------------------------------
    void addTimerSlave (TimerSlave& slave);
    // Safe while the slaves are being ticked: a slave removed then is not ticked any more.
    void removeTimerSlave (TimerSlave& slave);
    // Ticks every slave once, in registration order; a slave added during the round is ticked
    // from the next round on.
    void tickTimerSlaves();
    int getNumTimerSlaves() const noexcept;

protected:
    // Stops the processor's dispatcher forwarding to this side; returns once no forward is in
    // flight. Safe to call more than once.
    void unlinkFromProcessor();

private:
    EventDispatcher* processorDispatcher;
    std::vector<TimerSlave*> timerSlaves;
    bool ticking = false;
    bool slavesRemovedWhileTicking = false;

    JUCE_DECLARE_NON_COPYABLE (ControlEditor)
};

} // namespace tw
