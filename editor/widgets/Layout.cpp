/*
 * Draws the editor's popup menus and strip-faced combo boxes, and picks a filter icon from an
 * item's text. filterIconFor chooses the icon and filterIconImage loads its artwork; drawItemIcon
 * joins the two and runs for each popup item and for each combo box face, so a menu and the list
 * it opens show the same icon. The constructor sets the palette colours that the drawing methods
 * later read through findColour. It also wraps the tick image in a drawable, which the item
 * drawing hands to the framework as the icon of ticked items.
 */
#include "editor/widgets/Layout.h"

#include "common/EditorPalette.h"
#include "common/ProductConstants.h"
#include "editor/widgets/Font.h"
#include "editor/widgets/MenuClosing.h"

#include <ArtworkData.h>

#include <cmath>

namespace tw
{

// The first test that holds wins: a text holding both " LP" and "Peak" gives Lowpass. The leading
// space means " LP", " HP", " BP" and " Notch" match only after another word, so the text "LP"
// alone gives None.
FilterIcon filterIconFor (const juce::String& text)
{
    if (text.contains (" LP") || text.contains ("Lowpass"))
        return FilterIcon::Lowpass;
    if (text.contains (" HP") || text.contains ("Highpass"))
        return FilterIcon::Highpass;
    if (text.contains (" BP") || text.contains ("Bandpass"))
        return FilterIcon::Bandpass;
    if (text.contains ("Peak"))
        return FilterIcon::Peak;
    if (text.contains (" Notch"))
        return FilterIcon::Notch;
    // These two must be the whole text: "Serial 2" selects no icon.
    if (text == "Serial")
        return FilterIcon::Serial;
    if (text == "Parallel")
        return FilterIcon::Parallel;
    return FilterIcon::None;
}

juce::Image filterIconImage (FilterIcon icon)
{
    switch (icon)
    {
    case FilterIcon::Lowpass:
        // getFromMemory keeps the decoded image in the framework's image cache, so drawing an icon
        // on every paint does not decode the PNG each time.
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconLowpass_png,
                                                ArtworkData::FilterIconLowpass_pngSize);
    case FilterIcon::Highpass:
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconHighpass_png,
                                                ArtworkData::FilterIconHighpass_pngSize);
    case FilterIcon::Bandpass:
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconBandpass_png,
                                                ArtworkData::FilterIconBandpass_pngSize);
    case FilterIcon::Peak:
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconPeak_png,
                                                ArtworkData::FilterIconPeak_pngSize);
    case FilterIcon::Notch:
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconNotch_png,
                                                ArtworkData::FilterIconNotch_pngSize);
    case FilterIcon::Serial:
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconSerial_png,
                                                ArtworkData::FilterIconSerial_pngSize);
    case FilterIcon::Parallel:
        return juce::ImageCache::getFromMemory (ArtworkData::FilterIconParallel_png,
                                                ArtworkData::FilterIconParallel_pngSize);
    case FilterIcon::None:
        break;
    }
    // None, or any value outside the enumerators, gives an invalid image, which drawItemIcon
    // skips.
    return {};
}

namespace
{
// The opaque near-black of popup windows. It is both the menu's background colour and the fill
// under the rounded body.
constexpr juce::uint32 kPopupMenuFill = 0xFF111111;
} // namespace

Layout::Layout()
    : tickImage (juce::ImageCache::getFromMemory (ArtworkData::PopupTick_png, ArtworkData::PopupTick_pngSize))
{
    // Solid: a menu's window is then opaque on every desktop, and its corners, outside the
    // rounded outline, are the menu's own dark instead of whatever the window system puts there
    // (white where windows cannot be see-through).
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (kPopupMenuFill));
    // Read back through findColour by drawPopupMenuSectionHeader.
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (kDimAccentColour));
    setColour (juce::PopupMenu::textColourId, juce::Colour (kLabelTextColour));
    // The highlighted item's backdrop is the accent at alpha 0xCC, about 80 percent.
    setColour (juce::PopupMenu::highlightedBackgroundColourId,
               juce::Colour (kAccentColourArgb).withAlpha ((juce::uint8)0xCC));
    // The scroll bar of a dialog's text too long for it, on the panel's grey.
    setColour (juce::ScrollBar::thumbColourId, juce::Colour (kAccentColourArgb));
    // The drawable shows the same tick image; drawPopupMenuItem passes it as the icon of ticked
    // items.
    tickDrawable.setImage (tickImage);
}

Layout::~Layout() = default;

// No component gets a drop shadow, so popups open with no shadow window around them.
std::unique_ptr<juce::DropShadower> Layout::createDropShadowerForComponent (juce::Component&)
{
    return nullptr;
}

void Layout::preparePopupMenuWindow (juce::Component& menuWindow)
{
    chooseItemsOnEveryClick (menuWindow);
}

