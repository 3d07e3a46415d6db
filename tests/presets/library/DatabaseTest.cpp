/*
 * Exercises the Database wrapper over the preset library's SQLite file, mostly through
 * DatabaseFixture, which supplies a scratch database and a log of the messages it posts. Each test
 * drives statements, transactions or locks and then takes the logged messages to check how many
 * were posted and what they said. The cases cover empty and NULL results, exact table-name lookup
 * and multi-byte text, and a failing statement undoing its whole transaction. Others cover a file
 * held by a second SQLite connection, text holding two statements, a folder that cannot hold the
 * file, messages held back under Database::ScopedLock, and two Database objects on one file.
 */
#include "presets/PresetTestSupport.h"

#include <sqlite3.h>

#include <future>
#include <thread>

namespace tw
{
namespace
{

using test::DatabaseFixture;

TEST (Database, EmptyResultsAndMultiByteTexts)
{
    DatabaseFixture f;
    auto& db = *f.database;

    // A query that matches no row and a query whose value is SQL NULL both come back as an empty
    // string, so the caller cannot tell them apart by the result alone.
    EXPECT_EQ (db.queryValue ("SELECT name FROM presets_4 WHERE hash = ?;", {"none"}), "");
    EXPECT_EQ (db.queryValue ("SELECT NULL;"), "");
    EXPECT_FALSE (db.tableExists ("presets_5"));
    EXPECT_TRUE (db.tableExists (SchemaTable::queue2));
    EXPECT_FALSE (db.tableExists ("PRESETS_4")) << "table names compare exactly";

    // The escapes are multi-byte UTF-8 sequences; storing the text and then finding it again by an
    // equality match shows that the bytes survive both binding and reading.
    const auto author = juce::String::fromUTF8 ("J\xc3\xbcrgen M\xc3\xa4rz \xe2\x82\xac");
    test::insertPresets (db, {{.hash = test::testHash (1), .name = "Umlauts", .author = author}});
    EXPECT_EQ (db.getPreset (test::testHash (1)).author, author);
    EXPECT_EQ (db.queryValue ("SELECT hash FROM presets_4 WHERE author = ?;", {author}), test::testHash (1));
    EXPECT_TRUE (f.messages.take().isEmpty());
}

TEST (Database, ATransactionIsAllOrNothing)
{
    DatabaseFixture f;
    auto& db = *f.database;

    const int result = db.executeInTransaction ({{"CREATE TABLE scratch(x TEXT);", {}},
                                                 {"INSERT INTO scratch(x) VALUES(?);", {"kept?"}},
                                                 {"INSERT INTO missing_table(x) VALUES(1);", {}}});
    // The third statement fails, so the whole transaction is rolled back; the table created by the
    // first statement must be gone afterwards.
    EXPECT_NE (result, 0);
    EXPECT_FALSE (db.tableExists ("scratch"));

    const auto messages = f.messages.take();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_TRUE (messages[0].startsWith ("SQL Error\n")) << messages[0];
    EXPECT_TRUE (messages[0].contains ("missing_table")) << messages[0];

    // The connection still serves the next statement.
    EXPECT_EQ (db.queryValue ("SELECT value1 FROM info WHERE key1 = ?;", {"db_version"}), "0");
    // A body that returns false makes runInTransaction abandon the transaction and return that
    // code.
    EXPECT_EQ (db.runInTransaction ([] { return false; }), 4 /* SQLITE_ABORT */);
}

TEST (Database, AStatementThatFailsWhileItRunsIsReportedNotReadAsNoRow)
{
    DatabaseFixture f;
    auto& db = *f.database;

    // Compiles, then fails on its first step.
    EXPECT_EQ (db.queryValue ("SELECT abs(-9223372036854775807 - 1);"), "");
    // The step failure is posted as one "SQL Error" message carrying SQLite's own text, not
    // swallowed as an empty result.
    const auto messages = f.messages.take();
    ASSERT_EQ (messages.size(), 1);
    EXPECT_EQ (messages[0], "SQL Error\ninteger overflow");

    // Inside a transaction it fails the transaction.
    EXPECT_NE (db.runInTransaction (
                   [&db]
                   {
                       db.execute ("INSERT INTO info(key1) VALUES('x');");
                       db.queryValue ("SELECT abs(-9223372036854775807 - 1);");
                       return true;
                   }),
               0);
    // The insert made inside the body was rolled back along with the failing query, so no 'x' row
    // is left.
    EXPECT_EQ (db.queryValue ("SELECT COUNT(*) FROM info WHERE key1 = 'x';"), "0");
}

// Another program (or a plug-in instance in another host) holding presets.db locked.
struct ForeignLock
{
    // Opens a second SQLite connection and takes an exclusive lock on the file, so every access by
    // the Database under test meets a lock until this object is destroyed.
    explicit ForeignLock (const juce::File& file)
    {
        EXPECT_EQ (sqlite3_open (file.getFullPathName().toRawUTF8(), &other), SQLITE_OK);
        EXPECT_EQ (sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr), SQLITE_OK);
    }
    // Rolling back releases the exclusive lock before the connection closes.
    ~ForeignLock()
    {
        sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
        sqlite3_close (other);
    }
    sqlite3* other = nullptr;
};

TEST (Database, ALockedFileFailsPromptlyOnTheMessageThreadAndSaysSo)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    DatabaseFixture f;
    auto& db = *f.database;
    test::insertPresets (db, {{.hash = test::testHash (1), .name = "One"}});
    const auto change = QueuedRequest::make (RequestKind::deletePreset, test::testHash (1));

