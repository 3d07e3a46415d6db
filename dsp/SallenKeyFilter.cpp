#include "dsp/SallenKeyFilter.h"

#include "dsp/Filter.h"
#include "dsp/LibraryExp.h"
#include "dsp/ToneConstants.h"
#include "dsp/VectorWidth.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <emmintrin.h>

namespace tw
{

double softResonanceSaturation (double s2, double amount) noexcept
{
    const double u = std::fabs ((s2 + 0.08) * amount);
    if (u >= 3.0)
        return 0.9892117240840131 / u;
    return 1.0 / (0.37011709966 * (u * u) + 1.1605589854) + 0.1071000671;
}

double hardResonanceSaturation (double s2) noexcept
{
    const double v = s2 + 0.08;
    const double magnitude = std::fabs (v);
    if (magnitude < 0.8)
        return 1.0;
    return std::fabs ((1.0 - 0.03999999999999998 / (magnitude - 0.6000000000000001)) / v);
}

namespace
{
enum class SallenKeyResponse
{
    LowPass,
    HighPass,
    BandPass,
    Notch
};

// Both channels of a stage run side by side in the two lanes of one SSE2 vector: every lane does
// the same double-precision operations in the same order as the one-channel formulas, so each
// lane's result is bit for bit what that channel alone would give.
[[gnu::always_inline]] inline __m128d lanes (double v) noexcept
{
    return _mm_set1_pd (v);
}

[[gnu::always_inline]] inline __m128d absOf (__m128d v) noexcept
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), v);
}

[[gnu::always_inline]] inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

// softResonanceSaturation for both lanes: each lane takes its own piece; the far piece (large
// states only) is computed only when a lane needs it. u u is w w (the same product whatever w's
// sign), which keeps the absolute value off the chain through s2.
[[gnu::always_inline]] inline __m128d softSaturation (__m128d s2, __m128d amount) noexcept
{
    const __m128d w = _mm_mul_pd (_mm_add_pd (s2, lanes (0.08)), amount);
    const __m128d near = _mm_add_pd (
        _mm_div_pd (lanes (1.0),
                    _mm_add_pd (_mm_mul_pd (lanes (0.37011709966), _mm_mul_pd (w, w)), lanes (1.1605589854))),
        lanes (0.1071000671));
    const __m128d u = absOf (w);
    const __m128d isFar = _mm_cmpge_pd (u, lanes (3.0));
    return select (isFar, _mm_div_pd (lanes (0.9892117240840131), u), near);
}

// hardResonanceSaturation for both lanes; small states (the common case) skip the divisions.
[[gnu::always_inline]] inline __m128d hardSaturation (__m128d s2) noexcept
{
    const __m128d v = _mm_add_pd (s2, lanes (0.08));
    const __m128d magnitude = absOf (v);
    const __m128d small = _mm_cmplt_pd (magnitude, lanes (0.8));
    if (_mm_movemask_pd (small) == 3)
        return lanes (1.0);
    const __m128d falling = absOf (
        _mm_div_pd (_mm_sub_pd (lanes (1.0), _mm_div_pd (lanes (0.03999999999999998),
                                                         _mm_sub_pd (magnitude, lanes (0.6000000000000001)))),
                    v));
    return select (small, lanes (1.0), falling);
}

// The per-sample coefficients of one filter's sub-block, each only computed when the cutoff or
// the resonance differs from the previous sample's. The resonance's go in a pass ahead of the
// stages' loop; the cutoff's too, unless the loop can compute them as it goes without calling
// anything (libraryExp): a call would make the loop keep its states in memory.
struct CoefficientPass
{
    const float* cutoff;
    const float* resonance;
    SallenKeyResponse response;
    bool twoStages;
    double omegaHalf;
    FilterScratch* out; // g, D, K1, K2, G, A, c1 in its lanes

    double g = 0.0, D = 0.0, G = 0.0, A = 0.0, c1 = 0.0;
    float lastCutoff = 0.0f;

