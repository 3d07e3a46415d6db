#include "presets/library/AtomicFile.h"

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw
{

namespace
{
// Bytes the simulated disk still takes; negative: no limit.
std::atomic<juce::int64> diskSpaceLeft{-1};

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
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        numBytes -= (size_t)written;
    }
    return true;
}

// Opens a new hidden sibling of the file, ".<name>.XXXXXX", exclusively. The mode asked for goes
// through the process's umask, as for any file the user's programs make: a user who keeps files
// private keeps presets and pictures private too. The preferences are never more than the
// owner's.
int createSibling (const juce::File& file, FileAccess access, std::string& path)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local juce::Random random (
        juce::Time::getHighResolutionTicks() ^
        (juce::int64) (juce::pointer_sized_int)juce::Thread::getCurrentThreadId());
    const mode_t mode = access == FileAccess::ownerOnly ? 0600 : 0666;
    const auto stem =
        file.getParentDirectory().getChildFile ("." + file.getFileName() + ".").getFullPathName();

    for (int attempt = 0; attempt < 100; ++attempt)
    {
        path = stem.toStdString();
        for (int i = 0; i < 6; ++i)
            path += kLetters[random.nextInt ((int)sizeof (kLetters) - 1)];
        const int descriptor = ::open (path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (descriptor >= 0 || errno != EEXIST)
            return descriptor;
    }
    return -1;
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

namespace
{
// Writes a new sibling through `fill`, syncs it and renames it over the file; a failure leaves
// the file as it was, no sibling, and errno telling why.
template <typename Fill> bool putInPlace (const juce::File& file, FileAccess access, Fill&& fill)
{
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    // A hidden sibling, so a folder listing never shows it, created exclusively with the access
    // asked for as the user's umask allows it.
    const auto folder = file.getParentDirectory();
    std::string temporaryPath;
    int descriptor = createSibling (file, access, temporaryPath);
    // An empty hash folder may have been swept away by a start of another instance meanwhile.
    if (descriptor < 0 && errno == ENOENT && folder.createDirectory())
        descriptor = createSibling (file, access, temporaryPath);
    if (descriptor < 0)
        return false;

    bool complete = fill (descriptor);
    complete = complete && ::fsync (descriptor) == 0;
    complete = ::close (descriptor) == 0 && complete;
    if (!complete || ::rename (temporaryPath.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        // The caller may tell the user why (a full disk, a folder that cannot be written).
        const int cause = errno;
        ::unlink (temporaryPath.c_str());
        errno = cause;
        return false;
    }
    syncFolder (folder);
    return true;
}
} // namespace

bool writeFileAtomically (const juce::File& file, const void* data, size_t numBytes, FileAccess access)
{
    if (data == nullptr && numBytes > 0)
        return false;
    // An empty file is written by writing nothing.
    return putInPlace (file, access,
                       [&] (int descriptor) {
                           return numBytes == 0 ||
                                  writeAll (descriptor, static_cast<const char*> (data), numBytes);
                       });
}

bool copyFileAtomically (const juce::File& source, const juce::File& file, FileAccess access)
{
    const int input = ::open (source.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (input < 0)
        return false;
    const bool copied = putInPlace (file, access,
                                    [input] (int descriptor)
                                    {
                                        // A piece at a time: a file of any size costs this much memory.
                                        std::vector<char> piece ((size_t)1 << 20);
                                        for (;;)
                                        {
                                            const auto got = ::read (input, piece.data(), piece.size());
                                            if (got < 0 && errno == EINTR)
                                                continue;
                                            if (got <= 0)
                                                return got == 0;
                                            if (!writeAll (descriptor, piece.data(), (size_t)got))
                                                return false;
                                        }
                                    });
    const int cause = errno;
    ::close (input);
    errno = cause;
    return copied;
}

ScopedDiskSpaceLimit::ScopedDiskSpaceLimit (juce::int64 bytesLeft)
{
    diskSpaceLeft = juce::jmax ((juce::int64)0, bytesLeft);
}

ScopedDiskSpaceLimit::~ScopedDiskSpaceLimit()
{
    diskSpaceLeft = -1;
}

} // namespace tw
