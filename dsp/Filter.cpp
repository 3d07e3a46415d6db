/*
 * Runs one stereo filter per sub-block. Filter::process reads the Type step once and hands the
 * samples to one of three families: a first-order section, one or two cascaded state-variable
 * sections, or the Sallen-Key code. Each section first fills per-sample coefficients into the
 * filter's shared scratch lanes, redoing the costly exp or sine only where the cutoff changes. It
 * then runs both channels as the two lanes of an SSE2 double vector and saves its state in members
 * for the next sub-block. The 24 dB types run section1 into the output block and then section2 in
 * place over it. The state-variable sections also hold a decaying bound on input peak and gain,
 * and zero their state when it is crossed.
 */
#include "dsp/Filter.h"

#include "dsp/ToneConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

namespace tw
{

namespace
{
// The menu name of one type and, for the first type of a group, the group heading. An empty
// heading marks a type inside the group opened above it.
struct FilterTypeText
{
    const char* name;
    const char* heading;
};

// Indexed by the FilterType value, so the rows must stay in enum order and there must be exactly
// kNumFilterTypes of them.
constexpr FilterTypeText kFilterTypeTexts[kNumFilterTypes] = {
    {"Filter Off", "Bypass"},
    {"6dB Clean LP", "6dB Clean"},
    {"6dB Clean HP", ""},
    {"12dB Clean LP", "12dB Clean"},
    {"12dB Clean HP", ""},
    {"12dB Clean BP", ""},
    {"12dB Clean Peak", ""},
    {"12dB Clean Notch", ""},
    {"24dB Clean LP", "24dB Clean"},
    {"24dB Clean HP", ""},
    {"24dB Clean BP", ""},
    {"12dB S-K LP", "12dB Sallen-Key"},
    {"12dB S-K HP", ""},
    {"12dB S-K BP", ""},
    {"12dB S-K Notch", ""},
    {"24dB S-K LP", "24dB Sallen-Key"},
    {"24dB S-K HP", ""},
    {"24dB S-K BP", ""},
    {"24dB S-K Notch", ""},
};

// Guards the table lookups against a Type step outside 0..18. Such a step yields the empty string
// rather than a read past the table.
bool isValidType (FilterType type) noexcept
{
    return (int)type >= 0 && (int)type < kNumFilterTypes;
}

// Above pi/2 the sine falls again, and above pi F turns negative and the section diverges;
// this happens only at sample rates below about 36 kHz, where the top of the cutoff range
// passes a quarter of the sample rate.
constexpr double kMaxSectionOmega = 1.5707963267948966;

// The divergence guard of the state-variable sections (see FilterSection): the margin over the
// largest state an input can build, the release of the held input peak and gain, and the input
// level below which silence counts as this level.
constexpr double kDivergenceMargin = 6.0;
constexpr double kGuardReleaseSeconds = 3.0;
constexpr double kGuardInputFloor = 1.0e-3;

// Maps resonance r to the section's damping q. r = 0.5 gives 0.5, a negative r gives 1, and
// anything above 0.99 is held at 0.01. This keeps q away from 0, where the peak gain 1 / (q ...)
// has no bound.
double dampingOf (float r) noexcept
{
    if (r > 0.99f)
        return 0.01;
    return 1.0 - (double)std::max (r, 0.0f);
}
} // namespace

const char* filterTypeName (FilterType type) noexcept
{
    return isValidType (type) ? kFilterTypeTexts[(int)type].name : "";
}

const char* filterTypeGroupHeading (FilterType type) noexcept
{
    return isValidType (type) ? kFilterTypeTexts[(int)type].heading : "";
}

// Drive is wired twice: its record for the parameter value, and its signal, which the Sallen-Key
// types overwrite with the smoothed gain.
FilterWiring FilterWiring::of (FilterGroup& group, StereoBlock& input, StereoBlock& output) noexcept
{
    FilterWiring w;
    w.inputBlock = &input;
    w.cutoff = &group.cutoff.signal;
    w.resonance = &group.resonance.signal;
    w.drive = &group.drive.record;
    w.resonanceDistortion = &group.resonanceDistortion;
    w.distortionMode = &group.clipping;
    w.type = &group.type;
    w.outputBlock = &output;
    w.driveSignal = &group.drive.signal;
    return w;
}

// Clamps first, so a modulated cutoff that overshoots 0..1 lands on the ends of the range. c = 0
// gives tables.cutoffOmega itself, and c = 1 gives that value times exp(cutoffExponent).
double cleanCutoffOmega (const TableBlock& tables, float cutoff) noexcept
{
    const float c = std::clamp (cutoff, 0.0f, 1.0f);
    return tables.cutoffOmega * std::exp ((double)c * kToneConstants.cutoffExponent);
}

//==============================================================================================
OnePoleSection::OnePoleSection (AudioNode* parentNode, StereoBlock* input, ModulationSignal* cutoffSignal,
                                StereoBlock* output, FilterScratch& scratch) noexcept
    : AudioNode (parentNode), inputBlock (input), cutoff (cutoffSignal), outputBlock (output),
      poles (scratch.lanes[0])
{
}

// Clears only the two pole states; the pole itself is rebuilt from the cutoff at the start of
// every run.
void OnePoleSection::reset() noexcept
{
    y[0] = 0.0;
    y[1] = 0.0;
}

void OnePoleSection::processLowPass (int numSamples) noexcept
{
    run<false> (numSamples);
}
void OnePoleSection::processHighPass (int numSamples) noexcept
{
    run<true> (numSamples);
}

// Shared by both responses. highPass is fixed at compile time, so the sample loop carries no
// branch.
template <bool highPass> void OnePoleSection::run (int numSamples) noexcept
{
    const TableBlock& t = *tables;
    const float* inL = inputBlock->left;
    const float* inR = inputBlock->right;
    float* outL = outputBlock->left;
    float* outR = outputBlock->right;
    const float* c = cutoff->data;
    const bool varying = cutoff->active;

    // The poles first, each exponential only where the cutoff differs from the sample before.
    double p = std::exp (-2.0 * cleanCutoffOmega (t, c[0]));
    poles[0] = p;
    for (int i = 1; i < numSamples; ++i)
    {
        // When the cutoff signal is inactive, only c[0] is read, and the pole from sample 0 fills
        // the whole sub-block.
        if (varying && !(c[i] == c[i - 1]))
            p = std::exp (-2.0 * cleanCutoffOmega (t, c[i]));
        poles[i] = p;
    }

    // Both channels in the lanes of one SSE2 vector, each lane the one-channel arithmetic.
    __m128d state = _mm_setr_pd (y[0], y[1]);
    for (int i = 0; i < numSamples; ++i)
    {
        // Each step is y = y p + x (1 - p). With p = 0.9 and a unit step input, y goes 0.1, 0.19,
        // 0.271 and approaches 1.
        const __m128d pole = _mm_set1_pd (poles[i]);
        const __m128d oneMinusP = _mm_sub_pd (_mm_set1_pd (1.0), pole);
        const __m128 x = _mm_setr_ps (inL[i], inR[i], 0.0f, 0.0f);
        state = _mm_add_pd (_mm_mul_pd (state, pole), _mm_mul_pd (_mm_cvtps_pd (x), oneMinusP));
        __m128 out = _mm_cvtpd_ps (state);
        // The high-pass is the input less the low-pass, taken in float after conversion, so a DC
        // input settles toward 0 as y reaches it.
        if constexpr (highPass)
            out = _mm_sub_ps (x, out);
        // _mm_store_ps needs a 16-byte aligned target; only the first two lanes carry left and
        // right.
        alignas (16) float v[4];
        _mm_store_ps (v, out);
        outL[i] = v[0];
        outR[i] = v[1];
    }

    // The lanes go back to y, so the next sub-block continues from where this one stopped.
    _mm_storel_pd (&y[0], state);
    _mm_storeh_pd (&y[1], state);
}

//==============================================================================================
FilterSection::FilterSection (AudioNode* parentNode, StereoBlock* input, ModulationSignal* cutoffSignal,
                              ModulationSignal* resonanceSignal, StereoBlock* output,
                              FilterScratch& scratch) noexcept
    : AudioNode (parentNode), inputBlock (input), cutoff (cutoffSignal), resonance (resonanceSignal),
      outputBlock (output), frequencies (scratch.lanes[0]), dampings (scratch.lanes[1])
{
}

// Clears the state and the divergence hold. q returns to 1, which is the damping a section without
// a resonance signal reads in every run.
void FilterSection::reset() noexcept
{
    leftLow = leftHigh = leftBand = 0.0;
    rightLow = rightHigh = rightBand = 0.0;
    f = 0.0;
    q = 1.0;
    heldInputPeak = 0.0;
    heldGain = 0.0;
}

void FilterSection::processLowPass (int numSamples) noexcept
{
    run<Response::LowPass> (numSamples);
}
void FilterSection::processHighPass (int numSamples) noexcept
{
    run<Response::HighPass> (numSamples);
}
void FilterSection::processBandPass (int numSamples) noexcept
{
    run<Response::BandPass> (numSamples);
}
void FilterSection::processPeak (int numSamples) noexcept
{
    run<Response::Peak> (numSamples);
}
void FilterSection::processNotch (int numSamples) noexcept
{
    run<Response::Notch> (numSamples);
}

// With F = 1 and damping 0.5, room = 0.5 * 3 / 4 = 0.375 and the gain is 1 / (0.5 * 0.612) ≈ 3.27.
// The 1e-6 floor keeps the root and the division finite as F nears 2 - damping.
double FilterSection::peakGain (double F, double damping) noexcept
{
    const double room = (2.0 - F - damping) * (2.0 + F) * 0.25;
    return 1.0 / (damping * std::sqrt (std::max (room, 1.0e-6)));
}

double FilterSection::divergenceBound (int numSamples, double largestF, double smallestDamping) noexcept
{
    // The input's peak, a sample that is not a number left out.
    const float* channels[2] = {inputBlock->left, inputBlock->right};
    float peak = 0.0f;
    for (const float* x : channels)
        for (int i = 0; i < numSamples; ++i)
        {
            const float v = std::fabs (x[i]);
            peak = v > peak ? v : peak;
        }

    // The held values decay by this factor per sub-block, falling by a factor of e every 3 s. At
    // 48 kHz a 32-sample block gives exp(-32 / 144000) ≈ 0.99978. A louder input or a higher gain
    // replaces the held value at once.
    const double release = std::exp (-(double)numSamples / (kGuardReleaseSeconds * tables->sampleRate));
    heldInputPeak = std::max ((double)peak, heldInputPeak * release);
    heldGain = std::max (peakGain (largestF, smallestDamping), heldGain * release);
    // heldGain comes from largestF and smallestDamping even when they belong to different samples,
    // which can only raise the bound.
    return kDivergenceMargin * std::max (heldInputPeak, kGuardInputFloor) * heldGain;
}

template <FilterSection::Response response> void FilterSection::run (int numSamples) noexcept
{
    const TableBlock& t = *tables;
    const float* inL = inputBlock->left;
    const float* inR = inputBlock->right;
    float* outL = outputBlock->left;
    float* outR = outputBlock->right;
    const float* c = cutoff->data;
    const bool cutoffVaries = cutoff->active;
    const float* r = resonance != nullptr ? resonance->data : nullptr;
    const bool resonanceVaries = resonance != nullptr && resonance->active;

    auto frequencyOf = [&t] (float cutoffValue) noexcept
    {
        // The angle is capped before the sine, so F stays within 0..2.
        const double w = std::min (cleanCutoffOmega (t, cutoffValue), kMaxSectionOmega);
        return 2.0 * std::sin (w);
    };
    // Keeps F 0.01 below 2 - damping: with damping 0.01 and a raw F of 2, F becomes 1.98.
    auto limit = [] (double rawF, double damping) noexcept
    { return rawF >= 2.0 - damping ? 2.0 - damping - 0.01 : rawF; };

    // The coefficients first, the sine only where the cutoff differs from the sample before.
    double rawF = frequencyOf (c[0]);
    // Without a resonance signal the damping is q. q stays 1 because each run stores back the
    // damping it used.
    double damping = r != nullptr ? dampingOf (r[0]) : q;
    // Start values that any coefficient replaces, since F is at least 0 and the damping at most 1.
    double largestF = 0.0, smallestDamping = 1.0;
    for (int i = 0; i < numSamples; ++i)
    {
        // Sample 0 was computed above. After it, the sine is redone only where the varying cutoff
        // changes, while a varying resonance is mapped anew every sample.
        if (i > 0 && cutoffVaries && !(c[i] == c[i - 1]))
            rawF = frequencyOf (c[i]);
        if (i > 0 && resonanceVaries)
            damping = dampingOf (r[i]);
        // The limit depends on the damping, so it is applied every sample, even when rawF was not
        // recomputed.
        const double fc = limit (rawF, damping);
        frequencies[i] = fc;
        dampings[i] = damping;
        largestF = std::max (largestF, fc);
        smallestDamping = std::min (smallestDamping, damping);
    }
    // Taken before the state loop, because it needs the whole block's input peak and coefficient
    // extremes.
    const double bound = divergenceBound (numSamples, largestF, smallestDamping);

    // Both channels in the lanes of one SSE2 vector: low, high, band = [left, right].
    __m128d low = _mm_setr_pd (leftLow, rightLow);
    __m128d high = _mm_setr_pd (leftHigh, rightHigh);
    __m128d band = _mm_setr_pd (leftBand, rightBand);
    const __m128d signMask = _mm_set1_pd (-0.0);

    for (int i = 0; i < numSamples; ++i)
    {
        const __m128d fc = _mm_set1_pd (frequencies[i]);
        const __m128d dampingLanes = _mm_set1_pd (dampings[i]);
        const __m128d x = _mm_cvtps_pd (_mm_setr_ps (inL[i], inR[i], 0.0f, 0.0f));

        // Low takes the previous band, high takes the new low, and band takes the new high. The F
        // < 2 - q limit above is set for this order.
        low = _mm_add_pd (low, _mm_mul_pd (fc, band));
        high = _mm_sub_pd (_mm_sub_pd (x, low), _mm_mul_pd (dampingLanes, band));
        band = _mm_add_pd (band, _mm_mul_pd (fc, high));

        // Written so that NaN fails the test too.
        const __m128d size = _mm_add_pd (_mm_andnot_pd (signMask, low), _mm_andnot_pd (signMask, band));
        // Sums |low| + |band| over both lanes, so divergence in either channel resets both.
        const double sum = _mm_cvtsd_f64 (size) + _mm_cvtsd_f64 (_mm_unpackhi_pd (size, size));
        if (!(sum < bound))
            low = high = band = _mm_setzero_pd();

        __m128d out;
        if constexpr (response == Response::LowPass)
            out = low;
        else if constexpr (response == Response::HighPass)
            out = high;
        else if constexpr (response == Response::BandPass)
            out = band;
        else if constexpr (response == Response::Peak)
            out = _mm_sub_pd (low, high);
        else
            out = _mm_add_pd (low, high);
        alignas (16) float v[4];
        _mm_store_ps (v, _mm_cvtpd_ps (out));
        outL[i] = v[0];
        outR[i] = v[1];
    }

    _mm_storel_pd (&leftLow, low);
    _mm_storeh_pd (&rightLow, low);
    _mm_storel_pd (&leftHigh, high);
    _mm_storeh_pd (&rightHigh, high);
    _mm_storel_pd (&leftBand, band);
    _mm_storeh_pd (&rightBand, band);
    // Kept only when samples ran, so a zero-length call leaves f and q as they were.
    if (numSamples > 0)
    {
        f = frequencies[numSamples - 1];
        q = dampings[numSamples - 1];
    }
}

//==============================================================================================
Filter::Filter (AudioNode* parentNode, const FilterWiring& wiring) noexcept
    : AudioNode (parentNode), inputBlock (wiring.inputBlock), cutoff (wiring.cutoff),
      resonance (wiring.resonance), drive (wiring.drive), resonanceDistortion (wiring.resonanceDistortion),
      distortionMode (wiring.distortionMode), type (wiring.type), outputBlock (wiring.outputBlock),
      driveSignal (wiring.driveSignal),
      onePole (this, wiring.inputBlock, wiring.cutoff, wiring.outputBlock, scratch),
      section1 (this, wiring.inputBlock, wiring.cutoff, wiring.resonance, wiring.outputBlock, scratch),
      section2 (this, wiring.outputBlock, wiring.cutoff, nullptr, wiring.outputBlock, scratch),
      driveSmoother (this, wiring.driveSignal, ParameterSmoother::kDefaultSpeed)
{
}

// Resets every family, not just the running one, since each keeps its own state across type
// changes.
void Filter::reset() noexcept
{
    onePole.reset();
    section1.reset();
    section2.reset();
    sallenKeyStage1 = {};
    sallenKeyStage2 = {};
    driveSmoother.reset();
}

// With input and output in the same block there is nothing to copy. An inactive input carries its
// value in left[0], which is all that is passed on.
void Filter::processOff() noexcept
{
    if (inputBlock == outputBlock)
        return;

    outputBlock->active = inputBlock->active;
    if (inputBlock->active)
    {
        // Copies the whole sub-block, not just numSamples.
        std::memcpy (outputBlock->left, inputBlock->left, sizeof (float) * kSubBlockSize);
        std::memcpy (outputBlock->right, inputBlock->right, sizeof (float) * kSubBlockSize);
    }
    else
    {
        outputBlock->left[0] = inputBlock->left[0];
    }
}

void Filter::process (int numSamples) noexcept
{
    // Marks the output active before dispatch; processOff then copies the input's flag when it
    // writes to a separate block.
    outputBlock->active = true;

    // Read once here, so a Type change takes effect at the next sub-block.
    const FilterType filterType = currentType();
    switch (filterType)
    {
    case FilterType::Off:
        processOff();
        break;
    case FilterType::Clean6Lp:
        onePole.processLowPass (numSamples);
        break;
    case FilterType::Clean6Hp:
        onePole.processHighPass (numSamples);
        break;
    case FilterType::Clean12Lp:
        section1.processLowPass (numSamples);
        break;
    case FilterType::Clean12Hp:
        section1.processHighPass (numSamples);
        break;
    case FilterType::Clean12Bp:
        section1.processBandPass (numSamples);
        break;
    case FilterType::Clean12Peak:
        section1.processPeak (numSamples);
        break;
    case FilterType::Clean12Notch:
        section1.processNotch (numSamples);
        break;
    case FilterType::Clean24Lp:
        // The second section reads what the first wrote to outputBlock and overwrites it in place,
        // with its damping fixed at 1.
        section1.processLowPass (numSamples);
        section2.processLowPass (numSamples);
        break;
    case FilterType::Clean24Hp:
        section1.processHighPass (numSamples);
        section2.processHighPass (numSamples);
        break;
    case FilterType::Clean24Bp:
        section1.processBandPass (numSamples);
        section2.processBandPass (numSamples);
        break;
    case FilterType::SallenKey12Lp:
    case FilterType::SallenKey12Hp:
    case FilterType::SallenKey12Bp:
    case FilterType::SallenKey12Notch:
    case FilterType::SallenKey24Lp:
    case FilterType::SallenKey24Hp:
    case FilterType::SallenKey24Bp:
    case FilterType::SallenKey24Notch:
        // All eight Sallen-Key types share one path, which branches on filterType itself.
        processSallenKey (numSamples, filterType);
        break;
    // A step outside the enum writes nothing to the samples.
    default:
        break;
    }
}

} // namespace tw
