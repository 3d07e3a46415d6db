#pragma once

#include "presets/library/DatabaseSchema.h"

#include <juce_core/juce_core.h>

namespace tw
{

// Salvaging a damaged presets.db: what still reads in it is carried into a fresh library built
// beside it, and only then does the fresh library take its place (Database::startCatalogue). The
// free functions here do the reading, the carrying and the keeping of the damaged file; any
// thread, no lock of the program, no message-thread assumption.

// What a salvage carried, and what it could not read.
struct SalvageCounts
{
    // Rows the fresh library did not hold already: presets and author profiles beyond the factory
    // library's, and the waiting and set-aside requests. (Rows the factory library holds take the
    // old row's fields, the user's tags and ratings of them, and are not counted.)
    int presets = 0, users = 0, requests = 0;
    // Rows on damaged pages, as the rowids around them tell: exact where rows were only ever added,
    // else an upper bound (rows deleted there count too).
    int unreadablePresets = 0, unreadableUsers = 0, unreadableRequests = 0;
    // Kinds of which some rows lay on damaged pages whose number of rows nothing tells (a table's
    // end, a table none of whose pages reads).
    bool uncountedPresets = false, uncountedUsers = false, uncountedRequests = false;
};

enum class SalvageResult
{
    carried, // committed into the fresh file
    failed,  // the fresh file could not be written (a full disk): nothing of it counts
    aborted  // the thread was asked to exit: nothing of it counts
};

struct SalvageOutcome
{
    SalvageResult result = SalvageResult::failed;
    juce::String error;  // SQLite's message when it failed
    int errorCode = 0;   // and its result code (extended)
    int systemError = 0; // and the system's error (errno) behind it, or 0
    SalvageCounts counts;
};

// Carries every row that still reads in the damaged library's own tables (the catalogue, the
// authors, the waiting and set-aside requests and the refusals counted for them) into freshFile,
// a library of the current tables that nothing else uses yet, in one transaction: all of it or,
// on a failure, nothing. A row the fresh library holds already (a factory preset, an author) takes
// the old row's fields; rows that cannot be what their table holds (a preset without a content
// hash, a request of no kind) are left out. Linear in the size of the library.
//
// The file is read page by page (LibraryPages.h), never through SQLite and never whole into
// memory: a damaged page costs only the rows stored on it. A table whose tree cannot be walked
// through (a damaged root or interior page) is read from its leaf pages, found by where they lie
// and the shape of their rows; a damaged header or first page (the schema) is read around the same
// way. Each table is carried only from its own pages: never from the synchronisation's downloaded
// copy of the catalogue, nor from pages on the freelist. damagedFile is opened read-only and never
// changed, its journal included.
//
// Stops, carrying nothing, when the juce::Thread running it is asked to exit.
SalvageOutcome carryDamagedLibrary (const juce::File& damagedFile, const juce::File& freshFile);

// Keeps the damaged file under a new name beside it, "presets.damaged-<date-time>.db", as a second
// name of the same file (a copy where the folder allows no second names), so that the file stays
// in its place until the fresh library replaces it. A name a salvage killed before the replacement
// gave it already is used again; an existing name is never overwritten. Empty when it fails, and
// errno then tells why.
juce::File keepDamagedFileAside (const juce::File& databaseFile);

// Moves the damaged file's journal and other companions beside the name it is kept under: left
// beside presets.db, SQLite would take a journal for the fresh library's and play it back into it.
bool moveCompanionsAside (const juce::File& databaseFile, const juce::File& keptAs);

// Renames the fresh library over presets.db, in one step, and makes the rename reach the disk.
bool replaceWithFreshLibrary (const juce::File& freshFile, const juce::File& databaseFile);

// The points of a salvage, for tests that stop a process at one of them.
enum class SalvageStep
{
    freshLibraryBuilt, // the factory library is ready under its temporary name
    rowCarried,        // one more row carried (rowsCarried counts them), not yet committed
    carried,           // the carry is committed into the fresh file
    keptAside,         // the damaged file has its second name
    companionsMoved,   // its journal lies beside that name
    replaced           // the fresh library is presets.db
};
using SalvageStepHook = void (*) (SalvageStep step, int rowsCarried);

// Sets the hook every salvage of the process calls at each step (nullptr: none). For tests.
void setSalvageStepHook (SalvageStepHook hook) noexcept;
void reportSalvageStep (SalvageStep step, int rowsCarried = 0) noexcept;

} // namespace tw
