#include "core/BuiltInPrograms.h"

#include "core/ProgramState.h"

namespace tw
{

namespace
{
void writeNamedZeroProgram (const char* name, juce::MemoryBlock& out)
{
    // The value tables of the built-in programs come with the tone; until then both programs
    // hold the neutral value 0 everywhere.
    auto state = std::make_unique<PluginState>();
    state->program.setName (name);
    writePluginState (*state, out);
}
} // namespace

void writeStartPluginState (juce::MemoryBlock& out)
{
    writeNamedZeroProgram ("Panning Sweeper", out);
}

void writeInitPluginState (juce::MemoryBlock& out)
{
    writeNamedZeroProgram ("Init", out);
}

} // namespace tw
