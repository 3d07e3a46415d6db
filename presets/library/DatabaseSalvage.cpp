// Salvaging a damaged presets.db: carried into a fresh library before that replaces it.

#include "presets/library/Database.h"
#include "presets/library/LibrarySalvage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

namespace tw
{

namespace
{
juce::String counted (int count, const char* one, const char* many)
{
    return juce::String (count) + " " + (count == 1 ? one : many);
}

// "a, b and c" of the texts that are not empty.
juce::String listed (juce::StringArray parts)
{
    parts.removeEmptyStrings();
    if (parts.size() <= 1)
        return parts.joinIntoString ({});
    const auto last = parts[parts.size() - 1];
    parts.remove (parts.size() - 1);
    return parts.joinIntoString (", ") + " and " + last;
}

// What came over and what did not, as the message says it: the user's own rows, not the factory
// library's, which the fresh library holds anyway.
juce::String describeCarry (const SalvageCounts& counts)
{
    // Per kind: "up to n <kind>", or where damaged pages held an untold number, "an unknown
    // number of <kind>".
    const auto lostOfKind = [] (int count, bool uncounted, const char* one, const char* many) -> juce::String
    {
        if (uncounted)
            return juce::String ("an unknown number of ") + many;
        return count > 0 ? "up to " + counted (count, one, many) : juce::String();
    };
    const auto lost = listed (
        {lostOfKind (counts.unreadablePresets, counts.uncountedPresets, "preset", "presets"),
         lostOfKind (counts.unreadableUsers, counts.uncountedUsers, "author profile", "author profiles"),
         lostOfKind (counts.unreadableRequests, counts.uncountedRequests, "waiting change",
                     "waiting changes")});

    juce::String text;
    if (counts.presets + counts.users + counts.requests > 0)
        text = " What could still be read in it has been carried over: " +
               listed ({counts.presets > 0 ? counted (counts.presets, "preset", "presets") : juce::String(),
                        counts.users > 0 ? counted (counts.users, "author profile", "author profiles")
                                         : juce::String(),
                        counts.requests > 0
                            ? counted (counts.requests, "change", "changes") + " waiting to be sent"
                            : juce::String()}) +
               " besides the factory presets.";
    else if (lost.isNotEmpty())
        text = " Nothing of your own in it could be read any more.";
    else
        text = " Everything in it could still be read and has been carried over.";

    if (lost.isNotEmpty())
        text << " " << lost.substring (0, 1).toUpperCase() << lost.substring (1) << " could not be read.";
    return text;
}

// What tells a file from another one put in its place, and from itself after a write.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified
    {
    };

