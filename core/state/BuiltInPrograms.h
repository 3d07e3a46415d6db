#pragma once

#include "core/state/ProgramState.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace tw
{

using PluginStateImage = std::array<uint8_t, kPluginStateBytes>;

// The built-in programs as plug-in state images (format 1, a version-1 program, all link masks 0),
// built from their value tables when the library is loaded:
// "Panning Sweeper", the program a new instance starts with,
extern const PluginStateImage kStartPluginState;
// and "Init", the editor's "New": every slot at its neutral settings and every wave empty.
extern const PluginStateImage kInitPluginState;

// The same images as memory blocks.
void writeStartPluginState (juce::MemoryBlock& out);
void writeInitPluginState (juce::MemoryBlock& out);

// The start program as a preset file holds it: its program block with the name emptied.
juce::MemoryBlock startPresetBytes();

} // namespace tw
