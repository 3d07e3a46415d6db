/*
 * Keeps the current preset hash in memory only, treats saving as a stub that stores nothing, and
 * reads a preset's bytes from its hashed file in a folder.
 */
#include "presets/PresetManager.h"

#include "common/ProductConstants.h"
#include "presets/PresetFiles.h"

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

bool PresetManager::readPresetFile (const juce::File& presetsFolder, const juce::String& hash,
                                    juce::MemoryBlock& block)
{
    // Emptied first, so every false return leaves the block empty.
    block.reset();
    const juce::File file = getHashedFile (presetsFolder, hash);
    // An empty File stands for a hash that getHashedFile refused.
    if (file == juce::File() || !file.existsAsFile())
        return false;
    if (!file.loadFileAsData (block))
    {
        // Emptied again so a failed read leaves no partial bytes behind.
        block.reset();
        return false;
    }
    return true;
}

} // namespace tw
