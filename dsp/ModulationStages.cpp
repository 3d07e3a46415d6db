/*
 * Builds the per-sample modulation signals of the tone. A ModulationSignal is either active, with
 * numSamples values in data, or constant, with its one value in data[0]. The helpers here keep
 * that form: they touch only data[0] of a constant signal and make a signal active only when a
 * varying source is mixed in. ModulatedValue and IntensityModulation set the base parameter as a
 * constant, let their ParameterSmoother turn a jump into a glide, then mix in the follower and
 * LFOs and clamp. SpeedModulation builds a speed signal and from it a rate multiplier. The
 * smoother runs before any modulation is added, so only the base value glides.
 */
#include "dsp/ModulationStages.h"

#include "dsp/ToneConstants.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace tw
{

// Connects a slot's follower and two LFOs, each with its intensity, to one target. The target's
// record is the base value, and its signal receives the sum.
ModulationWiring ModulationWiring::of (ModulationSlotGroup& slot, ParameterWithSignal& target) noexcept
{
    ModulationWiring w;
    w.envelopeOutput = &slot.followerOutput;
    w.envelopeIntensity = &slot.followerIntensity;
    w.lfo1Output = &slot.lfo[0].output;
    w.lfo1Intensity = &slot.lfo[0].intensity.signal;
    w.lfo2Output = &slot.lfo[1].output;
    w.lfo2Intensity = &slot.lfo[1].intensity.signal;
    w.baseParameter = &target.record;
    w.outputSignal = &target.signal;
    return w;
}

FollowerWiring slotFollowerWiring (StereoBlock& input, ModulationSlotGroup& slot) noexcept
{
    return {&input, &slot.followerAttack, &slot.followerHold, &slot.followerDecay, &slot.followerOutput};
}

//==============================================================================================
void addToModulation (ModulationSignal& dst, float k, int numSamples) noexcept
{
    // A constant signal holds its value in data[0] alone, so only that value is shifted.
    if (!dst.active)
    {
        dst.data[0] = dst.data[0] + k;
        return;
    }
    float* d = dst.data;
    for (int i = 0; i < numSamples; ++i)
        d[i] = d[i] + k;
}

// Same constant rule as addToModulation. A factor of 0 keeps the signal's form and writes zeros.
void multiplyModulation (ModulationSignal& dst, float k, int numSamples) noexcept
{
    if (!dst.active)
    {
        dst.data[0] = dst.data[0] * k;
        return;
    }
    float* d = dst.data;
    for (int i = 0; i < numSamples; ++i)
        d[i] = d[i] * k;
}

void addScaledModulation (ModulationSignal& dst, const ModulationSignal& src, float amount,
                          int numSamples) noexcept
{
    // A constant source adds one number. A zero product is skipped and leaves dst untouched, form
    // included.
    if (!src.active)
    {
        const float k = amount * src.data[0];
        if (k != 0.0f)
            addToModulation (dst, k, numSamples);
        return;
    }

    float* d = dst.data;
    const float* s = src.data;
    // For a constant dst and a varying source, d[0] is spread over the block while adding, and dst
    // is then marked active.
    if (!dst.active)
    {
        const float w = d[0];
        for (int i = 0; i < numSamples; ++i)
            d[i] = w + amount * s[i];
        dst.active = true;
        return;
    }
    for (int i = 0; i < numSamples; ++i)
        d[i] = d[i] + amount * s[i];
}

void clampModulation (ModulationSignal& dst, float lo, float hi, int numSamples) noexcept
{
    // A constant signal has one meaningful value, so only data[0] is clamped. With lo 0 and hi 1,
    // 1.2 becomes 1 and -0.3 becomes 0.
    const int n = dst.active ? numSamples : 1;
    float* d = dst.data;
    for (int i = 0; i < n; ++i)
    {
        float v = d[i];
        v = v < lo ? lo : v;
        v = v > hi ? hi : v;
        d[i] = v;
    }
}

// Multiplies dst by (src scale + offset) per sample, in the cheapest form. With scale 0.25 and
// offset 0.75, the factor runs from 0.75 at src = 0 to 1 at src = 1.
void scaleModulation (ModulationSignal& dst, const ModulationSignal& src, int numSamples, float scale,
                      float offset) noexcept
{
    // With scale 0 the factor is just offset: 0 zeroes dst, 1 leaves it as it is, and anything
    // else multiplies.
    if (scale == 0.0f)
    {
        if (offset == 0.0f)
            dst.setConstant (0.0f);
        else if (offset != 1.0f)
            multiplyModulation (dst, offset, numSamples);
        return;
    }

    float* d = dst.data;
    const float* s = src.data;

    if (dst.active)
    {
        if (src.active)
        {
            for (int i = 0; i < numSamples; ++i)
                d[i] = d[i] * (s[i] * scale + offset);
            return;
        }
        const float o = s[0] * scale + offset;
        // A constant factor of exactly 0 or 1 is handled like the scale-0 case above.
        if (o == 0.0f)
            dst.setConstant (0.0f);
        else if (o != 1.0f)
            multiplyModulation (dst, o, numSamples);
        return;
    }

    const float value = d[0];
    // A constant zero stays a constant zero whatever the factor.
    if (value == 0.0f)
        return;

    if (src.active)
    {
        // value (s scale + offset) is folded into s a + b, so the loop does one multiply-add per
        // sample.
        const float a = scale * value;
        const float b = offset * value;
        for (int i = 0; i < numSamples; ++i)
            d[i] = s[i] * a + b;
        dst.active = true;
        return;
    }
    d[0] = value * (s[0] * scale + offset);
}

// Adds a times b to dst, reading the constant member of a pair through data[0].
void addModulationProduct (ModulationSignal& dst, const ModulationSignal& a, const ModulationSignal& b,
                           int numSamples) noexcept
{
    float* d = dst.data;

    if (a.active && b.active)
    {
        const float* x = a.data;
        const float* y = b.data;
        if (!dst.active)
        {
            const float w = d[0];
            for (int i = 0; i < numSamples; ++i)
                d[i] = w + x[i] * y[i];
            dst.active = true;
            return;
        }
        for (int i = 0; i < numSamples; ++i)
            d[i] = d[i] + x[i] * y[i];
        return;
    }

    if (a.active || b.active)
    {
        const ModulationSignal& varying = a.active ? a : b;
        // k is the other signal's constant; a zero k adds nothing, so dst keeps its form.
        const float k = a.active ? b.data[0] : a.data[0];
        if (k == 0.0f)
            return;
        const float* x = varying.data;
        if (!dst.active)
        {
            const float w = d[0];
            for (int i = 0; i < numSamples; ++i)
                d[i] = w + x[i] * k;
            dst.active = true;
            return;
        }
        for (int i = 0; i < numSamples; ++i)
            d[i] = d[i] + x[i] * k;
        return;
    }

    const float k = a.data[0] * b.data[0];
    if (k != 0.0f)
        addToModulation (dst, k, numSamples);
}

//==============================================================================================
ParameterSmoother::ParameterSmoother (AudioNode* parentNode, ModulationSignal* target,
                                      float glideSpeed) noexcept
    : AudioNode (parentNode), signal (target), speed (glideSpeed)
{
}

// State 1 makes the next process seed every stage from the signal's value, so the first block does
// not glide up from zero. A coefficientRate of 0 differs from any nonzero sample rate, so the
// coefficient is rebuilt before use.
void ParameterSmoother::reset() noexcept
{
    state = 1;
    stage1 = 0.0;
    stage2 = 0.0;
    stage3 = 0.0;
    coefficient = 0.0;
    oneMinusCoefficient = 0.0;
    coefficientRate = 0.0;
}

// The coefficient depends on speed and the sample rate. It is rebuilt only when the rate differs
// from coefficientRate, the rate it was last built for.
void ParameterSmoother::updateCoefficient() noexcept
{
    const double sr = tables->sampleRate;
    coefficientRate = sr;
    const double c =
        std::exp (-2.0 * std::exp ((double)speed * kToneConstants.cutoffExponent) * 157.07963267948966 / sr);
    coefficient = c;
    oneMinusCoefficient = 1.0 - c;
}

// Three one-pole stages in series, in double; only the last stage is written out. samples may be
// input itself, since each input sample is read before its output overwrites it.
void ParameterSmoother::glide (float* samples, const float* input, bool constantInput,
                               int numSamples) noexcept
{
    const double c = coefficient;
    const double oneMinusC = oneMinusCoefficient;
    double s1 = stage1, s2 = stage2, s3 = stage3;
    // A constant input is read once from input[0], which is why a one-element array suffices.
    const double constant = constantInput ? (double)input[0] : 0.0;

    for (int i = 0; i < numSamples; ++i)
    {
        const double x = constantInput ? constant : (double)input[i];
        s1 = s1 * c + x * oneMinusC;
        s2 = s2 * c + oneMinusC * s1;
        s3 = s3 * c + oneMinusC * s2;
        samples[i] = (float)s3;
    }

    stage1 = s1;
    stage2 = s2;
    stage3 = s3;
}

void ParameterSmoother::process (int numSamples) noexcept
{
    if (state == 1)
    {
        stage1 = stage2 = stage3 = (double)signal->data[0];
        state = 2;
    }

    // A varying signal always glides, in place.
    if (signal->active)
    {
        if (tables->sampleRate != coefficientRate)
            updateCoefficient();
        glide (signal->data, signal->data, false, numSamples);
        return;
    }

    const float x = signal->data[0];
    // A constant within threshold of the last glided value is passed on as it is, and the stages
    // keep their values. A larger jump starts a glide from stage3 toward x and makes the signal
    // active for this block.
    if (std::fabs ((double)x - stage3) > threshold)
    {
        if (tables->sampleRate != coefficientRate)
            updateCoefficient();
        signal->active = true;
        const float input[1] = {x};
        glide (signal->data, input, true, numSamples);
    }
}

void ParameterSmoother::processTogether (ParameterSmoother& a, ParameterSmoother& b, int numSamples) noexcept
{
    // The paired path needs both signals varying and distinct. A constant signal may not glide at
    // all, and one shared signal would be read and written by both lanes.
    if (!a.signal->active || !b.signal->active || a.signal == b.signal)
    {
        a.process (numSamples);
        b.process (numSamples);
        return;
    }

    // The preparation process does, done for both smoothers before the shared loop.
    for (auto* smoother : {&a, &b})
    {
        if (smoother->state == 1)
        {
            smoother->stage1 = smoother->stage2 = smoother->stage3 = (double)smoother->signal->data[0];
            smoother->state = 2;
        }
        if (smoother->tables->sampleRate != smoother->coefficientRate)
            smoother->updateCoefficient();
    }

    // glide() in each lane.
    const __m128d c = _mm_setr_pd (a.coefficient, b.coefficient);
    const __m128d oneMinusC = _mm_setr_pd (a.oneMinusCoefficient, b.oneMinusCoefficient);
    __m128d s1 = _mm_setr_pd (a.stage1, b.stage1);
    __m128d s2 = _mm_setr_pd (a.stage2, b.stage2);
    __m128d s3 = _mm_setr_pd (a.stage3, b.stage3);
    float* samplesA = a.signal->data;
    float* samplesB = b.signal->data;
    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d x = _mm_setr_pd ((double)samplesA[i], (double)samplesB[i]);
        s1 = _mm_add_pd (_mm_mul_pd (s1, c), _mm_mul_pd (x, oneMinusC));
        s2 = _mm_add_pd (_mm_mul_pd (s2, c), _mm_mul_pd (oneMinusC, s1));
        s3 = _mm_add_pd (_mm_mul_pd (s3, c), _mm_mul_pd (oneMinusC, s2));
        alignas (16) float out[4];
        _mm_store_ps (out, _mm_cvtpd_ps (s3));
        samplesA[i] = out[0];
        samplesB[i] = out[1];
    }
    // Each lane goes back to its own smoother, so later single calls continue from here.
    _mm_storel_pd (&a.stage1, s1);
    _mm_storeh_pd (&b.stage1, s1);
    _mm_storel_pd (&a.stage2, s2);
    _mm_storeh_pd (&b.stage2, s2);
    _mm_storel_pd (&a.stage3, s3);
    _mm_storeh_pd (&b.stage3, s3);
}

