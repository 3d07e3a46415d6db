// What salvaging a damaged preset library costs: one start (Database::startCatalogue) on a
// presets.db with one page of its catalogue overwritten, from examining the file to the fresh
// library in place: the factory library unpacked beside it, every row that reads carried into it,
// the damaged file kept aside.
//
//   BM_SalvageDamagedLibrary/presets:<n>/damage:<d>
//       a library of n presets of the user's own, four waiting changes each, 30 author profiles;
//       damaged (d) on one page of its catalogue (0), in its header's magic text (1), on its first
//       page, the schema (2: every table found by its pages), or on its catalogue's root page (3:
//       the catalogue read from its leaf pages)
//
// Each iteration starts from a copy of the same damaged file in a fresh folder (made outside the
// timed part). Reported: the mean wall time per salvage, "worst_s" (the slowest of the
// iterations), "cpu_s" (the process's CPU time per salvage), "rows" (the rows of the salvaged
// library) and "peak_mib" (the most memory a salvage held on top of what was resident). Run it
// pinned to one core (taskset -c N): twice the library should take about twice the time.

#include "bench/support/Timing.h"
#include "core/events/EventDispatcher.h"
#include "presets/library/Database.h"
#include "presets/library/PresetFiles.h"
#include "product/factory/EmbeddedFactoryArchive.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <cstdio>

#include <map>

