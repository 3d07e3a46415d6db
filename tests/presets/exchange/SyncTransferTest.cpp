// Upload, download and replacement of the library against the local exchange server, and what
// every hostile reply leaves behind. The pass runs on its own thread: "Concurrent" suites.

#include "presets/SyncTestSupport.h"

#include "presets/exchange/CatalogueText.h"
#include "presets/library/SyncPassLock.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace tw::test
{
namespace
{

using Fault = ExchangeTestServer::Fault;
using Plan = ExchangeTestServer::FaultPlan;

const juce::String kCorruptPreset{"Error\nDownloaded preset corrupt. Please try again."};
const juce::String kCorruptData{
    "Error\nData from server is corrupt.\n\nPlease try again or contact Quorvinta support."};
const juce::String kNoConnection{"Error\nUnable to connect to server."};
const juce::String kStillBusy{"Error\nThe server is still busy with this request."};
const juce::String kSkippedFiles{
    "Error\nThese files could not be downloaded and were skipped (asked for again "
    "at the next Sync):\n"};

// A PNG picture of noise (which barely compresses) of about 1 MiB, differing by the seed.
juce::MemoryBlock largePicture (int seed)
{
    juce::Image image (juce::Image::RGB, 580, 580, false);
    juce::Random random (seed);
    {
        const juce::Image::BitmapData pixels (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                pixels.setPixelColour (x, y, juce::Colour ((juce::uint32)random.nextInt() | 0xff000000u));
    }
    juce::MemoryOutputStream out;
    juce::PNGImageFormat().writeImageToStream (image, out);
    return out.getMemoryBlock();
}

// ---- the catalogue text ------------------------------------------------------------------------

juce::StringArray texts (std::initializer_list<const char*> items)
{
    juce::StringArray array;
    for (const auto* item : items)
        array.add (item);
    return array;
}

TEST (CatalogueText, SectionsAreReadByColumnName)
{
    const auto a = testHash (1), b = testHash (2);
    const juce::String body = "x#" + a +
                              "#before any header\r\n"                   // no section yet
                              "0#table:presets#name#hash#author#extra\n" // another order, fewer columns
                              "It's#" +
                              a +
                              "#Isolde#e\r" // a quote stays intact
                              "Short#" +
                              b +
                              "#Isolde\n"                        // one field too few
                              "Dots#../../etc/passwd#Isolde#e\n" // no content hash: left out
                              "\n"
                              "0#table:ratings#hash#value\n" +
                              b +
                              "#5\n" // a section not read
                              "0#table:users#name#teaser\nIsolde#Hi, there: \"you\"\n";
    const auto catalogue = parseCatalogue (body);
    ASSERT_TRUE (catalogue.has_value());
    EXPECT_TRUE (catalogue->hasPresets);
    EXPECT_TRUE (catalogue->hasUsers);
    ASSERT_EQ (catalogue->presets.size(), 1u);
    auto expected = texts ({"", "", "It's", "Isolde", "", "", "", "", "", "", "", ""});
    expected.set (0, a);
    EXPECT_EQ (catalogue->presets[0], expected);
    ASSERT_EQ (catalogue->users.size(), 1u);
    EXPECT_EQ (catalogue->users[0], texts ({"Isolde", "Hi, there: \"you\"", "", "", "", "", ""}));
    EXPECT_EQ (catalogue->skippedLines, 4);

    EXPECT_EQ (splitLines ("a\r\nb\rc\n"), texts ({"a", "b", "c", ""}));
    EXPECT_EQ (splitFields ("a##b#"), texts ({"a", "", "b", ""}));
    EXPECT_FALSE (parseCatalogue (body, [] (int line, int) { return line < 3; }).has_value());
}

// ---- upload and download -----------------------------------------------------------------------

struct SyncTransferConcurrent : ::testing::Test, SyncFixture
{
    SyncTransferConcurrent()
    {
        makeLibrary();
        signIn();
    }

    juce::String saveShared (int seed, const juce::String& name, bool isPrivate = false)
    {
        host.nameAnswer = {name, isPrivate};
        juce::String hash;
        if (!manager->isLibraryOpen())
            openLibrary();
        manager->savePreset (programState (seed), name, {}, [&] (const SaveResult& r) { hash = r.hash; });
        messages.take();
        return hash;
    }

    ExchangeTestServer::Record firstUpload()
    {
        for (const auto& record : server.getRecords())
            if (record.action() == "queue")
                return record;
        ADD_FAILURE() << "nothing was uploaded";
        return {};
    }

    juce::String addPicture (int seed)
    {
        const auto bytes = pictureBytes (seed);
        const auto hash = imageHash (bytes);
        EXPECT_TRUE (writeFileAtomically (getHashedFile (settings.presetsFolder, hash), bytes.getData(),
                                          bytes.getSize()));
        return hash;
    }
};

TEST_F (SyncTransferConcurrent, SavedPresetsAndProfileChangesAreUploadedWithTheirFiles)
{
    const auto shared = saveShared (1, "Shared Sweep");
    const auto privateOne = saveShared (2, "Kept Here", true);
    manager->setPresetTag (shared, 4);
    manager->setPresetRating (shared, 5);
    const auto picture = addPicture (7);
    // Texts from older libraries were never held to the alphabets.
    dispatcher.post (StringEvent (EventId::ProfileTeaserChanged, "a+b %41 & c=d #x\nline two"), false);
    dispatcher.post (StringEvent (EventId::ProfileImageHashChanged, picture), false);

    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (inspect().countQueuedRequests(), 0);

    const auto onServer = server.getPreset (shared);
    ASSERT_TRUE (onServer.has_value());
    EXPECT_EQ (onServer->name, "Shared Sweep");
    EXPECT_FALSE (onServer->isPrivate);
    EXPECT_EQ (onServer->tags.at (kEmail), "rhythmic");
    EXPECT_EQ (onServer->ratings.at (kEmail), 5);
    EXPECT_EQ (*server.getFile (shared), programState (1));
    EXPECT_TRUE (server.getPreset (privateOne)->isPrivate);
    // The parameter text splits fields at every "&": that one character travels as "%26".
    EXPECT_EQ (server.getUser ("Wren")->teaser, "a+b %41 %26 c=d #x\nline two");
    EXPECT_EQ (server.getUser ("Wren")->imageHash, picture);
    EXPECT_EQ (*server.getFile (picture), pictureBytes (7));

    // The replaced library is the service's: the shared preset under the user's name, the
    // private one without author, the user's own tag and rating, both files still there.
    EXPECT_EQ (inspect().getPreset (shared).author, "Wren");
    EXPECT_EQ (inspect().getPreset (shared).userTag, 4);
    EXPECT_EQ (inspect().getPreset (shared).userRating, 5);
    EXPECT_EQ (inspect().getPreset (shared).communityRating, 5.0f);
    EXPECT_TRUE (inspect().getPreset (privateOne).author.isEmpty());
    EXPECT_TRUE (inspect().getPreset (privateOne).isPrivate);
    // A catalogue line cannot carry a line break: the service sends the teaser on one line.
    EXPECT_EQ (inspect().getUserField ("Wren", "teaser"), "a+b %41 %26 c=d  x line two");
    EXPECT_TRUE (getHashedFile (settings.presetsFolder, shared).existsAsFile());
}

// A request that can never succeed is set aside with a message naming it; the rest keep their
// order and are sent.
TEST_F (SyncTransferConcurrent, ARequestThatCannotBeSentNoLongerHoldsUpTheQueue)
{
    const auto gone = saveShared (1, "Lost File");
    const auto kept = saveShared (2, "Still Here");
    getHashedFile (settings.presetsFolder, gone).deleteFile();
    manager->setPresetTag (gone, 2); // belongs to the lost preset
    const auto bigHash = testHash (77);
    juce::MemoryBlock large (1048577, true);
    ASSERT_TRUE (writeFileAtomically (getHashedFile (settings.presetsFolder, bigHash), large.getData(),
                                      large.getSize()));
    dispatcher.post (StringEvent (EventId::ProfileImageHashChanged, bigHash), false);
    inspect().execute ("INSERT INTO queue_2(key1, value1) VALUES('', 'left by an old library');");

    ASSERT_TRUE (runPass());
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].startsWith ("Error\nThese changes cannot be uploaded and have been set aside:\n"));
    EXPECT_TRUE (shown[0].contains ("the new preset \"Lost File\": its file is missing."));
    EXPECT_TRUE (shown[0].contains ("sharing the preset \"Lost File\""));
    EXPECT_TRUE (shown[0].contains ("the tag of the preset \"Lost File\""));
    EXPECT_TRUE (shown[0].contains ("the profile's image hash: its file is larger than 1 MiB."));
    EXPECT_TRUE (shown[0].contains ("a change without a kind: it names no change."));

    EXPECT_EQ (inspect().countQueuedRequests(), 0);
    EXPECT_EQ (inspect().countSetAsideRequests(), 5);
    EXPECT_TRUE (server.getPreset (kept).has_value());
    EXPECT_FALSE (server.getPreset (gone).has_value());
    // The service never had it, yet the user's preset stays in the library with its tag.
    EXPECT_TRUE (inspect().presetExists (gone));
    EXPECT_EQ (inspect().getPreset (gone).userTag, 2);
}

// A waiting change read back from the library is checked again before it is sent: a row no write
// of the program makes (a damaged file, another program) is set aside, never sent, and the
// message says why; the changes after it go on.
struct StoredRequest
{
    const char* name;
    std::function<juce::StringArray (const juce::String& sharedHash)> columns; // key1, value1, ...
    const char* reason;
};

void PrintTo (const StoredRequest& request, std::ostream* os)
{
    *os << request.name;
}

struct SyncRequestCheckConcurrent : SyncTransferConcurrent, ::testing::WithParamInterface<StoredRequest>
{
};

TEST_P (SyncRequestCheckConcurrent, ARequestTheProgramNeverWritesIsSetAsideUnsent)
{
    const auto hash = saveShared (1, "Checked");
    const auto other = saveShared (2, "Rated");
    ASSERT_TRUE (runPass());
    ASSERT_TRUE (server.getPreset (other).has_value());
    server.clearRecords();

    auto& db = inspect();
    const auto columns = GetParam().columns (hash);
    juce::String names, marks;
    SqlValues values;
    for (int i = 0; i < columns.size(); ++i)
    {
        names << (i > 0 ? ", " : "") << (i % 2 == 0 ? "key" : "value") << juce::String (i / 2 + 1);
        marks << (i > 0 ? ", ?" : "?");
        values.emplace_back (columns[i]);
    }
    ASSERT_EQ (db.execute ("INSERT INTO queue_2(" + names + ") VALUES(" + marks + ");", values), 0);
    manager->setPresetRating (other, 4); // a good change after it

    ASSERT_TRUE (runPass());
    EXPECT_EQ (uploadedKinds().joinIntoString (","), "set_rating") << "only the good change was sent";
    EXPECT_EQ (server.getPreset (other)->ratings.at (kEmail), 4);
    EXPECT_EQ (db.countQueuedRequests(), 0);
    EXPECT_EQ (db.countSetAsideRequests(), 1);
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
    EXPECT_TRUE (shown[0].startsWith ("Error\nThese changes cannot be uploaded and have been set aside:\n"));
    EXPECT_TRUE (shown[0].contains (GetParam().reason)) << shown[0];

    // Tried again in later passes, it is still never sent.
    server.clearRecords();
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (uploadedKinds().isEmpty()) << uploadedKinds().joinIntoString (",");
    EXPECT_EQ (db.countSetAsideRequests(), 1);
}

const StoredRequest kStoredRequests[] = {
    {"hash cut short",
     [] (const juce::String& h) {
         return juce::StringArray{"set_tag", h.substring (0, 19), "value", "midi"};
     },
     "its subject is no preset hash"},
    {"hash of capitals",
     [] (const juce::String& h) {
         return juce::StringArray{"delete", h.toUpperCase()};
     },
     "its subject is no preset hash"},
    {"unknown kind",
     [] (const juce::String& h) {
         return juce::StringArray{"set_colour", h, "value", "red"};
     },
     "its kind is none the service knows"},
    {"rating out of range",
     [] (const juce::String& h) {
         return juce::StringArray{"set_rating", h, "value", "9"};
     },
     "its rating is not one of 0 to 6"},
    {"rating negative",
     [] (const juce::String& h) {
         return juce::StringArray{"set_rating", h, "value", "-1"};
     },
     "its rating is not one of 0 to 6"},
    {"unknown tag",
     [] (const juce::String& h) {
         return juce::StringArray{"set_tag", h, "value", "Basic"};
     },
     "its tag is none the library knows"},
    {"sharing neither",
     [] (const juce::String& h) {
         return juce::StringArray{"set_public", h, "value", "2"};
     },
     "it neither shares nor hides the preset"},
    {"parent no hash",
     [] (const juce::String&)
     {
         return juce::StringArray{"new_preset", testHash (5),  "created_on",          "2024-01-01", "name",
                                  "Spliced",    "parent_hash", "0123456789abcdef012", "version",    "1"};
     },
     "its parent is named by no hash"},
    {"picture no hash",
     [] (const juce::String&) {
         return juce::StringArray{"set_user_info", "", "image_hash", "0123456789abcdef012"};
     },
     "its picture is named by no hash"},
    {"two profile fields",
     [] (const juce::String&)
     { return juce::StringArray{"set_user_info", "", "teaser", "Hi", "website", "example.org"}; },
     "it changes no single profile field"},
    {"tag with a field of its own",
     [] (const juce::String& h) { return juce::StringArray{"set_tag", h, "value", "midi", "volume", "11"}; },
     "it carries fields the program never writes with it"},
    {"value without a field name",
     [] (const juce::String& h) { return juce::StringArray{"set_rating", h, "value", "4", "", "5"}; },
     "it holds a value without a field name"},
    {"field named twice",
     [] (const juce::String& h) { return juce::StringArray{"set_public", h, "value", "1", "value", "0"}; },
     "it names a field more than once"},
};

INSTANTIATE_TEST_SUITE_P (Rows, SyncRequestCheckConcurrent, ::testing::ValuesIn (kStoredRequests),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

// A new preset the service refuses is set aside at once, with its changes: it does not hold up
// the queue or the catalogue, yet it stays in the library with its changes and is offered again,
// quietly, in later passes, after the rest, until the service takes it.
TEST_F (SyncTransferConcurrent, ARefusedNewPresetStaysListedAndIsTriedAgainQuietly)
{
    const auto first = saveShared (1, "Refused One", true);
    manager->setPresetTag (first, 3);
    const auto second = saveShared (2, "Accepted");
    server.injectFault (Plan::error ("No, never.").forAction ("queue"));

    // Refused: set aside with its tag and named once with the service's answer; the rest of the
    // queue goes up and the catalogue comes in.
    ASSERT_TRUE (runPass());
    auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
    EXPECT_TRUE (
        shown[0].contains ("the new preset \"Refused One\": the server refused it (\"No, never.\")."))
        << shown[0];
    EXPECT_TRUE (shown[0].contains ("the tag of the preset \"Refused One\": it belongs to that new preset."));
    EXPECT_TRUE (actions().contains ("get_db"));
    EXPECT_EQ (inspect().countQueuedRequests(), 0);
    EXPECT_EQ (inspect().countSetAsideRequests(), 3);
    EXPECT_TRUE (server.getPreset (second).has_value());
    EXPECT_FALSE (server.getPreset (first).has_value());
    const auto kept = inspect().getPreset (first);
    EXPECT_EQ (kept.name, "Refused One");
    EXPECT_EQ (kept.userTag, 3);
    EXPECT_TRUE (kept.isPrivate);
    EXPECT_TRUE (inspect().presetExists (second));

    // Refused again in each of the next passes: it stays aside without a word, and the pass
    // completes.
    for (int pass = 0; pass < 2; ++pass)
    {
        server.clearRecords();
        server.injectFault (Plan::error ("Not yet.").forAction ("queue"));
        ASSERT_TRUE (runPass());
        EXPECT_TRUE (messages.take().isEmpty());
        EXPECT_EQ (actions().joinIntoString (","), "get_username,queue,get_db"); // its changes wait for it
        EXPECT_EQ (inspect().countSetAsideRequests(), 3);
        EXPECT_EQ (inspect().getPreset (first).userTag, 3);
    }

    // Taken at last, with its changes.
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (inspect().countSetAsideRequests(), 0);
    ASSERT_TRUE (server.getPreset (first).has_value());
    EXPECT_EQ (server.getPreset (first)->tags.at (kEmail), "character");
    EXPECT_EQ (inspect().getPreset (first).userTag, 3);
    EXPECT_EQ (liveHashes().size(), 2);
}

// Changes of a preset whose upload is set aside wait with it and follow it, in order: never sent
// before the service knows the preset.
TEST_F (SyncTransferConcurrent, ChangesOfASetAsidePresetWaitForItAndFollowIt)
{
    const auto refused = saveShared (1, "Refused One");
    server.injectFault (Plan::error ("Not now.").forAction ("queue"));
    ASSERT_TRUE (runPass());
    messages.take();
    ASSERT_EQ (inspect().countSetAsideRequests(), 2);

    // Changed while it is aside, then refused once more: its changes are not sent at all.
    manager->setPresetRating (refused, 4);
    manager->setPresetTag (refused, 2);
    server.clearRecords();
    server.injectFault (Plan::error ("Still not.").forAction ("queue"));
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (uploadedKinds(), juce::StringArray ("new_preset"));
    EXPECT_EQ (inspect().countQueuedRequests(), 0);
    EXPECT_EQ (inspect().countSetAsideRequests(), 4);
    EXPECT_EQ (inspect().getPreset (refused).userRating, 4);

    // Taken: its changes follow it in the order they were made.
    server.clearRecords();
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (uploadedKinds().joinIntoString (","), "new_preset,set_public,set_rating,set_tag");
    EXPECT_EQ (inspect().countQueuedRequests() + inspect().countSetAsideRequests(), 0);
    ASSERT_TRUE (server.getPreset (refused).has_value());
    EXPECT_EQ (server.getPreset (refused)->ratings.at (kEmail), 4);
    EXPECT_EQ (inspect().getPreset (refused).userRating, 4);
}

// A new preset is not renamed while its upload is on its way, neither by this instance nor
// through another connection to the library: the service keeps the name it is sent, and no
// request renames an uploaded preset. A name given before the upload is the one sent.
TEST_F (SyncTransferConcurrent, ARenameDuringItsUploadIsRefusedAndTheSentNameStays)
{
    const auto hash = saveShared (1, "Old Name");
    ASSERT_TRUE (manager->renameQueuedPreset (hash, "Sent Name"));
    server.injectFault (Plan::delayed (Fault::SlowReply, 1500).forAction ("queue"));

    ASSERT_TRUE (manager->startSync());
    ASSERT_TRUE (waitUntil ([&] { return actions().contains ("queue"); }, 10000));
    EXPECT_TRUE (manager->isPresetUploading (hash));
    EXPECT_FALSE (manager->isPresetRenamable (hash));
    EXPECT_FALSE (manager->renameQueuedPreset (hash, "New Name"));
    EXPECT_NE (inspect().renameQueuedPreset (hash, "Other Name"), 0) << "another connection";
    EXPECT_EQ (inspect().getPreset (hash).name, "Sent Name");
    ASSERT_TRUE (waitUntil ([&] { return recorder.finished == 1 && !manager->isSyncRunning(); }, 20000));

    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (uploadedKinds().joinIntoString (","), "new_preset,set_public");
    EXPECT_EQ (inspect().countQueuedRequests() + inspect().countSetAsideRequests(), 0);
    ASSERT_TRUE (server.getPreset (hash).has_value());
    EXPECT_EQ (server.getPreset (hash)->name, "Sent Name");
    EXPECT_EQ (inspect().getPreset (hash).name, "Sent Name");
    EXPECT_FALSE (manager->isPresetUploading (hash));
}

// However an upload ends (refused and set aside, the connection lost) its preset can be renamed
// again while its request waits, and the next upload carries the new name; the mark of a pass
// killed meanwhile holds only while that pass holds the library.
TEST_F (SyncTransferConcurrent, AnUploadThatEndsWithoutTheServiceLeavesItsPresetRenamable)
{
    const auto hash = saveShared (1, "Take 0");
    int take = 0;
    for (const auto& plan : {Plan::error ("Not now."), Plan::of (Fault::DropConnection)})
    {
        SCOPED_TRACE (++take);
        {
            // A pass killed during this upload: its lock ends with it, its mark stays behind.
            const SyncPassLock killedPass (settings.presetsFolder);
            ASSERT_TRUE (killedPass.isHeld());
            QueuedRequest marked;
            auto waiting = inspect().getQueuedRequest (0);
            if (waiting.isEmpty())
                waiting = inspect().getSetAsideRequest (0);
            ASSERT_EQ (inspect().beginUpload (waiting, marked), 0);
            ASSERT_EQ (marked.subject, hash);
            EXPECT_FALSE (manager->isPresetRenamable (hash));
        }

        server.injectFault (plan.forAction ("queue"), -1);
        ASSERT_TRUE (runPass());
        server.clearFaults();
        messages.take();
        EXPECT_FALSE (server.getPreset (hash).has_value());
        EXPECT_FALSE (manager->isPresetUploading (hash));
        EXPECT_TRUE (manager->isPresetRenamable (hash));
        EXPECT_TRUE (manager->renameQueuedPreset (hash, "Take " + juce::String (take)));
    }
    server.clearRecords();
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    ASSERT_TRUE (server.getPreset (hash).has_value());
    EXPECT_EQ (server.getPreset (hash)->name, "Take 2");
    EXPECT_EQ (inspect().getPreset (hash).name, "Take 2");
}

// After an upload whose reply was lost the service may hold the preset already, under the name it
// was sent, and no request renames a preset there: a name given meanwhile is taken by the library
// alone. The catalogue that brings the first name back says so, naming both; a new preset renamed
// before the service ever saw it keeps its new name quietly.
TEST_F (SyncTransferConcurrent, ANameTheServiceNeverTookIsToldWhenTheCatalogueBringsTheFirstBack)
{
    const auto hash = saveShared (1, "First Name");
    const auto unsent = saveShared (2, "Unsent Name");
    server.injectFault (Plan::of (Fault::CutBody).forAction ("queue"), -1);
    ASSERT_TRUE (runPass());
    server.clearFaults();
    EXPECT_TRUE (messages.take().joinIntoString ("|").contains ("incomplete"));
    ASSERT_TRUE (server.getPreset (hash).has_value());
    ASSERT_FALSE (server.getPreset (unsent).has_value());

    EXPECT_TRUE (manager->renameQueuedPreset (hash, "Second Name"));
    EXPECT_TRUE (manager->renameQueuedPreset (unsent, "Renamed Unsent"));
    ASSERT_TRUE (runPass());
    EXPECT_EQ (inspect().countQueuedRequests() + inspect().countSetAsideRequests(), 0);
    EXPECT_EQ (server.getPreset (hash)->name, "First Name");
    EXPECT_EQ (inspect().getPreset (hash).name, "First Name");
    EXPECT_EQ (inspect().getPreset (unsent).name, "Renamed Unsent");
    EXPECT_EQ (
        messages.take(),
        juce::StringArray ("Preset Names Kept by the Server\nThe server lists this preset of yours under "
                           "the name it received first, and an uploaded preset cannot be renamed: your "
                           "library now shows the server's name.\n\n\"Second Name\" is now \"First "
                           "Name\""));
}

// An earlier version saved a preset deleted and saved again as its own parent, which the service
// refuses for good. Such rows, listed, waiting or set aside, lose that parent when the library
// opens, and the preset is uploaded; other parents stay.
TEST_F (SyncTransferConcurrent, APresetStoredAsItsOwnParentIsMendedWhenTheLibraryOpensAndUploads)
{
    std::vector<juce::String> hashes;
    {
        Database earlier (dispatcher, settings.presetsFolder);
        for (int seed : {1, 2, 3})
        {
            const auto state = programState (seed);
            const auto hash = presetHash (state);
            ASSERT_TRUE (writeHashedFile (settings.presetsFolder, hash, state.getData(), state.getSize()));
            hashes.push_back (hash);
        }
        // The second descends from the first; the first and the third name themselves.
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ (earlier.enqueueRequest (
                           QueuedRequest::make (RequestKind::newPreset, hashes[(size_t)i],
                                                {{"parent_hash", i == 1 ? hashes[0] : hashes[(size_t)i]},
                                                 {"name", "Take " + juce::String (i)},
                                                 {"created_on", "2024-05-01"},
                                                 {"version", "1"}})),
                       0);
        // The third was refused by the service and set aside.
        ASSERT_EQ (earlier.setAsideQueuedRequest (earlier.getQueuedRequest (2),
                                                  "the server refused it (\"parent_hash ... is not empty or "
                                                  "another preset hash\")"),
                   0);
    }

    openLibrary();
    EXPECT_EQ (inspect().getPreset (hashes[0]).parentHash, "");
    EXPECT_EQ (inspect().getPreset (hashes[1]).parentHash, hashes[0]);
    EXPECT_EQ (inspect().getPreset (hashes[2]).parentHash, "");
    EXPECT_EQ (inspect().getQueuedRequest (0).getPair ("parent_hash"), "");
    EXPECT_EQ (inspect().getQueuedRequest (1).getPair ("parent_hash"), hashes[0]);
    EXPECT_EQ (inspect().getSetAsideRequest (0).getPair ("parent_hash"), "");
    EXPECT_EQ (inspect().getSetAsideRequest (0).getPair ("name"), "Take 2");

    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (inspect().countQueuedRequests() + inspect().countSetAsideRequests(), 0);
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE (server.getPreset (hashes[(size_t)i]).has_value()) << i;
        EXPECT_EQ (server.getPreset (hashes[(size_t)i])->parentHash, i == 1 ? hashes[0] : juce::String())
            << i;
    }
}

// A listed preset that names itself as its parent, whoever made it, with no request of its own
// waiting: how the library came to hold it.
struct SelfParent
{
    const char* name;
    // Makes the row in the open library; returns its hash.
    std::function<juce::String (Database&)> make;
};

void PrintTo (const SelfParent& row, std::ostream* os)
{
    *os << row.name;
}

juce::String listSelfParent (Database& library, int seed, const juce::String& author)
{
    const auto hash = testHash (seed);
    insertPresets (library, {{.hash = hash, .parentHash = hash, .name = "Looped", .author = author}});
    return hash;
}

const SelfParent kSelfParents[] = {
    {"AnUploadedPresetOfTheUser", [] (Database& library) { return listSelfParent (library, 41, "Wren"); }},
    {"ACommunityPreset", [] (Database& library) { return listSelfParent (library, 42, "Isolde"); }},
    {"AFactoryPreset",
     [] (Database& library)
     {
         juce::String hash;
         library.execute ("UPDATE presets_4 SET parent_hash = hash WHERE name = 'Tremolo';");
         library.execute ("SELECT hash FROM presets_4 WHERE name = 'Tremolo';", {},
                          [&hash] (const juce::StringArray& row)
                          {
                              hash = row[0];
                              return false;
                          });
         return hash;
     }},
};

class SelfParentConcurrent : public ::testing::TestWithParam<SelfParent>, public SyncFixture
{
public:
    SelfParentConcurrent() : SyncFixture (getEmbeddedFactoryArchive()) {}
};

// Such a row is shown as a family of one that is the basis of itself. It loses that parent when
// the library opens, whichever preset it is; a real child keeps its parent.
TEST_P (SelfParentConcurrent, LosesThatParentWhenTheLibraryOpens)
{
    openLibrary();
    const auto hash = GetParam().make (inspect());
    ASSERT_TRUE (hash.isNotEmpty());
    const auto child = testHash (43);
    insertPresets (inspect(), {{.hash = child, .parentHash = hash, .name = "Child", .author = "Isolde"}});
    ASSERT_EQ (inspect().getPreset (hash).parentHash, hash);

    PresetManager reopened (dispatcher, host, settings);
    ASSERT_TRUE (openLibraryAndWait (reopened));
    EXPECT_EQ (inspect().getPreset (hash).parentHash, "");
    EXPECT_EQ (reopened.countChildren (hash), 1);
    EXPECT_EQ (inspect().getPreset (child).parentHash, hash);
    EXPECT_TRUE (messages.take().isEmpty());
}

INSTANTIATE_TEST_SUITE_P (Rows, SelfParentConcurrent, ::testing::ValuesIn (kSelfParents),
                          [] (const auto& info) { return std::string (info.param.name); });

// A catalogue that lists a preset as its own parent brings it in without that parent.
TEST_F (SyncTransferConcurrent, ACatalogueRowNamingItselfAsParentComesInWithoutIt)
{
    ExchangeTestServer::Preset looped;
    looped.name = "Looped";
    looped.author = "Isolde";
    looped.parentHash = presetHash (programState (60));
    ASSERT_EQ (server.addPreset (looped, programState (60)), looped.parentHash);
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (inspect().getPreset (looped.parentHash).name, "Looped");
    EXPECT_EQ (inspect().getPreset (looped.parentHash).parentHash, "");
    EXPECT_EQ (manager->countChildren (looped.parentHash), 0);
}

// The rename requests an earlier version queued (waiting, set aside, with refusals counted for
// them) are of a kind no service knows: they are dropped, never sent, and the rest is sent as before.
TEST_F (SyncTransferConcurrent, RenameRequestsOfAnEarlierVersionAreNeverSent)
{
    const auto hash = saveShared (1, "Old Name");
    ASSERT_TRUE (runPass());
    ASSERT_TRUE (server.getPreset (hash).has_value());

    // As that version left them, written while this instance has the library open.
    manager->setPresetRating (hash, 3);
    auto& db = inspect();
    ASSERT_EQ (
        db.execute ("INSERT INTO queue_2(key1, value1, key2, value2) VALUES('set_name', ?, 'value', 'New');",
                    {hash}),
        0);
    ASSERT_EQ (db.execute (createTableStatement (SchemaTable::queueAside)), 0);
    ASSERT_EQ (db.execute ("INSERT INTO queue_aside(key1, value1, key2, value2, reason) "
                           "VALUES('set_name', ?, 'value', 'Newer', 'the server refused it 3 times');",
                           {hash}),
               0);
    manager->setPresetTag (hash, 2);
    server.clearRecords();

    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (uploadedKinds().joinIntoString (","), "set_rating,set_tag");
    EXPECT_TRUE (actions().contains ("get_db"));
    EXPECT_EQ (db.countQueuedRequests() + db.countSetAsideRequests(), 0);
    EXPECT_EQ (server.getPreset (hash)->name, "Old Name");
    EXPECT_EQ (server.getPreset (hash)->ratings.at (kEmail), 3);
}

// Removing the profile picture sends the text of no bytes, as does a picture whose file is gone.
TEST_F (SyncTransferConcurrent, APictureChangeAlwaysCarriesFileData)
{
    openLibrary();
    const auto picture = addPicture (7);
    dispatcher.post (StringEvent (EventId::ProfileImageHashChanged, picture), false);
    ASSERT_TRUE (runPass());
    ASSERT_EQ (server.getUser ("Wren")->imageHash, picture);

    server.clearRecords();
    dispatcher.post (StringEvent (EventId::ProfileImageHashChanged, ""), false);
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (firstUpload().field ("file_data"), "0.");
    EXPECT_EQ (server.getUser ("Wren")->imageHash, "");
    EXPECT_EQ (inspect().countQueuedRequests() + inspect().countSetAsideRequests(), 0);

    server.clearRecords();
    const auto gone = testHash (5);
    dispatcher.post (StringEvent (EventId::ProfileImageHashChanged, gone), false);
    runPass();
    const auto sent = firstUpload();
    EXPECT_EQ (sent.field ("key1_image_hash"), gone);
    EXPECT_EQ (sent.field ("file_data"), "0.");
    EXPECT_EQ (sent.countFields ("file_data"), 1);
}

// A request the database cannot set aside (a full disk, a damaged file) stays waiting and is not
// named as set aside; the pass ends there instead of trying it for good.
TEST_F (SyncTransferConcurrent, ARequestThatCannotBeSetAsideStaysQueuedAndEndsThePass)
{
    const auto gone = saveShared (1, "Lost File");
    getHashedFile (settings.presetsFolder, gone).deleteFile();
    manager->setPresetTag (gone, 2); // belongs to the lost preset
    ASSERT_EQ (inspect().countQueuedRequests(), 3);
    ASSERT_EQ (inspect().execute ("CREATE TRIGGER full_disk BEFORE DELETE ON queue_2 "
                                  "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"),
               0);

    ASSERT_TRUE (runPass());
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
    EXPECT_EQ (shown[0], "SQL Error\ndatabase or disk is full");
    EXPECT_EQ (inspect().countQueuedRequests(), 3);
    EXPECT_EQ (inspect().countSetAsideRequests(), 0);
    EXPECT_FALSE (actions().contains ("get_db"));
}

// A change the user makes while the pass waits for the catalogue is replayed onto it.
TEST_F (SyncTransferConcurrent, AChangeMadeDuringThePassSurvivesTheReplacement)
{
    ExchangeTestServer::Preset other;
    other.name = "Theirs";
    other.author = "Isolde";
    const auto theirs = server.addPreset (other, programState (20));
    server.injectFault (Plan::delayed (Fault::SlowReply, 400).forAction ("get_db"));

    ASSERT_TRUE (manager->startSync());
    ASSERT_TRUE (waitUntil ([&] { return actions().contains ("get_db"); }, 10000));
    manager->setPresetRating (theirs, 4); // not in the live table yet: only queued
    ASSERT_TRUE (waitUntil ([&] { return recorder.finished == 1 && !manager->isSyncRunning(); }, 20000));

    EXPECT_EQ (inspect().getPreset (theirs).userRating, 4);
    EXPECT_EQ (inspect().countQueuedRequests(), 1);
}

// A preset whose file arrives damaged, or not at all, is left out of this pass and named; the
// rest of the catalogue comes in, and the next pass asks for the preset again.
TEST_F (SyncTransferConcurrent, ADamagedPresetFileIsSkippedAndTheRestComesIn)
{
    std::vector<juce::String> hashes;
    for (const auto* name : {"Good One", "Empty Line", "Damaged"})
    {
        ExchangeTestServer::Preset preset;
        preset.name = name;
        preset.author = "Isolde";
        hashes.push_back (server.addPreset (preset, programState (30 + (int)hashes.size())));
    }
    const auto good = programState (30);
    server.injectFault (Plan::rawText ("OK\n" +
                                       ExchangeTestServer::encodeBase64Url (good.getData(), good.getSize()) +
                                       "\n\n" + ExchangeTestServer::encodeBase64Url ("other", 5))
                            .forAction ("get_files"));
    // What a crash left of the damaged one: an empty file, still no preset.
    ASSERT_TRUE (writeFileAtomically (getHashedFile (settings.presetsFolder, hashes[2]), nullptr, 0));

    ASSERT_TRUE (runPass());
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1);
    EXPECT_TRUE (shown[0].startsWith (kCorruptPreset));
    EXPECT_TRUE (shown[0].contains ("\"Empty Line\", \"Damaged\"")) << shown[0];
    EXPECT_EQ (liveHashes(), juce::StringArray (hashes[0]));
    EXPECT_TRUE (getHashedFile (settings.presetsFolder, hashes[0]).existsAsFile());
    EXPECT_FALSE (getHashedFile (settings.presetsFolder, hashes[1]).existsAsFile());

    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    auto all = juce::StringArray (hashes[0], hashes[1], hashes[2]);
    all.sort (false);
    EXPECT_EQ (liveHashes(), all);
    for (const auto& hash : hashes)
        EXPECT_TRUE (getHashedFile (settings.presetsFolder, hash).existsAsFile());
}

