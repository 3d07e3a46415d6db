/*
 * Pins down, with GoogleTest, the flat parameter layout and the functions built on it. It checks
 * each index's name, step count, kind and trace flag from parameterLayoutEntry, the index
 * arithmetic for modulation slots, LFOs, sub-modulations, followers and wave points, the
 * LFO-ownership table, the Init values, and the record pointers that fillModulationRecords writes
 * from a ParameterStore. Table-driven suites check sampled single indices. Sweeping tests walk all
 * kNumParameters indices and cross-check one function against another, such as names against the
 * wave-point formula, or makeLfoOfParameterTable against an enumeration rebuilt from the index
 * functions. The layout they imply is 60 top-level places, ten 88-place slots from 60 to 939, 265
 * places around Visible Modulation, then 7200 wave-point places from 1205.
 */
#include "nodes/ParameterLayout.h"
#include "nodes/ModulationRecords.h"
#include "nodes/ParameterStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace tw
{
namespace
{

// Step count passed for Midi In, which takes its count from the ports; with 1, that parameter
// reports a single step, so the sweep that forbids one-step parameters exempts it.
constexpr int kNoMidiPortsSteps = 1;

// A modulation parameter's name past its target and its modulation digit ("5.0 Speed" -> " Speed").
std::string afterModulationDigit (const std::string& name)
{
    // Only the first dot counts, and an empty string comes back when there is none; std::min keeps
    // substr's start within the string, so a name ending right after the dot cannot throw. In
    // "892.0 Intensity" the dot at 3 gives " Intensity".
    const auto dot = name.find ('.');
    return dot == std::string::npos ? std::string() : name.substr (std::min (dot + 2, name.size()));
}

// ---------------------------------------------------------------------------------------------
// Names, step counts, kinds and traces of single indices.

struct LayoutSample
{
    // Layout index the row checks; it also names the generated test.
    int index;
    const char* name;
    // 0 for reserved places and for unstepped settings such as Cutoff or Intensity.
    int numSteps;
    ParameterKind kind;
    // In these rows only the top-level filter and master levels and each LFO's Intensity and Speed
    // are traced; sub-modulations and followers are not.
    bool hasTrace;
};

// One-letter aliases keep each sample row on one line.
constexpr auto N = ParameterKind::Normal;
constexpr auto R = ParameterKind::Reserved;
constexpr auto W = ParameterKind::WavePoint;

// Samples at the edges of each block: slot 0 targets index 5, its first LFO's settings sit at
// 60..63, its sub-modulations at 68 (on Intensity) and 84 (on Speed), its second LFO at 100 and
// its follower at 140. Sub-modulation names start with the index they act on, so 892 and 895
// reappear as prefixes in slot 9.
const LayoutSample kLayoutSamples[] = {
    {0, "X (Reserved 0)", 0, R, false},
    {3, "X (Reserved 3)", 0, R, false},
    {4, "Filter 1 Type", 19, N, false},
    {5, "Filter 1 Cutoff", 0, N, true},
    {6, "Filter 1 Resonance", 0, N, true},
    {7, "Filter 1 Drive", 0, N, true},
    {8, "Filter 1 Res. Dist.", 0, N, false},
    {9, "X (Reserved 9)", 0, R, false},
    {10, "X (Reserved 10)", 0, R, false},
    {11, "Filter 1 Clipping", 2, N, false},
    {12, "X (Reserved 12)", 0, R, false},
    {16, "Filter 1 Pan", 0, N, true},
    {17, "Filter 1 Volume", 0, N, true},
    {19, "X (Reserved 19)", 0, R, false},
    {20, "Filter 2 Type", 19, N, false},
    {21, "Filter 2 Cutoff", 0, N, true},
    {22, "Filter 2 Resonance", 0, N, true},
    {23, "Filter 2 Drive", 0, N, true},
    {24, "Filter 2 Res. Dist.", 0, N, false},
    {26, "X (Reserved 26)", 0, R, false},
    {27, "Filter 2 Clipping", 2, N, false},
    {32, "Filter 2 Pan", 0, N, true},
    {33, "Filter 2 Volume", 0, N, true},
    {35, "X (Reserved 35)", 0, R, false},
    {36, "Filter Routing", 2, N, false},
    {37, "Filter Linked", 2, N, false},
    {38, "X (Reserved 38)", 0, R, false},
    {40, "X (Reserved 40)", 0, R, false},
    {41, "Master Pan", 0, N, true},
    {42, "Master Volume", 0, N, true},
    {43, "Mix", 0, N, true},
    {44, "X (Reserved 44)", 0, R, false},
    {55, "X (Reserved 55)", 0, R, false},
    {57, "Midi In Channel", 17, N, false},
    {58, "Midi In Octave", 12, N, false},
    {59, "Midi In Note", 12, N, false},
    // Slot 0 (target 5).
    {60, "5.0 Intensity", 0, N, true},
    {61, "5.0 Speed Type", 7, N, false},
    {62, "5.0 Loop Length", 18, N, false},
    {63, "5.0 Speed", 0, N, true},
    {64, "X (Reserved 64)", 0, R, false},
    {67, "X (Reserved 67)", 0, R, false},
    {68, "60.0 Intensity", 0, N, false},
    {69, "60.0 Speed Type", 7, N, false},
    {70, "60.0 Loop Length", 18, N, false},
    {71, "60.0 Speed", 0, N, false},
    {72, "X (Reserved 72)", 0, R, false},
    {75, "X (Reserved 75)", 0, R, false},
    {76, "60.1 Intensity", 0, N, false},
    {77, "60.1 Attack", 0, N, false},
    {78, "60.1 Hold", 0, N, false},
    {79, "60.1 Decay", 0, N, false},
    {80, "X (Reserved 80)", 0, R, false},
    {83, "X (Reserved 83)", 0, R, false},
    {84, "63.0 Intensity", 0, N, false},
    {86, "63.0 Loop Length", 18, N, false},
    {95, "63.1 Decay", 0, N, false},
    {99, "X (Reserved 99)", 0, R, false},
    {100, "5.1 Intensity", 0, N, true},
    {103, "5.1 Speed", 0, N, true},
    {108, "100.0 Intensity", 0, N, false},
    {124, "103.0 Intensity", 0, N, false},
    {139, "X (Reserved 139)", 0, R, false},
    {140, "5.2 Intensity", 0, N, false},
    {141, "5.2 Attack", 0, N, false},
    {142, "5.2 Hold", 0, N, false},
    {143, "5.2 Decay", 0, N, false},
    {144, "X (Reserved 144)", 0, R, false},
    {147, "X (Reserved 147)", 0, R, false},
    // Slots 1, 8 and 9.
    {148, "6.0 Intensity", 0, N, true},
    {764, "41.0 Intensity", 0, N, true},
    {847, "41.2 Decay", 0, N, false},
    {892, "42.1 Intensity", 0, N, true},
    {893, "42.1 Speed Type", 7, N, false},
    {894, "42.1 Loop Length", 18, N, false},
    {895, "42.1 Speed", 0, N, true},
    {900, "892.0 Intensity", 0, N, false},
    {916, "895.0 Intensity", 0, N, false},
    {927, "895.1 Decay", 0, N, false},
    {932, "42.2 Intensity", 0, N, false},
    {935, "42.2 Decay", 0, N, false},
    {939, "X (Reserved 939)", 0, R, false},
    // Between the slots and the waves.
    {940, "X (Reserved 940)", 0, R, false},
    {1195, "X (Reserved 1195)", 0, R, false},
    {1196, "Visible Modulation", 50, N, false},
    {1197, "X (Reserved 1197)", 0, R, false},
    {1204, "X (Reserved 1204)", 0, R, false},
    // Wave points.
    {1205, "Wave1.1 X", 8192, W, false},
    {1206, "Wave1.1 Y", 0, W, false},
    {1207, "Wave1.1 Type", 4, W, false},
    {1208, "Wave1.2 X", 8192, W, false},
    {1265, "Wave2.1 X", 8192, W, false},
    {1359, "Wave3.12 Y", 0, W, false},
    {4804, "Wave60.20 Type", 4, W, false},
    {4805, "Wave1.21 X", 8192, W, false},
    {8404, "Wave60.40 Type", 4, W, false},
};

// Empty fixture that only carries the LayoutSample parameter type.
class ParameterLayoutSampleTest : public ::testing::TestWithParam<LayoutSample>
{
};

// Compares all four fields of one sampled entry, with Midi In given a single step.
TEST_P (ParameterLayoutSampleTest, EntryMatchesTheLayoutTable)
{
    const auto& sample = GetParam();
    const auto entry = parameterLayoutEntry (sample.index, kNoMidiPortsSteps);
    EXPECT_EQ (entry.name, sample.name);
    EXPECT_EQ (entry.numSteps, sample.numSteps);
    EXPECT_EQ (entry.kind, sample.kind);
    EXPECT_EQ (entry.hasTrace, sample.hasTrace);
}

// The generator names each row Index<n>; GoogleTest rejects duplicate generated names, so an index
// may appear only once in the table.
INSTANTIATE_TEST_SUITE_P (Samples, ParameterLayoutSampleTest, ::testing::ValuesIn (kLayoutSamples),
                          [] (const auto& info) { return "Index" + std::to_string (info.param.index); });

TEST (ParameterLayout, MidiInTakesItsStepCountFromThePorts)
{
    for (int steps : {1, 2, 5})
    {
        // Midi In is the entry whose step count follows the argument; each port count must pass
        // straight through.
        const auto entry = parameterLayoutEntry (ParameterIndices::midiIn, steps);
        EXPECT_EQ (entry.name, "Midi In");
        EXPECT_EQ (entry.numSteps, steps);
        EXPECT_EQ (entry.kind, ParameterKind::Normal);
    }
}

// ---------------------------------------------------------------------------------------------
// Properties of the whole layout.

TEST (ParameterLayout, EveryIndexHasANameAndEveryNameIsUnique)
{
    // insert's second member is false for a name already present, which is how duplicates are
    // found.
    std::set<std::string> names;
    int numReserved = 0;
    int numTraced = 0;
    int numWavePoints = 0;

    for (int index = 0; index < kNumParameters; ++index)
    {
        const auto entry = parameterLayoutEntry (index, kNoMidiPortsSteps);
        ASSERT_FALSE (entry.name.empty()) << index;

        // Kind and name prefix must agree both ways: a Reserved kind without the prefix fails, and
        // so does the prefix on another kind.
        const bool reservedName = entry.name.starts_with ("X (Reserved ");
        EXPECT_EQ (reservedName, entry.kind == ParameterKind::Reserved) << index;
        EXPECT_EQ (entry.name.starts_with ("Wave"), entry.kind == ParameterKind::WavePoint) << index;
        if (index != ParameterIndices::midiIn)
        {
            EXPECT_NE (entry.numSteps, 1) << "a stepped parameter needs two steps: " << index;
        }

        // Hosts list parameters by name: the reserved places too are told apart.
        EXPECT_TRUE (names.insert (entry.name).second) << "duplicate name at " << index << ": " << entry.name;
        // The continue keeps reserved places out of the trace and wave-point counts.
        if (reservedName)
        {
            ++numReserved;
            EXPECT_EQ (entry.numSteps, 0) << index;
            EXPECT_FALSE (entry.hasTrace) << index;
            continue;
        }
        numTraced += entry.hasTrace ? 1 : 0;
        numWavePoints += entry.kind == ParameterKind::WavePoint ? 1 : 0;
    }

    // 35 top-level places, 44 per slot, 256 + 8 around "Visible Modulation".
    EXPECT_EQ (numReserved, 35 + 10 * 44 + 256 + 8);
    // 13 top-level traced parameters (Cutoff, Resonance, Drive, Pan and Volume of both filters,
    // plus Master Pan, Master Volume and Mix), plus Intensity and Speed of both LFOs in each of
    // ten slots: 13 + 40 = 53.
    EXPECT_EQ (numTraced, 53);
    // 60 waves of 40 points, each with X, Y and Type: 60 * 40 * 3 = 7200.
    EXPECT_EQ (numWavePoints, 7200);
}

// Each slot's target is a traced, unstepped top-level parameter. The slot's two LFOs and its
// follower take the target index as name prefix with digits 0, 1 and 2; slot 0's target 5 gives
// "5.0 ", "5.1 " and "5.2 ".
TEST (ParameterLayout, TargetsAreTheTracedFilterAndMasterParameters)
{
    const char* targetNames[kNumModulationSlots] = {
        "Filter 1 Cutoff",    "Filter 1 Resonance", "Filter 1 Pan",    "Filter 1 Volume", "Filter 2 Cutoff",
        "Filter 2 Resonance", "Filter 2 Pan",       "Filter 2 Volume", "Master Pan",      "Master Volume"};
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        const int target = kModulationTargets[(size_t)k];
        const auto entry = parameterLayoutEntry (target, kNoMidiPortsSteps);
        EXPECT_EQ (entry.name, targetNames[k]) << k;
        EXPECT_TRUE (entry.hasTrace) << k;
        EXPECT_EQ (entry.numSteps, 0) << k;

        // Every parameter of the slot is named after its target.
        const auto prefix = std::to_string (target) + ".";
        EXPECT_TRUE (parameterLayoutEntry (lfoBaseIndex (k, 0), 1).name.starts_with (prefix + "0 "));
        EXPECT_TRUE (parameterLayoutEntry (lfoBaseIndex (k, 1), 1).name.starts_with (prefix + "1 "));
        EXPECT_TRUE (parameterLayoutEntry (followerBaseIndex (k), 1).name.starts_with (prefix + "2 "));
    }
}

// ---------------------------------------------------------------------------------------------
// Index functions.

TEST (ParameterLayout, SlotLfoSubModulationAndFollowerBases)
{
    // Slots span 88 places each, so the samples fit 60 + 88 * k: slot 9 starts at 60 + 792 = 852,
    // and k equal to the slot count gives 940, one past the last slot.
    EXPECT_EQ (slotBaseIndex (0), 60);
    EXPECT_EQ (slotBaseIndex (1), 148);
    EXPECT_EQ (slotBaseIndex (9), 852);
    EXPECT_EQ (slotBaseIndex (kNumModulationSlots), 940); // first index after the slots
    // The second LFO starts 40 places into its slot: 60 + 40 = 100, and 852 + 40 = 892.
    EXPECT_EQ (lfoBaseIndex (0, 1), 100);
    EXPECT_EQ (lfoBaseIndex (9, 1), 892);
    // The sub-modulation on Intensity starts 8 places into its LFO and the one on Speed 24 places
    // in: 60 + 8 = 68, 60 + 24 = 84, 892 + 8 = 900, 892 + 24 = 916.
    EXPECT_EQ (subModulationBaseIndex (0, 0, SubModulationKind::Intensity), 68);
    EXPECT_EQ (subModulationBaseIndex (0, 0, SubModulationKind::Speed), 84);
    EXPECT_EQ (subModulationBaseIndex (9, 1, SubModulationKind::Intensity), 900);
    EXPECT_EQ (subModulationBaseIndex (9, 1, SubModulationKind::Speed), 916);
    // A sub-modulation acts on its LFO's Intensity (the LFO base) or on its Speed (base + 3), as
    // 892 and 895 show.
    EXPECT_EQ (subModulationTargetIndex (9, 1, SubModulationKind::Intensity), 892);
    EXPECT_EQ (subModulationTargetIndex (9, 1, SubModulationKind::Speed), 895);
    // The follower starts 80 places into the slot: 60 + 80 = 140, and slot 8 at 764 gives 844.
    EXPECT_EQ (followerBaseIndex (0), 140);
    EXPECT_EQ (followerBaseIndex (8), 844);
    EXPECT_EQ (lfoSettingIndex (9, 1, LfoSetting::Speed), 895);
}

TEST (ParameterLayout, WavePointIndicesCoverTheWaveBlockOnceAndMatchTheirNames)
{
    // Points 0..19 of all waves fill the first 3600 places and points 20..39 the next 3600, with
    // 60 places per wave in each half. Wave 2, point 11, field 1 is 1205 + 120 + 33 + 1 = 1359,
    // and point 20 of wave 0 jumps to 1205 + 3600 = 4805.
    EXPECT_EQ (wavePointIndex (0, 0, 0), 1205);
    EXPECT_EQ (wavePointIndex (0, 20, 0), 4805);
    EXPECT_EQ (wavePointIndex (2, 11, 1), 1359);
    EXPECT_EQ (wavePointIndex (kNumWaves - 1, kPointsPerWave - 1, 2), 8404);

    const char* fieldNames[3] = {"X", "Y", "Type"};
    // Counts how often each index is produced; the asserts stop an out-of-range index before it is
    // used to subscript this vector.
    std::vector<int> hits (kNumParameters, 0);
    for (int w = 0; w < kNumWaves; ++w)
        for (int p = 0; p < kPointsPerWave; ++p)
            for (int f = 0; f < 3; ++f)
            {
                const int index = wavePointIndex (w, p, f);
                ASSERT_GE (index, ParameterIndices::firstWavePoint);
                ASSERT_LT (index, kNumParameters);
                ++hits[(size_t)index];
                const auto expected =
                    "Wave" + std::to_string (w + 1) + "." + std::to_string (p + 1) + " " + fieldNames[f];
                // Names count waves and points from 1, so w = 2, p = 11, f = 1 is "Wave3.12 Y".
                EXPECT_EQ (parameterLayoutEntry (index, 1).name, expected) << index;
            }

    // Each wave index must be hit exactly once, so the formula neither skips nor overlaps any
    // place.
    for (int index = ParameterIndices::firstWavePoint; index < kNumParameters; ++index)
        EXPECT_EQ (hits[(size_t)index], 1) << index;
}

// LFO u owns waves 3u..3u+2, so within each half its points fill 180 consecutive places starting
// at 1205 + 180 * u, plus 3600 in the second half.
TEST (ParameterLayout, AnLfosWavePointsLieIn180IndicesPerHalf)
{
    for (int u = 0; u < kNumLfos; ++u)
        for (int r = 0; r < kWavesPerLfo; ++r)
            for (int p = 0; p < kPointsPerWave; ++p)
                for (int f = 0; f < 3; ++f)
                {
                    // h picks the half, and p - 20 * h is the point's position within it; u = 1, r
                    // = 0, p = 25, f = 2 gives 1205 + 3600 + 180 + 0 + 15 + 2 = 5002.
                    const int h = p >= 20 ? 1 : 0;
                    const int expected = 1205 + 3600 * h + 180 * u + 60 * r + 3 * (p - 20 * h) + f;
                    ASSERT_EQ (wavePointIndex (waveIndexOf (u, r), p, f), expected)
                        << u << " " << r << " " << p;
                }
}

// LFOs are numbered 2k + m across slots and waves 3u + r across LFOs, so LFO 4's third wave is 14,
// and slotOfLfo(19) leads back to slot 9.
TEST (ParameterLayout, LfoAndWaveIndices)
{
    EXPECT_EQ (lfoIndexOf (0, 0), 0);
    EXPECT_EQ (lfoIndexOf (0, 1), 1);
    EXPECT_EQ (lfoIndexOf (9, 1), 19);
    EXPECT_EQ (slotOfLfo (19), 9);
    EXPECT_EQ (waveIndexOf (0, 0), 0);
    EXPECT_EQ (waveIndexOf (1, 0), 3);
    EXPECT_EQ (waveIndexOf (4, 2), 14);
    EXPECT_EQ (waveIndexOf (19, 2), 59);
}

// Groups 0..9 are the slots and 10..49 the sub-modulations, four per slot; the samples fit 10 + 4k
// + 2m + kind, and Visible Modulation has one step per group.
TEST (ParameterLayout, ModulationGroupsNumberEveryPanelOnce)
{
    // Every group must be claimed exactly once, by one slot or one sub-modulation.
    std::vector<int> hits (kNumModulationGroups, 0);
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        const int slotGroup = modulationGroupOfSlot (k);
        ++hits[(size_t)slotGroup];
        EXPECT_EQ (slotOfModulationGroup (slotGroup), k);

        for (int m = 0; m < 2; ++m)
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
            {
                const int group = modulationGroupOfSubModulation (k, m, kind);
                ASSERT_GE (group, ModulationGroup::FirstSubModulation);
                ASSERT_LT (group, kNumModulationGroups);
                ++hits[(size_t)group];
                EXPECT_EQ (slotOfModulationGroup (group), k) << group;
                // Intensity converts to 0 and Speed to 1, so even groups act on Intensity and odd
                // ones on Speed.
                EXPECT_EQ (group % 2, static_cast<int> (kind)) << group;
            }
    }
    for (int g = 0; g < kNumModulationGroups; ++g)
        EXPECT_EQ (hits[(size_t)g], 1) << g;

    EXPECT_EQ (modulationGroupOfSubModulation (0, 0, SubModulationKind::Intensity), 10);
    EXPECT_EQ (modulationGroupOfSubModulation (9, 1, SubModulationKind::Speed), 49);
    EXPECT_EQ (ModulationGroup::Filter2Cutoff, 4);
    EXPECT_EQ (ModulationGroup::MasterVolume, 9);
    EXPECT_EQ (parameterLayoutEntry (ParameterIndices::visibleModulation, 1).numSteps, kNumModulationGroups);
}

