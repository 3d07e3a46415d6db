#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

namespace tw
{

// Fixed pixel positions of the editor's controls, in the editor's fixed-size window (origin at
// the top-left, x to the right, y downwards). A position is the x and y handed to a control
// factory: menus, buttons and image panels put their top-left corner there; the knob factories
// put the knob's component at kKnobComponentOffset from it.
namespace EditorLayout
{
using Position = juce::Point<int>;

// One position per filter: index 0 is filter 1, index 1 is filter 2.
using FilterPair = std::array<Position, 2>;

// A rectangle as plain compile-time numbers; juce::Rectangle is not constexpr.
struct Bounds
{
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    constexpr Position getPosition() const noexcept { return {x, y}; }
    juce::Rectangle<int> toRectangle() const noexcept { return {x, y, width, height}; }
};

// The window's background image.
constexpr int kEditorWidth = 951;
constexpr int kEditorHeight = 595;

// Where the knob factories place a knob's component relative to its position.
constexpr Position kKnobComponentOffset{-9, -2};

// --- The two filters -------------------------------------------------------------------------
constexpr FilterPair kFilterTypeMenuPositions{Position{117, 50}, Position{707, 50}};
constexpr FilterPair kCutoffKnobPositions{Position{110, 82}, Position{700, 82}};
constexpr FilterPair kDriveKnobPositions{Position{60, 225}, Position{650, 225}};
constexpr FilterPair kResonanceKnobPositions{Position{246, 225}, Position{836, 225}};
constexpr FilterPair kResonanceDistortionMenuPositions{Position{29, 109}, Position{864, 109}};
constexpr FilterPair kResonanceDistortionKnobPositions{Position{30, 133}, Position{865, 133}};
constexpr FilterPair kFilterPanKnobPositions{Position{367, 37}, Position{525, 37}};
constexpr FilterPair kFilterVolumeKnobPositions{Position{367, 126}, Position{525, 126}};

// Each filter's toggle that links both cutoff knobs, relative to that filter's cutoff position.
constexpr Position kCutoffLinkToggleOffset{33, 141};

constexpr Position cutoffLinkTogglePosition (int filterIndex) noexcept
{
    return kCutoffKnobPositions[static_cast<size_t> (filterIndex)] + kCutoffLinkToggleOffset;
}

// --- Master section --------------------------------------------------------------------------
constexpr Position kRoutingMenuPosition{433, 192};
constexpr Position kMasterPanKnobPosition{368, 225};
constexpr Position kMasterVolumeKnobPosition{524, 225};
constexpr Position kMixKnobPosition{445, 245};

// --- Modulation page -------------------------------------------------------------------------
constexpr Position kSlotPanelPosition{0, 332};
constexpr Position kSubModulatorPanelPosition{172, 101};

// --- Preset browser page ---------------------------------------------------------------------
constexpr Position kPresetFilterPosition{726, 73};
constexpr Position kPresetDetailsPosition{639, 258};

// The preset list: kPresetListRows rows, one every kPresetRowSpacing pixels from the origin.
constexpr Position kPresetListOrigin{7, 64};
constexpr int kPresetListRows = 19;
constexpr int kPresetRowSpacing = 24;

constexpr Position presetRowPosition (int row) noexcept
{
    return kPresetListOrigin.translated (0, kPresetRowSpacing * row);
}

// The "more presets" label sits below the rows shown, and only while fewer than
// kPresetListRows rows are shown.
constexpr int kMorePresetsLabelX = 100;
constexpr int kMorePresetsLabelGap = 5;
constexpr int kMorePresetsLabelWidth = 400;
constexpr int kMorePresetsLabelHeight = 14;

constexpr Position morePresetsLabelPosition (int rowsShown) noexcept
{
    return {kMorePresetsLabelX, kPresetListOrigin.y + kPresetRowSpacing * rowsShown + kMorePresetsLabelGap};
}

// The first-page, previous-page, next-page and last-page buttons, all at the origin's y.
constexpr Position kPagingButtonsOrigin{21, 530};
constexpr std::array<int, 4> kPagingButtonXOffsets{0, 20, 34, 48};

constexpr Position pagingButtonPosition (int button) noexcept
{
    return kPagingButtonsOrigin.translated (kPagingButtonXOffsets[static_cast<size_t> (button)], 0);
}

// The list's page label and the synchronisation progress panel, beside the paging buttons.
constexpr Bounds kPageLabelBounds{106, 532, 110, 12};
constexpr Bounds kProgressPanelBounds{216, 529, 418, 22};

// --- Footer ----------------------------------------------------------------------------------
// The strip along the bottom of the editor, as high as the left logo; the positions below are
// inside it. The page's artwork draws both logos at rest exactly where their click areas lie.
constexpr int kFooterHeight = 37;
constexpr Bounds kFooterBounds{0, kEditorHeight - kFooterHeight, kEditorWidth, kFooterHeight};
constexpr Bounds kProductLogoBounds{0, 0, 205, 37};
constexpr Bounds kMakerLogoBounds{kEditorWidth - 68, kFooterHeight - 35, 68, 35};
constexpr Bounds kHintLineBounds{220, kFooterHeight - 26, kEditorWidth - 440, 20};
// The update link before it is widened to fit its text.
constexpr Bounds kUpdateLinkBounds{kEditorWidth - 196, kFooterHeight - 33, 20, 14};
} // namespace EditorLayout

} // namespace tw
