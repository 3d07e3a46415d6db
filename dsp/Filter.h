#pragma once

#include "dsp/ModulationStages.h"
#include "dsp/SallenKeyFilter.h"
#include "nodes/AudioNode.h"
#include "nodes/ParameterRecord.h"
#include "nodes/ParameterStore.h"
#include "nodes/Signals.h"

#include <cstdint>

namespace tw
{

// The 19 steps of a filter's Type parameter.
enum class FilterType : int32_t
{
    Off = 0,
    Clean6Lp,
    Clean6Hp,
    Clean12Lp,
    Clean12Hp,
    Clean12Bp,
    Clean12Peak,
    Clean12Notch,
    Clean24Lp,
    Clean24Hp,
    Clean24Bp,
    SallenKey12Lp,
    SallenKey12Hp,
    SallenKey12Bp,
    SallenKey12Notch,
    SallenKey24Lp,
    SallenKey24Hp,
    SallenKey24Bp,
    SallenKey24Notch,
};

constexpr int kNumFilterTypes = 19;

inline bool isSallenKeyType (FilterType type) noexcept
{
    return type >= FilterType::SallenKey12Lp && type <= FilterType::SallenKey24Notch;
}

// The menu text of a type and the heading of the group it opens ("" within a group).
const char* filterTypeName (FilterType type) noexcept;
const char* filterTypeGroupHeading (FilterType type) noexcept;

// The blocks, signals and records one filter reads and writes.
struct FilterWiring
{
    StereoBlock* inputBlock = nullptr;
    ModulationSignal* cutoff = nullptr;    // 0..1
    ModulationSignal* resonance = nullptr; // 0..1
    ParameterRecord* drive = nullptr;
    ParameterRecord* resonanceDistortion = nullptr;
    ParameterRecord* distortionMode = nullptr; // a ResonanceDistortionMode step
    ParameterRecord* type = nullptr;           // a FilterType step
    StereoBlock* outputBlock = nullptr;
    // The Drive parameter's own signal: the Sallen-Key types write the smoothed drive gain here.
    ModulationSignal* driveSignal = nullptr;

    // A filter on one filter group's parameters.
    static FilterWiring of (FilterGroup& group, StereoBlock& input, StereoBlock& output) noexcept;
};

// The cutoff mapping shared by the Clean types: w = pi fc / sr with fc = 50 * 2^(8.5 c), the
// cutoff c clamped to 0..1.
double cleanCutoffOmega (const TableBlock& tables, float cutoff) noexcept;

// The per-sample coefficients of one sub-block, computed ahead of a filter's state loop. One per
// filter: only one of its type families runs in a sub-block, and they take it in turn.
struct FilterScratch
{
    alignas (16) double lanes[7][kSubBlockSize];
};

// First-order low-pass (y := y p + x (1 - p), p = exp(-2w)) and its complementary high-pass
// x - y, stereo, double-precision state.
class OnePoleSection : public AudioNode
{
public:
    OnePoleSection (AudioNode* parentNode, StereoBlock* input, ModulationSignal* cutoffSignal,
                    StereoBlock* output, FilterScratch& scratch) noexcept;

    void processLowPass (int numSamples) noexcept;
    void processHighPass (int numSamples) noexcept;
    // Back to silence, as built.
    void reset() noexcept;

    StereoBlock* inputBlock;
    ModulationSignal* cutoff;
    StereoBlock* outputBlock;
    double y[2]{0.0, 0.0}; // left, right

private:
    template <bool highPass> void run (int numSamples) noexcept;