// Moving from LFO u to LFO v shifts each of its parameter indices by lfoParameterDistance, and
// each of its wave-point indices by lfoWavePointDistance.
TEST (ParameterLayout, CorrespondingParametersOfTwoLfosLieAtTheLinkDistance)
{
    for (int u = 0; u < kNumLfos; ++u)
        for (int v = 0; v < kNumLfos; ++v)
        {
            const int distance = lfoParameterDistance (u, v);
            const int from = lfoBaseIndex (slotOfLfo (u), u % 2);
            const int to = lfoBaseIndex (slotOfLfo (v), v % 2);
            ASSERT_EQ (to - from, distance);

            // The same setting, and a sub-modulation parameter named after the corresponding index.
            for (int offset : {1, 2, 3, 8, 11, 24, 35})
            {
                // Comparing names past the modulation digit shows an offset lands on the same
                // setting in both LFOs: offset 8 from 60 and from 892 gives "60.0 Intensity" and
                // "892.0 Intensity", both " Intensity".
                EXPECT_EQ (afterModulationDigit (parameterLayoutEntry (from + offset, 1).name),
                           afterModulationDigit (parameterLayoutEntry (to + offset, 1).name))
                    << u << " -> " << v << " +" << offset;
            }

            const int waveDistance = lfoWavePointDistance (u, v);
            EXPECT_EQ (wavePointIndex (waveIndexOf (v, 1), 25, 2) -
                           wavePointIndex (waveIndexOf (u, 1), 25, 2),
                       waveDistance);
            // Three waves of 60 places per half put LFOs 180 wave places apart, so u = 0 to v = 2
            // is 360.
            EXPECT_EQ (waveDistance, 180 * (v - u));
        }
}

