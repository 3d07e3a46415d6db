#include "core/processor/HostParameter.h"

#include "core/processor/AudioProcessorBase.h"
#include "nodes/ParameterLayout.h"

namespace tw
{

namespace
{
// The ID is the decimal index. LV2 names a parameter in its Turtle description, where a name
// cannot begin with a digit, so there it carries a leading "p".
juce::String parameterIdFor (const juce::AudioProcessor& owner, int parameterIndex)
{
    const juce::String decimal (parameterIndex);
    return owner.wrapperType == juce::AudioProcessor::wrapperType_LV2 ? "p" + decimal : decimal;
}
} // namespace

HostParameter::HostParameter (AudioProcessorBase& owner, int parameterIndex)
    : juce::AudioProcessorParameterWithID (juce::ParameterID (parameterIdFor (owner, parameterIndex), 1),
                                           juce::String (parameterIndex)),
      index (parameterIndex),
      processor (owner)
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
