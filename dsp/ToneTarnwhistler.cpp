#include "dsp/ToneTarnwhistler.h"

#include <cassert>
#include <cstring>

namespace tw
{

namespace
{

// The parameter (with its signal) that modulation slot k moves.
ParameterWithSignal& targetOfSlot (ParameterStore& store, int slot) noexcept
{
    switch (slot)
    {
    case 0:
        return store.filters[0].cutoff;
    case 1:
        return store.filters[0].resonance;
    case 2:
        return store.filters[0].pan;
    case 3:
        return store.filters[0].volume;
    case 4:
        return store.filters[1].cutoff;
    case 5:
        return store.filters[1].resonance;
    case 6:
        return store.filters[1].pan;
    case 7:
        return store.filters[1].volume;
    case 8:
        return store.masterPan;
    default:
        return store.masterVolume;
    }
}

// The slot's two LFOs and its follower, moving the slot's target.
ModulationWiring modulationWiringOfSlot (ParameterStore& store, int slot) noexcept
{
    return ModulationWiring::of (store.slots[slot], targetOfSlot (store, slot));
}

// The slot follower follows the tone's input.
FollowerWiring followerWiringOfSlot (ParameterStore& store, int slot) noexcept
{
    return slotFollowerWiring (store.dryBlock, store.slots[slot]);
}

} // namespace

//==============================================================================================
WaveOscillator* LfoUnit::oscillator (int r) const noexcept
{
    switch (r)
    {
    case 0:
        return lfoOscillator.get();
    case 1:
        return intensitySubLfo.get();
    case 2:
        return speedSubLfo.get();
    default:
        return nullptr;
    }
}

//==============================================================================================
ParallelSum::ParallelSum (AudioNode* parentNode, StereoBlock* firstBlock, StereoBlock* secondBlock,
                          StereoBlock* destinationBlock) noexcept
    : AudioNode (parentNode), first (firstBlock), second (secondBlock), destination (destinationBlock)
{
}

void ParallelSum::process (int numSamples) noexcept
{
    float* outLeft = destination->left;
    float* outRight = destination->right;

    if (first->active && second->active)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            outLeft[i] = first->left[i] + second->left[i];
            outRight[i] = first->right[i] + second->right[i];
        }
    }
    else if (first->active || second->active)
    {
        const StereoBlock* source = first->active ? first : second;
        std::memcpy (outLeft, source->left, sizeof (float) * (size_t)numSamples);
        std::memcpy (outRight, source->right, sizeof (float) * (size_t)numSamples);
    }
    else
    {
        std::memset (outLeft, 0, sizeof (float) * kSubBlockSize);
        std::memset (outRight, 0, sizeof (float) * kSubBlockSize);
    }
}

//==============================================================================================
ToneTarnwhistler::ToneTarnwhistler (AudioNode* parentNode) : ToneBase (parentNode)
{
    auto& s = *store;

    // Every oscillator reads its table at the quality step the tone is built for.
    s.oscillatorQuality.set ((float)kOscillatorQualityStep / (float)s.oscillatorQuality.numSteps);

    for (int k = 0; k < kNumModulationSlots; ++k)
        for (int m = 0; m < 2; ++m)
            buildLfoUnit (k, m);

    for (int n = 0; n < 2; ++n)
    {
        const int cutoffSlot = 4 * n;
        const int resonanceSlot = 4 * n + 1;
        cutoffValues[n] = std::make_unique<ModulatedValue> (this, modulationWiringOfSlot (s, cutoffSlot),
                                                            followerWiringOfSlot (s, cutoffSlot));
        cutoffSmoothers[n] =
            std::make_unique<ParameterSmoother> (this, &s.filters[n].cutoff.signal, kCutoffSmootherSpeed);
        resonanceValues[n] = std::make_unique<ModulatedValue> (
            this, modulationWiringOfSlot (s, resonanceSlot), followerWiringOfSlot (s, resonanceSlot));
    }

    serialFilters[0] =
        std::make_unique<Filter> (this, FilterWiring::of (s.filters[0], s.dryBlock, s.filterBlock1));
    serialFilters[1] =
        std::make_unique<Filter> (this, FilterWiring::of (s.filters[1], s.filterBlock1, s.wetBlock));
    parallelFilters[0] =
        std::make_unique<Filter> (this, FilterWiring::of (s.filters[0], s.dryBlock, s.filterBlock1));
    parallelFilters[1] =
        std::make_unique<Filter> (this, FilterWiring::of (s.filters[1], s.dryBlock, s.filterBlock2));

    StereoBlock* filterBlocks[2] = {&s.filterBlock1, &s.filterBlock2};
    for (int n = 0; n < 2; ++n)
    {
        const int panSlot = 4 * n + 2;
        const int volumeSlot = 4 * n + 3;
        filterPans[n] = std::make_unique<PanStage> (this, modulationWiringOfSlot (s, panSlot),
                                                    followerWiringOfSlot (s, panSlot), filterBlocks[n]);
        filterVolumes[n] =
            std::make_unique<VolumeStage> (this, modulationWiringOfSlot (s, volumeSlot),
                                           followerWiringOfSlot (s, volumeSlot), filterBlocks[n]);
    }

    parallelSum = std::make_unique<ParallelSum> (this, &s.filterBlock1, &s.filterBlock2, &s.wetBlock);
    s.filterBlock1.active = true;
    s.filterBlock2.active = true;

    masterPan = std::make_unique<PanStage> (this, modulationWiringOfSlot (s, 8), followerWiringOfSlot (s, 8),
                                            &s.wetBlock);
    masterVolume = std::make_unique<VolumeStage> (this, modulationWiringOfSlot (s, 9),
                                                  followerWiringOfSlot (s, 9), &s.wetBlock);
}

