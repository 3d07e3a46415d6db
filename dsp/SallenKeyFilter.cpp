#include "dsp/SallenKeyFilter.h"

#include "dsp/Filter.h"
#include "dsp/ToneConstants.h"

#include <algorithm>
#include <cmath>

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

// The coefficients of one sample, shared by both channels and both stages.
struct SallenKeyCoefficients
{
    double g, D, G, A;
    double c1, c2, c3;
};

template <bool hard>
inline double subStep (double& s1, double& s2, double in, double baseGain, double amount,
                       const SallenKeyCoefficients& k) noexcept
{
    const double sat = hard ? hardResonanceSaturation (s2) : softResonanceSaturation (s2, amount);
    const double fb = baseGain * sat;
    const double y = ((s2 + k.G * s1) * k.D + k.c1 * in) / (1.0 + k.A * fb);
    const double v = (s1 + (k.c2 * in - fb * y) * k.g) * k.D;
    s1 = 2.0 * v - s1;
    s2 = 2.0 * (y - k.c3 * in) - s2;
    return y;
}

// Two sub-steps per sample: the stage runs at twice the sample rate on a held input.
template <bool hard>
inline double runStage (double& s1, double& s2, double in, const SallenKeyStage& stage,
                        const SallenKeyCoefficients& k) noexcept
{
    subStep<hard> (s1, s2, in, stage.feedbackGain, stage.distortionAmount, k);
    return subStep<hard> (s1, s2, in, stage.feedbackGain, stage.distortionAmount, k);
}

template <SallenKeyResponse response, bool twoStages, bool hard>
void runSallenKey (const TableBlock& tables, const float* cutoff, const float* resonance,
                   const float* driveGain, const StereoBlock& input, StereoBlock& output,
                   SallenKeyStage& stage1, SallenKeyStage& stage2, int numSamples) noexcept
{
    const float* inL = input.left;
    const float* inR = input.right;
    float* outL = output.left;
    float* outR = output.right;

    for (int i = 0; i < numSamples; ++i)
    {
        const float r = resonance[i];
        const float d = driveGain[i];

        if constexpr (response == SallenKeyResponse::Notch)
        {
            const float rc = std::clamp (r, 0.0f, 1.0f);
            const float gain = 2.0f * (rc * rc);
            stage1.feedbackGain = gain;
            if constexpr (twoStages)
                stage2.feedbackGain = gain;
        }
        else
        {
            stage1.feedbackGain = 2.069f * ::powf (std::clamp (r, 0.0f, 1.0f), 0.2f);
            if constexpr (twoStages)
                stage2.feedbackGain = 2.069f * ::powf (std::clamp (0.1f * r, 0.0f, 1.0f), 0.2f);
        }

        SallenKeyCoefficients k;
        k.g = tables.cutoffOmegaHalf * std::exp ((double)cutoff[i] * kToneConstants.cutoffExponent);
        k.D = 1.0 / (1.0 + k.g);
        k.G = k.g * k.D;
        k.A = k.G * k.G - k.G;
        if constexpr (response == SallenKeyResponse::LowPass)
        {
            k.c1 = k.G * k.G;
            k.c2 = 1.0;
            k.c3 = 0.0;
        }
        else if constexpr (response == SallenKeyResponse::HighPass)
        {
            k.c1 = (1.0 - k.G) * (1.0 - k.G);
            k.c2 = 1.0;
            k.c3 = 1.0;
        }
        else if constexpr (response == SallenKeyResponse::BandPass)
        {
            k.c1 = k.G - k.G * k.G;
            k.c2 = -1.0;
            k.c3 = 0.0;
        }
        else
        {
            k.c1 = 2.0 * k.A + 1.0;
            k.c2 = 2.0;
            k.c3 = 1.0;
        }

        const double xl = (double)(inL[i] * d);
        const double xr = (double)(inR[i] * d);

        double yl = runStage<hard> (stage1.leftS1, stage1.leftS2, xl, stage1, k);
        double yr = runStage<hard> (stage1.rightS1, stage1.rightS2, xr, stage1, k);
        if constexpr (twoStages)
        {
            yl = runStage<hard> (stage2.leftS1, stage2.leftS2, yl, stage2, k);
            yr = runStage<hard> (stage2.rightS1, stage2.rightS2, yr, stage2, k);
        }

        outL[i] = (float)yl / d;
        outR[i] = (float)yr / d;
    }
}

template <SallenKeyResponse response>
void dispatchSallenKey (bool twoStages, bool hard, const TableBlock& tables, const float* cutoff,
                        const float* resonance, const float* driveGain, const StereoBlock& input,
                        StereoBlock& output, SallenKeyStage& stage1, SallenKeyStage& stage2,
                        int numSamples) noexcept
{
    if (twoStages)
    {
        if (hard)
            runSallenKey<response, true, true> (tables, cutoff, resonance, driveGain, input, output, stage1,
                                                stage2, numSamples);
        else
            runSallenKey<response, true, false> (tables, cutoff, resonance, driveGain, input, output, stage1,
                                                 stage2, numSamples);
    }
    else
    {
        if (hard)
            runSallenKey<response, false, true> (tables, cutoff, resonance, driveGain, input, output, stage1,
                                                 stage2, numSamples);
        else
            runSallenKey<response, false, false> (tables, cutoff, resonance, driveGain, input, output, stage1,
                                                  stage2, numSamples);
    }
}
} // namespace

void Filter::processSallenKey (int numSamples, FilterType filterType) noexcept
{
    const int modeStep = distortionMode->getStep();
    if (modeStep != (int)ResonanceDistortionMode::Soft && modeStep != (int)ResonanceDistortionMode::Hard)
        return;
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
    const TableBlock& t = *tables;
    const float* c = cutoff->data;
    const float* r = resonance->data;
    const float* d = driveSignal->data;

    switch (response)
    {
    case SallenKeyResponse::LowPass:
        dispatchSallenKey<SallenKeyResponse::LowPass> (twoStages, hard, t, c, r, d, *inputBlock, *outputBlock,
                                                       sallenKeyStage1, sallenKeyStage2, numSamples);
        break;
    case SallenKeyResponse::HighPass:
        dispatchSallenKey<SallenKeyResponse::HighPass> (twoStages, hard, t, c, r, d, *inputBlock,
                                                        *outputBlock, sallenKeyStage1, sallenKeyStage2,
                                                        numSamples);
        break;
    case SallenKeyResponse::BandPass:
        dispatchSallenKey<SallenKeyResponse::BandPass> (twoStages, hard, t, c, r, d, *inputBlock,
                                                        *outputBlock, sallenKeyStage1, sallenKeyStage2,
                                                        numSamples);
        break;
    case SallenKeyResponse::Notch:
        dispatchSallenKey<SallenKeyResponse::Notch> (twoStages, hard, t, c, r, d, *inputBlock, *outputBlock,
                                                     sallenKeyStage1, sallenKeyStage2, numSamples);
        break;
    }
}

} // namespace tw
