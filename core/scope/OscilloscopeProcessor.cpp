/*
 * Captures audio into three oscilloscope traces, each made of four buffers (input left, input
 * right, output left, output right) whose columns all come from one shared block. captureInput
 * advances each trace's LFO source, moves every synchronised buffer to the column of that LFO's
 * phase and records the input. captureOutput then records the output of the same range into the
 * same traces. The freeze flag and the per-buffer free-running flags come from events handled on
 * another thread. noteStarted clears the traces of note-restarted LFOs.
 */
#include "core/scope/OscilloscopeProcessor.h"

#include "core/processor/AudioProcessorNotesBase.h"
#include "dsp/WaveOscillator.h"

#include <algorithm>
#include <cmath>

namespace tw
{

// `first` is the index of the first of four consecutive columns in `memory`: trace 2 is built with
// first 8 and uses columns 8 to 11.
ScopeTrace::ScopeTrace (AudioNode& parentNode, ParameterRecord* zoomRecord, const PortViewColumns& memory,
                        int first) noexcept
    : inputLeft (&parentNode, 0.0f, 0.0f, memory.columnsOf (first), zoomRecord),
      inputRight (&parentNode, 0.0f, 0.0f, memory.columnsOf (first + 1), zoomRecord),
      outputLeft (&parentNode, 0.0f, 0.0f, memory.columnsOf (first + 2), zoomRecord),
      outputRight (&parentNode, 0.0f, 0.0f, memory.columnsOf (first + 3), zoomRecord)
{
}

// Any index other than 0 to 2 returns outputRight; jassert flags an index other than 3 in debug
// builds.
PortViewBuffer& ScopeTrace::buffer (int index) noexcept
{
    switch (index)
    {
    case 0:
        return inputLeft;
    case 1:
        return inputRight;
    case 2:
        return outputLeft;
    default:
        jassert (index == 3);
        return outputRight;
    }
}

// Traces start at columns 0, 4 and 8. The header declares `columns` before `traces`, so the block
// exists before the traces take their columns from it.
OscilloscopeProcessor::OscilloscopeProcessor (AudioProcessorNotesBase& owningProcessor)
    : AudioProcessorMixin (owningProcessor), traces{
                                                 {*this, &store->scopeZoom, columns, 0},
                                                 {*this, &store->scopeZoom, columns, ScopeTrace::kNumBuffers},
                                                 {*this, &store->scopeZoom, columns,
                                                  2 * ScopeTrace::kNumBuffers}}
{
    subscribe (EventId::ScopeFreezeOn);
    subscribe (EventId::ScopeFreezeOff);
    subscribe (EventId::ScopeToggleTraces);
}

OscilloscopeProcessor::~OscilloscopeProcessor()
{
    // No event may reach the traces while they are being taken down.
    if (responderDispatcher != nullptr)
        responderDispatcher->unsubscribeAll (this);
}

void OscilloscopeProcessor::handleEvent (const Event& event)
{
    switch (event.id)
    {
    case EventId::ScopeFreezeOn:
        frozen.store (true, std::memory_order_relaxed);
        break;
    case EventId::ScopeFreezeOff:
        frozen.store (false, std::memory_order_relaxed);
        break;
    // Each of the twelve buffers is flipped on its own, so buffers whose modes differ before a
    // toggle still differ after it.
    case EventId::ScopeToggleTraces:
        for (auto& trace : traces)
            for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
            {
                auto& buffer = trace.buffer (b);
                const bool wasFreeRunning = buffer.isFreeRunning();
                buffer.setFreeRunning (!wasFreeRunning);
                // A buffer that becomes synchronised starts from a clean picture.
                if (wasFreeRunning)
                    buffer.reset();
            }
        break;
    default:
        break;
    }
}

// With a mono processor or a one-channel buffer the result is 0, so the left and right buffers
// both read channel 0.
int OscilloscopeProcessor::rightChannel (int processorChannels,
                                         const juce::AudioBuffer<float>& buffer) noexcept
{
    return processorChannels > 1 && buffer.getNumChannels() > 1 ? 1 : 0;
}

// Example: a 512-sample buffer with firstSample 500 and numSamples 64 gives clamp(12, 0, 64) = 12.
// A firstSample of 600 gives -88, which is clamped to 0.
int OscilloscopeProcessor::clampedCount (const juce::AudioBuffer<float>& buffer, int firstSample,
                                         int numSamples) noexcept
{
    if (firstSample < 0 || numSamples <= 0 || buffer.getNumChannels() == 0)
        return 0;
    return std::clamp (buffer.getNumSamples() - firstSample, 0, numSamples);
}

void OscilloscopeProcessor::captureInput (juce::AudioBuffer<float>& buffer, int firstSample, int numSamples)
{
    const int count = clampedCount (buffer, firstSample, numSamples);
    // Without an owner the processor counts as mono, so channel 0 feeds both buffers.
    const int right = rightChannel (owner != nullptr ? owner->getTotalNumInputChannels() : 1, buffer);
    const bool shown = isShown();

    for (auto t = 0; t < kNumTraces; ++t)
    {
        // Read once: the source may be replaced from another thread at any time.
        auto* source = traceSources[t].load (std::memory_order_acquire);
        if (source == nullptr)
            continue;

        // The rate and phase are kept current even while frozen, so a trace picks up in step
        // when the freeze ends.
        if (source->speedTypeParameter == nullptr || source->loopLengthParameter == nullptr ||
            source->speedParameter == nullptr)
            continue;
        // The source's increment is updated only when all three of its parameters are set.
        source->updateIncrement();

        // Past this point nothing changes while the trace is unseen, frozen or its source is
        // holding, so the buffers keep their last picture.
        if (!shown || frozen.load (std::memory_order_relaxed) || source->holding)
            continue;

        auto& trace = traces[t];
        const double phase = source->phase;
        const float sweepRate = (float)source->rate;
        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
        {
            auto& view = trace.buffer (b);
            if (!view.isFreeRunning())
                view.setPosition ((double)view.getWidth() * (phase - std::floor (phase)));
            view.setSweepRate (sweepRate);
        }

        // With an empty range the position and sweep rate are still updated, but nothing is
        // recorded.
        if (count > 0)
        {
            trace.inputLeft.record (buffer.getReadPointer (0, firstSample), count);
            trace.inputRight.record (buffer.getReadPointer (right, firstSample), count);
        }
    }
}

void OscilloscopeProcessor::captureOutput (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&,
                                           int firstSample, int numSamples)
{
    const int count = clampedCount (buffer, firstSample, numSamples);
    // Sources are not advanced here; captureInput has already done that for this range.
    if (count == 0 || !isShown())
        return;
    const int right = rightChannel (owner != nullptr ? owner->getTotalNumOutputChannels() : 1, buffer);

    for (auto t = 0; t < kNumTraces; ++t)
    {
        // Frozen is checked for each trace, so a freeze that arrives mid-loop also skips the
        // traces that remain.
        if (frozen.load (std::memory_order_relaxed))
            return;

        auto* source = traceSources[t].load (std::memory_order_acquire);
        if (source == nullptr || source->holding)
            continue;

        traces[t].outputLeft.record (buffer.getReadPointer (0, firstSample), count);
        traces[t].outputRight.record (buffer.getReadPointer (right, firstSample), count);
    }
}

bool OscilloscopeProcessor::isShown() const noexcept
{
    return owner != nullptr && owner->isEditorAttached();
}

void OscilloscopeProcessor::setTraceSource (int trace, WaveOscillator* source)
{
    // The unsigned cast turns a negative index into a large one, so this single comparison rejects
    // both -1 and 3.
    if ((unsigned)trace < (unsigned)kNumTraces)
        traceSources[trace].store (source, std::memory_order_release);
}

WaveOscillator* OscilloscopeProcessor::getTraceSource (int trace) const noexcept
{
    if ((unsigned)trace >= (unsigned)kNumTraces)
        return nullptr;
    return traceSources[trace].load (std::memory_order_acquire);
}

ScopeTrace* OscilloscopeProcessor::getTrace (int trace)
{
    if ((unsigned)trace >= (unsigned)kNumTraces)
        return nullptr;
    return &traces[trace];
}

bool OscilloscopeProcessor::isNoteDrivenSpeedType (int step) noexcept
{
    // This relies on the enum order: every speed type from BeatRetrig to HertzOneShot, inclusive,
    // counts as note-driven.
    return step >= (int)LfoSpeedType::BeatRetrig && step <= (int)LfoSpeedType::HertzOneShot;
}

void OscilloscopeProcessor::noteStarted()
{
    for (auto t = 0; t < kNumTraces; ++t)
    {
        auto* source = traceSources[t].load (std::memory_order_acquire);
        if (source == nullptr || source->speedTypeParameter == nullptr)
            continue;

        // The normalised parameter value is mapped to one of kNumLfoSpeedTypes steps before the
        // range test.
        const int step = stepOfValue (source->speedTypeParameter->get(), kNumLfoSpeedTypes);
        if (!isNoteDrivenSpeedType (step))
            continue;

        for (int b = 0; b < ScopeTrace::kNumBuffers; ++b)
            traces[t].buffer (b).reset();
    }
}

} // namespace tw
