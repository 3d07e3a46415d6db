/*
 * Decodes a parameter index into its place in the layout: a region plus slot, LFO, kind, setting,
 * wave and point. From that place it derives the parameter's name, step count, trace flag, kind,
 * initial value and owning LFO. Each public function calls placeOf, switches on the region and
 * reads the per-setting tables with place.setting. An index in a gap of the layout is Reserved; it
 * is named by its number and initialised through topLevelInitValue.
 */
#include "nodes/ParameterLayout.h"

#include <cassert>

namespace tw
{

namespace
{

// Where an index falls in the layout.
struct Place
{
    enum class Region
    {
        Reserved,
        TopLevel,            // a named parameter of 0..59
        LfoSetting,          // slot, lfo, setting
        SubLfoSetting,       // slot, lfo, kind, setting
        SubFollowerSetting,  // slot, lfo, kind, setting
        SlotFollowerSetting, // slot, setting
        VisibleModulation,
        WavePoint // wave, point, setting (the field)
    };

    Region region = Region::Reserved;
    int slot = 0;
    int lfo = 0;
    int kind = 0;
    int setting = 0;
    int wave = 0;
    int point = 0;
};

// The sixteen places of one filter: offset -> suffix, steps, trace. Empty suffix: reserved.
struct FilterPlace
{
    const char* suffix;
    int numSteps;
    bool hasTrace;
};

// Indexed by the offset within one filter, and shared by both filters: index filter1Type +
// filterStride + 1 reads entry 1 and is named Filter 2 Cutoff.
constexpr FilterPlace kFilterPlaces[ParameterIndices::filterStride] = {
    {" Type", 19, false},
    {" Cutoff", 0, true},
    {" Resonance", 0, true},
    {" Drive", 0, true},
    {" Res. Dist.", 0, false},
    {"", 0, false},
    {"", 0, false},
    {" Clipping", 2, false},
    {"", 0, false},
    {"", 0, false},
    {"", 0, false},
    {"", 0, false},
    {" Pan", 0, true},
    {" Volume", 0, true},
    {"", 0, false},
    {"", 0, false},
};

constexpr const char* kLfoSuffixes[4] = {" Intensity", " Speed Type", " Loop Length", " Speed"};
// Steps of each LFO setting, in the order of kLfoSuffixes; sub-LFOs use it too, while followers
// get 0.
constexpr int kLfoSteps[4] = {0, 7, 18, 0};
constexpr const char* kFollowerSuffixes[4] = {" Intensity", " Attack", " Hold", " Decay"};
constexpr const char* kWaveFieldNames[3] = {"X", "Y", "Type"};
// Steps of each wave-point field, in the order of kWaveFieldNames.
constexpr int kWaveFieldSteps[3] = {8192, 0, 4};

constexpr int kNumLoopLengthSteps = 18;
// Every LFO and sub-LFO starts with Loop Length at step 10 of these 18, turned into a value by
// valueOfStep.
constexpr int kInitLoopLengthStep = 10;

Place placeOf (ParameterIndex index) noexcept
{
    using namespace ParameterIndices;
    using Region = Place::Region;
    Place place;

    if (index < firstSlot)
    {
        // Below the slots, a filter offset is top-level only when its suffix is non-empty, so
        // filter1Type + 5 stays Reserved. Any other index here is top-level only if it is routing,
        // linking or falls in one of the two inclusive ranges.
        const bool inFilter = index >= filter1Type && index < filter1Type + 2 * filterStride;
        if (inFilter && kFilterPlaces[(index - filter1Type) % filterStride].suffix[0] != 0)
            place.region = Region::TopLevel;
        else if (index == filterRouting || index == filterLinked || (index >= masterPan && index <= mix) ||
                 (index >= midiIn && index <= midiInNote))
            place.region = Region::TopLevel;
        return place;
    }

    if (index < slotBaseIndex (kNumModulationSlots))
    {
        // Each slot takes slotStride indices from firstSlot on: the quotient is the slot and the
        // remainder the offset inside it.
        const int offset = (index - firstSlot) % slotStride;
        place.slot = (index - firstSlot) / slotStride;

        // Offsets from followerOffset on belong to the slot follower; only its first four are
        // named, and any later one stays Reserved.
        if (offset >= followerOffset)
        {
            place.setting = offset - followerOffset;
            if (place.setting < 4)
                place.region = Region::SlotFollowerSetting;
            return place;
        }

        // Below the follower each LFO takes lfoStride offsets: its four settings first, then a
        // reserved gap up to subModulationOffset.
        place.lfo = offset / lfoStride;
        const int lfoOffset = offset % lfoStride;
        if (lfoOffset < 4)
        {
            place.region = Region::LfoSetting;
            place.setting = lfoOffset;
            return place;
        }
        if (lfoOffset < subModulationOffset)
            return place;

        // The rest of an LFO's stride holds one block of subModulationStride per kind, with the
        // sub-LFO's four settings at its start and the sub-follower's four at
        // kSubModulationFollowerOffset; anything else is Reserved.
        place.kind = (lfoOffset - subModulationOffset) / subModulationStride;
        const int subOffset = (lfoOffset - subModulationOffset) % subModulationStride;
        if (subOffset < 4)
        {
            place.region = Region::SubLfoSetting;
            place.setting = subOffset;
        }
        else if (subOffset >= kSubModulationFollowerOffset && subOffset < kSubModulationFollowerOffset + 4)
        {
            place.region = Region::SubFollowerSetting;
            place.setting = subOffset - kSubModulationFollowerOffset;
        }
        return place;
    }

    // An index past the slots that is neither this one nor at or after firstWavePoint stays
    // Reserved.
    if (index == visibleModulation)
    {
        place.region = Region::VisibleModulation;
        return place;
    }

    if (index >= firstWavePoint)
    {
        const int offset = index - firstWavePoint;
        // Points are stored in two halves; within a half each wave takes waveStride indices, three
        // per point, and half 1 holds points from kPointsPerWave / 2 on. Offset waveHalfStride + 4
        // gives half 1 and inHalf 4, so wave 0 if waveStride exceeds 4, point 1 + kPointsPerWave /
        // 2 and field 1, Y.
        const int half = offset / waveHalfStride;
        const int inHalf = offset % waveHalfStride;
        place.region = Region::WavePoint;
        place.wave = inHalf / waveStride;
        place.point = (inHalf % waveStride) / 3 + half * (kPointsPerWave / 2);
        place.setting = inHalf % 3;
    }
    return place;
}

// Called only for TopLevel indices; any other index reaching the end trips the assert and gets an
// empty name.
std::string topLevelName (ParameterIndex index)
{
    using namespace ParameterIndices;

    if (index >= filter1Type && index < filter1Type + 2 * filterStride)
    {
        const int filter = (index - filter1Type) / filterStride;
        return "Filter " + std::to_string (filter + 1) +
               kFilterPlaces[(index - filter1Type) % filterStride].suffix;
    }

    switch (index)
    {
    case filterRouting:
        return "Filter Routing";
    case filterLinked:
        return "Filter Linked";
    case masterPan:
        return "Master Pan";
    case masterVolume:
        return "Master Volume";
    case mix:
        return "Mix";
    case midiIn:
        return "Midi In";
    case midiInChannel:
        return "Midi In Channel";
    case midiInOctave:
        return "Midi In Octave";
    case midiInNote:
        return "Midi In Note";
    default:
        break;
    }
    assert (false);
    return {};
}

// Midi In's step count comes from the caller; names without a case get 0.
int topLevelSteps (ParameterIndex index, int numMidiInputSteps) noexcept
{
    using namespace ParameterIndices;

    if (index >= filter1Type && index < filter1Type + 2 * filterStride)
        return kFilterPlaces[(index - filter1Type) % filterStride].numSteps;

    switch (index)
    {
    case filterRouting:
    case filterLinked:
        return 2;
    case midiIn:
        return numMidiInputSteps;
    case midiInChannel:
        return 17;
    case midiInOctave:
    case midiInNote:
        return 12;
    default:
        return 0;
    }
}

bool topLevelHasTrace (ParameterIndex index) noexcept
{
    using namespace ParameterIndices;

    if (index >= filter1Type && index < filter1Type + 2 * filterStride)
        return kFilterPlaces[(index - filter1Type) % filterStride].hasTrace;
    return index == masterPan || index == masterVolume || index == mix;
}

float topLevelInitValue (ParameterIndex index) noexcept
{
    using namespace ParameterIndices;

    if (index >= filter1Type && index < filter1Type + 2 * filterStride)
    {
        // Offsets 5 and 6 of each filter are reserved but keep 0.5 in the built-in programs.
        constexpr float kFilterInit[filterStride] = {0.0f, 0.5f, 0.15f, 0.5f, 0.5f, 0.5f,  0.5f, 0.0f,
                                                     0.0f, 0.0f, 0.0f,  0.0f, 0.5f, 0.25f, 0.0f, 0.0f};
        // Read by the offset within the filter, like kFilterPlaces, so both filters start alike.
        return kFilterInit[(index - filter1Type) % filterStride];
    }

    switch (index)
    {
    case masterPan:
    case masterVolume:
        return 0.5f;
    case mix:
        return 1.0f;
    default:
        return 0.0f;
    }
}

} // namespace

LfoIndex lfoOfParameter (ParameterIndex index) noexcept
{
    // The LFO whose settings include the index, or -1 when it belongs to none.
    assert (index >= 0 && index < kNumParameters);
    using Region = Place::Region;
    const Place place = placeOf (index);

    switch (place.region)
    {
    case Region::LfoSetting:
        // The LFO's own Intensity is the slot's depth on its target, not a setting of the LFO.
        return place.setting == static_cast<int> (LfoSetting::Intensity) ? -1
                                                                         : lfoIndexOf (place.slot, place.lfo);
    case Region::SubLfoSetting:
    case Region::SubFollowerSetting:
        return lfoIndexOf (place.slot, place.lfo);
    case Region::WavePoint:
        // Waves are numbered across all LFOs, kWavesPerLfo to each, so the quotient is the LFO.
        return place.wave / kWavesPerLfo;
    case Region::Reserved:
    case Region::TopLevel:
    case Region::SlotFollowerSetting:
    case Region::VisibleModulation:
        break;
    }
    return -1;
}

std::array<LfoIndex, kNumParameters> makeLfoOfParameterTable()
{
    // Runs lfoOfParameter once for every index so the mapping can be read without decoding.
    std::array<LfoIndex, kNumParameters> table{};
    for (int index = 0; index < kNumParameters; ++index)
        table[(size_t)index] = lfoOfParameter (index);
    return table;
}

std::string reservedParameterName (ParameterIndex index)
{
    // Index 7, for example, becomes X (Reserved 7).
    return "X (Reserved " + std::to_string (index) + ")";
}

ParameterLayoutEntry parameterLayoutEntry (ParameterIndex index, int numMidiInputSteps)
{
    assert (index >= 0 && index < kNumParameters);
    using Region = Place::Region;
    const Place place = placeOf (index);
    ParameterLayoutEntry entry;

    switch (place.region)
    {
    case Region::Reserved:
        entry.name = reservedParameterName (index);
        entry.kind = ParameterKind::Reserved;
        break;

    case Region::TopLevel:
        entry.name = topLevelName (index);
        entry.numSteps = topLevelSteps (index, numMidiInputSteps);
        entry.hasTrace = topLevelHasTrace (index);
        break;

    case Region::LfoSetting:
        // The name is the target index, the LFO number and the setting: if a slot's target were
        // 30, its second LFO's speed would be 30.1 Speed. The slot follower continues the series
        // as .2.
        entry.name = std::to_string (kModulationTargets[(size_t)place.slot]) + "." +
                     std::to_string (place.lfo) + kLfoSuffixes[place.setting];
        entry.numSteps = kLfoSteps[place.setting];
        entry.hasTrace = place.setting == static_cast<int> (LfoSetting::Intensity) ||
                         place.setting == static_cast<int> (LfoSetting::Speed);
        break;

    case Region::SubLfoSetting:
    case Region::SubFollowerSetting:
    {
        const bool isLfo = place.region == Region::SubLfoSetting;
        const auto kind = static_cast<SubModulationKind> (place.kind);
        // A sub-modulation is named after the LFO setting it modulates, with .0 for the sub-LFO
        // and .1 for its follower; followers get no steps and no trace.
        entry.name = std::to_string (subModulationTargetIndex (place.slot, place.lfo, kind)) +
                     (isLfo ? ".0" : ".1") +
                     (isLfo ? kLfoSuffixes[place.setting] : kFollowerSuffixes[place.setting]);
        entry.numSteps = isLfo ? kLfoSteps[place.setting] : 0;
        break;
    }

    case Region::SlotFollowerSetting:
        entry.name =
            std::to_string (kModulationTargets[(size_t)place.slot]) + ".2" + kFollowerSuffixes[place.setting];
        break;

    case Region::VisibleModulation:
        entry.name = "Visible Modulation";
        entry.numSteps = kNumModulationGroups;
        break;

    case Region::WavePoint:
        // Wave and point are counted from 1, so wave 0, point 0, field 2 is named Wave1.1 Type.
        entry.name = "Wave" + std::to_string (place.wave + 1) + "." + std::to_string (place.point + 1) + " " +
                     kWaveFieldNames[place.setting];
        entry.numSteps = kWaveFieldSteps[place.setting];
        entry.kind = ParameterKind::WavePoint;
        break;
    }
    return entry;
}

float initValue (ParameterIndex index) noexcept
{
    assert (index >= 0 && index < kNumParameters);
    using Region = Place::Region;
    const Place place = placeOf (index);
    // Computed before the switch because LFOs and sub-LFOs both start their Loop Length at it.
    const float loopLength = valueOfStep (kInitLoopLengthStep, kNumLoopLengthSteps);

    switch (place.region)
    {
    case Region::Reserved:
    case Region::TopLevel:
        return topLevelInitValue (index);

    case Region::LfoSetting:
    {
        // In setting order: Intensity, Speed Type, Loop Length, Speed.
        const float values[4] = {0.75f, 0.0f, loopLength, 0.5f};
        return values[place.setting];
    }

    case Region::SubLfoSetting:
    {
        const float onIntensity[4] = {0.5f, 0.0f, loopLength, 0.5f};
        const float onSpeed[4] = {0.75f, 0.0f, loopLength, 0.0f};
        // A sub-LFO on Intensity starts at 0.5 intensity with Speed 0.5; one on Speed starts at
        // 0.75 with Speed 0.
        return place.kind == static_cast<int> (SubModulationKind::Intensity) ? onIntensity[place.setting]
                                                                             : onSpeed[place.setting];
    }

    case Region::SubFollowerSetting:
    {
        const float onIntensity[4] = {0.0f, 0.5f, 0.1f, 0.5f};
        const float onSpeed[4] = {0.5f, 0.5f, 0.1f, 0.5f};
        // Only the follower on an LFO's Speed starts with a non-zero Intensity.
        return place.kind == static_cast<int> (SubModulationKind::Intensity) ? onIntensity[place.setting]
                                                                             : onSpeed[place.setting];
    }

    case Region::SlotFollowerSetting:
    {
        // The master-pan slot's follower decays a little faster in the Init program.
        if (place.slot == 8 && place.setting == static_cast<int> (FollowerSetting::Decay))
            return 0.495f;
        const float values[4] = {0.5f, 0.5f, 0.1f, 0.5f};
        return values[place.setting];
    }

    case Region::VisibleModulation:
    case Region::WavePoint:
        return 0.0f;
    }
    return 0.0f;
}

} // namespace tw
