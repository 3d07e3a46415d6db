#pragma once

#include "core/events/EventHandler.h"
#include "core/node/AudioNode.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tw
{

class AudioProcessorBase;
struct ScopeTrace;
struct WaveEditorState;

// A sub-processor (waves, MIDI ports, oscilloscope feed): a node under the processor that hooks
// into the block path at fixed points. Every hook does nothing unless a sub-processor needs it,
// and every capture or process hook accepts a range of 0 samples.
class AudioProcessorMixin : public AudioNode, public EventHandler
{
public:
    AudioProcessorMixin (AudioProcessorBase& owningProcessor, AudioNode& parentNode, EventDispatcher& dispatcher)
        : AudioNode (&parentNode), EventHandler (dispatcher), owner (&owningProcessor)
    {
    }
    ~AudioProcessorMixin() override = default;

    // Audio thread, before the notes layer reads the block's MIDI.
    virtual void processMidiIn (juce::MidiBuffer&) {}
    // Audio thread after the MIDI; message thread from the idle timer under the callback lock.
    virtual void updateBlock (juce::AudioBuffer<float>&) {}
    // Audio thread, around the voices for every rendered range.
    virtual void captureInput (juce::AudioBuffer<float>&, int /*firstSample*/, int /*numSamples*/) {}
    virtual void captureOutput (juce::AudioBuffer<float>&, juce::MidiBuffer&, int /*firstSample*/, int /*numSamples*/) {}
    // Audio thread, after the last sub-block.
    virtual void processMidiOut (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
    // The thread that applies a parameter value.
    virtual void parameterStepChanged (int /*index*/, int /*step*/) {}
    virtual void parameterChanged (int /*index*/) {}
    // Construction (message thread).
    virtual void registerParameters() {}
    virtual void registerInputParameters() {}
    virtual void setTraceSource (int /*trace*/, void* /*source*/) {}
    // Audio thread, at each note-on, before the voice hears it.
    virtual void noteStarted() {}
    // Editor construction (message thread).
    virtual WaveEditorState* getWavePoints() { return nullptr; }
    virtual ScopeTrace* getTrace (int /*trace*/) { return nullptr; }
    virtual juce::StringArray getInputPortNames() { return {}; }
    virtual bool isMidiInputClosed() { return true; }

    AudioProcessorBase* owner;
};

} // namespace tw
