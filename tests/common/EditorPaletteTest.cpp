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

} // namespace tw::test
