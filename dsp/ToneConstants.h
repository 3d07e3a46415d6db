#pragma once

#include "common/ProductConstants.h"

#include <cstdint>

namespace tw
{

// Floating-point constants of the tone's DSP stages. The exact bit patterns matter: the stages'
// results are compared bit for bit, so these are written as the exact binary values.
struct ToneConstants
{
    // sqrt(2) in single precision (0x3FB504F3): the equal-power pan gain at a hard pan, so the
    // centre has unity gain on both sides.
    float squareRootOfTwo;
    // 1 / ln 2 in single precision (0x3FB8AA3B): turns a natural logarithm into octaves.
    float inverseLn2;
    // 8.5 * ln 2 in double precision (0x401791272EE9DD8E): exp(c * this) = 2^(8.5 c), the
    // 8.5-octave cutoff range above a filter's base frequency for a normalised cutoff c in 0..1.
    double cutoffExponent;
};

inline constexpr ToneConstants kToneConstants{
    1.41421353816986083984375f,
    1.44269502162933349609375f,
    5.891751034759535,
};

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
