// Upload, download and replacement of the library against the local exchange server, and what
// every hostile reply leaves behind. The pass runs on its own thread: "Concurrent" suites.

#include "SyncTestSupport.h"

#include "presets/CatalogueText.h"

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
        manager->savePreset (programState (seed), name, {}, [&] (const SaveResult& r) { hash = r.hash; });
        messages.take();
        return hash;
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
    // The service never had it: after the replacement it is gone from the library too.
    EXPECT_FALSE (inspect().presetExists (gone));
}

TEST_F (SyncTransferConcurrent, ARequestTheServiceKeepsRefusingIsSetAsideAfterThreeRefusals)
{
    const auto first = saveShared (1, "Refused One", true);
    manager->setPresetTag (first, 3);
    server.injectFault (Plan::error ("No, never.").forAction ("queue"), 3);

    // Refused: the pass ends with the service's message and the request stays first.
    for (int pass = 1; pass <= 2; ++pass)
    {
        ASSERT_TRUE (runPass());
        EXPECT_EQ (messages.take(), juce::StringArray ("Error\nNo, never."));
        EXPECT_EQ (inspect().countQueuedRequests(), 3);
        EXPECT_FALSE (actions().contains ("get_db"));
    }

    // The third refusal sets it aside and the pass goes on with the next, in order.
    ASSERT_TRUE (runPass());
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 2);
    EXPECT_EQ (shown[0], "Error\nNo, never.");
    EXPECT_TRUE (shown[1].contains ("the new preset \"Refused One\": the server refused it 3 times."));
    EXPECT_EQ (inspect().countQueuedRequests(), 0);
    EXPECT_EQ (inspect().countSetAsideRequests(), 3);
    EXPECT_TRUE (actions().contains ("get_db"));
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
    ASSERT_FALSE (shown.isEmpty());
    EXPECT_TRUE (shown[shown.size() - 1].startsWith (GetParam().message)) << shown.joinIntoString ("|");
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
    {"OversizedFiles",
     [] (ExchangeTestServer& s, const juce::String&)
     { s.injectFault (Plan::sized (Fault::OversizedLine, size_t{2} << 20).forAction ("get_files"), -1); },
     kCorruptData},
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
