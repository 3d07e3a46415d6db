#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace tw
{

class AudioProcessorBase;

// The editor window of the processor, at the product's size. It attaches to the processor's
// editor-side state when built and detaches first thing when destroyed.
class AudioEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int kWidth = 951;
    static constexpr int kHeight = 595;

    explicit AudioEditor (AudioProcessorBase& processor);
    ~AudioEditor() override;

    void paint (juce::Graphics& g) override;

private:
    AudioProcessorBase& owner;
};

} // namespace tw
