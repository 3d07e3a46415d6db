#pragma once

#include "core/waves/WaveDisplayCopy.h"
#include "nodes/ParameterStore.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace tw
{

// The editor's image of one wave's points.
struct WaveSnapshot
{
    int32_t x[kPointsPerWave]{};
    float y[kPointsPerWave]{};
    int32_t type[kPointsPerWave]{};
};

struct WaveUndoHistory
{
    int position = -1; // -1: empty
    std::vector<WaveSnapshot> snapshots;
};

// What the editor's wave controls keep on the processor side, so that it outlives the editor
// window. Everything here belongs to the message thread, except that the display copies are
// written by the wave update and the undo reset may be requested from any thread.
struct WaveEditorState
{
    WaveSnapshot snapshots[kNumWaves];
    WaveSnapshot copyBuffer;
    bool copyBufferValid = false;

    bool stepsDrawing = false;
    bool showTriplets = false;
    bool snapToGrid = false;
    bool showLeftChannel = true;
    bool showRightChannel = true;
    bool scopeFrozen = false;

    // Each wave's display copy, filled by the processor's constructor.
    WaveDisplayCopy* displays[kNumWaves]{};

    int selectionX[kNumWaves][kPointsPerWave]{};
    int selectionY[kNumWaves][kPointsPerWave]{};

    int firstPointIndex = -1; // ParameterIndex of "Wave1.1 X" once registered

    WaveUndoHistory undoHistories[kNumWaves];

    // Message thread: whether wave w has a display copy the editor has not read yet.
    bool isDisplayUpdated (int w) const noexcept;
    // Message thread: copies wave w's newest display copy (kMipLevel0Length floats) into dest;
    // returns whether it is new since the last read.
    bool readDisplay (int w, float* dest) noexcept;

    // Message thread: empties every undo history now.
    void clearUndoHistories();
    // Any thread: asks for the undo histories to be emptied on the message thread.
    void requestUndoReset() noexcept { undoResetPending.store (true, std::memory_order_release); }
    // Message thread: carries out a requested reset; every editor access to the histories
    // starts with it.
    void applyPendingUndoReset();

private:
    std::atomic<bool> undoResetPending{false};
};

} // namespace tw
