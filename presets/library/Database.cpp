#include "presets/library/Database.h"
#include "presets/library/SyncPassLock.h"

#include <juce_events/juce_events.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <cstring>
#include <iterator>

namespace tw
{

namespace
{
// How long a statement waits for another connection (another plug-in instance, another program)
// to release the file before it fails: on a background thread, and on the message thread, where
// the host's user interface stands still meanwhile.
constexpr int kBusyTimeoutMs = 5000;
constexpr int kMessageThreadBusyTimeoutMs = 200;

// The pauses between tries, growing like SQLite's own; the last one repeats.
constexpr int kBusyDelaysMs[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};

bool onMessageThread()
{
    return juce::MessageManager::existsAndIsCurrentThread();
}

// The operation the calling thread runs, if any (see Database::OperationScope).
thread_local Database::OperationScope* currentOperation = nullptr;

bool isLockedResult (int result)
{
    return (result & 0xff) == SQLITE_BUSY || (result & 0xff) == SQLITE_LOCKED;
}

juce::String columnText (sqlite3_stmt* statement, int column)
{
    const auto* text = sqlite3_column_text (statement, column);
    if (text == nullptr)
        return {}; // NULL
    return juce::String::fromUTF8 (reinterpret_cast<const char*> (text),
                                   sqlite3_column_bytes (statement, column));
}

juce::StringArray rowTexts (sqlite3_stmt* statement)
{
    juce::StringArray columns;
    const int count = sqlite3_column_count (statement);
    for (int i = 0; i < count; ++i)
        columns.add (columnText (statement, i));
    return columns;
}

bool isBlankTail (const char* tail)
{
    for (; tail != nullptr && *tail != 0; ++tail)
        if (!juce::CharacterFunctions::isWhitespace (*tail) && *tail != ';')
            return false;
    return true;
}

SqlValues joined (SqlValues first, std::initializer_list<SqlValue> more)
{
    first.insert (first.end(), more.begin(), more.end());
    return first;
}

// The pattern of a LIKE ... ESCAPE '\' condition that matches every text containing the given
// one: "%" and "_" in it are characters to find, not wildcards.
juce::String containsPattern (const juce::String& text)
{
    juce::String pattern ("%");
    for (const auto c : text)
    {
        if (c == '\\' || c == '%' || c == '_')
            pattern << '\\';
        pattern << c;
    }
    return pattern << '%';
}
} // namespace

//==================================================================================================
// One prepared statement with its values bound; finalised when it goes.
class Database::Statement
{
public:
    Statement (sqlite3* connection, const juce::String& sql, const SqlValues& values)
    {
        const char* tail = nullptr;
        result = sqlite3_prepare_v2 (connection, sql.toRawUTF8(), static_cast<int> (sql.getNumBytesAsUTF8()),
                                     &statement, &tail);
        if (result != SQLITE_OK)
        {
            error = sqlite3_errmsg (connection);
            return;
        }
        if (statement == nullptr || !isBlankTail (tail))
        {
            // Every text of this class is one statement: a second one is refused, never run.
            result = SQLITE_MISUSE;
            error = "one statement expected";
            return;
        }
        if (sqlite3_bind_parameter_count (statement) != static_cast<int> (values.size()))
        {
            jassertfalse;
            result = SQLITE_RANGE;
            error = "parameter count does not match";
            return;
        }
        for (int i = 0; i < static_cast<int> (values.size()) && result == SQLITE_OK; ++i)
        {
            const auto& value = values[static_cast<size_t> (i)];
            if (value.type == SqlValue::Type::integer)
                result = sqlite3_bind_int64 (statement, i + 1, value.integerValue);
            else
                result = sqlite3_bind_text (statement, i + 1, value.textValue.toRawUTF8(),
                                            static_cast<int> (value.textValue.getNumBytesAsUTF8()),
                                            SQLITE_TRANSIENT);
        }
        if (result != SQLITE_OK)
            error = sqlite3_errmsg (connection);
    }

    ~Statement() { sqlite3_finalize (statement); }

    bool isReady() const noexcept { return result == SQLITE_OK; }

    sqlite3_stmt* statement = nullptr;
    int result = SQLITE_OK;
    juce::String error;