    void resonancePass (int numSamples) const noexcept
    {
        double K1 = 0.0, K2 = 0.0;
        float lastResonance = 0.0f;
        for (int i = 0; i < numSamples; ++i)
        {
            const float r = resonance[i];
            if (i == 0 || !(r == lastResonance))
            {
                lastResonance = r;
                if (response == SallenKeyResponse::Notch)
                {
                    const float rc = std::clamp (r, 0.0f, 1.0f);
                    K1 = 2.0f * (rc * rc);
                    K2 = K1;
                }
                else
                {
                    K1 = 2.069f * ::powf (std::clamp (r, 0.0f, 1.0f), 0.2f);
                    if (twoStages)
                        K2 = 2.069f * ::powf (std::clamp (0.1f * r, 0.0f, 1.0f), 0.2f);
                }
            }
            out->lanes[2][i] = K1;
            out->lanes[3][i] = K2;
        }
    }

    double exponentOf (int i) const noexcept { return (double)cutoff[i] * kToneConstants.cutoffExponent; }

    // Whether every cutoff of the sub-block has its exponential in libraryExp's range, with a
    // margin: 1e-15 <= |c| <= 80 gives 2^-54 < |c cutoffExponent| < 512 (a not-a-number fails).
    bool cutoffsInExpRange (int numSamples) const noexcept
    {
        const __m128 lo = _mm_set1_ps (1.0e-15f), hi = _mm_set1_ps (80.0f), sign = _mm_set1_ps (-0.0f);
        __m128 inside = _mm_castsi128_ps (_mm_set1_epi32 (-1));
        int i = 0;
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m128 a = _mm_andnot_ps (sign, _mm_loadu_ps (cutoff + i));
            inside = _mm_and_ps (inside, _mm_and_ps (_mm_cmpge_ps (a, lo), _mm_cmple_ps (a, hi)));
        }
        bool all = _mm_movemask_ps (inside) == 15;
        for (; i < numSamples; ++i)
        {
            const float a = std::fabs (cutoff[i]);
            all = all && a >= 1.0e-15f && a <= 80.0f;
        }
        return all;
    }

    // g, D, G, A and c1 of sample i, from g as they always are.
    [[gnu::always_inline]] inline void fromG (double gain) noexcept
    {
        g = gain;
        D = 1.0 / (1.0 + g);
        G = g * D;
        A = G * G - G;
        switch (response)
        {
        case SallenKeyResponse::LowPass:
            c1 = G * G;
            break;
        case SallenKeyResponse::HighPass:
            c1 = (1.0 - G) * (1.0 - G);
            break;
        case SallenKeyResponse::BandPass:
            c1 = G - G * G;
            break;
        case SallenKeyResponse::Notch:
            c1 = 2.0 * A + 1.0;
            break;
        }
    }

    [[gnu::always_inline]] inline void write (int i) const noexcept
    {
        out->lanes[0][i] = g;
        out->lanes[1][i] = D;
        out->lanes[4][i] = G;
        out->lanes[5][i] = A;
        out->lanes[6][i] = c1;
    }

    void cutoffPass (int numSamples) noexcept
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float c = cutoff[i];
            if (i == 0 || !(c == lastCutoff))
            {
                lastCutoff = c;
                fromG (omegaHalf * std::exp (exponentOf (i)));
            }
            write (i);
        }
    }

    // Sample i's, in the stages' loop: only where libraryExpMatches() and cutoffsInExpRange.
    // Computed for every sample, changed or not: the same values, with no branch to mispredict
    // where the cutoff only sometimes holds still.
    __attribute__ ((target ("avx2,fma"), always_inline)) inline void cutoffAt (int i) noexcept
    {
        fromG (omegaHalf * libraryExp (exponentOf (i)));
        write (i);
    }
};

// One filter's Sallen-Key run over a sub-block: its buffers, coefficients and stage states.
struct SallenKeyRun
{
    const float* driveGain;
    const float* inL;
    const float* inR;
    float* outL;
    float* outR;
    const FilterScratch* k; // g, D, K1, K2, G, A, c1 per sample
    CoefficientPass coefficients;
    SallenKeyStage* stage1;
    SallenKeyStage* stage2;
    double c2, c3; // fixed by the response