// A section given twice adds to the first, and a preset listed twice is one preset.
TEST_F (SyncTransferConcurrent, RepeatedSectionsAreGatheredAndARepeatedPresetCountsOnce)
{
    ExchangeTestServer::Preset preset;
    preset.author = "Isolde";
    preset.name = "First";
    const auto first = server.addPreset (preset, programState (40));
    preset.name = "Second";
    const auto second = server.addPreset (preset, programState (41));
    server.injectFault (Plan::rawText ("OK\n0%23table%3Apresets%23hash%23name%23author\n" + first +
                                       "%23First%23Isolde\n0%23table%3Ausers%23name%23teaser\nIsolde%23Hi\n"
                                       "0%23table%3Apresets%23hash%23name%23author\n" +
                                       second + "%23Second%23Isolde\n" + first + "%23Again%23Isolde")
                            .forAction ("get_db"));

    ASSERT_TRUE (runPass());
    EXPECT_TRUE (messages.take().isEmpty());
    auto both = juce::StringArray (first, second);
    both.sort (false);
    EXPECT_EQ (liveHashes(), both);
    EXPECT_EQ (inspect().getPreset (first).name, "First");
    EXPECT_EQ (inspect().getUserField ("Isolde", "teaser"), "Hi");
}

// The presets the plug-in carries stay across a catalogue that does not list them, with the
// user's own tag; one the catalogue lists takes the catalogue's row.
TEST (SyncFactoryConcurrent, TheFactoryPresetsStayWhenTheCatalogueLacksThem)
{
    SyncFixture f;
    f.settings.factoryArchive = getEmbeddedFactoryArchive();
    ASSERT_TRUE (f.manager->configure (f.settings));
    f.signIn();
    ASSERT_TRUE (openLibraryAndWait (*f.manager));
    const auto factory = f.liveHashes();
    ASSERT_GT (factory.size(), 1);
    // The factory authors' profiles, as the first use left them.
    std::map<juce::String, std::pair<juce::String, juce::String>> authors;
    for (const auto& hash : factory)
    {
        const auto author = f.inspect().getPreset (hash).author;
        if (author.isNotEmpty())
            authors[author] = {f.inspect().getUserField (author, "teaser"),
                               f.inspect().getUserField (author, "image_hash")};
    }
    ASSERT_FALSE (authors.empty());
    ASSERT_EQ (f.inspect().execute ("UPDATE presets_4 SET user_tag = 'beat' WHERE hash = ?;", {factory[0]}),
               0);

    juce::MemoryBlock listedBytes;
    ASSERT_TRUE (getHashedFile (f.settings.presetsFolder, factory[1]).loadFileAsData (listedBytes));
    ExchangeTestServer::Preset listed;
    listed.name = "Listed By The Service";
    listed.author = "Isolde";
    ASSERT_EQ (f.server.addPreset (listed, listedBytes), factory[1]);
    ExchangeTestServer::Preset other;
    other.name = "Community";
    other.author = "Isolde";
    const auto community = f.server.addPreset (other, programState (50));

    ASSERT_TRUE (f.runPass());
    EXPECT_TRUE (f.messages.take().isEmpty());
    auto expected = factory;
    expected.add (community);
    expected.sort (false);
    EXPECT_EQ (f.liveHashes(), expected);
    EXPECT_EQ (f.inspect().getPreset (factory[0]).userTag, static_cast<int> (PresetTag::beat));
    EXPECT_EQ (f.inspect().getPreset (factory[1]).name, "Listed By The Service");
    for (const auto& [author, profile] : authors)
    {
        EXPECT_TRUE (profile.first.isNotEmpty() || profile.second.isNotEmpty()) << author;
        EXPECT_EQ (f.inspect().getUserField (author, "teaser"), profile.first) << author;
        EXPECT_EQ (f.inspect().getUserField (author, "image_hash"), profile.second) << author;
    }
}