    JUCE_DECLARE_NON_COPYABLE (Statement)
};

//==================================================================================================
Database::ScopedLock::ScopedLock (Database& database) : owner (database)
{
    // A background statement waiting for another connection's lock gives up while the message
    // thread waits here, so the host's user interface never waits out the background's patience.
    if (onMessageThread())
    {
        ++owner.messageThreadWaiting;
        owner.lock.enter();
        --owner.messageThreadWaiting;
    }
    else
    {
        owner.lock.enter();
    }
    ++owner.lockDepth;
}

Database::ScopedLock::~ScopedLock()
{
    juce::StringArray messages;
    if (--owner.lockDepth == 0)
        messages.swapWith (owner.pendingMessages);
    owner.lock.exit();

    // Posting delivers at once on this thread to whatever handles the message: never under the
    // database lock. An operation says each thing once.
    for (const auto& message : messages)
        if (currentOperation == nullptr || currentOperation->posted.addIfNotAlreadyThere (message))
            owner.post (StringEvent (EventId::ShowMessage, message));
}

//==================================================================================================
Database::OperationScope::OperationScope (int lockWaitMs, const std::atomic<bool>* stopFlag,
                                          std::function<void (bool)> lockChanged)
    : budgetMs (juce::jmax (0, lockWaitMs)), stop (stopFlag), onLockChanged (std::move (lockChanged))
{
    if (currentOperation == nullptr && !onMessageThread())
    {
        currentOperation = this;
        active = true;
    }
}

Database::OperationScope::~OperationScope()
{
    if (active)
        currentOperation = nullptr;
}

//==================================================================================================
Database::Database (EventDispatcher& dispatcher, juce::File folder)
    : EventHandler (dispatcher), presetsFolder (std::move (folder)),
      databaseFile (tw::getDatabaseFile (presetsFolder)), connectionFile (databaseFile)
{
    presetsFolder.createDirectory();
}

Database::~Database()
{
    // No other thread uses the object any more; the lock still orders the close after anything
    // that was in flight. Messages still pending are dropped: nobody is left to show them.
    const juce::ScopedLock sl (lock);
    if (connection != nullptr)
        sqlite3_interrupt (connection);
    closeUnlocked();
}

void Database::report (const juce::String& message)
{
    // One operation that fails in several statements for one reason says so once.
    pendingMessages.addIfNotAlreadyThere (message);
}

int Database::onBusy (void* context, int attempt)
{
    auto& self = *static_cast<Database*> (context);
    const bool messageThread = onMessageThread();
    if (messageThread ? self.messageThreadGaveUp : self.messageThreadWaiting.load() > 0)
        return 0;
    if (attempt == 0)
        self.busyWaitStartMs = 0;

    // An operation's statements share one budget; a statement of its own has its own.
    auto* operation = messageThread ? nullptr : currentOperation;
    if ((operation != nullptr && operation->stop != nullptr &&
         operation->stop->load (std::memory_order_acquire)) ||
        (self.stopFlag != nullptr && self.stopFlag->load (std::memory_order_acquire)))
        return 0;
    // Whoever shows the operation's progress hears of the lock at its first meeting, not once the
    // budget is spent.
    if (operation != nullptr && !operation->waitingForLock)
    {
        operation->waitingForLock = true;
        if (operation->onLockChanged)
            operation->onLockChanged (true);
    }
    const int remaining =
        operation != nullptr
            ? operation->budgetMs - operation->waitedMs
            : (messageThread ? kMessageThreadBusyTimeoutMs : kBusyTimeoutMs) - (int)self.busyWaitStartMs;
    const int delay =
        juce::jmin (kBusyDelaysMs[juce::jmin (attempt, (int)std::size (kBusyDelaysMs) - 1)], remaining);
    if (delay <= 0)
    {
        // Until a statement gets the file again, the message thread does not wait for it: an
        // operation of many statements on a locked file fails at once after the first.
        if (messageThread)
            self.messageThreadGaveUp = true;
        return 0;
    }
    juce::Thread::sleep (delay);
    self.busyWaitStartMs += delay;
    if (operation != nullptr)
        operation->waitedMs += delay;
    if (messageThread)
        self.messageThreadBusyWaitMs += delay;
    return 1;
}

void Database::noteOutcome (int result)
{
    if (isLockedResult (result))
        return;
    if (onMessageThread())
    {
        messageThreadGaveUp = false;
        return;
    }
    if (auto* operation = currentOperation; operation != nullptr && operation->waitingForLock)
    {
        operation->waitingForLock = false;
        if (operation->onLockChanged)
            operation->onLockChanged (false);
    }
}

bool Database::shouldStop() const
{
    return (stopFlag != nullptr && stopFlag->load (std::memory_order_acquire)) ||
           juce::Thread::currentThreadShouldExit();
}

void Database::reportSqlError (int result, const juce::String& message)
{
    if (isLockedResult (result))
    {
        // Said as what it is: the file is in use, nothing is wrong with it.
        report (juce::String (kLockedTitle) + "\nThe preset library " + databaseFile.getFullPathName() +
                " is locked by another program, so it could not be read or changed just now. Please try "
                "again once that program lets go of the file.");
        return;
    }
    if (result == SQLITE_READONLY_DBMOVED)
    {
        // The file was replaced between the look before the statement and the statement: the
        // next statement outside a transaction opens the new one.
        report ("Preset Library Replaced\nAnother instance of the plug-in replaced the preset library " +
                databaseFile.getFullPathName() +
                " just now, so this change was not made. Please make it again.");
        return;
    }
    if (const int primary = result & 0xff; primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB)
    {
        // Said once, as what it is: every statement after it would fail for the same reason.
        damaged = true;
        if (!std::exchange (damageSaid, true))
            report ("Preset Library Damaged\nThe preset library " + databaseFile.getFullPathName() +
                    " is damaged, so its presets cannot be listed or changed now. Changes you make "
                    "meanwhile are not written into it: they are kept beside it, and the next start of the "
                    "plug-in makes them once it has repaired the library.");
        return;
    }
    report ("SQL Error\n" + message);
}

int Database::open()
{
    const ScopedLock sl (*this);
    return openUnlocked();
}

int Database::openUnlocked()
{
    // Between transactions only: a transaction's statements stay on one file.
    if (connection != nullptr && transactionDepth == 0 && connectionFileReplaced())
    {
        closeUnlocked();
        // The library in its place (a salvage's) is another file: its damage would be news.
        damaged = damageSaid = false;
    }
    if (connection != nullptr)
        return SQLITE_OK;
    if (closedForGood)
        return SQLITE_CANTOPEN; // said once, when the file was left alone

    sqlite3* opened = nullptr;
    const int result = sqlite3_open_v2 (connectionFile.getFullPathName().toRawUTF8(), &opened,
                                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (result != SQLITE_OK)
    {
        report (
            "Can't Open Database\n" +
            juce::String::fromUTF8 (opened != nullptr ? sqlite3_errmsg (opened) : sqlite3_errstr (result)) +
            "\n");
        sqlite3_close_v2 (opened); // the next operation tries again
        return result;
    }
    sqlite3_busy_handler (opened, onBusy, this);
    // Whatever SQLite build runs, a row deleted leaves no trace in the file: a salvage that reads
    // the file's pages for itself never finds it again.
    sqlite3_exec (opened, "PRAGMA secure_delete = ON;", nullptr, nullptr, nullptr);
    connection = opened;
    struct stat info
    {
    };
    const bool known = ::stat (connectionFile.getFullPathName().toRawUTF8(), &info) == 0;
    connectionDevice = known ? (juce::uint64)info.st_dev : 0;
    connectionInode = known ? (juce::uint64)info.st_ino : 0;
    return SQLITE_OK;
}

bool Database::connectionFileReplaced() const
{
    // Only presets.db is ever replaced under a connection; one stat per statement.
    if (connectionFile != databaseFile || connectionInode == 0)
        return false;
    struct stat info
    {
    };
    if (::stat (databaseFile.getFullPathName().toRawUTF8(), &info) != 0)
        return false; // gone for a moment: the connection stays on what it has
    return (juce::uint64)info.st_dev != connectionDevice || (juce::uint64)info.st_ino != connectionInode;
}

void Database::closeUnlocked()
{
    if (connection == nullptr)
        return;
    sqlite3_close_v2 (connection);
    connection = nullptr;
    connectionDevice = connectionInode = 0;
}

juce::String Database::queryValue (const juce::String& sql, const SqlValues& values)
{
    const ScopedLock sl (*this);
    if (transactionDepth > 0 && transactionFailure != SQLITE_OK)
        return {};
    if (openUnlocked() != SQLITE_OK)
        return {};

    Statement statement (connection, sql, values);
    if (!statement.isReady())
    {
        reportSqlError (statement.result, statement.error);
        if (transactionDepth > 0)
            transactionFailure = statement.result;
        return {};
    }

    const int result = sqlite3_step (statement.statement);
    noteOutcome (result);
    if (result == SQLITE_ROW)
        return columnText (statement.statement, 0);
    if (result != SQLITE_DONE)
    {
        // A statement that fails while it runs (a locked or damaged file, a full disk) is a
        // failure like one that does not compile, not a query without a row.
        reportSqlError (sqlite3_extended_errcode (connection),
                        juce::String::fromUTF8 (sqlite3_errmsg (connection)));
        if (transactionDepth > 0)
            transactionFailure = result;
    }
    return {};
}

int Database::execute (const juce::String& sql, const SqlValues& values, const RowCallback& onRow)
{
    if (onRow == nullptr)
        return executeRaw (sql, values, nullptr);
    return executeRaw (sql, values, [&onRow] (sqlite3_stmt* row) { return onRow (rowTexts (row)); });
}

int Database::executeRaw (const juce::String& sql, const SqlValues& values,
                          const std::function<bool (sqlite3_stmt*)>& onRow)
{
    const ScopedLock sl (*this);
    if (transactionDepth > 0 && transactionFailure != SQLITE_OK)
        return transactionFailure; // the rest of a failed transaction is not tried
    if (const int opened = openUnlocked(); opened != SQLITE_OK)
        return opened;

    Statement statement (connection, sql, values);
    int result = statement.result;
    int failure = statement.result;
    juce::String error = statement.error;
    if (statement.isReady())
    {
        for (;;)
        {
            result = sqlite3_step (statement.statement);
            if (result == SQLITE_ROW)
            {
                if (onRow != nullptr && !onRow (statement.statement))
                {
                    result = SQLITE_OK;
                    break;
                }
                continue;
            }
            if (result == SQLITE_DONE)
                result = SQLITE_OK;
            else
            {
                error = sqlite3_errmsg (connection);
                failure = sqlite3_extended_errcode (connection);
            }
            break;
        }
    }
    noteOutcome (result);

    if (result != SQLITE_OK)
    {
        reportSqlError (failure, error);
        if (transactionDepth > 0)
            transactionFailure = result;
    }
    return result;
}

int Database::runInTransaction (const std::function<bool()>& body, bool vacuum)
{
    const ScopedLock sl (*this);
    if (transactionDepth > 0)
    {
        // Part of the transaction already open.
        ++transactionDepth;
        const bool succeeded = body();
        --transactionDepth;
        if (!succeeded && transactionFailure == SQLITE_OK)
            transactionFailure = SQLITE_ABORT;
        return transactionFailure;
    }

    if (const int opened = openUnlocked(); opened != SQLITE_OK)
        return opened;

    // IMMEDIATE takes the write lock at once, waiting for another connection's write if need
    // be, rather than failing later when a read lock cannot be upgraded.
    char* error = nullptr;
    int result = sqlite3_exec (connection, "BEGIN IMMEDIATE;", nullptr, nullptr, &error);
    noteOutcome (result);
    if (result != SQLITE_OK)
    {
        reportSqlError (sqlite3_extended_errcode (connection),
                        juce::String::fromUTF8 (error != nullptr ? error : sqlite3_errstr (result)));
        sqlite3_free (error);
        return result;
    }

    transactionDepth = 1;
    transactionFailure = SQLITE_OK;
    const bool succeeded = body();
    transactionDepth = 0;
    result = transactionFailure != SQLITE_OK ? transactionFailure : (succeeded ? SQLITE_OK : SQLITE_ABORT);
    transactionFailure = SQLITE_OK;

    if (result == SQLITE_OK)
    {
        result = sqlite3_exec (connection, "COMMIT;", nullptr, nullptr, &error);
        if (result != SQLITE_OK)
        {
            reportSqlError (sqlite3_extended_errcode (connection),
                            juce::String::fromUTF8 (error != nullptr ? error : sqlite3_errstr (result)));
            sqlite3_free (error);
            error = nullptr;
        }
    }
    if (result != SQLITE_OK)
    {
        if (sqlite3_get_autocommit (connection) == 0)
            sqlite3_exec (connection, "ROLLBACK;", nullptr, nullptr, nullptr);
        return result;
    }

    // Compacting is housekeeping: a busy file is compacted another time.
    if (vacuum)
        sqlite3_exec (connection, "VACUUM;", nullptr, nullptr, nullptr);
    return SQLITE_OK;
}

int Database::executeInTransaction (const std::vector<SqlStatement>& statements, bool vacuum)
{
    return runInTransaction (
        [this, &statements]
        {
            for (const auto& statement : statements)
                if (execute (statement.sql, statement.values) != SQLITE_OK)
                    return false;
            return true;
        },
        vacuum);
}

bool Database::tableExists (const juce::String& name)
{
    return queryValue ("SELECT name FROM sqlite_master WHERE type='table' AND name=?;", {name}).isNotEmpty();
}

int Database::createCurrentTables()
{
    return runInTransaction (
        [this]
        {
            for (const auto table :
                 {SchemaTable::presets4, SchemaTable::users4, SchemaTable::queue2, SchemaTable::info})
            {
                if (tableExists (table))
                    continue;
                if (execute (createTableStatement (table)) != SQLITE_OK)
                    return false;
                if (table == SchemaTable::info &&
                    execute ("INSERT INTO info(key1, value1) VALUES('db_version', '0');") != SQLITE_OK)
                    return false;
            }
            return true;
        });
}

//==================================================================================================
// The catalogue

juce::String Database::filterCondition (const PresetFilterState& filter, SqlValues& values) const
{
    juce::StringArray parts;

    if (filter.familyHash.isNotEmpty())
    {
        // The preset, its children and its ancestors, whatever the other filters say.
        juce::StringArray members;
        for (const auto& ancestor : filter.familyAncestors)
        {
            members.add ("hash = ?");
            values.emplace_back (ancestor);
        }
        members.add ("hash = ?");
        values.emplace_back (filter.familyHash);
        members.add ("parent_hash = ?");
        values.emplace_back (filter.familyHash);
        parts.add ("(" + members.joinIntoString (" OR ") + ")");
    }
    else
    {
        // A preset is the user's own when its author is empty or the user's name.
        const auto addOwn = [&filter, &values]
        {
            if (filter.userName.isEmpty())
                return juce::String ("author = ''");
            values.emplace_back (filter.userName);
            return juce::String ("author = '' OR author = ?");
        };

        if (filter.approvalFilter == ApprovalFilter::myPresets)
        {
            parts.add ("(" + addOwn() + ")");
        }
        else
        {
            if (filter.authorSearch.isNotEmpty())
            {
                parts.add ("author LIKE ? ESCAPE '\\'");
                values.emplace_back (containsPattern (filter.authorSearch));
            }
            if (filter.approvalFilter == ApprovalFilter::approved)
                parts.add ("(verified = 1 OR " + addOwn() + ")");
        }

        if (filter.nameSearch.isNotEmpty())
        {
            parts.add ("name LIKE ? ESCAPE '\\'");
            values.emplace_back (containsPattern (filter.nameSearch));
        }

        // The user's own tag counts when given, else the community's.
        if (filter.tagFilter == TagFilter::untagged)
        {
            parts.add ("user_tag = ? AND community_tag = ?");
            values.emplace_back (tagWord (0));
            values.emplace_back (tagWord (0));
        }
        else if (filter.tagFilter != TagFilter::all)
        {
            const bool known =
                filter.tagFilter >= TagFilter::firstTag && filter.tagFilter <= TagFilter::lastTag;
            const juce::String word = known ? tagWord (filter.tagFilter - 2) : juce::String();
            parts.add ("(user_tag = ? OR (user_tag = ? AND community_tag = ?))");
            values.emplace_back (word);
            values.emplace_back (tagWord (0));
            values.emplace_back (word);
        }

        // The user's own rating counts when given, else the community's (in hundredths).
        if (filter.ratingFilter == RatingFilter::unrated)
        {
            parts.add ("user_rating = 0 AND community_rating = 0");
        }
        else if (filter.ratingFilter != RatingFilter::all)
        {
            const bool known = filter.ratingFilter >= RatingFilter::firstStars &&
                               filter.ratingFilter <= RatingFilter::lastStars;
            const int stars = known ? filter.ratingFilter - 2 : 0;
            parts.add ("(user_rating >= ? OR (user_rating = 0 AND community_rating >= ?))");
            values.emplace_back (stars);
            values.emplace_back (stars * 100);
        }
    }

    // Hidden presets, and presets of a newer format than this program reads, are never listed.
    parts.add ("user_rating >= 0");
    parts.add ("version <= 1");
    return " WHERE " + parts.joinIntoString (" AND ") + " ";
}

juce::String Database::selectPresetsFrom() const
{
    return "SELECT " + columnList (SchemaTable::presets4) + " FROM presets_4";
}

int Database::countWhere (const juce::String& condition, const SqlValues& values)
{
    return queryValue ("SELECT COUNT(hash) FROM presets_4" + condition + ";", values).getIntValue();
}

PresetRecord Database::readOneRecord (const juce::String& tail, const SqlValues& values)
{
    PresetRecord record;
    execute (selectPresetsFrom() + tail + ";", values,
             [&record] (const juce::StringArray& row)
             {
                 record = PresetRecord::fromColumns (row);
                 return false;
             });
    return record;
}

int Database::countPresets (const PresetFilterState& filter)
{
    SqlValues values;
    const auto condition = filterCondition (filter, values);
    return countWhere (condition, values);
}

bool Database::presetExists (const juce::String& hash)
{
    return queryValue ("SELECT COUNT(hash) FROM presets_4 WHERE hash = ?;", {hash}).getIntValue() != 0;
}

PresetRecord Database::getPreset (const juce::String& hash)
{
    return readOneRecord (" WHERE hash = ? ORDER BY rowid LIMIT 1", {hash});
}

PresetRecord Database::getPresetAt (const PresetFilterState& filter, int offset)
{
    SqlValues values;
    const auto condition = filterCondition (filter, values);
    values.emplace_back (juce::jmax (0, offset));
    return readOneRecord (condition + "ORDER BY rowid LIMIT 1 OFFSET ?", values);
}

PresetPage Database::getPresetPage (const PresetFilterState& filter, int offset)
{
    SqlValues values;
    const auto condition = filterCondition (filter, values);
    values.emplace_back (kPresetsPerPage);
    values.emplace_back (juce::jmax (0, offset));

    PresetPage page;
    execute (selectPresetsFrom() + condition + "ORDER BY rowid LIMIT ? OFFSET ?;", values,
             [&page] (const juce::StringArray& row)
             {
                 page.records[static_cast<size_t> (page.count++)] = PresetRecord::fromColumns (row);
                 return page.count < kPresetsPerPage; // the page never holds more, whatever the query
             });
    return page;
}

bool Database::getAdjacentPreset (bool next, const PresetFilterState& filter, const juce::String& hash,
                                  PresetRecord& out)
{
    const ScopedLock sl (*this);
    SqlValues values;
    const auto condition = filterCondition (filter, values);
    if (countWhere (condition, values) == 0)
        return false;

    // Where the current preset stands in the list: its creation date and, for presets of one
    // date, its place in stored order.
    bool listed = false;
    juce::String createdOn;
    juce::int64 rowId = 0;
    execute ("SELECT rowid, created_on FROM presets_4" + condition + "AND hash = ? ORDER BY rowid LIMIT 1;",
             joined (values, {hash}),
             [&] (const juce::StringArray& row)
             {
                 listed = true;
                 rowId = row[0].getLargeIntValue();
                 createdOn = row[1];
                 return false;
             });

    PresetRecord found;
    if (!listed)
        found = getPresetAt (filter, 0);
    else if (next)
        found = readOneRecord (condition + "AND (created_on > ? OR (created_on = ? AND rowid > ?)) "
                                           "ORDER BY created_on, rowid LIMIT 1",
                               joined (values, {createdOn, createdOn, rowId}));
    else
        found = readOneRecord (condition + "AND (created_on < ? OR (created_on = ? AND rowid < ?)) "
                                           "ORDER BY created_on DESC, rowid DESC LIMIT 1",
                               joined (values, {createdOn, createdOn, rowId}));

    if (found.isEmpty())
        return false;
    out = found;
    return true;
}

int Database::findPresetPage (const PresetFilterState& filter, const juce::String& hash)
{
    const ScopedLock sl (*this);
    SqlValues values;
    const auto condition = filterCondition (filter, values);

    const juce::String rowId =
        queryValue ("SELECT rowid FROM presets_4" + condition + "AND hash = ? ORDER BY rowid LIMIT 1;",
                    joined (values, {hash}));
    if (rowId.isEmpty())
        return -1;

    // The list is in stored order: the presets listed before this one decide its page.
    const int before = countWhere (condition + "AND rowid < ?", joined (values, {rowId.getLargeIntValue()}));
    return before / kPresetsPerPage;
}

int Database::countChildren (const juce::String& hash)
{
    return queryValue ("SELECT COUNT(name) FROM presets_4 WHERE parent_hash = ? AND user_rating >= 0;",
                       {hash})
        .getIntValue();
}

namespace
{
// "(?, ?, ...)" for the values, which are bound in that order.
juce::String parameterList (const juce::StringArray& values, SqlValues& bound)
{
    juce::StringArray marks;
    for (const auto& value : values)
    {
        marks.add ("?");
        bound.emplace_back (value);
    }
    return "(" + marks.joinIntoString (", ") + ")";
}
} // namespace

std::map<juce::String, PresetRecord> Database::getPresets (const juce::StringArray& hashes)
{
    std::map<juce::String, PresetRecord> records;
    if (hashes.isEmpty())
        return records;
    SqlValues values;
    const auto list = parameterList (hashes, values);
    // The first row of a hash, as getPreset reads it.
    execute (selectPresetsFrom() + " WHERE hash IN " + list + " ORDER BY rowid;", values,
             [&records] (const juce::StringArray& row)
             {
                 auto record = PresetRecord::fromColumns (row);
                 records.emplace (record.hash, std::move (record));
                 return true;
             });
    return records;
}

std::map<juce::String, int> Database::countChildren (const juce::StringArray& hashes)
{
    std::map<juce::String, int> counts;
    if (hashes.isEmpty())
        return counts;
    SqlValues values;
    const auto list = parameterList (hashes, values);
    execute ("SELECT parent_hash, COUNT(name) FROM presets_4 WHERE parent_hash IN " + list +
                 " AND user_rating >= 0 GROUP BY parent_hash;",
             values,
             [&counts] (const juce::StringArray& row)
             {
                 counts[row[0]] = row[1].getIntValue();
                 return true;
             });
    return counts;
}

std::set<juce::String> Database::findQueuedSubjects (const juce::String& kind,
                                                     const juce::StringArray& subjects)
{
    std::set<juce::String> found;
    if (subjects.isEmpty())
        return found;
    const ScopedLock sl (*this);
    const auto collect = [&found] (const juce::StringArray& row)
    {
        found.insert (row[0]);
        return true;
    };
    SqlValues values{kind};
    const auto list = parameterList (subjects, values);
    execute ("SELECT DISTINCT value1 FROM queue_2 WHERE key1 = ? AND value1 IN " + list + ";", values,
             collect);
    if (tableExists (SchemaTable::queueAside))
        execute ("SELECT DISTINCT value1 FROM queue_aside WHERE key1 = ? AND value1 IN " + list + ";", values,
                 collect);
    return found;
}

int Database::countUnnamedSharedPresets()
{
    return queryValue ("SELECT COUNT(hash) FROM presets_4 WHERE author = '' AND private = 0;").getIntValue();
}

juce::String Database::getUserField (const juce::String& userName, const juce::String& column)
{
    if (!isProfileFieldColumn (column))
        return {};
    const auto text = queryValue ("SELECT " + column + " FROM users_4 WHERE name = ? LIMIT 1;", {userName});
    return text == "None" ? juce::String() : text;
}

int Database::renameQueuedPreset (const juce::String& hash, const juce::String& name)
{
    return runInTransaction (
        [&]
        {
            // Checked inside the write transaction: an upload cannot begin between the check and
            // the change, in this process or another.
            if (isUploadUnderWay (hash))
                return false;
            if (execute ("UPDATE presets_4 SET name = ? WHERE hash = ?;", {name, hash}) != SQLITE_OK)
                return false;
            // A waiting "new_preset" request keeps its pairs in key order: the name is the second.
            for (const auto table : {SchemaTable::queue2, SchemaTable::queueAside})
                if ((table == SchemaTable::queue2 || tableExists (table)) &&
                    execute ("UPDATE " + tableName (table) +
                                 " SET value3 = ? WHERE key1 = ? AND value1 = ? AND key3 = 'name';",
                             {name, RequestKind::newPreset, hash}) != SQLITE_OK)
                    return false;
            return true;
        },
        false);
}

//==================================================================================================
// The request queue

namespace
{
// The sixteen column texts a new row holds for a request: kind, subject, then the pairs in key
// order and empty texts after the last.
juce::StringArray newColumnsOf (const QueuedRequest& request)
{
    juce::StringArray columns{request.kind, request.subject};
    for (const auto& [key, value] : request.pairs)
    {
        columns.add (key);
        columns.add (value);
    }
    while (columns.size() < 2 * kQueueColumnPairs)
        columns.add ({});
    columns.removeRange (2 * kQueueColumnPairs, columns.size());
    return columns;
}

// What the request's row holds: the texts it was read as, or those of a new row.
juce::StringArray storedColumnsOf (const QueuedRequest& request)
{
    return request.storedColumns.size() == 2 * kQueueColumnPairs ? request.storedColumns
                                                                 : newColumnsOf (request);
}
} // namespace

int Database::enqueueRequest (const QueuedRequest& request)
{
    return runInTransaction (
        [&]
        {
            if (applyRequest (request, CatalogueTables::live) != SQLITE_OK)
                return false;
            // A new row holds the pairs in key order, whatever the request was read from.
            SqlValues values;
            for (const auto& text : newColumnsOf (request))
                values.emplace_back (text);
            return execute ("INSERT INTO queue_2(" + columnList (SchemaTable::queue2) + ") VALUES(" +
                                parameterList (2 * kQueueColumnPairs) + ");",
                            values) == SQLITE_OK;
        },
        false);
}

int Database::applyRequest (const QueuedRequest& request, CatalogueTables tables)
{
    const bool live = tables == CatalogueTables::live;
    const juce::String presets = tableName (live ? SchemaTable::presets4 : SchemaTable::presetsTemporary);
    const juce::String users = tableName (live ? SchemaTable::users4 : SchemaTable::usersTemporary);
    const auto& kind = request.kind;
    const auto& subject = request.subject;
    const juce::String value = request.getPair ("value");

    const ScopedLock sl (*this);
    if (kind == RequestKind::newPreset)
    {
        // The user's own private preset, untagged and unrated.
        return execute ("INSERT INTO " + presets + "(" + columnList (SchemaTable::presets4) + ") VALUES(" +
                            parameterList (presetColumn::count) + ");",
                        {subject, request.getPair ("parent_hash"), request.getPair ("name"), "",
                         request.getPair ("created_on"), tagWord (0), tagWord (0), "0", "0", "0",
                         request.getPair ("version"), "1"});
    }
    if (kind == RequestKind::setPublic)
        return execute ("UPDATE " + presets + " SET private = ? WHERE hash = ?;",
                        {value == "1" ? "0" : "1", subject});
    if (kind == RequestKind::setTag)
        return execute ("UPDATE " + presets + " SET user_tag = ? WHERE hash = ?;", {value, subject});
    if (kind == RequestKind::setRating)
        return execute ("UPDATE " + presets + " SET user_rating = ? WHERE hash = ?;", {value, subject});
    if (kind == RequestKind::changeAuthor)
        return execute ("UPDATE " + presets + " SET author = ? WHERE hash = ?;", {value, subject});
    if (kind == RequestKind::deletePreset)
    {
        // The children descend from the deleted preset's parent from now on ('' when it had none).
        const auto parent = queryValue ("SELECT parent_hash FROM " + presets + " WHERE hash = ?;", {subject});
        execute ("UPDATE " + presets + " SET parent_hash = ? WHERE parent_hash = ?;", {parent, subject});
        return execute ("DELETE FROM " + presets + " WHERE hash = ?;", {subject});
    }
    if (kind == RequestKind::setUserInfo)
    {
        // The first pair names the profile field; a column outside the profile changes nothing.
        const juce::String column = request.pairs.empty() ? juce::String() : request.pairs.begin()->first;
        const juce::String text = request.pairs.empty() ? juce::String() : request.pairs.begin()->second;
        if (!isProfileFieldColumn (column))
            return SQLITE_OK;
        if (queryValue ("SELECT COUNT(name) FROM " + users + " WHERE name = ?;", {subject}).getIntValue() ==
            0)
            execute ("INSERT INTO " + users + "(name) VALUES(?);", {subject});
        return execute ("UPDATE " + users + " SET " + column + " = ? WHERE name = ?;", {text, subject});
    }
    return SQLITE_OK;
}

int Database::countQueuedRequests()
{
    return queryValue ("SELECT COUNT(1) FROM queue_2;").getIntValue();
}

bool Database::isRequestQueued (const juce::String& kind, const juce::String& subject)
{
    const ScopedLock sl (*this);
    if (queryValue ("SELECT COUNT(1) FROM queue_2 WHERE key1 = ? AND value1 = ?;", {kind, subject})
            .getIntValue() > 0)
        return true;
    return tableExists (SchemaTable::queueAside) &&
           queryValue ("SELECT COUNT(1) FROM queue_aside WHERE key1 = ? AND value1 = ?;", {kind, subject})
                   .getIntValue() > 0;
}

bool Database::isRequestSetAside (const juce::String& kind, const juce::String& subject)
{
    const ScopedLock sl (*this);
    return tableExists (SchemaTable::queueAside) &&
           queryValue ("SELECT COUNT(1) FROM queue_aside WHERE key1 = ? AND value1 = ?;", {kind, subject})
                   .getIntValue() > 0;
}

namespace
{
// The request a queue row's sixteen column texts hold.
QueuedRequest requestOfColumns (const juce::StringArray& columns)
{
    QueuedRequest request;
    request.storedColumns = columns;
    request.kind = columns[0];
    request.subject = columns[1];
    for (int pair = 1; pair < kQueueColumnPairs; ++pair)
        request.setPair (columns[2 * pair], columns[1 + 2 * pair]);
    return request;
}
} // namespace

namespace
{
// Whether a stored value is one the program writes into a text column: NULL (an older version's
// empty text) or a text of UTF-8 without a NUL. A juce::String ends at the first NUL, so a value
// holding one is read short, and must be known as such rather than by what it reads as.
bool isWrittenText (sqlite3_stmt* statement, int column)
{
    const int type = sqlite3_column_type (statement, column);
    if (type == SQLITE_NULL)
        return true;
    if (type != SQLITE_TEXT)
        return false;
    const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, column));
    const int bytes = sqlite3_column_bytes (statement, column);
    if (text == nullptr || bytes == 0)
        return true;
    return std::memchr (text, 0, static_cast<size_t> (bytes)) == nullptr &&
           juce::CharPointer_UTF8::isValidString (text, bytes);
}

// A value's type and bytes as stored, whatever they are.
void appendStoredValue (juce::MemoryOutputStream& out, sqlite3_stmt* statement, int column)
{
    const int type = sqlite3_column_type (statement, column);
    const auto* bytes = type == SQLITE_BLOB
                            ? sqlite3_column_blob (statement, column)
                            : static_cast<const void*> (sqlite3_column_text (statement, column));
    const int size = bytes != nullptr ? sqlite3_column_bytes (statement, column) : 0;
    out.writeByte (static_cast<char> (type));
    out.writeInt (size);
    if (size > 0)
        out.write (bytes, static_cast<size_t> (size));
}

// The queue row of a statement that selects rowid and the sixteen queue columns.
QueuedRequest requestOfRow (sqlite3_stmt* statement, SchemaTable table)
{
    juce::StringArray columns;
    juce::uint32 garbled = 0;
    juce::MemoryOutputStream stored;
    for (int i = 0; i < 2 * kQueueColumnPairs; ++i)
    {
        // The type first: reading a BLOB as text converts it, and its type reads as text after.
        if (!isWrittenText (statement, i + 1))
            garbled |= 1u << i;
        appendStoredValue (stored, statement, i + 1);
        columns.add (columnText (statement, i + 1));
    }
    auto request = requestOfColumns (columns);
    request.rowId = sqlite3_column_int64 (statement, 0);
    request.isSetAside = table == SchemaTable::queueAside;
    request.garbledColumns = garbled;
    request.storedRow = stored.getMemoryBlock();
    return request;
}
} // namespace

