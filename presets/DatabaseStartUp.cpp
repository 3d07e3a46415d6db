// First use and upgrades of the preset database: run once per instance when the preset manager is
// built, on the message thread.

#include "presets/Database.h"
#include "presets/ProcessWideLock.h"
#include "presets/ProfileImageDecoder.h"

#include <sqlite3.h>

namespace tw
{

namespace
{
// Instances starting at once in several processes wait for the one that unpacks or upgrades.
constexpr int kStartUpWaitMs = 30000;

// The maker's community user name: in the first table generation, its presets were the
// verified ones.
constexpr const char* kVerifiedAuthorName = "Quorvinta";

// Old presets made locally and published after this date were loose presets, not orders.
constexpr const char* kLastOrderDate = "2012-11-30";

// A picture text of the old users table is longer than any hash.
constexpr int kMaxHashTextLength = 50;

SqlStatement create (SchemaTable table)
{
    return {createTableStatement (table), {}};
}
} // namespace

CatalogueStart Database::startCatalogue (const FactoryArchive& archive, const std::function<void (float)>& onProgress)
{
    presetsFolder.createDirectory();

    const ScopedProcessWideLock startUpLock (ScopedProcessWideLock::lockNameFor ("catalogue"),
                                             kStartUpWaitMs);
    CatalogueStart start = CatalogueStart::existing;
    if (needsFirstUse())
        start = unpackFirstUse (archive, onProgress) ? CatalogueStart::unpacked : CatalogueStart::unpackFailed;

    // A failed first use leaves no database to upgrade; the next start tries again.
    if (start != CatalogueStart::unpackFailed)
        upgradeTables();
    return start;
}

bool Database::needsFirstUse()
{
    if (!databaseFile.existsAsFile())
        return true;

    // A file without a catalogue of any generation is what an earlier failed start left behind
    // (opening creates an empty file): the factory library is unpacked over it. A file that
    // cannot be read is left alone.
    const ScopedLock sl (*this);
    const juce::String catalogueTables =
        queryValue ("SELECT COUNT(name) FROM sqlite_master WHERE type='table' AND name IN (?, ?, ?, ?);",
                    {tableName (SchemaTable::presets1), tableName (SchemaTable::presets2),
                     tableName (SchemaTable::presets3), tableName (SchemaTable::presets4)});
    const bool empty = catalogueTables == "0";
    if (empty)
        closeUnlocked();
    return empty;
}

bool Database::unpackFirstUse (const FactoryArchive& archive, const std::function<void (float)>& onProgress)
{
    const ScopedLock sl (*this);
    closeUnlocked();

    // Everything is unpacked and prepared under a temporary name that becomes presets.db only
    // when complete, so a start that fails half way leaves no database and the next one tries
    // again.
    juce::TemporaryFile unpacked (databaseFile, juce::TemporaryFile::useHiddenFile);
    const auto result = unpackFactoryArchive (archive, presetsFolder, unpacked.getFile(), onProgress);
    if (result.failed())
    {
        report ("Can't Unpack Factory Presets\n" + result.getErrorMessage());
        return false;
    }

    // The factory catalogue starts without the local user's tags and ratings.
    connectionFile = unpacked.getFile();
    const bool hasCatalogue = tableExists (SchemaTable::presets4);
    const int reset =
        hasCatalogue
            ? executeInTransaction ({{"UPDATE presets_4 SET user_tag = ? WHERE hash != '';", {tagWord (0)}},
                                     {"UPDATE presets_4 SET user_rating = 0 WHERE hash != '';", {}}},
                                    false)
            : SQLITE_ERROR;
    closeUnlocked();
    connectionFile = databaseFile;

    if (!hasCatalogue)
        report ("Can't Unpack Factory Presets\nThe factory library holds no preset catalogue.");
    if (reset != SQLITE_OK)
        return false;

    if (!unpacked.overwriteTargetFileWithTemporary())
    {
        report ("Can't Unpack Factory Presets\nCannot write " + databaseFile.getFullPathName());
        return false;
    }
    return true;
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
            if (!file.existsAsFile() &&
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
