/*
 * Maps each HintId to its help text through a constexpr table whose order two compile-time checks
 * tie to the enum: one for the row count, one for each row's position. HintText::get turns the id
 * into an index, checks it against numEntries and returns the matching juce::String. That string
 * comes from an array built from the table's UTF-8 texts on the first call. The array is shared
 * and never changes after that build.
 */
#include "common/HintText.h"

#include <array>

namespace tw
{

namespace
{
// One table row; the id is stored only so entriesAreInEnumOrder can check that the row sits at
// that id's index.
struct HintEntry
{
    HintId id;
    // A UTF-8 literal whose line breaks are written as \n, so a message entry's title ends at its
    // first one.
    const char* text;
};

// One row per id, in enum order (checked at compile time below). Each text stays on one line so
// it can be compared with what the editor shows.
// clang-format off
constexpr HintEntry kEntries[] = {
    { HintId::LfoSpeed,
      "Set the tempo in musical units or to a rate in hertz, synced to your host sequencer or retriggered when playing a note. Or let the LFO play at the pitch of the last played note.\n\nIf set to \"1-Shot\", the LFO will play exactly once and keep the last value of the waveform until a new note is played.\n\nNote that \"Retrig.\", \"1-Shot\" and \"Pitch -> Rate\" only work if the plugin is receiving notes." },
    { HintId::SallenKeyResonance,
      "Beware! The S-K filters will start self-oscillation at a Resonance of 84% if the Resonance Distortion is set to \"Hard\"." },
    { HintId::NegativeLoud,
      "Beware! When set to negative values this can get very loud at high resonances." },
    { HintId::ExactZeroSavesCpu,
      "CTRL-click to set this to exactly 0. This will also save CPU." },
    { HintId::Mix,
      "Set the balance between the processed and original audio signal. A value of 0% will only play the original audio signal." },
    { HintId::PreviousPreset,
      "Load previous preset, according to your preset filter settings." },
    { HintId::NextPreset,
      "Load next preset, according to your preset filter settings." },
    { HintId::PresetAlreadyKnown,
      "Preset Already Known\nThis preset is already in your library." },
    { HintId::PresetAddedPrivate,
      "Thanks\nThe preset has been added to your library." },
    { HintId::PresetAddedShared,
      "Thanks\nThe preset has been added to your library. It will be uploaded to the server the next time you press \"Sync presets\" in the preset browser. If you prefer not to upload it, you can still set it to \"private\" in your library." },
    { HintId::MorePresets,
      "For more presets, change the \"Selection\" filter on the right or sync with the server" },
    { HintId::EditProfileNotice,
      "Edit profile\nYour public profile (a profile image, teaser text and optional internet links) will be visible to others when they open a preset that you've shared with the community.\n\nYou can edit your public profile as soon as you've uploaded your first preset." },
    { HintId::MoveWaveLeft,
      "Move waveform or selection left.\nSHIFT-click for precise adjustments." },
    { HintId::MoveWaveRight,
      "Move waveform or selection right.\nSHIFT-click for precise adjustments." },
    { HintId::WaveSine,
      "Select classic analog waveform: Sine" },
    { HintId::WaveSaw,
      "Select classic analog waveform: Saw" },
    { HintId::WaveSquare,
      "Select classic analog waveform: Square" },
    { HintId::WaveTriangle,
      "Select classic analog waveform: Triangle" },
    { HintId::RandomizeWave,
      "Randomize waveform points. The randomized waveform will contain the same number of points as the current waveform.\n\nIf snapping to waveform grid is activated, the randomized points will snap to the grid." },
    { HintId::DeletePoints,
      "Delete points." },
    { HintId::StepsDrawing,
      "Activate steps drawing." },
    { HintId::SnapToWaveGrid,
      "Snap to waveform grid when moving a point. You can hold SHIFT while moving a point to temporarily inverse this setting." },
    { HintId::UndoWave,
      "Undo waveform changes." },
    { HintId::RedoWave,
      "Redo waveform changes." },
    { HintId::MoveSelection,
      "Click and drag the mouse to move or scale the current selection. Hold ALT to modify vertical values only." },
    { HintId::ResizeSelection,
      "Click and drag the mouse to resize the current selection. Hold ALT to resize relative to the center." },
    { HintId::WaveEditingHelp,
      "Click the Quorvinta logo for help on wave editing." },
    { HintId::Cutoff,
      "Set the cutoff frequency of this filter. Click the button between both cutoff knobs to link them, so that both move together." },
    { HintId::FilterType,
      "Choose the type of this filter: Clean or Sallen-Key, low-pass (LP), high-pass (HP), band-pass (BP), peak or notch, with 6, 12 or 24 dB per octave. The Sallen-Key filters sing at high resonance. \"Filter Off\" bypasses the filter." },
    { HintId::FilterRouting,
      "Choose how both filters are connected: \"Serial\" sends the audio through filter 1 and then filter 2, \"Parallel\" through both side by side. The pan and volume of each filter only apply in \"Parallel\" mode." },
};
// clang-format on

static_assert (std::size (kEntries) == static_cast<size_t> (HintText::numEntries));

// Runs at compile time and requires row i to hold the id whose enum value is i, so get can index
// the array by the id's value. Moving a row, or adding an enum value without a row at the matching
// place, stops the build here or at the size check above.
constexpr bool entriesAreInEnumOrder()
{
    for (size_t i = 0; i < std::size (kEntries); ++i)
        if (static_cast<size_t> (kEntries[i].id) != i)
            return false;
    return true;
}

static_assert (entriesAreInEnumOrder());

using HintStrings = std::array<juce::String, std::size (kEntries)>;

// Built on first use rather than during static initialisation, so a reader in another unit's
// static initialiser still finds the texts; the local static makes the one-time build thread-safe.
const HintStrings& hintStrings()
{
    // The lambda runs once, on the first call from any thread; later calls return the same array.
    static const HintStrings strings = []
    {
        HintStrings s;
        // fromUTF8 decodes the literal's bytes, so any non-ASCII characters in a text are kept
        // intact.
        for (size_t i = 0; i < std::size (kEntries); ++i)
            s[i] = juce::String::fromUTF8 (kEntries[i].text);
        return s;
    }();
    return strings;
}
} // namespace

// Returns a reference into the shared array, which lives until program exit, so callers may keep
// it.
const juce::String& HintText::get (HintId id)
{
    const auto index = static_cast<int> (id);
    // Guards against an id cast from an out-of-range integer: static_cast<HintId> (30) gives index
    // 30, which equals numEntries (FilterRouting is 29, so 30) and is rejected.
    if (index < 0 || index >= numEntries)
    {
        // jassertfalse stops debug builds; release builds fall through to a static empty string,
        // since the returned reference must point to something that outlives the call.
        jassertfalse;
        static const juce::String empty;
        return empty;
    }
    // The index is known to be in range here, so the unchecked subscript stays within the array.
    return hintStrings()[static_cast<size_t> (index)];
}

} // namespace tw
