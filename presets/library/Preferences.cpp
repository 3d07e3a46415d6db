#include "presets/library/Preferences.h"

#include "common/ProductConstants.h"
#include "presets/library/AtomicFile.h"
#include "presets/library/ProcessWideLock.h"

#include <juce_data_structures/juce_data_structures.h>

namespace tw
{

namespace
{
constexpr int kInterProcessWaitMs = 5000;

// The framework's properties file reads the file; it never writes it (writeFileAtomically does). The
// lock is held around each whole operation, not by the file object: a load and the save after it
// must not let another instance's save in between.
juce::PropertiesFile::Options makeOptions()
{
    juce::PropertiesFile::Options options;
    options.applicationName = kBundleIdentifier;
    options.filenameSuffix = "settings";
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.millisecondsBeforeSaving = -1;
    options.doNotSave = true;
    options.ignoreCaseOfKeyNames = false;
    return options;
}

// The document the framework's properties file writes for these values, so that it and every
// earlier version read the file as before: one VALUE element per key, holding a value that parses
// as XML as a child element and any other as its "val" attribute.
juce::String propertiesDocument (const juce::StringPairArray& values)
{
    juce::XmlElement document ("PROPERTIES");
    for (int i = 0; i < values.size(); ++i)
    {
        auto* element = document.createNewChildElement ("VALUE");
        element->setAttribute ("name", values.getAllKeys()[i]);
        if (auto child = juce::parseXML (values.getAllValues()[i]))
            element->addChildElement (child.release());
        else
            element->setAttribute ("val", values.getAllValues()[i]);
    }
    return document.toString();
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
    // Nothing written yet: nothing to lock (the inter-process lock is a file in HOME) or load.
    if (!file.existsAsFile())
        return {};
    const ScopedProcessWideLock lock (lockName(), kInterProcessWaitMs);
    const juce::PropertiesFile properties (file, makeOptions()); // loads the file
    return properties.getValue (key);
}

bool Preferences::write (const juce::String& key, const juce::String& value) const
{
    const ScopedProcessWideLock lock (lockName(), kInterProcessWaitMs);
    // A file that does not parse holds nothing that could be kept: it is replaced.
    auto values = juce::PropertiesFile (file, makeOptions()).getAllProperties();
    if (key.isNotEmpty())
        values.set (key, value);
    // The file holds the account's e-mail address: no one else may read it at any moment.
    const auto text = propertiesDocument (values).toStdString();
    return writeFileAtomically (file, text.data(), text.size(), FileAccess::ownerOnly);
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
