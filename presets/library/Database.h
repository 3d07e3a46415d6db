#pragma once

#include "core/events/EventHandler.h"
#include "presets/library/DatabaseSchema.h"
#include "presets/library/FactoryArchive.h"
#include "presets/library/PresetFiles.h"
#include "presets/library/PresetFilterState.h"
#include "presets/library/PresetRecord.h"
#include "presets/library/PresetTag.h"
#include "presets/library/QueuedRequest.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace tw
{

// One value bound to a "?" parameter of a statement. Values from the user, the web service or a
// file are only ever bound, never placed in a statement's text.
class SqlValue
{
public:
    SqlValue (const juce::String& text) : type (Type::text), textValue (text) {}
    SqlValue (const char* text) : type (Type::text), textValue (text) {}
    SqlValue (int number) : type (Type::integer), integerValue (number) {}
    SqlValue (juce::int64 number) : type (Type::integer), integerValue (number) {}

    enum class Type
    {
        text,
        integer
    };

    Type type;
    juce::String textValue;
    juce::int64 integerValue = 0;
};

using SqlValues = std::vector<SqlValue>;

// One statement and its values.
struct SqlStatement
{
    juce::String sql;
    SqlValues values;
};

// The rows to insert into one table, each row's texts in the table's column order (a short row
// is filled with empty texts).
struct TableRows
{
    SchemaTable table;
    std::vector<juce::StringArray> rows;
};

// Which pair of tables a request is applied to: the live catalogue or the synchronisation's
// downloaded one, before it replaces the live tables.
enum class CatalogueTables
{
    live,
    temporary
};

// What starting the catalogue found.
enum class CatalogueStart
{
    existing,     // presets.db was there (and upgraded when it was older)
    unpacked,     // first use: the factory library was unpacked
    unpackFailed, // first use failed; nothing was left behind, so the next start tries again (a
                  // damaged presets.db stays in its place for the next start to salvage)
    leftAlone     // presets.db is not a library this version understands (a newer version's or
                  // another program's), or a damaged one that could not be salvaged now: it was
                  // left untouched and this object opens nothing
};

// The preset database presets.db in the presets folder: the catalogue of presets (presets_4) and
// their authors (users_4), the queue of requests for the web service (queue_2) and a version
// table (info). The only place where SQL runs.
//
// One object serves the message thread (the editor's actions through the preset manager) and
// the synchronisation thread at once: one recursive lock serialises every use of the connection.
// Other instances, in this process or another, may use the same file through their own objects;
// SQLite locks the file and a statement waits for another connection's write: up to 5 s on a
// background thread, but only a moment on the message thread, which must never stall the host; a
// statement that finds the file still locked fails and is reported like any other failure. A
// background statement waiting for the file stops waiting when the message thread needs the
// object, so the message thread never waits behind it either.
//
// Failures never throw: they are posted as EventId::ShowMessage texts ("SQL Error\n" + the
// SQLite message, or "Can't Open Database\n" + message + "\n"; a file another connection keeps
// locked is said as such, under kLockedTitle) after the lock is released, and the operation
// returns an empty text, an empty record or the SQLite result code.
//
// Another process may replace presets.db (a salvage renames a fresh library over it): the next
// statement outside a transaction finds that the connection's file is no longer presets.db and
// opens the new one, so nothing written afterwards goes to the file set aside.
//
// Every statement is one fixed text of this class's code with "?" parameters: values are bound,
// table and column names come from DatabaseSchema, and a text holding a second statement is
// refused.
class Database : public EventHandler
{
public:
    // Sets up the object for presets.db in the folder and creates the folder with any missing
    // parents. No connection is opened until the first statement.
    explicit Database (EventDispatcher& dispatcher, juce::File presetsFolder = tw::getPresetsFolder());
    ~Database() override;

    // First use and upgrades, run once by the owner right after construction: when presets.db is
    // missing (or holds no table at all) the factory archive is unpacked into the folder; then
    // tables of older generations are brought up to the current ones.
    //
    // A presets.db that SQLite finds damaged (or whose header makes SQLite refuse every change or
    // every read) is salvaged: a fresh library is unpacked under a temporary name, every row of the
    // old one that still reads (presets, authors, waiting and set-aside requests) is carried into
    // it, the old file is kept under a name of its own (never deleted), and only then does the
    // fresh library become presets.db; one message says where the old file is and what came over.
    // Until that last rename the damaged file is what the next start salvages, so a kill or a full
    // disk at any point loses nothing: a salvage that cannot be completed leaves the damaged file
    // in place, says so, and opens nothing (unpackFailed when no fresh library could be unpacked,
    // else leftAlone). A salvage on a juce::Thread asked to exit stops the same way, silently. A
    // file holding only
    // the info table (a failed first use's) is unpacked over. A file made by a newer version
    // (later tables, or this version's with more columns), holding tables of another program, or
    // no file at all (a folder, a pipe) is left exactly as it is: one message says so and every
    // later operation fails without touching it (leftAlone). A file another program holds locked
    // is said to be so. Leftovers of killed writes are swept first, and factory files that are
    // missing or of the wrong size are restored from the archive.
    // onProgress hears how far an unpacking has come (0..1), on this thread.
    //
    // Instances starting at once (in this process or others) take turns: each start waits for
    // another's (an unpacking, a salvage, an upgrade) up to the start-up wait. One that gives up
    // waiting goes on only where nothing is replaced: it never unpacks over, nor salvages, a file
    // while another start may be doing so, but waits on for it and then looks at the file again. A
    // salvage whose presets.db was replaced or written meanwhile (by an instance the lock did not
    // exclude) drops its fresh library and looks at what is there instead. When the owner stops
    // (stopWhen, or the juce::Thread running it is asked to exit) the waiting, a first use and a
    // salvage end promptly, leaving nothing behind: the next start does it all again (leftAlone).
    CatalogueStart startCatalogue (const FactoryArchive& archive,
                                   const std::function<void (float)>& onProgress = {});
    // How long startCatalogue waits for another instance's start of the library before it goes on
    // without it where that is safe.
    void setStartUpWaitMs (int waitMs) noexcept { startUpWaitMs = juce::jmax (0, waitMs); }
    static constexpr int kStartUpWaitMs = 30000;
    // The owner going away: once the flag is set, the waits of startCatalogue and its first use or
    // salvage end at once. The flag outlives the object.
    void stopWhen (const std::atomic<bool>* flag) noexcept { stopFlag = flag; }
    // Hears on the opening's thread that startCatalogue found presets.db damaged while another
    // start (another instance, in this process or another) holds the library, and so waits for
    // that one's salvage (true), and that the wait ended (false). Under the database's lock: it
    // must not use the database.
    void whenRepairedElsewhere (std::function<void (bool repairing)> onChange)
    {
        repairedElsewhereChanged = std::move (onChange);
    }
    // Whether a statement found presets.db damaged (said once, as a damaged library; the statements
    // after it fail quietly) since this object opened it; a library renamed over it is looked at
    // afresh.
    bool isDamaged();
    // Changes the user made that could not be written because presets.db is damaged: they are kept
    // beside it, appended after those kept before (by any instance, in any process: under a lock
    // across processes, all of them or none), and the start that salvages the library makes them,
    // in the order they were made and in one transaction, in the fresh library before it takes
    // presets.db's name; a start that finds the library usable makes those still kept. Never a
    // change of a preset that is not the user's own (said, not made), and never a save of a preset
    // the library holds already (said as such a save says it).
    enum class HoldResult
    {
        kept,     // kept beside the damaged library
        replaced, // nothing kept: presets.db is a new library now (a salvage elsewhere made the
                  // changes kept before into it), the caller makes the change again, in it
        lost      // could not be kept (said why)
    };
    HoldResult holdChanges (const std::vector<QueuedRequest>& requests);
    // The account's user name: presets whose author it is, or that have no author yet, are the
    // user's own. Changes kept while the library was damaged are made only for those.
    void setOwnerName (const juce::String& name);
    // Where startCatalogue kept a damaged presets.db it salvaged; empty when it kept none.
    const juce::File& getDamagedFileKept() const noexcept { return damagedFileKept; }
    // Why startCatalogue left presets.db alone (a sentence naming the file), or empty.
    const juce::String& getLeftAloneReason() const noexcept { return leftAloneReason; }
    // Whether the last startCatalogue found presets.db locked by another program, and so only
    // said so (the caller may start again once the lock is gone). Reading it clears it.
    bool takeLockedAtStart() noexcept { return std::exchange (lockedAtStart, false); }

    const juce::File& getPresetsFolder() const noexcept { return presetsFolder; }
    const juce::File& getDatabaseFile() const noexcept { return databaseFile; }

    // The title of every message saying that another program holds presets.db locked: such a
    // message is no longer true once the library lists its presets.
    static constexpr const char* kLockedTitle = "Preset Library Locked";

    // One operation off the message thread (a synchronisation pass, the opening of the library)
    // made of many statements, on any Database, while this lives on the thread that runs it:
    // together they wait for other connections' locks at most lockWaitMs (not each statement), and
    // once that is spent they fail at once; each message is posted once for the whole operation
    // (a locked file says "database is locked" once). Scopes do not nest: an inner one is inert.
    //
    // While *stop holds (when given), its statements wait for no lock at all: an owner that is
    // going away ends the operation without waiting out another program.
    //
    // onLockChanged, when given, hears on the operation's thread (under the database's lock: it
    // must not use the database) that a statement began to wait for another connection's lock
    // (true, at once), and that one got through again after such a wait (false).
    class OperationScope
    {
    public:
        explicit OperationScope (int lockWaitMs = kOperationLockWaitMs,
                                 const std::atomic<bool>* stop = nullptr,
                                 std::function<void (bool locked)> onLockChanged = {});
        ~OperationScope();

        // The waiting for locks granted so far, in milliseconds.
        int getLockWaitedMs() const noexcept { return waitedMs; }

    private:
        friend class Database;
        const int budgetMs;
        const std::atomic<bool>* const stop;
        const std::function<void (bool)> onLockChanged;
        bool waitingForLock = false;
        int waitedMs = 0;
        juce::StringArray posted;
        bool active = false;

        JUCE_DECLARE_NON_COPYABLE (OperationScope)
    };
    static constexpr int kOperationLockWaitMs = 5000;

    // Holds the database lock for its lifetime; messages of the operations run meanwhile are
    // posted when the outermost holder releases it. The synchronisation holds it across its
    // replay of the queue and the table swap.
    class ScopedLock
    {
    public:
        explicit ScopedLock (Database& database);
        ~ScopedLock();

    private:
        Database& owner;
        JUCE_DECLARE_NON_COPYABLE (ScopedLock)
    };

    //==============================================================================================
    // Primitives

    // Opens the connection if none is open: 0 (SQLITE_OK) or the SQLite error code.
    int open();

    // The text of the first column of the statement's first row; empty on failure, without a
    // row, or for NULL.
    juce::String queryValue (const juce::String& sql, const SqlValues& values = {});

    // Runs one statement, handing each result row's column texts (NULL as "") to onRow, which
    // returns false to stop. Returns the SQLite result code (0 when done).
    using RowCallback = std::function<bool (const juce::StringArray& columns)>;
    int execute (const juce::String& sql, const SqlValues& values = {}, const RowCallback& onRow = nullptr);

    // Runs the statements in one transaction: all of them or, on the first failure, none. Then
    // compacts the file (VACUUM, outside the transaction) when vacuum is set. Returns the code.
    int executeInTransaction (const std::vector<SqlStatement>& statements, bool vacuum = true);

    // Runs body in one transaction: it is committed when body returns true and every statement
    // body ran through this object succeeded, else rolled back. Transactions do not nest: a
    // transaction begun inside body's statements runs as part of the outer one.
    int runInTransaction (const std::function<bool()>& body, bool vacuum = true);

    bool tableExists (const juce::String& name);
    bool tableExists (SchemaTable table) { return tableExists (tableName (table)); }

    // Creates those of presets_4, users_4, queue_2 and info that are missing (info with its
    // db_version row), in one transaction.
    int createCurrentTables();

    //==============================================================================================
    // The catalogue (presets_4). A filter is the browser's selection; its lists are in stored
    // order (the order rows were inserted).

    int countPresets (const PresetFilterState& filter);
    bool presetExists (const juce::String& hash);
    // The preset's row, or an empty record.
    PresetRecord getPreset (const juce::String& hash);
    // The row at a position of the filtered list, or an empty record.
    PresetRecord getPresetAt (const PresetFilterState& filter, int offset);
    // Up to 19 rows of the filtered list from offset on.
    PresetPage getPresetPage (const PresetFilterState& filter, int offset);
    // The filtered list's preset created after (next) or before the given one: by creation
    // date, presets of one date in stored order. A preset outside the list gives the list's first
    // preset in both directions. False, and out unchanged, at either end or for an empty list.
    bool getAdjacentPreset (bool next, const PresetFilterState& filter, const juce::String& hash,
                            PresetRecord& out);
    // The page (0-based, 19 rows) of the filtered list that holds the preset, or -1.
    int findPresetPage (const PresetFilterState& filter, const juce::String& hash);

    // Listed presets (user rating not below 0) whose parent is the hash.
    int countChildren (const juce::String& hash);

    // The same for many presets at once, each read of the catalogue answering for all of them (a
    // page's rows): the rows of the hashes in the library, by hash; the child counts of the hashes
    // that have children; the subjects that have a request of the kind waiting or set aside.
    std::map<juce::String, PresetRecord> getPresets (const juce::StringArray& hashes);
    std::map<juce::String, int> countChildren (const juce::StringArray& hashes);
    std::set<juce::String> findQueuedSubjects (const juce::String& kind, const juce::StringArray& subjects);
    // Shared presets of the user's own that carry no author name yet (author '' and not private).
    int countUnnamedSharedPresets();
    // One profile field ("teaser", "image_hash", "website", "soundcloud", "facebook", "twitter")
    // of a user; empty for a missing user, the stored text "None" or any other column.
    juce::String getUserField (const juce::String& userName, const juce::String& column);
    // Renames a preset, and the name of its "new_preset" request while that is still queued (or
    // set aside), in one transaction. Refused (SQLITE_ABORT, nothing changed, no message) while
    // that request's upload is under way: the service keeps the name it is sent.
    int renameQueuedPreset (const juce::String& hash, const juce::String& name);

    //==============================================================================================
    // The request queue (queue_2)

    // Applies the request to the live tables at once and appends it to the queue, in one
    // transaction: a synchronisation (of this or another instance) sees it in both or in neither,
    // and a failure leaves neither. Returns the code (0 when done).
    int enqueueRequest (const QueuedRequest& request);
    // Applies a request to the live or the temporary tables; a kind it does not know changes
    // nothing. Returns the code of its last statement.
    int applyRequest (const QueuedRequest& request, CatalogueTables tables);
    int countQueuedRequests();
    // Whether a request of the kind about the subject is waiting in the queue or set aside.
    bool isRequestQueued (const juce::String& kind, const juce::String& subject);
    // The request at a position of the queue (in the order of enqueueing) with where it is
    // stored, or an empty request.
    QueuedRequest getQueuedRequest (int offset);
    // The same for the set-aside requests.
    QueuedRequest getSetAsideRequest (int offset);
    // Deletes the waiting and set-aside requests that a new one replaces: those of the same kind
    // and subject with the same keys, whatever their values. Called just before enqueueRequest.
    int dropSupersededRequests (const QueuedRequest& newRequest);
    // Deletes a request the web service accepted (read with getQueuedRequest or
    // getSetAsideRequest): one row whose every column still holds what was read, its own row
    // when that is unchanged; nothing when the user replaced it meanwhile. A "new_preset" renamed
    // while it was being sent is deleted all the same (the service took it with the name it was
    // sent; the new name stays in the library alone). Also forgets the refusals an earlier version
    // counted for it.
    int deleteSentRequest (const QueuedRequest& request);
    // Whether a request of the kind about the subject is set aside.
    bool isRequestSetAside (const juce::String& kind, const juce::String& subject);

    // Requests that cannot be sent now (their file is gone, or the service refused them): a
    // waiting request (read with getQueuedRequest) leaves the queue for queue_aside, with the
    // reason, in one transaction, so it keeps its effect on the library and no longer holds up
    // the queue. The table is created when first needed. The request's own row goes when it still
    // holds every byte that was read; else the row that holds the same texts, unless the row held
    // what no string holds whole (a NUL inside): then nothing, as it is gone or changed.
    int setAsideQueuedRequest (const QueuedRequest& request, const juce::String& reason);
    int countSetAsideRequests();

    // Removes, waiting or set aside, the requests of the kind an earlier version queued for a
    // preset renamed while its upload was on its way ("set_name"), which no service knows, and
    // the refusals counted for them, in one transaction; nothing is written when there are none.
    // Run when the library opens and before the queue is sent. Returns the code (0 when done).
    int dropRetiredRequests();

    // A preset is never its own parent: waiting or set-aside "new_preset" requests that name their
    // own hash as parent_hash (an earlier version saved a preset deleted and saved again so), and
    // every presets_4 row that names itself, whoever made it, get an empty parent, in one
    // transaction; nothing is written when there are none. Run when the library opens and before
    // the queue is sent. Returns the code.
    int mendOwnParents();

    // The upload of a "new_preset" (read with getQueuedRequest or getSetAsideRequest) under way,
    // marked in the library itself so that every instance and process on the file sees it: while
    // it is marked, the preset is not renamed (the service keeps the name it is sent, and no
    // request renames an uploaded preset). beginUpload marks it and reads the request again in
    // the same transaction, so that current is exactly what is sent: with a name given before
    // the mark, or empty when the request was withdrawn or replaced meanwhile (then nothing is
    // marked). Returns the code; on a failure nothing is marked and the database said why.
    int beginUpload (const QueuedRequest& request, QueuedRequest& current);
    // Ends the mark of an upload, however it ended (accepted or set aside, the request's leaving
    // the queue ended it already).
    int endUpload (const juce::String& hash);
    // The presets whose uploads are under way now (a handful at most). A mark lives no longer than
    // the pass that set it: marks found while no pass holds the library (its pass lock) were left
    // by a pass killed with its process, and are dropped then and there.
    std::set<juce::String> findUploadsUnderWay();
    bool isUploadUnderWay (const juce::String& hash);
    // Removes every mark, for the pass that holds the library's pass lock: any mark there is a
    // killed pass's.
    int endStaleUploads();

    //==============================================================================================
    // The synchronisation's downloaded catalogue

    // Drops the table if it exists and creates it empty.
    int recreateTable (SchemaTable table);
    // Inserts the rows of every table in one transaction.
    int insertRows (const std::vector<TableRows>& tables);
    // Every value of a column of a table, in stored order; empty for a column the table lacks.
    juce::StringArray readColumn (SchemaTable table, const juce::String& column);
    // Makes presets_tmp and users_tmp the live presets_4 and users_4 in one transaction; when
    // either is missing nothing changes.
    int swapInTemporaryTables();
    // Copies into presets_tmp the live rows of the given hashes that it lacks (presets the
    // plug-in carries stay when a catalogue does not list them).
    int keepLivePresets (const juce::StringArray& hashes);
    // Copies into users_tmp the live profiles of the authors of the given presets that it lacks
    // (the authors of the presets the plug-in carries keep their teaser and picture).
    int keepLiveAuthors (const juce::StringArray& presetHashes);
    // Live presets the swap would remove: those presets_tmp lacks.
    int countPresetsMissingFromTemporary();
    // The user's own presets (author empty or the user's name) whose name the swap would change:
    // their live name and presets_tmp's, in the order of the live names.
    std::vector<std::pair<juce::String, juce::String>> findNamesTheSwapChanges (const juce::String& userName);
    int countRows (SchemaTable table);
    // Leaves a preset out of the downloaded catalogue.
    int removeTemporaryPreset (const juce::String& hash);
    // Drops the downloaded catalogue a pass cut short left behind (presets_tmp, users_tmp), unless
    // a pass holds the library now: every pass downloads its own, and a leftover is only a copy of
    // the catalogue that a salvage must never take for the user's. Returns the code (0 when done).
    int dropLeftoverDownload();

private:
    friend class ScopedLock;
    class Statement;

    int openUnlocked();
    void closeUnlocked();
    // Whether presets.db is no longer the file the connection has open (another process renamed
    // a new library over it).
    bool connectionFileReplaced() const;
    void report (const juce::String& message);
    // A failed statement: its result code (extended where SQLite gives one) and SQLite's message.
    void reportSqlError (int result, const juce::String& message);
    // Whether the owner is going away (see stopWhen) or the thread running this was asked to exit.
    bool shouldStop() const;
    juce::String filterCondition (const PresetFilterState& filter, SqlValues& values) const;
    int countWhere (const juce::String& condition, const SqlValues& values);
    // The first row of SELECT <presets_4 columns> FROM presets_4 + tail, or an empty record.
    PresetRecord readOneRecord (const juce::String& tail, const SqlValues& values);
    juce::String selectPresetsFrom() const;
    // Creates a table of the schema when it is missing.
    int createIfMissing (SchemaTable table);
    QueuedRequest readRequestRow (SchemaTable table, int offset);
    // The request stored in a row, or an empty one (rowId 0) when there is none; result receives
    // the code.
    QueuedRequest readRequestRowId (SchemaTable table, juce::int64 rowId, int& result);
    // execute, handing onRow each result row as the statement holds it.
    int executeRaw (const juce::String& sql, const SqlValues& values,
                    const std::function<bool (sqlite3_stmt*)>& onRow);
    // deleteSentRequest's fallback for a "new_preset" renamed since it was read; false on failure.
    bool deleteRenamedNewPreset (const QueuedRequest& request, SchemaTable table);
    // Inside the transaction that takes a "new_preset" out of the queue (accepted or set aside):
    // its upload's mark goes with it. False on failure.
    bool endUploadWith (const QueuedRequest& request);
    // The presets marked as being uploaded, as stored, whether or not their pass still runs.
    std::set<juce::String> readUploadMarks();

    // First use and upgrades (DatabaseStartUp.cpp).
    enum class FileCondition
    {
        missing,    // no presets.db
        blank,      // a file without any table (what a failed start leaves behind)
        usable,     // this version's tables or older generations of them
        damaged,    // SQLite finds the file damaged or finds no database in it
        newer,      // tables of a later generation than this version knows
        foreign,    // tables, but none of a preset library, or current tables of other columns
        locked,     // another connection holds it locked: cannot be read now
        notAFile,   // a folder, a pipe or a device in presets.db's place
        unavailable // cannot be read now (unreadable): left to the operations to report
    };
    FileCondition examineFile();
    // What is in presets.db's place when it is no regular file: "a folder", "a pipe", ...; empty
    // for a regular file or none. Never opens it (opening a pipe would wait for a writer).
    juce::String describeNonRegularFile() const;
    // Whether the file's header marks it as writable only by a later file format (SQLite then
    // opens it read-only and refuses every change although the file itself is writable) or as
    // holding a schema format SQLite cannot read ("unsupported file format").
    bool headerRefusesUse() const;
    // ": " and the cause of a write that failed as a musician reads it (no space left on the disk;
    // the folder cannot be written to), from the system's error (errno) or SQLite's result code;
    // empty when neither names one.
    static juce::String describeWriteFailure (int systemError, int sqliteResult = 0);
    CatalogueStart leaveAlone (const juce::String& reason, bool newer);
    // The owner stopped the start while it was doing the named thing: nothing is opened, and the
    // next start does it again.
    CatalogueStart stopStarting (const juce::String& doing);
    void reportLockedAtStart();
    CatalogueStart unpackFirstUse (const FactoryArchive& archive,
                                   const std::function<void (float)>& onProgress);
    // How building a fresh library ended.
    enum class BuildEnd
    {
        built,
        failed, // said why (the cause of a write that failed in writeFailure)
        stopped // the owner stopped it: nothing said
    };
    // Unpacks the factory library into the file (a temporary name beside presets.db) and prepares
    // it; written receives the preset and picture files it added, for the caller to remove when a
    // later step fails. On a failure says why and removes them itself; stopped, it removes them
    // too and says nothing.
    BuildEnd buildFreshLibrary (const FactoryArchive& archive, const std::function<void (float)>& onProgress,
                                const juce::File& target, juce::Array<juce::File>& written);
    void upgradeTables();
    bool upgradeToCurrentTables();
    bool moveUpgradedPicturesToFiles();

    // A damaged presets.db salvaged (DatabaseSalvage.cpp): a fresh library is built under a
    // temporary name, what still reads in the damaged one is carried into it, the damaged file is
    // kept under a name of its own, and only then does the fresh one take its place.
    // Empty when presets.db stopped being the file the salvage started from (replaced, or written
    // by an instance the start-up lock did not exclude): the fresh library is dropped and the
    // caller looks again at what is there.
    std::optional<CatalogueStart> salvageDamagedFile (const FactoryArchive& archive,
                                                      const std::function<void (float)>& onProgress);
    // Leaves the damaged file where it is for the next start to salvage; why is the sentence the
    // message gives.
    CatalogueStart leaveDamagedFile (const juce::String& why);
    // What a salvage says is noted beside the library before the fresh one takes its name, so that
    // a process ended right after the rename still has it said: by the next start, which shows a
    // note about the library in place and removes every note (reportSalvageNote, under the
    // start-up lock).
    juce::File salvageNoteFile() const;
    bool writeSalvageNote (const juce::File& freshFile, const juce::String& message);
    void reportSalvageNote();

    juce::File presetsFolder;
    juce::File databaseFile;
    int startUpWaitMs = kStartUpWaitMs;
    const std::atomic<bool>* stopFlag = nullptr;
    // Why the last write of a start failed, as the system said it (errno), or 0.
    int writeFailure = 0;
    // The connection's file (device and inode) as it was opened, to notice its replacement.
    juce::uint64 connectionDevice = 0, connectionInode = 0;
    // The file the connection opens: presets.db, or during first use the unpacked copy before
    // it takes presets.db's name.
    juce::File connectionFile;
    sqlite3* connection = nullptr;
    // Set when presets.db was left alone: nothing opens it any more.
    bool closedForGood = false;
    bool lockedAtStart = false;
    juce::String leftAloneReason;
    juce::File damagedFileKept;
    std::function<void (bool)> repairedElsewhereChanged;
    // A statement found presets.db damaged, and that was said (under the lock).
    bool damaged = false, damageSaid = false;
    juce::String ownerName; // under the lock
    // Changes kept while presets.db is damaged (DatabaseDamage.cpp): one line a change, appended
    // under the lock named by heldChangesLockName.
    juce::File heldChangesFile() const;
    juce::String heldChangesLockName() const;
    // Makes and queues the changes holdChanges kept, then forgets them; only under the start-up
    // lock, on the library the start found usable.
    void applyHeldChanges();
    // The same for a salvage, under the held changes' lock, which the caller holds until the fresh
    // library has taken presets.db's name: makes them in freshFile, and moves the file that keeps
    // them to a name tied to freshFile (claimed), which the caller removes once freshFile is
    // presets.db, or gives its name back when it never becomes it. False when they could not be
    // made (nothing is claimed then; said why).
    bool makeHeldChangesIn (const juce::File& freshFile, juce::File& claimed);
    // Changes a salvage killed before its rename had claimed are kept again, before those kept
    // since; claims of the library in place now were made and go. Under the held changes' lock.
    void recoverClaimedChanges();
    // Makes the held changes in the library the connection opens, in one transaction, saying what
    // was not made and why. The SQLite code.
    int makeHeldChanges (const std::vector<QueuedRequest>& held);

    // Waiting for another connection's lock (see the class comment); under the lock.
    static int onBusy (void* database, int attempt);
    void noteOutcome (int sqliteResult);
    // A message-thread statement that gave up waiting: the ones after it do not wait again until
    // one gets the file.
    bool messageThreadGaveUp = false;
    // The message thread waiting for the lock (not under the lock).
    std::atomic<int> messageThreadWaiting{0};
    juce::int64 busyWaitStartMs = 0;
    // The waiting the message thread was allowed in all, in milliseconds (for tests).
    juce::int64 messageThreadBusyWaitMs = 0;

public:
    // Milliseconds of waiting for other connections' locks granted to message-thread statements
    // so far: what a locked file cost the host's message thread.
    juce::int64 getMessageThreadBusyWaitMs() const noexcept { return messageThreadBusyWaitMs; }

private:
    juce::CriticalSection lock;
    int lockDepth = 0;                 // ScopedLock holders, under the lock
    juce::StringArray pendingMessages; // posted when the outermost holder releases the lock
    int transactionDepth = 0;          // under the lock
    int transactionFailure = 0;        // the code of the open transaction's first failure

    JUCE_DECLARE_NON_COPYABLE (Database)
};

} // namespace tw
