/*
 * Owns the editor-side dispatcher and links it with the processor's both ways; the destructor
 * undoes both links and detaches the timer slaves. The slave list survives removal during a tick:
 * entries are nulled then and squeezed out once the round ends.
 */
#include "editor/widgets/ControlEditor.h"

#include "editor/widgets/TimerSlave.h"

#include <algorithm>

namespace tw
{

// The holder base is built first, so its dispatcher already exists when EventHandler receives it.
ControlEditor::ControlEditor (EventDispatcher& processor)
    : EventHandler (guiDispatcher), processorDispatcher (&processor)
{
    guiDispatcher.setPeer (processorDispatcher);
    processorDispatcher->setPeer (&guiDispatcher);
}

ControlEditor::~ControlEditor()
{
    unlinkFromProcessor();
    guiDispatcher.setPeer (nullptr);

    // Slaves still registered lose their editor pointer; entries nulled by a removal during a tick
    // are skipped.
    for (auto* slave : timerSlaves)
        if (slave != nullptr)
            slave->editor = nullptr;
    timerSlaves.clear();
}

void ControlEditor::unlinkFromProcessor()
{
    // A second call finds the pointer null and returns here.
    if (processorDispatcher == nullptr)
        return;
    // Both links go: events still queued in the editor's rings must not be forwarded to a
    // processor that may be deleted right after.
    processorDispatcher->unlinkPeer (&guiDispatcher);
    guiDispatcher.unlinkPeer (processorDispatcher);
    processorDispatcher = nullptr;
}

void ControlEditor::addTimerSlave (TimerSlave& slave)
{
    timerSlaves.push_back (&slave);
}

void ControlEditor::removeTimerSlave (TimerSlave& slave)
{
    const auto found = std::find (timerSlaves.begin(), timerSlaves.end(), &slave);
    if (found == timerSlaves.end())
        return;
    // Erasing during a round would shift the entries under the tick loop's index, so the entry is
    // nulled instead.
    if (ticking)
    {
        *found = nullptr;
        slavesRemovedWhileTicking = true;
    }
    else
    {
        timerSlaves.erase (found);
    }
}

void ControlEditor::tickTimerSlaves()
{
    ticking = true;
    // The count is fixed before the loop, so slaves appended during the round wait for the next
    // one.
    const size_t count = timerSlaves.size();
    for (size_t i = 0; i < count; ++i)
        if (auto* slave = timerSlaves[i])
            slave->tick();
    ticking = false;

    if (slavesRemovedWhileTicking)
    {
        slavesRemovedWhileTicking = false;
        timerSlaves.erase (std::remove (timerSlaves.begin(), timerSlaves.end(), nullptr), timerSlaves.end());
    }
}

int ControlEditor::getNumTimerSlaves() const noexcept
{
    // Nulled entries awaiting compaction are not counted.
    return (int)std::count_if (timerSlaves.begin(), timerSlaves.end(), [] (auto* s) { return s != nullptr; });
}

} // namespace tw
