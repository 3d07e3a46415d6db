#include "presets/library/ProcessWideLock.h"

#include "common/ProductConstants.h"
#include "presets/library/PresetFiles.h"

#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace tw
{

struct ScopedProcessWideLock::Entry
{
    explicit Entry (juce::String lockName) : name (std::move (lockName)) {}
    ~Entry()
    {
        if (descriptor >= 0)
            ::close (descriptor);
    }

    const juce::String name;
    juce::CriticalSection mutex;
    // Under mutex: the lock file, opened by the first holder and kept open, since closing any
    // descriptor of it would release the process's lock.
    int descriptor = -1;
};

namespace
{
juce::CriticalSection& registryMutex()
{
    static juce::CriticalSection mutex;
    return mutex;
}

// Entries live as long as the process (or the loaded plug-in library): a lock object is never
// destroyed while another instance may be about to enter it.
std::map<juce::String, std::unique_ptr<ScopedProcessWideLock::Entry>>& registry()
{
    static std::map<juce::String, std::unique_ptr<ScopedProcessWideLock::Entry>> entries;
    return entries;
}
// How often a wait looks at the lock, and at whether it should stop.
constexpr int kWaitSliceMs = 10;

// The lock file of a name, in the machine's shared folder for such files (where the framework's
// inter-process lock has kept it, so earlier versions of the plug-in are excluded too), or -1.
int openLockFile (const juce::String& name)
{
    juce::File folder ("/var/tmp");
    if (!folder.isDirectory())
        folder = juce::File ("/tmp");
    const auto path = folder.getChildFile (name).getFullPathName();
    int descriptor = -1;
    do
        descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    while (descriptor < 0 && errno == EINTR);
    return descriptor;
}

// The folder's path with every symbolic link resolved. A part that does not exist yet keeps its
// name below the real path of the nearest folder that does.
juce::String realPathOf (const juce::File& folder)
{
    juce::StringArray missing;
    for (auto existing = folder;; existing = existing.getParentDirectory())
    {
        if (char* resolved = ::realpath (existing.getFullPathName().toRawUTF8(), nullptr))
        {
            auto path = juce::File (juce::String::fromUTF8 (resolved));
            std::free (resolved);
            for (int i = missing.size(); --i >= 0;)
                path = path.getChildFile (missing[i]);
            return path.getFullPathName();
        }
        if (existing == existing.getParentDirectory())
            return folder.getFullPathName();
        missing.add (existing.getFileName());
    }
}
} // namespace

ScopedProcessWideLock::ScopedProcessWideLock (const juce::String& name, int waitMs,
                                              std::function<bool()> shouldStop)
    : entry (
          [&name]() -> Entry&
          {
              const juce::ScopedLock sl (registryMutex());
              auto& slot = registry()[name];
              if (slot == nullptr)
                  slot = std::make_unique<Entry> (name);
              return *slot;
          }())
{
    const auto start = juce::Time::getMillisecondCounter();
    // Compared by signed difference: the counter wraps.
    const auto timeIsUp = [start, waitMs]
    { return (int)(juce::Time::getMillisecondCounter() - start) >= waitMs; };
    const auto mustStop = [&shouldStop] { return shouldStop != nullptr && shouldStop(); };

    while (!(holdsMutex = entry.mutex.tryEnter()))
    {
        if (mustStop() || timeIsUp())
        {
            otherHolder = true;
            return;
        }
        juce::Thread::sleep (kWaitSliceMs);
    }

    if (entry.descriptor < 0)
        entry.descriptor = openLockFile (entry.name);
    if (entry.descriptor < 0)
        return; // refuses nobody

    for (;;)
    {
        struct flock whole
        {
        };
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        if (::fcntl (entry.descriptor, F_SETLK, &whole) == 0)
        {
            holdsFile = true;
            return;
        }
        if (errno == EINTR)
            continue;
        if (errno != EACCES && errno != EAGAIN)
            return; // the file cannot be locked at all: refuses nobody
        if (mustStop() || timeIsUp())
        {
            otherHolder = true;
            return;
        }
        juce::Thread::sleep (kWaitSliceMs);
    }
}

ScopedProcessWideLock::~ScopedProcessWideLock()
{
    if (holdsFile)
    {
        struct flock whole
        {
        };
        whole.l_type = F_UNLCK;
        whole.l_whence = SEEK_SET;
        while (::fcntl (entry.descriptor, F_SETLK, &whole) != 0 && errno == EINTR)
        {
        }
    }
    if (holdsMutex)
        entry.mutex.exit();
}

juce::String ScopedProcessWideLock::lockNameFor (const juce::String& purpose)
{
    return lockNameFor (purpose, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));
}

juce::String ScopedProcessWideLock::lockNameFor (const juce::String& purpose, const juce::File& folder)
{
    return kBundleIdentifier + "." + purpose + "-" + md5Hex (realPathOf (folder)).substring (0, 12);
}

} // namespace tw