QueuedRequest Database::readRequestRow (SchemaTable table, int offset)
{
    QueuedRequest request;
    executeRaw ("SELECT rowid, " + columnList (SchemaTable::queue2) + " FROM " + tableName (table) +
                    " ORDER BY rowid LIMIT 1 OFFSET ?;",
                {juce::jmax (0, offset)},
                [&request, table] (sqlite3_stmt* row)
                {
                    request = requestOfRow (row, table);
                    return false;
                });
    return request;
}

QueuedRequest Database::readRequestRowId (SchemaTable table, juce::int64 rowId, int& result)
{
    QueuedRequest request;
    result = executeRaw ("SELECT rowid, " + columnList (SchemaTable::queue2) + " FROM " + tableName (table) +
                             " WHERE rowid = ?;",
                         {rowId},
                         [&request, table] (sqlite3_stmt* row)
                         {
                             request = requestOfRow (row, table);
                             return false;
                         });
    return request;
}

QueuedRequest Database::getQueuedRequest (int offset)
{
    return readRequestRow (SchemaTable::queue2, offset);
}

QueuedRequest Database::getSetAsideRequest (int offset)
{
    const ScopedLock sl (*this);
    return tableExists (SchemaTable::queueAside) ? readRequestRow (SchemaTable::queueAside, offset)
                                                 : QueuedRequest{};
}

