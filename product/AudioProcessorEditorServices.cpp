#include "core/midi/MidiPortsProcessor.h"
#include "core/scope/OscilloscopeProcessor.h"
#include "product/AudioProcessor.h"

namespace tw
{

// ---- what the editor reaches of the product (message thread) -------------------------------

ScopeTrace* AudioProcessor::getScopeTrace (int slot)
{
    return oscilloscope != nullptr ? oscilloscope->getTrace (slot) : nullptr;
}

PortViewBuffer* AudioProcessor::getModulationDisplay (int parameterIndex)
{
    const auto found = portViewBuffers.find (parameterIndex);
    return found != portViewBuffers.end() ? found->second.buffer.get() : nullptr;
}

juce::StringArray AudioProcessor::getMidiInputPortNames()
{
    return midiPorts != nullptr ? midiPorts->getInputPortNames() : juce::StringArray();
}

void AudioProcessor::clearProgramModified()
{
    // The next change that differs from the stored program marks it (and posts) again.
    modified.store (false, std::memory_order_relaxed);
}

const ModulationSlotRecords& AudioProcessor::getModulationSlot (int slot)
{
    static const ModulationSlotRecords none{};
    return slot >= 0 && slot < kNumModulationSlots ? modulationSlots[slot] : none;
}

} // namespace tw
