#pragma once

#include "core/node/ParameterLayout.h"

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
    char name[kProgramNameBytes] {};
    float values[kNumParameters] {};
    uint32_t linkMasks[kNumLfoLinkMasks] {};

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

} // namespace tw