namespace
{
using namespace tw;
using bench::Clock;
using bench::msSince;
using bench::processCpuMs;

constexpr int kChangesPerPreset = 4;
constexpr int kAuthors = 30;

// A folder of the process's own for the libraries, removed when the process ends.
const juce::File& scratchRoot()
{
    static const struct Root
    {
        Root() { folder.createDirectory(); }
        ~Root() { folder.deleteRecursively(); }
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tw-salvage-bench-" + juce::Uuid().toString());
    } root;
    return root.folder;
}

// The first column of a statement's rows, through a connection of its own.
juce::StringArray column (const juce::File& file, const juce::String& sql)
{
    juce::StringArray texts;
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_open_v2 (file.getFullPathName().toRawUTF8(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2 (db, sql.toRawUTF8(), -1, &statement, nullptr) == SQLITE_OK)
        while (sqlite3_step (statement) == SQLITE_ROW)
            texts.add (juce::String::fromUTF8 ((const char*)sqlite3_column_text (statement, 0)));
    sqlite3_finalize (statement);
    sqlite3_close_v2 (db);
    return texts;
}

// How the library is damaged.
enum Damage
{
    onePage,   // one page in the middle of the catalogue overwritten
    header,    // the header's magic text
    firstPage, // the first page (the schema) overwritten: every table found by its pages
    rootPage   // the catalogue's root page overwritten: its rows read from its leaf pages
};

// A damaged library of the given size, made once per size and damage: the bytes of its presets.db.
const juce::MemoryBlock& damagedLibrary (int presets, Damage damage)
{
    static std::map<std::pair<int, Damage>, juce::MemoryBlock> made;
    if (const auto found = made.find ({presets, damage}); found != made.end())
        return found->second;

    const auto folder = scratchRoot().getChildFile ("template-" + juce::String (presets));
    {
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, folder);
        db.createCurrentTables();
        TableRows catalogue{SchemaTable::presets4, {}}, users{SchemaTable::users4, {}},
            queue{SchemaTable::queue2, {}};
        for (int i = 0; i < presets; ++i)
        {
            const auto hash = md5Hex ("bench preset " + juce::String (i));
            catalogue.rows.push_back ({hash, "", "Own " + juce::String (i), "", "2014-01-01", "untagged",
                                       "untagged", "0", "0", "0", "1", "1"});
            queue.rows.push_back ({"new_preset", hash, "created_on", "2014-01-01", "name",
                                   "Own " + juce::String (i), "parent_hash", "", "version", "1"});
            queue.rows.push_back ({"set_public", hash, "value", "0"});
            queue.rows.push_back ({"set_tag", hash, "value", "basic"});
            queue.rows.push_back ({"set_rating", hash, "value", juce::String (1 + i % 6)});
        }
        for (int i = 0; i < kAuthors; ++i)
            users.rows.push_back ({"Author " + juce::String (i), "Teaser", "", "", "", "", ""});
        db.insertRows ({catalogue, users, queue});
    }

    const auto file = getDatabaseFile (folder);
    const int pageSize = column (file, "PRAGMA page_size;")[0].getIntValue();
    const auto leaves =
        column (file, "SELECT pageno FROM dbstat WHERE name = 'presets_4' AND pagetype = 'leaf' "
                      "ORDER BY path;");
    const int root =
        column (file, "SELECT rootpage FROM sqlite_master WHERE name = 'presets_4';")[0].getIntValue();
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    const int page =
        damage == onePage ? leaves[leaves.size() / 2].getIntValue() : (damage == rootPage ? root : 1);
    std::memset (static_cast<char*> (bytes.getData()) + (size_t)(page - 1) * (size_t)pageSize, 0x5a,
                 damage == header ? 16 : (size_t)pageSize);
    folder.deleteRecursively();
    return made[{presets, damage}] = bytes;
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM").
double statusKiB (const char* key)
{
    for (const auto& line :
         juce::StringArray::fromLines (juce::File ("/proc/self/status").loadFileAsString()))
        if (line.startsWith (juce::String (key) + ":"))
            return line.fromFirstOccurrenceOf (":", false, false).trim().getDoubleValue();
    return 0.0;
}

// Starts the process's peak resident memory again from what is resident now, with the memory
// the allocator holds free given back first (else a salvage reusing it would show no growth).
void resetPeakMemory()
{
    malloc_trim (0);
    if (auto* clear = std::fopen ("/proc/self/clear_refs", "w"))
    {
        std::fputs ("5", clear);
        std::fclose (clear);
    }
}

void BM_SalvageDamagedLibrary (benchmark::State& state)
{
    const int presets = (int)state.range (0);
    const auto& damaged = damagedLibrary (presets, (Damage)state.range (1));
    double worstSeconds = 0.0, cpuMs = 0.0, peakMiB = 0.0;
    int rows = 0, runs = 0;
    for (auto _ : state)
    {
        const auto folder = scratchRoot().getChildFile ("run-" + juce::String (runs));
        folder.deleteRecursively();
        folder.createDirectory();
        getDatabaseFile (folder).replaceWithData (damaged.getData(), damaged.getSize());
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, folder);

        resetPeakMemory();
        const auto residentBefore = statusKiB ("VmRSS");
        const auto cpuBefore = processCpuMs();
        const auto start = Clock::now();
        const auto result = db.startCatalogue (getEmbeddedFactoryArchive());
        const double seconds = msSince (start) / 1000.0;
        cpuMs += processCpuMs() - cpuBefore;
        peakMiB = juce::jmax (peakMiB, (statusKiB ("VmHWM") - residentBefore) / 1024.0);
        state.SetIterationTime (seconds);
        worstSeconds = juce::jmax (worstSeconds, seconds);

        if (result != CatalogueStart::unpacked)
            state.SkipWithError ("the library was not salvaged");
        rows = db.countRows (SchemaTable::presets4) + db.countRows (SchemaTable::queue2) +
               db.countRows (SchemaTable::users4);
        ++runs;
        folder.deleteRecursively();
    }
    state.counters["worst_s"] = worstSeconds;
    state.counters["cpu_s"] = runs > 0 ? cpuMs / 1000.0 / runs : 0.0;
    state.counters["rows"] = rows;
    state.counters["peak_mib"] = peakMiB;
}

BENCHMARK (BM_SalvageDamagedLibrary)
    ->ArgNames ({"presets", "damage"})
    ->ArgsProduct ({{10000, 20000, 40000}, {onePage, header, firstPage, rootPage}})
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

} // namespace