// ---------------------------------------------------------------------------------------------
// LFO ownership.

struct LfoOwnerSample
{
    int index;
    // Expected owning LFO, or -1 where none owns the index.
    int lfo;
};

// An LFO owns its Speed Type, Loop Length and Speed (61..63) and its sub-modulations, but not its
// own Intensity (60, 100), its slot's follower (140..143) or reserved places. 1205, 1265 and 1325
// are LFO 0's three waves, and 1385 starts LFO 1.
const LfoOwnerSample kLfoOwnerSamples[] = {
    {0, -1},   {5, -1},   {43, -1},  {59, -1},  {60, -1},   {61, 0},   {62, 0},    {63, 0},
    {64, -1},  {68, 0},   {71, 0},   {72, -1},  {76, 0},    {79, 0},   {80, -1},   {84, 0},
    {95, 0},   {99, -1},  {100, -1}, {101, 1},  {108, 1},   {140, -1}, {143, -1},  {147, -1},
    {149, 2},  {892, -1}, {895, 19}, {927, 19}, {939, -1},  {940, -1}, {1196, -1}, {1204, -1},
    {1205, 0}, {1265, 0}, {1325, 0}, {1385, 1}, {4804, 19}, {4805, 0}, {4985, 1},  {8404, 19},
};

class LfoOfParameterSampleTest : public ::testing::TestWithParam<LfoOwnerSample>
{
};