    __m128d s1a, s2a, s1b, s2b; // stage 1 and stage 2 states, left and right
    __m128d amount1, amount2;   // the Soft saturation amounts
    __m128d c2v, c3v;
    bool c3IsZero;

    [[gnu::always_inline]] inline void load() noexcept
    {
        s1a = _mm_setr_pd (stage1->leftS1, stage1->rightS1);
        s2a = _mm_setr_pd (stage1->leftS2, stage1->rightS2);
        s1b = _mm_setr_pd (stage2->leftS1, stage2->rightS1);
        s2b = _mm_setr_pd (stage2->leftS2, stage2->rightS2);
        amount1 = lanes (stage1->distortionAmount);
        amount2 = lanes (stage2->distortionAmount);
        c2v = lanes (c2);
        c3v = lanes (c3);
        c3IsZero = c3 == 0.0;
    }

    template <bool twoStages> [[gnu::always_inline]] inline void store (int numSamples) noexcept
    {
        _mm_storel_pd (&stage1->leftS1, s1a);
        _mm_storeh_pd (&stage1->rightS1, s1a);
        _mm_storel_pd (&stage1->leftS2, s2a);
        _mm_storeh_pd (&stage1->rightS2, s2a);
        if (numSamples > 0)
            stage1->feedbackGain = k->lanes[2][numSamples - 1];
        if constexpr (twoStages)
        {
            _mm_storel_pd (&stage2->leftS1, s1b);
            _mm_storeh_pd (&stage2->rightS1, s1b);
            _mm_storel_pd (&stage2->leftS2, s2b);
            _mm_storeh_pd (&stage2->rightS2, s2b);
            if (numSamples > 0)
                stage2->feedbackGain = k->lanes[3][numSamples - 1];
        }
    }

    // A sample's coefficients and the input's products with the response's constants, which stay
    // the same over the sample's sub-steps.
    struct Coefficients
    {
        __m128d g, D, G, A, c1In, c2In, c3In;
        bool exactZeroNeeded; // c3 In may be -0 or not a number: see subStep
    };

    [[gnu::always_inline]] inline Coefficients coefficientsOf (int i, __m128d in) const noexcept
    {
        Coefficients c;
        c.g = _mm_load1_pd (&k->lanes[0][i]);
        c.D = _mm_load1_pd (&k->lanes[1][i]);
        c.G = _mm_load1_pd (&k->lanes[4][i]);
        c.A = _mm_load1_pd (&k->lanes[5][i]);
        c.c1In = _mm_mul_pd (_mm_load1_pd (&k->lanes[6][i]), in);
        c.c2In = _mm_mul_pd (c2v, in);
        c.c3In = _mm_mul_pd (c3v, in);
        c.exactZeroNeeded = !c3IsZero;
        return c;
    }

    // One sub-step of a stage on both channels. The longest chain runs from s2 through the
    // saturation's division and y's division back to s2; nothing else waits on it.
    template <bool hard>
    [[gnu::always_inline]] inline __m128d subStep (__m128d& s1, __m128d& s2, const Coefficients& c,
                                                   __m128d baseGain, __m128d amount) const noexcept
    {
        __m128d sat;
        if constexpr (hard)
            sat = hardSaturation (s2);
        else
            sat = softSaturation (s2, amount);
        const __m128d fb = _mm_mul_pd (baseGain, sat);
        const __m128d y =
            _mm_div_pd (_mm_add_pd (_mm_mul_pd (_mm_add_pd (s2, _mm_mul_pd (c.G, s1)), c.D), c.c1In),
                        _mm_add_pd (lanes (1.0), _mm_mul_pd (c.A, fb)));
        const __m128d v =
            _mm_mul_pd (_mm_add_pd (s1, _mm_mul_pd (_mm_sub_pd (c.c2In, _mm_mul_pd (fb, y)), c.g)), c.D);
        s1 = _mm_sub_pd (_mm_mul_pd (lanes (2.0), v), s1);
        // y - c3 In: where c3 is 0, c3 In is a zero and the subtraction gives y itself, except
        // -0 - -0 (+0) and a non-finite input (not a number). Those rare samples take the full
        // form; the others skip one operation of the chain.
        if (c.exactZeroNeeded)
        {
            s2 = _mm_sub_pd (_mm_mul_pd (lanes (2.0), _mm_sub_pd (y, c.c3In)), s2);
        }
        else
        {
            const __m128d rare =
                _mm_or_pd (_mm_cmpeq_pd (y, _mm_setzero_pd()), _mm_cmpunord_pd (c.c3In, c.c3In));
            if (_mm_movemask_pd (rare) != 0)
                s2 = _mm_sub_pd (_mm_mul_pd (lanes (2.0), _mm_sub_pd (y, c.c3In)), s2);
            else
                s2 = _mm_sub_pd (_mm_mul_pd (lanes (2.0), y), s2);
        }
        return y;
    }