// Another instance of the plug-in on the same library saves a preset just as this one replaces
// the catalogue: the save waits for the replacement or is replayed into it, never lost.
TEST_F (SyncTransferConcurrent, APresetAnotherInstanceSavesDuringTheSwapIsKept)
{
    ExchangeTestServer::Preset remote;
    remote.name = "Remote";
    remote.author = "Isolde";
    const auto theirs = server.addPreset (remote, programState (60));
    server.injectFault (Plan::delayed (Fault::SlowReply, 300).forAction ("get_files"));

    ASSERT_TRUE (manager->startSync());
    ASSERT_TRUE (waitUntil ([&] { return actions().contains ("get_files"); }, 10000));

    // The other instance writes while this one finishes: its transaction is open as the pass
    // reaches the replacement, and its preset goes in while the pass waits for it.
    const auto mine = testHash (61);
    Database other (dispatcher, settings.presetsFolder);
    const int written = other.runInTransaction (
        [&]
        {
            if (!waitUntil ([&] { return recorder.getStatuses().contains (SyncStatus::finalize); }, 10000))
                return false;
            juce::Thread::sleep (300);
            return other.enqueueRequest (QueuedRequest::make (
                       RequestKind::newPreset, mine, {{"name", "Saved Elsewhere"}, {"version", "1"}})) == 0;
        },
        false);
    ASSERT_EQ (written, 0);
    ASSERT_TRUE (waitUntil ([&] { return recorder.finished == 1 && !manager->isSyncRunning(); }, 20000));

    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_TRUE (inspect().presetExists (theirs));
    EXPECT_EQ (inspect().getPreset (mine).name, "Saved Elsewhere");
}