TEST_P (LfoOfParameterSampleTest, OwnerMatches)
{
    EXPECT_EQ (lfoOfParameter (GetParam().index), GetParam().lfo);
}

INSTANTIATE_TEST_SUITE_P (Samples, LfoOfParameterSampleTest, ::testing::ValuesIn (kLfoOwnerSamples),
                          [] (const auto& info) { return "Index" + std::to_string (info.param.index); });

// Each LFO owns 3 settings, 2 sub-modulations of 8 settings, and 3 waves of 40 points with 3
// fields: 3 + 16 + 360 = 379.
TEST (LfoOfParameter, TableHolds379IndicesPerLfo)
{
    const auto table = makeLfoOfParameterTable();
    std::vector<int> counts (kNumLfos, 0);
    int unowned = 0;
    for (int index = 0; index < kNumParameters; ++index)
    {
        const int lfo = table[(size_t)index];
        ASSERT_EQ (lfo, lfoOfParameter (index));
        ASSERT_GE (lfo, -1);
        ASSERT_LT (lfo, kNumLfos);
        if (lfo < 0)
            ++unowned;
        else
            ++counts[(size_t)lfo];

        // No reserved place may belong to an LFO.
        if (parameterLayoutEntry (index, 1).kind == ParameterKind::Reserved)
        {
            EXPECT_EQ (lfo, -1) << index;
        }
    }
    for (int u = 0; u < kNumLfos; ++u)
        EXPECT_EQ (counts[(size_t)u], 379) << u;
    EXPECT_EQ (kParametersPerLfo, 379);
    EXPECT_EQ (unowned, kNumParameters - kNumLfos * 379);
}