void Layout::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    // Fills the window first, so the corners outside the rounded body show the solid fill rather
    // than the translucent body colour.
    const auto w = (float)width;
    const auto h = (float)height;
    g.fillAll (juce::Colour (kPopupMenuFill));
    g.setColour (juce::Colour (0xE6111111));
    // The half-pixel insets keep the rounded shapes inside the window: a 200 x 100 window gets a
    // 199 x 99 body starting at (0.5, 0.5).
    g.fillRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f);
    g.setColour (juce::Colour (0xCC0A0A0A));
    // A 4-px dark outline inset by 1.5 px, inside the thin light one drawn last at the window's
    // outer edge.
    g.drawRoundedRectangle (1.5f, 1.5f, w - 3.0f, h - 3.0f, 5.0f, 4.0f);
    g.setColour (juce::Colour (kTextColour).withAlpha ((juce::uint8)0xE6));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 0.5f);
}

void Layout::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                const juce::String& text, const juce::String& shortcutKeyText,
                                const juce::Drawable*, const juce::Colour* textColour)
{
    // A separator is a 1-px line, one pixel below the item's top, from x + 1, two pixels narrower
    // than the item. An item 2 px wide or less draws nothing.
    if (isSeparator)
    {
        g.setColour (juce::Colour (0xE6737373));
        if (area.getWidth() - 1 > 1)
            g.fillRect (area.getX() + 1, area.getY() + 1, area.getWidth() - 2, 1);
        return;
    }

    // The framework's item, with the tick image in the icon column in place of its tick mark.
    juce::LookAndFeel_V2::drawPopupMenuItem (g, area, false, isActive, isHighlighted, false, hasSubMenu, text,
                                             shortcutKeyText, isTicked ? &tickDrawable : nullptr, textColour);
    // The icon is drawn after the framework's item, so it lies over the item's highlight and text.
    drawItemIcon (g, area.getWidth(), text);
}

void Layout::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                         const juce::String& sectionName)
{
    // Bold at size index 2, against the plain size index 2 of the items. The text starts 12 px in
    // and stops 4 px before the right edge, bottom-aligned in the top 80 percent of the row: a
    // 20-px header gives a 16-px text box.
    g.setFont (Font (2, juce::Font::bold));
    g.setColour (findColour (juce::PopupMenu::headerTextColourId));
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int)((float)area.getHeight() * 0.8f), juce::Justification::bottomLeft, 1);
}

juce::Font Layout::getPopupMenuFont()
{
    // Also used by getIdealPopupMenuItemSize, so the measured width matches the drawn text.
    return Font (2, juce::Font::plain);
}

void Layout::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator,
                                        int standardMenuItemHeight, int& idealWidth, int& idealHeight)
{
    if (isSeparator)
    {
        // Keeps the framework's width for a separator and replaces only the height. Three pixels
        // holds the 1-px line drawn one pixel down.
        juce::LookAndFeel_V2::getIdealPopupMenuItemSize (text, true, standardMenuItemHeight, idealWidth,
                                                         idealHeight);
        idealHeight = 3;
        return;
    }

    const juce::Font font = getPopupMenuFont();
    // Rounded up, so the width never falls short of the string.
    const int textWidth = (int)std::ceil (font.getStringWidthFloat (text));
    // A standard height of -1 gets 11 px of padding, any other value 32: text measuring 60.2 px
    // becomes 61, then 93 wide.
    idealWidth = textWidth + (standardMenuItemHeight == -1 ? 11 : 32);
    // Notch items carry a wider icon gap.
    if (text.contains ("Notch"))
        idealWidth += 32;
    // Rounded to the nearest, halves to even: 18 for the 14 px font.
    idealHeight = (int)std::nearbyint (font.getHeight() * 1.3f);
}

void Layout::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int,
                           juce::ComboBox& box)
{
    // Only a box that is also a StripFace gets a face drawn here; any other box gets just the
    // icon.
    if (const auto* face = dynamic_cast<const StripFace*> (&box))
    {
        const auto& strip = face->getStripImage();
        // Copies one frame, unscaled, from the strip rows starting at the box's offset. With
        // offset 40 and a 20-px box, strip rows 40 to 59 land at the box's top.
        if (strip.isValid())
            g.drawImage (strip, 0, 0, width, height, 0, face->getFrameOffset(), width, height);
    }
    // The icon goes on every box, strip-faced or not, the same way as on popup items.
    drawItemIcon (g, width, box.getText());
}

void Layout::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    // The text box is inset 2 px at the left, 3 at the right and 1 at the top and bottom. Size
    // index 1 is one size below the popup font, and a scale of 1 never squashes the text.
    label.setBounds (2, 1, box.getWidth() - 5, box.getHeight() - 2);
    label.setFont (Font (1, juce::Font::plain));
    label.setMinimumHorizontalScale (1.0f);
}

void Layout::drawItemIcon (juce::Graphics& g, int itemWidth, const juce::String& text)
{
    const auto image = filterIconImage (filterIconFor (text));
    // A 140-px item puts the icon's left edge at x 102, 2 px down.
    if (image.isValid())
        g.drawImageAt (image, itemWidth - 38, 2);
}

void Layout::applyMenuTextColour (juce::ComboBox& box)
{
    // isEnabled is false when an ancestor is disabled too, so a box inside a disabled panel turns
    // grey as well.
    const juce::Colour colour (box.isEnabled() ? kTextColour : kDisabledTextColour);
    if (box.findColour (juce::ComboBox::textColourId) != colour)
        box.setColour (juce::ComboBox::textColourId, colour);
}

} // namespace tw
