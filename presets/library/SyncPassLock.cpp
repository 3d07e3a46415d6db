/*
 * Holds an exclusive flock on the presets folder's lock file, taken without waiting when the
 * object is built and released when it is destroyed.
 */
#include "presets/library/SyncPassLock.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tw
{

juce::File SyncPassLock::getLockFile (const juce::File& presetsFolder)
{
    return presetsFolder.getChildFile (".sync.lock");
}

SyncPassLock::SyncPassLock (const juce::File& presetsFolder)
{
    const auto path = getLockFile (presetsFolder).getFullPathName();
    const int opened = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (opened < 0)
        return;

    int result = 0;
    do
        result = ::flock (opened, LOCK_EX | LOCK_NB);
    while (result != 0 && errno == EINTR);

    if (result == 0)
    {
        descriptor = opened;
        return;
    }
    // Only a lock held elsewhere marks the object busy. Any other flock failure leaves it neither
    // held nor busy.
    busy = errno == EWOULDBLOCK;
    ::close (opened);
}

SyncPassLock::~SyncPassLock()
{
    if (descriptor >= 0)
    {
        ::flock (descriptor, LOCK_UN);
        ::close (descriptor);
    }
}

} // namespace tw