// Members are declared so that they go in the reverse of their building order: the routing
// nodes first, then the target nodes, then the LFO units from the last to the first.
ToneTarnwhistler::~ToneTarnwhistler() = default;

void ToneTarnwhistler::buildLfoUnit (int slot, int m)
{
    auto& s = *store;
    const int u = 2 * slot + m;
    auto& lfo = s.slots[slot].lfo[m];
    auto& unit = lfoUnits[u];
    auto& lfoWave = s.waves[3 * u];
    auto& intensityWave = s.waves[3 * u + 1];
    auto& speedWave = s.waves[3 * u + 2];

    unit.lfoOscillator = std::make_unique<WaveOscillator> (
        this, &lfo.loopLength, &lfo.speed.record, &lfo.speedType, &lfoWave.shape, &s.oscillatorQuality,
        &lfo.rateMultiplier, &lfo.output);

    auto& onIntensity = lfo.onIntensity;
    unit.intensitySubLfo = std::make_unique<WaveOscillator> (
        this, &onIntensity.lfoLoopLength, &onIntensity.lfoSpeed, &onIntensity.lfoSpeedType,
        &intensityWave.shape, &s.oscillatorQuality, nullptr, &onIntensity.lfoOutput);
    unit.intensityModulation =
        std::make_unique<IntensityModulation> (this, SubModulationWiring::of (s.dryBlock, onIntensity),
                                               &lfo.intensity.record, &lfo.intensity.signal);

    auto& onSpeed = lfo.onSpeed;
    unit.speedSubLfo = std::make_unique<WaveOscillator> (this, &onSpeed.lfoLoopLength, &onSpeed.lfoSpeed,
                                                         &onSpeed.lfoSpeedType, &speedWave.shape,
                                                         &s.oscillatorQuality, nullptr, &onSpeed.lfoOutput);
    unit.speedModulation =
        std::make_unique<SpeedModulation> (this, SubModulationWiring::of (s.dryBlock, onSpeed),
                                           &lfo.speed.record, &lfo.speed.signal, &lfo.rateMultiplier);
}

void ToneTarnwhistler::noteOn (int noteNumber, int /*velocity*/, bool /*retrigger*/, int /*previousNote*/)
{
    note = noteNumber;
    for (auto& unit : lfoUnits)
    {
        unit.intensitySubLfo->noteOn (noteNumber);
        unit.speedSubLfo->noteOn (noteNumber);
        unit.lfoOscillator->noteOn (noteNumber);
    }
}

void ToneTarnwhistler::reset()
{
    note = 0;
    for (auto& unit : lfoUnits)
    {
        unit.intensitySubLfo->reset();
        unit.intensityModulation->reset();
        unit.speedSubLfo->reset();
        unit.speedModulation->reset();
        unit.lfoOscillator->reset();
    }
    for (int n = 0; n < 2; ++n)
    {
        cutoffValues[n]->reset();
        cutoffSmoothers[n]->reset();
        resonanceValues[n]->reset();
        filterPans[n]->reset();
        filterVolumes[n]->reset();
        serialFilters[n]->reset();
        parallelFilters[n]->reset();
    }
    masterPan->reset();
    masterVolume->reset();
}

