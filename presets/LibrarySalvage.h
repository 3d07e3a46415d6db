#pragma once

#include "presets/DatabaseSchema.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tw
{

// The rows of one table of a damaged library that could still be read, each in the table's
// column order (NULL as ""), in stored order.
struct SalvagedTable
{
    SchemaTable table;
    std::vector<juce::StringArray> rows;
};

// Reads every row that still reads from the library's own tables in a damaged presets.db: the
// catalogue (presets_4), the authors (users_4), the waiting and the set-aside requests (queue_2,
// queue_aside) and the refusals counted for them. A damaged page costs only the rows on it: the
// reading goes on after it, row by row. Rows that cannot be what their table holds (a preset
// without a content hash, a request without a kind) are left out. The file is opened read-only
// and never changed, its journal included. Any thread; takes no lock of the program.
std::vector<SalvagedTable> readSalvageableRows (const juce::File& damagedFile);

} // namespace tw
