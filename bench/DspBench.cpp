// Cost of the tone's DSP stages per stereo sample, on 512-sample sub-blocks under flush-to-zero
// (as the processor runs them). Compare the constant-cutoff figures with the modulated ones to
// see what per-sample coefficients cost.

#include "dsp/EnvelopeFollower.h"
#include "dsp/Filter.h"
#include "dsp/ModulationStages.h"
#include "dsp/PanVolumeStages.h"
#include "dsp/WaveOscillator.h"
#include "nodes/AudioNode.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
using namespace tw;

constexpr int kBlock = kSubBlockSize;

// One tree per process: the store is large, and its pages are touched only where used.
AudioNode& sharedRoot()
{
    static AudioNode root (nullptr);
    return root;
}

void fillNoise (StereoBlock& b)
{
    // A fixed seed makes every call write the same noise, so each benchmark and each run feeds the
    // stages identical input.
    std::mt19937 rng (1);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int i = 0; i < kBlock; ++i)
    {
        b.left[i] = dist (rng);
        b.right[i] = dist (rng);
    }
    // Marks the block as holding a signal, so the stages do not treat it as silent.
    b.active = true;
}

void fillSweep (ModulationSignal& s, float centre, float depth)
{
    for (int i = 0; i < kBlock; ++i)
        s.data[i] = centre + depth * std::sin ((float)i * 0.0123f);
    s.active = true;
}

