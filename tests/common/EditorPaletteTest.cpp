#include "common/EditorPalette.h"

#include <gtest/gtest.h>

namespace tw::test
{

// Tints such as the current row's are the accent with another opacity: only the alpha changes.
TEST (EditorPalette, WithAlphaReplacesOnlyTheAlpha)
{
    EXPECT_EQ (withAlpha (0x12345678u, 0xCCu), 0xCC345678u);
    EXPECT_EQ (withAlpha (0xFFFFFFFFu, 0x00u), 0x00FFFFFFu);
    EXPECT_EQ (kCurrentRowColour & 0x00FFFFFFu, kAccentColourArgb & 0x00FFFFFFu);
    EXPECT_LT (kCurrentRowColour >> 24, 0x80u); // a tint, never opaque over the row's text
}

// What the house colours say to the user: the accent is an opaque orange whatever form a widget
// takes it in, the text under the mouse a lighter and the section headers a darker one; disabled
// text is a neutral grey, dimmer than the text of controls that work.
TEST (EditorPalette, TheHouseColoursKeepTheirRoles)
{
    const juce::Colour accent (kAccentColourArgb), grey (kGreyColourArgb);
    EXPECT_EQ (kAccentColour, accent) << "widgets and painters show one accent";
    EXPECT_EQ (kGreyColour, grey);
    EXPECT_EQ (kDisabledTextColour, kGreyColourArgb);

    EXPECT_TRUE (accent.isOpaque());
    EXPECT_GT (accent.getRed(), accent.getGreen());
    EXPECT_GT (accent.getGreen(), accent.getBlue());
    EXPECT_NEAR (juce::Colour (kHoverTextColour).getHue(), accent.getHue(), 0.02f);
    EXPECT_NEAR (juce::Colour (kDimAccentColour).getHue(), accent.getHue(), 0.02f);
    EXPECT_GT (juce::Colour (kHoverTextColour).getPerceivedBrightness(), accent.getPerceivedBrightness());
    EXPECT_LT (juce::Colour (kDimAccentColour).getPerceivedBrightness(), accent.getPerceivedBrightness());

    EXPECT_TRUE (grey.isOpaque());
    EXPECT_EQ (grey.getSaturation(), 0.0f);
    for (const auto enabled : {kLabelTextColour, kTextColour})
        EXPECT_LT (grey.getPerceivedBrightness(), juce::Colour (enabled).getPerceivedBrightness());
}

} // namespace tw::test
