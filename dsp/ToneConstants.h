#pragma once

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

} // namespace tw