// A community whose pictures would make one reply far larger than the client takes syncs whole:
// files are asked for in batches whose replies fit, each asked for once, the progress moving
// from batch to batch.
TEST_F (SyncTransferConcurrent, ACommunityWithLargePicturesSyncsCompletely)
{
    constexpr int kMembers = 50, kPresets = 500;
    std::vector<juce::String> pictures;
    for (int member = 0; member < kMembers; ++member)
    {
        const auto bytes = largePicture (member + 1);
        ASSERT_GT (bytes.getSize(), 1000000u);
        ASSERT_LE (bytes.getSize(), 1048576u);
        pictures.push_back (server.addPicture (bytes));
        server.addUser ({"Member" + juce::String (member), "Hello", pictures.back(), {}, {}, {}, {}});
    }
    for (int i = 0; i < kPresets; ++i)
    {
        ExchangeTestServer::Preset preset;
        preset.name = "Shared " + juce::String (i);
        preset.author = "Member" + juce::String (i % kMembers);
        auto state = programState (i);
        static_cast<uint8_t*> (state.getData())[100] = (uint8_t)(i >> 8); // 256 seeds repeat
        server.addPreset (preset, state);
    }

    // One batch is sent twice, as the web access repeats a request after a time-out on a slow
    // machine: it is still one batch.
    server.injectFault (Plan::of (Fault::DropConnection).forAction ("get_files"));
    // Each reply is megabytes that the server builds before its first byte: on a busy machine, or
    // under a sanitizer, that can take longer than the tests' usual time-out, and the retries of
    // a slow reply would be as slow. Slowness is no fault here.
    settings.web.timeOutMs = 120000;
    ASSERT_TRUE (manager->configure (settings));

    // About 60 MB of files: the pass takes its time on a busy machine (the limit only ends a hang;
    // the test's own time-out is shorter outside the sanitizers).
    ASSERT_TRUE (manager->startSync());
    ASSERT_TRUE (waitUntil ([&] { return recorder.finished == 1 && !manager->isSyncRunning(); }, 1200000));
    EXPECT_EQ (messages.take().joinIntoString ("|"), "");
    EXPECT_EQ (liveHashes().size(), kPresets);
    for (int member = 0; member < kMembers; ++member)
    {
        juce::MemoryBlock stored;
        EXPECT_TRUE (
            getHashedFile (settings.presetsFolder, pictures[(size_t)member]).loadFileAsData (stored));
        EXPECT_EQ (stored, *server.getFile (pictures[(size_t)member]));
        EXPECT_EQ (inspect().getUserField ("Member" + juce::String (member), "image_hash"),
                   pictures[(size_t)member]);
    }

    // Every reply fit. A batch is known by the files it names: a request the web access repeats
    // after a time-out (a slow machine) names the same files and is the same batch. Each file was
    // in one batch only, so none was asked for again once it had arrived, and each batch moved the
    // progress on.
    std::map<juce::String, juce::String> batchOfFile;
    std::set<juce::String> batches;
    for (const auto& record : server.getRecords())
        if (record.action() == "get_files")
        {
            EXPECT_LT (record.replyBody.length() + 3, (int)WebAccessSettings{}.maxReplyTextBytes);
            const auto files = record.field ("file_hashs");
            batches.insert (files);
            for (const auto& file : juce::StringArray::fromTokens (files, ",", {}))
            {
                const auto [known, added] = batchOfFile.emplace (file, files);
                EXPECT_TRUE (added || known->second == files) << file << " was asked for in two batches";
            }
        }
    EXPECT_EQ ((int)batchOfFile.size(), kPresets + kMembers);
    EXPECT_GE ((int)batches.size(), kPresets / 50 + kMembers / 5);

    std::vector<int> firsts;
    for (const auto& status : recorder.getStatuses())
        if (status.startsWith ("Get file "))
        {
            EXPECT_TRUE (status.endsWith ("/" + juce::String (kPresets + kMembers)));
            firsts.push_back (status.fromFirstOccurrenceOf ("Get file ", false, false).getIntValue());
        }
    EXPECT_EQ (firsts.size(), batches.size());
    EXPECT_TRUE (std::adjacent_find (firsts.begin(), firsts.end(), std::greater_equal<int>()) ==
                 firsts.end());
    EXPECT_GT (firsts.back(), kPresets);
}

