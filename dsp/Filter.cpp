#include "dsp/Filter.h"

#include "dsp/ToneConstants.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tw
{

namespace
{
struct FilterTypeText
{
    const char* name;
    const char* heading;
};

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

bool isValidType (FilterType type) noexcept
{
    return (int)type >= 0 && (int)type < kNumFilterTypes;
}

// Above pi/2 the sine falls again, and above pi F turns negative and the section diverges;
// this happens only at sample rates below about 36 kHz, where the top of the cutoff range
// passes a quarter of the sample rate.
constexpr double kMaxSectionOmega = 1.5707963267948966;

// Each fixed setting of a section is stable, but a cutoff moved by a fast LFO at the highest
// resonance (damping 0.01, F near its limit) can pump energy into the section until its state
// overflows to infinity and NaN, which would then stay in the state for good. A full-scale input
// at the highest resonance keeps the state below about 100; the bound leaves 60 dB above that, so
// a state beyond it has diverged and the section restarts from silence.
constexpr double kDivergedState = 1.0e5;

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

double cleanCutoffOmega (const TableBlock& tables, float cutoff) noexcept
{
    const float c = std::clamp (cutoff, 0.0f, 1.0f);
    return tables.cutoffOmega * std::exp ((double)c * kToneConstants.cutoffExponent);
}

//==============================================================================================
OnePoleSection::OnePoleSection (AudioNode* parentNode, StereoBlock* input, ModulationSignal* cutoffSignal,
                                StereoBlock* output) noexcept
    : AudioNode (parentNode), inputBlock (input), cutoff (cutoffSignal), outputBlock (output)
{
}

void OnePoleSection::processLowPass (int numSamples) noexcept
{
    run<false> (numSamples);
}
void OnePoleSection::processHighPass (int numSamples) noexcept
{
    run<true> (numSamples);
}

template <bool highPass> void OnePoleSection::run (int numSamples) noexcept
{
    const TableBlock& t = *tables;
    const float* inL = inputBlock->left;
    const float* inR = inputBlock->right;
    float* outL = outputBlock->left;
    float* outR = outputBlock->right;
    const float* c = cutoff->data;
    const bool varying = cutoff->active;

    double p = std::exp (-2.0 * cleanCutoffOmega (t, c[0]));
    double yl = y[0], yr = y[1];

    for (int i = 0; i < numSamples; ++i)
    {
        if (varying)
            p = std::exp (-2.0 * cleanCutoffOmega (t, c[i]));
        const double oneMinusP = 1.0 - p;
        const float xl = inL[i];
        const float xr = inR[i];
        yl = yl * p + (double)xl * oneMinusP;
        yr = yr * p + (double)xr * oneMinusP;
        if constexpr (highPass)
        {
            outL[i] = xl - (float)yl;
            outR[i] = xr - (float)yr;
        }
        else
        {
            outL[i] = (float)yl;
            outR[i] = (float)yr;
        }
    }

    y[0] = yl;
    y[1] = yr;
}

//==============================================================================================
FilterSection::FilterSection (AudioNode* parentNode, StereoBlock* input, ModulationSignal* cutoffSignal,
                              ModulationSignal* resonanceSignal, StereoBlock* output) noexcept
    : AudioNode (parentNode), inputBlock (input), cutoff (cutoffSignal), resonance (resonanceSignal),
      outputBlock (output)
{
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
        const double w = std::min (cleanCutoffOmega (t, cutoffValue), kMaxSectionOmega);
        return 2.0 * std::sin (w);
    };
    auto limit = [] (double rawF, double damping) noexcept
    { return rawF >= 2.0 - damping ? 2.0 - damping - 0.01 : rawF; };

    double rawF = frequencyOf (c[0]);
    double damping = r != nullptr ? dampingOf (r[0]) : q;
    double fc = limit (rawF, damping);

    double lowL = leftLow, highL = leftHigh, bandL = leftBand;
    double lowR = rightLow, highR = rightHigh, bandR = rightBand;

    for (int i = 0; i < numSamples; ++i)
    {
        if (cutoffVaries || resonanceVaries)
        {
            if (cutoffVaries)
                rawF = frequencyOf (c[i]);
            if (resonanceVaries)
                damping = dampingOf (r[i]);
            fc = limit (rawF, damping);
        }

        const double xl = (double)inL[i];
        const double xr = (double)inR[i];

        lowL = lowL + fc * bandL;
        highL = xl - lowL - damping * bandL;
        bandL = bandL + fc * highL;

        lowR = lowR + fc * bandR;
        highR = xr - lowR - damping * bandR;
        bandR = bandR + fc * highR;

        // Written so that NaN fails the test too.
        if (!(std::fabs (lowL) + std::fabs (bandL) + std::fabs (lowR) + std::fabs (bandR) < kDivergedState))
            lowL = highL = bandL = lowR = highR = bandR = 0.0;

        if constexpr (response == Response::LowPass)
        {
            outL[i] = (float)lowL;
            outR[i] = (float)lowR;
        }
        else if constexpr (response == Response::HighPass)
        {
            outL[i] = (float)highL;
            outR[i] = (float)highR;
        }
        else if constexpr (response == Response::BandPass)
        {
            outL[i] = (float)bandL;
            outR[i] = (float)bandR;
        }
        else if constexpr (response == Response::Peak)
        {
            outL[i] = (float)(lowL - highL);
            outR[i] = (float)(lowR - highR);
        }
        else
        {
            outL[i] = (float)(lowL + highL);
            outR[i] = (float)(lowR + highR);
        }
    }

    leftLow = lowL;
    leftHigh = highL;
    leftBand = bandL;
    rightLow = lowR;
    rightHigh = highR;
    rightBand = bandR;
    f = fc;
    q = damping;
}

//==============================================================================================
Filter::Filter (AudioNode* parentNode, const FilterWiring& wiring) noexcept
    : AudioNode (parentNode), inputBlock (wiring.inputBlock), cutoff (wiring.cutoff),
      resonance (wiring.resonance), drive (wiring.drive), resonanceDistortion (wiring.resonanceDistortion),
      distortionMode (wiring.distortionMode), type (wiring.type), outputBlock (wiring.outputBlock),
      driveSignal (wiring.driveSignal), onePole (this, wiring.inputBlock, wiring.cutoff, wiring.outputBlock),
      section1 (this, wiring.inputBlock, wiring.cutoff, wiring.resonance, wiring.outputBlock),
      section2 (this, wiring.outputBlock, wiring.cutoff, nullptr, wiring.outputBlock),
      driveSmoother (this, wiring.driveSignal, ParameterSmoother::kDefaultSpeed)
{
}

void Filter::processOff() noexcept
{
    if (inputBlock == outputBlock)
        return;

    outputBlock->active = inputBlock->active;
    if (inputBlock->active)
    {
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
    outputBlock->active = true;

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
        processSallenKey (numSamples, filterType);
        break;
    default:
        break;
    }
}

} // namespace tw
