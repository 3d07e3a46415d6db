#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw
{

// The heights of the program's six font sizes, by size index.
namespace FontSizeTable
{
constexpr int kNumSizes = 6;

// 10, 11, 14, 14, 15 and 13.2 pixels for the indices 0 to 5; 10 for any other index.
float heightFor (int sizeIndex) noexcept;
} // namespace FontSizeTable

// The program's one font: the embedded DejaVu Sans (or DejaVu Sans Bold) at one of the six
// heights of FontSizeTable. Style flags are the framework's: bold picks the bold face, underlined
// underlines; the embedded faces have no italic cut, so italic text is drawn upright. A value
// type: build one where it is needed and pass it wherever a juce::Font goes (the framework's
// font class is final, so this one holds it and converts to it).
class Font
{
public:
    explicit Font (int sizeIndex, int styleFlags = juce::Font::plain);

    operator const juce::Font&() const noexcept { return font; }
    const juce::Font& get() const noexcept { return font; }
    float getHeight() const noexcept { return font.getHeight(); }

private:
    juce::Font font;
};

} // namespace tw
