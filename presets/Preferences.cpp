#include "presets/Preferences.h"

#include "common/ProductConstants.h"
#include "presets/ProcessWideLock.h"

#include <juce_data_structures/juce_data_structures.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace tw
{

namespace
{
constexpr int kInterProcessWaitMs = 5000;

// The framework's properties file reads the file; it never writes it (see writePrivately). The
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

bool writeAll (int descriptor, const char* data, size_t numBytes)
{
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

// Puts the text in place of the file in one step. The file holds the account's e-mail address:
// the new content goes into a sibling that is created readable and writable by its owner only
// (whatever the umask allows others), reaches the disk and is then renamed over the file. No one
// else can read it at any moment, and a reader sees the old content or the new, never a part.
bool writePrivately (const juce::File& file, const juce::String& text)
{
    if (file == juce::File() || file.isDirectory() || !file.getParentDirectory().createDirectory())
        return false;

    // mkostemp opens with O_CREAT | O_EXCL and mode 0600.
    std::string temporaryPath = (file.getFullPathName() + ".XXXXXX").toStdString();
    const int descriptor = ::mkostemp (temporaryPath.data(), O_CLOEXEC);
    if (descriptor < 0)
        return false;

    const auto utf8 = text.toStdString();
    const bool complete = writeAll (descriptor, utf8.data(), utf8.size()) && ::fsync (descriptor) == 0;
    const bool closed = ::close (descriptor) == 0;
    if (!complete || !closed || ::rename (temporaryPath.c_str(), file.getFullPathName().toRawUTF8()) != 0)
    {
        ::unlink (temporaryPath.c_str());
        return false;
    }

    // The rename itself reaches the disk with the folder.
    const int folder = ::open (file.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (folder >= 0)
    {
        ::fsync (folder);
        ::close (folder);
    }
    return true;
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
    auto values = juce::PropertiesFile (file, makeOptions()).getAllProperties();
    if (key.isNotEmpty())
        values.set (key, value);
    return writePrivately (file, propertiesDocument (values));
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
