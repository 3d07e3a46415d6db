// First use and upgrades of the preset database: run once per instance when the preset library is
// opened, on its opener's thread.

#include "presets/library/Database.h"
#include "presets/library/ProcessWideLock.h"
#include "presets/library/salvage/LibraryRepair.h"
#include "presets/pictures/ProfileImageDecoder.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace tw
{

namespace
{
// A write's hidden sibling this old is no write under way any more: one takes milliseconds.
constexpr int kUnfinishedWriteMinutes = 10;

// The maker's community user name: in the first table generation, its presets were the
// verified ones.
constexpr const char* kVerifiedAuthorName = "Quorvinta";

// Old presets made locally and published after this date were loose presets, not orders.
constexpr const char* kLastOrderDate = "2012-11-30";

// A picture text of the old users table is longer than any hash.
constexpr int kMaxHashTextLength = 50;

// A salvage that keeps finding presets.db changed under it (another program writing it all the
// time) gives up after this many tries, leaving the file for the next start.
constexpr int kMaxSalvageTries = 3;

// While another start holds the library, how often the waiting one looks again whether the file
// is damaged (and so being salvaged there): the first look, as the wait begins, finds a damage
// the holder found; a damage that comes about meanwhile is rare, and each look checks the file.
constexpr int kRepairLookMs = 5000;

SqlStatement create (SchemaTable table)
{
    return {createTableStatement (table), {}};
}
} // namespace

CatalogueStart Database::startCatalogue (const FactoryArchive& archive,
                                         const std::function<void (float)>& onProgress)
{
    presetsFolder.createDirectory();

    // Whoever shows the opening hears when a salvage elsewhere holds it up, and when that ends.
    struct RepairedElsewhere
    {
        const std::function<void (bool)>& changed;
        bool waiting = false;
        void set (bool now)
        {
            if (now != std::exchange (waiting, now) && changed)
                changed (now);
        }
        ~RepairedElsewhere() { set (false); }
    } repairedElsewhere{repairedElsewhereChanged};

    for (int salvageTries = 0;;)
    {
        // Keyed on the folder itself, however its path is spelled (a link in HOME): two instances on
        // one library never start it at once. The wait ends as soon as the owner goes.
        // A damaged file while another start holds the library is being salvaged there: that is
        // said as soon as the wait begins (and looked at again now and then), not after the wait.
        auto nextLook = juce::Time::getMillisecondCounter();
        const ScopedProcessWideLock startUpLock (
            ScopedProcessWideLock::lockNameFor ("catalogue", presetsFolder), startUpWaitMs,
            [this, &repairedElsewhere, &nextLook]
            {
                if (shouldStop())
                    return true;
                if (!repairedElsewhere.waiting && (int)(juce::Time::getMillisecondCounter() - nextLook) >= 0)
                {
                    nextLook = juce::Time::getMillisecondCounter() + kRepairLookMs;
                    const ScopedLock sl (*this);
                    if (examineFile() == FileCondition::damaged)
                        repairedElsewhere.set (true);
                }
                return false;
            });
        if (shouldStop())
            return stopStarting ("opened");
        // Another start held the library for all of the wait (a stopped or very slow process, a
        // huge library): what only reads or upgrades in place goes on without it, but nothing
        // replaces presets.db meanwhile.
        const bool exclusive = startUpLock.isHeld();

        // Messages of the start are posted when it ends.
        const ScopedLock sl (*this);
        if (exclusive)
        {
            sweepUnfinishedWrites (presetsFolder, juce::Time::getCurrentTime() -
                                                      juce::RelativeTime::minutes (kUnfinishedWriteMinutes));
            reportSalvageNote();
        }
        const auto condition = examineFile();
        const auto path = databaseFile.getFullPathName();
        switch (condition)
        {
        case FileCondition::missing:
        case FileCondition::blank:
            if (!exclusive)
                continue; // another start may be unpacking it: wait for that, then look again
            return unpackFirstUse (archive, onProgress);

        case FileCondition::damaged:
            if (!exclusive)
            {
                repairedElsewhere.set (true);
                continue; // another start may be salvaging it
            }
            if (++salvageTries > kMaxSalvageTries)
                return leaveDamagedFile ("Another program kept changing it while it was being salvaged");
            // The changes kept beside it are made by the salvage, before its rename.
            if (const auto salvaged = salvageDamagedFile (archive, onProgress))
                return *salvaged;
            continue; // presets.db changed meanwhile: what is there now is looked at again

        case FileCondition::newer:
            return leaveAlone ("The preset library " + path + " was made by a newer version of the plug-in",
                               true);
        case FileCondition::foreign:
            return leaveAlone ("The preset library " + path + " is not a preset library of this plug-in",
                               false);
        case FileCondition::notAFile:
            return leaveAlone (
                "The preset library " + path + " is " + describeNonRegularFile() + ", not a file", false);

        case FileCondition::locked:
            // Nothing can be read or upgraded now; the operations try again later.
            reportLockedAtStart();
            return CatalogueStart::existing;

        case FileCondition::unavailable:
        case FileCondition::usable:
            upgradeTables();
            dropRetiredRequests();
            dropLeftoverDownload();
            mendOwnParents();
            restoreDamagedFactoryFiles (archive, presetsFolder);
            if (exclusive && condition == FileCondition::usable)
                applyHeldChanges();
            return CatalogueStart::existing;
        }
        return CatalogueStart::existing;
    }
}

CatalogueStart Database::leaveAlone (const juce::String& reason, bool newer)
{
    closeUnlocked();
    closedForGood = true;
    leftAloneReason = reason;
    report ("Preset Library Not Opened\n" + reason +
            ". It has been left as it is. Presets cannot be listed, saved or synchronised until you " +
            (newer ? "use the newer version again, or " : "") + "move it out of its folder.");
    return CatalogueStart::leftAlone;
}

juce::String Database::describeWriteFailure (int systemError, int sqliteResult)
{
    const int primary = sqliteResult & 0xff;
    if (systemError == ENOSPC || systemError == EDQUOT || primary == SQLITE_FULL)
        return ": there is no space left on the disk";
    if (systemError == EACCES || systemError == EPERM || systemError == EROFS ||
        sqliteResult == SQLITE_READONLY_DIRECTORY)
        return ": its folder cannot be written to";
    return {};
}

CatalogueStart Database::stopStarting (const juce::String& doing)
{
    closeUnlocked();
    closedForGood = true;
    leftAloneReason = "The preset library " + databaseFile.getFullPathName() + " was being " + doing;
    return CatalogueStart::leftAlone;
}

void Database::reportLockedAtStart()
{
    lockedAtStart = true;
    closeUnlocked();
    report (juce::String (kLockedTitle) + "\nThe preset library " + databaseFile.getFullPathName() +
            " is locked by another program, so its presets cannot be listed now. They are listed again "
            "once that program lets go of the file.");
}

juce::String Database::describeNonRegularFile() const
{
    struct stat info
    {
    };
    if (::stat (connectionFile.getFullPathName().toRawUTF8(), &info) != 0 || S_ISREG (info.st_mode))
        return {};
    if (S_ISDIR (info.st_mode))
        return "a folder";
    if (S_ISFIFO (info.st_mode))
        return "a named pipe";
    if (S_ISSOCK (info.st_mode))
        return "a socket";
    if (S_ISCHR (info.st_mode) || S_ISBLK (info.st_mode))
        return "a device";
    return "something other than a file";
}

bool Database::headerRefusesUse() const
{
    // The first 16 bytes name the format; byte 18 is the version a writer must know, byte 19 the
    // one a reader must know (above 2 SQLite finds no database, which counts as damage anyway);
    // bytes 44-47 the schema format, 1 to 4.
    constexpr int kHeaderBytes = 48, kWriteVersionByte = 18, kSchemaFormatByte = 44, kNewestSchemaFormat = 4;
    juce::FileInputStream in (connectionFile);
    unsigned char header[kHeaderBytes] = {};
    if (!in.openedOk() || in.read (header, kHeaderBytes) != kHeaderBytes ||
        std::memcmp (header, "SQLite format 3", 16) != 0)
        return false;
    const auto schemaFormat =
        (juce::uint32)header[kSchemaFormatByte] << 24 | (juce::uint32)header[kSchemaFormatByte + 1] << 16 |
        (juce::uint32)header[kSchemaFormatByte + 2] << 8 | header[kSchemaFormatByte + 3];
    return header[kWriteVersionByte] > 2 || schemaFormat > kNewestSchemaFormat;
}

Database::FileCondition Database::examineFile()
{
    if (!connectionFile.exists())
        return FileCondition::missing;
    if (describeNonRegularFile().isNotEmpty())
        return FileCondition::notAFile;
    if (headerRefusesUse())
        return FileCondition::damaged;

    const ScopedLock sl (*this);
    if (openUnlocked() != SQLITE_OK)
        return FileCondition::unavailable;

    // Runs a statement of this examination: its failures are findings, reported by the caller
    // as one message, not as SQL errors.
    const auto rows = [this] (const juce::String& sql, juce::StringArray& out) -> int
    {
        sqlite3_stmt* statement = nullptr;
        int result = sqlite3_prepare_v2 (connection, sql.toRawUTF8(), -1, &statement, nullptr);
        while (result == SQLITE_OK || result == SQLITE_ROW)
        {
            result = sqlite3_step (statement);
            if (result == SQLITE_ROW)
            {
                const auto* text = reinterpret_cast<const char*> (sqlite3_column_text (statement, 0));
                out.add (text != nullptr ? juce::String::fromUTF8 (text) : juce::String());
            }
        }
        sqlite3_finalize (statement);
        noteOutcome (result);
        return result == SQLITE_DONE ? SQLITE_OK : result;
    };
    const auto condition = [] (int result)
    {
        const int primary = result & 0xff;
        if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED)
            return FileCondition::locked;
        return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? FileCondition::damaged
                                                                     : FileCondition::unavailable;
    };

    juce::StringArray check;
    if (const int result = rows ("PRAGMA quick_check;", check); result != SQLITE_OK)
        return condition (result);
    if (check.size() != 1 || check[0] != "ok")
        return FileCondition::damaged;

    juce::StringArray tables;
    if (const int result = rows ("SELECT name FROM sqlite_master WHERE type = 'table';", tables);
        result != SQLITE_OK)
        return condition (result);
    // info alone is what a first use that failed after creating it leaves: nothing of value.
    if (tables.isEmpty() || tables == juce::StringArray (tableName (SchemaTable::info)))
    {
        closeUnlocked();
        return FileCondition::blank;
    }

    // A later generation of a table this version keeps (presets_5, users_5, queue_3, ...) is a
    // newer version's library, whatever else the file holds.
    constexpr std::pair<const char*, int> kGenerations[] = {{"presets_", 4}, {"users_", 4}, {"queue_", 2}};
    for (const auto& table : tables)
        for (const auto& [prefix, current] : kGenerations)
            if (table.startsWith (prefix))
            {
                const auto number = table.fromFirstOccurrenceOf (prefix, false, false);
                if (number.isNotEmpty() && number.containsOnly ("0123456789") &&
                    number.getIntValue() > current)
                    return FileCondition::newer;
            }

    // Tables of this version with other columns, or no table of a preset library at all, are
    // another program's; this version's columns followed by more are a newer version's.
    bool known = false;
    bool moreColumns = false;
    for (int t = 0; t <= static_cast<int> (SchemaTable::queueRefusals); ++t)
    {
        const auto table = static_cast<SchemaTable> (t);
        if (!tables.contains (tableName (table)))
            continue;
        known = known || table != SchemaTable::info;
        // The tables whose rows are read by their columns: the live ones, and the set-aside requests
        // with their refusals.
        if (table != SchemaTable::presets4 && table != SchemaTable::users4 && table != SchemaTable::queue2 &&
            table != SchemaTable::queueAside && table != SchemaTable::queueRefusals)
            continue;
        juce::StringArray columns;
        if (const int result =
                rows ("SELECT name FROM pragma_table_info('" + tableName (table) + "');", columns);
            result != SQLITE_OK)
            return condition (result);
        const auto found = columns.joinIntoString (", ");
        if (found.startsWith (columnList (table) + ", "))
            moreColumns = true;
        else if (found != columnList (table))
            return FileCondition::foreign;
    }
    if (!known)
        return FileCondition::foreign;
    return moreColumns ? FileCondition::newer : FileCondition::usable;
}

