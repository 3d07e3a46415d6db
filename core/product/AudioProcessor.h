#pragma once

#include "core/AudioProcessorNotesBase.h"
#include "core/node/ModulationRecords.h"

namespace tw
{

// The product's processor: the class every plug-in format constructs. It registers the 8405
// host parameters in their fixed order, applies the start program and runs the idle timer.
class AudioProcessor : public AudioProcessorNotesBase
{
public:
    AudioProcessor();
    ~AudioProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;

    ModulationSlotRecords modulationSlots[kNumModulationSlots] {};

private:
    // Registers a modulatable parameter that the editor shows a trace of.
    ParameterRecord* registerParameter (ParameterRecord& record, const juce::String& name);
    void registerSubModulation (int modulatedIndex, SubModulationRecords& out, SubModulationGroup& group);
    void registerAllParameters();
    void registerMidiInputParameters();
};

} // namespace tw