// A batch the service refuses, or whose reply is larger than the client takes, is asked for again
// in halves, down to one file; a file too large on its own is skipped and named, the rest comes in.
TEST_F (SyncTransferConcurrent, ARefusedOrTooLargeBatchIsSplitDownToOneFile)
{
    settings.web.maxReplyTextBytes = size_t{1} << 20;
    ASSERT_TRUE (manager->configure (settings));
    std::vector<juce::String> hashes;
    juce::String huge;
    for (int i = 0; i < 30; ++i)
    {
        ExchangeTestServer::Preset preset;
        preset.name = i == 7 ? juce::String ("Huge") : "Small " + juce::String (i);
        preset.author = "Isolde";
        // A file of 900 kB: its line alone outgrows the reply limit.
        const auto bytes = i == 7 ? juce::MemoryBlock (900000, true) : programState (200 + i);
        hashes.push_back (server.addPreset (preset, bytes));
        if (i == 7)
            huge = hashes.back();
    }
    const auto picture = server.addPicture (pictureBytes (3));
    server.addUser ({"Isolde", "Hi", picture, {}, {}, {}, {}});
    server.injectFault (Plan::error ("Too many files at once.").forAction ("get_files"));

    ASSERT_TRUE (runPass());
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
    EXPECT_EQ (shown[0], kSkippedFiles + "the preset \"Huge\": it is too large.");
    auto expected = juce::StringArray();
    for (const auto& hash : hashes)
        if (hash != huge)
            expected.add (hash);
    expected.sort (false);
    EXPECT_EQ (liveHashes(), expected);
    EXPECT_TRUE (getHashedFile (settings.presetsFolder, picture).existsAsFile());
    EXPECT_FALSE (getHashedFile (settings.presetsFolder, huge).existsAsFile());
    int fileRequests = 0;
    for (const auto& record : server.getRecords())
        fileRequests += record.action() == "get_files" ? 1 : 0;
    EXPECT_LE (fileRequests, 2 * 31);
}