//==============================================================================================
ModulatedValue::ModulatedValue (AudioNode* parentNode, const ModulationWiring& wiring,
                                const FollowerWiring& followerWiring) noexcept
    : AudioNode (parentNode), envelopeOutput (wiring.envelopeOutput),
      envelopeIntensity (wiring.envelopeIntensity), lfo1Output (wiring.lfo1Output),
      lfo1Intensity (wiring.lfo1Intensity), lfo2Output (wiring.lfo2Output),
      lfo2Intensity (wiring.lfo2Intensity), baseParameter (wiring.baseParameter),
      outputSignal (wiring.outputSignal), follower (this, followerWiring),
      smoother (this, wiring.outputSignal, ParameterSmoother::kDefaultSpeed)
{
}

void ModulatedValue::reset() noexcept
{
    follower.reset();
    smoother.reset();
}

void ModulatedValue::process (int numSamples) noexcept
{
    // The base is set afresh each block as a constant, so the smoother sees the parameter itself,
    // not the last block's modulated sum.
    outputSignal->setConstant (baseParameter->get());
    smoother.process (numSamples);

    const float a = followerAmount();
    // The follower is processed with the amount every block, whether or not its output is added
    // below.
    follower.process (numSamples, a);
    if (a != 0.0f)
        addScaledModulation (*outputSignal, *envelopeOutput, a, numSamples);

    // Each LFO adds its output times its intensity signal; a zero constant intensity adds nothing.
    addModulationProduct (*outputSignal, *lfo1Output, *lfo1Intensity, numSamples);
    addModulationProduct (*outputSignal, *lfo2Output, *lfo2Intensity, numSamples);
    // Clamped last, so the sum of all sources stays in 0..1.
    clampModulation (*outputSignal, 0.0f, 1.0f, numSamples);
}

