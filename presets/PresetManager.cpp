#include "presets/PresetManager.h"

#include "common/ProductConstants.h"

namespace tw
{

PresetManager::PresetManager (AudioProcessorBase& owningProcessor) : owner (owningProcessor)
{
    selectPreset (kDefaultPresetHash, true);
}

PresetManager::~PresetManager() = default;

void PresetManager::selectPreset (const juce::String& hash, bool /*moveToPage*/)
{
    currentHash[0] = hash;
    currentHash[1] = hash;
}

void PresetManager::clearCurrentHash()
{
    selectPreset ({}, false);
}

PresetManager::SaveResult PresetManager::savePreset (const juce::MemoryBlock& /*programBytes*/)
{
    return {};
}

} // namespace tw
