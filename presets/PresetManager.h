#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

class AudioProcessorBase;
class PresetFilter;
struct PresetRecord;

// The part of an open editor that follows the preset manager: its preset list, the details of
// the chosen preset and the progress of a synchronisation. The editor clears
// PresetManager::listener when it closes.
class PresetListener
{
public:
    virtual ~PresetListener() = default;

    virtual void refreshPresetList (bool /*keepPage*/) {}
    // Null: no preset is chosen.
    virtual void showPresetDetails (const PresetRecord* /*record*/) {}
    virtual void syncProgressChanged (float /*progress*/) {}
    virtual void syncStatusChanged (const juce::String& /*status*/) {}
    virtual void syncStarted() {}

    // The browser's filter pane, or null when the editor has none.
    virtual PresetFilter* getPresetFilter() noexcept { return nullptr; }
};

// The processor's preset manager as far as the processor uses it: which preset is current, the
// browser's stored filter, the account's user name and the synchronisation's progress.
//
// This one keeps no files, no database and no synchronisation thread: constructing it touches
// no files, devices or network, so the processor can be built anywhere (the plug-in build step
// constructs one). Saving stores nothing and answers with the empty hash. Message thread.
class PresetManager
{
public:
    explicit PresetManager (AudioProcessorBase& owningProcessor);
    ~PresetManager();

    struct SaveResult
    {
        juce::String hash; // empty: nothing was saved
        bool isPrivate = false;
    };

    // Makes hash the current preset (both copies). moveToPage would move the browser's list to
    // the page that holds it; there is no list yet.
    void selectPreset (const juce::String& hash, bool moveToPage);
    // Saves the current program's bytes as a new preset; nothing is stored yet.
    SaveResult savePreset (const juce::MemoryBlock& programBytes);

    // Both copies are always set together.
    const juce::String& getCurrentHash() const noexcept { return currentHash[0]; }
    void clearCurrentHash();

    bool isSyncRunning() const noexcept { return false; }

    // Reads the preset file of the hash in the folder into the empty block: true when it was
    // read whole. False, with the block left empty, for a refused hash or a file that is missing
    // or cannot be read. The caller checks the state's size and version.
    static bool readPresetFile (const juce::File& presetsFolder, const juce::String& hash,
                                juce::MemoryBlock& block);

    AudioProcessorBase& owner;

    PresetListener* listener = nullptr;
    juce::String currentHash[2];
    float syncProgress = 0.0f;
    juce::String syncStatus;
    juce::String userName;

    // The browser's filter, menus counted from 1.
    juce::String authorSearch;
    juce::String nameSearch;
    int approvalFilter = 1;
    int tagFilter = 1;
    int ratingFilter = 1;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};

} // namespace tw
