// The program's typography and the look of its popup menus and drop-down lists.

#include "support/EditorHarness.h"

#include "common/EditorPalette.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/Label.h"
#include "editor/widgets/Layout.h"

namespace tw::test
{
namespace
{

// The expected heights come from the font's size table, and the face must be the embedded one for
// every index, including those outside the table.
TEST (Font, SizeIndicesGiveTheTableHeightsInTheEmbeddedFaces)
{
    // Index 5 is the only height that is not whole, and indices 6 and -1 give 10, the same height
    // as index 0.
    const std::pair<int, float> cases[] = {{0, 10.0f}, {1, 11.0f}, {2, 14.0f}, {3, 14.0f},
                                           {4, 15.0f}, {5, 13.2f}, {6, 10.0f}, {-1, 10.0f}};
    for (const auto& [index, height] : cases)
    {
        const Font font (index);
        EXPECT_FLOAT_EQ (font.getHeight(), height) << "size index " << index;
        EXPECT_EQ (font.get().getTypefacePtr()->getName(), "DejaVu Sans") << "size index " << index;
    }

    // The style flags combine with a size index, and the bold flag selects the face whose style is
    // "Bold" instead of only setting a flag.
    const Font bold (2, juce::Font::bold | juce::Font::underlined);
    EXPECT_TRUE (bold.get().isBold());
    EXPECT_TRUE (bold.get().isUnderlined());
    EXPECT_EQ (bold.get().getTypefacePtr()->getStyle(), "Bold");
    // The faces are the embedded ones: they measure text without any system font.
    EXPECT_GT (Font (2).get().getStringWidthFloat ("Cutoff"), 30.0f);
}

TEST (Font, LabelsUseTheProgramFontAlignedBottomLeftWithoutBorder)
{
    // A label built from size index 1 takes the 11-pixel height from the same table the Font test
    // checks.
    Label label (1, "Cutoff");
    EXPECT_FLOAT_EQ (label.getFont().getHeight(), 11.0f);
    EXPECT_EQ (label.getFont().getTypefaceName(), "DejaVu Sans");
    // The expected justification is written as its raw flag value.
    EXPECT_EQ (label.getJustificationType(), juce::Justification (17));
    EXPECT_EQ (label.getMinimumHorizontalScale(), 1.0f);
    EXPECT_EQ (label.getBorderSize(), juce::BorderSize<int> (0));
}

TEST (Layout, ItemTextsSelectTheirIconFirstMatchWinning)
{
    // The order of these cases matters: "A HP and LP" gives Lowpass, so lowpass is tried before
    // highpass. "Serial" and "Parallel" match only as the whole text, while "Notch" alone and a
    // leading "LP" choose no icon.
    const std::pair<const char*, FilterIcon> cases[] = {
        {"12dB Clean LP", FilterIcon::Lowpass},  {"24dB S-K Notch", FilterIcon::Notch},
        {"12dB Clean Notch", FilterIcon::Notch}, {"6dB Clean HP", FilterIcon::Highpass},
        {"24dB Clean BP", FilterIcon::Bandpass}, {"12dB Clean Peak", FilterIcon::Peak},
        {"LP at the start", FilterIcon::None},   {"Serial", FilterIcon::Serial},
        {"Serial routing", FilterIcon::None},    {"Parallel", FilterIcon::Parallel},
        {"A HP and LP", FilterIcon::Lowpass},    {"Lowpass", FilterIcon::Lowpass},
        {"Filter Off", FilterIcon::None},        {"Notch", FilterIcon::None},
    };
    for (const auto& [text, icon] : cases)
        EXPECT_EQ (filterIconFor (text), icon) << text;
    // Every icon image has the 21 by 14 size that the drawing test below looks for at the item's
    // right edge.
    for (auto icon : {FilterIcon::Lowpass, FilterIcon::Highpass, FilterIcon::Bandpass, FilterIcon::Peak,
                      FilterIcon::Notch, FilterIcon::Serial, FilterIcon::Parallel})
        EXPECT_EQ (filterIconImage (icon).getBounds(), juce::Rectangle<int> (0, 0, 21, 14));
}

TEST (Layout, IdealItemSizes)
{
    Layout layout;
    int width = 0, height = 0;
    // An item with an icon is 32 pixels wider than its rounded-up text. If the text measures 70.3
    // pixels, ceil gives 71 and the width is 103.
    layout.getIdealPopupMenuItemSize ("12dB Clean LP", false, 0, width, height);
    const int textWidth = (int)std::ceil (Font (2).get().getStringWidthFloat ("12dB Clean LP"));
    EXPECT_EQ (width, textWidth + 32);
    EXPECT_EQ (height, 18);

    // The same text with an item id of -1 adds only 11 pixels.
    layout.getIdealPopupMenuItemSize ("12dB Clean LP", false, -1, width, height);
    EXPECT_EQ (width, textWidth + 11);

    // Notch items add 64 pixels, twice the usual extra width.
    for (const char* notch : {"12dB Clean Notch", "12dB S-K Notch", "24dB S-K Notch"})
    {
        layout.getIdealPopupMenuItemSize (notch, false, 0, width, height);
        EXPECT_EQ (width, (int)std::ceil (Font (2).get().getStringWidthFloat (notch)) + 64) << notch;
    }

    // A separator's height is 3 whatever its text.
    layout.getIdealPopupMenuItemSize ({}, true, 0, width, height);
    EXPECT_EQ (height, 3);
}

// Pixels of a popup item drawn on a black image.
juce::Image drawItem (Layout& layout, int width, bool separator, bool ticked, const juce::String& text)
{
    // The image gets at least one pixel of width, so widths below 1 still make an image.
    juce::Image image (juce::Image::ARGB, juce::jmax (width, 1), 18, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::black);
    // The item is active and not highlighted, and it has no submenu, shortcut, icon or text
    // colour, so only the separator, tick and text flags vary.
    layout.drawPopupMenuItem (g, {0, 0, width, 18}, separator, true, false, ticked, false, text, {}, nullptr,
                              nullptr);
    return image;
}

TEST (Layout, ATickedFilterItemShowsTheTickAndTheIconAndNarrowSeparatorsDrawNothing)
{
    Layout layout;
    const auto item = drawItem (layout, 220, false, true, "12dB Clean LP");
    // The tick's 16-pixel square is at the left and the icon sits 38 pixels in from the right.
    // Each region must differ from black in more than the given share of pixels.
    EXPECT_GT (inkShare (item, {1, 1, 16, 16}, juce::Colours::black), 0.05) << "the tick";
    EXPECT_GT (inkShare (item, {220 - 38, 2, 21, 14}, juce::Colours::black), 0.05) << "the filter icon";
    EXPECT_GT (inkShare (item, {30, 0, 120, 18}, juce::Colours::black), 0.02) << "the text";

    const auto unticked = drawItem (layout, 220, false, false, "Filter Off");
    EXPECT_EQ (inkShare (unticked, {1, 1, 16, 16}, juce::Colours::black), 0.0);
    EXPECT_EQ (inkShare (unticked, {220 - 38, 2, 21, 14}, juce::Colours::black), 0.0);

    // A 40-pixel separator leaves some ink, but a separator only 1 or 2 pixels wide must draw
    // none.
    EXPECT_GT (inkShare (drawItem (layout, 40, true, false, {}), {0, 0, 40, 18}, juce::Colours::black), 0.0);
    for (int narrow : {1, 2})
        EXPECT_EQ (
            inkShare (drawItem (layout, narrow, true, false, {}), {0, 0, narrow, 18}, juce::Colours::black),
            0.0);
}

// A menu's window is opaque, so its corners are drawn by the menu: no white corner pixels where
// the window system cannot show see-through windows.
TEST (Layout, APopupMenuIsSolidToItsCorners)
{
    Layout layout;
    // The background colour must be opaque before the drawn corners are checked.
    EXPECT_TRUE (layout.findColour (juce::PopupMenu::backgroundColourId).isOpaque());
    juce::Image image (juce::Image::ARGB, 120, 90, true);
    {
        juce::Graphics g (image);
        layout.drawPopupMenuBackground (g, image.getWidth(), image.getHeight());
    }
    for (auto corner : {juce::Point<int> (0, 0), juce::Point<int> (119, 0), juce::Point<int> (0, 89),
                        juce::Point<int> (119, 89)})
    {
        const auto pixel = image.getPixelAt (corner.x, corner.y);
        EXPECT_EQ (pixel.getAlpha(), 255) << corner.toString();
        // Corner pixels must be fully opaque and dark, so none is left transparent or white.
        EXPECT_LT (pixel.getBrightness(), 0.2f) << corner.toString();
    }
}

TEST (Layout, AMenuInADisabledPanelGetsTheDisabledTextColour)
{
    juce::Component panel;
    juce::ComboBox menu;
    panel.addAndMakeVisible (menu);

    // The colour is set only when applyMenuTextColour runs, so each change of enabled state is
    // followed by another call.
    Layout::applyMenuTextColour (menu);
    EXPECT_EQ (menu.findColour (juce::ComboBox::textColourId), juce::Colour (kTextColour));
    // Disabling only the parent panel is enough to give the menu the disabled text colour.
    panel.setEnabled (false);
    Layout::applyMenuTextColour (menu);
    EXPECT_EQ (menu.findColour (juce::ComboBox::textColourId), juce::Colour (kDisabledTextColour));
    panel.setEnabled (true);
    menu.setEnabled (false);
    Layout::applyMenuTextColour (menu);
    EXPECT_EQ (menu.findColour (juce::ComboBox::textColourId), juce::Colour (kDisabledTextColour));
}

} // namespace
} // namespace tw::test