//==============================================================================================
SubModulationWiring SubModulationWiring::of (StereoBlock& input, SubModulationGroup& group) noexcept
{
    SubModulationWiring w;
    w.input = &input;
    w.envelopeOutput = &group.followerOutput;
    w.envelopeAmount = &group.followerIntensity;
    w.followerAttack = &group.followerAttack;
    w.followerHold = &group.followerHold;
    w.followerDecay = &group.followerDecay;
    w.subLfoOutput = &group.lfoOutput;
    w.subLfoAmount = &group.lfoIntensity;
    return w;
}

FollowerWiring SubModulationWiring::followerWiring() const noexcept
{
    // The sub-modulation followers take their window from Decay and their fall from Hold.
    return FollowerWiring{input, followerAttack, followerDecay, followerHold, envelopeOutput};
}

IntensityModulation::IntensityModulation (AudioNode* parentNode, const SubModulationWiring& wiring,
                                          ParameterRecord* intensity,
                                          ModulationSignal* intensitySignal) noexcept
    : AudioNode (parentNode), envelopeOutput (wiring.envelopeOutput), envelopeAmount (wiring.envelopeAmount),
      subLfoOutput (wiring.subLfoOutput), subLfoAmount (wiring.subLfoAmount), intensityParameter (intensity),
      outputSignal (intensitySignal), follower (this, wiring.followerWiring()),
      smoother (this, intensitySignal, ParameterSmoother::kDefaultSpeed)
{
}

