#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tw
{

// Holds a named lock across the threads of this process and across processes for its lifetime.
//
// The lock across processes is a POSIX record lock on a file named after the lock, which belongs to
// the process: two descriptors of one process do not exclude each other, and closing either
// releases both. So the process keeps one lock file per name, open as long as it lives, entered
// under a mutex of the same name that orders the process's own threads and plug-in instances. The
// lock file lies in a folder every user of the machine shares: callers make the name unique to the
// user (see lockNameFor).
//
// Waiting is done in short slices: it ends when the lock is taken, when waitMs have passed, or as
// soon as shouldStop (when given) says so.
class ScopedProcessWideLock
{
public:
    ScopedProcessWideLock (const juce::String& name, int waitMs, std::function<bool()> shouldStop = {});
    ~ScopedProcessWideLock();

    // Whether the lock is held: the process's own threads are excluded, and other processes too,
    // or could not be (a lock file that cannot be opened or locked at all refuses nobody; the
    // holder goes on with only the process's own threads excluded, rather than not at all).
    bool isHeld() const noexcept { return holdsMutex && !otherHolder; }
    // Whether another process is excluded.
    bool holdsInterProcessLock() const noexcept { return holdsFile; }
    // Whether the wait ended because someone else held the lock for all of it, or because it was
    // asked to stop: nothing is held then.
    bool gaveUp() const noexcept { return !isHeld(); }

    // A lock name of the product for one purpose, unique to the user (named after the user's
    // application-data folder, which HOME decides, by its real path).
    static juce::String lockNameFor (const juce::String& purpose);

    // A lock name of the product for one purpose on one folder, named after the folder's real
    // path: two spellings of one folder (a symbolic link on the way) give one lock.
    static juce::String lockNameFor (const juce::String& purpose, const juce::File& folder);

    struct Entry; // one per name, opaque

private:
    Entry& entry;
    bool holdsMutex = false;
    bool holdsFile = false;
    // Another process held the lock file for all of the wait (or the wait was stopped).
    bool otherHolder = false;

    JUCE_DECLARE_NON_COPYABLE (ScopedProcessWideLock)
};

} // namespace tw