    double* const poles; // the per-sample pole of the current sub-block, in the filter's scratch
};

// Two-pole state-variable section (Chamberlin form), stereo, double-precision state:
//   F = 2 sin(w), w limited to pi/2 so F never turns negative at low sample rates;
//   q = 1 - max(r, 0), or 0.01 above r = 0.99; F limited to below 2 - q for stability;
//   low += F band; high = x - low - q band; band += F high.
// A section without a resonance signal keeps q = 1.
//
// Every fixed setting is stable, but a cutoff moved at audio rate at the highest resonance can
// pump energy into the section. A state beyond what the input can build (a margin over the peak
// gain 1 / (q sqrt((2 - F - q)(2 + F) / 4)) of the block's largest F and smallest q, times the
// input's peak, both held with a 3 s release that outlasts any ring-down) has diverged: the
// section restarts from silence at once, so the output never rises more than about 16 dB above
// the section's loudest steady resonance. A section that does not diverge never meets the bound.
class FilterSection : public AudioNode
{
public:
    enum class Response
    {
        LowPass,
        HighPass,
        BandPass,
        Peak, // low - high
        Notch // low + high
    };

    FilterSection (AudioNode* parentNode, StereoBlock* input, ModulationSignal* cutoffSignal,
                   ModulationSignal* resonanceSignal, StereoBlock* output, FilterScratch& scratch) noexcept;

    void processLowPass (int numSamples) noexcept;
    void processHighPass (int numSamples) noexcept;
    void processBandPass (int numSamples) noexcept;
    void processPeak (int numSamples) noexcept;
    void processNotch (int numSamples) noexcept;
    // Back to silence and the coefficients it was built with.
    void reset() noexcept;

    StereoBlock* inputBlock;
    ModulationSignal* cutoff;
    ModulationSignal* resonance; // may be null
    StereoBlock* outputBlock;
    double leftLow = 0.0, leftHigh = 0.0, leftBand = 0.0;
    double rightLow = 0.0, rightHigh = 0.0, rightBand = 0.0;
    double f = 0.0; // frequency coefficient last used
    double q = 1.0; // damping last used

    // The state bound of the divergence guard: the held input peak and peak gain.
    double heldInputPeak = 0.0;
    double heldGain = 0.0;

    // The peak state gain bound of the section for frequency coefficient F and damping q.
    static double peakGain (double F, double damping) noexcept;

private:
    template <Response response> void run (int numSamples) noexcept;
    // The state bound for this sub-block, from its input and coefficients.
    double divergenceBound (int numSamples, double largestF, double smallestDamping) noexcept;

    // The per-sample coefficients of the current sub-block, in the filter's scratch.
    double* const frequencies;
    double* const dampings;
};

// One resonant stereo filter of the tone: reads inputBlock, writes outputBlock, with its type
// read once per sub-block and its cutoff and resonance per sample. Every type family keeps its
// own state, which persists across sub-blocks and type changes. Audio thread only.
class Filter : public AudioNode
{
public:
    Filter (AudioNode* parentNode, const FilterWiring& wiring) noexcept;

    // 1 <= numSamples <= kSubBlockSize.
    void process (int numSamples) noexcept;

    // Two filters that neither read what the other writes, as the parallel routing runs them:
    // the same results as first.process and then second.process. Two Sallen-Key types run
    // interleaved, sample by sample.
    static void processPair (Filter& first, Filter& second, int numSamples) noexcept;

    // Every type family back to silence and the drive glide to its start, as built.
    void reset() noexcept;

    // The Type step as this sub-block reads it.
    FilterType currentType() const noexcept { return (FilterType)type->getStep(); }

    StereoBlock* inputBlock;
    ModulationSignal* cutoff;
    ModulationSignal* resonance;
    ParameterRecord* drive;
    ParameterRecord* resonanceDistortion;
    ParameterRecord* distortionMode;
    ParameterRecord* type;
    StereoBlock* outputBlock;
    ModulationSignal* driveSignal;

private:
    FilterScratch scratch;

public:
    OnePoleSection onePole;
    FilterSection section1;
    FilterSection section2;
    SallenKeyStage sallenKeyStage1;
    SallenKeyStage sallenKeyStage2;
    ParameterSmoother driveSmoother;

private:
    struct SallenKeySetup;

    void processOff() noexcept;
    // The Sallen-Key types (SallenKeyFilter.cpp): the per-sub-block preparation (false for a
    // Clipping step that writes nothing), then the samples.
    bool prepareSallenKey (int numSamples, FilterType filterType, SallenKeySetup& setup) noexcept;
    void processSallenKey (int numSamples, FilterType filterType) noexcept;
};

} // namespace tw
