// The synchronisation's transfer steps: upload of the waiting requests, download of the catalogue
// and of the missing files, and the replacement of the live tables.

#include "common/TextAlphabets.h"
#include "core/state/ProgramState.h"
#include "presets/exchange/CatalogueText.h"
#include "presets/exchange/SyncOwner.h"
#include "presets/exchange/SyncThread.h"
#include "presets/library/PresetFiles.h"
#include "presets/pictures/ProfileImageDecoder.h"
#include "presets/pictures/ProfilePictureCache.h"

#include <optional>
#include <set>

namespace tw
{

namespace
{
// The largest preset or picture file sent or stored.
constexpr juce::int64 kMaxFileBytes = 1048576;
constexpr int kFilesPerRequest = 50;

const juce::String kCorruptPresetMessage{"Error\nDownloaded preset corrupt. Please try again."};
const juce::String kWaitsForPresetReason{"it waits for its new preset, which was set aside"};

// The file a request carries: the preset of a "new_preset", the picture of a profile picture
// change (none when the picture is removed); nothing for every other request.
struct RequestFile
{
    bool carriesFile = false;
    juce::String hash;
    bool isPicture = false;
};

RequestFile fileOf (const QueuedRequest& request)
{
    if (request.kind == RequestKind::newPreset)
        return {true, request.subject, false};
    if (request.kind == RequestKind::setUserInfo && request.pairs.count ("image_hash") != 0)
        return {true, request.getPair ("image_hash"), true};
    return {};
}

// A queued text as the parameter text can carry it. The service reads that text as fields joined
// by "&", with nothing escaped: an "&" inside a value would cut it in two and make a field of the
// rest, so it is sent as "%26", the one character that cannot travel as it is.
juce::String protocolText (const juce::String& text)
{
    return WebAccess::encodeQueryValue (text.replace ("&", "%26"));
}

// "?action=queue&key0_<kind>=<subject>&key1_<key>=<value>...&file_data=<data>". Every name and
// value is percent-encoded for the query, so that texts from older libraries (which the alphabets
// did not restrict) reach the service as they are: "+", "%", "=", "#" and line breaks unchanged,
// "&" as "%26".
juce::String uploadQuery (const QueuedRequest& request, const juce::String* fileData)
{
    juce::String query =
        "?action=queue&" + protocolText ("key0_" + request.kind) + "=" + protocolText (request.subject);
    int n = 1;
    for (const auto& [key, value] : request.pairs)
    {
        if (n > QueuedRequest::kMaxPairs)
            break;
        query << "&" << protocolText ("key" + juce::String (n++) + "_" + key) << "=" << protocolText (value);
    }
    if (fileData != nullptr)
        query << "&file_data=" << WebAccess::encodeQueryValue (*fileData);
    return query;
}
// The presets the plug-in carries: the preset files of its factory archive, named by their hashes
// (pictures are there too; they name no preset).
juce::StringArray factoryPresetHashes (const FactoryArchive& archive)
{
    juce::StringArray hashes;
    if (archive.isEmpty())
        return hashes;
    juce::MemoryInputStream stream (archive.data, archive.size, false);
    juce::ZipFile zip (stream);
    for (int i = 0; i < zip.getNumEntries(); ++i)
        if (const auto* entry = zip.getEntry (i);
            entry != nullptr && classifyArchiveEntry (*entry) == ArchiveEntryKind::hashedFile)
            hashes.add (entry->filename.fromLastOccurrenceOf ("/", false, false)
                            .upToLastOccurrenceOf (".", false, false));
    return hashes;
}
} // namespace

//==================================================================================================
// Step 3: upload of the waiting requests

bool SyncThread::uploadQueue()
{
    manager.reportProgress (0.0f);
    manager.reportStatus (SyncStatus::uploadQueue);

    auto& database = *manager.database();
    // A kind no service knows (an earlier version's, or one carried over from a damaged library)
    // is never sent, nor a preset named as its own parent, which the service refuses for good.
    // Marks of uploads under way are a killed pass's: only this pass runs on the library.
    if (database.dropRetiredRequests() != 0 || database.mendOwnParents() != 0 ||
        database.endStaleUploads() != 0)
        return false;

    juce::StringArray setAsideNow;
    bool passGoesOn = true;
    const int setAsideBefore = database.countSetAsideRequests();
    std::set<juce::String> waitingPresets;

    // Every request that leaves the queue (accepted or set aside) moves the next one to the front;
    // one that stays there ends the pass (the database said why). A request that joins the queue
    // meanwhile is sent in this pass too.
    QueuedRequest previous;
    for (int i = 0; passGoesOn; ++i)
    {
        if (shouldExit())
        {
            passGoesOn = false;
            break;
        }
        const auto request = database.getQueuedRequest (0);
        if (request.rowId == 0)
            break; // the queue is empty
        if (request.rowId == previous.rowId && request.storedRow == previous.storedRow)
        {
            passGoesOn = false;
            break;
        }
        previous = request;
        manager.reportProgress ((float)i / (float)(i + database.countQueuedRequests()));
        if (request.isEmpty())
        {
            // A row without a kind (left by an old library) names nothing the service could do.
            passGoesOn = setAside (database, request, "it names no change", setAsideNow);
            continue;
        }
        if (const auto fault = describeRequestFault (request); fault.isNotEmpty())
        {
            // Never sent: the service would take whatever it says.
            passGoesOn = setAside (database, request, fault, setAsideNow);
            continue;
        }
        if (waitsForSetAsidePreset (database, request))
        {
            passGoesOn = database.setAsideQueuedRequest (request, kWaitsForPresetReason) == 0;
            waitingPresets.insert (request.subject);
            continue;
        }
        passGoesOn = uploadRequest (database, request, setAsideNow) != UploadOutcome::refused;
    }

    // The requests set aside are tried again after the rest, each once a pass, so they never hold
    // the others up; one the service accepts leaves for good.
    if (passGoesOn)
        passGoesOn = retrySetAside (database, setAsideBefore, waitingPresets, setAsideNow);

    if (!setAsideNow.isEmpty())
        post (StringEvent (EventId::ShowMessage,
                           "Error\nThese changes cannot be uploaded and have been set aside:\n" +
                               setAsideNow.joinIntoString ("\n")));
    return passGoesOn;
}

bool SyncThread::waitsForSetAsidePreset (Database& database, const QueuedRequest& request)
{
    // The service cannot know a preset whose upload is set aside: its changes wait with it.
    return request.kind != RequestKind::setUserInfo && request.kind != RequestKind::newPreset &&
           database.isRequestSetAside (RequestKind::newPreset, request.subject);
}

bool SyncThread::retrySetAside (Database& database, int count, const std::set<juce::String>& waitingPresets,
                                juce::StringArray& setAsideNow)
{
    // Those set aside in this pass (after the others in stored order) wait for the next one,
    // except the changes that only waited for their new preset: once it is taken they follow it,
    // in order. A change of a new preset the service still has not taken is not tried: it would
    // be refused.
    std::set<juce::String> presetsNotTaken;
    for (int offset = 0, seen = 0;; ++seen)
    {
        if (shouldExit())
            return false;
        const auto request = database.getSetAsideRequest (offset);
        if (request.rowId == 0)
            return true;
        const bool setAsideThisPass = seen >= count;
        const bool followsItsPreset = waitingPresets.count (request.subject) != 0 &&
                                      request.kind != RequestKind::setUserInfo &&
                                      request.kind != RequestKind::newPreset;
        if (request.isEmpty() || describeRequestFault (request).isNotEmpty() ||
            (setAsideThisPass && !followsItsPreset) ||
            (request.kind != RequestKind::setUserInfo && presetsNotTaken.count (request.subject) != 0) ||
            (request.kind != RequestKind::newPreset && waitsForSetAsidePreset (database, request)))
        {
            ++offset;
            continue;
        }
        switch (uploadRequest (database, request, setAsideNow))
        {
        case UploadOutcome::accepted:
            // It left the set-aside requests, and the next one moved up; a row that stayed (the
            // user replaced it meanwhile) is passed over, never sent twice.
            if (const auto next = database.getSetAsideRequest (offset);
                next.rowId == request.rowId && next.storedRow == request.storedRow)
                ++offset;
            break;
        case UploadOutcome::setAside:
            if (request.kind == RequestKind::newPreset)
                presetsNotTaken.insert (request.subject);
            ++offset;
            break;
        case UploadOutcome::refused:
            return false;
        }
    }
    return true;
}

namespace
{
// Ends the mark of a new preset's upload under way when the upload ends, however it ends.
class UploadUnderWay
{
public:
    UploadUnderWay (Database& db, const juce::String& presetHash) : database (db), hash (presetHash) {}
    ~UploadUnderWay() { database.endUpload (hash); }

private:
    Database& database;
    juce::String hash;
    JUCE_DECLARE_NON_COPYABLE (UploadUnderWay)
};
} // namespace

SyncThread::UploadOutcome SyncThread::uploadRequest (Database& database, const QueuedRequest& queued,
                                                     juce::StringArray& setAsideNow)
{
    // A new preset's name goes to the service with its upload and cannot change there after: from
    // here until the upload ends the preset is not renamed. A name given before that is the one
    // sent.
    auto request = queued;
    std::optional<UploadUnderWay> underWay;
    if (queued.kind == RequestKind::newPreset)
    {
        if (database.beginUpload (queued, request) != 0)
            return UploadOutcome::refused; // the database said why
        if (request.isEmpty())
            return UploadOutcome::accepted; // withdrawn meanwhile: nothing is left to send
        underWay.emplace (database, request.subject);
    }

    const auto file = fileOf (request);
    juce::String fileData;
    if (file.carriesFile)
    {
        // A preset file that is gone, or any file unreadable or too large, never will be sent:
        // waiting for it would hold up every later change for good. A picture that is gone (or
        // removed) is sent as no bytes: the framework's text of an empty block, "0.".
        const auto path = file.hash.isNotEmpty() ? getHashedFile (presetsFolder, file.hash) : juce::File();
        juce::MemoryBlock bytes;
        juce::String problem;
        if (path == juce::File() || !path.existsAsFile())
        {
            if (!file.isPicture)
                problem = "its file is missing";
        }
        else if (path.getSize() > kMaxFileBytes)
            problem = "its file is larger than 1 MiB";
        else if (!path.loadFileAsData (bytes))
            problem = "its file cannot be read";
        if (problem.isNotEmpty())
        {
            if (!request.isSetAside && !setAside (database, request, problem, setAsideNow))
                return UploadOutcome::refused;
            return UploadOutcome::setAside;
        }
        // The service reads "_" for the "+" of a picture's text.
        fileData =
            file.isPicture ? bytes.toBase64Encoding().replaceCharacter ('+', '_') : base64UrlEncode (bytes);
    }

    // A refusal is said once, in the message that names what was set aside; a reply too large
    // says so here.
    const auto reply = webAccess->requestQuietly (
        uploadQuery (request, file.carriesFile ? &fileData : nullptr), manager.getEmail());

    if (reply.status == WebResult::Ok)
    {
        database.deleteSentRequest (request);
        // The service now shows the published preset under the user's name.
        if (request.kind == RequestKind::setPublic && request.getPair ("value") == "1")
            database.applyRequest (QueuedRequest::make (RequestKind::changeAuthor, request.subject,
                                                        {{"value", manager.getUserName()}}),
                                   CatalogueTables::live);
        return UploadOutcome::accepted;
    }

    // "Error" is the service's answer to this request, not a failure of the connection: asking
    // again now would get the same answer. The request is set aside (its later tries stay quiet)
    // and the rest of the queue, then the catalogue, go on.
    if (reply.status == WebResult::Error && !shouldExit())
    {
        if (request.isSetAside)
            return UploadOutcome::setAside;
        const auto answer = reply.body.trim().replaceCharacters ("\r\n", "  ");
        const auto reason = answer.isNotEmpty() ? "the server refused it (\"" + answer + "\")"
                                                : juce::String ("the server refused it");
        return setAside (database, request, reason, setAsideNow) ? UploadOutcome::setAside
                                                                 : UploadOutcome::refused;
    }
    if (reply.status == WebResult::TooLarge)
        post (StringEvent (EventId::ShowMessage, WebAccess::getTooLargeMessage()));
    return UploadOutcome::refused;
}

bool SyncThread::setAside (Database& database, const QueuedRequest& request, const juce::String& reason,
                           juce::StringArray& setAsideNow)
{
    // Named as set aside only once it is; a failure (the database said why) leaves it waiting.
    const auto description = describe (database, request);
    if (database.setAsideQueuedRequest (request, reason) != 0)
        return false;
    setAsideNow.add (description + ": " + reason + ".");

    // The service cannot learn of changes to a preset it never received. A subject that is no
    // preset hash (or was read short) names no preset whose changes could be found by it: each of
    // those is checked, and set aside, in its own turn.
    if (request.kind != RequestKind::newPreset || !isContentHash (request.subject) ||
        (request.garbledColumns & 2u) != 0)
        return true;
    // Under the lock, so the rows are looked at once each: every one either leaves the queue or
    // is passed over, and a stop ends the look at once (the rest wait for their turn).
    const Database::ScopedLock sl (database);
    for (int offset = 0; offset < database.countQueuedRequests();)
    {
        if (shouldExit())
            return false;
        const auto later = database.getQueuedRequest (offset);
        if (later.rowId == 0)
            break;
        if (later.subject == request.subject && later.kind != RequestKind::setUserInfo &&
            describeRequestFault (later).isEmpty())
        {
            const auto laterDescription = describe (database, later);
            if (database.setAsideQueuedRequest (later, "it belongs to a new preset that was set aside") != 0)
                return false;
            if (database.getQueuedRequest (offset).rowId != later.rowId)
            {
                setAsideNow.add (laterDescription + ": it belongs to that new preset.");
                continue;
            }
        }
        ++offset;
    }
    return true;
}

juce::String SyncThread::describe (Database& database, const QueuedRequest& request)
{
    if (request.kind.isEmpty())
        return "a change without a kind";
    if (request.kind == RequestKind::setUserInfo)
    {
        const auto field = request.pairs.empty() ? juce::String() : request.pairs.begin()->first;
        return "the profile's " + field.replaceCharacter ('_', ' ');
    }

    auto name = request.getPair ("name");
    if (name.isEmpty())
        name = database.getPreset (request.subject).name;
    const auto preset = name.isNotEmpty() ? "the preset \"" + name + "\"" : "the preset " + request.subject;

    if (request.kind == RequestKind::newPreset)
        return "the new preset \"" + request.getPair ("name") + "\"";
    if (request.kind == RequestKind::setPublic)
        return (request.getPair ("value") == "1" ? "sharing " : "making private ") + preset;
    if (request.kind == RequestKind::setTag)
        return "the tag of " + preset;
    if (request.kind == RequestKind::setRating)
        return "the rating of " + preset;
    if (request.kind == RequestKind::deletePreset)
        return "deleting " + preset;
    return "\"" + request.kind + "\" of " + preset;
}

//==================================================================================================
// Step 4: download of the catalogue

bool SyncThread::downloadCatalogue()
{
    manager.reportProgress (0.0f);
    manager.reportStatus (SyncStatus::downloadLibrary);

    const auto reply = webAccess->call ("get_db", manager.getEmail());
    if (shouldExit() || reply.status != WebResult::Ok)
        return false;

    manager.reportStatus (SyncStatus::parseData);
    const auto catalogue = parseCatalogue (reply.body,
                                           [this] (int line, int lines)
                                           {
                                               if (shouldExit())
                                                   return false;
                                               manager.reportProgress ((float)line / (float)lines);
                                               return true;
                                           });
    if (!catalogue.has_value())
        return false;

    // A catalogue without both sections would leave the library without its presets or its
    // authors: the live tables stay as they are.
    if (!catalogue->hasPresets || !catalogue->hasUsers)
    {
        post (StringEvent (EventId::ShowMessage, WebAccess::getBrokenAnswerMessage()));
        return false;
    }

    auto& database = *manager.database();
    if (database.recreateTable (SchemaTable::presetsTemporary) != 0 ||
        database.recreateTable (SchemaTable::usersTemporary) != 0)
        return false;
    return database.insertRows ({{SchemaTable::presetsTemporary, catalogue->presets},
                                 {SchemaTable::usersTemporary, catalogue->users}}) == 0;
}

//==================================================================================================
// Step 5: download of the missing files

// What step 5 keeps while it asks for the files.
struct SyncThread::FileFetch
{
    juce::StringArray missing; // the hashes to fetch: the presets first, then the pictures
    int numPresets = 0;
    int done = 0;                   // files asked for and answered (arrived or not)
    std::set<juce::String> arrived; // preset files that arrived whole
    std::set<juce::String> skipped; // files skipped on their own (too large or refused)
    juce::StringArray skippedNames; // what the message names
    int refusals = 0;               // single files the service refused ("Error")
    juce::String refusal;           // the last refusal's text
    juce::StringArray presetNames;  // presets_tmp's hash and name columns, to name a file
    juce::StringArray presetHashes;
    juce::StringArray userNames; // users_tmp's name and image_hash columns
    juce::StringArray userPictures;

