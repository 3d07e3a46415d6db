#pragma once

#include "core/processor/AudioProcessorMixin.h"
#include "dsp/PortViewBuffer.h"

#include <atomic>

namespace tw
{

class WaveOscillator;

// One oscilloscope trace: the left and right input and output of the plug-in, swept once per
// cycle of the LFO it follows. The editor hands it to an LFO panel's wave control.
struct ScopeTrace
{
    static constexpr int kNumBuffers = 4;

    // Every buffer: 900 columns resting at 0, not free-running, not sweeping, drawn at the
    // given zoom; buffer i's columns are columns i of `memory`.
    ScopeTrace (AudioNode& parentNode, ParameterRecord* zoomRecord, const PortViewColumns& memory,
                int first) noexcept;

    // The buffers in their fixed order: input left, input right, output left, output right.
    PortViewBuffer& buffer (int index) noexcept;

    PortViewBuffer inputLeft;
    PortViewBuffer inputRight;
    PortViewBuffer outputLeft;
    PortViewBuffer outputRight;
};

// Feeds the oscilloscopes behind the LFO panels' waves. Three traces, one per LFO panel that can
// be visible at a time (the two LFOs of the shown modulation slot and the sub-LFO of the shown
// sub-modulation panel). While an editor is attached to the owner, each range the processor
// renders is captured before and after the voices (without one, only the sources are kept
// current, since their phases are part of the sound); a synchronised trace starts every capture at the column
// of its LFO's phase and sweeps its width once per LFO cycle. Note-triggered LFOs restart their traces at
// each note.
//
// Threads: the captures and noteStarted run on the audio thread; handleEvent on the posting
// thread (normally the message thread); setTraceSource where "Visible Modulation" is applied or
// in the constructor; the editor reads the buffers while painting. The frozen flag, the buffers'
// free-running flags and the sources are atomics; the buffers' columns are relaxed atomics that
// the recorder only ever writes within its width, so a reset from another thread at any moment
// costs at most a picture that mixes old and new columns.
class OscilloscopeProcessor : public AudioProcessorMixin
{
public:
    static constexpr int kNumTraces = 3;

    explicit OscilloscopeProcessor (AudioProcessorNotesBase& owningProcessor);
    ~OscilloscopeProcessor() override;

    // ScopeFreezeOn / ScopeFreezeOff set and clear the freeze; ScopeToggleTraces flips every
    // buffer between free-running and synchronised and clears those that become synchronised.
    void handleEvent (const Event& event) override;

    void captureInput (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples) override;
    void captureOutput (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int firstSample,
                        int numSamples) override;

    // An index outside 0..2 is ignored.
    void setTraceSource (int trace, WaveOscillator* source) override;
    // Null for an index outside 0..2.
    ScopeTrace* getTrace (int trace) override;

    // Clears the traces whose LFO restarts with each note (the retriggered, pitch-following and
    // one-shot speed types).
    void noteStarted() override;

    WaveOscillator* getTraceSource (int trace) const noexcept;
    bool isFrozen() const noexcept { return frozen.load (std::memory_order_relaxed); }

    // Whether a note restarts an LFO of this speed type step.
    static bool isNoteDrivenSpeedType (int step) noexcept;

private:
    // Whether anyone can see the traces: an editor is attached to the owner.
    bool isShown() const noexcept;

    // Which input or output channel feeds the right-hand buffers: 1 when there is one, else 0.
    static int rightChannel (int processorChannels, const juce::AudioBuffer<float>& buffer) noexcept;
    // The samples of the range that lie inside the buffer.
    static int clampedCount (const juce::AudioBuffer<float>& buffer, int firstSample,
                             int numSamples) noexcept;

    std::atomic<WaveOscillator*> traceSources[kNumTraces]{};
    PortViewColumns columns{kNumTraces * ScopeTrace::kNumBuffers}; // every trace's, in one block
    ScopeTrace traces[kNumTraces];
    std::atomic<bool> frozen{false};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscilloscopeProcessor)
};

} // namespace tw
