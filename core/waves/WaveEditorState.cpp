/*
 * Guards editor reads of each wave's display copy with index and null checks, and empties the undo
 * histories either at once on the message thread or later through a flag that any thread sets and
 * applyPendingUndoReset consumes.
 */
#include "core/waves/WaveEditorState.h"

namespace tw
{

// ---- editor state ---------------------------------------------------------------------------

bool WaveEditorState::isDisplayUpdated (int w) const noexcept
{
    if (w < 0 || w >= kNumWaves || displays[w] == nullptr)
        return false;
    return displays[w]->isUpdated();
}

bool WaveEditorState::readDisplay (int w, float* dest) noexcept
{
    if (w < 0 || w >= kNumWaves || displays[w] == nullptr)
        return false;
    return displays[w]->read (dest);
}

void WaveEditorState::clearUndoHistories()
{
    undoResetPending.store (false, std::memory_order_relaxed);
    for (auto& history : undoHistories)
    {
        history.position = -1;
        history.snapshots.clear();
    }
}

void WaveEditorState::applyPendingUndoReset()
{
    // The exchange clears the flag, so several queued callbacks for one request reset only once.
    if (undoResetPending.exchange (false, std::memory_order_acq_rel))
        clearUndoHistories();
}

} // namespace tw