TEST (LfoOfParameter, MatchesTheSettingsOfEachLfoListedOneByOne)
{
    // Built the way the processor enumerates an LFO's settings: its Speed Type, Loop Length and
    // Speed, the eight settings of each sub-modulation, the points of its three waves.
    std::vector<int> expected (kNumParameters, -1);
    // Marks each index owned by LFO u = lfoIndexOf(k, m); all other entries stay -1, which is what
    // unowned indices such as an LFO's Intensity must hold.
    for (int k = 0; k < kNumModulationSlots; ++k)
        for (int m = 0; m < 2; ++m)
        {
            const int u = lfoIndexOf (k, m);
            for (auto setting : {LfoSetting::SpeedType, LfoSetting::LoopLength, LfoSetting::Speed})
                expected[(size_t)lfoSettingIndex (k, m, setting)] = u;
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
                for (int i = 0; i < 4; ++i)
                {
                    expected[(size_t)(subModulationBaseIndex (k, m, kind) + i)] = u;
                    // Each sub-modulation has four LFO settings at its base and four follower
                    // settings kSubModulationFollowerOffset places on, 8 going by the samples
                    // (68..71 and 76..79).
                    expected[(size_t)(subModulationBaseIndex (k, m, kind) + kSubModulationFollowerOffset +
                                      i)] = u;
                }
            for (int r = 0; r < kWavesPerLfo; ++r)
                for (int p = 0; p < kPointsPerWave; ++p)
                    for (int f = 0; f < 3; ++f)
                        expected[(size_t)wavePointIndex (waveIndexOf (u, r), p, f)] = u;
        }

    // Any index the enumeration misses, or that the table assigns to a different LFO, fails with
    // its index.
    const auto table = makeLfoOfParameterTable();
    for (int index = 0; index < kNumParameters; ++index)
        ASSERT_EQ (table[(size_t)index], expected[(size_t)index]) << index;
}

