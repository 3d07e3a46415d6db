#include "core/editorlink/EditorQuestion.h"
#include "core/state/BuiltInPrograms.h"
#include "product/AudioProcessor.h"

#include <juce_events/juce_events.h>

namespace tw
{

// ---- "New" ---------------------------------------------------------------------------------

void AudioProcessor::handleEvent (const Event& event)
{
    if (event.id == EventId::NewPreset)
    {
        // The current program becomes "Init"; it is no stored preset, and the host is told once.
        auto init = std::make_unique<PluginState>();
        if (upgradePluginState (kInitPluginState.data(), kInitPluginState.size(), *init))
        {
            copyProgramState (init->program, pluginState.program);
            setCurrentProgram (currentProgram);
            changeProgramName (currentProgram, "Init");
            presetManager->clearCurrentHash();
            updateHostDisplay (ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
        }
    }

    AudioProcessorNotesBase::handleEvent (event);
}

// ---- "Visible Modulation" ------------------------------------------------------------------

void AudioProcessor::showModulationPanelTraces (int panel) noexcept
{
    if (panel < 0 || panel >= store->visibleModulation.numSteps)
        return;

    if (panel < kNumModulationSlots)
    {
        // A slot panel: its two LFOs on traces 0 and 1; the sub-modulation trace stays.
        oscilloscope->setTraceSource (0, tone->lfoUnits[2 * panel].oscillator (0));
        oscilloscope->setTraceSource (1, tone->lfoUnits[2 * panel + 1].oscillator (0));
        return;
    }

    // A sub-modulation panel, 10 + 4k + 2m + j: the sub-LFO on the intensity (j = 0) or on the
    // speed (j = 1) of LFO m of slot k, on trace 2.
    const int d = panel - kNumModulationSlots;
    const int k = d / 4;
    const int m = (d % 4) >= 2 ? 1 : 0;
    const int j = panel % 2;
    oscilloscope->setTraceSource (2, tone->lfoUnits[2 * k + m].oscillator (1 + j));
}

// ---- the editor's live displays (audio thread) ---------------------------------------------

void AudioProcessor::recordParameterTraces (int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    for (auto& [index, trace] : portViewBuffers)
    {
        // A constant signal is spread over the range for the displays that read it, and
        // recorded as one value.
        auto& signal = trace.parameter->signal;
        if (signal.active)
        {
            trace.buffer->record (signal.data, numSamples);
        }
        else
        {
            signal.expand (numSamples);
            trace.buffer->recordConstant (signal.data[0], numSamples);
        }
    }
}

void AudioProcessor::writeWavePositions() noexcept
{
    for (int u = 0; u < ToneTarnwhistler::kNumLfoUnits; ++u)
        for (int r = 0; r < kWavesPerLfo; ++r)
            if (const auto* oscillator = tone->lfoUnits[u].oscillator (r))
                wavePositions->write (kWavesPerLfo * u + r, WavePositionIndicators::positionFor (
                                                                oscillator->rate, oscillator->phase));
}

// ---- the preset name -----------------------------------------------------------------------

void AudioProcessor::askPresetNameFromEditor (const PresetNameRequest& request,
                                              std::function<void (const PresetNameAnswer&)> onAnswer)
{
    JUCE_ASSERT_MESSAGE_THREAD

    auto* editor = isEditorAttached() ? getActiveEditor() : nullptr;
    auto* asker = dynamic_cast<PresetNameAsker*> (editor);
    if (asker == nullptr)
    {
        onAnswer ({});
        return;
    }

    // An answer that comes after its editor was closed goes back as a cancelled save: whoever
    // asked must not act on an editor that no longer exists.
    juce::Component::SafePointer<juce::AudioProcessorEditor> shownBy (editor);
    asker->askForPresetName (
        request,
        [shownBy, gate = getCallbackGate(), processor = this, onAnswer] (const PresetNameAnswer& answer)
        {
            // The processor may be freed on another thread meanwhile: it stays whole while the
            // answer is handed on.
            const CallbackGate::Scope scope (*gate);
            const bool editorStillOpen = scope && shownBy != nullptr && processor->isEditorAttached() &&
                                         processor->getActiveEditor() == shownBy.getComponent();
            onAnswer (editorStillOpen ? answer : PresetNameAnswer{});
        });
}

void AudioProcessor::askPresetName (const PresetNameRequest& request,
                                    std::function<void (const PresetNameAnswer&)> onAnswer)
{
    askPresetNameFromEditor (request, std::move (onAnswer));
}

juce::String AudioProcessor::askText (const TextRequest& request)
{
    return askTextFromEditor (*this, request);
}

void AudioProcessor::showConfirmation (ConfirmationRequest request)
{
    askConfirmationFromEditor (*this, std::move (request));
}

PresetNameAnswer AudioProcessor::askPresetNameFromEditor (const juce::String& title,
                                                          const juce::String& prompt,
                                                          const juce::String& notice,
                                                          const juce::String& defaultName)
{
    const PresetNameRequest request{title, prompt, notice, defaultName};
    return askEditorAndWait<PresetNameAnswer> (
        *this, [request] (AudioProcessorBase& processor, std::function<void (const PresetNameAnswer&)> done)
        { static_cast<AudioProcessor&> (processor).askPresetNameFromEditor (request, std::move (done)); });
}

} // namespace tw