int Database::dropSupersededRequests (const QueuedRequest& newRequest)
{
    // Rows with the same keys in the same places and nothing after them, whatever the values.
    juce::String condition = " WHERE key1 = ? AND value1 = ?";
    SqlValues values{newRequest.kind, newRequest.subject};
    auto pair = newRequest.pairs.begin();
    for (int n = 2; n <= kQueueColumnPairs; ++n)
    {
        const juce::String number (n);
        if (pair != newRequest.pairs.end())
        {
            condition << " AND key" << number << " = ?";
            values.emplace_back (pair->first);
            ++pair;
        }
        else
        {
            condition << " AND key" << number << " = '' AND value" << number << " = ''";
        }
    }
    // A set-aside change is replaced too: the newer one is what the user wants sent.
    return runInTransaction (
        [&]
        {
            return execute ("DELETE FROM queue_2" + condition + ";", values) == SQLITE_OK &&
                   (!tableExists (SchemaTable::queueAside) ||
                    execute ("DELETE FROM queue_aside" + condition + ";", values) == SQLITE_OK);
        },
        false);
}

namespace
{
// The refusals counted for a request (by earlier versions, which set a request aside only after
// several) are known by its content alone: row numbers are handed out again and change when the
// file is compacted.
juce::String refusalKey (const QueuedRequest& request)
{
    juce::String content = request.kind + "\n" + request.subject;
    for (const auto& [key, value] : request.pairs)
        content << "\n" << key << "=" << value;
    return md5Hex (content);
}
} // namespace

