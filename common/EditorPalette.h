#pragma once

#include "common/ProductConstants.h"

#include <cstdint>

namespace tw
{

// Editor palette: colours used by the editor's classes beside the accent orange and the grey
// of disabled text. Colours are 32-bit ARGB values, 0xAARRGGBB.
using ColourArgb = uint32_t;

// Replaces the alpha channel of a colour.
constexpr ColourArgb withAlpha (ColourArgb colour, uint32_t alpha) noexcept
{
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

inline constexpr ColourArgb kTextColour = 0xFFF5F5F5u;      // near-white: titles, outlines
inline constexpr ColourArgb kLabelTextColour = 0xFFDCDCDCu; // light grey: label and list text
inline constexpr ColourArgb kHoverTextColour = 0xFFFF8F2Eu; // light orange: text under the mouse
inline constexpr ColourArgb kDimAccentColour = 0xFF9F632Bu; // dark orange: section headers
inline constexpr ColourArgb kDisabledTextColour = kGreyColourArgb;
inline constexpr ColourArgb kCurrentRowColour = withAlpha (kAccentColourArgb, 0x33u);

} // namespace tw
