#pragma once

#include "presets/library/DatabaseSchema.h"

#include <juce_core/juce_core.h>

#include <functional>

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
// the old row's fields.
//
// The damaged file is untrusted bytes. It is read page by page (LibraryPages.h), never whole into
// memory: a damaged page costs only the rows stored on it, a damaged cell (its rowid, its header,
// its overflow chain) only its own row. A row is carried only when all its bytes come from its own
// intact pages (its overflow chain through pages of its own tree, not free, each once, as long as
// it claims, within the file) and its fields pass the checks the program applies when it writes
// them (a content hash's form, no NUL in a text, a flag's values); else it is counted as not read.
// The columns are the program's own for the table of that name (or, the name damaged, of that
// statement): the stored statement never defines them. Every table leaf page is read once,
// whatever points at it: the rows of a leaf that an intact path from a table's root reaches are
// that table's; those of any other leaf (under a damaged root or interior page, one a damaged
// pointer no longer names, a table whose schema row is damaged) are placed by their shape, each
// into the table whose columns and checks it fits. A damaged header or first page (the schema) is
// read around the same way. Where the schema tells them apart, the synchronisation's downloaded
// copy of the catalogue is never carried from its own tree; where nothing does, both copies are, and a preset
// both hold keeps the fields of the first but for those only the user writes (a tag, a rating, privacy),
// which come from wherever they were set. Pages on an intact freelist are never read; where its trunk is
// damaged, the pages no tree holds are read (the library frees pages with secure deletion). A waiting change
// whose rowid repeats one carried already is skipped only when its values are the same. After the pages,
// SQLite's own reading of each table adds any row it yields that the pages neither carried nor found damaged:
// never fewer rows than SQLite still reads. damagedFile is opened read-only and never changed, its journal
// included. The counts of rows not read never exceed what the file could hold.
//
// Work and memory grow with the size of the file, never with what a cell claims (a file of 32 KiB
// made to hurt takes milliseconds). Stops between two pages or rows, carrying nothing, when the
// juce::Thread running it is asked to exit.
SalvageOutcome carryDamagedLibrary (const juce::File& damagedFile, const juce::File& freshFile);

// Keeps the damaged file under a new name beside it, "presets.damaged-<date-time>.db", as a second
// name of the same file (a copy where the folder allows no second names), so that the file stays
// in its place until the fresh library replaces it. A name a salvage killed before the replacement
// gave it already is used again; an existing name is never overwritten. A copy is put in place only
// when stillTheFileRead (when given) still holds once it is taken. Empty when it fails, and errno
// then tells why.
juce::File keepDamagedFileAside (const juce::File& databaseFile,
                                 const std::function<bool()>& stillTheFileRead = {});

// For tests: while one lives, every salvage of the process finds the folder allowing no second
// names (as some shared and foreign file systems do), and keeps a copy of the damaged file.
class ScopedNoSecondNames
{
public:
    ScopedNoSecondNames();
    ~ScopedNoSecondNames();

    JUCE_DECLARE_NON_COPYABLE (ScopedNoSecondNames)
};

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
    replaced,          // the fresh library is presets.db
    copyingAside,      // where the folder allows no second names: its copy is about to be taken
    heldChangesMade    // the changes kept beside it are made in the fresh library, which has not
                       // taken presets.db's name yet
};
using SalvageStepHook = void (*) (SalvageStep step, int rowsCarried);

// Sets the hook every salvage of the process calls at each step (nullptr: none). For tests.
void setSalvageStepHook (SalvageStepHook hook) noexcept;
void reportSalvageStep (SalvageStep step, int rowsCarried = 0) noexcept;

} // namespace tw