    // Sample i. Stage 1 takes two sub-steps on the driven input. Stage 2 of the 24 dB types
    // takes its two on stage 1's result one sample behind, in the same iteration: nothing within
    // an iteration then waits for another stage, and each stage still does, sample by sample,
    // exactly what it would alone. finish() runs stage 2's last sample.
    template <bool twoStages, bool hard> [[gnu::always_inline]] inline void sample (int i) noexcept
    {
        const __m128 d = _mm_set1_ps (driveGain[i]);
        const __m128d in = _mm_cvtps_pd (_mm_mul_ps (_mm_setr_ps (inL[i], inR[i], 0.0f, 0.0f), d));

        const Coefficients c = coefficientsOf (i, in);
        const __m128d k1 = _mm_load1_pd (&k->lanes[2][i]);
        subStep<hard> (s1a, s2a, c, k1, amount1);
        const __m128d y = subStep<hard> (s1a, s2a, c, k1, amount1);
        if constexpr (twoStages)
        {
            if (i > 0)
                secondStage<hard> (i - 1);
            stage1Output = y;
        }
        else
        {
            write (i, y, d);
        }
    }

    // A sample's work in halves, each one sub-step of each stage, so that two filters can take
    // turns at every sub-step: each filter's next sub-step is then near in the instruction stream
    // while the other's waits on its divisions. Stage 2 works one sample behind, as in sample().
    struct Step
    {
        __m128 d;
        Coefficients c, c2;
        __m128d k1, k2;
        bool second;
    };

    template <bool twoStages> [[gnu::always_inline]] inline Step begin (int i) const noexcept
    {
        Step s;
        s.d = _mm_set1_ps (driveGain[i]);
        const __m128d in = _mm_cvtps_pd (_mm_mul_ps (_mm_setr_ps (inL[i], inR[i], 0.0f, 0.0f), s.d));
        s.c = coefficientsOf (i, in);
        s.k1 = _mm_load1_pd (&k->lanes[2][i]);
        s.second = false;
        if constexpr (twoStages)
        {
            s.second = i > 0;
            if (s.second)
            {
                s.c2 = coefficientsOf (i - 1, stage1Output);
                s.k2 = _mm_load1_pd (&k->lanes[3][i - 1]);
            }
        }
        return s;
    }

    template <bool twoStages, bool hard>
    [[gnu::always_inline]] inline void half (const Step& s, __m128d& y1, __m128d& y2) noexcept
    {
        y1 = subStep<hard> (s1a, s2a, s.c, s.k1, amount1);
        if constexpr (twoStages)
            if (s.second)
                y2 = subStep<hard> (s1b, s2b, s.c2, s.k2, amount2);
    }

    template <bool twoStages>
    [[gnu::always_inline]] inline void end (int i, const Step& s, __m128d y1, __m128d y2) noexcept
    {
        if constexpr (twoStages)
        {
            if (s.second)
                write (i - 1, y2, _mm_set1_ps (driveGain[i - 1]));
            stage1Output = y1;
        }
        else
        {
            write (i, y1, s.d);
        }
    }