namespace
{
// "(SELECT rowid ...)": the row that still holds what the request was read as, its own row first.
juce::String storedRowQuery (const QueuedRequest& request, SchemaTable table, SqlValues& values)
{
    const auto columns = storedColumnsOf (request);
    juce::String query = "(SELECT rowid FROM " + tableName (table) + " WHERE ";
    for (int i = 0; i < 2 * kQueueColumnPairs; ++i)
    {
        query << (i == 0 ? "" : " AND ") << "COALESCE(" << getTableSchema (table).columns[(size_t)i].name
              << ", '') = ?";
        values.emplace_back (columns[i]);
    }
    values.emplace_back (request.rowId);
    return query + " ORDER BY rowid <> ?, rowid LIMIT 1)";
}
} // namespace

bool Database::deleteRenamedNewPreset (const QueuedRequest& request, SchemaTable table)
{
    // A waiting "new_preset" changes in place in one column, its name (value3), when the preset is
    // renamed: the row that holds everything else that was sent is the one the service took. The
    // service keeps the name that was sent; the new one stays in the library alone.
    const auto columns = storedColumnsOf (request);
    constexpr int kNameValue = 5;
    if (request.kind != RequestKind::newPreset || columns[kNameValue - 1] != "name")
        return true;
    SqlValues values;
    juce::String query = "SELECT rowid FROM " + tableName (table) + " WHERE ";
    for (int i = 0, conditions = 0; i < 2 * kQueueColumnPairs; ++i)
    {
        if (i == kNameValue)
            continue;
        query << (conditions++ == 0 ? "" : " AND ") << "COALESCE("
              << getTableSchema (table).columns[(size_t)i].name << ", '') = ?";
        values.emplace_back (columns[i]);
    }
    values.emplace_back (request.rowId);
    juce::String row;
    if (execute (query + " ORDER BY rowid <> ?, rowid LIMIT 1;", values,
                 [&row] (const juce::StringArray& found)
                 {
                     row = found[0];
                     return false;
                 }) != SQLITE_OK)
        return false;
    return row.isEmpty() // withdrawn meanwhile: nothing is left to delete
           || execute ("DELETE FROM " + tableName (table) + " WHERE rowid = ?;", {row.getLargeIntValue()}) ==
                  SQLITE_OK;
}