    static std::optional<FileIdentity> of (const juce::File& file)
    {
        struct stat info
        {
        };
        if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return std::nullopt;
        return FileIdentity{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
    }

    bool sameFile (const FileIdentity& other) const noexcept
    {
        return device == other.device && inode == other.inode;
    }

    bool operator== (const FileIdentity& other) const noexcept
    {
        return sameFile (other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// Why nothing can be written beside the file now, as the system says it (errno): a small file is
// made there and removed again. 0 when that works.
int folderWriteFailure (const juce::File& file)
{
    // A name the sweep of killed writes knows, should the process end right here.
    const auto probe = juce::TemporaryFile (file, juce::TemporaryFile::useHiddenFile).getFile();
    const int descriptor =
        ::open (probe.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0)
        return errno;
    const char byte = 0;
    int failure = ::write (descriptor, &byte, 1) == 1 && ::fsync (descriptor) == 0 ? 0 : errno;
    if (::close (descriptor) != 0 && failure == 0)
        failure = errno;
    ::unlink (probe.getFullPathName().toRawUTF8());
    return failure;
}
} // namespace

CatalogueStart Database::leaveDamagedFile (const juce::String& why)
{
    closeUnlocked();
    closedForGood = true;
    const auto path = databaseFile.getFullPathName();
    leftAloneReason = "The preset library " + path + " is damaged and could not be salvaged yet";
    report ("Preset Library Damaged\nThe preset library " + path +
            " could not be read because its file is damaged. " + why +
            ", so it has been left as it is: the next start of the plug-in tries again to carry what still "
            "reads in it into a new library. Your own preset files are still in the presets folder.");
    return CatalogueStart::leftAlone;
}

std::optional<CatalogueStart> Database::salvageDamagedFile (const FactoryArchive& archive,
                                                            const std::function<void (float)>& onProgress)
{
    const ScopedLock sl (*this);
    closeUnlocked();

    // Neither a fresh library nor a second name for the damaged file can be made in a folder that
    // cannot be written to: nothing is unpacked.
    if (!presetsFolder.hasWriteAccess())
        return leaveDamagedFile ("Its folder cannot be written to");

    // The file the salvage reads is the only one it replaces. Whatever the start-up lock did not
    // keep out (an instance on another machine sharing the folder, a file put back by hand, an
    // instance that wrote into it) changes presets.db's identity or its size or time: the salvage
    // then drops its fresh library and the caller looks at what is there now. (Between the last
    // look and the rename there is no time worth speaking of.)
    const auto startedFrom = FileIdentity::of (databaseFile);
    const auto unchanged = [&]
    {
        const auto now = FileIdentity::of (databaseFile);
        return startedFrom.has_value() && now.has_value() && *now == *startedFrom;
    };

    // The fresh library is built and filled under a temporary name; presets.db stays the damaged
    // file, which the next start salvages, until the fresh one is complete and takes its place.
    juce::TemporaryFile fresh (databaseFile, juce::TemporaryFile::useHiddenFile);
    juce::Array<juce::File> written;
    const auto fail = [&] (const juce::String& why)
    {
        for (const auto& file : written)
            file.deleteFile();
        return leaveDamagedFile (why);
    };

    switch (buildFreshLibrary (archive, onProgress, fresh.getFile(), written))
    {
    case BuildEnd::built:
        break;
    case BuildEnd::failed:
        leaveDamagedFile ("No new library could be started beside it" + describeWriteFailure (writeFailure));
        return CatalogueStart::unpackFailed;
    case BuildEnd::stopped:
        // The instance is going: its next start salvages the file again.
        return stopStarting ("salvaged");
    }
    reportSalvageStep (SalvageStep::freshLibraryBuilt);

    const auto outcome = carryDamagedLibrary (databaseFile, fresh.getFile());
    if (outcome.result == SalvageResult::aborted)
    {
        for (const auto& file : written)
            file.deleteFile();
        return stopStarting ("salvaged");
    }
    if (outcome.result == SalvageResult::failed)
    {
        // SQLite's own account of a file it could not make (a journal) may not keep the system's
        // cause: the folder is asked.
        auto cause = describeWriteFailure (outcome.systemError, outcome.errorCode);
        if (cause.isEmpty())
            cause = describeWriteFailure (folderWriteFailure (databaseFile));
        return fail ("What still reads in it could not be carried into a new library" +
                     (cause.isNotEmpty() ? cause : " (" + outcome.error + ")"));
    }
    reportSalvageStep (SalvageStep::carried);

    // The factory files the dropped library would have listed stay: the library in its place may
    // list them too.
    if (!unchanged())
        return std::nullopt;
    const auto kept = keepDamagedFileAside (databaseFile);
    if (kept == juce::File())
        return fail ("It could not be kept under a name of its own" + describeWriteFailure (errno));
    reportSalvageStep (SalvageStep::keptAside);
    if (!unchanged())
    {
        // A second name given to the file that took the damaged one's place is no kept file.
        const auto keptIs = FileIdentity::of (kept);
        const auto now = FileIdentity::of (databaseFile);
        if (keptIs && now && keptIs->sameFile (*now) && !(startedFrom && startedFrom->sameFile (*now)))
            kept.deleteFile();
        return std::nullopt;
    }
    if (!moveCompanionsAside (databaseFile, kept))
        return fail ("Its journal could not be moved beside the kept file " + kept.getFullPathName() +
                     describeWriteFailure (errno));
    reportSalvageStep (SalvageStep::companionsMoved);
    if (!unchanged())
        return std::nullopt;
    if (!replaceWithFreshLibrary (fresh.getFile(), databaseFile))
        return fail ("The new library could not take its place" + describeWriteFailure (errno));
    damagedFileKept = kept;
    reportSalvageStep (SalvageStep::replaced);

    report ("Preset Library Damaged\nThe preset library could not be read because its file is damaged. "
            "It has been kept as " +
            kept.getFullPathName() + " and a new library with the factory presets has been started." +
            describeCarry (outcome.counts) + " Your own preset files are still in the presets folder.");
    return CatalogueStart::unpacked;
}

} // namespace tw
