#include "dsp/WaveOscillator.h"

#include "dsp/VectorWidth.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

namespace tw
{

namespace
{
double beatRateOf (double bpm, int32_t loopLength) noexcept
{
    return bpm / (1.875 * (double)loopLength);
}

// The fractional part as the phase keeps it: the phase minus the integer nearest to
// phase - 0.499999985, ties to even.
// nearbyint in the default rounding mode, without a library call: adding 1.5 * 2^52 rounds a
// magnitude below 2^51 to an integer, ties to even; the sign of a zero result is the argument's,
// as nearbyint gives it.
double nearestInteger (double x) noexcept
{
    constexpr double kOffset = 6755399441055744.0;
    if (!(std::fabs (x) < 2251799813685248.0))
        return std::nearbyint (x);
    return std::copysign ((x + kOffset) - kOffset, x);
}

double fractionalPhase (double p) noexcept
{
    return p - nearestInteger (p - 0.499999985);
}
} // namespace

WaveOscillator::WaveOscillator (AudioNode* parentNode, ParameterRecord* loopLength, ParameterRecord* speed,
                                ParameterRecord* speedType, WaveShape* waveShape, ParameterRecord* quality,
                                ModulationSignal* rateMultiplierSignal, ModulationSignal* output,
                                double oneShotEndPhase) noexcept
    : AudioNode (parentNode), loopLengthParameter (loopLength), speedParameter (speed),
      speedTypeParameter (speedType), shape (waveShape), qualityParameter (quality),
      rateMultiplier (rateMultiplierSignal), outputSignal (output), oneShotEnd (oneShotEndPhase)
{
}

void WaveOscillator::reset() noexcept
{
    note = 0;
    rate = 0.0;
    phase = 0.0;
    holding = false;
    writePosition = nullptr;
    rampValue = 0.0f;
    rampStep = 0.0f;
    rampRemaining = 0;
    oneShot = false;
    segmentData = nullptr;
    haveHertzRate = false;
    haveBeatRate = false;
}

void WaveOscillator::noteOn (int noteNumber) noexcept
{
    phase = 0.0;
    note = noteNumber;
    holding = false;
}

double WaveOscillator::hertzRate() noexcept
{
    // The power changes only with the Speed.
    const float exponent = 18.0f * speedParameter->getBase();
    if (!(haveHertzRate && exponent == hertzExponent))
    {
        hertzExponent = exponent;
        hertzRateValue = lfoHertzRateForExponent (exponent);
        haveHertzRate = true;
    }
    return hertzRateValue;
}

double WaveOscillator::beatRate (double bpm, int32_t loopLength) noexcept
{
    // The division changes only with the tempo and the loop length.
    if (!(haveBeatRate && bpm == beatBpm && loopLength == beatLoopLength))
    {
        beatBpm = bpm;
        beatLoopLength = loopLength;
        beatRateValue = beatRateOf (bpm, loopLength);
        haveBeatRate = true;
    }
    return beatRateValue;
}

void WaveOscillator::updateIncrement() noexcept
{
    const auto type = (LfoSpeedType)speedTypeParameter->getStep();
    const int32_t loopLength = kLoopLengthTable[loopLengthParameter->getStep()];

    switch (type)
    {
    case LfoSpeedType::BeatSynced:
        rate = beatRate (tables->bpm, loopLength);
        phase = 32.0 * tables->ppqPosition / (double)loopLength;
        break;
    case LfoSpeedType::HertzSynced:
        rate = hertzRate();
        phase = rate * tables->timeInSeconds;
        break;
    case LfoSpeedType::BeatRetrig:
    case LfoSpeedType::BeatOneShot:
        rate = beatRate (tables->bpm, loopLength);
        break;
    case LfoSpeedType::HertzRetrig:
    case LfoSpeedType::HertzOneShot:
        rate = hertzRate();
        break;
    case LfoSpeedType::PitchToRate:
        rate = tables->noteFrequency[std::clamp (note, 0, 127)];
        break;
    }

    // A broken transport (an infinite or undefined tempo or position) stops the oscillator
    // rather than sending it out of its table.
    if (!std::isfinite (rate))
        rate = 0.0;
    if (!std::isfinite (phase))
        phase = 0.0;

    phase = fractionalPhase (phase);
}

int WaveOscillator::mipLevelForRate (double blockRate) noexcept
{
    const float r = (float)blockRate;
    if (!(r >= kMipLevel0MaxRate)) // also a rate that is not a number
        return 0;
    if (!std::isfinite (r))
        return kHighestOscillatorMipLevel;
    const int level = (int)(std::log (r / kMipLevel0MaxRate) * 1.4426950216293335f);
    return std::clamp (level, 0, kHighestOscillatorMipLevel);
}

float WaveOscillator::heldValue() const noexcept
{
    if (!shape->active)
        return 0.0f;
    const float c = shape->endValue;
    if (std::abs (c) < 0.025f)
        return 0.0f;
    if (c > 0.975f)
        return 1.0f;
    if (c < -0.975f)
        return -1.0f;
    return c;
}

float WaveOscillator::lookup (double atPhase, int size, int offset) const noexcept
{
    const auto i = (int64_t)std::nearbyint (atPhase * (double)size);
    return waveSampleAt (segmentData, offset + (i & (int64_t)(size - 1)));
}

void WaveOscillator::beginBlock (int numSamples) noexcept
{
    outputSignal->active = true;
    writePosition = outputSignal->data;
    segmentData = shape->segments;

    oneShot = isOneShotType (speedTypeParameter->getStep());

    if (rateMultiplier != nullptr && !rateMultiplier->active && rateMultiplier->data[0] != 0.0f)
        rateMultiplier->expand (numSamples);
}

void WaveOscillator::fillHeld (int numSamples) noexcept
{
    const int32_t r = rampRemaining;
    if (r == 0)
    {
        outputSignal->setConstant (heldValue());
        return;
    }

    const int rampSamples = std::min (r, (int32_t)numSamples);
    for (int i = 0; i < rampSamples; ++i)
    {
        rampValue = rampValue + rampStep;
        *writePosition++ = rampValue;
    }
    rampRemaining = r - rampSamples;

    if (rampSamples < numSamples)
    {
        const float held = heldValue();
        for (int i = rampSamples; i < numSamples; ++i)
            *writePosition++ = held;
    }
}

namespace
{
// Adding 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer (ties to even, as
// nearbyint does in the default rounding mode), and leaves that integer, offset by 2^51, in the
// low bits of the sum's representation: masked with a table size (a power of two far below
// 2^51), they are the integer's masked value.
constexpr double kRoundingOffset = 6755399441055744.0;
constexpr double kRoundingLimit = 1125899906842624.0; // 2^50, well inside the exact range

inline int64_t roundedBits (double x) noexcept
{
    const double t = x + kRoundingOffset;
    int64_t bits;
    std::memcpy (&bits, &t, sizeof (bits));
    return bits;
}

// The smallest and the largest of n floats (n > 0); a value that is not a number makes lo not
// a number, which no bound check passes.
void rangeOf (const float* v, int n, float& lo, float& hi) noexcept
{
    lo = hi = v[0];
    for (int i = 1; i < n; ++i)
    {
        const float x = v[i];
        lo = x < lo || x != x ? x : lo;
        hi = x > hi ? x : hi;
    }
}

// Up to four free passes side by side: each pass's phase is its own chain of additions, so
// running several at once keeps the processor busy while each addition waits for the one before.
template <bool withMultiplier, int count>
void runFreePasses (WaveOscillator::FreePass* passes, int numSamples) noexcept
{
    double phase[count], size[count], increment[count];
    int64_t mask[count];
    const WaveSegment* table[count];
    const float* multiplier[count];
    float* out[count];
    for (int k = 0; k < count; ++k)
    {
        phase[k] = passes[k].phase;
        size[k] = passes[k].size;
        increment[k] = passes[k].increment;
        mask[k] = passes[k].mask;
        table[k] = passes[k].table;
        multiplier[k] = passes[k].multiplier;
        out[k] = passes[k].out;
    }
    for (int i = 0; i < numSamples; ++i)
        for (int k = 0; k < count; ++k)
        {
            out[k][i] = waveSampleAt (table[k], roundedBits (phase[k] * size[k]) & mask[k]);
            if constexpr (withMultiplier)
                phase[k] = phase[k] + (double)multiplier[k][i] * increment[k];
            else
                phase[k] = phase[k] + increment[k];
        }
    for (int k = 0; k < count; ++k)
        passes[k].phase = phase[k];
}

#pragma GCC push_options
#pragma GCC target("avx2")

// Four free passes in the four lanes of AVX2 vectors: each lane does its pass's double-precision
// multiply and additions exactly as runFreePasses does, then the four table reads are plain loads.
template <bool withMultiplier>
void runFourPassesAvx2 (WaveOscillator::FreePass* passes, int numSamples) noexcept
{
    __m256d phase = _mm256_setr_pd (passes[0].phase, passes[1].phase, passes[2].phase, passes[3].phase);
    const __m256d size = _mm256_setr_pd (passes[0].size, passes[1].size, passes[2].size, passes[3].size);
    const __m256d increment =
        _mm256_setr_pd (passes[0].increment, passes[1].increment, passes[2].increment, passes[3].increment);
    const __m256i mask = _mm256_setr_epi64x (passes[0].mask, passes[1].mask, passes[2].mask, passes[3].mask);
    const __m256d rounding = _mm256_set1_pd (kRoundingOffset);
    const WaveSegment* const table[4] = {passes[0].table, passes[1].table, passes[2].table, passes[3].table};
    const __m256i fractionMask = _mm256_set1_epi64x (31);
    const __m256i exponentBits = _mm256_set1_epi64x (0x4330000000000000ll); // 2^52
    const __m256d twoTo52 = _mm256_set1_pd (4503599627370496.0);
    const __m256d oneOver32 = _mm256_set1_pd (1.0 / 32.0);
    float* const out[4] = {passes[0].out, passes[1].out, passes[2].out, passes[3].out};
    const float* const multiplier[4] = {passes[0].multiplier, passes[1].multiplier, passes[2].multiplier,
                                        passes[3].multiplier};

    for (int i = 0; i < numSamples; ++i)
    {
        alignas (32) int64_t at[4];
        const __m256i sample = _mm256_and_si256 (
            _mm256_castpd_si256 (_mm256_add_pd (_mm256_mul_pd (phase, size), rounding)), mask);
        _mm256_store_si256 ((__m256i*)at, _mm256_srli_epi64 (sample, 5));
        // m / 32 for the sample's place m in its segment: m (0..31) as a double through the bits
        // of 2^52 + m, then scaled by a power of two, both exact.
        const __m256d t = _mm256_mul_pd (
            _mm256_sub_pd (
                _mm256_castsi256_pd (_mm256_or_si256 (_mm256_and_si256 (sample, fractionMask), exponentBits)),
                twoTo52),
            oneOver32);
        if constexpr (withMultiplier)
        {
            const __m128 m =
                _mm_setr_ps (multiplier[0][i], multiplier[1][i], multiplier[2][i], multiplier[3][i]);
            phase = _mm256_add_pd (phase, _mm256_mul_pd (_mm256_cvtps_pd (m), increment));
        }
        else
        {
            phase = _mm256_add_pd (phase, increment);
        }
        // Each lane's segment, its four coefficients turned into one vector per coefficient.
        const __m256d r0 = _mm256_loadu_pd (&table[0][at[0]].c3);
        const __m256d r1 = _mm256_loadu_pd (&table[1][at[1]].c3);
        const __m256d r2 = _mm256_loadu_pd (&table[2][at[2]].c3);
        const __m256d r3 = _mm256_loadu_pd (&table[3][at[3]].c3);
        const __m256d lo01 = _mm256_unpacklo_pd (r0, r1), hi01 = _mm256_unpackhi_pd (r0, r1);
        const __m256d lo23 = _mm256_unpacklo_pd (r2, r3), hi23 = _mm256_unpackhi_pd (r2, r3);
        const __m256d c3 = _mm256_permute2f128_pd (lo01, lo23, 0x20);
        const __m256d c1 = _mm256_permute2f128_pd (lo01, lo23, 0x31);
        const __m256d c2 = _mm256_permute2f128_pd (hi01, hi23, 0x20);
        const __m256d c0 = _mm256_permute2f128_pd (hi01, hi23, 0x31);
        const __m256d v = _mm256_add_pd (
            _mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (_mm256_add_pd (_mm256_mul_pd (c3, t), c2), t), c1),
                           t),
            c0);
        alignas (16) float values[4];
        _mm_store_ps (values, _mm256_cvtpd_ps (v));
        for (int k = 0; k < 4; ++k)
            out[k][i] = values[k];
    }