void IntensityModulation::reset() noexcept
{
    follower.reset();
    smoother.reset();
}

void IntensityModulation::process (int numSamples) noexcept
{
    // Maps the 0..1 parameter to -1..1: 0 gives -1, 0.5 gives 0 and 1 gives 1.
    outputSignal->setConstant (2.0f * intensityParameter->get() - 1.0f);
    smoother.process (numSamples);

    const float b = followerAmount();
    follower.process (numSamples, b);
    // Scales by b env + (1 - b). With b = 0 the factor is 1 and the signal is left as it is; with
    // b = 1 the envelope alone is the factor.
    scaleModulation (*outputSignal, *envelopeOutput, numSamples, b, 1.0f - b);

    const float c = subLfoAmount->get();
    // Then scales by c lfo + 1. With c = 0.5, lfo = -1 halves the intensity and lfo = 1 scales it
    // by 1.5; the clamp below brings it back into -1..1.
    scaleModulation (*outputSignal, *subLfoOutput, numSamples, c, 1.0f);

    clampModulation (*outputSignal, -1.0f, 1.0f, numSamples);
}

SpeedModulation::SpeedModulation (AudioNode* parentNode, const SubModulationWiring& wiring,
                                  ParameterRecord* speed, ModulationSignal* speedModulationSignal,
                                  ModulationSignal* rateMultiplierSignal) noexcept
    : AudioNode (parentNode), envelopeOutput (wiring.envelopeOutput), envelopeAmount (wiring.envelopeAmount),
      subLfoOutput (wiring.subLfoOutput), subLfoAmount (wiring.subLfoAmount), speedParameter (speed),
      speedSignal (speedModulationSignal), rateMultiplier (rateMultiplierSignal),
      follower (this, wiring.followerWiring())
{
}