// Another process keeps the library locked through the whole pass: the pass waits for it once
// (not once per statement), says once that the library is locked, and changes nothing.
TEST_F (SyncTransferConcurrent, ALibraryLockedByAnotherProcessCostsOneWaitAndOneMessage)
{
    const auto waiting = saveShared (1, "Waiting");
    ExchangeTestServer::Preset remote;
    remote.name = "Remote";
    remote.author = "Isolde";
    server.addPreset (remote, programState (80));
    const auto before = liveHashes();

    sqlite3* other = nullptr;
    ASSERT_EQ (sqlite3_open_v2 (getDatabaseFile (settings.presetsFolder).getFullPathName().toRawUTF8(),
                                &other, SQLITE_OPEN_READWRITE, nullptr),
               SQLITE_OK);
    ASSERT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    const bool ended = runPass();
    sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close (other);

    ASSERT_TRUE (ended);
    const auto said = messages.take();
    ASSERT_EQ (said.size(), 1) << said.joinIntoString ("|");
    EXPECT_TRUE (said[0].startsWith (juce::String (Database::kLockedTitle) + "\n")) << said[0];
    EXPECT_EQ (liveHashes(), before);
    EXPECT_EQ (inspect().countQueuedRequests(), 2);
    EXPECT_TRUE (inspect().presetExists (waiting));
}

