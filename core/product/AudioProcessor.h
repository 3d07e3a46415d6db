#pragma once

#include "core/AudioProcessorBase.h"
#include "core/node/ModulationRecords.h"

namespace tw
{

// The product's processor: the class every plug-in format constructs. It registers the 8405
// host parameters in their fixed order, applies the start program and runs the idle timer.
class AudioProcessor : public AudioProcessorBase
{
public:
    AudioProcessor();
    ~AudioProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;
    void renderSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset, int length) override;

    ModulationSlotRecords modulationSlots[kNumModulationSlots] {};

private:
    // Registers a modulatable parameter that the editor shows a trace of.
    ParameterRecord* registerParameter (ParameterRecord& record, const juce::String& name);
    void registerSubModulation (int modulatedIndex, SubModulationRecords& out, SubModulationGroup& group);
    void registerAllParameters();
    void registerMidiInputParameters();
    void registerWavePointParameters();
};

} // namespace tw
