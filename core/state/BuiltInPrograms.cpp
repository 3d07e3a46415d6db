/*
 * Builds the two built-in programs as complete serialised plug-in state images during static
 * initialisation. makeImage fills a fresh ProgramState with a value-table function and serialises
 * it with writePluginState. It then copies the result into a fixed-size array. Later, the write
 * functions copy those bytes into memory blocks, and startPresetBytes cuts the program block out
 * of the start image.
 */
#include "core/state/BuiltInPrograms.h"

#include "nodes/ParameterLayout.h"

#include <cstring>
#include <memory>

namespace tw
{

namespace
{
using namespace ParameterIndices;

// "Init": the neutral value of every index.
void fillInitValues (ProgramState& program)
{
    for (int i = 0; i < kNumParameters; ++i)
        program.setValueAt (i, initValue (i));
}

// Writes the four settings of LFO 0 of the given modulation slot.
void setLfo (ProgramState& program, int slot, float intensity, float speedType, float loopLength, float speed)
{
    program.setValueAt (lfoSettingIndex (slot, 0, LfoSetting::Intensity), intensity);
    program.setValueAt (lfoSettingIndex (slot, 0, LfoSetting::SpeedType), speedType);
    program.setValueAt (lfoSettingIndex (slot, 0, LfoSetting::LoopLength), loopLength);
    program.setValueAt (lfoSettingIndex (slot, 0, LfoSetting::Speed), speed);
}

// "Panning Sweeper": two filters in parallel, each swept by the first LFO of its cutoff slot, and
// the filters' pan slots moving against each other.
void fillStartValues (ProgramState& program)
{
    // Starts from the Init values, so every index not set below keeps its neutral value.
    fillInitValues (program);

    const float filterValues[2][5] = {
        // Type, Cutoff, Resonance, Drive, Volume
        {(float)11 / (float)19, 0.62f, 0.405f, 0.55f, 0.35f},
        {(float)12 / (float)19, 0.475f, 0.41f, 0.55f, 0.35f},
    };
    for (int f = 0; f < 2; ++f)
    {
        // Filter f's settings begin filterStride places after filter 1's. The first four offsets
        // hold type, cutoff, resonance and drive, and offset 13 holds volume.
        const int base = filter1Type + filterStride * f;
        program.setValueAt (base + 0, filterValues[f][0]);
        program.setValueAt (base + 1, filterValues[f][1]);
        program.setValueAt (base + 2, filterValues[f][2]);
        program.setValueAt (base + 3, filterValues[f][3]);
        program.setValueAt (base + 13, filterValues[f][4]);
    }
    program.setValueAt (filterRouting, 1.0f); // parallel

    // Sets Hold to 0 on the followers of both LFOs' intensity and speed sub-modulations in every
    // slot. It does the same for the slot follower of every slot except 0 and 4.
    for (int slot = 0; slot < kNumModulationSlots; ++slot)
    {
        for (int lfo = 0; lfo < 2; ++lfo)
            for (auto kind : {SubModulationKind::Intensity, SubModulationKind::Speed})
                program.setValueAt (subModulationBaseIndex (slot, lfo, kind) + kSubModulationFollowerOffset +
                                        static_cast<int> (FollowerSetting::Hold),
                                    0.0f);
        if (slot != 0 && slot != 4)
            program.setValueAt (followerBaseIndex (slot) + static_cast<int> (FollowerSetting::Hold), 0.0f);
    }

    const float loopLengthStep10 = (float)10 / (float)18;
    const float loopLengthStep12 = (float)12 / (float)18;
    const float hertzSynced = (float)1 / (float)7;
    // Slots 0 and 4 get identical LFOs. Slots 2 and 6 differ only in intensity, 0.95 against 0.05.
    setLfo (program, 0, 0.625f, hertzSynced, loopLengthStep10, 0.23f);
    setLfo (program, 4, 0.625f, hertzSynced, loopLengthStep10, 0.23f);
    setLfo (program, 2, 0.95f, 0.0f, loopLengthStep12, 0.28f);
    setLfo (program, 6, 0.05f, 0.0f, loopLengthStep12, 0.28f);

    // The first LFO of slots 0, 2, 4 and 6: one cycle of a triangle-like sweep in four points.
    constexpr float kSharp = 1.0f, kSmooth = 0.25f;
    const float points[4][3] = {
        {0.0f, 0.5f, kSharp},
        {0.25f, 1.0f, kSmooth},
        {0.5f, 0.5f, kSharp},
        {0.75f, 0.0f, kSmooth},
    };
    // Each point writes fields 0 to 2 (x, y, type). Point 1, for example, sits at x 0.25 and y 1.0
    // with type kSmooth.
    for (int slot : {0, 2, 4, 6})
    {
        const WaveIndex wave = waveIndexOf (lfoIndexOf (slot, 0), 0);
        for (int p = 0; p < 4; ++p)
            for (int field = 0; field < 3; ++field)
                program.setValueAt (wavePointIndex (wave, p, field), points[p][field]);
    }
}

PluginStateImage makeImage (const char* name, void (*fill) (ProgramState&))
{
    // The state holds tens of kilobytes of values, so it is built on the heap.
    auto state = std::make_unique<PluginState>();
    state->program.setName (name);
    fill (state->program);
    juce::MemoryBlock block;
    writePluginState (*state, block);
    PluginStateImage image;
    // writePluginState sizes the block to kPluginStateBytes, which is the array's size, so the
    // copy fills the image exactly.
    jassert (block.getSize() == image.size());
    std::memcpy (image.data(), block.getData(), image.size());
    return image;
}
} // namespace

const PluginStateImage kStartPluginState = makeImage ("Panning Sweeper", fillStartValues);
const PluginStateImage kInitPluginState = makeImage ("Init", fillInitValues);

void writeStartPluginState (juce::MemoryBlock& out)
{
    out.replaceAll (kStartPluginState.data(), kStartPluginState.size());
}

void writeInitPluginState (juce::MemoryBlock& out)
{
    out.replaceAll (kInitPluginState.data(), kInitPluginState.size());
}

juce::MemoryBlock startPresetBytes()
{
    // Skipping the 4-byte format word leaves the program block. Offset 4 within that block skips
    // the program version, so only the 24 name bytes are zeroed.
    juce::MemoryBlock bytes (kStartPluginState.data() + 4, kProgramStateBytes);
    std::memset (static_cast<uint8_t*> (bytes.getData()) + 4, 0, kProgramNameBytes);
    return bytes;
}

} // namespace tw
