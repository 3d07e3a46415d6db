// Rows the program never writes, stored with NUL bytes or bytes that are no text (a library file
// cut short and padded, another program): a pass sets a waiting one aside once, by its row, with
// its reason, and sends nothing of it; no such row, waiting or listed, keeps a pass running or the
// manager's destruction waiting. The pass runs on its own thread: "Concurrent" suites.

#include "presets/SyncTestSupport.h"

#include <sqlite3.h>

#include <chrono>
#include <string>

namespace tw::test
{
namespace
{

using Plan = ExchangeTestServer::FaultPlan;
using Fault = ExchangeTestServer::Fault;

const juce::String kMalformedSetAside{"Error\nThese changes cannot be uploaded and have been set aside:\n"};

// One stored value: its bytes, bound as a text of that many bytes or as a BLOB.
struct RawValue
{
    std::string bytes;
    bool isBlob = false;
};

RawValue text (std::string bytes)
{
    return {std::move (bytes), false};
}

RawValue blob (std::string bytes)
{
    return {std::move (bytes), true};
}

std::string padded (const juce::String& start, size_t nuls)
{
    return start.toStdString() + std::string (nuls, '\0');
}

// Inserts a row through a connection of its own, every value bound with its byte count.
void insertRaw (const juce::File& databaseFile, const std::string& table,
                const std::vector<std::string>& columns, const std::vector<RawValue>& values)
{
    sqlite3* db = nullptr;
    ASSERT_EQ (
        sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READWRITE, nullptr),
        SQLITE_OK);
    std::string names, marks;
    for (size_t i = 0; i < columns.size(); ++i)
    {
        names += (i > 0 ? ", " : "") + columns[i];
        marks += i > 0 ? ", ?" : "?";
    }
    const auto sql = "INSERT INTO " + table + "(" + names + ") VALUES(" + marks + ");";
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ (sqlite3_prepare_v2 (db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg (db);
    for (size_t i = 0; i < values.size(); ++i)
    {
        const auto& value = values[i];
        const int index = static_cast<int> (i) + 1;
        const int size = static_cast<int> (value.bytes.size());
        if (value.isBlob)
            sqlite3_bind_blob (statement, index, value.bytes.data(), size, SQLITE_TRANSIENT);
        else
            sqlite3_bind_text (statement, index, value.bytes.data(), size, SQLITE_TRANSIENT);
    }
    EXPECT_EQ (sqlite3_step (statement), SQLITE_DONE) << sqlite3_errmsg (db);
    sqlite3_finalize (statement);
    sqlite3_close (db);
}

// The set-aside rows as stored: each row's value1 bytes (its subject) and reason.
std::vector<std::pair<std::string, std::string>> setAsideRows (const juce::File& databaseFile)
{
    std::vector<std::pair<std::string, std::string>> rows;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2 (databaseFile.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK)
    {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2 (db, "SELECT CAST(value1 AS BLOB), reason FROM queue_aside ORDER BY rowid;",
                                -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step (statement) == SQLITE_ROW)
            {
                const auto* subject = static_cast<const char*> (sqlite3_column_blob (statement, 0));
                rows.emplace_back (std::string (subject != nullptr ? subject : "",
                                                (size_t)sqlite3_column_bytes (statement, 0)),
                                   reinterpret_cast<const char*> (sqlite3_column_text (statement, 1)));
            }
        sqlite3_finalize (statement);
    }
    sqlite3_close (db);
    return rows;
}

// A waiting change whose stored row holds what no write of the program makes.
struct MalformedRequest
{
    const char* name;
    std::function<std::vector<RawValue> (const juce::String& hash)> values; // key1, value1, key2, ...
    const char* reason;
};

void PrintTo (const MalformedRequest& request, std::ostream* os)
{
    *os << request.name;
}

const MalformedRequest kMalformedRequests[] = {
    {"new preset hash padded with NULs",
     [] (const juce::String&)
     {
         return std::vector<RawValue>{text ("new_preset"),  text (padded ("4f5d4cc", 25)),
                                      text ("created_on"),  text ("2024-01-01"),
                                      text ("name"),        text ("Padded"),
                                      text ("parent_hash"), text (""),
                                      text ("version"),     text ("1")};
     },
     "the new preset \"Padded\": its subject holds bytes the program never writes."},
    {"new preset hash padded with NULs as a BLOB",
     [] (const juce::String&)
     {
         return std::vector<RawValue>{text ("new_preset"),  blob (padded ("4f5d4cc", 25)),
                                      text ("created_on"),  text ("2024-01-01"),
                                      text ("name"),        text ("Padded"),
                                      text ("parent_hash"), text (""),
                                      text ("version"),     text ("1")};
     },
     "the new preset \"Padded\": its subject holds bytes the program never writes."},
    {"tag subject ending in a NUL",
     [] (const juce::String& h) {
         return std::vector<RawValue>{text ("set_tag"), text (padded (h, 1)), text ("value"), text ("midi")};
     },
     "the tag of the preset \"Checked\": its subject holds bytes the program never writes."},
    {"rating 4 followed by NULs",
     [] (const juce::String& h)
     {
         return std::vector<RawValue>{text ("set_rating"), text (h.toStdString()), text ("value"),
                                      text (padded ("4", 3))};
     },
     "the rating of the preset \"Checked\": its value holds bytes the program never writes."},
    {"sharing value of no UTF8 text",
     [] (const juce::String& h)
     {
         return std::vector<RawValue>{text ("set_public"), text (h.toStdString()), text ("value"),
                                      text ("1\xff")};
     },
     "its value holds bytes the program never writes."},
    // Stored as BLOBs whose bytes are the very texts the program writes: no write of it stores one.
    {"sharing value as a BLOB of its text",
     [] (const juce::String& h) {
         return std::vector<RawValue>{text ("set_public"), text (h.toStdString()), text ("value"),
                                      blob ("0")};
     },
     "its value holds bytes the program never writes."},
    {"kind as a BLOB of its text",
     [] (const juce::String& h) {
         return std::vector<RawValue>{blob ("set_rating"), text (h.toStdString()), text ("value"),
                                      text ("2")};
     },
     "its kind holds bytes the program never writes."},
};

struct SyncMalformedRowConcurrent : ::testing::Test, SyncFixture
{
    SyncMalformedRowConcurrent()
    {
        makeLibrary();
        signIn();
    }

    juce::String saveShared (int seed, const juce::String& name)
    {
        host.nameAnswer = {name, false};
        juce::String hash;
        if (!manager->isLibraryOpen())
            openLibrary();
        manager->savePreset (programState (seed), name, {}, [&] (const SaveResult& r) { hash = r.hash; });
        messages.take();
        return hash;
    }

    // Two presets on the service; the malformed row is about the first, a good change after it
    // about the second.
    void prepare (const MalformedRequest& request)
    {
        checked = saveShared (1, "Checked");
        other = saveShared (2, "Rated");
        ASSERT_TRUE (runPass());
        ASSERT_TRUE (server.getPreset (other).has_value());
        server.clearRecords();
        messages.take();

        const auto values = request.values (checked);
        std::vector<std::string> columns;
        for (size_t i = 0; i < values.size(); ++i)
            columns.push_back ((i % 2 == 0 ? "key" : "value") + std::to_string (i / 2 + 1));
        insertRaw (getDatabaseFile (settings.presetsFolder), "queue_2", columns, values);
        ASSERT_TRUE (manager->setPresetTag (other, 4));
    }

    // The subjects of every upload the server received.
    juce::StringArray uploadedSubjects()
    {
        juce::StringArray subjects;
        for (const auto& record : server.getRecords())
            if (record.action() == "queue")
                for (const auto& [name, value] : record.fields)
                    if (name.startsWith ("key0_"))
                        subjects.add (value);
        return subjects;
    }

    // The row is set aside once, with every byte it was stored with and its reason.
    void expectSetAsideOnce (const MalformedRequest& request)
    {
        const auto rows = setAsideRows (getDatabaseFile (settings.presetsFolder));
        ASSERT_EQ (rows.size(), 1u);
        EXPECT_FALSE (rows[0].second.empty());
        EXPECT_EQ (rows[0].first, request.values (checked)[1].bytes);
        EXPECT_TRUE (juce::String (request.reason).contains (juce::String (rows[0].second)))
            << rows[0].second;
    }

    // Destroys the manager, as a host closing the plug-in does, and gives the fixture a fresh one;
    // how long the destruction took.
    std::chrono::steady_clock::duration closeManager()
    {
        manager->detachListener (&recorder);
        const auto start = std::chrono::steady_clock::now();
        manager.reset();
        const auto elapsed = std::chrono::steady_clock::now() - start;
        manager = std::make_unique<PresetManager> (dispatcher, host, settings);
        manager->attachListener (&recorder);
        return elapsed;
    }

    juce::String checked, other;
};

struct SyncMalformedRequestConcurrent : SyncMalformedRowConcurrent,
                                        ::testing::WithParamInterface<MalformedRequest>
{
};

// Through a whole pass: the row is set aside by its row, once, named with its reason, never sent;
// the good change after it is sent and the catalogue comes in; later passes leave it aside.
TEST_P (SyncMalformedRequestConcurrent, IsSetAsideOnceAndNeverSent)
{
    ASSERT_NO_FATAL_FAILURE (prepare (GetParam()));

    ASSERT_TRUE (runPass()) << "the pass did not end";
    EXPECT_EQ (uploadedSubjects(), juce::StringArray (other)) << "only the good change was sent";
    EXPECT_EQ (server.getPreset (other)->tags.at (kEmail), "rhythmic");
    EXPECT_EQ (server.getPreset (checked)->ratings.count (kEmail), 0u);
    EXPECT_TRUE (actions().contains ("get_db"));
    EXPECT_EQ (inspect().countQueuedRequests(), 0);
    const auto shown = messages.take();
    ASSERT_EQ (shown.size(), 1) << shown.joinIntoString ("|");
    EXPECT_TRUE (shown[0].startsWith (kMalformedSetAside)) << shown[0];
    EXPECT_TRUE (shown[0].contains (GetParam().reason)) << shown[0];
    expectSetAsideOnce (GetParam());

    server.clearRecords();
    ASSERT_TRUE (runPass()) << "the second pass did not end";
    EXPECT_TRUE (uploadedSubjects().isEmpty()) << uploadedSubjects().joinIntoString (",");
    EXPECT_TRUE (messages.take().isEmpty());
    expectSetAsideOnce (GetParam());
}

// Closing the plug-in while the pass runs over the row: the manager goes within a generous bound
// (a stop is meant to take well under 100 ms), and nothing malformed was sent.
TEST_P (SyncMalformedRequestConcurrent, TheManagerClosesWhileThePassRuns)
{
    ASSERT_NO_FATAL_FAILURE (prepare (GetParam()));
    // The good change's upload keeps the pass running while the manager goes.
    server.injectFault (Plan::delayed (Fault::SlowReply, 20000).forAction ("queue"));

    ASSERT_TRUE (manager->startSync());
    EXPECT_TRUE (waitUntil (
        [&] { return setAsideRows (getDatabaseFile (settings.presetsFolder)).size() == 1; }, 10000))
        << "the row was never set aside";
    EXPECT_TRUE (manager->isSyncRunning());
    // The library answers the message thread meanwhile.
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ (manager->getPreset (other).name, "Rated");
    EXPECT_LT (std::chrono::steady_clock::now() - asked, std::chrono::seconds (2));

    EXPECT_LT (closeManager(), std::chrono::seconds (2));

    for (const auto& subject : uploadedSubjects())
        EXPECT_EQ (subject, other);
    expectSetAsideOnce (GetParam());
    // The good change still waits for the next pass.
    EXPECT_EQ (inspect().countQueuedRequests(), 1);
}

INSTANTIATE_TEST_SUITE_P (Rows, SyncMalformedRequestConcurrent, ::testing::ValuesIn (kMalformedRequests),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

// A listed row of the user's own presets padded with NULs (tag, rating, date, or a hash cut to
// seven characters and padded to 32 bytes) keeps no pass, manager call or close waiting.
struct PaddedPreset
{
    const char* name;
    std::vector<RawValue> (*values) (const juce::String& hash); // presets_4's twelve columns
};

void PrintTo (const PaddedPreset& row, std::ostream* os)
{
    *os << row.name;
}

std::vector<RawValue> ownPreset (const std::string& hash, const std::string& tag, const std::string& rating,
                                 const std::string& date)
{
    return {text (hash), text (""),  text ("Padded Own"), text (""),  text (date), text ("none"),
            text (tag),  text ("0"), text (rating),       text ("0"), text ("1"),  text ("1")};
}

const PaddedPreset kPaddedPresets[] = {
    {"tag rating and date padded", [] (const juce::String& h)
     { return ownPreset (h.toStdString(), padded ("midi", 9), padded ("4", 7), padded ("2024-05-06", 12)); }},
    {"hash padded",
     [] (const juce::String&) { return ownPreset (padded ("4f5d4cc", 25), "none", "4", "2024-05-06"); }},
};

struct SyncPaddedPresetConcurrent : SyncMalformedRowConcurrent, ::testing::WithParamInterface<PaddedPreset>
{
};

TEST_P (SyncPaddedPresetConcurrent, KeepsNoPassOrCallWaiting)
{
    checked = saveShared (1, "Checked");
    const auto own = testHash (41);
    const auto state = programState (41);
    ASSERT_TRUE (
        writeFileAtomically (getHashedFile (settings.presetsFolder, own), state.getData(), state.getSize()));
    std::vector<std::string> columns;
    for (const auto& column : getTableSchema (SchemaTable::presets4).columns)
        columns.push_back (column.name);
    insertRaw (getDatabaseFile (settings.presetsFolder), "presets_4", columns, GetParam().values (own));

    // The browser's calls on the message thread, on every listed row as it reads.
    juce::StringArray listed;
    for (int page = 0; page < manager->countPages(); ++page)
    {
        manager->setPage (page);
        const auto& list = manager->getListPage();
        for (int i = 0; i < list.count; ++i)
            listed.add (list.records[(size_t)i].hash);
    }
    EXPECT_EQ (listed.size(), 2) << listed.joinIntoString (",");
    for (const auto& hash : listed)
    {
        manager->selectPreset (hash, true);
        manager->getPreset (hash);
        manager->countChildren (hash);
        manager->findPresetPage (hash);
        juce::String next = hash, name;
        for (int step = 0; step < 4; ++step)
            manager->getAdjacentPreset (step % 2 == 0, next, name);
        manager->showPresetFamily (hash);
        manager->showPresetFamily ({});
        manager->setPresetRating (hash, 3);
    }

    ASSERT_TRUE (runPass()) << "the pass did not end";
    EXPECT_TRUE (server.getPreset (checked).has_value());
    for (const auto& record : server.getRecords())
    {
        if (record.action() != "queue")
            continue;
        for (const auto& [field, value] : record.fields)
        {
            EXPECT_FALSE (value.startsWith ("4f5d4cc")) << field;
        }
    }

    // And once more, closing while it runs.
    server.injectFault (Plan::delayed (Fault::SlowReply, 20000).forAction ("get_db"));
    ASSERT_TRUE (manager->startSync());
    waitUntil ([&] { return recorder.getStatuses().contains (SyncStatus::downloadLibrary); }, 10000);
    EXPECT_LT (closeManager(), std::chrono::seconds (2));
}

INSTANTIATE_TEST_SUITE_P (Rows, SyncPaddedPresetConcurrent, ::testing::ValuesIn (kPaddedPresets),
                          [] (const auto& info) {
                              return juce::String (info.param.name).replaceCharacter (' ', '_').toStdString();
                          });

} // namespace
} // namespace tw::test