    template <bool twoStages, bool hard> [[gnu::always_inline]] inline void finish (int numSamples) noexcept
    {
        if constexpr (twoStages)
            if (numSamples > 0)
                secondStage<hard> (numSamples - 1);
    }

    __m128d stage1Output; // stage 1's result of the previous sample

private:
    template <bool hard> [[gnu::always_inline]] inline void secondStage (int i) noexcept
    {
        const __m128d k2 = _mm_load1_pd (&k->lanes[3][i]);
        const Coefficients c = coefficientsOf (i, stage1Output);
        subStep<hard> (s1b, s2b, c, k2, amount2);
        write (i, subStep<hard> (s1b, s2b, c, k2, amount2), _mm_set1_ps (driveGain[i]));
    }

    [[gnu::always_inline]] inline void write (int i, __m128d y, __m128 d) noexcept
    {
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_div_ps (_mm_cvtpd_ps (y), d));
        outL[i] = out[0];
        outR[i] = out[1];
    }
};

template <bool twoStages, bool hard> void runOne (SallenKeyRun& run, int numSamples) noexcept
{
    run.coefficients.resonancePass (numSamples);
    run.coefficients.cutoffPass (numSamples);
    SallenKeyRun a = run;
    a.load();
    for (int i = 0; i < numSamples; ++i)
        a.sample<twoStages, hard> (i);
    a.finish<twoStages, hard> (numSamples);
    a.store<twoStages> (numSamples);
}

// Sample i of two filters, taking turns at every sub-step.
template <bool twoA, bool hardA, bool twoB, bool hardB>
[[gnu::always_inline]] inline void pairSample (SallenKeyRun& a, SallenKeyRun& b, int i) noexcept
{
    const auto sa = a.begin<twoA> (i);
    const auto sb = b.begin<twoB> (i);
    __m128d ya1, ya2 = _mm_setzero_pd(), yb1, yb2 = _mm_setzero_pd();
    a.half<twoA, hardA> (sa, ya1, ya2);
    b.half<twoB, hardB> (sb, yb1, yb2);
    a.half<twoA, hardA> (sa, ya1, ya2);
    b.half<twoB, hardB> (sb, yb1, yb2);
    a.end<twoA> (i, sa, ya1, ya2);
    b.end<twoB> (i, sb, yb1, yb2);
}

// Two filters that do not depend on each other, interleaved sample by sample: each one's chain
// of sub-steps waits on its own divisions, so the processor works on the other meanwhile.
template <bool twoA, bool hardA, bool twoB, bool hardB>
void runPair (SallenKeyRun& runA, SallenKeyRun& runB, int numSamples) noexcept
{
    runA.coefficients.resonancePass (numSamples);
    runA.coefficients.cutoffPass (numSamples);
    runB.coefficients.resonancePass (numSamples);
    runB.coefficients.cutoffPass (numSamples);
    SallenKeyRun a = runA;
    SallenKeyRun b = runB;
    a.load();
    b.load();
    for (int i = 0; i < numSamples; ++i)
    {
        pairSample<twoA, hardA, twoB, hardB> (a, b, i);
    }
    a.finish<twoA, hardA> (numSamples);
    b.finish<twoB, hardB> (numSamples);
    a.store<twoA> (numSamples);
    b.store<twoB> (numSamples);
}

// The same with the cutoff's coefficients computed in the loop, sample i + 1's while sample i
// runs: they do not depend on the stages, so the processor works on them while the stages' chain
// of sub-steps waits on its divisions.
template <bool twoStages, bool hard>
__attribute__ ((target ("avx2,fma"))) void runOneInlineExp (SallenKeyRun& run, int numSamples) noexcept
{
    run.coefficients.resonancePass (numSamples);
    SallenKeyRun a = run;
    a.load();
    if (numSamples > 0)
        a.coefficients.cutoffAt (0);
    for (int i = 0; i < numSamples; ++i)
    {
        if (i + 1 < numSamples)
            a.coefficients.cutoffAt (i + 1);
        a.sample<twoStages, hard> (i);
    }
    a.finish<twoStages, hard> (numSamples);
    a.store<twoStages> (numSamples);
}

