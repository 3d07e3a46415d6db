/*
 * Pins the tone constants to exact bit patterns, so any change in their rounding fails, and checks
 * that exp of the cutoff exponent equals 2^8.5.
 */
#include "dsp/ToneConstants.h"

#include "DspTestSupport.h"

namespace tw::test
{

TEST (ToneConstants, ExactBitPatterns)
{
    EXPECT_EQ (bitsOf (kToneConstants.squareRootOfTwo), 0x3FB504F3u);
    EXPECT_EQ (bitsOf (kToneConstants.inverseLn2), 0x3FB8AA3Bu);
    EXPECT_EQ (bitsOf (kToneConstants.cutoffExponent), 0x401791272EE9DD8Eull);
    // The cutoff range is 8.5 octaves: exp(c * 8.5 ln 2) = 2^(8.5 c).
    EXPECT_NEAR (std::exp (kToneConstants.cutoffExponent), std::exp2 (8.5), 1e-12);
    EXPECT_NEAR (std::exp (kToneConstants.cutoffExponent), 362.038672, 1e-6);
}

} // namespace tw::test
