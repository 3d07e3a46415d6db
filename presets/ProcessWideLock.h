#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// Holds a named lock across the threads of this process and across processes for its lifetime.
//
// JUCE's inter-process lock is a POSIX record lock, which belongs to the process: two lock
// objects of one process do not exclude each other, and closing either releases both. So the
// process keeps one lock object per name, entered under a mutex of the same name that orders
// the process's own threads and plug-in instances. The lock file lies in a folder every user of
// the machine shares: callers make the name unique to the user (see lockNameFor).
class ScopedProcessWideLock
{
public:
    ScopedProcessWideLock (const juce::String& name, int waitMs);
    ~ScopedProcessWideLock();

    // Whether another process is excluded too. JUCE gives up waiting silently after waitMs, and
    // a lock file that cannot be opened refuses; either way the holder goes on with only the
    // process's own threads excluded, rather than not at all.
    bool holdsInterProcessLock() const noexcept { return entered; }

    // A lock name of the product for one purpose, unique to the user (named after the user's
    // application-data folder, which HOME decides, by its real path).
    static juce::String lockNameFor (const juce::String& purpose);

    // A lock name of the product for one purpose on one folder, named after the folder's real
    // path: two spellings of one folder (a symbolic link on the way) give one lock.
    static juce::String lockNameFor (const juce::String& purpose, const juce::File& folder);

    struct Entry; // one per name, opaque

private:
    Entry& entry;
    bool entered = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedProcessWideLock)
};

} // namespace tw
