// A presets.db found damaged while an instance uses it: the user's changes made meanwhile are kept
// beside it until a start has repaired the library.

#include "common/HintText.h"
#include "presets/library/AtomicFile.h"
#include "presets/library/Database.h"
#include "presets/library/ProcessWideLock.h"

#include <juce_events/juce_events.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

namespace tw
{

namespace
{
// How long keeping a change waits for another instance's keeping, or for a salvage that is making
// the kept changes: on the message thread only a moment, as its statements do (both take
// milliseconds).
constexpr int kMessageThreadHoldWaitMs = 250;
constexpr int kHoldWaitMs = 5000;

// Every instance of every process keeps its changes in one file, one line a change, which is only
// ever appended to: a line is a change once its newline is written.
juce::String lineOf (const QueuedRequest& request)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("kind", request.kind);
    object->setProperty ("subject", request.subject);
    auto* pairs = new juce::DynamicObject();
    for (const auto& [key, value] : request.pairs)
        pairs->setProperty (key, value);
    object->setProperty ("pairs", juce::var (pairs));
    return juce::JSON::toString (juce::var (object), true) + "\n";
}

QueuedRequest fromVar (const juce::var& item)
{
    QueuedRequest request;
    if (!item.isObject())
        return request;
    request.kind = item["kind"].toString();
    request.subject = item["subject"].toString();
    if (auto* pairs = item["pairs"].getDynamicObject())
        for (const auto& property : pairs->getProperties())
            request.setPair (property.name.toString(), property.value.toString());
    return request;
}

// The kept changes, in the order they were made; none when the file is missing or unreadable. The
// file is untrusted: a line a killed writer left without its newline, or one that does not read,
// is no change. (An earlier version wrote the file whole, as one list on one line.)
std::vector<QueuedRequest> readHeld (const juce::File& file)
{
    std::vector<QueuedRequest> held;
    if (!file.existsAsFile())
        return held;
    const auto text = file.loadFileAsString();
    const auto lines = juce::StringArray::fromLines (text);
    const bool lastIsWhole = text.endsWithChar ('\n');
    for (int i = 0; i < lines.size(); ++i)
    {
        juce::var parsed;
        if (lines[i].isEmpty() || juce::JSON::parse (lines[i], parsed).failed())
            continue;
        if (const auto* items = parsed.getArray())
        {
            for (const auto& item : *items)
                held.push_back (fromVar (item));
        }
        else if (i < lines.size() - 1 || lastIsWhole)
        {
            held.push_back (fromVar (parsed));
        }
    }
    return held;
}

// Appends the lines in one write, after a newline when the file ends in a line a killed writer
// left unfinished, and makes them reach the disk. A write that fails is cut off again: the file is
// as it was. 0, or why it failed (errno).
int appendToFile (const juce::File& file, const juce::String& lines)
{
    const auto path = file.getFullPathName();
    int descriptor = -1;
    do
        descriptor = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0)
        return errno;

    struct stat info
    {
    };
    int failure = ::fstat (descriptor, &info) == 0 ? 0 : errno;
    std::string bytes (lines.toRawUTF8());
    if (failure == 0 && info.st_size > 0)
    {
        // Read through a descriptor of its own: this one only appends.
        const int reader = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC);
        char last = '\n';
        if (reader >= 0)
        {
            if (::pread (reader, &last, 1, info.st_size - 1) != 1)
                last = 0;
            ::close (reader);
        }
        if (last != '\n')
            bytes.insert (bytes.begin(), '\n');
    }
    size_t written = 0;
    while (failure == 0 && written < bytes.size())
    {
        const auto n = ::write (descriptor, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            failure = n < 0 ? errno : ENOSPC;
        else
            written += (size_t)n;
    }
    if (failure == 0 && ::fsync (descriptor) != 0)
        failure = errno;
    if (failure != 0)
        while (::ftruncate (descriptor, info.st_size) != 0 && errno == EINTR)
        {
        }
    if (::close (descriptor) != 0 && failure == 0)
        failure = errno;
    return failure;
}

