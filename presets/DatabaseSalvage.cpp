// Carrying what still reads in a damaged presets.db into the fresh library that replaced it.

#include "presets/Database.h"
#include "presets/LibrarySalvage.h"

#include <sqlite3.h>

namespace tw
{

namespace
{
juce::String counted (int count, const char* one, const char* many)
{
    return juce::String (count) + " " + (count == 1 ? one : many);
}

SqlValues valuesOf (const juce::StringArray& row, int count)
{
    SqlValues values;
    for (int i = 0; i < count; ++i)
        values.emplace_back (row[i]);
    return values;
}
} // namespace

bool Database::carrySalvagedRows (const std::vector<SalvagedTable>& tables, SalvageCounts& counts)
{
    counts = {};
    const int result = runInTransaction (
        [&]
        {
            SalvageCounts carried;
            for (const auto& [table, rows] : tables)
            {
                const int columns = columnCount (table);
                const auto names = columnList (table);
                const juce::String insert = "INSERT INTO " + tableName (table) + "(" + names + ") VALUES(" +
                                            parameterList (columns) + ");";
                if (createIfMissing (table) != SQLITE_OK)
                    return false;

                // Presets and authors the fresh library has already (the factory's) take the old
                // row's fields in their place: the user's tags and ratings of them come back.
                juce::String keyColumn, update;
                if (table == SchemaTable::presets4 || table == SchemaTable::users4)
                {
                    keyColumn = getTableSchema (table).columns[0].name;
                    juce::StringArray assignments;
                    for (const auto& column : getTableSchema (table).columns)
                        assignments.add (juce::String (column.name) + " = ?");
                    update = "UPDATE " + tableName (table) + " SET " + assignments.joinIntoString (", ") +
                             " WHERE " + keyColumn + " = ?;";
                }

                for (const auto& row : rows)
                {
                    auto values = valuesOf (row, columns);
                    const bool known =
                        keyColumn.isNotEmpty() && queryValue ("SELECT COUNT(1) FROM " + tableName (table) +
                                                                  " WHERE " + keyColumn + " = ?;",
                                                              {row[0]})
                                                          .getIntValue() > 0;
                    if (known)
                        values.emplace_back (row[0]);
                    if (execute (known ? update : insert, values) != SQLITE_OK)
                        return false;
                }

                if (table == SchemaTable::presets4)
                    carried.presets += (int)rows.size();
                else if (table == SchemaTable::users4)
                    carried.users += (int)rows.size();
                else if (table == SchemaTable::queue2 || table == SchemaTable::queueAside)
                    carried.requests += (int)rows.size();
            }
            counts = carried;
            return true;
        },
        false);
    return result == SQLITE_OK;
}

juce::String Database::carryOverDamagedFile (const juce::File& damagedFile)
{
    SalvageCounts counts;
    if (!carrySalvagedRows (readSalvageableRows (damagedFile), counts))
        return " What could still be read in it could not be carried over.";
    if (counts.presets + counts.users + counts.requests == 0)
        return " Nothing in it could be read any more.";
    return " What could still be read in it has been carried over: " +
           counted (counts.presets, "preset", "presets") + ", " +
           counted (counts.users, "author profile", "author profiles") + " and " +
           counted (counts.requests, "change", "changes") + " waiting to be sent.";
}

} // namespace tw
