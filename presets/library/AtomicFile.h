#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tw
{

// Who may read a file the program writes.
enum class FileAccess
{
    everyone, // rw-rw-rw- as the user's umask allows (rw-r--r-- for the usual 022): preset files,
              // pictures, the database
    ownerOnly // rw------- at most: the preferences, which hold the account's e-mail address
};

// The one way the program puts a whole file in place: the bytes go into a new sibling (created
// with the given access), reach the disk (fsync), and only then is the
// sibling renamed over the file, and the folder synced so the rename reaches the disk too. A
// reader, or the next start after a crash or a power cut, finds the old content or the new one,
// never a part of it or an empty file; a write that fails (a full disk) leaves the old file and
// no sibling; errno then tells why. Creates missing folders. Any thread.
bool writeFileAtomically (const juce::File& file, const void* data, size_t numBytes,
                          FileAccess access = FileAccess::everyone);

// The same with the bytes of another file, read a piece at a time: a file of any size is copied
// without being held in memory.
bool copyFileAtomically (const juce::File& source, const juce::File& file,
                         FileAccess access = FileAccess::everyone);

// A disk that fills up after the given number of bytes, for every writeFileAtomically of the
// process while it lives: writes beyond it fail as on a full disk. For tests.
class ScopedDiskSpaceLimit
{
public:
    explicit ScopedDiskSpaceLimit (juce::int64 bytesLeft);
    ~ScopedDiskSpaceLimit();

    JUCE_DECLARE_NON_COPYABLE (ScopedDiskSpaceLimit)
};

} // namespace tw
