/*
 * Checks the request queue kept in the library database. enqueueRequest stores a request in
 * queue_2 and applies it to the live catalogue tables at once. Other calls supersede, set aside,
 * rename and delete queued requests, and getQueuedRequest reads them by position in rowid order.
 * The tests with identical twins, reused row numbers, renames and compaction show that a sent
 * request is found by more than its row id. Further tests cover removing the retired set_name kind
 * when the library opens, replaying the queue onto a downloaded catalogue before the swap, and
 * texts that must round-trip unchanged.
 */
#include "presets/ManagerTestSupport.h"

namespace tw
{
namespace
{

using test::DatabaseFixture;
using test::testHash;

// Reads the raw columns of the queue row at a position in rowid order. An offset past the end
// leaves the array empty.
juce::StringArray queueRow (Database& db, int offset)
{
    juce::StringArray row;
    db.execute ("SELECT " + columnList (SchemaTable::queue2) +
                    " FROM queue_2 ORDER BY rowid LIMIT 1 OFFSET ?;",
                {offset},
                [&row] (const juce::StringArray& columns)
                {
                    row = columns;
                    return false;
                });
    return row;
}

// Builds a new_preset request with a fixed date and version "1"; without a parent argument the
// parent pair is empty.
QueuedRequest newPreset (const juce::String& hash, const juce::String& name, const juce::String& parent = {})
{
    return QueuedRequest::make (
        RequestKind::newPreset, hash,
        {{"name", name}, {"parent_hash", parent}, {"created_on", "2020-02-03"}, {"version", "1"}});
}

TEST (RequestQueue, NewPresetIsStoredInKeyOrderAndAppliedAsOwnPrivatePreset)
{
    DatabaseFixture f;
    auto& db = *f.database;
    // enqueueRequest returns 0 on success.
    ASSERT_EQ (db.enqueueRequest (newPreset (testHash (1), "Fresh", testHash (9))), 0);

    // The stored row is the kind, the subject, then the pairs sorted by key (created_on, name,
    // parent_hash, version) whatever their given order, and three empty key/value slots complete
    // the row.
    EXPECT_EQ (queueRow (db, 0).joinIntoString ("|"), "new_preset|" + testHash (1) +
                                                          "|created_on|2020-02-03|name|Fresh|parent_hash|" +
                                                          testHash (9) + "|version|1||||||");

    // Enqueuing applies the request at once: the preset exists as the user's own, with an empty
    // author, private, untagged, unrated and unverified.
    const auto record = db.getPreset (testHash (1));
    EXPECT_EQ (record.name, "Fresh");
    EXPECT_EQ (record.author, "");
    EXPECT_EQ (record.parentHash, testHash (9));
    EXPECT_EQ (record.createdOn, "2020-02-03");
    EXPECT_TRUE (record.isPrivate);
    EXPECT_EQ (record.userTag, 0);
    EXPECT_EQ (record.userRating, 0);
    EXPECT_FALSE (record.verified);
    EXPECT_EQ (record.version, 1);

    // The read request equals a freshly built one although only it carries a positive rowId, so
    // equality compares content, not the row number.
    const auto read = db.getQueuedRequest (0);
    EXPECT_EQ (read, newPreset (testHash (1), "Fresh", testHash (9)));
    EXPECT_GT (read.rowId, 0);
    EXPECT_TRUE (db.getQueuedRequest (1).isEmpty());
}

TEST (RequestQueue, EachKindChangesTheTablesItNames)
{
    DatabaseFixture f;
    auto& db = *f.database;
    db.enqueueRequest (newPreset (testHash (1), "Root"));
    db.enqueueRequest (newPreset (testHash (2), "Middle", testHash (1)));
    db.enqueueRequest (newPreset (testHash (3), "Leaf", testHash (2)));
    db.enqueueRequest (newPreset (testHash (4), "Other leaf", testHash (2)));

    // Only "1" makes a preset public; "yes" sets it private again.
    db.enqueueRequest (QueuedRequest::make (RequestKind::setPublic, testHash (1), {{"value", "1"}}));
    EXPECT_FALSE (db.getPreset (testHash (1)).isPrivate);
    db.enqueueRequest (QueuedRequest::make (RequestKind::setPublic, testHash (1), {{"value", "yes"}}));
    EXPECT_TRUE (db.getPreset (testHash (1)).isPrivate);

    db.enqueueRequest (QueuedRequest::make (RequestKind::setTag, testHash (1), {{"value", "rhythmic"}}));
    db.enqueueRequest (QueuedRequest::make (RequestKind::setRating, testHash (1), {{"value", "4"}}));
    // applyRequest changes the tables without queuing, so it is not among the 14 counted at the
    // end.
    db.applyRequest (QueuedRequest::make (RequestKind::changeAuthor, testHash (1), {{"value", "me"}}),
                     CatalogueTables::live);
    const auto root = db.getPreset (testHash (1));
    EXPECT_EQ (root.userTag, static_cast<int> (PresetTag::rhythmic));
    EXPECT_EQ (root.userRating, 4);
    EXPECT_EQ (root.author, "me");

    // Deleting relinks the children to the deleted preset's parent, or to none.
    db.enqueueRequest (QueuedRequest::make (RequestKind::deletePreset, testHash (2)));
    EXPECT_FALSE (db.presetExists (testHash (2)));
    EXPECT_EQ (db.getPreset (testHash (3)).parentHash, testHash (1));
    EXPECT_EQ (db.getPreset (testHash (4)).parentHash, testHash (1));
    db.enqueueRequest (QueuedRequest::make (RequestKind::deletePreset, testHash (1)));
    // Deleting the root as well leaves its former grandchild with no parent.
    EXPECT_EQ (db.getPreset (testHash (3)).parentHash, "");

    // A profile field creates the user's row when missing, then only updates it.
    db.enqueueRequest (QueuedRequest::make (RequestKind::setUserInfo, "me", {{"teaser", "It's mine"}}));
    db.enqueueRequest (QueuedRequest::make (RequestKind::setUserInfo, "me", {{"website", "example.com/me"}}));
    // Two profile fields produce one users row.
    EXPECT_EQ (db.queryValue ("SELECT COUNT(*) FROM users_4;"), "1");
    EXPECT_EQ (db.getUserField ("me", "teaser"), "It's mine");
    EXPECT_EQ (db.getUserField ("me", "website"), "example.com/me");
    // getUserField reads only profile fields, and an unknown user reads as empty.
    EXPECT_EQ (db.getUserField ("me", "name"), "") << "not a profile field";
    EXPECT_EQ (db.getUserField ("nobody", "teaser"), "");

    // Unknown kinds and columns are queued but change nothing.
    const auto before =
        db.queryValue ("SELECT group_concat(hash || name || private || user_tag) FROM presets_4;");
    db.enqueueRequest (QueuedRequest::make ("set_colour", testHash (3), {{"value", "red"}}));
    db.enqueueRequest (QueuedRequest::make (RequestKind::setUserInfo, "me", {{"name", "someone else"}}));
    EXPECT_EQ (db.queryValue ("SELECT group_concat(hash || name || private || user_tag) FROM presets_4;"),
               before);
    EXPECT_EQ (db.getUserField ("me", "teaser"), "It's mine");
    EXPECT_EQ (db.queryValue ("SELECT COUNT(*) FROM users_4 WHERE name = 'me';"), "1");

    // There are 4 new presets, 2 publicity, 1 tag, 1 rating, 2 deletes and 4 profile or unknown
    // requests: 14 enqueued, since unknown ones are still stored.
    EXPECT_EQ (db.countQueuedRequests(), 14);
    EXPECT_TRUE (f.messages.take().isEmpty());
}

TEST (RequestQueue, ANewerRequestSupersedesWaitingOnesOfItsKindAndSubject)
{
    DatabaseFixture f;
    auto& db = *f.database;
    const auto tag = [] (int preset, const char* word) {
        return QueuedRequest::make (RequestKind::setTag, testHash (preset), {{"value", word}});
    };
    db.enqueueRequest (newPreset (testHash (1), "One"));
    db.enqueueRequest (tag (1, "basic"));
    db.enqueueRequest (tag (2, "beat"));
    db.enqueueRequest (QueuedRequest::make (RequestKind::setRating, testHash (1), {{"value", "3"}}));
    db.enqueueRequest (QueuedRequest::make (RequestKind::deletePreset, testHash (1)));

    // This removes the waiting set_tag of preset 1 ("basic") but not preset 2's, so the newer
    // "midi" request takes its place at the end of the queue.
    db.dropSupersededRequests (tag (1, "midi"));
    db.enqueueRequest (tag (1, "midi"));

    juce::StringArray kinds;
    for (int i = 0; i < db.countQueuedRequests(); ++i)
    {
        const auto request = db.getQueuedRequest (i);
        // Each entry is kind:first four characters of the subject:value, for one compact
        // comparison.
        kinds.add (request.kind + ":" + request.subject.substring (0, 4) + ":" + request.getPair ("value"));
    }
    const auto h1 = testHash (1).substring (0, 4), h2 = testHash (2).substring (0, 4);
    EXPECT_EQ (kinds.joinIntoString (" "), "new_preset:" + h1 + ": set_tag:" + h2 + ":beat set_rating:" + h1 +
                                               ":3 delete:" + h1 + ": set_tag:" + h1 + ":midi");

    // A pattern without pairs matches only rows without pairs.
    db.dropSupersededRequests (QueuedRequest::make (RequestKind::deletePreset, testHash (1)));
    // This pattern has no pairs, so the set_rating row with a value survives, and only the delete
    // was removed: 5 - 1 = 4.
    db.dropSupersededRequests (QueuedRequest::make (RequestKind::setRating, testHash (1)));
    EXPECT_EQ (db.countQueuedRequests(), 4);
}

// An accepted request leaves the queue once, and nothing else goes in its place: not an
// identical twin, not the newer request that was given its freed row number.
TEST (RequestQueue, AnAcceptedRequestIsDeletedAndNothingElse)
{
    DatabaseFixture f;
    auto& db = *f.database;
    // Two identical rows, and one whose value holds LIKE's wildcards.
    const auto teaser = QueuedRequest::make (RequestKind::setUserInfo, "me", {{"teaser", "50% off_"}});
    db.enqueueRequest (teaser);
    db.enqueueRequest (teaser);
    db.enqueueRequest (QueuedRequest::make (RequestKind::setUserInfo, "me", {{"teaser", "50X offY"}}));

    const auto accepted = db.getQueuedRequest (0);
    ASSERT_EQ (accepted, teaser);
    // Only the first of the twins goes. The "50% off_" value does not match "50X offY" as a LIKE
    // pattern would.
    EXPECT_EQ (db.deleteSentRequest (accepted), 0);
    EXPECT_EQ (db.countQueuedRequests(), 2);
    EXPECT_EQ (db.getQueuedRequest (0), teaser);
    EXPECT_EQ (db.getQueuedRequest (1).getPair ("teaser"), "50X offY");

    // While "beat" is being sent the user picks another tag: the newer request replaces the
    // waiting one and SQLite hands it the freed row number.
    const auto tag = [] (const char* word) {
        return QueuedRequest::make (RequestKind::setTag, testHash (1), {{"value", word}});
    };
    db.enqueueRequest (tag ("beat"));
    const auto sending = db.getQueuedRequest (2);
    db.dropSupersededRequests (tag ("midi"));
    db.enqueueRequest (tag ("midi"));
    // The superseding "midi" request now holds the same row number as the "beat" copy being sent.
    ASSERT_EQ (db.getQueuedRequest (2).rowId, sending.rowId);

    // Deleting the sent "beat" must leave "midi" in place although their row ids match, so the
    // deletion compares content.
    EXPECT_EQ (db.deleteSentRequest (sending), 0);
    EXPECT_EQ (db.countQueuedRequests(), 3);
    EXPECT_EQ (db.getQueuedRequest (2), tag ("midi"));

    // A new preset renamed while it was being sent, waiting or set aside, is the one the service
    // took: it leaves, and nothing follows it (no request renames an uploaded preset).
    for (const bool aside : {false, true})
    {
        SCOPED_TRACE (aside ? "set aside" : "waiting");
        const auto hash = testHash (aside ? 21 : 20);
        ASSERT_EQ (db.enqueueRequest (newPreset (hash, "Sent Name")), 0);
        auto sent = db.getQueuedRequest (db.countQueuedRequests() - 1);
        if (aside)
        {
            // setAsideQueuedRequest moves the request out of the waiting queue into the set-aside
            // list, with a reason.
            ASSERT_EQ (db.setAsideQueuedRequest (sent, "its file is missing"), 0);
            sent = db.getSetAsideRequest (0);
        }
        ASSERT_EQ (sent, newPreset (hash, "Sent Name"));
        // The rename rewrites the name both in the queued or set-aside request and in the preset
        // record, while sent still holds "Sent Name".
        ASSERT_EQ (db.renameQueuedPreset (hash, "New Name"), 0);

        // The copy with the old name still removes the renamed request from wherever it waits, and
        // no rename request is left behind.
        EXPECT_EQ (db.deleteSentRequest (sent), 0);
        EXPECT_EQ (test::readQueue (db),
                   (std::vector<QueuedRequest>{
                       teaser, QueuedRequest::make (RequestKind::setUserInfo, "me", {{"teaser", "50X offY"}}),
                       tag ("midi")}));
        EXPECT_EQ (db.countSetAsideRequests(), 0);
        EXPECT_EQ (db.getPreset (hash).name, "New Name");
    }
    EXPECT_TRUE (f.messages.take().isEmpty());
}

// An earlier version queued a rename of a preset whose upload was on its way as a kind no service
// knows, and counted the service's refusals of it: opening the library removes those requests,
// waiting or set aside, with their counts, without a word; everything else stays as it was.
TEST (RequestQueue, RenameRequestsOfAnEarlierVersionAreRemovedQuietlyWhenTheLibraryOpens)
{
    DatabaseFixture f;
    auto& db = *f.database;
    const auto mine = testHash (1), other = testHash (2);
    const auto tagMine = QueuedRequest::make (RequestKind::setTag, mine, {{"value", "beat"}});
    const auto rateOther = QueuedRequest::make (RequestKind::setRating, other, {{"value", "3"}});
    ASSERT_EQ (db.enqueueRequest (newPreset (mine, "Mine")), 0);
    // The retired set_name kind has no RequestKind, so it is written straight into the table.
    ASSERT_EQ (
        db.execute (
            "INSERT INTO queue_2(key1, value1, key2, value2) VALUES('set_name', ?, 'value', 'Renamed');",
            {mine}),
        0);
    ASSERT_EQ (db.enqueueRequest (tagMine), 0);
    ASSERT_EQ (db.enqueueRequest (rateOther), 0);
    // Position 3 is rateOther, after the new preset, the set_name row and tagMine.
    ASSERT_EQ (db.setAsideQueuedRequest (db.getQueuedRequest (3), "the server refused it 3 times"), 0);
    ASSERT_EQ (db.execute ("INSERT INTO queue_aside(key1, value1, key2, value2, reason) "
                           "VALUES('set_name', ?, 'value', 'Again', 'the server refused it 3 times');",
                           {other}),
               0);
    // The counts that version kept, by a digest of each request's content.
    const auto countOf = [] (const juce::String& kind, const juce::String& subject, const juce::String& value)
    { return md5Hex (kind + "\n" + subject + "\nvalue=" + value); };
    // Refusal counts are keyed by an MD5 hex digest of "kind\nsubject\nvalue=value", as the lambda
    // builds them.
    ASSERT_EQ (db.execute (createTableStatement (SchemaTable::queueRefusals)), 0);
    for (const auto& key : {countOf ("set_name", mine, "Renamed"), countOf ("set_tag", mine, "beat"),
                            countOf ("set_name", other, "Again")})
        ASSERT_EQ (db.execute ("INSERT INTO queue_refusals(request, refusals) VALUES(?, 2);", {key}), 0);

    // A second Database opening the same files: startCatalogue finds the catalogue and drops every
    // set_name request, waiting or set aside, with its refusal count, leaving tagMine's count.
    Database opened (f.dispatcher, f.scratch.presets());
    ASSERT_EQ (opened.startCatalogue ({}), CatalogueStart::existing);
    EXPECT_EQ (test::readQueue (opened), (std::vector<QueuedRequest>{newPreset (mine, "Mine"), tagMine}));
    ASSERT_EQ (opened.countSetAsideRequests(), 1);
    EXPECT_EQ (opened.getSetAsideRequest (0), rateOther);
    EXPECT_EQ (opened.queryValue ("SELECT group_concat(request) FROM queue_refusals;"),
               countOf ("set_tag", mine, "beat"));
    EXPECT_TRUE (f.messages.take().isEmpty());
}

// Another instance on the same file deletes the request it sent and compacts the file, which
// renumbers the rows, between this instance reading its request and deleting it.
TEST (RequestQueue, AnAcceptedRequestIsFoundAfterAnotherInstanceCompactedTheFile)
{
    DatabaseFixture f;
    auto& db = *f.database;
    std::vector<QueuedRequest> requests;
    for (int i = 1; i <= 4; ++i)
    {
        requests.push_back (QueuedRequest::make (RequestKind::setRating, testHash (i), {{"value", "3"}}));
        db.enqueueRequest (requests.back());
    }
    // The instance under test holds preset 2's request, at position 1.
    const auto sending = db.getQueuedRequest (1);
    ASSERT_EQ (sending, requests[1]);

    {
        Database other (f.dispatcher, f.scratch.presets());
        ASSERT_EQ (other.deleteSentRequest (other.getQueuedRequest (0)), 0);
        ASSERT_EQ (other.executeInTransaction ({}, true), 0); // commits nothing, then compacts
    }
    // After compaction, preset 3's request sits at position 1 with the row id that sending
    // carried, so deleting by row id alone would remove the wrong request.
    ASSERT_EQ (db.getQueuedRequest (1), requests[2]);
    ASSERT_EQ (db.getQueuedRequest (1).rowId, sending.rowId) << "the rows were renumbered";

    // The deletion still finds preset 2's request, leaving those of presets 3 and 4.
    EXPECT_EQ (db.deleteSentRequest (sending), 0);
    EXPECT_EQ (test::readQueue (db), (std::vector<QueuedRequest>{requests[2], requests[3]}));
}

TEST (RequestQueue, NullColumnsReadAsEmptyTexts)
{
    DatabaseFixture f;
    auto& db = *f.database;
    ASSERT_EQ (db.execute (
                   "INSERT INTO queue_2(key1, value1, key2, value2) VALUES('set_tag', NULL, 'value', NULL);"),
               0);
    // NULL subject and value read as empty texts; the value key still counts as one pair.
    const auto request = db.getQueuedRequest (0);
    EXPECT_EQ (request.kind, "set_tag");
    EXPECT_EQ (request.subject, "");
    EXPECT_EQ (request.getPair ("value"), "");
    EXPECT_EQ (request.pairs.size(), 1u);
}

TEST (RequestQueue, ReplayOntoTheDownloadedCatalogueThenSwap)
{
    DatabaseFixture f;
    auto& db = *f.database;
    db.enqueueRequest (newPreset (testHash (1), "Mine"));
    db.enqueueRequest (QueuedRequest::make (RequestKind::setTag, testHash (2), {{"value", "beat"}}));
    db.enqueueRequest (QueuedRequest::make (RequestKind::setUserInfo, "me", {{"teaser", "hello"}}));

    // The downloaded catalogue knows preset 2 and another user.
    ASSERT_EQ (db.recreateTable (SchemaTable::presetsTemporary), 0);
    ASSERT_EQ (db.recreateTable (SchemaTable::usersTemporary), 0);
    // The downloaded catalogue is written into the temporary tables, built from a PresetRow's
    // columns and a two-column user row.
    ASSERT_EQ (db.insertRows ({{SchemaTable::presetsTemporary,
                                {test::PresetRow{.hash = testHash (2), .name = "Community"}.columns()}},
                               {SchemaTable::usersTemporary, {{"someone", "teaser"}}}}),
               0);
    EXPECT_EQ (db.readColumn (SchemaTable::presetsTemporary, "hash"), juce::StringArray (testHash (2)));
    // A column name carrying an extra statement yields nothing instead of running it.
    EXPECT_TRUE (db.readColumn (SchemaTable::presetsTemporary, "hash; DROP TABLE presets_4").isEmpty());

    {
        // The database lock is held across the replay into the temporary tables and the swap, so
        // both happen as one step.
        const Database::ScopedLock held (db);
        for (int i = 0; i < db.countQueuedRequests(); ++i)
            db.applyRequest (db.getQueuedRequest (i), CatalogueTables::temporary);
        ASSERT_EQ (db.swapInTemporaryTables(), 0);
    }
    EXPECT_FALSE (db.tableExists (SchemaTable::presetsTemporary));
    // Two presets: downloaded preset 2 plus the replayed new preset 1.
    EXPECT_EQ (db.countPresets (test::allPresets()), 2);
    EXPECT_EQ (db.getPreset (testHash (1)).name, "Mine");
    EXPECT_EQ (db.getPreset (testHash (2)).userTag, static_cast<int> (PresetTag::beat));
    EXPECT_EQ (db.getUserField ("me", "teaser"), "hello");
    // Users from the downloaded table survive the swap next to the replayed profile.
    EXPECT_EQ (db.getUserField ("someone", "teaser"), "teaser");
    EXPECT_EQ (db.countQueuedRequests(), 3) << "the requests wait for their upload";

    // Without a downloaded catalogue the swap changes nothing.
    EXPECT_NE (db.swapInTemporaryTables(), 0);
    EXPECT_EQ (db.countPresets (test::allPresets()), 2);
    // The failed swap left a message, unlike every other test here.
    EXPECT_FALSE (f.messages.take().isEmpty());
}

TEST (RequestQueue, HostileTextsAreStoredAndReadBackUnchanged)
{
    DatabaseFixture f;
    auto& db = *f.database;
    // Quotes, SQL fragments, control and multi-byte characters, a text over 10 kB, and one cut at
    // a NUL.
    const juce::String hostile[] = {
        "It's \"quoted\" ''twice''",
        "'; DROP TABLE presets_4; --",
        "x'); DELETE FROM queue_2; INSERT INTO users_4(name) VALUES('y",
        juce::String::fromUTF8 ("control \x01\x02 and multi-byte \xc3\xbc\xe2\x82\xac\xf0\x9f\x8e\xb5"),
        juce::String::repeatedString ("ab'cd\"", 1800), // over 10 kB
        // A NUL cannot be part of a text; everything up to it is stored and read back.
        juce::String::fromUTF8 ("before\0after", 12),
    };

    int preset = 0;
    for (const auto& text : hostile)
    {
        const auto hash = testHash (++preset);
        // Each text serves as a preset name and parent, a tag value, a user name and a teaser, and
        // the rename appends "!".
        db.enqueueRequest (newPreset (hash, text, text));
        db.enqueueRequest (QueuedRequest::make (RequestKind::setTag, hash, {{"value", text}}));
        db.enqueueRequest (QueuedRequest::make (RequestKind::setUserInfo, text, {{"teaser", text}}));
        db.renameQueuedPreset (hash, text + "!");

        const auto record = db.getPreset (hash);
        EXPECT_EQ (record.name, text + "!");
        EXPECT_EQ (record.parentHash, text);
        // A tag that names no PresetTag is stored raw in user_tag.
        EXPECT_EQ (db.queryValue ("SELECT user_tag FROM presets_4 WHERE hash = ?;", {hash}), text);
        EXPECT_EQ (db.getUserField (text, "teaser"), text);
        EXPECT_EQ (db.getQueuedRequest (db.countQueuedRequests() - 1).getPair ("teaser"), text);
        // Three rows back is the new_preset request, whose name pair the rename rewrote.
        EXPECT_EQ (db.getQueuedRequest (db.countQueuedRequests() - 3).getPair ("name"), text + "!");
        // The renamed name contains the text, so a name search finds exactly that preset.
        EXPECT_EQ (
            db.countPresets (PresetFilterState{.approvalFilter = ApprovalFilter::all, .nameSearch = text}),
            1);
    }

    // Three requests are queued per text; renameQueuedPreset adds none.
    constexpr int kinds = 3;
    const int stored = static_cast<int> (std::size (hostile));
    for (auto table : {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2, SchemaTable::info})
        EXPECT_TRUE (db.tableExists (table));
    EXPECT_EQ (db.countQueuedRequests(), kinds * stored);
    EXPECT_EQ (db.countPresets (test::allPresets()), stored);
    // One users row per text, each created by its profile request.
    EXPECT_EQ (db.queryValue ("SELECT COUNT(*) FROM users_4;"), juce::String (stored));
    EXPECT_TRUE (f.messages.take().isEmpty());
}

} // namespace
} // namespace tw
