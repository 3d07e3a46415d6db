/*
 * Tests Preferences, a key-value store kept in one file, checking that separate instances on the
 * same path see each other's writes. It also checks that every write leaves the file at mode 0600
 * even under a umask of zero, and that no file written beside it is ever readable by group or
 * others. Writes from two threads must both survive, and the default file must be the one that
 * writePreference and readPreference use. fileMode and PermissiveUmask let the tests read raw
 * permission bits and create files with no umask restriction.
 */
#include "presets/PresetTestSupport.h"

#include "common/PreferenceKeys.h"
#include "common/ProductConstants.h"
#include "presets/library/Preferences.h"

#include <juce_data_structures/juce_data_structures.h>

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace tw
{
namespace
{

// Returns just the nine permission bits, or -1 when stat fails, for example because the file was
// renamed away between an event and this call; callers mask with 0077 to test group and other
// access.
int fileMode (const juce::File& file)
{
    struct stat info
    {
    };
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<int> (info.st_mode & 0777);
}

// Lets every file be created readable and writable by all while it lives: the preferences must be
// private whatever the umask allows.
class PermissiveUmask
{
public:
    // umask returns the mask it replaces, which the destructor puts back when the test's scope
    // ends.
    PermissiveUmask() : previous (::umask (0)) {}
    ~PermissiveUmask() { ::umask (previous); }

private:
    mode_t previous;
};

TEST (Preferences, EachInstanceSeesTheOthersWritesInAPrivateFile)
{
    const PermissiveUmask umask;
    test::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("prefs.settings");

    // A file as earlier versions saved it through the framework, readable by others.
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        // A negative delay turns off timed saving, so the file is written only by the explicit
        // save() below.
        options.millisecondsBeforeSaving = -1;
        juce::PropertiesFile earlier (file, options);
        earlier.setValue ("Mail", "earlier@example.com");
        ASSERT_TRUE (earlier.save());
    }
    // Precondition: with umask 0 the framework's file starts readable by others, so the final 0600
    // check proves Preferences tightens an existing file.
    ASSERT_NE (fileMode (file) & 0077, 0);

    const Preferences first (file), second (file);
    EXPECT_EQ (first.read ("Mail"), "earlier@example.com");
    // An absent key reads as an empty string.
    EXPECT_EQ (first.read (kUsernameKey), "");

    // Markup characters, both quote kinds and a two-byte UTF-8 character check that the value
    // survives the file format's escaping.
    const auto tricky = juce::String::fromUTF8 ("Name <with> & \"quotes\" 'and' \xc3\xbc");
    ASSERT_TRUE (first.write (kUsernameKey, tricky));
    EXPECT_EQ (second.read (kUsernameKey), tricky);

    ASSERT_TRUE (second.write ("Mail", "someone@example.com"));
    EXPECT_EQ (first.read ("Mail"), "someone@example.com");
    // A write must keep keys written by another instance, so each write works from the file's
    // current contents, not from the state the instance first loaded.
    EXPECT_EQ (first.read (kUsernameKey), tricky) << "a write kept the other key";

    EXPECT_EQ (fileMode (file), 0600);
    // Exactly one entry remains, so any temporary used while writing was renamed over the target
    // or removed.
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1);
}

// While the file is written, whatever appears beside it is already private: a watcher looks at
// each file as soon as it is created and when it is closed after writing.
TEST (Preferences, ConcurrentWatcherNeverSeesAFileOthersCanRead)
{
    const PermissiveUmask umask;
    test::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("prefs.settings");

    // Non-blocking, so read never stalls; IN_MOVED_TO also reports a temporary being renamed onto
    // the target.
    const int watch = ::inotify_init1 (IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE (watch, 0);
    ASSERT_GE (::inotify_add_watch (watch, scratch.get().getFullPathName().toRawUTF8(),
                                    IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO),
               0);

    std::atomic<bool> done{false};
    int temporariesSeen = 0;
    juce::StringArray readableByOthers;
    std::thread watcher (
        [&]
        {
            alignas (inotify_event) char buffer[4096];
            pollfd ready{watch, POLLIN, 0};
            // Once done is set the loop keeps going while poll still reports pending events,
            // draining events queued by the last writes.
            while (!done.load() || ::poll (&ready, 1, 0) > 0)
            {
                // The 20 ms timeout lets the loop recheck done when no events arrive.
                if (::poll (&ready, 1, 20) <= 0)
                    continue;
                const ssize_t length = ::read (watch, buffer, sizeof (buffer));
                for (ssize_t offset = 0; offset < length;)
                {
                    const auto* event = reinterpret_cast<const inotify_event*> (buffer + offset);
                    // Each record is a header followed by len bytes of padded name, so the offset
                    // advances before any skip.
                    offset += static_cast<ssize_t> (sizeof (inotify_event) + event->len);
                    // Events without a name concern the watched folder itself.
                    if (event->len == 0)
                        continue;
                    const auto seen = scratch.get().getChildFile (event->name);
                    const int mode = fileMode (seen);
                    if (mode < 0)
                        continue; // already renamed
                    // Any name other than the target counts as a temporary, proving writes go
                    // through a file beside it.
                    if (seen != file)
                        ++temporariesSeen;
                    if ((mode & 0077) != 0)
                        readableByOthers.add (seen.getFileName() + juce::String::formatted (" %o", mode));
                }
            }
        });

    const Preferences preferences (file);
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE (preferences.write ("Mail", "someone" + juce::String (i) + "@example.com"));
    done = true;
    // Joining before the checks makes temporariesSeen and readableByOthers, written only by the
    // watcher, safe to read without a lock.
    watcher.join();
    ::close (watch);

    EXPECT_GT (temporariesSeen, 0) << "the watcher saw no file being written";
    EXPECT_TRUE (readableByOthers.isEmpty()) << readableByOthers.joinIntoString (", ");
    EXPECT_EQ (fileMode (file), 0600);
    // The last write used i = 39.
    EXPECT_EQ (preferences.read ("Mail"), "someone39@example.com");
}

TEST (Preferences, ConcurrentWritesFromTwoThreadsAreNotLost)
{
    test::ScratchFolder scratch;
    const auto file = scratch.get().getChildFile ("prefs.settings");

    // Each thread opens its own Preferences on the same path, so 25 keys per prefix, 50 in all,
    // survive only if writes from separate instances merge instead of overwriting.
    const auto writer = [&file] (const juce::String& prefix)
    {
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

    const juce::String value = juce::Uuid().toString();
    // A fresh Uuid means a value left by an earlier run cannot pass the read check; the mode check
    // shows the free functions write the default file.
    ASSERT_TRUE (writePreference ("PendingRequestMail", value));
    EXPECT_EQ (readPreference ("PendingRequestMail"), value);
    EXPECT_EQ (fileMode (file), 0600);
}

} // namespace
} // namespace tw
