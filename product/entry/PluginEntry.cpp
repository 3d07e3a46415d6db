#include "product/entry/PluginEntry.h"

#include "product/AudioProcessor.h"

#include <utility>

// JUCE is used under the GPL v3 (the LICENSE file), so the editor shows no JUCE splash: every
// plug-in format is built with the splash turned off.
static_assert (JUCE_DISPLAY_SPLASH_SCREEN == 0, "the plug-in must be built without JUCE's splash screen");

namespace
{
thread_local tw::AudioProcessor* processorJustCreated = nullptr;
} // namespace

// The one factory every plug-in format calls. The instance's node memory, the processor itself
// included, is its own (NodeMemory::Scope), so deleting it unmaps little.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    const tw::NodeMemory::Scope scope;
    auto* processor = new tw::AudioProcessor();
    processorJustCreated = processor;
    return processor;
}

tw::AudioProcessor* tw::takeProcessorJustCreated() noexcept
{
    return std::exchange (processorJustCreated, nullptr);
}
