#include "dsp/PanVolumeStages.h"

#include "dsp/ToneConstants.h"
#include "dsp/VectorWidth.h"

#include <cmath>

#include <immintrin.h>

namespace tw
{

namespace
{
// The moving pan of four samples at a time, left sides in one AVX vector and right sides in
// another: per lane the same float and double operations in the same order as one sample alone.
// Returns how many samples it did (a multiple of 4); the rest take the two-lane loop.
__attribute__ ((target ("avx"))) int panFours (float* left, float* right, const float* p, int numSamples,
                                               double k) noexcept
{
    const __m256d kk = _mm256_set1_pd (k);
    const __m128 one = _mm_set1_ps (1.0f);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        const __m128 pan = _mm_loadu_ps (p + i);
        const __m256d gainL = _mm256_sqrt_pd (_mm256_cvtps_pd (_mm_sub_ps (one, pan)));
        const __m256d gainR = _mm256_sqrt_pd (_mm256_cvtps_pd (pan));
        const __m256d l = _mm256_cvtps_pd (_mm_loadu_ps (left + i));
        const __m256d r = _mm256_cvtps_pd (_mm_loadu_ps (right + i));
        _mm_storeu_ps (left + i, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_mul_pd (l, gainL), kk)));
        _mm_storeu_ps (right + i, _mm256_cvtpd_ps (_mm256_mul_pd (_mm256_mul_pd (r, gainR), kk)));
    }
    return i;
}
} // namespace

PanStage::PanStage (AudioNode* parentNode, const ModulationWiring& wiring,
                    const FollowerWiring& followerWiring, StereoBlock* target) noexcept
    : ModulatedValue (parentNode, wiring, followerWiring), block (target)
{
}

void PanStage::process (int numSamples, bool apply) noexcept
{
    ModulatedValue::process (numSamples);

    if (!apply || block == nullptr || !block->active)
        return;

    const double k = (double)kToneConstants.squareRootOfTwo;
    float* left = block->left;
    float* right = block->right;
    const float* p = outputSignal->data;

    if (!outputSignal->active)
    {
        const float pan = p[0];
        if (pan == 0.5f)
            return;
        const float gainL = (float)(std::sqrt ((double)(1.0f - pan)) * k);
        const float gainR = (float)(std::sqrt ((double)pan) * k);
        for (int i = 0; i < numSamples; ++i)
        {
            left[i] = left[i] * gainL;
            right[i] = right[i] * gainR;
        }
        return;
    }

    // Both sides of a sample in the two lanes of one SSE2 vector: per lane the same double
    // operations in the same order, and one square root instruction for the two.
    const __m128d kk = _mm_set1_pd (k);
    const int done = VectorWidth::hasAvx() ? panFours (left, right, p, numSamples, k) : 0;
    for (int i = done; i < numSamples; ++i)
    {
        const float pan = p[i];
        const __m128d gains = _mm_sqrt_pd (_mm_setr_pd ((double)(1.0f - pan), (double)pan));
        const __m128d sides = _mm_setr_pd ((double)left[i], (double)right[i]);
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_cvtpd_ps (_mm_mul_pd (_mm_mul_pd (sides, gains), kk)));
        left[i] = out[0];
        right[i] = out[1];
    }
}

//==============================================================================================
VolumeStage::VolumeStage (AudioNode* parentNode, const ModulationWiring& wiring,
                          const FollowerWiring& followerWiring, StereoBlock* target) noexcept
    : ModulatedValue (parentNode, wiring, followerWiring), block (target)
{
}

void VolumeStage::process (int numSamples, bool apply) noexcept
{
    const float b = baseParameter->get();
    outputSignal->setConstant (b);
    smoother.process (numSamples);

    const float c = followerAmount();
    follower.process (numSamples, c);
    if (c != 0.0f)
        addScaledModulation (*outputSignal, *envelopeOutput, c, numSamples);

    // The LFO depth follows the volume: the intensity signals themselves are scaled.
    auto addLfo = [&] (ModulationSignal& lfoOutput, ModulationSignal& lfoIntensity)
    {
        if (b == 0.0f)
            lfoIntensity.setConstant (0.0f);
        else if (b != 1.0f)
            multiplyModulation (lfoIntensity, b, numSamples);
        addModulationProduct (*outputSignal, lfoOutput, lfoIntensity, numSamples);
    };
    addLfo (*lfo1Output, *lfo1Intensity);
    addLfo (*lfo2Output, *lfo2Intensity);

    if (!apply || block == nullptr || !block->active)
        return;

    float* left = block->left;
    float* right = block->right;
    float* v = outputSignal->data;

    if (outputSignal->active)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (v[i] < 0.0f)
                v[i] = 0.0f;
            const float gain = 2.0f * v[i];
            left[i] = left[i] * gain;
            right[i] = right[i] * gain;
        }
        return;
    }

    const float gain = 2.0f * v[0];
    if (gain <= 0.0f)
    {
        block->active = false;
        left[0] = 0.0f;
        return;
    }
    for (int i = 0; i < numSamples; ++i)
    {
        left[i] = left[i] * gain;
        right[i] = right[i] * gain;
    }
}

} // namespace tw
