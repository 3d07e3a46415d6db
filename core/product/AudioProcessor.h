#pragma once

#include "core/AudioProcessorNotesBase.h"
#include "core/LfoLinks.h"
#include "core/node/ModulationRecords.h"
#include "dsp/ModulationStages.h"
#include "dsp/ToneTarnwhistler.h"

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

    // ---- LFO clipboard and links (message thread) -------------------------------------------
    // m is the LFO within the slot whose panel the editor shows (0 or 1). Paste and link write
    // through the editor-side setters, so their values take effect at the next drain.
    LfoOperationResult copyLfo (int m);
    LfoOperationResult pasteLfo (int m);
    LfoOperationResult linkLfo (int m);
    LfoOperationResult unlinkLfo (int m);
    const LfoClipboard& getLfoClipboard() const noexcept { return lfoClipboard; }
    const LfoLinkMasks& getLfoLinks() const noexcept { return lfoLinks; }

    // The LFO whose settings parameter `index` belongs to, or -1 (also for an index out of range).
    LfoIndex lfoOfParameter (int index) const noexcept;

    // Hands a value just applied to a setting of one LFO on to every LFO connected with it by
    // links (thread that applies values).
    void applyToLinkedLfos (int index, float value);

    // ---- own hooks --------------------------------------------------------------------------
    void applyProgram (int programIndex, bool notifyHost) override;
    void storeProgramState() override;
    void parameterValueChanged (int index, float value) override;
    void parameterStepChanged (int index, int step) override;

    // ---- sound (audio thread) ---------------------------------------------------------------
    // Runs the voice over one range: the buffer's first two channels become the dry block, the
    // smoothed Mix signal is prepared, the tone renders the wet block, which is copied back.
    void renderVoiceRange (ToneBase* voice, juce::AudioBuffer<float>& buffer, int firstSample,
                           int numSamples) override;

    ToneTarnwhistler& getTone() noexcept { return *tone; }

private:
    // renderVoiceRange's steps.
    void copyIntoDryBlock (const juce::AudioBuffer<float>& buffer, int firstSample, int numSamples) noexcept;
    void copyWetBlockOut (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples) noexcept;

    // Registers a modulatable parameter that the editor shows a trace of.
    ParameterRecord* registerParameter (ParameterRecord& record, const juce::String& name);
    void registerSubModulation (int modulatedIndex, SubModulationRecords& out, SubModulationGroup& group);
    void registerAllParameters();
    void registerMidiInputParameters();

    LfoIndex visibleLfo (int m) const noexcept;

    LfoClipboard lfoClipboard;
    LfoLinkMasks lfoLinks;
    // The glide of the "Mix" parameter's signal and the one voice (destroyed before the glide).
    std::unique_ptr<ParameterSmoother> mixSmoother;
    std::unique_ptr<ToneTarnwhistler> tone;
    const std::array<LfoIndex, kNumParameters> lfoOfParameterTable = makeLfoOfParameterTable();

};

} // namespace tw