    alignas (32) double phases[4];
    _mm256_store_pd (phases, phase);
    for (int k = 0; k < 4; ++k)
        passes[k].phase = phases[k];
    _mm256_zeroupper();
}

#pragma GCC pop_options

template <bool withMultiplier>
void runFreePassGroups (WaveOscillator::FreePass* passes, int n, int numSamples) noexcept
{
    int k = 0;
    if (VectorWidth::hasAvx2())
    {
        for (; k + 4 <= n; k += 4)
            runFourPassesAvx2<withMultiplier> (passes + k, numSamples);
    }
    for (; k + 4 <= n; k += 4)
        runFreePasses<withMultiplier, 4> (passes + k, numSamples);
    switch (n - k)
    {
    case 3:
        runFreePasses<withMultiplier, 3> (passes + k, numSamples);
        break;
    case 2:
        runFreePasses<withMultiplier, 2> (passes + k, numSamples);
        break;
    case 1:
        runFreePasses<withMultiplier, 1> (passes + k, numSamples);
        break;
    default:
        break;
    }
}
} // namespace

void WaveOscillator::process (int numSamples) noexcept
{
    FreePass pass;
    if (beginPass (numSamples, pass))
        finishFreePasses (&pass, 1, numSamples);
}

void WaveOscillator::processTogether (WaveOscillator* const* oscillators, int count, int numSamples) noexcept
{
    constexpr int kMaxPasses = 64;
    FreePass plain[kMaxPasses], modulated[kMaxPasses];
    int plainCount = 0, modulatedCount = 0;
    for (int n = 0; n < count; ++n)
    {
        FreePass pass;
        if (!oscillators[n]->beginPass (numSamples, pass))
            continue;
        if (pass.multiplier != nullptr && modulatedCount < kMaxPasses)
            modulated[modulatedCount++] = pass;
        else if (pass.multiplier == nullptr && plainCount < kMaxPasses)
            plain[plainCount++] = pass;
        else
            finishFreePasses (&pass, 1, numSamples);
    }
    runFreePassGroups<false> (plain, plainCount, numSamples);
    runFreePassGroups<true> (modulated, modulatedCount, numSamples);
    for (int k = 0; k < plainCount; ++k)
        plain[k].oscillator->phase = plain[k].phase;
    for (int k = 0; k < modulatedCount; ++k)
        modulated[k].oscillator->phase = modulated[k].phase;
}