namespace
{
// The info row that marks the upload of a new preset under way, by its hash in value1. info holds
// the library's own notes; nothing else reads these rows.
const juce::String kUploadUnderWayKey{"upload_under_way"};
} // namespace

bool Database::endUploadWith (const QueuedRequest& request)
{
    // Part of the transaction that takes the request out of the queue: no write of its own.
    return request.kind != RequestKind::newPreset || !tableExists (SchemaTable::info) ||
           execute ("DELETE FROM info WHERE key1 = ? AND value1 = ?;",
                    {kUploadUnderWayKey, request.subject}) == SQLITE_OK;
}

int Database::deleteSentRequest (const QueuedRequest& request)
{
    const auto table = request.isSetAside ? SchemaTable::queueAside : SchemaTable::queue2;
    return runInTransaction (
        [&]
        {
            if (table == SchemaTable::queueAside && !tableExists (table))
                return true;
            SqlValues values;
            const auto row = queryValue ("SELECT " + storedRowQuery (request, table, values) + ";", values);
            if (row.isNotEmpty())
            {
                if (execute ("DELETE FROM " + tableName (table) + " WHERE rowid = ?;",
                             {row.getLargeIntValue()}) != SQLITE_OK)
                    return false;
            }
            else if (!deleteRenamedNewPreset (request, table))
            {
                return false;
            }
            if (!endUploadWith (request))
                return false;
            return !tableExists (SchemaTable::queueRefusals) ||
                   execute ("DELETE FROM queue_refusals WHERE request = ?;", {refusalKey (request)}) ==
                       SQLITE_OK;
        },
        false);
}

