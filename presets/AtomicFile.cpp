/*
 * Writes a file so that readers find either its old content or all of the new content: the bytes
 * go to a hidden temporary sibling, which is synced and then renamed over the target, and the
 * folder is synced so the rename itself persists. A process-wide byte budget, set only while a
 * ScopedDiskSpaceLimit lives, simulates a filling disk; writeAll charges every write against it
 * before touching the descriptor.
 */
#include "presets/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw
{

namespace
{
// Bytes the simulated disk still takes; negative: no limit.
std::atomic<juce::int64> diskSpaceLeft{-1};

// On a lost race compare_exchange_weak reloads left, so the loop retries against the current
// budget (100 left, 30 asked: 70 stay); a limit lifted meanwhile reads -1 and ends the loop as no
// limit.
bool takeDiskSpace (size_t numBytes)
{
    auto left = diskSpaceLeft.load();
    while (left >= 0)
    {
        if ((juce::int64)numBytes > left)
        {
            errno = ENOSPC;
            return false;
        }
        if (diskSpaceLeft.compare_exchange_weak (left, left - (juce::int64)numBytes))
            return true;
    }
    return true;
}

bool writeAll (int descriptor, const char* data, size_t numBytes)
{
    if (!takeDiskSpace (numBytes))
        return false;
    while (numBytes > 0)
    {
        const auto written = ::write (descriptor, data, numBytes);
        // An interrupted call is retried; a write of zero bytes counts as failure, so the loop
        // cannot spin forever.
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        numBytes -= (size_t)written;
    }
    return true;
}

void syncFolder (const juce::File& folder)
{
    const int descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}
} // namespace

bool writeFileAtomically (const juce::File& file, const void* data, size_t numBytes, FileAccess access)
{
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;
    if (data == nullptr && numBytes > 0)
        return false;

    // A hidden sibling, so a folder listing never shows it; mkostemp creates it exclusively, with
    // mode 0600.
    const auto folder = file.getParentDirectory();
    std::string temporaryPath =
        folder.getChildFile ("." + file.getFileName() + ".XXXXXX").getFullPathName().toStdString();
    const int descriptor = ::mkostemp (temporaryPath.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;

    // An empty file is written by writing nothing.
    bool complete = access == FileAccess::ownerOnly || ::fchmod (descriptor, 0644) == 0;
    complete =
        complete && (numBytes == 0 || writeAll (descriptor, static_cast<const char*> (data), numBytes));
    complete = complete && ::fsync (descriptor) == 0;
    // close runs even after an earlier failure so the descriptor is never leaked, and its own
    // failure still fails the write.
    complete = ::close (descriptor) == 0 && complete;
    // The temporary is removed on any failure, leaving the target untouched.
    if (!complete || ::rename (temporaryPath.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temporaryPath.c_str());
        return false;
    }
    syncFolder (folder);
    return true;
}

ScopedDiskSpaceLimit::ScopedDiskSpaceLimit (juce::int64 bytesLeft)
{
    // A negative limit becomes zero, so every non-empty write then fails with ENOSPC.
    diskSpaceLeft = juce::jmax ((juce::int64)0, bytesLeft);
}

ScopedDiskSpaceLimit::~ScopedDiskSpaceLimit()
{
    diskSpaceLeft = -1;
}

} // namespace tw