    // The same locked operation runs twice, so a first failure must not change how a later one
    // behaves or leave a lasting state behind.
    for (int round = 0; round < 2; ++round)
    {
        const auto waitedBefore = db.getMessageThreadBusyWaitMs();
        {
            ForeignLock lock (db.getDatabaseFile());

            // An operation of many statements: each fails, none of them waits long.
            {
                // Holding ScopedLock makes the four calls one operation, and four failures produce
                // exactly one message.
                const Database::ScopedLock operation (db);
                EXPECT_FALSE (db.presetExists (test::testHash (1)));
                EXPECT_NE (db.enqueueRequest (change), 0);
                EXPECT_NE (db.runInTransaction ([&db] { return db.execute ("DELETE FROM presets_4;") == 0; }),
                           0);
                EXPECT_EQ (db.countPresets (test::allPresets()), 0);
            }
            // Messages are taken only after the scoped lock is released, because they are posted
            // then and not while it is held.
            const auto messages = f.messages.take();
            ASSERT_EQ (messages.size(), 1) << messages.joinIntoString ("|");
            // Said as a lock, not as an error of the library.
            EXPECT_EQ (messages[0], juce::String (Database::kLockedTitle) + "\nThe preset library " +
                                        db.getDatabaseFile().getFullPathName() +
                                        " is locked by another program, so it could not be read or changed "
                                        "just now. Please try again once that program lets go of the file.");

            // Only the first statement waited, and only for a moment: a statement waiting its
            // full time on each of them held the host's user interface for many seconds.
            EXPECT_LE (db.getMessageThreadBusyWaitMs() - waitedBefore, 250);
            // A result above zero shows that the first statement did wait briefly before it gave
            // up.
            EXPECT_GT (db.getMessageThreadBusyWaitMs() - waitedBefore, 0);
        }

        // Once the file is free, the same operation works and nothing was half done.
        EXPECT_TRUE (db.presetExists (test::testHash (1)));
        // The queued delete failed under the lock, so nothing of it was stored once the file was
        // free.
        EXPECT_EQ (db.countQueuedRequests(), 0);
        EXPECT_TRUE (f.messages.take().isEmpty());
    }
}

TEST (Database, ATextOfTwoStatementsIsRefused)
{
    DatabaseFixture f;
    auto& db = *f.database;
    // The text holds two statements and is refused outright; the check that follows shows the DROP
    // never ran.
    EXPECT_NE (db.execute ("SELECT 1; DROP TABLE presets_4;"), 0);
    EXPECT_TRUE (db.tableExists (SchemaTable::presets4));
    EXPECT_EQ (f.messages.take().size(), 1);
}