CatalogueStart Database::unpackFirstUse (const FactoryArchive& archive,
                                         const std::function<void (float)>& onProgress)
{
    const ScopedLock sl (*this);
    closeUnlocked();

    // Everything is unpacked and prepared under a temporary name that becomes presets.db only
    // when complete, so a start that fails or is stopped half way leaves no database and the next
    // one tries again.
    juce::TemporaryFile unpacked (databaseFile, juce::TemporaryFile::useHiddenFile);
    juce::Array<juce::File> written;
    switch (buildFreshLibrary (archive, onProgress, unpacked.getFile(), written))
    {
    case BuildEnd::built:
        break;
    case BuildEnd::failed:
        return CatalogueStart::unpackFailed;
    case BuildEnd::stopped:
        return stopStarting ("unpacked");
    }
    if (!unpacked.overwriteTargetFileWithTemporary())
    {
        const int cause = errno;
        for (const auto& file : written)
            file.deleteFile();
        report ("Can't Unpack Factory Presets\nCannot write " + databaseFile.getFullPathName() +
                describeWriteFailure (cause));
        return CatalogueStart::unpackFailed;
    }
    return CatalogueStart::unpacked;
}

Database::BuildEnd Database::buildFreshLibrary (const FactoryArchive& archive,
                                                const std::function<void (float)>& onProgress,
                                                const juce::File& target, juce::Array<juce::File>& written)
{
    const ScopedLock sl (*this);
    closeUnlocked();
    writeFailure = 0;

    const auto fail = [&] (const juce::String& why)
    {
        closeUnlocked();
        connectionFile = databaseFile;
        for (const auto& file : written)
            file.deleteFile();
        report ("Can't Unpack Factory Presets\n" + why);
        return BuildEnd::failed;
    };

    const auto unpacking = unpackFactoryArchive (archive, presetsFolder, target, &written, onProgress,
                                                 [this] { return shouldStop(); });
    if (unpacking.end == UnpackEnd::stopped)
        return BuildEnd::stopped;
    if (unpacking.end == UnpackEnd::failed)
    {
        writeFailure = unpacking.systemError;
        return fail (unpacking.error + describeWriteFailure (unpacking.systemError));
    }

    // Looked at quietly: what is wrong with it is said once, below.
    connectionFile = target;
    if (examineFile() != FileCondition::usable || !tableExists (SchemaTable::presets4))
        return fail ("The factory library holds no preset catalogue.");

    // The factory catalogue starts without the local user's tags and ratings.
    const int reset =
        executeInTransaction ({{"UPDATE presets_4 SET user_tag = ? WHERE hash != '';", {tagWord (0)}},
                               {"UPDATE presets_4 SET user_rating = 0 WHERE hash != '';", {}}},
                              false);
    closeUnlocked();
    if (reset != SQLITE_OK)
        return fail ("The factory catalogue cannot be prepared.");
    connectionFile = databaseFile;
    return BuildEnd::built;
}