    bool isPreset (int index) const noexcept { return index < numPresets; }

    juce::String describe (int index) const
    {
        const auto& hash = missing[index];
        if (isPreset (index))
        {
            const auto name = presetNames[presetHashes.indexOf (hash)];
            return name.isNotEmpty() ? "the preset \"" + name + "\"" : "the preset " + hash;
        }
        const auto user = userNames[userPictures.indexOf (hash)];
        return user.isNotEmpty() ? "the picture of " + user : "the picture " + hash;
    }
};

namespace
{
// How many characters a file's line adds to a "get_files" reply text at most: its base64 text and
// the line break (sent as "%0A"). A preset is one program state; a picture may be as large as
// the service allows (1 MiB), the framework's base64 text carrying its byte count in front.
constexpr size_t kReplyLineOverhead = 3;
constexpr size_t kPresetLineChars = (kProgramStateBytes + 2) / 3 * 4 + kReplyLineOverhead;
constexpr size_t kPictureLineChars = ((size_t)kMaxFileBytes * 4 + 5) / 3 + 16 + kReplyLineOverhead;
constexpr size_t kReplyStatusChars = 16;
} // namespace

int SyncThread::planFileBatch (const FileFetch& fetch, int first) const
{
    // As many files as the reply can hold when each is as large as it may be, so that a reply
    // never outgrows the limit the web access sets (at least one file, at most 50).
    const auto limit = webAccess->getSettings().maxReplyTextBytes;
    size_t text = kReplyStatusChars;
    int count = 0;
    for (int index = first; index < fetch.missing.size() && count < kFilesPerRequest; ++index, ++count)
    {
        text += fetch.isPreset (index) ? kPresetLineChars : kPictureLineChars;
        if (count > 0 && text > limit)
            break;
    }
    return juce::jmax (1, count);
}

bool SyncThread::downloadFiles()
{
    manager.reportProgress (0.0f);
    manager.reportStatus (SyncStatus::downloadFiles);

    // Only content hashes ever name a file: anything else in the catalogue is never asked for.
    auto& database = *manager.database();
    FileFetch fetch;
    // A file whose content does not match its hash (cut short by a crash) counts as missing. Each
    // file is read whole to be checked: a stop ends the look between two files.
    const auto addMissing = [this, &fetch] (const juce::StringArray& hashes, HashedFileKind kind)
    {
        std::set<juce::String> listed;
        for (const auto& hash : hashes)
        {
            if (shouldExit())
                return;
            if (isContentHash (hash) && listed.insert (hash).second &&
                !isIntactHashedFile (presetsFolder, hash, kind))
                fetch.missing.add (hash);
        }
    };
    fetch.presetHashes = database.readColumn (SchemaTable::presetsTemporary, "hash");
    fetch.presetNames = database.readColumn (SchemaTable::presetsTemporary, "name");
    fetch.userNames = database.readColumn (SchemaTable::usersTemporary, "name");
    fetch.userPictures = database.readColumn (SchemaTable::usersTemporary, "image_hash");
    addMissing (fetch.presetHashes, HashedFileKind::preset);
    fetch.numPresets = fetch.missing.size();
    addMissing (fetch.userPictures, HashedFileKind::picture);
    if (shouldExit())
        return false;

    // Files are asked for in batches whose replies fit the limit; a batch the service refuses, or
    // whose reply is larger after all, is asked for again in halves, down to single files.
    const int m = fetch.missing.size();
    for (int b = 0; b < m;)
    {
        const int count = planFileBatch (fetch, b);
        const int refusalsBefore = fetch.refusals;
        if (!fetchFiles (fetch, b, count))
            return false;
        // Every file of a batch refused on its own: the refusal is the service's answer to any
        // file, not to these.
        if (count > 1 && fetch.refusals - refusalsBefore == count)
        {
            post (StringEvent (EventId::ShowMessage, "Error\n" + fetch.refusal));
            return false;
        }
        b += count;
    }
    manager.reportProgress (1.0f);

    // A preset whose file did not arrive (and is not whole by now) is left out of this pass's
    // catalogue, so the library never lists a preset it cannot load: a damaged file that stays
    // is no file. The next pass asks for it again. One message names them all; one more names
    // the files skipped for their size or the service's refusal.
    juce::StringArray leftOut;
    for (int k = 0; k < fetch.numPresets; ++k)
    {
        const auto& hash = fetch.missing[k];
        if (fetch.arrived.count (hash) != 0 ||
            isIntactHashedFile (presetsFolder, hash, HashedFileKind::preset))
            continue;
        if (fetch.skipped.count (hash) == 0)
        {
            const auto name = fetch.presetNames[fetch.presetHashes.indexOf (hash)];
            leftOut.addIfNotAlreadyThere (name.isNotEmpty() ? "\"" + name + "\"" : hash);
        }
        if (database.removeTemporaryPreset (hash) != 0)
            return false;
    }
    if (!fetch.skippedNames.isEmpty())
        post (StringEvent (EventId::ShowMessage,
                           "Error\nThese files could not be downloaded and were skipped (asked for again "
                           "at the next Sync):\n" +
                               fetch.skippedNames.joinIntoString ("\n")));
    if (!leftOut.isEmpty())
        post (StringEvent (EventId::ShowMessage, kCorruptPresetMessage +
                                                     "\n\nNot added this time (asked for again at the next "
                                                     "Sync): " +
                                                     leftOut.joinIntoString (", ") + "."));
    return true;
}

bool SyncThread::fetchFiles (FileFetch& fetch, int first, int count)
{
    const int m = fetch.missing.size();
    manager.reportProgress ((float)fetch.done / (float)m);
    manager.reportStatus (SyncStatus::getFile (first + 1, m));

    juce::StringArray hashes;
    for (int j = 0; j < count; ++j)
        hashes.add (fetch.missing[first + j]);
    const auto reply = webAccess->requestQuietly (
        WebAccess::buildCallQuery ("get_files", "file_hashs", hashes.joinIntoString (",")),
        manager.getEmail());
    if (shouldExit())
        return false;

    if (reply.status == WebResult::TooLarge || reply.status == WebResult::Error)
    {
        if (count > 1)
        {
            const int half = count / 2;
            return fetchFiles (fetch, first, half) && fetchFiles (fetch, first + half, count - half);
        }
        // One file alone: skipped and named; the rest comes in.
        fetch.skipped.insert (fetch.missing[first]);
        if (reply.status == WebResult::TooLarge)
        {
            fetch.skippedNames.add (fetch.describe (first) + ": it is too large.");
        }
        else
        {
            fetch.refusal = reply.body;
            ++fetch.refusals;
            fetch.skippedNames.add (fetch.describe (first) + ": the server refused it (" + reply.body + ").");
        }
        ++fetch.done;
        return true;
    }
    if (reply.status != WebResult::Ok)
        return false; // the web access said why

    // One line per hash asked for; lines beyond those are not read. A preset line that is not its
    // file (damaged, empty or missing) leaves that file missing; the rest go on.
    const auto lines = splitLines (reply.body);
    for (int j = 0; j < juce::jmin (count, lines.size()); ++j)
    {
        const int index = first + j;
        if (fetch.isPreset (index))
        {
            if (storePresetLine (fetch.missing[index], lines[j]))
                fetch.arrived.insert (fetch.missing[index]);
        }
        else if (lines[j].isNotEmpty())
        {
            storePictureLine (fetch.missing[index], lines[j]);
        }
    }
    fetch.done += count;
    return true;
}

bool SyncThread::storePresetLine (const juce::String& hash, const juce::String& line)
{
    // The name of a preset file is the digest of exactly this text.
    if (line.isEmpty() || md5Hex (line) != hash)
        return false;
    const auto bytes = base64UrlDecode (line);
    return bytes.getSize() <= (size_t)kMaxFileBytes &&
           writeFileAtomically (getHashedFile (presetsFolder, hash), bytes.getData(), bytes.getSize());
}

void SyncThread::storePictureLine (const juce::String& hash, const juce::String& line)
{
    // A picture's name is the digest of its framework base64 text, which the line carries with
    // "_" for "+". A line that is not that picture, or no image, is skipped.
    const auto text = line.replaceCharacter ('_', '+');
    if (md5Hex (text) != hash)
        return;
    juce::MemoryBlock bytes;
    if (!decodeFrameworkBase64 (text, bytes) || bytes.isEmpty() || bytes.getSize() > (size_t)kMaxFileBytes)
        return;
    // Decoded once, here, off the message thread: the browser keeps what it shows. Stopping the
    // pass ends a decode under way.
    const auto picture =
        ProfileImageDecoder::decode (bytes.getData(), bytes.getSize(), [this] { return shouldExit(); });
    if (!picture.isValid())
        return;
    const auto file = getHashedFile (presetsFolder, hash);
    if (writeFileAtomically (file, bytes.getData(), bytes.getSize()))
        ProfilePictureCache::keep (file, picture);
}

//==================================================================================================
// Step 6: the downloaded catalogue replaces the live one

bool SyncThread::finalize()
{
    manager.reportProgress (0.0f);
    manager.reportStatus (SyncStatus::finalize);

    const auto factoryHashes = factoryPresetHashes (manager.getFactoryArchive());

    // One transaction from the replay to the swap: a change the user makes meanwhile, in this
    // instance or another one on the same file, is either replayed here or made afterwards on
    // the new live tables, never lost; and a failure leaves the live tables as they were.
    auto& database = *manager.database();
    bool brokenCatalogue = false;
    std::vector<std::pair<juce::String, juce::String>> namesKept;
    const int result = database.runInTransaction (
        [&]
        {
            if (!database.tableExists (SchemaTable::presetsTemporary) ||
                !database.tableExists (SchemaTable::usersTemporary))
                return false;
            const int catalogueRows = database.countRows (SchemaTable::presetsTemporary);

            // The presets the plug-in carries stay, with the user's tag and rating, where the
            // catalogue does not list them, and so do their authors' profiles.
            if (database.keepLivePresets (factoryHashes) != 0 ||
                database.keepLiveAuthors (factoryHashes) != 0)
                return false;

            // No progress is reported under the database lock: reporting takes the manager's
            // lock, and the database lock is never held while another is taken. The set-aside
            // requests keep their effect too; they are older than the waiting ones.
            // A row whose values no text holds whole (a NUL inside) is no change the program
            // made: what it reads as would be a change nobody made, so it is not replayed. A stop
            // ends the replay and leaves the live tables as they were.
            const auto replay = [&] (const QueuedRequest& request) {
                return request.garbledColumns != 0 ||
                       database.applyRequest (request, CatalogueTables::temporary) == 0;
            };
            for (int i = 0;; ++i)
            {
                const auto request = database.getSetAsideRequest (i);
                if (request.rowId == 0)
                    break;
                if (shouldExit() || !replay (request))
                    return false;
            }
            const int n = database.countQueuedRequests();
            for (int i = 0; i < n; ++i)
                if (shouldExit() || !replay (database.getQueuedRequest (i)))
                    return false;

            // A catalogue without a single preset that would take presets from the library is
            // a broken answer, not a community without presets.
            if (catalogueRows == 0 && database.countPresetsMissingFromTemporary() > 0)
            {
                brokenCatalogue = true;
                return false;
            }
            // The service names a preset as it was first sent, and no request renames it there: a
            // name the user gave after an upload whose reply was lost (the service may have taken
            // it) comes back as the first one. The user hears of it rather than finding the old
            // name back without a word.
            namesKept = database.findNamesTheSwapChanges (manager.getUserName());
            return database.swapInTemporaryTables() == 0;
        });

    if (brokenCatalogue)
        post (StringEvent (EventId::ShowMessage, WebAccess::getBrokenAnswerMessage() +
                                                     "\n\nThe server sent a library without presets: "
                                                     "your library was kept as it is."));
    if (result == 0 && !namesKept.empty())
    {
        juce::String message{"Preset Names Kept by the Server\nThe server lists "};
        message << (namesKept.size() == 1 ? "this preset of yours" : "these presets of yours")
                << " under the name it received first, and an uploaded preset cannot be renamed: your "
                   "library now shows the server's name.\n";
        for (const auto& [given, kept] : namesKept)
            message << "\n\"" << given << "\" is now \"" << kept << "\"";
        post (StringEvent (EventId::ShowMessage, message));
    }
    return result == 0;
}

} // namespace tw
