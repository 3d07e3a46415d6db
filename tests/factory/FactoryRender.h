#pragma once

#include "core/processor/FixedTempoPlayHead.h"
#include "product/AudioProcessor.h"
#include "tools/factory/FactoryContent.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <vector>

namespace tw::test
{

constexpr double kSampleRate = 44100.0;
constexpr double kTempo = 120.0;
constexpr int kBlockSize = 512;

// A test signal with something for every preset to work on: a chord of detuned saws whose level
// pulses on every beat (so followers have dynamics to follow), over soft noise.
inline juce::AudioBuffer<float> pulsingChord (double seconds, float gain = 1.0f, bool pulsing = true)
{
    const int numSamples = (int)(seconds * kSampleRate);
    juce::AudioBuffer<float> signal (2, numSamples);
    const double frequencies[] = {110.0, 164.81, 220.0, 277.18};
    const double samplesPerBeat = kSampleRate * 60.0 / kTempo;
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* out = signal.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            double sum = 0.0;
            for (double f : frequencies)
                sum += 2.0 * std::fmod ((double)i * f * (1.0 + 0.003 * ch) / kSampleRate, 1.0) - 1.0;
            const double sinceBeat = std::fmod ((double)i, samplesPerBeat) / kSampleRate;
            const double envelope = pulsing ? 0.3 + 0.7 * std::exp (-sinceBeat * 8.0) : 0.6;
            out[i] = gain * ((float)(0.12 * sum * envelope) + 0.01f * (random.nextFloat() * 2.0f - 1.0f));
        }
    }
    return signal;
}

// Where MIDI notes start, in samples.
using NoteStarts = std::vector<int>;

// Runs one preset through a fresh processor with a playing host transport, in 512-sample host
// blocks; each note of `notes` is a 100 ms note.
inline juce::AudioBuffer<float> renderPreset (const juce::MemoryBlock& preset,
                                              const juce::AudioBuffer<float>& input,
                                              const NoteStarts& notes = {})
{
    auto processor = std::make_unique<AudioProcessor>();
    processor->stopTimer();
    FixedTempoPlayHead transport (kTempo, kSampleRate);
    processor->setPlayHead (&transport);
    processor->setPlayConfigDetails (2, 2, kSampleRate, kBlockSize);
    processor->prepareToPlay (kSampleRate, kBlockSize);
    processor->setCurrentProgramStateInformation (preset.getData(), (int)preset.getSize());

    juce::AudioBuffer<float> output (input);
    const int noteLength = (int)(0.1 * kSampleRate);
    int noteNumber = 48;
    for (int position = 0; position < output.getNumSamples(); position += kBlockSize)
    {
        const int n = std::min (kBlockSize, output.getNumSamples() - position);
        juce::MidiBuffer midi;
        for (int start : notes)
        {
            if (start >= position && start < position + n)
                midi.addEvent (juce::MidiMessage::noteOn (1, noteNumber, (juce::uint8)100), start - position);
            if (start + noteLength >= position && start + noteLength < position + n)
                midi.addEvent (juce::MidiMessage::noteOff (1, noteNumber), start + noteLength - position);
        }
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);
        processor->processBlock (block, midi);
        transport.advance (n);
    }
    processor->releaseResources();
    return output;
}

// The RMS of both channels over a range of samples.
inline double rmsOf (const juce::AudioBuffer<float>& buffer, int start, int length, int channel = -1)
{
    double sum = 0.0;
    int count = 0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        if (channel >= 0 && ch != channel)
            continue;
        const float* data = buffer.getReadPointer (ch);
        for (int i = start; i < start + length; ++i)
            sum += (double)data[i] * data[i];
        count += length;
    }
    return count > 0 ? std::sqrt (sum / count) : 0.0;
}

inline double decibels (double ratio)
{
    return 20.0 * std::log10 (std::max (ratio, 1.0e-9));
}

} // namespace tw::test
