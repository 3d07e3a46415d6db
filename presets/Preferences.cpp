#include "presets/Preferences.h"

#include "common/ProductConstants.h"
#include "presets/ProcessWideLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <sys/stat.h>

namespace tw
{

namespace
{
constexpr int kInterProcessWaitMs = 5000;

// The lock is held around each whole operation, not by the file object: a load and the save
// after it must not let another instance's save in between.
juce::PropertiesFile::Options makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = kBundleIdentifier;
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1; // saved explicitly after each write
    options.ignoreCaseOfKeyNames = false;
    return options;
}

juce::String lockName()
{
    return ScopedProcessWideLock::lockNameFor ("preferences");
}
} // namespace

Preferences::Preferences (juce::File preferencesFile) : file (std::move (preferencesFile)) {}

juce::File Preferences::getDefaultFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile (kBundleIdentifier + ".settings");
}

juce::String Preferences::read (const juce::String& key) const
{
    const ScopedProcessWideLock lock (lockName(), kInterProcessWaitMs);
    const juce::PropertiesFile properties (file, makeOptions()); // loads the file
    return properties.getValue (key);
}

bool Preferences::write (const juce::String& key, const juce::String& value) const
{
    const ScopedProcessWideLock lock (lockName(), kInterProcessWaitMs);
    // A file that does not parse holds nothing that could be kept: it is replaced.
    juce::PropertiesFile properties (file, makeOptions());
    properties.setValue (key, value);
    const bool saved = properties.save();
    // The file holds the account's e-mail address: its owner only may read it.
    const bool privateMode = ::chmod (file.getFullPathName().toRawUTF8(), S_IRUSR | S_IWUSR) == 0;
    return saved && privateMode;
}

juce::String readPreference (const juce::String& key)
{
    return Preferences().read (key);
}

bool writePreference (const juce::String& key, const juce::String& value)
{
    return Preferences().write (key, value);
}

} // namespace tw
