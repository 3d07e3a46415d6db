#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The help texts the editor shows: control hints for the footer's hint line, the label under a
// short preset list, and the four messages of the save and profile actions. The message entries
// have the form of every message-screen text: a title, one line break, then the body.
// Readers name the entry they want; nothing iterates over the table or builds texts from it.
enum class HintId
{
    LfoSpeed,
    SallenKeyResonance,
    NegativeLoud,
    ExactZeroSavesCpu,
    Mix,
    PreviousPreset,
    NextPreset,
    PresetAlreadyKnown,
    PresetAddedPrivate,
    PresetAddedShared,
    MorePresets,
    EditProfileNotice,
    MoveWaveLeft,
    MoveWaveRight,
    WaveSine,
    WaveSaw,
    WaveSquare,
    WaveTriangle,
    RandomizeWave,
    DeletePoints,
    StepsDrawing,
    SnapToWaveGrid,
    UndoWave,
    RedoWave,
    MoveSelection,
    ResizeSelection,
    WaveEditingHelp,
    Cutoff,
    FilterType,
    FilterRouting
};

namespace HintText
{
// Number of entries; every HintId lies in 0 .. numEntries - 1.
constexpr int numEntries = static_cast<int> (HintId::FilterRouting) + 1;

// The text of an entry. The strings are built once, on first use, and never change, so any
// thread may read them; an id outside the enum gives an empty string.
const juce::String& get (HintId id);
} // namespace HintText

} // namespace tw