// ---------------------------------------------------------------------------------------------
// Values of the "Init" program.

struct InitSample
{
    int index;
    float value;
};

// EXPECT_EQ compares these floats exactly, so each value must be the very float initValue returns.
const InitSample kInitSamples[] = {
    {0, 0.0f},     {4, 0.0f},   {5, 0.5f},   {6, 0.15f},   {7, 0.5f},    {8, 0.5f},    {9, 0.5f},
    {10, 0.5f},    {11, 0.0f},  {12, 0.0f},  {16, 0.5f},   {17, 0.25f},  {21, 0.5f},   {22, 0.15f},
    {25, 0.5f},    {26, 0.5f},  {27, 0.0f},  {33, 0.25f},  {36, 0.0f},   {37, 0.0f},   {41, 0.5f},
    {42, 0.5f},    {43, 1.0f},  {56, 0.0f},  {59, 0.0f},   {60, 0.75f},  {61, 0.0f},   {63, 0.5f},
    {64, 0.0f},    {68, 0.5f},  {69, 0.0f},  {71, 0.5f},   {76, 0.0f},   {77, 0.5f},   {78, 0.1f},
    {79, 0.5f},    {84, 0.75f}, {87, 0.0f},  {92, 0.5f},   {93, 0.5f},   {94, 0.1f},   {95, 0.5f},
    {100, 0.75f},  {140, 0.5f}, {141, 0.5f}, {142, 0.1f},  {143, 0.5f},  {144, 0.0f},  {759, 0.5f},
    {847, 0.495f}, {935, 0.5f}, {940, 0.0f}, {1196, 0.0f}, {1205, 0.0f}, {8404, 0.0f},
};

