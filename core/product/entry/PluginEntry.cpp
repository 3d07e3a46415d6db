#include "core/product/AudioProcessor.h"

// The one factory every plug-in format calls.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new tw::AudioProcessor();
}