TEST (Database, AFolderThatCannotHoldTheFileIsReportedOnEveryTry)
{
    test::ScratchFolder scratch;
    EventDispatcherAudio dispatcher;
    test::MessageLog messages (dispatcher);

    // A plain file where the folder should be.
    const auto folder = scratch.presets();
    // A plain file under the folder's name means the database file can never be created inside it.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));
    Database db (dispatcher, folder);

    EXPECT_NE (db.open(), 0);
    EXPECT_EQ (db.queryValue ("SELECT 1;"), "");
    EXPECT_NE (db.execute ("SELECT 1;"), 0);
    const auto reported = messages.take();
    // Each of the three calls tries to open the file again and posts its own "Can't Open Database"
    // message; a failure is never reported only once.
    ASSERT_EQ (reported.size(), 3);
    for (const auto& message : reported)
    {
        EXPECT_TRUE (message.startsWith ("Can't Open Database\n")) << message;
        EXPECT_TRUE (message.endsWith ("\n")) << message;
    }

    // Once the folder can hold the file, the next statement opens it.
    ASSERT_TRUE (folder.deleteFile() && folder.createDirectory());
    // No explicit open() is needed here: the next statement opens the file once the folder is
    // usable.
    EXPECT_EQ (db.queryValue ("SELECT 7;"), "7");
    EXPECT_TRUE (messages.take().isEmpty());
}

TEST (Database, ConcurrentMessagesArePostedAfterTheLockIsReleased)
{
    DatabaseFixture f;
    auto& db = *f.database;

    // A handler that needs the database from another thread, as the editor's would through the
    // message thread, must not wait for the thread that reported.
    class UsesDatabase : public EventHandler
    {
    public:
        UsesDatabase (EventDispatcher& d, Database& database) : EventHandler (d), db (database)
        {
            subscribe (EventId::ShowMessage);
        }
        void handleEvent (const Event&) override
        {
            // The check runs on a separate thread and waits at most three seconds; if the message
            // were delivered while the reporting thread still held the lock, that thread would
            // block and finishedInTime would stay false.
            auto other =
                std::async (std::launch::async, [this] { return db.tableExists (SchemaTable::info); });
            finishedInTime = other.wait_for (std::chrono::seconds (3)) == std::future_status::ready;
            if (finishedInTime)
                other.get();
            ++calls;
        }
        Database& db;
        bool finishedInTime = false;
        int calls = 0;
    } handler (f.dispatcher, db);

    {
        const Database::ScopedLock held (db);
        db.execute ("SELECT * FROM missing_table;");
        // The failed statement inside the held lock posts nothing yet; exactly one delivery
        // happens after the scope ends.
        EXPECT_EQ (handler.calls, 0) << "nothing is posted while the lock is held";
    }
    EXPECT_EQ (handler.calls, 1);
    EXPECT_TRUE (handler.finishedInTime);
}

TEST (Database, ConcurrentTwoObjectsOnOneFileFromTwoThreads)
{
    DatabaseFixture f;
    EventDispatcherAudio otherDispatcher;
    test::MessageLog otherMessages (otherDispatcher);
    Database other (otherDispatcher, f.scratch.presets());

    constexpr int perThread = 60;
    // Each thread enqueues 60 new-preset requests with its own hashes (0 to 59 and 1000 to 1059)
    // and counts presets after each one, so reads and writes from the two objects interleave on
    // the one file.
    const auto work = [] (Database& db, int first)
    {
        for (int i = first; i < first + perThread; ++i)
        {
            db.enqueueRequest (QueuedRequest::make (
                RequestKind::newPreset, test::testHash (i),
                {{"name", "Preset " + juce::String (i)}, {"created_on", "2020-01-01"}, {"version", "1"}}));
            db.countPresets (test::allPresets());
        }
    };
    std::thread a (work, std::ref (*f.database), 0), b (work, std::ref (other), 1000);
    a.join();
    b.join();

    // Both objects write to the same file, so either one sees all 2 × 60 = 120 queued requests and
    // 120 presets, including the other thread's last hash, 1059.
    EXPECT_EQ (f.database->countQueuedRequests(), 2 * perThread);
    EXPECT_EQ (other.countPresets (test::allPresets()), 2 * perThread);
    EXPECT_TRUE (f.database->presetExists (test::testHash (1000 + perThread - 1)));
    EXPECT_TRUE (f.messages.take().isEmpty());
    EXPECT_TRUE (otherMessages.take().isEmpty());
}

} // namespace
} // namespace tw
