#include "editor/widgets/Font.h"

#include "resources/fonts/EmbeddedFonts.h"

namespace tw
{

float FontSizeTable::heightFor (int sizeIndex) noexcept
{
    constexpr float heights[kNumSizes] = {10.0f, 11.0f, 14.0f, 14.0f, 15.0f, 13.2f};
    return sizeIndex >= 0 && sizeIndex < kNumSizes ? heights[sizeIndex] : 10.0f;
}

Font::Font (int sizeIndex, int styleFlags)
    : font ((styleFlags & juce::Font::bold) != 0 ? EmbeddedFonts::bold() : EmbeddedFonts::regular())
{
    // The framework limits heights to 0.1 .. 10000 itself; neither call drops the typeface.
    font.setHeight (FontSizeTable::heightFor (sizeIndex));
    font.setUnderline ((styleFlags & juce::Font::underlined) != 0);
}

} // namespace tw