void Database::upgradeTables()
{
    const ScopedLock sl (*this);

    if (!tableExists (SchemaTable::presets2) && tableExists (SchemaTable::presets1))
        executeInTransaction (
            {create (SchemaTable::presets2),
             {"INSERT INTO presets_2(hash, parent_hash, name, author, created_on, community_tag, user_tag, "
              "community_rating, user_rating, verified, modified, state) "
              "SELECT hash, parent_hash, name, author, downloaded, community_tag, user_tag, "
              "community_rating, "
              "user_rating, 0, modified, state FROM presets;",
              {}},
             {"UPDATE presets_2 SET verified = '1' WHERE author = ?;", {kVerifiedAuthorName}}});

    if (!tableExists (SchemaTable::users2) && tableExists (SchemaTable::users1))
        executeInTransaction ({create (SchemaTable::users2),
                               {"INSERT INTO users_2(name, teaser, website, soundcloud, facebook, twitter) "
                                "SELECT name, teaser, '', '', '', '' FROM users;",
                                {}}});

    if (!tableExists (SchemaTable::users3) && tableExists (SchemaTable::users2))
        executeInTransaction (
            {create (SchemaTable::users3),
             {"INSERT INTO users_3(name, teaser, image, website, soundcloud, facebook, twitter, modified) "
              "SELECT name, teaser, '', website, soundcloud, facebook, twitter, 0 FROM users_2;",
              {}}});

    if (!tableExists (SchemaTable::info))
        executeInTransaction (
            {create (SchemaTable::info), {"INSERT INTO info(key1, value1) VALUES('db_version', '0');", {}}});

    if (!tableExists (SchemaTable::presets3) && tableExists (SchemaTable::presets2))
        executeInTransaction (
            {create (SchemaTable::presets3),
             {"INSERT INTO presets_3(hash, parent_hash, name, author, created_on, community_tag, user_tag, "
              "community_rating, user_rating, verified, modified, state, version) "
              "SELECT hash, parent_hash, name, author, created_on, community_tag, user_tag, "
              "community_rating, "
              "user_rating, verified, modified, state, 1 FROM presets_2;",
              {}},
             {"UPDATE presets_3 SET state = 'loose' WHERE state LIKE 'order%' AND created_on > ?;",
              {kLastOrderDate}}});

    if (!tableExists (SchemaTable::presets4) && tableExists (SchemaTable::presets3))
        runInTransaction ([this] { return upgradeToCurrentTables(); });
}

