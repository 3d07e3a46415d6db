// The audio thread must never allocate: count global allocations while every stage processes.

#include "dsp/Filter.h"
#include "dsp/PanVolumeStages.h"
#include "dsp/PortViewBuffer.h"

#include "DspTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
std::atomic<bool> countingAllocations{false};
std::atomic<int> allocationCount{0};
} // namespace

void* operator new (std::size_t size)
{
    if (countingAllocations.load (std::memory_order_relaxed))
        allocationCount.fetch_add (1, std::memory_order_relaxed);
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}

namespace tw::test
{

TEST (AudioThread, StagesDoNotAllocateWhileProcessing)
{
    DspRig rig;
    ParameterStore& store = rig.store;
    ModulationSlotGroup& slot = store.slots[0];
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
    auto history = std::make_unique<PortViewBuffer> (&rig.root, -1.0f, 0.5f);

    slot.followerIntensity.set (0.8f);
    lfo.onIntensity.followerIntensity.set (0.7f);
    lfo.onSpeed.followerIntensity.set (0.9f);
    store.masterVolume.record.set (0.4f);
    store.filters[0].drive.record.set (0.7f);

    countingAllocations = true;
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
    countingAllocations = false;
    EXPECT_EQ (allocationCount.load(), 0);
}

} // namespace tw::test
