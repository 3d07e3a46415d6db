#include "dsp/ToneTarnwhistler.h"

#include "DspTestSupport.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace tw::test
{

namespace
{

// Sets a value as applying it would: continuous parameters also keep it as their base value,
// which the oscillators read their speed from.
void put (ParameterRecord& record, float value)
{
    record.set (value);
    if (!record.isStepped())
        record.baseValue.store (value);
}

void setStep (ParameterRecord& record, int step)
{
    put (record, valueOfStep (step, record.numSteps));
}

// Settings under which nothing modulates anything: every intensity and amount at its zero point,
// unity per-filter and master gains, centred pans.
void setNeutral (ParameterStore& store, FilterRouting routing)
{
    for (auto& filter : store.filters)
    {
        setStep (filter.type, (int)FilterType::Off);
        put (filter.cutoff.record, 0.5f);
        put (filter.resonance.record, 0.0f);
        put (filter.drive.record, 0.0f);
        put (filter.resonanceDistortion, 0.0f);
        setStep (filter.clipping, 0);
        put (filter.pan.record, 0.5f);
        put (filter.volume.record, 0.25f);
    }
    setStep (store.filterRouting, (int)routing);
    put (store.masterPan.record, 0.5f);
    put (store.masterVolume.record, 0.5f);
    put (store.mix.record, 1.0f);
    store.mix.signal.setConstant (1.0f);

    for (auto& slot : store.slots)
    {
        for (auto& lfo : slot.lfo)
        {
            put (lfo.intensity.record, 0.5f);
            put (lfo.speed.record, 0.5f);
            setStep (lfo.speedType, (int)LfoSpeedType::HertzRetrig);
            // Amounts on the intensity scale it (0 = off); amounts on the speed are bipolar.
            put (lfo.onIntensity.lfoIntensity, 0.0f);
            put (lfo.onIntensity.followerIntensity, 0.0f);
            put (lfo.onSpeed.lfoIntensity, 0.5f);
            put (lfo.onSpeed.followerIntensity, 0.5f);
        }
        put (slot.followerIntensity, 0.5f);
    }
}

// Gives every wave a moving shape, so each oscillator writes a changing signal. Only the two
// lowest mip levels are drawn (the rates here stay within them).
void drawWaves (ParameterStore& store, const TableBlock& tables)
{
    static std::vector<std::vector<WaveSegment>> segmentTables (kNumWaves);
    for (int w = 0; w < kNumWaves; ++w)
    {
        auto& table = segmentTables[(size_t)w];
        table.assign (kWaveMipTableLength, WaveSegment{});
        for (int level = 0; level < 2; ++level)
            for (int i = 0; i < tables.mipSize[level]; ++i)
            {
                const double f = 32.0 * (0.001 + 0.0001 * w);
                table[(size_t)(tables.mipOffset[level] + i)] = {0.0, 0.0, f, std::sin ((double)i * f)};
            }
        store.waves[w].shape.segments = table.data();
        store.waves[w].shape.active = true;
    }
}

// Filters, resonance and every modulation source in use, so the wet signal differs from the dry.
void setBusy (ParameterStore& store, const TableBlock& tables, FilterRouting routing)
{
    setNeutral (store, routing);
    drawWaves (store, tables);
    setStep (store.filters[0].type, (int)FilterType::Clean12Lp);
    setStep (store.filters[1].type, (int)FilterType::SallenKey24Bp);
    put (store.filters[0].cutoff.record, 0.35f);
    put (store.filters[0].resonance.record, 0.6f);
    put (store.filters[1].cutoff.record, 0.6f);
    put (store.filters[1].drive.record, 0.4f);
    put (store.filters[1].volume.record, 0.4f);
    put (store.filters[1].pan.record, 0.3f);
    put (store.masterPan.record, 0.6f);
    for (auto& slot : store.slots)
    {
        for (auto& lfo : slot.lfo)
        {
            put (lfo.intensity.record, 0.8f);
            put (lfo.speed.record, 0.4f);
            put (lfo.onIntensity.lfoIntensity, 0.3f);
            put (lfo.onIntensity.lfoSpeed, 0.5f);
            put (lfo.onSpeed.lfoIntensity, 0.7f);
            put (lfo.onSpeed.lfoSpeed, 0.45f);
            put (lfo.onSpeed.followerIntensity, 0.8f);
        }
        put (slot.followerIntensity, 0.7f);
    }
}

struct ToneRig : public DspRig
{
    ToneTarnwhistler tone{&root};

    // The processor activates both blocks when it is built; the tone relies on it.
    ToneRig()
    {
        store.dryBlock.active = true;
        store.wetBlock.active = true;
    }

    // Runs one sub-block of fresh noise; returns the dry input and leaves the output in wetBlock.
    std::vector<float> runBlock (int n, uint32_t seed)
    {
        fillNoise (store.dryBlock, seed);
        std::vector<float> dry (store.dryBlock.left, store.dryBlock.left + n);
        dry.insert (dry.end(), store.dryBlock.right, store.dryBlock.right + n);
        tone.process (n);
        return dry;
    }

    std::vector<float> wet (int n) const
    {
        std::vector<float> out (store.wetBlock.left, store.wetBlock.left + n);
        out.insert (out.end(), store.wetBlock.right, store.wetBlock.right + n);
        return out;
    }
};

using ToneTest = RigFixture<ToneRig>;

// The wiring, LFO by LFO: each unit reads its own three waves, only the LFO itself follows the
// rate multiplier, and the sub-modulation followers take Decay as their window and Hold as their
// fall while the slot followers take each by its name.
TEST_F (ToneTest, WiresEveryLfoUnitToItsWavesAndSettings)
{
    EXPECT_FLOAT_EQ (store.oscillatorQuality.get(), 0.4f);
    EXPECT_EQ (store.oscillatorQuality.getStep(), 2);
    EXPECT_TRUE (store.filterBlock1.active);
    EXPECT_TRUE (store.filterBlock2.active);

    for (int u = 0; u < ToneTarnwhistler::kNumLfoUnits; ++u)
    {
        SCOPED_TRACE (u);
        auto& unit = tone.lfoUnits[u];
        auto& lfo = store.slots[u / 2].lfo[u % 2];
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_EQ (unit.oscillator (r)->shape, &store.waves[3 * u + r].shape);
            EXPECT_EQ (unit.oscillator (r)->qualityParameter, &store.oscillatorQuality);
        }
        EXPECT_EQ (unit.lfoOscillator->speedParameter, &lfo.speed.record);
        EXPECT_EQ (unit.lfoOscillator->rateMultiplier, &lfo.rateMultiplier);
        EXPECT_EQ (unit.lfoOscillator->outputSignal, &lfo.output);
        EXPECT_EQ (unit.intensitySubLfo->rateMultiplier, nullptr);
        EXPECT_EQ (unit.speedSubLfo->rateMultiplier, nullptr);
        EXPECT_EQ (unit.intensitySubLfo->speedTypeParameter, &lfo.onIntensity.lfoSpeedType);
        EXPECT_EQ (unit.speedSubLfo->loopLengthParameter, &lfo.onSpeed.lfoLoopLength);

        EXPECT_EQ (unit.intensityModulation->outputSignal, &lfo.intensity.signal);
        EXPECT_EQ (unit.intensityModulation->subLfoOutput, &lfo.onIntensity.lfoOutput);
        EXPECT_EQ (unit.intensityModulation->follower.hold, &lfo.onIntensity.followerDecay);
        EXPECT_EQ (unit.intensityModulation->follower.decay, &lfo.onIntensity.followerHold);
        EXPECT_EQ (unit.speedModulation->rateMultiplier, &lfo.rateMultiplier);
        EXPECT_EQ (unit.speedModulation->follower.hold, &lfo.onSpeed.followerDecay);
        EXPECT_EQ (unit.speedModulation->follower.input, &store.dryBlock);
    }

    EXPECT_EQ (tone.cutoffValues[1]->outputSignal, &store.filters[1].cutoff.signal);
    EXPECT_EQ (tone.cutoffValues[1]->lfo2Output, &store.slots[4].lfo[1].output);
    EXPECT_EQ (tone.cutoffValues[1]->follower.hold, &store.slots[4].followerHold);
    EXPECT_EQ (tone.cutoffSmoothers[0]->signal, &store.filters[0].cutoff.signal);
    EXPECT_EQ (tone.resonanceValues[0]->baseParameter, &store.filters[0].resonance.record);
    EXPECT_EQ (tone.filterPans[1]->block, &store.filterBlock2);
    EXPECT_EQ (tone.filterVolumes[0]->lfo1Intensity, &store.slots[3].lfo[0].intensity.signal);
    EXPECT_EQ (tone.masterVolume->baseParameter, &store.masterVolume.record);
    EXPECT_EQ (tone.masterPan->block, &store.wetBlock);
    EXPECT_EQ (tone.serialFilters[1]->inputBlock, &store.filterBlock1);
    EXPECT_EQ (tone.serialFilters[1]->outputBlock, &store.wetBlock);
    EXPECT_EQ (tone.parallelFilters[1]->inputBlock, &store.dryBlock);
    EXPECT_EQ (tone.parallelFilters[1]->type, &store.filters[1].type);
    EXPECT_FALSE (tone.isFinished());
}

class ToneRoutingTest : public ::testing::TestWithParam<FilterRouting>
{
};

// With Mix at 0 the output is the input bit for bit, however busy the wet path is.
TEST_P (ToneRoutingTest, MixZeroReturnsTheInputExactly)
{
    ToneRig rig;
    setBusy (rig.store, rig.tables, GetParam());
    rig.store.mix.signal.setConstant (0.0f);

    bool wetDiffered = false;
    const int sizes[] = {512, 1, 77, 512, 300, 512};
    for (int b = 0; b < 6; ++b)
    {
        const int n = sizes[b];
        const auto dry = rig.runBlock (n, 10u + (uint32_t)b);
        const auto out = rig.wet (n);
        for (size_t i = 0; i < dry.size(); ++i)
            ASSERT_EQ (bitsOf (out[i]), bitsOf (dry[i])) << "block " << b << " sample " << i;
    }

    // The same settings at Mix 1 do change the sound, so the identity above is not vacuous.
    ToneRig busy;
    setBusy (busy.store, busy.tables, GetParam());
    for (int b = 0; b < 4; ++b)
    {
        const auto dry = busy.runBlock (512, 20u + (uint32_t)b);
        const auto out = busy.wet (512);
        for (size_t i = 0; i < dry.size(); ++i)
        {
            ASSERT_TRUE (std::isfinite (out[i]));
            wetDiffered = wetDiffered || std::abs (out[i] - dry[i]) > 1.0e-3f;
        }
    }
    EXPECT_TRUE (wetDiffered);
}

// Both filters Off with unity gains and centred pans: in parallel the two halves add up to the
// input again, in series the blocks pass through; either way, for any mix, bit for bit.
TEST_P (ToneRoutingTest, NeutralSettingsWithFiltersOffPassTheInputExactly)
{
    for (const float mix : {0.0f, 0.3f, 1.0f})
    {
        SCOPED_TRACE (mix);
        ToneRig rig;
        setNeutral (rig.store, GetParam());
        rig.store.mix.signal.setConstant (mix);
        for (int b = 0; b < 4; ++b)
        {
            const int n = b == 1 ? 33 : 512;
            const auto dry = rig.runBlock (n, 30u + (uint32_t)b);
            const auto out = rig.wet (n);
            for (size_t i = 0; i < dry.size(); ++i)
                ASSERT_EQ (bitsOf (out[i]), bitsOf (dry[i])) << "block " << b << " sample " << i;
        }
    }
}

INSTANTIATE_TEST_SUITE_P (BothRoutings, ToneRoutingTest,
                          ::testing::Values (FilterRouting::Serial, FilterRouting::Parallel),
                          [] (const auto& info)
                          { return std::string (kFilterRoutingTexts[(int)info.param]); });

// The dry/wet blend: wet := (wet - dry) * mix + dry, and a master volume of 0 (which silences the
// wet block) leaves dry * (1 - mix) with the wet block active again. The wet signal here is the
// input times the master gain 2v.
TEST_F (ToneTest, MixBlendsWetAndDryIncludingASilencedWetBlock)
{
    struct Case
    {
        float masterVolume;
        float mix;
    };
    const Case cases[] = {{0.25f, 1.0f}, {0.25f, 0.5f}, {1.0f, 0.25f},
                          {0.0f, 1.0f},  {0.0f, 0.4f},  {0.0f, 0.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "volume " << c.masterVolume << " mix " << c.mix);
        ToneRig rig;
        setNeutral (rig.store, FilterRouting::Parallel);
        put (rig.store.masterVolume.record, c.masterVolume);
        rig.store.mix.signal.setConstant (c.mix);
        for (int b = 0; b < 3; ++b)
        {
            const auto dry = rig.runBlock (512, 40u + (uint32_t)b);
            const auto out = rig.wet (512);
            EXPECT_TRUE (rig.store.wetBlock.active);
            const float gain = 2.0f * c.masterVolume;
            for (size_t i = 0; i < dry.size(); ++i)
            {
                const float expected = dry[i] * (1.0f - c.mix + gain * c.mix);
                ASSERT_NEAR (out[i], expected, 1.0e-6f) << "sample " << i;
            }
        }
    }
}

// Each filter's Cutoff is smoothed twice: its base glides slowly (corner 11.46 Hz), and the sum
// with its modulation glides again with a corner of 50 * 2^(8.5 * 0.75) = 4149.89 Hz, so a fast
// change of the modulation reaches the filter within a fraction of a millisecond, not at once.
// Here the slot's follower (attack, hold and decay 0: env = |x|) steps the modulation sum from
// 0.5 to 0.8 at sample 100, and the Cutoff signal must follow the step response of three
// cascaded one-pole stages with that corner.
TEST_F (ToneTest, TheCutoffGlidesAgainAtAFastCorner)
{
    setNeutral (store, FilterRouting::Serial);
    put (store.slots[0].followerIntensity, 1.0f);
    put (store.slots[0].followerAttack, 0.0f);
    put (store.slots[0].followerHold, 0.0f);
    put (store.slots[0].followerDecay, 0.0f);

    fillConstant (store.dryBlock, 0.0f, 0.0f);
    tone.process (kSubBlockSize);
    const auto& cutoff = store.filters[0].cutoff.signal;
    ASSERT_EQ (cutoff.data[kSubBlockSize - 1], 0.5f);

    fillConstant (store.dryBlock, 0.0f, 0.0f);
    std::fill (store.dryBlock.left + 100, store.dryBlock.left + kSubBlockSize, 0.3f);
    tone.process (kSubBlockSize);

    const double corner = 50.0 * std::exp2 (8.5 * 0.75);
    const double c = std::exp (-2.0 * std::numbers::pi * corner / tables.sampleRate);
    double stage[3] = {0.5, 0.5, 0.5};
    for (int i = 0; i < kSubBlockSize; ++i)
    {
        const double x = i < 100 ? 0.5 : (double)(0.5f + 0.3f);
        stage[0] = stage[0] * c + x * (1.0 - c);
        stage[1] = stage[1] * c + stage[0] * (1.0 - c);
        stage[2] = stage[2] * c + stage[1] * (1.0 - c);
        ASSERT_NEAR (cutoff.data[i], stage[2], 1.0e-6) << "sample " << i;
    }
    EXPECT_EQ (cutoff.data[99], 0.5f);
    EXPECT_LT (cutoff.data[100], 0.55f) << "the step is smoothed";
    EXPECT_GT (cutoff.data[120], 0.79f) << "and reached within half a millisecond";
}

// A per-sample Mix signal is read sample by sample.
TEST_F (ToneTest, FollowsAMovingMixSignal)
{
    setNeutral (store, FilterRouting::Parallel);
    put (store.masterVolume.record, 0.0f);
    for (int i = 0; i < kSubBlockSize; ++i)
        store.mix.signal.data[i] = (float)i / (float)kSubBlockSize;
    store.mix.signal.active = true;

    const auto dry = runBlock (512, 50);
    const auto out = wet (512);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_EQ (out[(size_t)(c * 512 + i)],
                       dry[(size_t)(c * 512 + i)] * (1.0f - store.mix.signal.data[i]));
}

// In parallel a branch its volume silences is left out of the sum; with both silenced the wet
// signal is silence.
TEST_F (ToneTest, ParallelSumLeavesOutSilencedBranches)
{
    struct Case
    {
        float volume1, volume2, expectedGain;
    };
    const Case cases[] = {{0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, {0.5f, 0.25f, 1.5f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.volume1 << " " << c.volume2);
        ToneRig rig;
        setNeutral (rig.store, FilterRouting::Parallel);
        // Stale samples in a silenced branch must not leak into the sum.
        fillConstant (rig.store.filterBlock1, 7.0f, 7.0f);
        fillConstant (rig.store.filterBlock2, 7.0f, 7.0f);
        put (rig.store.filters[0].volume.record, c.volume1);
        put (rig.store.filters[1].volume.record, c.volume2);
        for (int b = 0; b < 2; ++b)
        {
            const auto dry = rig.runBlock (512, 60u + (uint32_t)b);
            const auto out = rig.wet (512);
            for (size_t i = 0; i < dry.size(); ++i)
                ASSERT_FLOAT_EQ (out[i], dry[i] * c.expectedGain) << "sample " << i;
        }
    }
}

// In series the per-filter pan and volume are computed for the displays but change no audio.
TEST_F (ToneTest, SerialRoutingIgnoresPerFilterPanAndVolume)
{
    ToneRig other;
    setBusy (store, tables, FilterRouting::Serial);
    setBusy (other.store, other.tables, FilterRouting::Serial);
    put (other.store.filters[0].pan.record, 0.0f);
    put (other.store.filters[0].volume.record, 0.9f);
    put (other.store.filters[1].volume.record, 0.0f);

    for (int b = 0; b < 4; ++b)
    {
        const auto dry = runBlock (512, 70u + (uint32_t)b);
        other.runBlock (512, 70u + (uint32_t)b);
        const auto a = wet (512);
        const auto c = other.wet (512);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (bitsOf (a[i]), bitsOf (c[i])) << "sample " << i;
    }
    // The displays see the settings.
    auto differs = [] (ModulationSignal& a, ModulationSignal& b)
    {
        a.expand (kSubBlockSize);
        b.expand (kSubBlockSize);
        for (int i = 0; i < kSubBlockSize; ++i)
            if (a.data[i] != b.data[i])
                return true;
        return false;
    };
    EXPECT_TRUE (differs (store.filters[0].pan.signal, other.store.filters[0].pan.signal));
    EXPECT_TRUE (differs (store.filters[0].volume.signal, other.store.filters[0].volume.signal));
    EXPECT_TRUE (differs (store.filters[1].volume.signal, other.store.filters[1].volume.signal));
}

// The pair of filters out of use keeps its state until routing comes back to it.
TEST_F (ToneTest, FilterPairOutOfUseKeepsItsState)
{
    setBusy (store, tables, FilterRouting::Parallel);
    for (int b = 0; b < 3; ++b)
        runBlock (512, 80u + (uint32_t)b);
    const double low = tone.parallelFilters[0]->section1.leftLow;
    const double band = tone.parallelFilters[0]->section1.rightBand;
    ASSERT_NE (low, 0.0);

    setStep (store.filterRouting, (int)FilterRouting::Serial);
    for (int b = 0; b < 3; ++b)
        runBlock (512, 90u + (uint32_t)b);
    EXPECT_EQ (bitsOf (tone.parallelFilters[0]->section1.leftLow), bitsOf (low));
    EXPECT_EQ (bitsOf (tone.parallelFilters[0]->section1.rightBand), bitsOf (band));
    EXPECT_NE (tone.serialFilters[0]->section1.leftLow, 0.0);
}

// Every note restarts all sixty oscillators; note-off and the other voice requests change nothing.
TEST_F (ToneTest, NoteOnRestartsEveryOscillatorAndNothingElseStopsTheTone)
{
    setBusy (store, tables, FilterRouting::Parallel);
    for (auto& slot : store.slots)
        for (auto& lfo : slot.lfo)
        {
            setStep (lfo.onSpeed.lfoSpeedType, (int)LfoSpeedType::HertzOneShot);
            put (lfo.onSpeed.lfoSpeed, 0.6f); // 2.9 Hz: over after a third of a second
        }
    for (int b = 0; b < 40; ++b)
        runBlock (512, 100u + (uint32_t)b);

    bool anyHolding = false;
    for (auto& unit : tone.lfoUnits)
        anyHolding = anyHolding || unit.speedSubLfo->holding;
    ASSERT_TRUE (anyHolding);

    tone.noteOn (64, 100, false, -1);
    EXPECT_EQ (tone.note, 64);
    for (auto& unit : tone.lfoUnits)
        for (int r = 0; r < 3; ++r)
        {
            EXPECT_EQ (unit.oscillator (r)->phase, 0.0);
            EXPECT_FALSE (unit.oscillator (r)->holding);
            EXPECT_EQ (unit.oscillator (r)->note, 64);
        }

    // A twin that hears the same notes but also note-off, fade-out and cut-off sounds the same.
    ToneRig twin;
    setBusy (twin.store, twin.tables, FilterRouting::Parallel);
    tone.noteOn (60, 1, true, 64);
    twin.tone.noteOn (60, 1, true, 64);
    twin.tone.noteOff (60, 0);
    twin.tone.fadeOut();
    twin.tone.cutOff();
    ToneRig fresh;
    setBusy (fresh.store, fresh.tables, FilterRouting::Parallel);
    fresh.tone.noteOn (60, 1, true, 64);
    for (int b = 0; b < 3; ++b)
    {
        fresh.runBlock (512, 200u + (uint32_t)b);
        twin.runBlock (512, 200u + (uint32_t)b);
        const auto a = fresh.wet (512);
        const auto c = twin.wet (512);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ (bitsOf (a[i]), bitsOf (c[i]));
    }
    EXPECT_FALSE (twin.tone.isFinished());
}

// A range of 0 samples (a note on a range boundary) does nothing.
TEST_F (ToneTest, EmptyRangeDoesNothing)
{
    setBusy (store, tables, FilterRouting::Parallel);
    fillConstant (store.wetBlock, 3.0f, 3.0f);
    tone.process (0);
    EXPECT_EQ (store.wetBlock.left[0], 3.0f);
    EXPECT_EQ (tone.lfoUnits[0].lfoOscillator->phase, 0.0);
}

} // namespace

} // namespace tw::test
