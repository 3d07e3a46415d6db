#pragma once

#include "core/editorlink/EditorServices.h"
#include "core/editorlink/PresetNameAsker.h"
#include "core/lfo/LfoLinks.h"
#include "core/processor/AudioProcessorNotesBase.h"
#include "dsp/ModulationStages.h"
#include "dsp/PortViewBuffer.h"
#include "dsp/ToneTarnwhistler.h"
#include "nodes/ModulationRecords.h"
#include "presets/manager/PresetManager.h"
#include "presets/manager/PresetManagerHost.h"

#include <map>
#include <memory>

namespace tw
{

// The product's processor: the class every plug-in format constructs. It registers the 8405
// host parameters in their fixed order, applies the start program and runs the idle timer.
class AudioProcessor : public AudioProcessorNotesBase, public EditorServices, public PresetManagerHost
{
public:
    AudioProcessor();
    ~AudioProcessor() override;

    juce::AudioProcessorEditor* createEditor() override;

    // "New" (NewPreset) loads the "Init" program; every event then reaches the base's handler.
    void handleEvent (const Event& event) override;

    // ---- preset manager ---------------------------------------------------------------------
    PresetManager& getPresetManager() noexcept { return *presetManager; }

    // Asks the open editor for a preset name through its save dialog and blocks the calling
    // (background) thread until the dialog closes. Comes back with an empty name and false when
    // no editor is open, the user cancels, the editor closes while the dialog is up, the calling
    // thread is asked to exit, or when called on the message thread (the dialog runs there, so
    // the message thread cannot wait for it; use the callback form there).
    PresetNameAnswer askPresetNameFromEditor (const juce::String& title, const juce::String& prompt,
                                              const juce::String& notice, const juce::String& defaultName);
    // Message thread: shows the dialog and calls onAnswer exactly once, with an empty answer when
    // no editor is open or the editor closes before the user answers.
    void askPresetNameFromEditor (const PresetNameRequest& request,
                                  std::function<void (const PresetNameAnswer&)> onAnswer);

    // ---- what the preset manager asks of the plug-in (PresetManagerHost) ----------------------
    // The save dialog (message thread), a text question (background thread, blocking) and the
    // confirmation dialog (any thread, posted) of the open editor.
    void askPresetName (const PresetNameRequest& request,
                        std::function<void (const PresetNameAnswer&)> onAnswer) override;
    juce::String askText (const TextRequest& request) override;
    void showConfirmation (ConfirmationRequest request) override;

    // ---- parameter traces -------------------------------------------------------------------
    // One history per traced parameter, recorded from its signal after each range while an
    // editor is attached; the editor reads the buffers when it paints.
    struct ParameterTrace
    {
        std::unique_ptr<PortViewBuffer> buffer;
        ParameterWithSignal* parameter = nullptr;
    };
    const std::map<ParameterIndex, ParameterTrace>& getPortViewBuffers() const noexcept
    {
        return portViewBuffers;
    }

    ModulationSlotRecords modulationSlots[kNumModulationSlots]{};

    // ---- what the editor reaches through EditorServices (message thread) --------------------
    ScopeTrace* getScopeTrace (int slot) override;
    PortViewBuffer* getModulationDisplay (int parameterIndex) override;
    juce::StringArray getMidiInputPortNames() override;
    void clearProgramModified() override;
    const ModulationSlotRecords& getModulationSlot (int slot) override;

    // ---- LFO clipboard and links (message thread) -------------------------------------------
    // m is the LFO within the slot whose panel the editor shows (0 or 1). Paste and link write
    // through the editor-side setters, so their values take effect at the next drain.
    LfoOperationResult copyLfo (int m) override;
    LfoOperationResult pasteLfo (int m) override;
    LfoOperationResult linkLfo (int m) override;
    LfoOperationResult unlinkLfo (int m) override;
    const LfoClipboard& getLfoClipboard() const noexcept override { return lfoClipboard; }
    const LfoLinkMasks& getLfoLinks() const noexcept override { return lfoLinks; }

    // The LFO whose settings parameter `index` belongs to, or -1 (also for an index out of range).
    LfoIndex lfoOfParameter (int index) const noexcept;

    // Hands a value just applied to a setting of one LFO on to every LFO connected with it by
    // links (thread that applies values).
    void applyToLinkedLfos (int index, float value);

    // ---- own hooks --------------------------------------------------------------------------
    void applyProgram (int programIndex, bool notifyHost,
                       ProgramSource source = ProgramSource::user) override;
    void storeProgramState() override;
    // A program the host restored is the library preset whose file holds the same program (the
    // name aside), if there is one: it becomes the current preset, so the browser opens on its
    // page with it marked and the previous / next buttons step from it. A program that equals no
    // preset leaves no preset current. Any thread that restores.
    void announceRestoredPreset();
    void parameterValueChanged (int index, float value) override;
    void parameterStepChanged (int index, int step) override;
    // The Mix glide too, beside the tone and the transport.
    void forgetPlayedBlocks() override;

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
    ParameterRecord* registerParameter (ParameterWithSignal& parameter, const juce::String& name);
    // Once every parameter is registered: the traces' histories, their columns in one block.
    void makeParameterTraces();
    void registerSubModulation (int modulatedIndex, SubModulationRecords& out, SubModulationGroup& group);
    void registerAllParameters();

    LfoIndex visibleLfo (int m) const noexcept;

    // Points the scope traces at the LFOs of the panel "Visible Modulation" shows.
    void showModulationPanelTraces (int panel) noexcept;
    // renderVoiceRange's editor feed: the parameter traces and the wave-position indicators.
    void recordParameterTraces (int numSamples) noexcept;
    void writeWavePositions() noexcept;

    std::unique_ptr<PresetManager> presetManager;
    LfoClipboard lfoClipboard;
    LfoLinkMasks lfoLinks;
    // The columns of every trace's history, in one block.
    std::unique_ptr<PortViewColumns> traceColumns;
    // The glide of the "Mix" parameter's signal, the one voice and the parameter traces; the
    // destructor frees them in the reverse order, then the preset manager.
    std::unique_ptr<ParameterSmoother> mixSmoother;
    std::unique_ptr<ToneTarnwhistler> tone;
    std::map<ParameterIndex, ParameterTrace> portViewBuffers;
    const std::array<LfoIndex, kNumParameters> lfoOfParameterTable = makeLfoOfParameterTable();
};

} // namespace tw
