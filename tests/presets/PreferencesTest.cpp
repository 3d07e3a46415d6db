/*
 * Tests that Preferences instances sharing one file each see the others' writes, that a write
 * keeps the other keys, that the file stays readable and writable by its owner alone (mode 0600),
 * and that two threads writing through separate instances lose no key.
 */
#include "PresetTestSupport.h"

#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "presets/Preferences.h"

#include <sys/stat.h>

#include <thread>

namespace tw
{
namespace
{

// Returns only the permission bits (0600 for owner read and write), or -1 when stat fails, so a
// missing file never passes a 0600 check.
int fileMode (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<int> (info.st_mode & 0777);
}

TEST (Preferences, EachInstanceSeesTheOthersWritesInAPrivateFile)
{
    test::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("prefs.settings");
    const Preferences first (file), second (file);

    EXPECT_EQ (first.read (kUsernameKey), "");

    // Markup characters, both quote kinds and a non-ASCII letter show that the stored form gives
    // back exactly what was written.
    const auto tricky = juce::String::fromUTF8 ("Name <with> & \"quotes\" 'and' \xc3\xbc");
    ASSERT_TRUE (first.write (kUsernameKey, tricky));
    EXPECT_EQ (second.read (kUsernameKey), tricky);

    ASSERT_TRUE (second.write ("Mail", "someone@example.com"));
    EXPECT_EQ (first.read ("Mail"), "someone@example.com");
    EXPECT_EQ (first.read (kUsernameKey), tricky) << "a write kept the other key";

    EXPECT_EQ (fileMode (file), 0600);
}

TEST (Preferences, ConcurrentWritesFromTwoThreadsAreNotLost)
{
    test::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("prefs.settings");

    const auto writer = [&file] (const juce::String& prefix)
    {
        // Each thread opens its own instance, so only the file is shared; all 50 keys, 25 per
        // prefix, must survive.
        const Preferences preferences (file);
        for (int i = 0; i < 25; ++i)
            preferences.write (prefix + juce::String (i), juce::String (i));
    };
    std::thread a (writer, "a"), b (writer, "b");
    a.join();
    b.join();

    const Preferences reader (file);
    for (int i = 0; i < 25; ++i)
    {
        EXPECT_EQ (reader.read ("a" + juce::String (i)), juce::String (i));
        EXPECT_EQ (reader.read ("b" + juce::String (i)), juce::String (i));
    }
}

TEST (Preferences, DefaultFileIsNamedAfterTheBundleIdentifier)
{
    const auto file = Preferences::getDefaultFile();
    EXPECT_EQ (file.getFileName(), kBundleIdentifier + ".settings");
    EXPECT_EQ (file.getParentDirectory(),
               juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory));

    // A fresh UUID shows the value read back comes from this write and not from an earlier run
    // against the same default file.
    const juce::String value = juce::Uuid().toString();
    ASSERT_TRUE (writePreference ("PendingRequestMail", value));
    EXPECT_EQ (readPreference ("PendingRequestMail"), value);
    EXPECT_EQ (fileMode (file), 0600);
}

} // namespace
} // namespace tw