void WaveOscillator::finishFreePasses (FreePass* passes, int count, int numSamples) noexcept
{
    for (int k = 0; k < count; ++k)
    {
        if (passes[k].multiplier != nullptr)
            runFreePasses<true, 1> (passes + k, numSamples);
        else
            runFreePasses<false, 1> (passes + k, numSamples);
        passes[k].oscillator->phase = passes[k].phase;
    }
}

bool WaveOscillator::beginPass (int numSamples, FreePass& pass) noexcept
{
    if (numSamples <= 0)
        return false;

    const int type = speedTypeParameter->getStep();

    if (holding)
    {
        if (isOneShotType (type))
        {
            outputSignal->active = true;
            writePosition = outputSignal->data;
            fillHeld (numSamples);
            return false;
        }
        holding = false;
    }

    const double sr = tables->sampleRate;

    if (!shape->active)
    {
        // A wave without points is the constant 0, while the phase keeps moving.
        outputSignal->setConstant (0.0f);
        updateIncrement();
        phase = phase + (double)numSamples * rate / sr;
        rampRemaining = 0;
        return false;
    }

    const bool wasOneShot = oneShot;

    beginBlock (numSamples);
    updateIncrement();
    const int level = mipLevelForRate (rate);
    phase = fractionalPhase (phase);
    const double increment = rate / sr;

    const int size = tables->renderedSize[level];
    const int offset = tables->renderedOffset[level];
    const float* const multiplier =
        rateMultiplier != nullptr && rateMultiplier->active && isSpeedModulatedType (type)
            ? rateMultiplier->data
            : nullptr;
    float* const out = outputSignal->data;

    if (!wasOneShot)
    {
        // The pass rounds phase * size by adding an offset, which is exact while the phase stays
        // within reach; the phase only grows, so its start and end bound it.
        double largestStep = increment;
        bool reachable = increment >= 0.0;
        if (multiplier != nullptr)
        {
            float lo, hi;
            rangeOf (multiplier, numSamples, lo, hi);
            reachable = reachable && lo >= 0.0f && hi <= 1.0e6f;
            largestStep = (double)hi * increment;
        }
        const double reach = (std::abs (phase) + (double)numSamples * largestStep) * (double)size;
        if (reachable && reach < kRoundingLimit)
        {
            pass.oscillator = this;
            pass.phase = phase;
            pass.size = (double)size;
            pass.increment = increment;
            pass.mask = size - 1;
            pass.table = segmentData + (offset >> 5);
            pass.multiplier = multiplier;
            pass.out = out;
            return true;
        }

        for (int i = 0; i < numSamples; ++i)
        {
            out[i] = lookup (phase, size, offset);
            phase = phase + (multiplier != nullptr ? (double)multiplier[i] * increment : increment);
        }
        return false;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        out[i] = lookup (phase, size, offset);
        phase = phase + (multiplier != nullptr ? (double)multiplier[i] * increment : increment);
        if (phase >= oneShotEnd)
        {
            // The pass ends on this sample: glide from it to the held value in 0.2 s.
            const float held = heldValue();
            rampRemaining = std::max ((int32_t)(0.2f * tables->sampleRateFloat), (int32_t)1);
            rampValue = out[i];
            rampStep = (held - out[i]) / (float)rampRemaining;
            writePosition = out + i + 1;
            fillHeld (numSamples - i - 1);
            holding = true;
            break;
        }
    }
    return false;
}

} // namespace tw
