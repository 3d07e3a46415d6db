/*
 * Builds the table of direct pointers from each modulation slot to its records in the parameter
 * store. For each slot it sets the target index from kModulationTargets, points each of the two
 * LFOs at its four settings and fills its two sub-modulations, then points the slot follower's
 * four records. The pointers lead into the store, so the table holds only while that store lives.
 */
#include "nodes/ModulationRecords.h"

namespace tw
{

namespace
{

// Fills one sub-modulation entry, with the sub-LFO's records in the order of lfo[] and the
// follower's in the order of envelope[], as the header lists them.
void fillSubModulation (SubModulationGroup& group, ParameterIndex modulatedIndex, SubModulationRecords& out)
{
    out.modulatedIndex = modulatedIndex;
    out.lfo[0] = &group.lfoIntensity;
    out.lfo[1] = &group.lfoSpeedType;
    out.lfo[2] = &group.lfoLoopLength;
    out.lfo[3] = &group.lfoSpeed;
    out.envelope[0] = &group.followerIntensity;
    out.envelope[1] = &group.followerAttack;
    out.envelope[2] = &group.followerHold;
    out.envelope[3] = &group.followerDecay;
}

} // namespace

void fillModulationRecords (ParameterStore& store, ModulationSlotRecords (&slots)[kNumModulationSlots])
{
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        auto& group = store.slots[k];
        auto& out = slots[k];
        out.targetIndex = kModulationTargets[(size_t)k];

        for (int m = 0; m < 2; ++m)
        {
            auto& lfo = group.lfo[m];
            auto& lfoOut = out.lfo[m];
            // Intensity and Speed are reached through their record member; Speed Type and Loop
            // Length are records themselves.
            lfoOut.intensity = &lfo.intensity.record;
            lfoOut.speedType = &lfo.speedType;
            lfoOut.loopLength = &lfo.loopLength;
            lfoOut.speed = &lfo.speed.record;
            fillSubModulation (lfo.onIntensity, subModulationTargetIndex (k, m, SubModulationKind::Intensity),
                               lfoOut.onIntensity);
            fillSubModulation (lfo.onSpeed, subModulationTargetIndex (k, m, SubModulationKind::Speed),
                               lfoOut.onSpeed);
        }

        out.envelope[0] = &group.followerIntensity;
        out.envelope[1] = &group.followerAttack;
        out.envelope[2] = &group.followerHold;
        out.envelope[3] = &group.followerDecay;
    }
}

} // namespace tw