template <bool twoA, bool hardA, bool twoB, bool hardB>
__attribute__ ((target ("avx2,fma"))) void runPairInlineExp (SallenKeyRun& runA, SallenKeyRun& runB,
                                                             int numSamples) noexcept
{
    runA.coefficients.resonancePass (numSamples);
    runB.coefficients.resonancePass (numSamples);
    SallenKeyRun a = runA;
    SallenKeyRun b = runB;
    a.load();
    b.load();
    if (numSamples > 0)
    {
        a.coefficients.cutoffAt (0);
        b.coefficients.cutoffAt (0);
    }
    for (int i = 0; i < numSamples; ++i)
    {
        if (i + 1 < numSamples)
        {
            a.coefficients.cutoffAt (i + 1);
            b.coefficients.cutoffAt (i + 1);
        }
        pairSample<twoA, hardA, twoB, hardB> (a, b, i);
    }
    a.finish<twoA, hardA> (numSamples);
    b.finish<twoB, hardB> (numSamples);
    a.store<twoA> (numSamples);
    b.store<twoB> (numSamples);
}

using RunOne = void (*) (SallenKeyRun&, int) noexcept;
using RunPair = void (*) (SallenKeyRun&, SallenKeyRun&, int) noexcept;

// Indexed by 2 * twoStages + hard.
constexpr RunOne kRunOne[4] = {&runOne<false, false>, &runOne<false, true>, &runOne<true, false>,
                               &runOne<true, true>};
constexpr RunOne kRunOneInlineExp[4] = {&runOneInlineExp<false, false>, &runOneInlineExp<false, true>,
                                        &runOneInlineExp<true, false>, &runOneInlineExp<true, true>};

template <bool twoA, bool hardA> constexpr std::array<RunPair, 4> pairsWith()
{
    return {&runPair<twoA, hardA, false, false>, &runPair<twoA, hardA, false, true>,
            &runPair<twoA, hardA, true, false>, &runPair<twoA, hardA, true, true>};
}

template <bool twoA, bool hardA> constexpr std::array<RunPair, 4> inlineExpPairsWith()
{
    return {&runPairInlineExp<twoA, hardA, false, false>, &runPairInlineExp<twoA, hardA, false, true>,
            &runPairInlineExp<twoA, hardA, true, false>, &runPairInlineExp<twoA, hardA, true, true>};
}

constexpr std::array<RunPair, 4> kRunPair[4] = {pairsWith<false, false>(), pairsWith<false, true>(),
                                                pairsWith<true, false>(), pairsWith<true, true>()};
constexpr std::array<RunPair, 4> kRunPairInlineExp[4] = {
    inlineExpPairsWith<false, false>(), inlineExpPairsWith<false, true>(), inlineExpPairsWith<true, false>(),
    inlineExpPairsWith<true, true>()};

// Whether a run's loop may compute its cutoff's coefficients itself.
bool inlineExpFor (const SallenKeyRun& run, int numSamples) noexcept
{
    return libraryExpMatches() && VectorWidth::hasAvx2() && run.coefficients.cutoffsInExpRange (numSamples);
}
} // namespace

struct Filter::SallenKeySetup
{
    SallenKeyRun run;
    int kind; // 2 * twoStages + hard
};

