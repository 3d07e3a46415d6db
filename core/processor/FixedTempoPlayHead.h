#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

namespace tw
{

// A host transport that plays at a fixed tempo, as an offline renderer drives the processor: the
// position is the samples played so far (from a start sample), and the time in seconds and in
// quarter notes follow from it as a host derives them.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead (double bpmToUse, double sampleRateToUse, int64_t startSample = 0) noexcept
        : bpm (bpmToUse), sampleRate (sampleRateToUse), samplePosition (startSample)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (true);
        info.setTimeInSamples (samplePosition);
        info.setTimeInSeconds ((double)samplePosition / sampleRate);
        info.setPpqPosition ((double)samplePosition / sampleRate * bpm / 60.0);
        return info;
    }

    // Moves the position on by a block the processor has played.
    void advance (int numSamples) noexcept { samplePosition += numSamples; }

private:
    double bpm, sampleRate;
    int64_t samplePosition;
};

} // namespace tw
