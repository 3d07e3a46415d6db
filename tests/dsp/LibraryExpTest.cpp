// The filters' inline exponential is the C library's, bit for bit, wherever the machine lets the
// filters use it.

#include "dsp/LibraryExp.h"
#include "dsp/ToneConstants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace tw::test
{
namespace
{

uint64_t bitsOfDouble (double d)
{
    uint64_t b;
    std::memcpy (&b, &d, sizeof b);
    return b;
}

// Called only where libraryExpMatches(): the processor has AVX2 and FMA.
__attribute__ ((target ("avx2,fma"))) double inlineExp (double x)
{
    return libraryExp (x);
}

TEST (LibraryExp, InUseWhereTheProcessorHasAvx2AndFma)
{
    const bool fma = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    EXPECT_EQ (libraryExpMatches(), fma);
}

TEST (LibraryExp, GivesTheLibrarysResultsOverTheCutoffsAndTheWholeRange)
{
    if (!libraryExpMatches())
        GTEST_SKIP() << "the processor lacks AVX2 or FMA: the filters call std::exp";

    // Every float cutoff from 0 to 1 in steps of 2^-18, then random arguments of every size.
    for (int i = 0; i <= (1 << 18); ++i)
    {
        const double x = (double)((float)i * 0x1.0p-18f) * kToneConstants.cutoffExponent;
        if (libraryExpInRange (x))
            ASSERT_EQ (bitsOfDouble (inlineExp (x)), bitsOfDouble (std::exp (x))) << x;
    }
    std::mt19937_64 rng (11);
    std::uniform_real_distribution<double> mantissa (1.0, 2.0);
    std::uniform_int_distribution<int> exponent (-60, 9);
    int inRange = 0;
    for (int i = 0; i < 200000; ++i)
    {
        const double x = std::ldexp (mantissa (rng), exponent (rng)) * (i % 2 == 0 ? 1.0 : -1.0);
        if (!libraryExpInRange (x))
            continue;
        ++inRange;
        ASSERT_EQ (bitsOfDouble (inlineExp (x)), bitsOfDouble (std::exp (x))) << x;
    }
    EXPECT_GT (inRange, 150000);
}

TEST (LibraryExp, RangeIsTheLibrarysCommonPath)
{
    EXPECT_TRUE (libraryExpInRange (0x1.0p-54));
    EXPECT_TRUE (libraryExpInRange (-511.9));
    EXPECT_FALSE (libraryExpInRange (0.0));
    EXPECT_FALSE (libraryExpInRange (0x1.fffffffffffffp-55));
    EXPECT_FALSE (libraryExpInRange (512.0));
    EXPECT_FALSE (libraryExpInRange (std::nan ("")));
    EXPECT_FALSE (libraryExpInRange (INFINITY));
}

} // namespace
} // namespace tw::test