int Database::createIfMissing (SchemaTable table)
{
    const ScopedLock sl (*this);
    return tableExists (table) ? SQLITE_OK : execute (createTableStatement (table));
}

int Database::setAsideQueuedRequest (const QueuedRequest& request, const juce::String& reason)
{
    if (request.rowId == 0)
        return SQLITE_MISUSE;

    const auto columns = columnList (SchemaTable::queue2);
    return runInTransaction (
        [&]
        {
            if (createIfMissing (SchemaTable::queueAside) != SQLITE_OK)
                return false;
            // Its own row when that still holds every byte that was read; else the row that still
            // holds the request, found by its content as an accepted one is. A row whose stored
            // values no string holds whole (a NUL inside) is known by its own row alone: its
            // texts, read short, match no row, itself included.
            int result = SQLITE_OK;
            const auto own = readRequestRowId (SchemaTable::queue2, request.rowId, result);
            if (result != SQLITE_OK)
                return false;
            juce::int64 rowId = 0;
            if (own.rowId != 0 && own.storedRow == request.storedRow)
                rowId = own.rowId;
            else if (request.garbledColumns == 0)
            {
                SqlValues values;
                const auto row = storedRowQuery (request, SchemaTable::queue2, values);
                rowId = queryValue ("SELECT " + row + ";", values).getLargeIntValue();
            }
            if (rowId == 0)
                return true; // replaced meanwhile: nothing to set aside
            if (execute ("INSERT INTO queue_aside(" + columns + ", reason) SELECT " + columns +
                             ", ? FROM queue_2 WHERE rowid = ?;",
                         {reason, rowId}) != SQLITE_OK)
                return false;
            if (execute ("DELETE FROM queue_2 WHERE rowid = ?;", {rowId}) != SQLITE_OK ||
                !endUploadWith (request))
                return false;
            return !tableExists (SchemaTable::queueRefusals) ||
                   execute ("DELETE FROM queue_refusals WHERE request = ?;", {refusalKey (request)}) ==
                       SQLITE_OK;
        },
        false);
}

int Database::countSetAsideRequests()
{
    const ScopedLock sl (*this);
    return tableExists (SchemaTable::queueAside)
               ? queryValue ("SELECT COUNT(1) FROM queue_aside;").getIntValue()
               : 0;
}

namespace
{
// The kind an earlier version queued for a preset renamed while its "new_preset" was on its way.
// No service knows it: the service keeps the name it was sent, and the new one stays in the
// library alone.
const juce::String kRetiredKind{"set_name"};
} // namespace

int Database::dropRetiredRequests()
{
    const ScopedLock sl (*this);
    std::vector<QueuedRequest> retired;
    for (const auto table : {SchemaTable::queue2, SchemaTable::queueAside})
    {
        if (!tableExists (table))
            continue;
        const int result = execute ("SELECT " + columnList (SchemaTable::queue2) + " FROM " +
                                        tableName (table) + " WHERE key1 = ?;",
                                    {kRetiredKind},
                                    [&retired] (const juce::StringArray& row)
                                    {
                                        retired.push_back (requestOfColumns (row));
                                        return true;
                                    });
        if (result != SQLITE_OK)
            return result; // the database said why
    }
    // A library without any (nearly all) is not written to at all.
    if (retired.empty())
        return SQLITE_OK;

    return runInTransaction (
        [&]
        {
            for (const auto table : {SchemaTable::queue2, SchemaTable::queueAside})
                if (tableExists (table) && execute ("DELETE FROM " + tableName (table) + " WHERE key1 = ?;",
                                                    {kRetiredKind}) != SQLITE_OK)
                    return false;
            if (tableExists (SchemaTable::queueRefusals))
                for (const auto& request : retired)
                    if (execute ("DELETE FROM queue_refusals WHERE request = ?;", {refusalKey (request)}) !=
                        SQLITE_OK)
                        return false;
            return true;
        },
        false);
}

int Database::mendOwnParents()
{
    const ScopedLock sl (*this);
    // A "new_preset" row keeps its pairs in key order: parent_hash is the third (key4, value4).
    const juce::String ownParentRequest =
        " WHERE key1 = 'new_preset' AND key4 = 'parent_hash' AND value4 = value1 AND value4 <> ''";
    // Listed rows are read as well as the queue: a preset uploaded before the service refused such
    // a parent, or a catalogue or factory library that lists one, leaves a row no request made.
    const juce::String ownParentRow = " WHERE parent_hash = hash AND parent_hash <> ''";
    bool found = false;
    const auto note = [&found] (const juce::StringArray&)
    {
        found = true;
        return false;
    };
    if (const int result = execute ("SELECT 1 FROM presets_4" + ownParentRow + " LIMIT 1;", {}, note);
        result != SQLITE_OK)
        return result; // the database said why
    for (const auto table : {SchemaTable::queue2, SchemaTable::queueAside})
        if (!found && tableExists (table))
            if (const int result =
                    execute ("SELECT 1 FROM " + tableName (table) + ownParentRequest + " LIMIT 1;", {}, note);
                result != SQLITE_OK)
                return result;
    // A library without any (nearly all) is not written to at all.
    if (!found)
        return SQLITE_OK;

    return runInTransaction (
        [&]
        {
            if (execute ("UPDATE presets_4 SET parent_hash = ''" + ownParentRow + ";") != SQLITE_OK)
                return false;
            for (const auto table : {SchemaTable::queue2, SchemaTable::queueAside})
                if (tableExists (table) && execute ("UPDATE " + tableName (table) + " SET value4 = ''" +
                                                    ownParentRequest + ";") != SQLITE_OK)
                    return false;
            return true;
        },
        false);
}

int Database::beginUpload (const QueuedRequest& request, QueuedRequest& current)
{
    current = {};
    const auto table = request.isSetAside ? SchemaTable::queueAside : SchemaTable::queue2;
    const auto before = storedColumnsOf (request);
    return runInTransaction (
        [&]
        {
            if (table == SchemaTable::queueAside && !tableExists (table))
                return true;
            // The request's row as it is now: the same request, but for a new name given meanwhile
            // (value3), or nothing.
            int result = SQLITE_OK;
            const auto now = readRequestRowId (table, request.rowId, result);
            if (result != SQLITE_OK)
                return false;
            // A row that is no request the program writes is never sent (see describeRequestFault).
            if (now.rowId == 0 || describeRequestFault (now).isNotEmpty())
                return true;
            constexpr int kNameValue = 5;
            for (int i = 0; i < 2 * kQueueColumnPairs; ++i)
                if (i != kNameValue && now.storedColumns[i] != before[i])
                    return true; // withdrawn or replaced: nothing to send
            if (!tableExists (SchemaTable::info) &&
                execute (createTableStatement (SchemaTable::info)) != SQLITE_OK)
                return false;
            if (execute ("INSERT INTO info(key1, value1) VALUES(?, ?);",
                         {kUploadUnderWayKey, request.subject}) != SQLITE_OK)
                return false;
            current = now;
            return true;
        },
        false);
}

