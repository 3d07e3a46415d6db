// The audio thread must never allocate, lock or wait: count the heap and blocking calls made while
// every stage processes.

#include "dsp/Filter.h"
#include "dsp/PanVolumeStages.h"
#include "dsp/PortViewBuffer.h"

#include "DspTestSupport.h"
#include "support/RealtimeCallCounter.h"

namespace tw::test
{

TEST (AudioThread, StagesDoNotAllocateWhileProcessing)
{
    // Skipped rather than failed where the counter cannot hook the allocator.
    if (!ScopedRealtimeCallCounter::isAvailable())
        GTEST_SKIP() << "the sanitizer owns the allocator in this build";
    DspRig rig;
    ParameterStore& store = rig.store;
    ModulationSlotGroup& slot = store.slots[0];
    // Wired field by field: the follower's output and intensity, each LFO's output and intensity
    // signal, then masterVolume's record and signal.
    ModulationWiring wiring{&slot.followerOutput,       &slot.followerIntensity,
                            &slot.lfo[0].output,        &slot.lfo[0].intensity.signal,
                            &slot.lfo[1].output,        &slot.lfo[1].intensity.signal,
                            &store.masterVolume.record, &store.masterVolume.signal};
    FollowerWiring followerWiring{&store.dryBlock, &slot.followerAttack, &slot.followerHold,
                                  &slot.followerDecay, &slot.followerOutput};
    VolumeStage volume (&rig.root, wiring, followerWiring, &store.wetBlock);
    LfoGroup& lfo = slot.lfo[0];
    IntensityModulation intensity (&rig.root, SubModulationWiring::of (store.dryBlock, lfo.onIntensity),
                                   &lfo.intensity.record, &lfo.intensity.signal);
    SpeedModulation speed (&rig.root, SubModulationWiring::of (store.dryBlock, lfo.onSpeed),
                           &lfo.speed.record, &lfo.speed.signal, &lfo.rateMultiplier);
    Filter filter (&rig.root, FilterWiring::of (store.filters[0], store.dryBlock, store.wetBlock));
    // Every stage and the history buffer are built before the counter starts, so their own
    // allocations are not counted.
    auto history = std::make_unique<PortViewBuffer> (&rig.root, -1.0f, 0.5f);

    // An intensity of 0.5 leaves a follower off, so these non-neutral values make the follower
    // paths run inside the counted section.
    slot.followerIntensity.set (0.8f);
    lfo.onIntensity.followerIntensity.set (0.7f);
    lfo.onSpeed.followerIntensity.set (0.9f);
    store.masterVolume.record.set (0.4f);
    store.filters[0].drive.record.set (0.7f);

    ScopedRealtimeCallCounter counter;
    // Each filter type gets fresh noise and its own type value, so every filter path runs once
    // under the counter.
    for (int type = 0; type < kNumFilterTypes; ++type)
    {
        fillNoise (store.dryBlock, (uint32_t)type);
        store.filters[0].type.set (valueOfStep (type, kNumFilterTypes));
        store.filters[0].cutoff.signal.setConstant (0.5f);
        store.filters[0].resonance.signal.setConstant (0.9f);
        intensity.process (kSubBlockSize);
        speed.process (kSubBlockSize);
        filter.process (kSubBlockSize);
        volume.process (kSubBlockSize, true);
        history->record (store.masterVolume.signal.data, kSubBlockSize);
    }
    // Stopped before the assertion so gtest's own allocations are not counted.
    counter.stop();
    EXPECT_EQ (counter.count(), 0) << counter.describeFirstCalls();
}

} // namespace tw::test
