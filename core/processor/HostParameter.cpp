#include "core/processor/HostParameter.h"

#include "core/processor/AudioProcessorBase.h"
#include "nodes/ParameterLayout.h"

#include <vector>

namespace tw
{

namespace
{
// The IDs are the same for every instance: they are made once per process and shared (copying a
// juce::String only counts a reference).
std::vector<juce::String> makeIds (const char* prefix)
{
    std::vector<juce::String> ids;
    ids.reserve ((size_t)kNumParameters);
    for (int i = 0; i < kNumParameters; ++i)
        ids.push_back (prefix + juce::String (i));
    return ids;
}

const juce::String& decimalText (int parameterIndex)
{
    static const std::vector<juce::String> ids = makeIds ("");
    return ids[(size_t)parameterIndex];
}

// LV2 names a parameter in its Turtle description, where a name cannot begin with a digit.
const juce::String& lv2Id (int parameterIndex)
{
    static const std::vector<juce::String> ids = makeIds ("p");
    return ids[(size_t)parameterIndex];
}

// The ID is the decimal index; for LV2 with a leading "p".
const juce::String& parameterIdFor (const juce::AudioProcessor& owner, int parameterIndex)
{
    return owner.wrapperType == juce::AudioProcessor::wrapperType_LV2 ? lv2Id (parameterIndex)
                                                                      : decimalText (parameterIndex);
}
} // namespace

HostParameter::HostParameter (AudioProcessorBase& owner, int parameterIndex)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (parameterIdFor (owner, parameterIndex), 1),
                                           decimalText (parameterIndex)),
      index (parameterIndex), processor (owner)
{
}

float HostParameter::getValue() const
{
    return processor.getParameterValue (index);
}

void HostParameter::setValue (float newValue)
{
    processor.setParameter (index, newValue);
}

float HostParameter::getDefaultValue() const
{
    return initValue (index);
}

juce::String HostParameter::getName (int maximumStringLength) const
{
    const auto name = processor.getParameterNameAt (index);
    return maximumStringLength > 0 ? name.substring (0, maximumStringLength) : name;
}

juce::String HostParameter::getText (float value, int maximumStringLength) const
{
    const auto text = juce::String (value, 2);
    return maximumStringLength > 0 ? text.substring (0, maximumStringLength) : text;
}

float HostParameter::getValueForText (const juce::String& text) const
{
    return juce::jlimit (0.0f, 1.0f, text.getFloatValue());
}

int HostParameter::getNumSteps() const
{
    const int steps = processor.getParameterNumSteps (index);
    return steps > 0 ? steps : juce::AudioProcessor::getDefaultNumParameterSteps();
}

bool HostParameter::isDiscrete() const
{
    return processor.getParameterNumSteps (index) > 0;
}

bool HostParameter::isAutomatable() const
{
    const auto* record = processor.getParameterRecord (index);
    return record == nullptr || record->kind != ParameterKind::Reserved;
}

} // namespace tw
