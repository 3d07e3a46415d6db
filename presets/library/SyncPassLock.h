#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// One synchronisation pass at a time on a library, across processes and within one: the pass
// swaps whole tables (presets_tmp, users_tmp) that every instance on the same presets.db shares,
// so two passes at once would drop each other's tables mid-way.
//
// An advisory lock (flock) on a file in the presets folder, tried once, never waited for. Such a
// lock belongs to the open file, so two plug-in instances in one process exclude each other as two
// processes do, and it ends with its holder or its process, however that ends.
class SyncPassLock
{
public:
    explicit SyncPassLock (const juce::File& presetsFolder);
    ~SyncPassLock();

    // Another pass holds the library's lock: this one must not run.
    bool isBusy() const noexcept { return busy; }
    // Whether this object holds it. A lock file that cannot be made (a read-only folder) holds
    // nothing and is not busy either: the pass goes on and the database reports what fails.
    bool isHeld() const noexcept { return descriptor >= 0; }

    static juce::File getLockFile (const juce::File& presetsFolder);

private:
    int descriptor = -1;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (SyncPassLock)
};

} // namespace tw
