#pragma once

#include "core/waves/WaveProcessor.h"

namespace tw
{

// Whether two wave states are the same for the undo history: every X and every type equal and
// every Y within 1e-6 of the other.
bool sameWaveState (const WaveSnapshot& a, const WaveSnapshot& b) noexcept;

// Records wave w's current points (its mirror) as the next step of its undo history, unless they
// equal the step the history stands on; a redo tail beyond that step is dropped. Every edit calls
// it before it changes anything and again after, so the state before an edit is always there and
// each finished edit is one step. A wave outside 0..59 is ignored.
//
// Message thread.
void pushWaveUndoState (WaveEditorState& data, int wave);

} // namespace tw