bool Filter::prepareSallenKey (int numSamples, FilterType filterType, SallenKeySetup& setup) noexcept
{
    const int modeStep = distortionMode->getStep();
    if (modeStep != (int)ResonanceDistortionMode::Soft && modeStep != (int)ResonanceDistortionMode::Hard)
        return false;
    const bool hard = modeStep == (int)ResonanceDistortionMode::Hard;

    cutoff->expand (numSamples);
    resonance->expand (numSamples);

    // Drive gain (2v)^4: 1 at Drive 0.5, 16 at Drive 1. High resonance raises a small gain so the
    // saturating feedback keeps its character near self-oscillation.
    const float r0 = resonance->data[0];
    const float v = drive->get();
    float d4 = 2.0f * v;
    d4 = d4 * d4;
    d4 = d4 * d4;
    float e = 0.0f;
    if (hard)
    {
        if (r0 > 0.72f && d4 < 1.0f)
            d4 = d4 + (r0 - 0.72f) * (1.0f - d4) / (1.0f - 0.72f);
    }
    else
    {
        if (r0 > 0.96f && d4 < 0.16777216f)
            d4 = d4 + (r0 - 0.96f) * (0.16777216f - d4) / (1.0f - 0.96f);
        e = 2.0f * resonanceDistortion->get();
        if (r0 > 0.96f && e < 0.32f)
            e = e + (r0 - 0.96f) * (0.32f - e) / (1.0f - 0.96f);
    }

    driveSignal->setConstant (std::max (0.001f, d4));
    driveSmoother.process (numSamples);
    driveSignal->expand (numSamples);

    const bool twoStages = filterType >= FilterType::SallenKey24Lp;
    if (!hard)
    {
        sallenKeyStage1.distortionAmount = std::max (0.01, (double)e * sallenKeyStage1.distortionScale);
        if (twoStages)
            sallenKeyStage2.distortionAmount = std::max (0.01, (double)e * sallenKeyStage2.distortionScale);
    }

    const auto response = (SallenKeyResponse)(((int)filterType - (int)FilterType::SallenKey12Lp) % 4);
    auto& run = setup.run;
    run.coefficients.cutoff = cutoff->data;
    run.coefficients.resonance = resonance->data;
    run.coefficients.response = response;
    run.coefficients.twoStages = twoStages;
    run.coefficients.omegaHalf = tables->cutoffOmegaHalf;
    run.coefficients.out = &scratch;
    run.driveGain = driveSignal->data;
    run.k = &scratch;
    run.inL = inputBlock->left;
    run.inR = inputBlock->right;
    run.outL = outputBlock->left;
    run.outR = outputBlock->right;
    run.stage1 = &sallenKeyStage1;
    run.stage2 = &sallenKeyStage2;
    run.c2 = response == SallenKeyResponse::BandPass ? -1.0
             : response == SallenKeyResponse::Notch  ? 2.0
                                                     : 1.0;
    run.c3 = response == SallenKeyResponse::HighPass || response == SallenKeyResponse::Notch ? 1.0 : 0.0;
    setup.kind = 2 * (twoStages ? 1 : 0) + (hard ? 1 : 0);
    return true;
}

void Filter::processSallenKey (int numSamples, FilterType filterType) noexcept
{
    SallenKeySetup setup;
    if (prepareSallenKey (numSamples, filterType, setup))
        (inlineExpFor (setup.run, numSamples) ? kRunOneInlineExp : kRunOne)[setup.kind](setup.run,
                                                                                        numSamples);
}

void Filter::processPair (Filter& first, Filter& second, int numSamples) noexcept
{
    const auto firstType = first.currentType();
    const auto secondType = second.currentType();
    if (!isSallenKeyType (firstType) || !isSallenKeyType (secondType) ||
        first.outputBlock == second.inputBlock || second.outputBlock == first.inputBlock)
    {
        first.process (numSamples);
        second.process (numSamples);
        return;
    }

    first.outputBlock->active = true;
    SallenKeySetup a;
    const bool firstRuns = first.prepareSallenKey (numSamples, firstType, a);
    second.outputBlock->active = true;
    SallenKeySetup b;
    const bool secondRuns = second.prepareSallenKey (numSamples, secondType, b);

    if (firstRuns && secondRuns)
    {
        const bool inlineExp = inlineExpFor (a.run, numSamples) && inlineExpFor (b.run, numSamples);
        (inlineExp ? kRunPairInlineExp : kRunPair)[a.kind][(size_t)b.kind](a.run, b.run, numSamples);
    }
    else if (firstRuns)
        (inlineExpFor (a.run, numSamples) ? kRunOneInlineExp : kRunOne)[a.kind](a.run, numSamples);
    else if (secondRuns)
        (inlineExpFor (b.run, numSamples) ? kRunOneInlineExp : kRunOne)[b.kind](b.run, numSamples);
}

} // namespace tw