// The last upgrade, in one transaction: a failure anywhere leaves the old tables as they were
// and the next start tries again. Unsent changes the old tables marked become queued requests,
// in the queue's row format (pairs in ascending key order).
bool Database::upgradeToCurrentTables()
{
    const auto run = [this] (const juce::String& sql, const SqlValues& values = {})
    { return execute (sql, values) == SQLITE_OK; };

    // Working tables a crashed run of an older version may have left.
    if (!run ("DROP TABLE IF EXISTS presets_4_upgrade;") || !run ("DROP TABLE IF EXISTS users_4_upgrade;"))
        return false;
    if (!tableExists (SchemaTable::queue2) && !run (createTableStatement (SchemaTable::queue2)))
        return false;

    // Hidden presets are not carried over; the rows are stored in date order.
    if (!run (createTableStatement (SchemaTable::presets4Upgrade)) ||
        !run (
            "INSERT INTO presets_4_upgrade(hash, parent_hash, name, author, created_on, community_tag, "
            "user_tag, community_rating, user_rating, verified, state, version, private) "
            "SELECT hash, parent_hash, name, author, created_on, community_tag, user_tag, community_rating, "
            "user_rating, verified, state, version, 0 FROM presets_3 WHERE user_rating >= '0' "
            "ORDER BY created_on, author, name;") ||
        !run ("UPDATE presets_4_upgrade SET private = '1' WHERE state = 'private';") ||
        !run (createTableStatement (SchemaTable::presets4)) ||
        !run ("INSERT INTO presets_4(" + columnList (SchemaTable::presets4) + ") SELECT " +
              columnList (SchemaTable::presets4) + " FROM presets_4_upgrade;") ||
        !run ("DROP TABLE presets_4_upgrade;"))
        return false;

    // Users; the picture text stays in image_hash until it is written to its file.
    if (!run (createTableStatement (SchemaTable::users4Upgrade)) ||
        !run ("INSERT INTO users_4_upgrade(name, teaser, image_hash, website, soundcloud, facebook, twitter, "
              "modified) SELECT name, teaser, image, website, soundcloud, facebook, twitter, modified "
              "FROM users_3;") ||
        !moveUpgradedPicturesToFiles())
        return false;

    // A user row with unsent profile changes becomes one "set_user_info" request per field.
    for (const auto* column : kProfileFieldColumns)
        if (!run ("INSERT INTO queue_2(key1, value1, key2, value2) SELECT 'set_user_info', '', '" +
                  juce::String (column) + "', " + column + " FROM users_4_upgrade WHERE modified = 1;"))
            return false;

    if (!tableExists (SchemaTable::users4) && !run (createTableStatement (SchemaTable::users4)))
        return false;
    if (!run ("INSERT INTO users_4(" + columnList (SchemaTable::users4) + ") SELECT " +
              columnList (SchemaTable::users4) + " FROM users_4_upgrade;") ||
        !run ("DROP TABLE users_4_upgrade;"))
        return false;

    // Presets made here: each a "new_preset" request, shared ones also a "set_public" one; and
    // the unsent tags and ratings.
    return run ("INSERT INTO queue_2(key1, value1, key2, value2, key3, value3, key4, value4, key5, value5) "
                "SELECT 'new_preset', hash, 'created_on', created_on, 'name', name, 'parent_hash', "
                "parent_hash, "
                "'version', '0' FROM presets_3 WHERE state = 'created' OR state = 'private';") &&
           run ("INSERT INTO queue_2(key1, value1, key2, value2) "
                "SELECT 'set_public', hash, 'value', '1' FROM presets_3 WHERE state = 'created';") &&
           run ("INSERT INTO queue_2(key1, value1, key2, value2) "
                "SELECT 'set_tag', hash, 'value', user_tag FROM presets_3 WHERE modified = 1;") &&
           run ("INSERT INTO queue_2(key1, value1, key2, value2) "
                "SELECT 'set_rating', hash, 'value', user_rating FROM presets_3 WHERE modified = 1;");
}

