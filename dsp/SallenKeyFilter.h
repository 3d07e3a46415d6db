#pragma once

#include <cstdint>

namespace tw
{

// Shape of a Sallen-Key filter's resonance feedback saturation (the filter's Clipping
// parameter, two steps).
enum class ResonanceDistortionMode : int32_t
{
    Soft = 0, // smooth saturation, its amount set by Res. Dist.
    Hard = 1  // unity gain for small states, then about 1/|v|; Res. Dist. has no effect
};

// One zero-delay-feedback two-pole stage of a Sallen-Key filter, run twice per sample (at twice
// the sample rate). The 12 dB types use one stage, the 24 dB types two in cascade; the states
// persist across sub-blocks and type changes.
struct SallenKeyStage
{
    double feedbackGain = 0.0; // K, the feedback base gain of the current sample
    double leftS1 = 0.0;
    double leftS2 = 0.0;
    double rightS1 = 0.0;
    double rightS2 = 0.0;
    double distortionScale = 1.2;  // scale of the Soft saturation amount
    double distortionAmount = 0.0; // h, the Soft saturation amount of the current sub-block
};

// The feedback saturation of the Sallen-Key stages, from the stage's second state s2.
// Soft: sat(u) with u = |(s2 + 0.08) h|: 1 / (0.37011709966 u^2 + 1.1605589854) + 0.1071000671
// below u = 3 and 0.9892117240840131 / u above (continuous at 3, at most about 0.96875).
double softResonanceSaturation (double s2, double amount) noexcept;
// Hard: 1 while |s2 + 0.08| < 0.8, then |(1 - 0.04 / (|v| - 0.6)) / v| with v = s2 + 0.08.
double hardResonanceSaturation (double s2) noexcept;

} // namespace tw