void ToneTarnwhistler::process (int numSamples)
{
    if (numSamples <= 0)
        return;
    assert (numSamples <= kSubBlockSize);

    runFollowers (numSamples);

    // Each sub-LFO before the stage that reads it, each speed stage before the oscillator that
    // reads its rate multiplier, and every LFO before any target. Nothing else in a unit depends
    // on another unit, and the sub-LFOs read nothing computed in this sub-block: they all run
    // together first, then the units' two stages, then the LFOs together.
    WaveOscillator* oscillators[2 * kNumLfoUnits];
    int count = 0;
    for (auto& unit : lfoUnits)
    {
        oscillators[count++] = unit.intensitySubLfo.get();
        oscillators[count++] = unit.speedSubLfo.get();
    }
    WaveOscillator::processTogether (oscillators, count, numSamples);

    count = 0;
    for (auto& unit : lfoUnits)
    {
        unit.intensityModulation->process (numSamples);
        unit.speedModulation->process (numSamples);
        oscillators[count++] = unit.lfoOscillator.get();
    }
    WaveOscillator::processTogether (oscillators, count, numSamples);

    // The two filters' cutoffs, their second glides and resonances touch nothing of each other:
    // the glides run together.
    for (int n = 0; n < 2; ++n)
        cutoffValues[n]->process (numSamples);
    ParameterSmoother::processTogether (*cutoffSmoothers[0], *cutoffSmoothers[1], numSamples);
    for (int n = 0; n < 2; ++n)
        resonanceValues[n]->process (numSamples);

    processRouting (numSamples);

    masterVolume->process (numSamples, true);
    masterPan->process (numSamples, true);

    mixDryAndWet (numSamples);
}

// All 50 followers read the dry block and their own settings, which nothing changes while the
// tone runs, and nothing but their owners reads their outputs: they run together up front, with
// the amounts their owners will pass, and each owner then finds its follower's output written.
void ToneTarnwhistler::runFollowers (int numSamples) noexcept
{
    EnvelopeFollower* followers[kNumFollowers];
    float amounts[kNumFollowers];
    int count = 0;
    auto add = [&] (EnvelopeFollower& follower, float amount)
    {
        followers[count] = &follower;
        amounts[count] = amount;
        ++count;
    };
    for (auto& unit : lfoUnits)
    {
        add (unit.intensityModulation->follower, unit.intensityModulation->followerAmount());
        add (unit.speedModulation->follower, unit.speedModulation->followerAmount());
    }
    for (int n = 0; n < 2; ++n)
    {
        add (cutoffValues[n]->follower, cutoffValues[n]->followerAmount());
        add (resonanceValues[n]->follower, resonanceValues[n]->followerAmount());
        add (filterPans[n]->follower, filterPans[n]->followerAmount());
        add (filterVolumes[n]->follower, filterVolumes[n]->followerAmount());
    }
    add (masterPan->follower, masterPan->followerAmount());
    add (masterVolume->follower, masterVolume->followerAmount());
    assert (count == kNumFollowers);
    EnvelopeFollower::processTogether (followers, amounts, count, numSamples);
}

void ToneTarnwhistler::processRouting (int numSamples) noexcept
{
    const auto routing = (FilterRouting)store->filterRouting.getStep();
    if (routing != FilterRouting::Serial)
    {
        // Side by side, neither branch reads what the other writes: the filters run together,
        // then each branch's volume and pan.
        Filter::processPair (*parallelFilters[0], *parallelFilters[1], numSamples);
        for (int n = 0; n < 2; ++n)
        {
            filterVolumes[n]->process (numSamples, true);
            filterPans[n]->process (numSamples, true);
        }
        parallelSum->process (numSamples);
        return;
    }

    serialFilters[0]->process (numSamples);
    serialFilters[1]->process (numSamples);
    // Per-filter volume and pan act only side by side; in series their values stay current for
    // the displays but touch no audio.
    for (int n = 0; n < 2; ++n)
    {
        filterVolumes[n]->process (numSamples, false);
        filterPans[n]->process (numSamples, false);
    }
}

void ToneTarnwhistler::mixDryAndWet (int numSamples) noexcept
{
    const StereoBlock& dry = store->dryBlock;
    StereoBlock& wet = store->wetBlock;
    const ModulationSignal& mix = store->mix.signal;
    const float* dryChannels[2] = {dry.left, dry.right};
    float* wetChannels[2] = {wet.left, wet.right};

    if (wet.active)
    {
        for (int c = 0; c < 2; ++c)
        {
            const float* d = dryChannels[c];
            float* w = wetChannels[c];
            if (mix.active)
                for (int i = 0; i < numSamples; ++i)
                    w[i] = (w[i] - d[i]) * mix.data[i] + d[i];
            else
            {
                const float m = mix.data[0];
                for (int i = 0; i < numSamples; ++i)
                    w[i] = (w[i] - d[i]) * m + d[i];
            }
        }
        return;
    }

    // A silenced wet block counts as silence: only the dry share remains.
    wet.active = true;
    for (int c = 0; c < 2; ++c)
    {
        const float* d = dryChannels[c];
        float* w = wetChannels[c];
        if (mix.active)
            for (int i = 0; i < numSamples; ++i)
                w[i] = d[i] * (1.0f - mix.data[i]);
        else
        {
            const float m = 1.0f - mix.data[0];
            for (int i = 0; i < numSamples; ++i)
                w[i] = d[i] * m;
        }
    }
}

} // namespace tw