void SpeedModulation::process (int numSamples) noexcept
{
    const float a = followerAmount();
    follower.process (numSamples, a);

    // Speed starts as the follower envelope times a, or 0.
    if (a == 0.0f)
    {
        speedSignal->setConstant (0.0f);
    }
    else
    {
        // Copies the envelope's form: a full sub-block when active, only data[0] when constant.
        speedSignal->active = envelopeOutput->active;
        if (envelopeOutput->active)
            std::memcpy (speedSignal->data, envelopeOutput->data, sizeof (float) * kSubBlockSize);
        else
            speedSignal->data[0] = envelopeOutput->data[0];
        if (a != 1.0f)
            multiplyModulation (*speedSignal, a, numSamples);
    }

    // The sub-LFO amount 0..1 maps to -1..1, so 0.5 adds nothing.
    const float f = 2.0f * subLfoAmount->get() - 1.0f;
    if (f != 0.0f)
        addScaledModulation (*speedSignal, *subLfoOutput, f, numSamples);

    const TableBlock& t = *tables;
    // The rate multiplier is fastExp2 of four times the modulation alone. It takes the per-sample
    // form only when the speed signal varies.
    if (speedSignal->active)
    {
        const float* s = speedSignal->data;
        float* m = rateMultiplier->data;
        for (int i = 0; i < numSamples; ++i)
            m[i] = fastExp2 (t, 4.0f * s[i]);
        rateMultiplier->active = true;
    }
    else
    {
        rateMultiplier->setConstant (fastExp2 (t, 4.0f * speedSignal->data[0]));
    }

    // The speed parameter is added only after the multiplier is built. speedSignal ends as base
    // plus modulation, while rateMultiplier reflects the modulation alone.
    const float g = speedParameter->get();
    if (g != 0.0f)
        addToModulation (*speedSignal, g, numSamples);
}

} // namespace tw
