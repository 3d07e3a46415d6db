#include "dsp/WaveOscillator.h"

#include <algorithm>
#include <cmath>

namespace tw
{

namespace
{
constexpr int kCurveEndSample = kWaveCurveLength - 16; // the sample at X step 8191

double hertzRate (const ParameterRecord& speed) noexcept
{
    return lfoHertzRate (speed.getBase());
}

double beatRate (double bpm, int32_t loopLength) noexcept
{
    return bpm / (1.875 * (double)loopLength);
}

// The fractional part as the phase keeps it: the phase minus the integer nearest to
// phase - 0.499999985, ties to even.
double fractionalPhase (double p) noexcept
{
    return p - std::nearbyint (p - 0.499999985);
}
} // namespace

WaveOscillator::WaveOscillator (AudioNode* parentNode, ParameterRecord* loopLength, ParameterRecord* speed,
                                ParameterRecord* speedType, WaveTable* waveCurve,
                                WaveTable* waveRenderedTable, ParameterRecord* quality,
                                ModulationSignal* rateMultiplierSignal, ModulationSignal* output,
                                double oneShotEndPhase) noexcept
    : AudioNode (parentNode), loopLengthParameter (loopLength), speedParameter (speed),
      speedTypeParameter (speedType), curve (waveCurve), renderedTable (waveRenderedTable),
      qualityParameter (quality), rateMultiplier (rateMultiplierSignal), outputSignal (output),
      oneShotEnd (oneShotEndPhase)
{
}

void WaveOscillator::noteOn (int noteNumber) noexcept
{
    phase = 0.0;
    note = noteNumber;
    holding = false;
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
        rate = hertzRate (*speedParameter);
        phase = rate * tables->timeInSeconds;
        break;
    case LfoSpeedType::BeatRetrig:
    case LfoSpeedType::BeatOneShot:
        rate = beatRate (tables->bpm, loopLength);
        break;
    case LfoSpeedType::HertzRetrig:
    case LfoSpeedType::HertzOneShot:
        rate = hertzRate (*speedParameter);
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
    if (!curve->active)
        return 0.0f;
    const float c = curve->data[kCurveEndSample];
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
    return renderedData[offset + (int)(i & (int64_t)(size - 1))];
}

void WaveOscillator::beginBlock (int numSamples) noexcept
{
    outputSignal->active = true;
    writePosition = outputSignal->data;
    renderedData = renderedTable->data;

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

void WaveOscillator::process (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    const int type = speedTypeParameter->getStep();

    if (holding)
    {
        if (isOneShotType (type))
        {
            outputSignal->active = true;
            writePosition = outputSignal->data;
            fillHeld (numSamples);
            return;
        }
        holding = false;
    }

    const double sr = tables->sampleRate;

    if (!curve->active)
    {
        // A wave without points is the constant 0, while the phase keeps moving.
        outputSignal->setConstant (0.0f);
        updateIncrement();
        phase = phase + (double)numSamples * rate / sr;
        rampRemaining = 0;
        return;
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
        for (int i = 0; i < numSamples; ++i)
        {
            out[i] = lookup (phase, size, offset);
            phase = phase + (multiplier != nullptr ? (double)multiplier[i] * increment : increment);
        }
        return;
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
}

} // namespace tw
