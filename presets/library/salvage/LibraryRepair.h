#pragma once

#include "presets/library/FactoryArchive.h"

#include <juce_core/juce_core.h>

namespace tw
{

// Repairs of the presets folder's files. Free functions without state; any thread, never the
// host's message thread for the sweep (it walks the whole folder).

// What an interrupted write leaves in the presets folder, removed: the hidden siblings a killed
// save, download or unpacking was writing (".<hash>.dat.XXXXXX"), the hash folders left empty, and
// the hidden fresh libraries a killed first use or salvage was preparing (".presets_temp*"), when
// they are older than olderThan: younger ones may belong to a write under way in another instance,
// which the start-up lock does not always exclude (it gives up waiting after a while). Returns how
// many it removed.
int sweepUnfinishedWrites (const juce::File& presetsFolder, juce::Time olderThan);

// Writes the file of the hash again from the archive the plug-in carries, when the archive holds
// it: true when the file holds what its hash names afterwards.
bool restoreFromFactoryArchive (const FactoryArchive& archive, const juce::File& presetsFolder,
                                const juce::String& hash);

// Restores every file of the archive that is missing from the folder (deleted) or there with a
// size other than the archive's (cut short or grown by damage). Checks sizes only: a file damaged
// in place is restored when it is read (readPresetFile). Something other than a file in a file's
// place is left alone. Returns how many it restored.
int restoreDamagedFactoryFiles (const FactoryArchive& archive, const juce::File& presetsFolder);

} // namespace tw
