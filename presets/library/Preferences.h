#pragma once

#include <juce_core/juce_core.h>

namespace tw
{

// The user's preferences: text values under keys ("Mail", "PendingRequestMail", "Username"), in
// one file per user named after kBundleIdentifier and readable by its owner only (mode 0600), at
// every moment: a write never leaves the file, or its new content, readable by others.
//
// Several plug-in instances, in one host or in several processes, share the file. Every read
// loads the file afresh and every write loads, changes and saves it at once, all under a lock
// that is held across the process's threads and across processes, so each instance sees the
// others' writes and no write is lost between a load and a save. Any thread.
class Preferences
{
public:
    explicit Preferences (juce::File preferencesFile = getDefaultFile());

    // The stored text, or the empty text for a key that was never written. Reading a file that
    // does not exist creates nothing.
    juce::String read (const juce::String& key) const;

    // Stores the value and saves the file; false when the file could not be written.
    bool write (const juce::String& key, const juce::String& value) const;

    const juce::File& getFile() const noexcept { return file; }

    // ~/.config/<kBundleIdentifier>.settings on Linux (the user's application-data folder).
    static juce::File getDefaultFile();

private:
    juce::File file;
};

// The preferences of the default file.
juce::String readPreference (const juce::String& key);
bool writePreference (const juce::String& key, const juce::String& value);

} // namespace tw
