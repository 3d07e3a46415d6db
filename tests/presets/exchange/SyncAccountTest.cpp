// The synchronisation pass's outline and its account steps against the local exchange server. The
// pass runs on its own thread beside the test's: the suites carry "Concurrent" in their names.

#include "presets/PictureTestSupport.h"
#include "presets/SyncTestSupport.h"

#include "presets/exchange/AccountTexts.h"

namespace tw::test
{
namespace
{

const juce::String kInvalidAddress{"Error\nSorry, this is not a valid email address."};
const juce::String kCorrupt{
    "Error\nData from server is corrupt.\n\nPlease try again or contact Quorvinta support."};

// ---- the texts ---------------------------------------------------------------------------------

TEST (AccountTexts, EmailAddressRules)
{
    const std::vector<std::pair<const char*, bool>> cases{
        {"wren@example.org", true},
        {"first.last+tag@mail.example.co.uk", true},
        {"\"a b\"@example.org", true},
        {"\"a\\\"b\".c@example.org", true},
        {"a.\"quoted\"@example.org", true},
        {"no-at-sign.example.org", false},
        {"nothing-after@", false},
        {"nodot@example", false},
        {"two@dots..org", false},
        {"lead@.dot.org", false},
        {"space in@example.org", false},
        {"dotend.@example.org", false},
        {"@example.org", false},
        {"a@b@example.org", false},
        {"a\"b@example.org", false},
        {"\"unclosed@example.org", false},
        {"\"q\"x@example.org", false},
        {"caf\xc3\xa9@example.org", false},
        {"semi;colon@example.org", false},
    };
    for (const auto& [address, valid] : cases)
        EXPECT_EQ (isValidEmailAddress (juce::String::fromUTF8 (address)), valid) << address;
}

TEST (AccountTexts, UserNamesAndPresetNames)
{
    EXPECT_TRUE (isValidUserName ("Wren (2)-x"));
    for (const auto* bad : {"", "O'Neil", "two\nlines", "tab\there", "a;b", "0123456789012345678901234"})
        EXPECT_FALSE (isValidUserName (bad)) << bad;
    EXPECT_EQ (filterPresetName ("  It's a \"Sweep\"; 100%  "), "Its a Sweep 100");
    EXPECT_EQ (filterPresetName ("abcdefghijklmnopqrstuvwxyz").length(), 24);
}

// ---- the pass ----------------------------------------------------------------------------------

struct SyncAccountConcurrent : ::testing::Test, SyncFixture
{
    SyncAccountConcurrent() { makeLibrary(); }
};

TEST_F (SyncAccountConcurrent, FirstPassOfAnEmptyAccountBringsTheCommunityLibrary)
{
    signIn();
    ExchangeTestServer::Preset shared;
    shared.name = "Community Sweep";
    shared.author = "Isolde";
    shared.createdOn = "2014-02-03";
    shared.verified = true;
    const auto presetBytes = programState (11);
    const auto hash = server.addPreset (shared, presetBytes);
    const auto picture = pictureBytes (3);
    const auto pictureHash = server.addPicture (picture);
    server.addUser ({"Isolde", "Hello there", pictureHash, "example.org/isolde", {}, {}, {}});

    ASSERT_TRUE (runPass());

    EXPECT_EQ (recorder.getStatuses(),
               juce::StringArray ({"", "Contact server", "Upload queue", "Download library", "Parse data",
                                   "Download files", "Get file 1/2", "Finalize"}));
    EXPECT_EQ (recorder.started, 1);
    EXPECT_EQ (recorder.finished, 1);
    EXPECT_EQ (actions(), juce::StringArray ({"get_username", "get_db", "get_files"}));
    EXPECT_TRUE (messages.take().isEmpty());

    EXPECT_EQ (liveHashes(), juce::StringArray (hash));
    const auto row = inspect().getPreset (hash);
    EXPECT_EQ (row.name, "Community Sweep");
    EXPECT_EQ (row.author, "Isolde");
    EXPECT_TRUE (row.verified);
    EXPECT_EQ (inspect().getUserField ("Isolde", "teaser"), "Hello there");

    juce::MemoryBlock storedPreset, storedPicture;
    ASSERT_TRUE (getHashedFile (settings.presetsFolder, hash).loadFileAsData (storedPreset));
    EXPECT_EQ (storedPreset, presetBytes);
    ASSERT_TRUE (getHashedFile (settings.presetsFolder, pictureHash).loadFileAsData (storedPicture));
    EXPECT_EQ (storedPicture, picture);

    EXPECT_EQ (manager->getUserName(), "Wren");
    EXPECT_EQ (preference (kUsernameKey), "Wren");
    EXPECT_EQ (manager->getEmail(), kEmail);

    // A second pass has every file: it asks for none.
    server.clearRecords();
    ASSERT_TRUE (runPass());
    EXPECT_EQ (actions(), juce::StringArray ({"get_username", "get_db"}));
}

// A community picture that arrives damaged is left out as any picture that does not decode is,
// and the pass goes on with everything else.
TEST_F (SyncAccountConcurrent, DamagedCommunityPicturesAreLeftOut)
{
    signIn();
    ExchangeTestServer::Preset shared;
    shared.name = "Community Sweep";
    shared.author = "Isolde";
    const auto hash = server.addPreset (shared, programState (12));
    const auto good = server.addPicture (pictureBytes (4));
    server.addUser ({"Isolde", "", good, "", {}, {}, {}});
    juce::StringArray damagedHashes;
    for (const auto& [name, bytes] : damagedPictures())
    {
        damagedHashes.add (server.addPicture (bytes));
        server.addUser ({name, "", damagedHashes[damagedHashes.size() - 1], "", {}, {}, {}});
    }

    ASSERT_TRUE (runPass());

    EXPECT_TRUE (messages.take().isEmpty());
    EXPECT_EQ (recorder.finished, 1);
    EXPECT_EQ (liveHashes(), juce::StringArray (hash));
    EXPECT_TRUE (getHashedFile (settings.presetsFolder, good).existsAsFile());
    // Each damaged picture was downloaded and refused.
    juce::String requested;
    for (const auto& record : server.getRecords())
        if (record.action() == "get_files")
            requested << record.field ("file_hashs") << ",";
    for (const auto& damaged : damagedHashes)
    {
        EXPECT_TRUE (requested.contains (damaged)) << damaged;
        EXPECT_FALSE (getHashedFile (settings.presetsFolder, damaged).exists()) << damaged;
    }
}

TEST_F (SyncAccountConcurrent, WithoutAnAddressTheUserIsAskedAndTheNewsletterQuestionFollows)
{
    // Cancelled: nothing is sent and the pass ends.
    ASSERT_TRUE (runPass());
    ASSERT_EQ (host.getTextRequests().size(), 1u);
    EXPECT_EQ (host.getTextRequests()[0].title, "Enter Email Address");
    EXPECT_TRUE (host.getTextRequests()[0].defaultText.isEmpty());
    EXPECT_EQ (server.getNumRecords(), 0);
    EXPECT_EQ (recorder.finished, 1);

    // Not an address.
    host.answerText ("wren@localhost");
    ASSERT_TRUE (runPass());
    EXPECT_EQ (messages.take(), juce::StringArray (kInvalidAddress));
    EXPECT_TRUE (host.getConfirmations().empty());

    // An address, typed with capitals: checked, asked about and sent in lower case.
    host.answerText ("  Wren@Example.ORG ");
    ASSERT_TRUE (runPass());
    const auto questions = host.getConfirmations();
    ASSERT_EQ (questions.size(), 1u);
    EXPECT_EQ (questions[0]->title, "Quorvinta Newsletter");
    EXPECT_TRUE (questions[0]->yesNo);
    ASSERT_NE (questions[0]->firstEvent, nullptr);
    EXPECT_EQ (questions[0]->firstEvent->id, EventId::NewsletterYes);
    EXPECT_EQ (questions[0]->secondEvent->id, EventId::NewsletterNo);
    EXPECT_EQ (questions[0]->secondEvent->getString(), "wren@example.org");
    EXPECT_EQ (server.getNumRecords(), 0); // the address is only sent with the answer
    EXPECT_TRUE (manager->getEmail().isEmpty());

    // The dialog posts the answer: a worker sends it while the message thread goes on.
    const auto before = juce::Time::getMillisecondCounter();
    dispatcher.post (*questions[0]->secondEvent, true);
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 100u);
    ASSERT_TRUE (waitUntil ([&] { return preference (kPendingRequestMailKey).isNotEmpty(); }, 10000));
    EXPECT_EQ (preference (kPendingRequestMailKey), "wren@example.org");
    ASSERT_EQ (server.getPendingConfirmations().size(), 1u);
    EXPECT_EQ (server.getPendingConfirmations()[0].subscribe, "no");
    bool thanked = false;
    EXPECT_TRUE (waitUntil (
        [&]
        {
            thanked = thanked ||
                      messages.take().contains (
                          "Thanks\nAn email has been sent to the email address you entered. Please click "
                          "on the verification link in that email to proceed.");
            return thanked;
        },
        2000));
}

TEST_F (SyncAccountConcurrent, APendingAddressIsCheckedWithTheService)
{
    ASSERT_TRUE (Preferences (settings.preferencesFile).write (kPendingRequestMailKey, kEmail));
    server.addAccount (kEmail, "Wren", false);

    // Not confirmed yet: the question names the address and offers it again.
    ASSERT_TRUE (runPass());
    EXPECT_EQ (actions(), juce::StringArray ("unlocked"));
    ASSERT_EQ (host.getTextRequests().size(), 1u);
    EXPECT_TRUE (host.getTextRequests()[0].prompt.contains ("this address: wren@example.org\n\n"));
    EXPECT_EQ (host.getTextRequests()[0].defaultText, kEmail);
    EXPECT_TRUE (preference (kMailKey).isEmpty());

    // Confirmed: it becomes the account's address and the pass goes on.
    server.confirmEmail (kEmail);
    server.clearRecords();
    ASSERT_TRUE (runPass());
    EXPECT_EQ (preference (kMailKey), kEmail);
    EXPECT_EQ (manager->getEmail(), kEmail);
    EXPECT_EQ (actions(), juce::StringArray ({"unlocked", "get_username", "get_db"}));

    // Found once, it is not asked for again.
    server.clearRecords();
    ASSERT_TRUE (runPass());
    EXPECT_EQ (actions()[0], "get_username");
}

TEST_F (SyncAccountConcurrent, AUserNameIsAskedForOnlyWhenSharedPresetsWaitForOne)
{
    signIn ({});
    server.addAccount ("other@example.org", "Taken", true);
    server.addAccount ("third@example.org", "Also Taken", true);

    // No shared preset without an author: no question, the name stays empty.
    ASSERT_TRUE (runPass());
    EXPECT_TRUE (host.getTextRequests().empty());
    EXPECT_TRUE (manager->getUserName().isEmpty());

    // A shared preset of the user's: asked until the service takes a name.
    insertPresets (inspect(), {{.hash = testHash (1), .name = "Mine", .isPrivate = "0"}});
    for (const auto* answer : {"Taken", "Also Taken", "Fresh Name"})
        host.answerText (answer);
    ASSERT_TRUE (runPass());
    const auto questions = host.getTextRequests();
    ASSERT_EQ (questions.size(), 3u);
    EXPECT_EQ (questions[0].title, "Set Username");
    EXPECT_EQ (questions[0].prompt, "Please set a username:");
    EXPECT_EQ (questions[0].maximumLength, 24);
    for (size_t i : {1u, 2u})
        EXPECT_EQ (questions[i].prompt,
                   "Sorry, the username already exists.\n\nPlease set a different username:");
    EXPECT_EQ (manager->getUserName(), "Fresh Name");
    EXPECT_EQ (preference (kUsernameKey), "Fresh Name");
    EXPECT_EQ (server.getAccount (kEmail)->userName, "Fresh Name");
}

TEST_F (SyncAccountConcurrent, AUserNameTheServiceSendsIsCheckedBeforeItIsStored)
{
    signIn();
    ASSERT_TRUE (Preferences (settings.preferencesFile).write (kUsernameKey, "Wren"));
    server.injectFault (
        ExchangeTestServer::FaultPlan::rawText ("OK\nEvil%0AName%27%3B").forAction ("get_username"));
    ASSERT_TRUE (runPass());
    EXPECT_EQ (messages.take(), juce::StringArray (kCorrupt));
    EXPECT_EQ (manager->getUserName(), "Wren");
    EXPECT_EQ (preference (kUsernameKey), "Wren");
    EXPECT_EQ (actions(), juce::StringArray ("get_username"));
}

// The user points the plug-in at a service through the preferences; the built-in address is
// used otherwise.
TEST_F (SyncAccountConcurrent, TheExchangeUrlPreferenceChoosesTheService)
{
    signIn();
    auto elsewhere = settings;
    elsewhere.web.url = "https://exchange.invalid/connect/v1.py";
    manager = std::make_unique<PresetManager> (dispatcher, host, elsewhere);
    manager->attachListener (&recorder);
    ASSERT_TRUE (Preferences (settings.preferencesFile).write (kExchangeUrlKey, server.getUrl()));
    ASSERT_TRUE (runPass());
    EXPECT_EQ (actions(), juce::StringArray ({"get_username", "get_db"}));
    EXPECT_TRUE (messages.take().isEmpty());
}

// Unloading the plug-in during a long reply: the manager's destructor stops the pass at once
// (nothing is killed), and the pass still reports its end.
TEST_F (SyncAccountConcurrent, StoppingDuringASlowReplyReturnsWithinASecond)
{
    signIn();
    server.injectFault (ExchangeTestServer::FaultPlan::delayed (ExchangeTestServer::Fault::SlowReply, 20000)
                            .forAction ("get_db"));
    ASSERT_TRUE (manager->startSync());
    ASSERT_TRUE (waitUntil ([&] { return actions().contains ("get_db"); }, 10000));
    juce::Thread::sleep (50);

    const auto before = juce::Time::getMillisecondCounter();
    manager->detachListener (&recorder);
    manager->attachListener (&recorder);
    manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounter() - before, 1000u);
    EXPECT_EQ (recorder.finished, 1);
    EXPECT_TRUE (messages.take().isEmpty()); // an aborted request shows nothing
    manager = std::make_unique<PresetManager> (dispatcher, host, settings); // for the fixture's teardown
}

} // namespace
} // namespace tw::test
