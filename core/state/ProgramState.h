#pragma once

#include "nodes/ParameterLayout.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace tw
{

constexpr int kNumLfoLinkMasks = 20;
constexpr int kProgramNameBytes = 24;

// One program: the normalised value of every parameter, its name and the LFO link masks.
// Its serialised form is little-endian and exactly kProgramStateBytes long; a preset file is
// one such block. Values are exchanged between threads as whole 32-bit words (see valueAt).
struct ProgramState
{
    uint32_t version = 1;
    char name[kProgramNameBytes]{};
    float values[kNumParameters]{};
    uint32_t linkMasks[kNumLfoLinkMasks]{};

    float valueAt (int index) const noexcept
    {
        return std::atomic_ref<const float> (values[index]).load (std::memory_order_relaxed);
    }
    void setValueAt (int index, float v) noexcept
    {
        std::atomic_ref<float> (values[index]).store (v, std::memory_order_relaxed);
    }

    // The name up to its first zero byte, at most 24 bytes, read as UTF-8.
    juce::String getName() const;
    // Clears the name field and stores at most 23 bytes of the name's UTF-8, never a partial
    // character, so a terminating zero always fits.
    void setName (const juce::String& newName);
};

// The state handed to the host: a format version and the one program.
struct PluginState
{
    uint32_t formatVersion = 1;
    ProgramState program;
};

constexpr size_t kProgramStateBytes = 4 + kProgramNameBytes + 4 * kNumParameters + 4 * kNumLfoLinkMasks;
constexpr size_t kPluginStateBytes = 4 + kProgramStateBytes;
constexpr size_t kProgramStateV0Bytes = kProgramStateBytes - 4 * kNumLfoLinkMasks;
constexpr size_t kPluginStateV0Bytes = 4 + kProgramStateV0Bytes;
static_assert (kProgramStateBytes == 33728 && kPluginStateBytes == 33732);
static_assert (kProgramStateV0Bytes == 33648 && kPluginStateV0Bytes == 33652);

void writeProgramState (const ProgramState& program, juce::MemoryBlock& out);
void writePluginState (const PluginState& state, juce::MemoryBlock& out);

// Reads a version-1 block of exactly the right size into `out`; a block of any other size or
// version is refused and `out` is left as it was. Non-finite values are read as 0 and link masks
// keep only the bits of the other 19 LFOs.
bool readProgramState (const void* data, size_t size, ProgramState& out);
bool readPluginState (const void* data, size_t size, PluginState& out);

// Converts a program block of any known version to version 1 in `destination`. A block must have
// exactly the size its version declares: kProgramStateBytes for version 1, kProgramStateV0Bytes
// for version 0 (an older slot layout without link masks, converted here). Anything else (a
// short, long or newer block) is refused: the result is false and `destination` is untouched.
// Non-finite values become 0 and link masks keep only the bits of the other 19 LFOs.
bool upgradeProgramState (const void* source, size_t size, ProgramState& destination);

// The same for a plug-in state: format 1 holds a version-1 program (kPluginStateBytes); format 0
// holds a program of version 1 (kPluginStateBytes) or 0 (kPluginStateV0Bytes). The result is
// always format 1; a refused block leaves `destination` untouched.
bool upgradePluginState (const void* source, size_t size, PluginState& destination);

// Copies a whole program, each value as one 32-bit store, so a reader on another thread sees
// every value either before or after the copy.
void copyProgramState (const ProgramState& from, ProgramState& to) noexcept;

} // namespace tw