void setPerSample (benchmark::State& state)
{
    // One iteration is one sub-block, so items are sub-blocks times the block length.
    state.SetItemsProcessed ((int64_t)state.iterations() * kBlock);
    // kIsRate divides the sample count by elapsed time, and kInvert turns that rate into time per
    // sample.
    state.counters["ns/sample"] = benchmark::Counter (
        (double)state.iterations() * kBlock, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Arguments: filter type, 1 = modulated cutoff and resonance.
void BM_Filter (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    AudioNode& root = sharedRoot();
    ParameterStore& store = *root.store;
    FilterGroup& group = store.filters[0];
    fillNoise (store.dryBlock);
    Filter filter (&root, FilterWiring::of (group, store.dryBlock, store.filterBlock1));
    // The first argument selects the filter type as a step out of kNumFilterTypes. The same index
    // names the case in the label.
    group.type.set (valueOfStep ((int)state.range (0), kNumFilterTypes));
    group.drive.record.set (0.6f);
    group.resonanceDistortion.set (0.3f);
    group.clipping.set (0.0f);
    const bool modulated = state.range (1) != 0;
    state.SetLabel (filterTypeName ((FilterType)state.range (0)));

    // The filters never change an active signal, so a modulated sweep is written once; constant
    // signals are set again every sub-block as the tone does (the Sallen-Key types expand them).
    if (modulated)
    {
        // Cutoff sweeps between 0.1 and 0.9 and resonance between 0.2 and 0.8, both once per
        // block.
        fillSweep (group.cutoff.signal, 0.5f, 0.4f);
        fillSweep (group.resonance.signal, 0.5f, 0.3f);
    }

    for (auto _ : state)
    {
        if (!modulated)
        {
            // Resetting the constants inside the timed loop counts their cost along with the
            // filter's.
            group.cutoff.signal.setConstant (0.6f);
            group.resonance.signal.setConstant (0.5f);
        }
        filter.process (kBlock);
        // Reading the last output sample keeps the compiler from discarding the processing.
        benchmark::DoNotOptimize (store.filterBlock1.left[kBlock - 1]);
    }
    setPerSample (state);
}

void filterArguments (benchmark::internal::Benchmark* b)
{
    // Registers every type twice, constant and modulated, giving 2 × kNumFilterTypes cases.
    for (int type = 0; type < kNumFilterTypes; ++type)
        for (int modulated : {0, 1})
            b->Args ({type, modulated});
}
BENCHMARK (BM_Filter)->Apply (filterArguments);

void BM_ParameterSmootherGlide (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    ModulationSignal signal;
    ParameterSmoother smoother (&sharedRoot(), &signal, ParameterSmoother::kDefaultSpeed);
    // An untimed first block at 0 settles the smoother, so the first timed block glides from 0
    // toward 1.
    signal.setConstant (0.0f);
    smoother.process (kBlock);
    float target = 1.0f;
    for (auto _ : state)
    {
        // Keep it gliding: a new target whenever it has settled.
        signal.setConstant (target);
        smoother.process (kBlock);
        // An inactive signal after processing means the glide has ended. The target flips between
        // 0 and 1, so every timed block starts another glide.
        if (!signal.active)
            target = 1.0f - target;
        benchmark::DoNotOptimize (signal.data[kBlock - 1]);
    }
    setPerSample (state);
}
BENCHMARK (BM_ParameterSmootherGlide);

void BM_EnvelopeFollower (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    AudioNode& root = sharedRoot();
    ParameterStore& store = *root.store;
    ModulationSlotGroup& slot = store.slots[0];
    fillNoise (store.dryBlock);
    // Attack, hold and decay are set before the follower is built on slot 0's wiring.
    slot.followerAttack.set (0.3f);
    slot.followerHold.set (0.2f);
    slot.followerDecay.set (0.6f);
    EnvelopeFollower follower (&root, slotFollowerWiring (store.dryBlock, slot));
    for (auto _ : state)
    {
        follower.process (kBlock, 1.0f);
        benchmark::DoNotOptimize (slot.followerOutput.data[kBlock - 1]);
    }
    setPerSample (state);
}
BENCHMARK (BM_EnvelopeFollower);

// The tone's 50 followers run together, four to a vector; the figure is per follower and sample.
void BM_EnvelopeFollowersTogether (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    AudioNode& root = sharedRoot();
    ParameterStore& store = *root.store;
    fillNoise (store.dryBlock);
    // When kFollowers exceeds kNumModulationSlots, the modulo below makes several followers share
    // one slot's parameters and output.
    constexpr int kFollowers = 50;
    std::vector<std::unique_ptr<EnvelopeFollower>> followers;
    std::vector<EnvelopeFollower*> pointers;
    // Each follower gets an amount of 1.0, the same value the single-follower benchmark passes to
    // process.
    std::vector<float> amounts (kFollowers, 1.0f);
    for (int f = 0; f < kFollowers; ++f)
    {
        auto& slot = store.slots[f % kNumModulationSlots];
        slot.followerAttack.set (0.3f);
        slot.followerHold.set (0.2f);
        slot.followerDecay.set (0.6f);
        followers.push_back (
            std::make_unique<EnvelopeFollower> (&root, slotFollowerWiring (store.dryBlock, slot)));
        pointers.push_back (followers.back().get());
    }
    for (auto _ : state)
    {
        EnvelopeFollower::processTogether (pointers.data(), amounts.data(), kFollowers, kBlock);
        for (auto* f : pointers)
            f->process (kBlock, 1.0f); // finds its output written
        benchmark::DoNotOptimize (store.slots[0].followerOutput.data[kBlock - 1]);
    }
    // Items are blocks times followers, so the ns/sample figure is per follower and sample, not
    // per block.
    state.SetItemsProcessed ((int64_t)state.iterations() * kBlock * kFollowers);
    state.counters["ns/sample"] =
        benchmark::Counter ((double)state.iterations() * kBlock * kFollowers,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_EnvelopeFollowersTogether);

// Sixty oscillators at LFO rates run together; the figure is per oscillator and sample.
// Argument: 1 = every oscillator follows a rate multiplier (the speed-modulated types).
void BM_WaveOscillatorsTogether (benchmark::State& state)
{
    AudioNode& root = sharedRoot();
    ParameterStore& store = *root.store;
    const bool modulated = state.range (0) != 0;
    constexpr int kOscillators = 60;
    // Each oscillator gets its own parameter records. Records sit behind unique_ptr, so the
    // addresses handed to WaveOscillator stay valid as the vector grows.
    struct Records
    {
        ParameterRecord loopLength{18}, speed, speedType{7};
        ModulationSignal multiplier, output;
    };
    std::vector<std::unique_ptr<Records>> records;
    std::vector<std::unique_ptr<WaveOscillator>> oscillators;
    std::vector<WaveOscillator*> pointers;
    for (int w = 0; w < kOscillators; ++w)
    {
        // Needs at least kOscillators (60) entries in store.waves.
        auto& wave = store.waves[w];
        wave.shape.active = true;
        auto r = std::make_unique<Records>();
        r->speedType.set (valueOfStep (modulated ? 3 : 1, 7)); // Hertz (Retrig.) or Hertz (Synced)
        // Rates spread evenly from 0.2 for oscillator 0 to 0.436 for oscillator 59, so no two
        // oscillators run in lockstep.
        r->speed.baseValue = 0.2f + 0.004f * (float)w;
        r->speed.set (r->speed.getBase());
        for (int i = 0; i < kBlock; ++i)
            r->multiplier.data[i] = 1.0f + 0.5f * std::sin ((float)(i + w) * 0.01f);
        r->multiplier.active = true;
        oscillators.push_back (std::make_unique<WaveOscillator> (
            &root, &r->loopLength, &r->speed, &r->speedType, &wave.shape, &store.oscillatorQuality,
            modulated ? &r->multiplier : nullptr, &r->output));
        pointers.push_back (oscillators.back().get());
        records.push_back (std::move (r));
    }
    for (auto _ : state)
    {
        // All 60 oscillators advance in one call, and the timing covers only that call.
        WaveOscillator::processTogether (pointers.data(), kOscillators, kBlock);
        benchmark::DoNotOptimize (records[0]->output.data[kBlock - 1]);
    }
    state.SetItemsProcessed ((int64_t)state.iterations() * kBlock * kOscillators);
    state.counters["ns/sample"] =
        benchmark::Counter ((double)state.iterations() * kBlock * kOscillators,
                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK (BM_WaveOscillatorsTogether)->Arg (0)->Arg (1);

// Argument: 1 = pan and volume moved by an LFO.
void BM_PanVolume (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    AudioNode& root = sharedRoot();
    ParameterStore& store = *root.store;
    ModulationSlotGroup& panSlot = store.slots[0];
    ModulationSlotGroup& volumeSlot = store.slots[1];
    // Both stages scale store.wetBlock in place. Pan is wired to slot 0 and masterPan, volume to
    // slot 1 and masterVolume.
    PanStage pan (&root, ModulationWiring::of (panSlot, store.masterPan),
                  slotFollowerWiring (store.dryBlock, panSlot), &store.wetBlock);
    VolumeStage volume (&root, ModulationWiring::of (volumeSlot, store.masterVolume),
                        slotFollowerWiring (store.dryBlock, volumeSlot), &store.wetBlock);
    store.masterPan.record.set (0.3f);
    store.masterVolume.record.set (0.5f);
    const bool modulated = state.range (0) != 0;
    for (auto* slot : {&panSlot, &volumeSlot})
    {
        slot->followerIntensity.set (0.5f);
        // Zeroing the second LFO's intensity leaves lfo[0] as the only LFO that moves either
        // stage.
        slot->lfo[1].intensity.signal.setConstant (0.0f);
        if (modulated)
            fillSweep (slot->lfo[0].output, 0.0f, 1.0f);
        else
            slot->lfo[0].output.setConstant (0.0f);
    }
    // The dry block feeds the followers wired to both slots. The source block holds the input that
    // is restored every pass.
    fillNoise (store.dryBlock);
    auto source = std::make_unique<StereoBlock>();
    fillNoise (*source);

    for (auto _ : state)
    {
        // Restore the block the stages scale in place (two 2 KiB copies).
        std::memcpy (store.wetBlock.left, source->left, sizeof (float) * kBlock);
        std::memcpy (store.wetBlock.right, source->right, sizeof (float) * kBlock);
        store.wetBlock.active = true;
        // Intensity is set again every pass, as the constant cutoff is in BM_Filter.
        panSlot.lfo[0].intensity.signal.setConstant (0.4f);
        volumeSlot.lfo[0].intensity.signal.setConstant (0.4f);
        // Volume runs before pan on the same restored block, so each pass measures both stages on
        // identical input.
        volume.process (kBlock, true);
        pan.process (kBlock, true);
        benchmark::DoNotOptimize (store.wetBlock.left[kBlock - 1]);
    }
    setPerSample (state);
}
// Registers the static case (0) and the LFO-driven case (1).
BENCHMARK (BM_PanVolume)->Arg (0)->Arg (1);

} // namespace
