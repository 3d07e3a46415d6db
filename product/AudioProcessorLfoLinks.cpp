// The product processor's LFO clipboard, LFO links and the hooks that carry values between
// linked LFOs and keep the link masks in the program.

#include "core/processor/HostParameter.h"
#include "product/AudioProcessor.h"

#include <cmath>

namespace tw
{
namespace
{

// The clipboard and link operations read the live records and write like the editor does: each
// value is held against host changes, queued for the next drain and reported to the host.
class ProcessorLfoAccess final : public LfoParameterAccess
{
public:
    explicit ProcessorLfoAccess (AudioProcessorBase& p) noexcept : processor (p) {}

    const ParameterRecord* recordAt (ParameterIndex index) const override
    {
        return index >= 0 && index < kNumParameters ? processor.getParameterRecord (index) : nullptr;
    }

    void writeStep (ParameterIndex index, int step) override
    {
        processor.setParameterStepFromGui (index, step, true);
    }

    void writeValue (ParameterIndex index, float value) override
    {
        processor.setParameterValueFromGui (index, true, value);
    }

private:
    AudioProcessorBase& processor;
};

// Set on the applying thread while one value is handed to a linked group, so the hooks of the
// values it applies do not hand them on again.
thread_local bool propagatingToLinkedLfos = false;

bool isPanelLfo (int m) noexcept
{
    return m == 0 || m == 1;
}

} // namespace

LfoIndex AudioProcessor::visibleLfo (int m) const noexcept
{
    const auto* visible = getParameterRecord (ParameterIndices::visibleModulation);
    return lfoOfVisiblePanel (visible != nullptr ? visible->getStep() : 0, m);
}

LfoIndex AudioProcessor::lfoOfParameter (int index) const noexcept
{
    return index >= 0 && index < kNumParameters ? lfoOfParameterTable[(size_t)index] : -1;
}

LfoOperationResult AudioProcessor::copyLfo (int m)
{
    if (!isPanelLfo (m))
        return LfoOperationResult::OutOfRange;
    const LfoIndex u = visibleLfo (m);
    if (!isValidLfo (u))
        return LfoOperationResult::OutOfRange;

    copyLfoToClipboard (ProcessorLfoAccess (*this), u, lfoClipboard);
    post (ActionEvent (EventId::LfoSettingsChanged));
    return LfoOperationResult::Done;
}

LfoOperationResult AudioProcessor::pasteLfo (int m)
{
    if (!isPanelLfo (m))
        return LfoOperationResult::OutOfRange;
    const LfoIndex u = visibleLfo (m);
    if (!isValidLfo (u))
        return LfoOperationResult::OutOfRange;
    if (!lfoClipboard.valid)
        return LfoOperationResult::NoClipboard;

    ProcessorLfoAccess access (*this);
    pasteClipboardToLfo (lfoClipboard, u, access);
    return LfoOperationResult::Done;
}

LfoOperationResult AudioProcessor::linkLfo (int m)
{
    if (!isPanelLfo (m))
        return LfoOperationResult::OutOfRange;
    const LfoIndex lfo = visibleLfo (m);
    if (!isValidLfo (lfo))
        return LfoOperationResult::OutOfRange;
    if (!lfoClipboard.valid)
        return LfoOperationResult::NoClipboard;

    const LfoIndex source = lfoClipboard.source;
    const auto result = lfoLinks.link (lfo, source);
    if (result != LfoOperationResult::Done)
        return result;

    ProcessorLfoAccess access (*this);
    copyLinkedLfoSettings (access, source, lfo);
    post (ActionEvent (EventId::LfoSettingsChanged));
    return LfoOperationResult::Done;
}

LfoOperationResult AudioProcessor::unlinkLfo (int m)
{
    if (!isPanelLfo (m))
        return LfoOperationResult::OutOfRange;
    const auto result = lfoLinks.unlink (visibleLfo (m));
    if (result == LfoOperationResult::Done)
        post (ActionEvent (EventId::LfoSettingsChanged));
    return result;
}

void AudioProcessor::applyToLinkedLfos (int index, float value)
{
    if (propagatingToLinkedLfos)
        return;
    const LfoIndex from = lfoOfParameter (index);
    if (from < 0)
        return;
    const uint32_t group = lfoLinks.connectedTo (from);
    if (group == 0)
        return;
    const auto* record = getParameterRecord (index);
    if (record == nullptr)
        return;

    // Every LFO of the group gets exactly the value the changed one holds: finite and in range,
    // so no LFO can hold a value its partners would take as a change.
    const float v = std::isfinite (value) ? juce::jlimit (0.0f, 1.0f, value) : 0.0f;
    const bool isWavePoint = record->kind == ParameterKind::WavePoint;

    propagatingToLinkedLfos = true;
    for (LfoIndex to = 0; to < kNumLfos; ++to)
    {
        if ((group & (1u << to)) == 0)
            continue;
        const ParameterIndex target = linkedParameterIndex (index, isWavePoint, from, to);
        if (lfoOfParameter (target) != to)
            continue;
        const bool hostValueChanged = hostValues[target].exchange (v, std::memory_order_relaxed) != v;
        applyParameterValue (target, v);
        if (hostValueChanged)
            notifyHostLater (target);
    }
    propagatingToLinkedLfos = false;
}

void AudioProcessor::parameterValueChanged (int index, float value)
{
    AudioProcessorNotesBase::parameterValueChanged (index, value);
    applyToLinkedLfos (index, value);
}

void AudioProcessor::parameterStepChanged (int index, int step)
{
    AudioProcessorNotesBase::parameterStepChanged (index, step);
    if (const auto* record = getParameterRecord (index); record != nullptr && record->isStepped())
        applyToLinkedLfos (index, valueOfStep (step, record->numSteps));
    if (index == ParameterIndices::visibleModulation)
        showModulationPanelTraces (step);
}

void AudioProcessor::applyProgram (int programIndex, bool notifyHost, ProgramSource source)
{
    if (programIndex != 0)
        return;

    AudioProcessorNotesBase::applyProgram (programIndex, notifyHost, source);

    // The masks take effect at once; the program's values follow at the next drain.
    static_assert (kNumLfoLinkMasks == kNumLfos);
    uint32_t masks[kNumLfos];
    for (int u = 0; u < kNumLfos; ++u)
        masks[u] = std::atomic_ref<const uint32_t> (pluginState.program.linkMasks[u])
                       .load (std::memory_order_relaxed);
    lfoLinks.assign (masks);
    post (ActionEvent (EventId::LfoSettingsChanged));

    // Construction selects the start program's preset itself.
    if (source == ProgramSource::host && isInitialised())
        announceRestoredPreset();
}

void AudioProcessor::storeProgramState()
{
    AudioProcessorNotesBase::storeProgramState();

    uint32_t masks[kNumLfos];
    lfoLinks.copyTo (masks);
    for (int u = 0; u < kNumLfos; ++u)
        std::atomic_ref<uint32_t> (pluginState.program.linkMasks[u])
            .store (masks[u], std::memory_order_relaxed);
}

} // namespace tw
