// Salvaging a damaged presets.db: carried into a fresh library before that replaces it.

#include "presets/library/AtomicFile.h"
#include "presets/library/Database.h"
#include "presets/library/ProcessWideLock.h"
#include "presets/library/salvage/LibrarySalvage.h"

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

// What tells a file from another one put in its place, and from itself after a write: where it
// lies and its size and time, and what it holds at its start. A file copied back over it in place
// (same inode, its size and time kept) is told by its first page, which holds the change counter
// every commit raises and the schema.
struct FileIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified
    {
    };
    juce::MemoryBlock firstPage;

    static std::optional<FileIdentity> of (const juce::File& file)
    {
        // Never waits for a writer: a pipe put in its place opens at once.
        const int descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (descriptor < 0)
            return std::nullopt;
        auto identity = ofOpen (descriptor);
        ::close (descriptor);
        return identity;
    }

    // The file open as the descriptor, read from its start.
    static std::optional<FileIdentity> ofOpen (int descriptor)
    {
        struct stat info
        {
        };
        if (::fstat (descriptor, &info) != 0)
            return std::nullopt;
        FileIdentity identity{info.st_dev, info.st_ino, info.st_size, info.st_mtim, {}};
        if (!S_ISREG (info.st_mode))
            return identity;
        // The page size is the header's 16-bit field at offset 16 (1 stands for 65536); a damaged
        // header's is replaced by the largest, which covers every first page.
        constexpr size_t kLargestPage = 65536;
        unsigned char field[2] = {};
        size_t pageSize = kLargestPage;
        if (::pread (descriptor, field, sizeof (field), 16) == (ssize_t)sizeof (field))
        {
            const size_t stated = (size_t)field[0] << 8 | field[1];
            if (stated >= 512 && (stated & (stated - 1)) == 0)
                pageSize = stated;
        }
        identity.firstPage.setSize (juce::jmin (pageSize, (size_t)juce::jmax ((off_t)0, info.st_size)));
        size_t got = 0;
        while (got < identity.firstPage.getSize())
        {
            const auto n = ::pread (descriptor, static_cast<char*> (identity.firstPage.getData()) + got,
                                    identity.firstPage.getSize() - got, (off_t)got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return std::nullopt;
            got += (size_t)n;
        }
        return identity;
    }

    bool sameFile (const FileIdentity& other) const noexcept
    {
        return device == other.device && inode == other.inode;
    }

    bool operator== (const FileIdentity& other) const noexcept
    {
        return sameFile (other) && size == other.size && modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec && firstPage == other.firstPage;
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

    // presets.db removed by hand meanwhile leaves nothing to undo and nothing to keep aside: the
    // salvaged library takes its place all the same, rather than a factory library in its stead.
    const auto gone = [this]
    {
        struct stat info
        {
        };
        return ::lstat (databaseFile.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT;
    };

    // The factory files the dropped library would have listed stay: the library in its place may
    // list them too.
    if (!unchanged() && !gone())
        return std::nullopt;
    juce::File kept;
    if (!gone())
    {
        kept = keepDamagedFileAside (databaseFile, unchanged);
        const int cause = errno;
        if (kept == juce::File() && !gone() && !unchanged())
            return std::nullopt;
        if (kept == juce::File() && !gone())
            return fail ("It could not be kept under a name of its own" + describeWriteFailure (cause));
    }
    reportSalvageStep (SalvageStep::keptAside);
    // A second name of the file that took the damaged one's place, or of the damaged file written
    // over in place (a backup copied back into it), is no kept file: the next look keeps what it
    // finds damaged then.
    const auto dropKept = [&]
    {
        const auto keptIs = kept != juce::File() ? FileIdentity::of (kept) : std::nullopt;
        const auto now = FileIdentity::of (databaseFile);
        if (keptIs && now && keptIs->sameFile (*now))
            kept.deleteFile();
        return std::nullopt;
    };
    if (!unchanged() && !gone())
        return dropKept();
    // A journal left beside a removed file would be played back into the fresh library: it goes
    // beside a name of its own too.
    const auto companionsBeside =
        kept != juce::File()
            ? kept
            : databaseFile.getParentDirectory().getNonexistentChildFile (
                  "presets.damaged-" + juce::Time::getCurrentTime().formatted ("%Y-%m-%d-%H%M%S"), ".db",
                  false);
    if (!moveCompanionsAside (databaseFile, companionsBeside))
        return fail ("Its journal could not be moved beside the kept file " +
                     companionsBeside.getFullPathName() + describeWriteFailure (errno));
    reportSalvageStep (SalvageStep::companionsMoved);
    if (!unchanged() && !gone())
        return dropKept();

    const auto message =
        "Preset Library Damaged\nThe preset library could not be read because its file is damaged. " +
        (kept != juce::File() ? "It has been kept as " + kept.getFullPathName()
                              : juce::String ("Its file was removed while it was being salvaged")) +
        " and a new library with the factory presets has been started." + describeCarry (outcome.counts) +
        " Your own preset files are still in the presets folder.";
    // Said by the next start should this process end right after the rename.
    const bool noted = writeSalvageNote (fresh.getFile(), message);
    const auto dropNote = [&]
    {
        if (noted)
            salvageNoteFile().deleteFile();
    };

    // The changes an open instance kept beside the damaged file are made in the fresh library
    // before it takes presets.db's name, so that every change made in it afterwards is newer than
    // they are. Until the rename none is kept beside it any more: one kept since goes into the
    // new library, after them.
    {
        const ScopedProcessWideLock heldLock (heldChangesLockName(), kStartUpWaitMs,
                                              [this] { return shouldStop(); });
        if (shouldStop())
        {
            dropNote();
            for (const auto& file : written)
                file.deleteFile();
            return stopStarting ("salvaged");
        }
        juce::File claimed;
        if (!heldLock.isHeld() || !makeHeldChangesIn (fresh.getFile(), claimed))
        {
            dropNote();
            return fail ("The changes made while it was damaged could not be made in a new library" +
                         describeWriteFailure (writeFailure));
        }
        // Kept again for the start that makes them, when the fresh library never takes the name.
        const auto unclaim = [&]
        {
            if (claimed != juce::File())
                claimed.moveFileTo (heldChangesFile());
        };
        reportSalvageStep (SalvageStep::heldChangesMade);
        if (!unchanged() && !gone())
        {
            unclaim();
            dropNote();
            return dropKept();
        }
        if (!replaceWithFreshLibrary (fresh.getFile(), databaseFile))
        {
            const int cause = errno;
            unclaim();
            dropNote();
            return fail ("The new library could not take its place" + describeWriteFailure (cause));
        }
        claimed.deleteFile();
    }
    damagedFileKept = kept;
    reportSalvageStep (SalvageStep::replaced);

    report (message);
    if (noted)
        salvageNoteFile().deleteFile();
    return CatalogueStart::unpacked;
}

juce::File Database::salvageNoteFile() const
{
    return presetsFolder.getChildFile (".presets-salvage-message");
}

// The note names the fresh library by device and inode, which its rename keeps, then gives the
// message; written whole or not at all.
bool Database::writeSalvageNote (const juce::File& freshFile, const juce::String& message)
{
    struct stat info
    {
    };
    if (::stat (freshFile.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    const auto text = juce::String ((juce::uint64)info.st_dev) + " " +
                      juce::String ((juce::uint64)info.st_ino) + "\n" + message;
    const auto bytes = text.toUTF8();
    return writeFileAtomically (salvageNoteFile(), bytes.getAddress(), bytes.sizeInBytes() - 1);
}

void Database::reportSalvageNote()
{
    const auto note = salvageNoteFile();
    if (!note.existsAsFile())
        return;
    // Only a note about the library in place now is said: one whose fresh library never took the
    // name (a salvage killed before its rename, salvaged again since) says nothing true.
    const auto text = note.loadFileAsString();
    const auto named =
        juce::StringArray::fromTokens (text.upToFirstOccurrenceOf ("\n", false, false), " ", {});
    const auto message = text.fromFirstOccurrenceOf ("\n", false, false);
    struct stat info
    {
    };
    if (named.size() == 2 && message.startsWith ("Preset Library Damaged\n") &&
        ::stat (databaseFile.getFullPathName().toRawUTF8(), &info) == 0 &&
        (juce::uint64)info.st_dev == (juce::uint64)named[0].getLargeIntValue() &&
        (juce::uint64)info.st_ino == (juce::uint64)named[1].getLargeIntValue())
        report (message);
    note.deleteFile();
}

} // namespace tw
