#include "dsp/SallenKeyFilter.h"

#include "dsp/Filter.h"
#include "dsp/ToneConstants.h"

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
inline __m128d lanes (double v) noexcept
{
    return _mm_set1_pd (v);
}

inline __m128d absOf (__m128d v) noexcept
{
    return _mm_andnot_pd (_mm_set1_pd (-0.0), v);
}

inline __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
}

// softResonanceSaturation for both lanes: each lane takes its own piece; the far piece (large
// states only) is computed only when a lane needs it.
inline __m128d softSaturation (__m128d s2, __m128d amount) noexcept
{
    const __m128d u = absOf (_mm_mul_pd (_mm_add_pd (s2, lanes (0.08)), amount));
    const __m128d near = _mm_add_pd (
        _mm_div_pd (lanes (1.0),
                    _mm_add_pd (_mm_mul_pd (lanes (0.37011709966), _mm_mul_pd (u, u)), lanes (1.1605589854))),
        lanes (0.1071000671));
    const __m128d isFar = _mm_cmpge_pd (u, lanes (3.0));
    if (_mm_movemask_pd (isFar) == 0)
        return near;
    return select (isFar, _mm_div_pd (lanes (0.9892117240840131), u), near);
}

// hardResonanceSaturation for both lanes; small states (the common case) skip the divisions.
inline __m128d hardSaturation (__m128d s2) noexcept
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
// the resonance differs from the previous sample's. The stages' loop asks for sample i + 1's
// while it runs sample i: they do not depend on the stages, so the processor works on them while
// the stages' chain of sub-steps waits on its divisions.
struct CoefficientCursor
{
    const float* cutoff;
    const float* resonance;
    SallenKeyResponse response;
    bool twoStages;
    double omegaHalf;
    FilterScratch* out; // g, D, K1, K2 in its lanes

    double g = 0.0, D = 0.0, K1 = 0.0, K2 = 0.0;
    float lastCutoff = 0.0f, lastResonance = 0.0f;

    inline void compute (int i) noexcept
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

        const float c = cutoff[i];
        if (i == 0 || !(c == lastCutoff))
        {
            lastCutoff = c;
            g = omegaHalf * std::exp ((double)c * kToneConstants.cutoffExponent);
            D = 1.0 / (1.0 + g);
        }

        out->lanes[0][i] = g;
        out->lanes[1][i] = D;
        out->lanes[2][i] = K1;
        out->lanes[3][i] = K2;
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
    const FilterScratch* k; // g, D, K1, K2 per sample
    SallenKeyResponse response;
    CoefficientCursor coefficients;
    SallenKeyStage* stage1;
    SallenKeyStage* stage2;
    double c2, c3; // fixed by the response

    __m128d s1a, s2a, s1b, s2b; // stage 1 and stage 2 states, left and right
    __m128d amount1, amount2;   // the Soft saturation amounts

    void load() noexcept
    {
        s1a = _mm_setr_pd (stage1->leftS1, stage1->rightS1);
        s2a = _mm_setr_pd (stage1->leftS2, stage1->rightS2);
        s1b = _mm_setr_pd (stage2->leftS1, stage2->rightS1);
        s2b = _mm_setr_pd (stage2->leftS2, stage2->rightS2);
        amount1 = lanes (stage1->distortionAmount);
        amount2 = lanes (stage2->distortionAmount);
    }

    template <bool twoStages> void store (int numSamples) noexcept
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

    // A sample's coefficients: g and D from the pass, the rest from them as they always are.
    struct Coefficients
    {
        __m128d g, D, G, A, c1;
    };

    inline Coefficients coefficientsOf (int i) const noexcept
    {
        const double g = k->lanes[0][i], D = k->lanes[1][i];
        const double G = g * D;
        const double A = G * G - G;
        double c1 = 0.0;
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
        return {lanes (g), lanes (D), lanes (G), lanes (A), lanes (c1)};
    }

    // One sub-step of a stage on both channels.
    template <bool hard>
    inline __m128d subStep (__m128d& s1, __m128d& s2, __m128d in, __m128d baseGain, __m128d amount,
                            const Coefficients& c) const noexcept
    {
        __m128d sat;
        if constexpr (hard)
            sat = hardSaturation (s2);
        else
            sat = softSaturation (s2, amount);
        const __m128d fb = _mm_mul_pd (baseGain, sat);
        const __m128d y = _mm_div_pd (
            _mm_add_pd (_mm_mul_pd (_mm_add_pd (s2, _mm_mul_pd (c.G, s1)), c.D), _mm_mul_pd (c.c1, in)),
            _mm_add_pd (lanes (1.0), _mm_mul_pd (c.A, fb)));
        const __m128d v = _mm_mul_pd (
            _mm_add_pd (s1, _mm_mul_pd (_mm_sub_pd (_mm_mul_pd (lanes (c2), in), _mm_mul_pd (fb, y)), c.g)),
            c.D);
        s1 = _mm_sub_pd (_mm_mul_pd (lanes (2.0), v), s1);
        s2 = _mm_sub_pd (_mm_mul_pd (lanes (2.0), _mm_sub_pd (y, _mm_mul_pd (lanes (c3), in))), s2);
        return y;
    }