int Database::endUpload (const juce::String& hash)
{
    // Most uploads ended as their request left the queue: then nothing is written.
    const ScopedLock sl (*this);
    if (readUploadMarks().count (hash) == 0)
        return SQLITE_OK;
    return execute ("DELETE FROM info WHERE key1 = ? AND value1 = ?;", {kUploadUnderWayKey, hash});
}

bool Database::isUploadUnderWay (const juce::String& hash)
{
    return findUploadsUnderWay().count (hash) != 0;
}

std::set<juce::String> Database::readUploadMarks()
{
    std::set<juce::String> found;
    const ScopedLock sl (*this);
    if (tableExists (SchemaTable::info))
        execute ("SELECT value1 FROM info WHERE key1 = ?;", {kUploadUnderWayKey},
                 [&found] (const juce::StringArray& row)
                 {
                     found.insert (row[0]);
                     return true;
                 });
    return found;
}

std::set<juce::String> Database::findUploadsUnderWay()
{
    const ScopedLock sl (*this);
    auto found = readUploadMarks();
    if (found.empty())
        return found;
    // A mark belongs to the pass that set it, and every pass holds the pass lock from before it
    // marks until after it ends: marks found while nobody holds that lock were left by a pass
    // killed with its process. Held while they are dropped, the lock keeps a new pass (which
    // would mark anew) from starting meanwhile; a pass of this very process holds a lock of its
    // own open file, which this one does not get either.
    const SyncPassLock noPassRuns (presetsFolder);
    if (noPassRuns.isHeld() && endStaleUploads() == SQLITE_OK)
        found.clear();
    return found;
}

int Database::endStaleUploads()
{
    const ScopedLock sl (*this);
    if (readUploadMarks().empty())
        return SQLITE_OK;
    return execute ("DELETE FROM info WHERE key1 = ?;", {kUploadUnderWayKey});
}

//==================================================================================================
// The synchronisation's downloaded catalogue

int Database::recreateTable (SchemaTable table)
{
    // Only the downloaded catalogue is ever thrown away and built anew.
    if (table != SchemaTable::presetsTemporary && table != SchemaTable::usersTemporary)
    {
        jassertfalse;
        return SQLITE_MISUSE;
    }
    return executeInTransaction (
        {{"DROP TABLE IF EXISTS " + tableName (table) + ";", {}}, {createTableStatement (table), {}}}, false);
}

int Database::insertRows (const std::vector<TableRows>& tables)
{
    return runInTransaction (
        [this, &tables]
        {
            for (const auto& [table, rows] : tables)
            {
                const int columns = columnCount (table);
                const juce::String sql = "INSERT INTO " + tableName (table) + "(" + columnList (table) +
                                         ") VALUES(" + parameterList (columns) + ");";
                for (const auto& row : rows)
                {
                    SqlValues values;
                    for (int i = 0; i < columns; ++i)
                        values.emplace_back (row[i]);
                    if (execute (sql, values) != SQLITE_OK)
                        return false;
                }
            }
            return true;
        });
}

juce::StringArray Database::readColumn (SchemaTable table, const juce::String& column)
{
    juce::StringArray texts;
    if (!hasColumn (table, column))
        return texts;
    execute ("SELECT " + column + " FROM " + tableName (table) + " ORDER BY rowid;", {},
             [&texts] (const juce::StringArray& row)
             {
                 texts.add (row[0]);
                 return true;
             });
    return texts;
}

int Database::swapInTemporaryTables()
{
    // A missing temporary table fails its rename, which rolls the drops back.
    return executeInTransaction ({{"DROP TABLE IF EXISTS presets_4;", {}},
                                  {"ALTER TABLE presets_tmp RENAME TO presets_4;", {}},
                                  {"DROP TABLE IF EXISTS users_4;", {}},
                                  {"ALTER TABLE users_tmp RENAME TO users_4;", {}}});
}

int Database::keepLivePresets (const juce::StringArray& hashes)
{
    const auto columns = columnList (SchemaTable::presets4);
    return runInTransaction (
        [&]
        {
            for (const auto& hash : hashes)
                if (execute ("INSERT INTO presets_tmp(" + columns + ") SELECT " + columns +
                                 " FROM presets_4 WHERE hash = ? AND NOT EXISTS "
                                 "(SELECT 1 FROM presets_tmp WHERE hash = ?) LIMIT 1;",
                             {hash, hash}) != SQLITE_OK)
                    return false;
            return true;
        },
        false);
}

int Database::keepLiveAuthors (const juce::StringArray& presetHashes)
{
    const auto columns = columnList (SchemaTable::users4);
    return runInTransaction (
        [&]
        {
            for (const auto& hash : presetHashes)
                if (execute ("INSERT INTO users_tmp(" + columns + ") SELECT " + columns +
                                 " FROM users_4 WHERE name = (SELECT author FROM presets_4 WHERE hash = ? "
                                 "LIMIT 1) AND name <> '' AND NOT EXISTS (SELECT 1 FROM users_tmp WHERE "
                                 "users_tmp.name = users_4.name) LIMIT 1;",
                             {hash}) != SQLITE_OK)
                    return false;
            return true;
        },
        false);
}

int Database::countPresetsMissingFromTemporary()
{
    return queryValue ("SELECT COUNT(1) FROM presets_4 WHERE hash NOT IN (SELECT hash FROM presets_tmp);")
        .getIntValue();
}

std::vector<std::pair<juce::String, juce::String>>
Database::findNamesTheSwapChanges (const juce::String& userName)
{
    std::vector<std::pair<juce::String, juce::String>> changed;
    // The catalogue is scanned and the user's own presets, usually a few of the many, looked up:
    // SQLite then indexes those alone for the look-ups, not the whole catalogue.
    execute ("SELECT live.name, downloaded.name FROM presets_tmp AS downloaded CROSS JOIN presets_4 AS live "
             "WHERE live.hash = downloaded.hash AND (live.author = '' OR live.author = ?) AND "
             "downloaded.name <> live.name ORDER BY live.name;",
             {userName},
             [&changed] (const juce::StringArray& row)
             {
                 changed.emplace_back (row[0], row[1]);
                 return true;
             });
    return changed;
}

int Database::countRows (SchemaTable table)
{
    return queryValue ("SELECT COUNT(1) FROM " + tableName (table) + ";").getIntValue();
}

int Database::removeTemporaryPreset (const juce::String& hash)
{
    return execute ("DELETE FROM presets_tmp WHERE hash = ?;", {hash});
}

int Database::dropLeftoverDownload()
{
    if (!tableExists (SchemaTable::presetsTemporary) && !tableExists (SchemaTable::usersTemporary))
        return SQLITE_OK;
    // A pass of another instance may be filling or reading them; a folder where no pass can hold
    // the library cannot be written to either.
    const SyncPassLock passLock (presetsFolder);
    if (!passLock.isHeld())
        return SQLITE_OK;
    return executeInTransaction (
        {{"DROP TABLE IF EXISTS presets_tmp;", {}}, {"DROP TABLE IF EXISTS users_tmp;", {}}}, false);
}

} // namespace tw
