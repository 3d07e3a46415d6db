// Changes the service refuses against a service that knows only what it lists: the factory
// presets the plug-in carries are unknown to it. A refusal is said once and never keeps the pass
// from bringing the catalogue in. The pass runs on its own thread: "Concurrent" suites.

#include "presets/SyncTestSupport.h"

#include "product/factory/EmbeddedFactoryArchive.h"

namespace tw::test
{
namespace
{

const juce::String kSetAside{"Error\nThese changes cannot be uploaded and have been set aside:\n"};
const juce::String kUnknownPreset{": the server refused it (\"unknown preset\")."};

// A signed-in user whose library holds the factory presets, which the service does not list.
struct FactoryLibrary : SyncFixture
{
    FactoryLibrary() : SyncFixture (getEmbeddedFactoryArchive())
    {
        signIn();
        openLibrary();
        const auto hashes = liveHashes();
        EXPECT_FALSE (hashes.isEmpty());
        factory = inspect().getPreset (hashes[0]);
        EXPECT_TRUE (factory.name.isNotEmpty());
    }

    // A new preset of the community on the service.
    juce::String addCommunityPreset (int seed)
    {
        ExchangeTestServer::Preset preset;
        preset.name = "Community " + juce::String (seed);
        preset.author = "Isolde";
        return server.addPreset (preset, programState (100 + seed));
    }

    PresetRecord factory;
};

struct RefusedChange
{
    const char* name;
    const char* kind;
    std::function<bool (PresetManager&, const PresetRecord&)> make;
    // How the message names it.
    std::function<juce::String (const PresetRecord&)> describe;
    // Whether the library still shows it.
    std::function<bool (Database&, const PresetRecord&)> isShown;
};

void PrintTo (const RefusedChange& change, std::ostream* os)
{
    *os << change.name;
}

class SyncRefusalConcurrent : public ::testing::TestWithParam<RefusedChange>, public FactoryLibrary
{
};

// The change is refused in every pass: named once, in the first, with the service's answer;
// offered again quietly in each later one; kept in the library all along; and every pass brings
// the community's new presets in, and sends the changes queued after it.
TEST_P (SyncRefusalConcurrent, IsNamedOnceAndNeverHoldsUpTheCatalogue)
{
    const auto& change = GetParam();
    ASSERT_TRUE (change.make (*manager, factory));
    dispatcher.post (StringEvent (EventId::ProfileTeaserChanged, "Hello"), false);

    for (int pass = 1; pass <= 3; ++pass)
    {
        SCOPED_TRACE (pass);
        const auto community = addCommunityPreset (pass);
        server.clearRecords();
        ASSERT_TRUE (runPass());

        const auto shown = messages.take();
        EXPECT_EQ (shown.joinIntoString ("|"),
                   pass == 1 ? kSetAside + change.describe (factory) + kUnknownPreset : juce::String());
        EXPECT_EQ (uploadedKinds().joinIntoString (","),
                   pass == 1 ? juce::String (change.kind) + ",set_user_info" : juce::String (change.kind));
        EXPECT_TRUE (inspect().presetExists (community));
        EXPECT_TRUE (getHashedFile (settings.presetsFolder, community).existsAsFile());
        EXPECT_EQ (inspect().countQueuedRequests(), 0);
        EXPECT_EQ (inspect().countSetAsideRequests(), 1);
        EXPECT_TRUE (change.isShown (inspect(), factory));
    }
    EXPECT_EQ (server.getUser ("Wren")->teaser, "Hello");
}

const std::vector<RefusedChange> kRefusedChanges{
    {"Rating", "set_rating",
     [] (PresetManager& m, const PresetRecord& p) { return m.setPresetRating (p.hash, 4); },
     [] (const PresetRecord& p) { return "the rating of the preset \"" + p.name + "\""; },
     [] (Database& db, const PresetRecord& p) { return db.getPreset (p.hash).userRating == 4; }},
    {"Tag", "set_tag", [] (PresetManager& m, const PresetRecord& p) { return m.setPresetTag (p.hash, 5); },
     [] (const PresetRecord& p) { return "the tag of the preset \"" + p.name + "\""; },
     [] (Database& db, const PresetRecord& p) { return db.getPreset (p.hash).userTag == 5; }},
    {"Sharing", "set_public",
     [] (PresetManager& m, const PresetRecord& p) { return m.setPresetPrivate (p.hash, !p.isPrivate); },
     [] (const PresetRecord& p)
     { return (p.isPrivate ? "sharing the preset \"" : "making private the preset \"") + p.name + "\""; },
     [] (Database& db, const PresetRecord& p) { return db.getPreset (p.hash).isPrivate != p.isPrivate; }},
    {"Deleting", "delete", [] (PresetManager& m, const PresetRecord& p) { return m.deletePreset (p.hash); },
     [] (const PresetRecord& p) { return "deleting the preset " + p.hash; },
     [] (Database& db, const PresetRecord& p) { return !db.presetExists (p.hash); }},
};

INSTANTIATE_TEST_SUITE_P (Changes, SyncRefusalConcurrent, ::testing::ValuesIn (kRefusedChanges),
                          [] (const auto& info) { return std::string (info.param.name); });

struct SyncRefusedAgainConcurrent : ::testing::Test, FactoryLibrary
{
};

// A newer rating replaces the one set aside: it is a change of its own, named once when it is
// refused too, and quiet after that.
TEST_F (SyncRefusedAgainConcurrent, ANewerRatingIsNamedOnceInItsTurn)
{
    const auto named = kSetAside + "the rating of the preset \"" + factory.name + "\"" + kUnknownPreset;
    for (const int rating : {4, 2})
    {
        ASSERT_TRUE (manager->setPresetRating (factory.hash, rating));
        for (int pass = 0; pass < 2; ++pass)
        {
            SCOPED_TRACE (juce::String (rating) + " " + juce::String (pass));
            server.clearRecords();
            ASSERT_TRUE (runPass());
            EXPECT_EQ (messages.take().joinIntoString ("|"), pass == 0 ? named : juce::String());
            EXPECT_TRUE (actions().contains ("get_db"));
            EXPECT_EQ (inspect().countSetAsideRequests(), 1);
            EXPECT_EQ (inspect().getPreset (factory.hash).userRating, rating);
        }
    }
}

} // namespace
} // namespace tw::test