// Older users tables held each profile picture itself, as the framework's base64 text: each is
// written to the file of its image hash and the hash takes its place.
bool Database::moveUpgradedPicturesToFiles()
{
    juce::StringArray pictures;
    if (execute ("SELECT image_hash FROM users_4_upgrade WHERE name != '' ORDER BY rowid;", {},
                 [&pictures] (const juce::StringArray& row)
                 {
                     if (row[0].length() > kMaxHashTextLength)
                         pictures.addIfNotAlreadyThere (row[0]);
                     return true;
                 }) != SQLITE_OK)
        return false;

    for (const auto& picture : pictures)
    {
        const juce::String hash = md5Hex (picture);
        juce::MemoryBlock bytes;
        if (decodeFrameworkBase64 (picture, bytes) && bytes.getSize() > 0)
        {
            // Only a picture that decodes is stored; a file already there is the same picture,
            // since its name is its content.
            const auto file = getHashedFile (presetsFolder, hash);
            if (!isIntactHashedFile (presetsFolder, hash, HashedFileKind::picture) &&
                ProfileImageDecoder::decode (bytes.getData(), bytes.getSize()).isValid())
                writeFileAtomically (file, bytes.getData(), bytes.getSize());
        }
        // A text that does not decode still gives way to its hash.
        if (execute ("UPDATE users_4_upgrade SET image_hash = ? WHERE image_hash = ?;", {hash, picture}) !=
            SQLITE_OK)
            return false;
    }
    return true;
}

} // namespace tw
