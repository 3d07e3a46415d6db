#pragma once

#include <cstdint>
#include <cstring>

#include <immintrin.h>

namespace tw
{

// std::exp as the C library computes it on processors with AVX2 and FMA (the variant it picks
// there), written out so that a loop can have it inline: a call would make the loop keep its
// filter states in memory. Same operations, same order, same table: the same result bit for bit.
// Only for the common range (libraryExpInRange); everything else goes to std::exp.
namespace libraryexp
{
// 2^(k/128) for k = 0..127: the rounding error of the double, then the double's bits less
// k << 45 (the exponent is added back from the rounded argument).
extern const uint64_t kTable[256];

inline double fromBits (uint64_t bits) noexcept
{
    double d;
    std::memcpy (&d, &bits, sizeof d);
    return d;
}

inline constexpr uint64_t kInvLn2N = 0x40671547652b82feull; // 128 / ln 2
inline constexpr uint64_t kNegLn2HiN = 0xbf762e42fefa0000ull;
inline constexpr uint64_t kNegLn2LoN = 0xbd0cf79abc9e3b3aull;
inline constexpr uint64_t kC2 = 0x3fdffffffffffdbdull;
inline constexpr uint64_t kC3 = 0x3fc555555555543cull;
inline constexpr uint64_t kC4 = 0x3fa55555cf172b91ull;
inline constexpr uint64_t kC5 = 0x3f81111167a4d017ull;
inline constexpr uint64_t kShift = 0x4338000000000000ull; // 1.5 * 2^52
} // namespace libraryexp

// 2^-54 <= |x| < 512: where the library's exp takes its common path.
inline bool libraryExpInRange (double x) noexcept
{
    uint64_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return ((unsigned)(bits >> 52) & 0x7ffu) - 0x3c9u <= 0x3eu;
}

// Whether libraryExp gives std::exp's results on this machine: the processor has AVX2 and FMA
// (so the library runs the variant written out here) and a check of the two over the range the
// filters use found no difference. Found when the library is loaded.
bool libraryExpMatches() noexcept;

// Only where libraryExpMatches() and libraryExpInRange (x).
__attribute__ ((target ("avx2,fma"), always_inline)) inline double libraryExp (double x) noexcept
{
    using namespace libraryexp;
    const __m128d X = _mm_set_sd (x);
    __m128d kd = _mm_fmadd_sd (X, _mm_set_sd (fromBits (kInvLn2N)), _mm_set_sd (fromBits (kShift)));
    const uint64_t ki = (uint64_t)_mm_cvtsi128_si64 (_mm_castpd_si128 (kd));
    kd = _mm_sub_sd (kd, _mm_set_sd (fromBits (kShift)));
    __m128d r = _mm_fmadd_sd (kd, _mm_set_sd (fromBits (kNegLn2HiN)), X);
    r = _mm_fmadd_sd (kd, _mm_set_sd (fromBits (kNegLn2LoN)), r);
    const uint64_t idx = 2 * (ki & 0x7f);
    const uint64_t top = ki << 45;
    const __m128d p23 = _mm_fmadd_sd (r, _mm_set_sd (fromBits (kC3)), _mm_set_sd (fromBits (kC2)));
    const __m128d rTail = _mm_add_sd (r, _mm_set_sd (fromBits (kTable[idx])));
    const uint64_t sbits = kTable[idx + 1] + top;
    const __m128d r2 = _mm_mul_sd (r, r);
    const __m128d p45 = _mm_fmadd_sd (r, _mm_set_sd (fromBits (kC5)), _mm_set_sd (fromBits (kC4)));
    __m128d tmp = _mm_fmadd_sd (p23, r2, rTail);
    const __m128d r4 = _mm_mul_sd (r2, r2);
    tmp = _mm_fmadd_sd (r4, p45, tmp);
    const __m128d scale = _mm_set_sd (fromBits (sbits));
    return _mm_cvtsd_f64 (_mm_fmadd_sd (scale, tmp, scale));
}

} // namespace tw
