#include "editor/AudioEditor.h"

#include "core/processor/AudioProcessorBase.h"

namespace tw
{

AudioEditor::AudioEditor (AudioProcessorBase& processor)
    : juce::AudioProcessorEditor (processor), owner (processor)
{
    setSize (kWidth, kHeight);
    owner.attachEditor();
}

AudioEditor::~AudioEditor()
{
    owner.detachEditor();
}

void AudioEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1c20));
}

} // namespace tw
