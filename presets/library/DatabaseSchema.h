#pragma once

#include <juce_core/juce_core.h>

#include <span>

namespace tw
{

// Every table the preset database has had, with its columns in their stored order. This is the
// one definition of the tables: the database creates them from it, the upgrade steps and the
// factory archive builder build on it, and identifiers in statements come only from here.
//
// Rows are read by column position, so the order of columns matters.
enum class SchemaTable
{
    // Live tables.
    presets4,
    users4,
    queue2,
    info,
    // The synchronisation's downloaded catalogue, renamed to the live tables when it completes.
    presetsTemporary,
    usersTemporary,
    // Older generations: upgraded from, then left in the file.
    presets1,
    presets2,
    presets3,
    users1,
    users2,
    users3,
    // Working tables of the last upgrade, dropped by it.
    presets4Upgrade,
    users4Upgrade,
    // Requests the synchronisation could never send, kept with the reason (created when first
    // needed), and the service's refusals of waiting requests, counted until one is set aside.
    queueAside,
    queueRefusals
};

struct SchemaColumn
{
    const char* name;
    const char* declaration; // declared type and default, e.g. "NUM DEFAULT 0"
};

struct TableSchema
{
    const char* name;
    std::span<const SchemaColumn> columns;
};

const TableSchema& getTableSchema (SchemaTable table);

// The table's name as it stands in statements.
juce::String tableName (SchemaTable table);

// "CREATE TABLE name(  col TYPE,  ...);"
juce::String createTableStatement (SchemaTable table);

// "col1, col2, ..." in stored order.
juce::String columnList (SchemaTable table);

// "?, ?, ..." with one parameter per column.
juce::String parameterList (int count);

// Whether name is one of the table's columns (an identifier that may be placed in a statement).
bool hasColumn (SchemaTable table, const juce::String& name);

int columnCount (SchemaTable table);

// Column positions of presets_4 rows.
namespace presetColumn
{
enum
{
    hash,
    parentHash,
    name,
    author,
    createdOn,
    communityTag,
    userTag,
    communityRating,
    userRating,
    verified,
    version,
    isPrivate,
    count
};
}

// Column positions of users_4 rows.
namespace userColumn
{
enum
{
    name,
    teaser,
    imageHash,
    website,
    soundcloud,
    facebook,
    twitter,
    count
};
}

// The users_4 columns a profile change may set, in the order the upgrade queues them.
constexpr const char* kProfileFieldColumns[] = {"teaser",     "image_hash", "website",
                                                "soundcloud", "facebook",   "twitter"};

bool isProfileFieldColumn (const juce::String& column);

// queue_2: key1, value1 ... key8, value8.
constexpr int kQueueColumnPairs = 8;

} // namespace tw
