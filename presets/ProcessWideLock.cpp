#include "presets/ProcessWideLock.h"

#include "common/ProductConstants.h"
#include "presets/PresetFiles.h"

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
    const auto userFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return kBundleIdentifier + "." + purpose + "-" + md5Hex (userFolder.getFullPathName()).substring (0, 12);
}

} // namespace tw