TEST (InitValue, MatchesTheInitColumn)
{
    for (const auto& sample : kInitSamples)
        EXPECT_EQ (initValue (sample.index), sample.value) << sample.index;
}

// Every Init value lies in 0..1, and stepOfValue maps it back to a step within the entry's count.
TEST (InitValue, LoopLengthsStartAtStep10AndReservedPlacesAtZero)
{
    for (int index = 0; index < kNumParameters; ++index)
    {
        const auto entry = parameterLayoutEntry (index, 1);
        const float value = initValue (index);
        ASSERT_GE (value, 0.0f) << index;
        ASSERT_LE (value, 1.0f) << index;

        // Loop Length settings, which have 18 steps, start at step 10, and other stepped Normal
        // settings start at step 0; unstepped and wave-point values are only range-checked.
        if (entry.name.ends_with ("Loop Length"))
        {
            EXPECT_EQ (stepOfValue (value, entry.numSteps), 10) << index;
        }
        else if (entry.numSteps > 0 && entry.kind == ParameterKind::Normal)
        {
            EXPECT_EQ (stepOfValue (value, entry.numSteps), 0) << index;
        }

        // The built-in programs keep 0.5 in two reserved places of each filter.
        const bool keepsHalf = index == 9 || index == 10 || index == 25 || index == 26;
        if (entry.kind == ParameterKind::Reserved)
        {
            EXPECT_EQ (value, keepsHalf ? 0.5f : 0.0f) << index;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// The record tables.

class ModulationRecordsTest : public ::testing::Test
{
protected:
    // Each test builds a new fixture, so the record pointers are refilled from a fresh store
    // before every test.
    void SetUp() override { fillModulationRecords (*store, slots); }

    // Every record of slot k with the index the layout gives it.
    std::vector<std::pair<ParameterRecord*, int>> recordsOfSlot (int k) const
    {
        std::vector<std::pair<ParameterRecord*, int>> out;
        const auto& slot = slots[k];
        for (int m = 0; m < 2; ++m)
        {
            const auto& lfo = slot.lfo[m];
            // Pairs follow the layout order within an LFO: Intensity, Speed Type, Loop Length and
            // Speed at base..base+3, then four LFO and four follower records for each kind.
            const int base = lfoBaseIndex (k, m);
            out.push_back ({lfo.intensity, base});
            out.push_back ({lfo.speedType, base + 1});
            out.push_back ({lfo.loopLength, base + 2});
            out.push_back ({lfo.speed, base + 3});
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
            {
                const auto& sub = kind == SubModulationKind::Intensity ? lfo.onIntensity : lfo.onSpeed;
                const int subBase = subModulationBaseIndex (k, m, kind);
                for (int i = 0; i < 4; ++i)
                {
                    // sub.lfo[i] sits at subBase + i and sub.envelope[i]
                    // kSubModulationFollowerOffset further on, the same offsets the ownership
                    // enumeration uses.
                    out.push_back ({sub.lfo[i], subBase + i});
                    out.push_back ({sub.envelope[i], subBase + kSubModulationFollowerOffset + i});
                }
            }
        }
        // The slot's follower adds four more pairs, for 2 * (4 + 2 * 8) + 4 = 44 per slot.
        for (int i = 0; i < 4; ++i)
            out.push_back ({slot.envelope[i], followerBaseIndex (k) + i});
        return out;
    }

    // fillModulationRecords fills slots from this store: pointers to its records, plus target and
    // modulated indices, as the tests below check.
    std::unique_ptr<ParameterStore> store = std::make_unique<ParameterStore>();
    ModulationSlotRecords slots[kNumModulationSlots];
};

TEST_F (ModulationRecordsTest, PointAtTheStoreRecordsOfEachSetting)
{
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        // group is the store's own slot, and each record pointer must be the address of the
        // matching member there.
        auto& group = store->slots[k];
        EXPECT_EQ (slots[k].targetIndex, kModulationTargets[(size_t)k]);
        for (int m = 0; m < 2; ++m)
        {
            const auto& lfo = slots[k].lfo[m];
            auto& lfoGroup = group.lfo[m];
            EXPECT_EQ (lfo.intensity, &lfoGroup.intensity.record);
            EXPECT_EQ (lfo.speedType, &lfoGroup.speedType);
            EXPECT_EQ (lfo.loopLength, &lfoGroup.loopLength);
            EXPECT_EQ (lfo.speed, &lfoGroup.speed.record);
            // lfo[0..3] map to Intensity, Speed Type, Loop Length and Speed, and envelope[0..3] to
            // Intensity, Attack, Hold and Decay.
            EXPECT_EQ (lfo.onIntensity.lfo[0], &lfoGroup.onIntensity.lfoIntensity);
            EXPECT_EQ (lfo.onIntensity.lfo[3], &lfoGroup.onIntensity.lfoSpeed);
            EXPECT_EQ (lfo.onIntensity.envelope[0], &lfoGroup.onIntensity.followerIntensity);
            EXPECT_EQ (lfo.onIntensity.envelope[3], &lfoGroup.onIntensity.followerDecay);
            EXPECT_EQ (lfo.onSpeed.lfo[1], &lfoGroup.onSpeed.lfoSpeedType);
            EXPECT_EQ (lfo.onSpeed.lfo[2], &lfoGroup.onSpeed.lfoLoopLength);
            EXPECT_EQ (lfo.onSpeed.envelope[1], &lfoGroup.onSpeed.followerAttack);
            EXPECT_EQ (lfo.onSpeed.envelope[2], &lfoGroup.onSpeed.followerHold);
            // The Intensity sub-modulation acts on the LFO's base index, and the Speed one acts
            // three places further on, at its Speed setting.
            EXPECT_EQ (lfo.onIntensity.modulatedIndex, lfoBaseIndex (k, m));
            EXPECT_EQ (lfo.onSpeed.modulatedIndex, lfoBaseIndex (k, m) + 3);
        }
        EXPECT_EQ (slots[k].envelope[0], &group.followerIntensity);
        EXPECT_EQ (slots[k].envelope[1], &group.followerAttack);
        EXPECT_EQ (slots[k].envelope[2], &group.followerHold);
        EXPECT_EQ (slots[k].envelope[3], &group.followerDecay);
    }
}

TEST_F (ModulationRecordsTest, EveryNamedSlotIndexHasOneDistinctRecordWithItsStepCount)
{
    std::set<const ParameterRecord*> seen;
    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        // Byte bounds of the store's slot k; each record must lie inside them, so no slot's
        // records point into another slot.
        const auto* slotBegin = reinterpret_cast<const char*> (&store->slots[k]);
        const auto* slotEnd = slotBegin + sizeof (ModulationSlotGroup);
        const auto records = recordsOfSlot (k);
        EXPECT_EQ (records.size(), 44u); // 88 places, half of them reserved

        for (const auto& [record, index] : records)
        {
            ASSERT_NE (record, nullptr) << index;
            // seen spans all slots, so a record shared across slots is caught as well.
            EXPECT_TRUE (seen.insert (record).second) << "record shared by two settings at " << index;
            const auto* address = reinterpret_cast<const char*> (record);
            EXPECT_TRUE (address >= slotBegin && address < slotEnd)
                << "record outside slot " << k << ": " << index;

            const auto entry = parameterLayoutEntry (index, 1);
            EXPECT_EQ (entry.kind, ParameterKind::Normal) << index;
            // The record's step count must equal the layout's count for its index, for example 18
            // for a Loop Length.
            EXPECT_EQ (record->numSteps, entry.numSteps) << entry.name;
        }
    }
}

// A sub-modulation's parameters carry its modulatedIndex as name prefix. Slot 0, LFO 0, kind Speed
// has modulatedIndex 63, so its base 84 is "63.0 Intensity" and 84 + 8 + 3 = 95 is "63.1 Decay".
TEST_F (ModulationRecordsTest, SubModulationsAreNamedAfterTheirModulatedIndex)
{
    for (int k = 0; k < kNumModulationSlots; ++k)
        for (int m = 0; m < 2; ++m)
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
            {
                const auto& sub = kind == SubModulationKind::Intensity ? slots[k].lfo[m].onIntensity
                                                                       : slots[k].lfo[m].onSpeed;
                const int base = subModulationBaseIndex (k, m, kind);
                const auto prefix = std::to_string (sub.modulatedIndex) + ".";
                EXPECT_EQ (parameterLayoutEntry (base, 1).name, prefix + "0 Intensity");
                EXPECT_EQ (parameterLayoutEntry (base + kSubModulationFollowerOffset + 3, 1).name,
                           prefix + "1 Decay");
            }
}

} // namespace
} // namespace tw
