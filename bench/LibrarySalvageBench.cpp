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
//   BM_SalvageHostileFile
//       a 32 KiB file made to hurt: six cells of its queue each claim almost a gigabyte, their
//       overflow pointers naming a page that names itself (tests/support/HostileLibrary.h); only
//       the carry (carryDamagedLibrary) into an empty library is timed
//
//   BM_SalvageStop/delay_ms:<d>
//       the 40,000-preset library with 160,000 waiting changes and a damaged catalogue page, its
//       start on a thread of its own asked to stop d ms after the factory library was unpacked
//       (while the damaged file is read or carried): the time from the request to the thread's
//       end ("stop_ms", its worst "worst_stop_ms"); the file is left as it was unless the salvage
//       had ended before the request ("finished_first" counts those runs)
//
// Each iteration starts from a copy of the same damaged file in a fresh folder (made outside the
// timed part). Reported: the mean wall time per salvage, "worst_s" (the slowest of the
// iterations), "cpu_s" (the process's CPU time per salvage), "rows" (the rows of the salvaged
// library) and "peak_mib" (the most memory a salvage held on top of what was resident). Run it
// pinned to one core (taskset -c N): twice the library should take about twice the time.

#include "bench/support/Timing.h"
#include "core/events/EventDispatcher.h"
#include "presets/library/Database.h"
#include "presets/library/salvage/LibrarySalvage.h"
#include "presets/library/PresetFiles.h"
#include "product/factory/EmbeddedFactoryArchive.h"
#include "support/HostileLibrary.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <malloc.h>

#include <atomic>
#include <cstdio>
#include <thread>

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

// The hostile file and an empty library to carry it into, made once.
struct HostileFiles
{
    juce::MemoryBlock hostile, empty;
};

const HostileFiles& hostileFiles()
{
    static const HostileFiles files = []
    {
        HostileFiles made;
        const auto folder = scratchRoot().getChildFile ("hostile-template");
        const auto file = scratchRoot().getChildFile ("hostile-template.db");
        tw::test::writeHostileLibrary (folder, file, 6);
        file.loadFileAsData (made.hostile);
        {
            EventDispatcherAudio dispatcher;
            Database db (dispatcher, folder);
            db.createCurrentTables();
        }
        getDatabaseFile (folder).loadFileAsData (made.empty);
        folder.deleteRecursively();
        return made;
    }();
    return files;
}

void BM_SalvageHostileFile (benchmark::State& state)
{
    const auto& files = hostileFiles();
    if (files.hostile.getSize() == 0 || files.hostile.getSize() > 32768)
    {
        state.SkipWithError ("the hostile file was not made");
        return;
    }
    const auto damaged = scratchRoot().getChildFile ("hostile.db");
    const auto fresh = scratchRoot().getChildFile ("hostile-fresh.db");
    damaged.replaceWithData (files.hostile.getData(), files.hostile.getSize());
    double worstSeconds = 0.0, peakMiB = 0.0;
    int requests = 0;
    for (auto _ : state)
    {
        fresh.replaceWithData (files.empty.getData(), files.empty.getSize());
        resetPeakMemory();
        const auto residentBefore = statusKiB ("VmRSS");
        const auto start = Clock::now();
        const auto outcome = carryDamagedLibrary (damaged, fresh);
        const double seconds = msSince (start) / 1000.0;
        peakMiB = juce::jmax (peakMiB, (statusKiB ("VmHWM") - residentBefore) / 1024.0);
        state.SetIterationTime (seconds);
        worstSeconds = juce::jmax (worstSeconds, seconds);
        if (outcome.result != SalvageResult::carried)
            state.SkipWithError ("the hostile file was not carried");
        requests = outcome.counts.requests;
    }
    state.counters["worst_s"] = worstSeconds;
    state.counters["peak_mib"] = peakMiB;
    state.counters["requests"] = requests;
}

BENCHMARK (BM_SalvageHostileFile)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);

// When the fresh library was unpacked, for the stop's timing.
std::atomic<bool> freshLibraryBuilt{false};

void noteFreshLibrary (SalvageStep step, int)
{
    if (step == SalvageStep::freshLibraryBuilt)
        freshLibraryBuilt = true;
}

// A library start on a thread of its own, as the plug-in's opener runs it.
class StartThread : public juce::Thread
{
public:
    explicit StartThread (const juce::File& folderToStart)
        : juce::Thread ("salvage bench"), folder (folderToStart)
    {
    }
    void run() override
    {
        EventDispatcherAudio dispatcher;
        Database db (dispatcher, folder);
        result = db.startCatalogue (getEmbeddedFactoryArchive());
    }
    std::atomic<CatalogueStart> result{CatalogueStart::leftAlone};

private:
    juce::File folder;
};

void BM_SalvageStop (benchmark::State& state)
{
    const auto& damaged = damagedLibrary (40000, onePage);
    const int delayMs = (int)state.range (0);
    double worstMs = 0.0, totalMs = 0.0;
    int runs = 0, finishedFirst = 0;
    setSalvageStepHook (noteFreshLibrary);
    for (auto _ : state)
    {
        const auto folder = scratchRoot().getChildFile ("stop-" + juce::String (runs));
        folder.deleteRecursively();
        folder.createDirectory();
        getDatabaseFile (folder).replaceWithData (damaged.getData(), damaged.getSize());
        freshLibraryBuilt = false;
        StartThread start (folder);
        start.startThread();
        while (!freshLibraryBuilt && start.isThreadRunning())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        std::this_thread::sleep_for (std::chrono::milliseconds (delayMs));
        const auto asked = Clock::now();
        start.signalThreadShouldExit();
        start.waitForThreadToExit (-1);
        const double ms = msSince (asked);
        state.SetIterationTime (ms / 1000.0);
        worstMs = juce::jmax (worstMs, ms);
        totalMs += ms;
        ++runs;
        // A salvage that ended before the request replaced the file, as it should.
        juce::MemoryBlock after;
        getDatabaseFile (folder).loadFileAsData (after);
        if (start.result != CatalogueStart::unpacked && after != damaged)
            state.SkipWithError ("the stopped salvage changed the damaged file");
        finishedFirst += start.result == CatalogueStart::unpacked ? 1 : 0;
        folder.deleteRecursively();
    }
    setSalvageStepHook (nullptr);
    state.counters["stop_ms"] = runs > 0 ? totalMs / runs : 0.0;
    state.counters["worst_stop_ms"] = worstMs;
    state.counters["finished_first"] = finishedFirst; // runs the request came too late for
}

BENCHMARK (BM_SalvageStop)
    ->ArgNames ({"delay_ms"})
    ->Arg (0)
    ->Arg (100)
    ->Arg (300)
    ->Arg (600)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (5);

} // namespace