// ---- hostile replies -----------------------------------------------------------------------------

struct HostileCase
{
    const char* name;
    std::function<void (ExchangeTestServer&, const juce::String& missingHash)> inject;
    juce::String message; // what the user sees (its beginning)
};

class SyncHostileConcurrent : public ::testing::TestWithParam<HostileCase>, public SyncFixture
{
public:
    SyncHostileConcurrent()
    {
        // A smaller reply limit keeps the oversized replies small (and quick under sanitizers).
        settings.web.maxReplyTextBytes = size_t{1} << 20;
        EXPECT_TRUE (manager->configure (settings));
        makeLibrary ({{.hash = testHash (1), .name = "Local One", .author = "Wren"}});
        signIn();
    }
};

// Each hostile reply leaves the live tables as they were and names the problem;
// nothing is written outside the presets folder.
TEST_P (SyncHostileConcurrent, LeavesTheLibraryWhole)
{
    ExchangeTestServer::Preset remote;
    remote.name = "Remote";
    remote.author = "Isolde";
    const auto missing = server.addPreset (remote, programState (30));
    GetParam().inject (server, missing);

    const auto before = liveHashes();
    ASSERT_TRUE (runPass());

    const auto shown = messages.take();
    EXPECT_TRUE (std::any_of (shown.begin(), shown.end(),
                              [] (const juce::String& text) { return text.startsWith (GetParam().message); }))
        << shown.joinIntoString ("|");
    EXPECT_EQ (liveHashes(), before);
    EXPECT_EQ (inspect().getPreset (testHash (1)).name, "Local One");
    EXPECT_EQ (recorder.finished, 1);
    EXPECT_FALSE (getHashedFile (settings.presetsFolder, missing).existsAsFile());
    EXPECT_FALSE (scratch.get().getChildFile ("etc").exists());
    EXPECT_TRUE (settings.presetsFolder.findChildFiles (juce::File::findFiles, true, "*.dat").isEmpty());
}