    // Sample i. Stage 1 takes two sub-steps on the driven input. Stage 2 of the 24 dB types
    // takes its two on stage 1's result one sample behind, in the same iteration: nothing within
    // an iteration then waits for another stage, and each stage still does, sample by sample,
    // exactly what it would alone. finish() runs stage 2's last sample.
    template <bool twoStages, bool hard> inline void sample (int i) noexcept
    {
        const __m128 d = _mm_set1_ps (driveGain[i]);
        const __m128d in = _mm_cvtps_pd (_mm_mul_ps (_mm_setr_ps (inL[i], inR[i], 0.0f, 0.0f), d));

        const Coefficients c = coefficientsOf (i);
        const __m128d k1 = lanes (k->lanes[2][i]);
        subStep<hard> (s1a, s2a, in, k1, amount1, c);
        const __m128d y = subStep<hard> (s1a, s2a, in, k1, amount1, c);
        if constexpr (twoStages)
        {
            if (i > 0)
                secondStage<hard> (i - 1);
            stage1Output = y;
            stage1Coefficients = c;
        }
        else
        {
            write (i, y, d);
        }
    }

    template <bool twoStages, bool hard> inline void finish (int numSamples) noexcept
    {
        if constexpr (twoStages)
            if (numSamples > 0)
                secondStage<hard> (numSamples - 1);
    }

    __m128d stage1Output;            // stage 1's result of the previous sample
    Coefficients stage1Coefficients; // and that sample's coefficients

private:
    template <bool hard> inline void secondStage (int i) noexcept
    {
        const __m128d k2 = lanes (k->lanes[3][i]);
        const __m128d stageInput = stage1Output;
        subStep<hard> (s1b, s2b, stageInput, k2, amount2, stage1Coefficients);
        write (i, subStep<hard> (s1b, s2b, stageInput, k2, amount2, stage1Coefficients),
               _mm_set1_ps (driveGain[i]));
    }

    inline void write (int i, __m128d y, __m128 d) noexcept
    {
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_div_ps (_mm_cvtpd_ps (y), d));
        outL[i] = out[0];
        outR[i] = out[1];
    }
};

template <bool twoStages, bool hard> void runOne (SallenKeyRun& run, int numSamples) noexcept
{
    SallenKeyRun a = run;
    a.load();
    if (numSamples > 0)
        a.coefficients.compute (0);
    for (int i = 0; i < numSamples; ++i)
    {
        if (i + 1 < numSamples)
            a.coefficients.compute (i + 1);
        a.sample<twoStages, hard> (i);
    }
    a.finish<twoStages, hard> (numSamples);
    a.store<twoStages> (numSamples);
}

// Two filters that do not depend on each other, interleaved sample by sample: each one's chain
// of sub-steps waits on its own divisions, so the processor works on the other meanwhile.
template <bool twoA, bool hardA, bool twoB, bool hardB>
void runPair (SallenKeyRun& runA, SallenKeyRun& runB, int numSamples) noexcept
{
    SallenKeyRun a = runA;
    SallenKeyRun b = runB;
    a.load();
    b.load();
    if (numSamples > 0)
    {
        a.coefficients.compute (0);
        b.coefficients.compute (0);
    }
    for (int i = 0; i < numSamples; ++i)
    {
        if (i + 1 < numSamples)
        {
            a.coefficients.compute (i + 1);
            b.coefficients.compute (i + 1);
        }
        a.sample<twoA, hardA> (i);
        b.sample<twoB, hardB> (i);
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

template <bool twoA, bool hardA> constexpr std::array<RunPair, 4> pairsWith()
{
    return {&runPair<twoA, hardA, false, false>, &runPair<twoA, hardA, false, true>,
            &runPair<twoA, hardA, true, false>, &runPair<twoA, hardA, true, true>};
}

constexpr std::array<RunPair, 4> kRunPair[4] = {pairsWith<false, false>(), pairsWith<false, true>(),
                                                pairsWith<true, false>(), pairsWith<true, true>()};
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
    run.response = response;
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
        kRunOne[setup.kind](setup.run, numSamples);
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
        kRunPair[a.kind][(size_t)b.kind](a.run, b.run, numSamples);
    else if (firstRuns)
        kRunOne[a.kind](a.run, numSamples);
    else if (secondRuns)
        kRunOne[b.kind](b.run, numSamples);
}

} // namespace tw
