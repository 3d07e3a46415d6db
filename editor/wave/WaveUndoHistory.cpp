/*
 * Compares wave snapshots and pushes a wave's current snapshot onto its undo history, cutting off
 * any redo steps.
 */
#include "editor/wave/WaveUndoHistory.h"

#include <algorithm>
#include <cmath>

namespace tw
{

bool sameWaveState (const WaveSnapshot& a, const WaveSnapshot& b) noexcept
{
    for (int i = 0; i < kPointsPerWave; ++i)
        if (a.x[i] != b.x[i] || a.type[i] != b.type[i] || std::abs (a.y[i] - b.y[i]) > 1.0e-6f)
            return false;
    return true;
}

void pushWaveUndoState (WaveEditorState& data, int wave)
{
    if (wave < 0 || wave >= kNumWaves)
        return;
    data.applyPendingUndoReset();

    auto& history = data.undoHistories[wave];
    const auto& current = data.snapshots[wave];
    auto& list = history.snapshots;
    // Unchanged since the current step: no new step is added.
    if (history.position >= 0 && history.position < (int)list.size() &&
        sameWaveState (list[(size_t)history.position], current))
        return;

    // A position below zero starts at slot 0; e.g. position 2 in five steps overwrites slot 3,
    // drops slot 4 and stands on 3.
    const int next = std::max (history.position + 1, 0);
    if (next < (int)list.size())
    {
        list[(size_t)next] = current;
        list.resize ((size_t)next + 1);
    }
    else
    {
        list.push_back (current);
    }
    history.position = (int)list.size() - 1;
}

} // namespace tw