const std::vector<HostileCase> kHostileCases{
    {"WrongPresetLine",
     [] (ExchangeTestServer& s, const juce::String&)
     {
         s.injectFault (Plan::rawText ("OK\n" + ExchangeTestServer::encodeBase64Url ("other", 5))
                            .forAction ("get_files"));
     },
     kCorruptPreset},
    {"MissingUsersSection",
     [] (ExchangeTestServer& s, const juce::String& hash)
     {
         s.injectFault (Plan::rawText ("OK\n0%23table%3Apresets%23hash%23name\n" + hash + "%23Remote")
                            .forAction ("get_db"));
     },
     kCorruptData},
    {"MissingPresetsSection",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::rawText ("OK\n0%23table%3Ausers%23name\nIsolde").forAction ("get_db")); },
     kCorruptData},
    {"PathLikeHashesAndExtraLinesThenACorruptFile",
     [] (ExchangeTestServer& s, const juce::String& hash)
     {
         s.injectFault (Plan::rawText ("OK\n0%23table%3Apresets%23hash%23name\n..%2F..%2Fetc%2Fx%23Evil\n" +
                                       hash + "%23Remote%23extra\n" + hash +
                                       "%23Remote\n0%23table%3Ausers%23name%23image_hash\n"
                                       "Isolde%23..%2F..%2Fetc%2Fpicture")
                            .forAction ("get_db"));
         s.injectFault (Plan::rawText ("OK\n" + ExchangeTestServer::encodeBase64Url ("x", 1) + "\nextra line")
                            .forAction ("get_files"));
     },
     kCorruptPreset},
    // A catalogue without a single preset would empty the library: a broken answer.
    {"CatalogueWithoutRows",
     [] (ExchangeTestServer& s, const juce::String&)
     {
         s.injectFault (Plan::rawText ("OK\n0%23table%3Apresets%23hash%23name\n0%23table%3Ausers%23name")
                            .forAction ("get_db"));
     },
     kCorruptData},
    {"EveryRowRefused",
     [] (ExchangeTestServer& s, const juce::String& hash)
     {
         s.injectFault (
             Plan::rawText ("OK\n0%23table%3Apresets%23hash%23name\n" + hash +
                            "%23Remote%23extra\nnot-a-hash%23Bad\n0%23table%3Ausers%23name\nIsolde")
                 .forAction ("get_db"));
     },
     kCorruptData},
    // One file whose reply is too large on its own is skipped and named.
    {"OversizedFiles",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::sized (Fault::OversizedLine, size_t{2} << 20).forAction ("get_files"), -1); },
     kSkippedFiles + "the preset \"Remote\": it is too large."},
    {"HoldWithoutEnd",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::hold (1000).forAction ("get_db")); },
     kStillBusy},
    {"ServiceError",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::error ("Down for maintenance.").forAction ("get_db")); },
     "Error\nDown for maintenance."},
    {"DroppedConnection",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::of (Fault::DropConnection).forAction ("get_files"), -1); },
     kNoConnection},
    {"BrokenCheck",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::of (Fault::WrongCheck).forAction ("get_db"), -1); },
     kCorruptData},
};

INSTANTIATE_TEST_SUITE_P (Replies, SyncHostileConcurrent, ::testing::ValuesIn (kHostileCases),
                          [] (const auto& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
