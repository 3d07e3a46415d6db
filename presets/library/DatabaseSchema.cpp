/*
 * Describes every table generation as constant column arrays and maps each SchemaTable value to
 * one of them through kTables. The SQL text the database builds (CREATE TABLE statements, column
 * lists, placeholder lists) comes from these arrays. The compile-time checks tie the arrays' sizes
 * to the enums and counts the header declares, so rows read by position line up with the stored
 * columns.
 */
#include "presets/library/DatabaseSchema.h"

namespace tw
{

namespace
{
// Rows are read by position, so this order must stay that of presetColumn; only the count is
// checked at compile time.
constexpr SchemaColumn kPresets4Columns[] = {{"hash", "TEXT"},       {"parent_hash", "TEXT"},
                                             {"name", "TEXT"},       {"author", "TEXT"},
                                             {"created_on", "NUM"},  {"community_tag", "TEXT"},
                                             {"user_tag", "TEXT"},   {"community_rating", "INT"},
                                             {"user_rating", "INT"}, {"verified", "NUM DEFAULT 0"},
                                             {"version", "NUM"},     {"private", "NUM DEFAULT 0"}};

// Its order must stay that of userColumn; as with presets_4, only the count is checked.
constexpr SchemaColumn kUsers4Columns[] = {
    {"name", "TEXT"},       {"teaser", "TEXT"},   {"image_hash", "TEXT"}, {"website", "TEXT"},
    {"soundcloud", "TEXT"}, {"facebook", "TEXT"}, {"twitter", "TEXT"}};

// Every column defaults to an empty string, so an insert that names only the first pairs leaves
// the remaining keys and values as '' rather than NULL.
constexpr SchemaColumn kQueue2Columns[] = {
    {"key1", "TEXT DEFAULT ''"},   {"value1", "TEXT DEFAULT ''"}, {"key2", "TEXT DEFAULT ''"},
    {"value2", "TEXT DEFAULT ''"}, {"key3", "TEXT DEFAULT ''"},   {"value3", "TEXT DEFAULT ''"},
    {"key4", "TEXT DEFAULT ''"},   {"value4", "TEXT DEFAULT ''"}, {"key5", "TEXT DEFAULT ''"},
    {"value5", "TEXT DEFAULT ''"}, {"key6", "TEXT DEFAULT ''"},   {"value6", "TEXT DEFAULT ''"},
    {"key7", "TEXT DEFAULT ''"},   {"value7", "TEXT DEFAULT ''"}, {"key8", "TEXT DEFAULT ''"},
    {"value8", "TEXT DEFAULT ''"}};

// Unlike queue_2 there are no defaults here, so columns an insert leaves out are NULL.
constexpr SchemaColumn kInfoColumns[] = {{"key1", "TEXT"},   {"value1", "TEXT"}, {"key2", "TEXT"},
                                         {"value2", "TEXT"}, {"key3", "TEXT"},   {"value3", "TEXT"},
                                         {"key4", "TEXT"},   {"value4", "TEXT"}};

// The first generation stored the creation date as "downloaded".
constexpr SchemaColumn kPresets1Columns[] = {
    {"hash", "TEXT"},       {"parent_hash", "TEXT"},   {"name", "TEXT"},     {"author", "TEXT"},
    {"downloaded", "NUM"},  {"community_tag", "TEXT"}, {"user_tag", "TEXT"}, {"community_rating", "INT"},
    {"user_rating", "INT"}, {"modified", "NUM"},       {"state", "TEXT"}};

// Renames downloaded to created_on and adds verified, which defaults to 0 for rows that never set
// it.
constexpr SchemaColumn kPresets2Columns[] = {
    {"hash", "TEXT"},       {"parent_hash", "TEXT"},       {"name", "TEXT"},     {"author", "TEXT"},
    {"created_on", "NUM"},  {"community_tag", "TEXT"},     {"user_tag", "TEXT"}, {"community_rating", "INT"},
    {"user_rating", "INT"}, {"verified", "NUM DEFAULT 0"}, {"modified", "NUM"},  {"state", "TEXT"}};

// Same as presets_2 with a version column appended at the end.
constexpr SchemaColumn kPresets3Columns[] = {
    {"hash", "TEXT"},       {"parent_hash", "TEXT"},       {"name", "TEXT"},     {"author", "TEXT"},
    {"created_on", "NUM"},  {"community_tag", "TEXT"},     {"user_tag", "TEXT"}, {"community_rating", "INT"},
    {"user_rating", "INT"}, {"verified", "NUM DEFAULT 0"}, {"modified", "NUM"},  {"state", "TEXT"},
    {"version", "NUM"}};

// A working table, not a live one: it keeps state, which the upgrade reads to set private, and it
// drops modified.
constexpr SchemaColumn kPresets4UpgradeColumns[] = {{"hash", "TEXT"},
                                                    {"parent_hash", "TEXT"},
                                                    {"name", "TEXT"},
                                                    {"author", "TEXT"},
                                                    {"created_on", "NUM"},
                                                    {"community_tag", "TEXT"},
                                                    {"user_tag", "TEXT"},
                                                    {"community_rating", "INT"},
                                                    {"user_rating", "INT"},
                                                    {"verified", "NUM DEFAULT 0"},
                                                    {"state", "TEXT"},
                                                    {"version", "NUM"},
                                                    {"private", "NUM DEFAULT 0"}};

// The oldest users generation holds only a name and a teaser; later ones append the link columns.
constexpr SchemaColumn kUsers1Columns[] = {{"name", "TEXT"}, {"teaser", "TEXT"}};

constexpr SchemaColumn kUsers2Columns[] = {{"name", "TEXT"},       {"teaser", "TEXT"},   {"website", "TEXT"},
                                           {"soundcloud", "TEXT"}, {"facebook", "TEXT"}, {"twitter", "TEXT"}};

// The picture itself, as the framework's base64 text, was stored in "image".
constexpr SchemaColumn kUsers3Columns[] = {{"name", "TEXT"},    {"teaser", "TEXT"},     {"image", "TEXT"},
                                           {"website", "TEXT"}, {"soundcloud", "TEXT"}, {"facebook", "TEXT"},
                                           {"twitter", "TEXT"}, {"modified", "NUM"}};

// Keeps modified, so the upgrade can find users with unsent profile changes before copying only
// the users_4 columns onward.
constexpr SchemaColumn kUsers4UpgradeColumns[] = {
    {"name", "TEXT"},       {"teaser", "TEXT"},   {"image_hash", "TEXT"}, {"website", "TEXT"},
    {"soundcloud", "TEXT"}, {"facebook", "TEXT"}, {"twitter", "TEXT"},    {"modified", "NUM"}};

// queue_2's columns and why the request was set aside.
constexpr SchemaColumn kQueueAsideColumns[] = {
    {"key1", "TEXT DEFAULT ''"},   {"value1", "TEXT DEFAULT ''"}, {"key2", "TEXT DEFAULT ''"},
    {"value2", "TEXT DEFAULT ''"}, {"key3", "TEXT DEFAULT ''"},   {"value3", "TEXT DEFAULT ''"},
    {"key4", "TEXT DEFAULT ''"},   {"value4", "TEXT DEFAULT ''"}, {"key5", "TEXT DEFAULT ''"},
    {"value5", "TEXT DEFAULT ''"}, {"key6", "TEXT DEFAULT ''"},   {"value6", "TEXT DEFAULT ''"},
    {"key7", "TEXT DEFAULT ''"},   {"value7", "TEXT DEFAULT ''"}, {"key8", "TEXT DEFAULT ''"},
    {"value8", "TEXT DEFAULT ''"}, {"reason", "TEXT DEFAULT ''"}};

// One row per refused waiting request: its queue row and a digest of its content.
constexpr SchemaColumn kQueueRefusalsColumns[] = {{"request", "TEXT"}, {"refusals", "INT"}};

// Indexed by SchemaTable's underlying value, so entries must stay in the enum's order. presets_tmp
// and users_tmp reuse the live column arrays, so renaming them gives tables of the live shape.
const TableSchema kTables[] = {
    {"presets_4", kPresets4Columns},
    {"users_4", kUsers4Columns},
    {"queue_2", kQueue2Columns},
    {"info", kInfoColumns},
    {"presets_tmp", kPresets4Columns},
    {"users_tmp", kUsers4Columns},
    {"presets", kPresets1Columns},
    {"presets_2", kPresets2Columns},
    {"presets_3", kPresets3Columns},
    {"users", kUsers1Columns},
    {"users_2", kUsers2Columns},
    {"users_3", kUsers3Columns},
    {"presets_4_upgrade", kPresets4UpgradeColumns},
    {"users_4_upgrade", kUsers4UpgradeColumns},
    {"queue_aside", kQueueAsideColumns},
    {"queue_refusals", kQueueRefusalsColumns},
};

// Adding a table to the enum without adding an entry here, or the reverse, stops compilation. The
// order of the entries is not checked.
static_assert (std::size (kTables) == static_cast<size_t> (SchemaTable::queueRefusals) + 1);
// queue_aside is queue_2's sixteen columns followed by reason.
static_assert (std::size (kQueueAsideColumns) == 2 * kQueueColumnPairs + 1);
static_assert (std::size (kPresets4Columns) == presetColumn::count);
static_assert (std::size (kUsers4Columns) == userColumn::count);
static_assert (std::size (kQueue2Columns) == 2 * kQueueColumnPairs);
} // namespace

const TableSchema& getTableSchema (SchemaTable table)
{
    // table must be one of SchemaTable's enumerators, since its value indexes kTables directly.
    return kTables[static_cast<int> (table)];
}

juce::String tableName (SchemaTable table)
{
    return getTableSchema (table).name;
}

juce::String createTableStatement (SchemaTable table)
{
    const auto& schema = getTableSchema (table);
    juce::StringArray columns;
    for (const auto& column : schema.columns)
        columns.add (juce::String ("  ") + column.name + " " + column.declaration);
    // For users this gives "CREATE TABLE users(  name TEXT,  teaser TEXT);", with each column
    // indented by two spaces and a declaration that may carry a default.
    return juce::String ("CREATE TABLE ") + schema.name + "(" + columns.joinIntoString (",") + ");";
}

juce::String columnList (SchemaTable table)
{
    juce::StringArray names;
    for (const auto& column : getTableSchema (table).columns)
        names.add (column.name);
    // For users this gives "name, teaser". The form (comma and space, stored order) matches what
    // the file examination joins from the table info, so the two strings can be compared exactly.
    return names.joinIntoString (", ");
}

juce::String parameterList (int count)
{
    juce::StringArray marks;
    for (int i = 0; i < count; ++i)
        marks.add ("?");
    // A count of 3 gives "?, ?, ?"; zero or a negative count gives an empty string.
    return marks.joinIntoString (", ");
}

bool hasColumn (SchemaTable table, const juce::String& name)
{
    // The comparison is exact and case-sensitive against the stored names, so only identifiers
    // spelled as declared here pass.
    for (const auto& column : getTableSchema (table).columns)
        if (name == column.name)
            return true;
    return false;
}

int columnCount (SchemaTable table)
{
    // The span's size is narrowed to int; every table here has at most seventeen columns.
    return static_cast<int> (getTableSchema (table).columns.size());
}

bool isProfileFieldColumn (const juce::String& column)
{
    // A linear, exact-match search over the six users_4 profile columns; name is not among them.
    for (const auto* name : kProfileFieldColumns)
        if (column == name)
            return true;
    return false;
}

} // namespace tw
