#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstddef>

namespace tw
{

class AudioProcessorBase;

// The host's view of one ParameterIndex. Its ID is the decimal index, so automation and saved
// sessions stay bound to the same parameter forever; value, name, text and steps come from the
// processor's parameter table.
class HostParameter final : public juce::AudioProcessorParameterWithID
{
public:
    HostParameter (AudioProcessorBase& owner, int parameterIndex);

    float getValue() const override;
    void setValue (float newValue) override;
    // The value of the "Init" program, which is what "New" gives: a host's reset goes there.
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override { return {}; }
    juce::String getText (float value, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isAutomatable() const override;

    const int index;

    // A host parameter lives in its processor's HostParameterTable. Deleting one, as the
    // framework's parameter tree does, runs its destructor and leaves the memory to the table.
    static void* operator new (std::size_t, void* place) noexcept { return place; }
    static void operator delete (void*, void*) noexcept {}
    static void operator delete (void*) noexcept {}

private:
    AudioProcessorBase& processor;
};

} // namespace tw
