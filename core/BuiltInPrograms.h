#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The built-in programs as serialised plug-in state blocks: the start program
// "Panning Sweeper" and the editor's "New" program "Init".
void writeStartPluginState (juce::MemoryBlock& out);
void writeInitPluginState (juce::MemoryBlock& out);

} // namespace tw
