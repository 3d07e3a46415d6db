#include "product/AudioProcessor.h"

#include "common/ProductConstants.h"
#include "core/midi/MidiPortsProcessor.h"
#include "core/scope/OscilloscopeProcessor.h"
#include "core/state/ProgramState.h"
#include "core/waves/WaveProcessor.h"
#include "editor/window/AudioEditor.h"
#include "presets/library/PresetFiles.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <cstring>

namespace tw
{

AudioProcessor::AudioProcessor()
{
    // The manager opens nothing until the library is first used: building a processor touches
    // no files (the plug-in build step builds one).
    PresetManagerSettings presetSettings;
    presetSettings.factoryArchive = getEmbeddedFactoryArchive();
    presetManager = std::make_unique<PresetManager> (getDispatcher(), *this, presetSettings);

    waveProcessor = std::make_unique<WaveCubicProcessor> (*this, 0, kNumWaves);
    oscilloscope = std::make_unique<OscilloscopeProcessor> (*this);
    midiPorts = std::make_unique<MidiPortsProcessor> (*this);

    registerAllParameters();
    makeParameterTraces();

    // The Mix value glides in place on its own signal, before the tone reads it.
    mixSmoother =
        std::make_unique<ParameterSmoother> (this, &store->mix.signal, ParameterSmoother::kDefaultSpeed);

    tone = std::make_unique<ToneTarnwhistler> (this);
    addVoice (tone.get());

    // The scope follows LFO 0 and LFO 1 of the first slot and LFO 0's sub-LFO on its intensity
    // until the editor shows another panel.
    oscilloscope->setTraceSource (0, tone->lfoUnits[0].lfoOscillator.get());
    oscilloscope->setTraceSource (1, tone->lfoUnits[1].lfoOscillator.get());
    oscilloscope->setTraceSource (2, tone->lfoUnits[0].intensitySubLfo.get());

    // Every trace runs free until an editor shows its panel and synchronises it.
    post (ActionEvent (EventId::ScopeToggleTraces));

    // The modulation targets start from a defined constant before the first block.
    for (auto& filter : store->filters)
    {
        filter.cutoff.signal.data[0] = 0.0f;
        filter.resonance.signal.data[0] = 0.0f;
        filter.pan.signal.data[0] = 0.0f;
        filter.volume.signal.data[0] = 0.0f;
    }
    store->masterPan.signal.data[0] = 0.0f;
    store->masterVolume.signal.data[0] = 0.0f;
    store->dryBlock.active = true;

    subscribe (EventId::NewPreset);

    // The start program's waves are rendered into their stages; the first block swaps them in.
    applyProgram (0, false, ProgramSource::host);
    drainParameterRing();
    beginHostValueTracking();
    initialised.store (true, std::memory_order_release);
    modified.store (false, std::memory_order_relaxed);
    startTimer (50);

    presetManager->selectPreset (kDefaultPresetHash, true);
}

void AudioProcessor::announceRestoredPreset()
{
    // A preset file is the program with an empty name, named by its hash.
    auto program = std::make_unique<ProgramState>();
    copyProgramState (pluginState.program, *program);
    program->setName ({});
    juce::MemoryBlock block;
    writeProgramState (*program, block);
    const auto hash = presetHash (block);

    // On the message thread the manager knows it at once, before an opening library reads its
    // first list, and turns the list to its page (at the first list operation when the library is
    // not open yet: nothing is opened or waited for here). A restore on another thread reaches
    // the manager through the event, which also marks the preset's row in an open browser.
    if (juce::MessageManager::existsAndIsCurrentThread())
        presetManager->selectPreset (hash, true);
    post (StringEvent (EventId::CurrentPresetChanged, hash));
}

AudioProcessor::~AudioProcessor()
{
    // The processor's timers and posted calls end (or are under way on the message thread and are
    // waited for) before anything goes: a host may free the instance from any thread.
    forgetQueuedWork();
    stopTimer();

    // A host that deletes the plug-in with its window still open: the editor lets go of
    // everything of the processor's now, while it is whole, and outlives it as an empty window.
    // Off the message thread the editor's own timers would go on reading the processor meanwhile:
    // they wait while it lets go (an open window means a message loop runs).
    if (auto* editor = dynamic_cast<AudioEditorBase*> (getActiveEditor()))
    {
        std::unique_ptr<juce::MessageManagerLock> messageThreadHeld;
        if (!juce::MessageManager::existsAndIsCurrentThread())
            messageThreadHeld = std::make_unique<juce::MessageManagerLock>();
        editor->releaseProcessor();
        editorBeingDeleted (editor);
    }

    // The traces and the tone read the signals the glide writes, and the preset manager goes
    // last, after everything that makes sound.
    portViewBuffers.clear();
    tone.reset();
    mixSmoother.reset();
    presetManager.reset();
}

void AudioProcessor::renderVoiceRange (ToneBase* voice, juce::AudioBuffer<float>& buffer, int firstSample,
                                       int numSamples)
{
    jassert (numSamples >= 0 && numSamples <= kSubBlockSize);

    copyIntoDryBlock (buffer, firstSample, numSamples);

    auto& mix = store->mix;
    mix.signal.setConstant (mix.record.get());
    mixSmoother->process (numSamples);

    voice->process (numSamples);

    // The editor's existence is tested once per range: the traces are recorded from the signals
    // the tone just computed, before the output is copied back.
    if (isEditorAttached())
    {
        recordParameterTraces (numSamples);
        copyWetBlockOut (buffer, firstSample, numSamples);
        writeWavePositions();
    }
    else
    {
        copyWetBlockOut (buffer, firstSample, numSamples);
    }
}

void AudioProcessor::forgetPlayedBlocks()
{
    AudioProcessorNotesBase::forgetPlayedBlocks();
    if (mixSmoother != nullptr)
        mixSmoother->reset();
}

void AudioProcessor::copyIntoDryBlock (const juce::AudioBuffer<float>& buffer, int firstSample,
                                       int numSamples) noexcept
{
    auto& dry = store->dryBlock;
    const int channels = buffer.getNumChannels();
    if (channels == 0 || numSamples <= 0)
        return;

    // A one-channel buffer feeds both sides.
    const float* left = buffer.getReadPointer (0, firstSample);
    const float* right = buffer.getReadPointer (channels > 1 ? 1 : 0, firstSample);
    std::memcpy (dry.left, left, sizeof (float) * (size_t)numSamples);
    std::memcpy (dry.right, right, sizeof (float) * (size_t)numSamples);
}

void AudioProcessor::copyWetBlockOut (juce::AudioBuffer<float>& buffer, int firstSample,
                                      int numSamples) noexcept
{
    const auto& wet = store->wetBlock;
    const int channels = juce::jmin (buffer.getNumChannels(), 2);
    if (numSamples <= 0)
        return;

    const float* sides[2] = {wet.left, wet.right};
    for (int c = 0; c < channels; ++c)
        buffer.copyFrom (c, firstSample, sides[c], numSamples);
}

juce::AudioProcessorEditor* AudioProcessor::createEditor()
{
    auto* editor = new AudioEditor (*this);

    // An editor with a preset browser shows the manager's stored filter, list and sync progress
    // at once, then follows the manager until it closes (it clears the listener then).
    auto& presets = *presetManager;
    if (auto* presetListener = dynamic_cast<PresetListener*> (editor))
    {
        // The library is never opened here, on the host's message thread: one that is not open
        // yet (checked, salvaged when damaged, unpacked on first use, waited for while another
        // program holds it) opens on a thread of its own once the editor is on screen, and the
        // browser shows the opening's progress, then the list. An editor that is only built
        // opens and writes nothing.
        presetListener->attachPresetManager (&presets);
        presetListener->showFilterState (presets.filter);
        presetListener->refreshPresetList (false);
        presetListener->showPresetDetails (nullptr);
        // While a pass or the opening runs, the new editor is told its progress at once.
        presets.attachListener (presetListener);
    }

    // The new editor's learn views show the controllers that are already assigned.
    midiLearn.announceAssignments (*this);
    return editor;
}

ParameterRecord* AudioProcessor::registerParameter (ParameterWithSignal& parameter, const juce::String& name)
{
    portViewBuffers[getRegisteredCount()].parameter = &parameter;
    return registerRecord (parameter.record, name);
}

void AudioProcessor::makeParameterTraces()
{
    traceColumns = std::make_unique<PortViewColumns> ((int)portViewBuffers.size());
    int i = 0;
    for (auto& [index, trace] : portViewBuffers)
    {
        // A history starts below the 0..1 range, so its unwritten columns draw nothing; the two
        // filter cutoffs sweep over two seconds, everything else over one.
        const bool cutoff = trace.parameter->record.name.find ("Cutoff") != std::string::npos;
        trace.buffer = std::make_unique<PortViewBuffer> (this, -1.0f, cutoff ? 0.5f : 1.0f,
                                                         traceColumns->columnsOf (i++));
    }
}

void AudioProcessor::registerSubModulation (int modulatedIndex, SubModulationRecords& out,
                                            SubModulationGroup& group)
{
    const juce::String lfoPrefix = juce::String (modulatedIndex) + ".0";
    const juce::String followerPrefix = juce::String (modulatedIndex) + ".1";
    out.modulatedIndex = modulatedIndex;
    out.lfo[0] = registerRecord (group.lfoIntensity, lfoPrefix + " Intensity");
    out.lfo[1] = registerRecord (group.lfoSpeedType, lfoPrefix + " Speed Type");
    out.lfo[2] = registerRecord (group.lfoLoopLength, lfoPrefix + " Loop Length");
    out.lfo[3] = registerRecord (group.lfoSpeed, lfoPrefix + " Speed");
    addReservedParameters (4);
    out.envelope[0] = registerRecord (group.followerIntensity, followerPrefix + " Intensity");
    out.envelope[1] = registerRecord (group.followerAttack, followerPrefix + " Attack");
    out.envelope[2] = registerRecord (group.followerHold, followerPrefix + " Hold");
    out.envelope[3] = registerRecord (group.followerDecay, followerPrefix + " Decay");
    addReservedParameters (4);
}

void AudioProcessor::registerAllParameters()
{
    addReservedParameters (4);
    for (int n = 0; n < 2; ++n)
    {
        auto& filter = store->filters[n];
        const juce::String prefix = "Filter " + juce::String (n + 1);
        registerRecord (filter.type, prefix + " Type");
        registerParameter (filter.cutoff, prefix + " Cutoff");
        registerParameter (filter.resonance, prefix + " Resonance");
        registerParameter (filter.drive, prefix + " Drive");
        registerRecord (filter.resonanceDistortion, prefix + " Res. Dist.");
        addReservedParameters (2);
        registerRecord (filter.clipping, prefix + " Clipping");
        addReservedParameters (4);
        registerParameter (filter.pan, prefix + " Pan");
        registerParameter (filter.volume, prefix + " Volume");
        addReservedParameters (2);
    }
    registerRecord (store->filterRouting, "Filter Routing");
    registerRecord (store->filterLinked, "Filter Linked");
    addReservedParameters (3);
    registerParameter (store->masterPan, "Master Pan");
    registerParameter (store->masterVolume, "Master Volume");
    registerParameter (store->mix, "Mix");
    addReservedParameters (12);

    midiPorts->registerInputParameters();

    const ParameterRecord* targets[kNumModulationSlots] = {
        &store->filters[0].cutoff.record, &store->filters[0].resonance.record,
        &store->filters[0].pan.record,    &store->filters[0].volume.record,
        &store->filters[1].cutoff.record, &store->filters[1].resonance.record,
        &store->filters[1].pan.record,    &store->filters[1].volume.record,
        &store->masterPan.record,         &store->masterVolume.record,
    };

    for (int k = 0; k < kNumModulationSlots; ++k)
    {
        auto& slot = store->slots[k];
        auto& records = modulationSlots[k];
        const int target = targets[k]->index;
        records.targetIndex = target;
        for (int m = 0; m < 2; ++m)
        {
            auto& lfo = slot.lfo[m];
            auto& lfoRecords = records.lfo[m];
            const juce::String prefix = juce::String (target) + "." + juce::String (m);
            lfoRecords.intensity = registerParameter (lfo.intensity, prefix + " Intensity");
            lfoRecords.speedType = registerRecord (lfo.speedType, prefix + " Speed Type");
            lfoRecords.loopLength = registerRecord (lfo.loopLength, prefix + " Loop Length");
            lfoRecords.speed = registerParameter (lfo.speed, prefix + " Speed");
            addReservedParameters (4);
            registerSubModulation (lfoRecords.intensity->index, lfoRecords.onIntensity, lfo.onIntensity);
            registerSubModulation (lfoRecords.speed->index, lfoRecords.onSpeed, lfo.onSpeed);
        }
        const juce::String prefix = juce::String (target) + ".2";
        records.envelope[0] = registerRecord (slot.followerIntensity, prefix + " Intensity");
        records.envelope[1] = registerRecord (slot.followerAttack, prefix + " Attack");
        records.envelope[2] = registerRecord (slot.followerHold, prefix + " Hold");
        records.envelope[3] = registerRecord (slot.followerDecay, prefix + " Decay");
        addReservedParameters (4);
    }

    addReservedParameters (256);
    registerRecord (store->visibleModulation, "Visible Modulation");
    addReservedParameters (8);

    waveProcessor->registerParameters();

    jassert (registeredCount == kNumParameters);
}

} // namespace tw
