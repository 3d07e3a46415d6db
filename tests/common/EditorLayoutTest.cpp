/*
 * Checks the editor's fixed pixel layout against written coordinates. Each filter control is a
 * pair of positions: the first for filter one and the second for filter two. One test walks every
 * pair, checking that both share a row, that filter two is on the right and that both lie inside
 * the window. The others pin the shift between the filters, the cutoff link toggles, the preset
 * list rows, the paging buttons and the panels that follow them.
 */
#include "common/EditorLayout.h"

#include <gtest/gtest.h>

namespace tw
{
namespace
{
using namespace EditorLayout;

// Joins a label, used only to name a failing pair in the trace, to one of the layout's
// two-position tables.
struct PairCase
{
    const char* name;
    const FilterPair* pair;
};

// Holds eight pair tables, so a loop over it checks every filter control, including the side
// controls that later tests treat apart.
const PairCase kAllPairs[] = {
    {"type menu", &kFilterTypeMenuPositions},
    {"cutoff", &kCutoffKnobPositions},
    {"drive", &kDriveKnobPositions},
    {"resonance", &kResonanceKnobPositions},
    {"resonance distortion menu", &kResonanceDistortionMenuPositions},
    {"resonance distortion knob", &kResonanceDistortionKnobPositions},
    {"filter pan", &kFilterPanKnobPositions},
    {"filter volume", &kFilterVolumeKnobPositions},
};

TEST (EditorLayout, FilterPairsShareOneRowWithFilterTwoOnTheRight)
{
    for (const auto& c : kAllPairs)
    {
        SCOPED_TRACE (c.name);
        // The structured binding only compiles if a pair holds exactly two positions.
        const auto& [first, second] = *c.pair;
        EXPECT_EQ (first.y, second.y);
        EXPECT_LT (first.x, second.x);
        for (const auto& p : *c.pair)
        {
            EXPECT_GE (p.x, 0);
            // The bounds are strict, so a position lying on the window's right or bottom edge
            // fails.
            EXPECT_LT (p.x, kEditorWidth);
            EXPECT_GE (p.y, 0);
            EXPECT_LT (p.y, kEditorHeight);
        }
    }
}

// Only the four main controls are a pure horizontal shift. For example, filter one's cutoff at x =
// 143 would put filter two's at 733.
TEST (EditorLayout, MainFilterControlsOfFilterTwoAreShiftedBy590)
{
    for (const auto* pair :
         {&kFilterTypeMenuPositions, &kCutoffKnobPositions, &kDriveKnobPositions, &kResonanceKnobPositions})
        EXPECT_EQ ((*pair)[1], (*pair)[0].translated (590, 0));

    // The side controls are not a plain shift: they mirror towards the window's edges and centre.
    EXPECT_EQ (kResonanceDistortionMenuPositions[1], Position (864, 109));
    EXPECT_EQ (kResonanceDistortionKnobPositions[1], Position (865, 133));
    EXPECT_EQ (kFilterPanKnobPositions[1], Position (525, 37));
    EXPECT_EQ (kFilterVolumeKnobPositions[1], Position (525, 126));
}

TEST (EditorLayout, CutoffLinkTogglesSitBelowEachCutoffKnob)
{
    // 733 - 143 = 590, the same shift that the main controls use.
    EXPECT_EQ (cutoffLinkTogglePosition (0), Position (143, 223));
    EXPECT_EQ (cutoffLinkTogglePosition (1), Position (733, 223));
}

TEST (EditorLayout, PresetRowsFollowEvery24PixelsFrom64)
{
    EXPECT_EQ (kPresetListRows, 19);
    // Row 0 must be the origin, so the origin is (7, 64). Row 18, the last of the 19 rows, is at
    // 64 + 24 * 18 = 496.
    EXPECT_EQ (presetRowPosition (0), kPresetListOrigin);
    for (int row = 0; row < kPresetListRows; ++row)
        EXPECT_EQ (presetRowPosition (row), Position (7, 64 + 24 * row)) << row;
    EXPECT_EQ (presetRowPosition (kPresetListRows - 1).y, 496);

    // The "more presets" label sits 5 px below the rows shown; an empty page puts it at y 69.
    EXPECT_EQ (morePresetsLabelPosition (0), Position (100, 69));
    // The label's y is the top of the row after the ones shown, plus 5. Three rows give 64 + 3 *
    // 24 + 5 = 141.
    EXPECT_EQ (morePresetsLabelPosition (3), Position (100, 64 + 72 + 5));
    EXPECT_EQ (morePresetsLabelPosition (18).y, presetRowPosition (18).y + 5);
}

TEST (EditorLayout, PagingButtonsShareOneRow)
{
    // The spacing is uneven: there are 20 px between the first two buttons and 14 px between each
    // of the others.
    const Position expected[] = {{21, 530}, {41, 530}, {55, 530}, {69, 530}};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (pagingButtonPosition (i), expected[i]) << i;

    // The page label and the progress panel follow to the right, without overlapping.
    EXPECT_GT (kPageLabelBounds.x, pagingButtonPosition (3).x);
    // The label's right edge equals the panel's x, so the two touch with neither gap nor overlap.
    EXPECT_EQ (kPageLabelBounds.toRectangle().getRight(), kProgressPanelBounds.x);
    EXPECT_EQ (kProgressPanelBounds.toRectangle(), juce::Rectangle<int> (216, 529, 418, 22));
    // The panel ends at 216 + 418 = 634, which must not pass the editor's width.
    EXPECT_LE (kProgressPanelBounds.toRectangle().getRight(), kEditorWidth);
}

} // namespace
} // namespace tw
