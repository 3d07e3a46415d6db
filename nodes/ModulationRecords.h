#pragma once

#include "nodes/ParameterLayout.h"
#include "nodes/ParameterRecord.h"
#include "nodes/ParameterStore.h"

namespace tw
{

// Direct access to the records of every modulation setting, in the order of the index layout.
// The tone, the LFO link and clipboard operations and the editor read settings through these
// instead of searching the store.

// A sub-LFO and its envelope follower that modulate one setting of an LFO.
struct SubModulationRecords
{
    ParameterIndex modulatedIndex = -1; // the LFO setting it modulates; its names start with it
    ParameterRecord* lfo[4]{};          // Intensity, Speed Type, Loop Length, Speed
    ParameterRecord* envelope[4]{};     // Intensity, Attack, Hold, Decay
};

struct LfoRecords
{
    ParameterRecord* intensity = nullptr;
    ParameterRecord* speedType = nullptr;
    ParameterRecord* loopLength = nullptr;
    ParameterRecord* speed = nullptr;
    SubModulationRecords onIntensity;
    SubModulationRecords onSpeed;
};

struct ModulationSlotRecords
{
    ParameterIndex targetIndex = -1;
    LfoRecords lfo[2];
    ParameterRecord* envelope[4]{}; // the slot follower's Intensity, Attack, Hold, Decay
};

// Points every table entry at its record in the store and sets the target and modulated indices
// from the layout.
void fillModulationRecords (ParameterStore& store, ModulationSlotRecords (&slots)[kNumModulationSlots]);

} // namespace tw