// A claim names the fresh library a salvage made the kept changes in, by device and inode, which
// its rename keeps.
juce::File claimFor (const juce::File& heldFile, const juce::File& freshFile)
{
    struct stat info
    {
    };
    if (::stat (freshFile.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return heldFile.getSiblingFile (heldFile.getFileName() + "-" + juce::String ((juce::uint64)info.st_dev) +
                                    "-" + juce::String ((juce::uint64)info.st_ino));
}

bool claimNames (const juce::File& claim, const juce::File& heldFile, const juce::File& databaseFile)
{
    struct stat info
    {
    };
    return ::stat (databaseFile.getFullPathName().toRawUTF8(), &info) == 0 &&
           claim.getFileName() == heldFile.getFileName() + "-" + juce::String ((juce::uint64)info.st_dev) +
                                      "-" + juce::String ((juce::uint64)info.st_ino);
}

// "a", "a and b", "a, b and c".
juce::String listed (const juce::StringArray& parts)
{
    if (parts.size() <= 1)
        return parts.joinIntoString ({});
    juce::StringArray first (parts);
    first.remove (first.size() - 1);
    return first.joinIntoString (", ") + " and " + parts[parts.size() - 1];
}
} // namespace

bool Database::isDamaged()
{
    const ScopedLock sl (*this);
    return damaged;
}

void Database::setOwnerName (const juce::String& name)
{
    const ScopedLock sl (*this);
    ownerName = name;
}

juce::File Database::heldChangesFile() const
{
    return presetsFolder.getChildFile (".presets-held-changes");
}

juce::String Database::heldChangesLockName() const
{
    return ScopedProcessWideLock::lockNameFor ("held-changes", presetsFolder);
}

Database::HoldResult Database::holdChanges (const std::vector<QueuedRequest>& requests)
{
    const ScopedLock sl (*this);
    const auto lost = [this] (const juce::String& why)
    {
        report (
            "Preset Library Damaged\nThis change could not be kept beside the damaged preset library either" +
            why + ", so it is lost. Please make it again once the library has been repaired.");
        return HoldResult::lost;
    };

    // A salvage reads the kept changes under this lock and makes them before its library takes
    // presets.db's name: a change kept under it is made there, or by the next start.
    // The lock is waited for by looking at it now and then, and an instance keeping changes one
    // after another takes it again the moment it lets go: another instance's wait could see it
    // held every time. A waiter first takes the turn, which the one holding the lock needs to take
    // it again, so it is the next to have it; the turn is let go as soon as the lock is taken.
    const int waitMs =
        juce::MessageManager::existsAndIsCurrentThread() ? kMessageThreadHoldWaitMs : kHoldWaitMs;
    const auto waitStart = juce::Time::getMillisecondCounter();
    std::optional<ScopedProcessWideLock> turn;
    turn.emplace (heldChangesLockName() + "-turn", waitMs);
    if (!turn->isHeld())
        return lost (": another instance of the plug-in kept it busy");
    const int waited = (int)(juce::Time::getMillisecondCounter() - waitStart);
    const ScopedProcessWideLock heldLock (heldChangesLockName(), juce::jmax (0, waitMs - waited));
    turn.reset();
    if (!heldLock.isHeld())
        return lost (": another instance of the plug-in kept it busy");

    // The library was salvaged elsewhere since this change failed: the changes kept before are in
    // the new one already, and this newer one goes after them, into it.
    if (connectionFileReplaced())
    {
        closeUnlocked();
        damaged = damageSaid = false;
        return HoldResult::replaced;
    }

    juce::String lines;
    for (const auto& request : requests)
        lines << lineOf (request);
    if (const int failure = appendToFile (heldChangesFile(), lines); failure != 0)
        return lost (describeWriteFailure (failure));
    return HoldResult::kept;
}

void Database::recoverClaimedChanges()
{
    const auto held = heldChangesFile();
    // Oldest first: a claim is the kept file renamed, as old as its last change.
    auto claims = presetsFolder.findChildFiles (juce::File::findFiles, false, held.getFileName() + "-*");
    std::sort (claims.begin(), claims.end(),
               [] (const juce::File& a, const juce::File& b)
               { return a.getLastModificationTime() < b.getLastModificationTime(); });
    for (const auto& claim : claims)
    {
        if (claimNames (claim, held, databaseFile))
        {
            claim.deleteFile(); // made in the library in place
            continue;
        }
        // Older than any change kept since: they go first. Already put back when the kept file
        // starts with them (a start ended between putting them back and removing the claim).
        juce::MemoryBlock claimed, since;
        claim.loadFileAsData (claimed);
        held.loadFileAsData (since);
        if (claimed.getSize() > 0 && claimed[claimed.getSize() - 1] != '\n')
            claimed.append ("\n", 1);
        const bool putBack = since.getSize() >= claimed.getSize() &&
                             std::memcmp (since.getData(), claimed.getData(), claimed.getSize()) == 0;
        if (!putBack)
        {
            claimed.append (since.getData(), since.getSize());
            if (!writeFileAtomically (held, claimed.getData(), claimed.getSize()))
                continue; // tried again by the next start
        }
        claim.deleteFile();
    }
}

int Database::makeHeldChanges (const std::vector<QueuedRequest>& held)
{
    const ScopedLock sl (*this);
    juce::StringArray known, notOwn;
    int unreadable = 0;
    const auto isOwn = [this] (const juce::String& hash)
    {
        if (!presetExists (hash))
            return false;
        const auto author = getPreset (hash).author;
        return author.isEmpty() || (ownerName.isNotEmpty() && author == ownerName);
    };
    const auto nameOf = [this] (const juce::String& hash)
    {
        const auto name = getPreset (hash).name;
        return "\"" + (name.isNotEmpty() ? name : hash) + "\"";
    };

    const int result = runInTransaction (
        [&]
        {
            // A save of a preset the library holds: its privacy goes with it.
            juce::String knownSave;
            for (const auto& request : held)
            {
                const auto savedBefore = std::exchange (knownSave, {});
                if (request.isEmpty() || describeRequestFault (request).isNotEmpty())
                {
                    ++unreadable;
                    continue;
                }
                const auto& hash = request.subject;
                if (request.kind == RequestKind::newPreset && presetExists (hash))
                {
                    // Said as a save of a known preset says it, and nothing is queued.
                    known.addIfNotAlreadyThere (getPreset (hash).name);
                    knownSave = hash;
                    continue;
                }
                if (request.kind == RequestKind::setPublic && hash == savedBefore)
                    continue;
                // Only the user's own presets are published, made private or deleted.
                if ((request.kind == RequestKind::setPublic || request.kind == RequestKind::deletePreset) &&
                    !isOwn (hash))
                {
                    notOwn.addIfNotAlreadyThere (nameOf (hash));
                    continue;
                }
                // As the change was made: a deletion withdraws a waiting publication, a newer
                // change of a kind replaces a waiting one.
                if (request.kind == RequestKind::deletePreset &&
                    dropSupersededRequests (
                        QueuedRequest::make (RequestKind::setPublic, hash, {{"value", {}}})) != 0)
                    return false;
                if (dropSupersededRequests (request) != 0 || enqueueRequest (request) != 0)
                    return false;
            }
            return true;
        },
        false);
    if (result != 0)
        return result;

    const juce::String alreadyKnown (HintText::get (HintId::PresetAlreadyKnown));
    for (const auto& name : known)
        report (name.isEmpty() ? alreadyKnown : alreadyKnown + " It is listed as \"" + name + "\".");
    if (!notOwn.isEmpty())
        report ("Preset Change Not Made\nWhile the preset library was damaged, you changed " +
                listed (notOwn) + ", which " + (notOwn.size() == 1 ? "is" : "are") +
                " not a preset of your own (or no longer in the library). Only your own presets can be "
                "shared, made private or deleted, so " +
                (notOwn.size() == 1 ? "this change was" : "these changes were") + " not made.");
    if (unreadable > 0)
        report ("Preset Library Damaged\n" + juce::String (unreadable) +
                (unreadable == 1 ? " change" : " changes") +
                " kept while the preset library was damaged could not be read any more, so " +
                (unreadable == 1 ? "it was" : "they were") + " not made.");
    return result;
}

void Database::applyHeldChanges()
{
    const ScopedProcessWideLock heldLock (heldChangesLockName(), kStartUpWaitMs,
                                          [this] { return shouldStop(); });
    if (!heldLock.isHeld())
        return; // kept for the next start

    const ScopedLock sl (*this);
    recoverClaimedChanges();
    const auto file = heldChangesFile();
    const auto held = readHeld (file);
    // Kept for the next start when they could not be made now (the database said why).
    if (held.empty() || makeHeldChanges (held) == 0)
        file.deleteFile();
}

bool Database::makeHeldChangesIn (const juce::File& freshFile, juce::File& claimed)
{
    const ScopedLock sl (*this);
    claimed = juce::File();
    writeFailure = 0;
    recoverClaimedChanges();
    const auto file = heldChangesFile();
    const auto held = readHeld (file);
    if (held.empty())
    {
        file.deleteFile();
        return true;
    }

    closeUnlocked();
    connectionFile = freshFile;
    const int made = makeHeldChanges (held);
    closeUnlocked();
    connectionFile = databaseFile;
    if (made != 0)
        return false;

    const auto claim = claimFor (file, freshFile);
    if (claim == juce::File() || !file.moveFileTo (claim))
    {
        writeFailure = errno;
        return false;
    }
    claimed = claim;
    return true;
}

} // namespace tw
