#include "presets/ProcessWideLock.h"

#include "common/ProductConstants.h"
#include "presets/PresetFiles.h"

#include <cstdlib>
#include <map>
#include <memory>

namespace tw
{

struct ScopedProcessWideLock::Entry
{
    explicit Entry (const juce::String& name) : interProcess (name) {}

    juce::CriticalSection mutex;
    juce::InterProcessLock interProcess;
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

ScopedProcessWideLock::ScopedProcessWideLock (const juce::String& name, int waitMs)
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
    entry.mutex.enter();
    entered = entry.interProcess.enter (waitMs);
}

ScopedProcessWideLock::~ScopedProcessWideLock()
{
    if (entered)
        entry.interProcess.exit();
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
