#pragma once

#include "core/events/EventHandler.h"
#include "nodes/AudioNode.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace tw
{

class AudioProcessorBase;
class AudioProcessorNotesBase;
class WaveOscillator;
struct ProgramState;
struct ScopeTrace;
struct WaveEditorState;

// A sub-processor (waves, MIDI ports, oscilloscope feed): a node under the processor's root,
// an event participant at the processor's dispatcher, and a set of hooks that the processor
// calls at fixed points. Every hook does nothing unless a sub-processor needs it.
//
// Order within one host block (audio thread):
//   1. processMidiIn (MIDI ports merge their input with the host's MIDI)
//   2. the notes layer reads the MIDI that processMidiIn returned
//   3. updateBlock (the wave processor renders changed waves)
//   4. per rendered range of every sub-block: captureInput, the voices, captureOutput;
//      at each note-on, noteStarted before the voice hears it
//   5. processMidiOut, after the last sub-block
//
// A note on the first sample of a range produces a range of 0 samples: every capture and
// process hook must accept a count of 0 and then do nothing.
class AudioProcessorMixin : public EventHandler, public AudioNode
{
public:
    // Hangs the node under the owner's root (sharing its store and tables) and binds both
    // event halves to the owner's dispatcher.
    explicit AudioProcessorMixin (AudioProcessorNotesBase& owningProcessor);
    // The earlier three-argument form, kept for sub-processors written against it. The owner is
    // expected to be a notes processor; for any other processor `owner` stays null.
    AudioProcessorMixin (AudioProcessorBase& owningProcessor, AudioNode& parentNode,
                         EventDispatcher& dispatcher);
    ~AudioProcessorMixin() override = default;

    // Audio thread, before the notes layer reads the block's MIDI: returns the MIDI the block
    // reads, the host's own unless the sub-processor merged more into a buffer of its own.
    virtual juce::MidiBuffer& processMidiIn (juce::MidiBuffer& hostMidi) { return hostMidi; }
    // Audio thread after the MIDI; message thread from the idle timer under the callback lock,
    // with a one-sample buffer.
    virtual void updateBlock (juce::AudioBuffer<float>&) {}
    // Message thread, from the idle timer under the callback lock while the host does not
    // process: the update's work without a block. By default the one-sample update.
    virtual void idleUpdate()
    {
        juce::AudioBuffer<float> one (1, 1);
        one.clear();
        updateBlock (one);
    }
    // Audio thread, for every rendered range before the voices run (the dry input).
    virtual void captureInput (juce::AudioBuffer<float>&, int /*firstSample*/, int /*numSamples*/) {}
    // Audio thread, after the last sub-block.
    virtual void processMidiOut (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}
    // Audio thread, for every rendered range after the voices ran.
    virtual void captureOutput (juce::AudioBuffer<float>&, juce::MidiBuffer&, int /*firstSample*/,
                                int /*numSamples*/)
    {
    }
    // The thread that applies a parameter value.
    virtual void parameterStepChanged (int /*index*/, int /*step*/) {}
    // Construction (message thread).
    virtual void registerParameters() {}
    // The thread that applies a parameter value (wave point parameters only).
    virtual void parameterChanged (int /*index*/) {}
    // Editor construction (message thread).
    virtual WaveEditorState* getWavePoints() { return nullptr; }
    // Construction and the "Visible Modulation" step hook: the oscillator whose rate and phase
    // trace 0..2 follows (null: the trace is not captured).
    virtual void setTraceSource (int /*trace*/, WaveOscillator* /*source*/) {}
    // Editor construction (message thread); null for a trace index of 3 or more.
    virtual ScopeTrace* getTrace (int /*trace*/) { return nullptr; }
    // Audio thread, at each note-on, before the voice hears it.
    virtual void noteStarted() {}
    // Construction (message thread).
    virtual void registerInputParameters() {}
    // The thread that loads a program (never the audio thread), before the program's values are
    // queued for the audio thread; or later for the start program, whose values construction
    // applied (`valuesApplied`).
    virtual void programLoading (const ProgramState&, bool /*valuesApplied*/ = false) {}
    // The thread that drains the parameter ring, once the drain has applied every value of the
    // program loaded last.
    virtual void programApplied() {}
    // Message thread, from the processor's 50 ms timer.
    virtual void idleTick() {}
    // The host's prepare, before processing starts (the host does not process meanwhile).
    virtual void prepareToPlay() {}
    // The host's release, after processing stopped (the host does not process meanwhile).
    virtual void releaseResources() {}
    // The message thread, when the editor changes a wave point parameter, before the change is
    // queued for the audio thread.
    virtual void wavePointChanging (int /*parameterIndex*/, float /*value*/) {}
    // Editor construction (message thread).
    virtual juce::StringArray getInputPortNames() { return {}; }
    virtual bool isMidiInputClosed() { return true; }

    AudioProcessorNotesBase* owner;
};

} // namespace tw
