/*
 * Checks the hint text table in two ways. A parameterised suite compares each listed entry,
 * character by character, with a copy typed here, and each entry runs as its own named test.
 * Further tests walk every id from 0 to numEntries - 1 and require each text to be non-empty,
 * trimmed, free of carriage returns and backslashes, plain ASCII and different from all the
 * others. A last test shows that a text read during static initialisation is already whole, and
 * that ids outside the table yield an empty string.
 */
#include "common/HintText.h"

#include <gtest/gtest.h>

#include <set>

namespace tw
{
namespace
{

// Holds the entry's name, which becomes the suffix of the generated test's name, the id to look up
// and the text the table must return.
struct WrittenHint
{
    const char* name;
    HintId id;
    const char* text;
};

// Typed from the written hint table, independently of the product's own table. The set covers
// texts with double line breaks, quotes, an apostrophe, a percent sign, an arrow, the four
// messages and the renamed wave-editor and message entries.
const WrittenHint kWrittenHints[] = {
    {"LfoSpeed", HintId::LfoSpeed,
     "Set the tempo in musical units or to a rate in hertz, synced to your host sequencer or "
     "retriggered when playing a note. Or let the LFO play at the pitch of the last played note."
     "\n\n"
     "If set to \"1-Shot\", the LFO will play exactly once and keep the last value of the waveform "
     "until a new note is played."
     "\n\n"
     "Note that \"Retrig.\", \"1-Shot\" and \"Pitch -> Rate\" only work if the plugin is receiving "
     "notes."},
    {"SallenKeyResonance", HintId::SallenKeyResonance,
     "Beware! The S-K filters will start self-oscillation at a Resonance of 84% if the Resonance "
     "Distortion is set to \"Hard\"."},
    {"NegativeLoud", HintId::NegativeLoud,
     "Beware! When set to negative values this can get very loud at high resonances."},
    {"ExactZeroSavesCpu", HintId::ExactZeroSavesCpu,
     "CTRL-click to set this to exactly 0. This will also save CPU."},
    {"Mix", HintId::Mix,
     "Set the balance between the processed and original audio signal. A value of 0% will only play "
     "the original audio signal."},
    {"PreviousPreset", HintId::PreviousPreset,
     "Load previous preset, according to your preset filter settings."},
    {"NextPreset", HintId::NextPreset, "Load next preset, according to your preset filter settings."},
    {"PresetAlreadyKnown", HintId::PresetAlreadyKnown,
     "Preset Already Known\nThis preset is already in your library."},
    {"PresetAddedPrivate", HintId::PresetAddedPrivate, "Thanks\nThe preset has been added to your library."},
    {"PresetAddedShared", HintId::PresetAddedShared,
     "Thanks\nThe preset has been added to your library. It will be uploaded to the server the next "
     "time you press \"Sync presets\" in the preset browser. If you prefer not to upload it, you can "
     "still set it to \"private\" in your library."},
    {"MorePresets", HintId::MorePresets,
     "For more presets, change the \"Selection\" filter on the right or sync with the server"},
    {"EditProfileNotice", HintId::EditProfileNotice,
     "Edit profile\nYour public profile (a profile image, teaser text and optional internet links) "
     "will be visible to others when they open a preset that you've shared with the community.\n\n"
     "You can edit your public profile as soon as you've uploaded your first preset."},
    {"MoveWaveLeft", HintId::MoveWaveLeft,
     "Move waveform or selection left.\nSHIFT-click for precise adjustments."},
    {"MoveWaveRight", HintId::MoveWaveRight,
     "Move waveform or selection right.\nSHIFT-click for precise adjustments."},
    {"WaveSquare", HintId::WaveSquare, "Select classic analog waveform: Square"},
    {"RandomizeWave", HintId::RandomizeWave,
     "Randomize waveform points. The randomized waveform will contain the same number of points as "
     "the current waveform.\n\nIf snapping to waveform grid is activated, the randomized points will "
     "snap to the grid."},
    {"DeletePoints", HintId::DeletePoints, "Delete points."},
    {"SnapToWaveGrid", HintId::SnapToWaveGrid,
     "Snap to waveform grid when moving a point. You can hold SHIFT while moving a point to "
     "temporarily inverse this setting."},
    {"RedoWave", HintId::RedoWave, "Redo waveform changes."},
    {"MoveSelection", HintId::MoveSelection,
     "Click and drag the mouse to move or scale the current selection. Hold ALT to modify vertical "
     "values only."},
    {"ResizeSelection", HintId::ResizeSelection,
     "Click and drag the mouse to resize the current selection. Hold ALT to resize relative to the "
     "center."},
    {"WaveEditingHelp", HintId::WaveEditingHelp, "Click the Quorvinta logo for help on wave editing."},
};

// Has no members of its own and exists only so that tests can reach GetParam for each WrittenHint.
class HintTextTable : public ::testing::TestWithParam<WrittenHint>
{
};

TEST_P (HintTextTable, MatchesTheWrittenTextCharacterForCharacter)
{
    const auto& written = GetParam();
    // The expected text is built from the typed literal, so the escaped quotes and newlines above
    // are compared as real characters.
    const juce::String expected (written.text);
    const juce::String& actual = HintText::get (written.id);

    // Lengths are compared first, so the loop below never indexes past the end of the shorter
    // string.
    ASSERT_EQ (actual.length(), expected.length());
    // ASSERT stops at the first differing character and names its index, rather than reporting
    // every character after a shift.
    for (int i = 0; i < expected.length(); ++i)
        ASSERT_EQ (actual[i], expected[i]) << "first difference at character " << i;
}

// GoogleTest needs parameter names that are unique and made only of letters, digits and
// underscores. The entries' name fields, such as "LfoSpeed", meet that rule.
INSTANTIATE_TEST_SUITE_P (WrittenEntries, HintTextTable, ::testing::ValuesIn (kWrittenHints),
                          [] (const auto& info) { return std::string (info.param.name); });

// Treats the ids as exactly the integers 0 to numEntries - 1, so any id outside that range is
// never visited.
std::vector<HintId> allIds()
{
    std::vector<HintId> ids;
    for (int i = 0; i < HintText::numEntries; ++i)
        ids.push_back (static_cast<HintId> (i));
    return ids;
}

TEST (HintText, HasThirtyDistinctPlainAsciiEntries)
{
    // The count is pinned, so adding or removing an entry also requires updating both this number
    // and the check below.
    EXPECT_EQ (HintText::numEntries, 30);

    std::set<juce::String> seen;
    for (auto id : allIds())
    {
        const auto& text = HintText::get (id);
        SCOPED_TRACE (static_cast<int> (id));
        EXPECT_FALSE (text.isEmpty());
        // trim removes leading and trailing whitespace, newlines included, so a text that ends in
        // "\n" also fails.
        EXPECT_EQ (text, text.trim()) << "no entry starts or ends with blank space";
        EXPECT_FALSE (text.containsChar ('\r'));
        // A backslash would show that an escape sequence was stored literally instead of being
        // turned into its character.
        EXPECT_FALSE (text.containsChar ('\\')) << "escapes must not survive as backslashes";
        // Each character must be below 128, which holds only for plain ASCII. The cast makes the
        // comparison unsigned.
        for (auto c : text)
            EXPECT_LT (static_cast<uint32_t> (c), 128u);
        // Identical texts collapse into one element of the set, so the size check below proves all
        // 30 texts differ.
        seen.insert (text);
    }
    EXPECT_EQ (seen.size(), 30u);
}

// Tables of controls built while the program's statics are initialised (before main) read their
// hints too: a text read then is already the complete text.
const juce::String kReadBeforeMain = HintText::get (HintId::Mix);

// kReadBeforeMain is initialised during this translation unit's static initialisation, before main
// runs. It must be non-empty and equal to a later read of the same id.
TEST (HintText, IsCompleteWhenReadBeforeMainAndEmptyForAnUnknownId)
{
    EXPECT_FALSE (kReadBeforeMain.isEmpty());
    EXPECT_EQ (kReadBeforeMain, HintText::get (HintId::Mix));
    // numEntries is one past the last id and -1 is below the first. Both lie outside the table and
    // must give an empty text, not a failure.
    EXPECT_TRUE (HintText::get (static_cast<HintId> (HintText::numEntries)).isEmpty());
    EXPECT_TRUE (HintText::get (static_cast<HintId> (-1)).isEmpty());
}

} // namespace
} // namespace tw
