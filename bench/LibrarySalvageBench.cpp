// What salvaging a damaged preset library costs: one start (Database::startCatalogue) on a
// presets.db with one page of its catalogue overwritten, from examining the file to the fresh
// library in place: the factory library unpacked beside it, every row that reads carried into it,
// the damaged file kept aside.
//
//   BM_SalvageDamagedLibrary/presets:<n>/damage:<d>
//       a library of n presets of the user's own, four waiting changes each, 30 author profiles;
//       damaged (d) on one page of its catalogue (0), in its header's magic text (1), on its first
//       page, the schema (2: every table found by its pages), or on its catalogue's root page (3:
//       the catalogue read from its leaf pages); 40,000 presets with their 160,000 changes should
//       stay within 2 s and 10 MiB (peak_mib) on one core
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
//   BM_SalvageHolesAndOrphans
//       a crafted file of about 39 MiB: a library of 2,000 presets whose catalogue root is made
//       the top of a tree of interior pages holding about 2 million child pointers past the file's
//       end (holes), followed by 5,000 copies of its catalogue's leaves that no page points at
//       (orphans); only the carry (carryDamagedLibrary) into an empty library is timed. Work should
//       stay linear in the file's size
//
//   BM_SalvageHolesAndOrphansStop/at_percent:<p>
//       the same carry on a thread of its own, asked to stop when p % of an unstopped carry's own
//       time has passed (measured first, once): the time from the request to the thread's end
//       ("stop_ms"), which should stay within 100 ms at every step of the salvage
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
#include "presets/library/salvage/LibrarySalvage.h"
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

//==================================================================================================
// The crafted file of holes and orphans.

constexpr int kCraftedPresets = 2000;
constexpr int kCraftedLeafCopies = 5000;
constexpr juce::int64 kCraftedHoles = 2000000;

void putBe32 (juce::uint8* p, juce::uint32 value)
{
    for (int i = 0; i < 4; ++i)
        p[i] = (juce::uint8) (value >> (24 - 8 * i));
}

void putBe16 (juce::uint8* p, int value)
{
    p[0] = (juce::uint8) (value >> 8);
    p[1] = (juce::uint8)value;
}

int putVarint (juce::uint8* p, juce::uint64 value)
{
    juce::uint8 bytes[10];
    int n = 0;
    do
    {
        bytes[n++] = (juce::uint8) (value & 0x7f);
        value >>= 7;
    } while (value != 0);
    for (int i = 0; i < n; ++i)
        p[i] = (juce::uint8) (bytes[n - 1 - i] | (i < n - 1 ? 0x80 : 0));
    return n;
}

// Writes a table interior page at `page` (header at `headerAt`, 100 on page 1) with the children
// and keys given, the last child as its right-most pointer. Returns how many children it took
// (as many as fit, at most children.size()).
size_t writeInteriorPage (juce::uint8* page, int pageSize, int headerAt,
                          const std::vector<juce::uint32>& children, const std::vector<juce::int64>& keys,
                          size_t from)
{
    std::memset (page + headerAt, 0, (size_t)(pageSize - headerAt));
    page[headerAt] = 0x05;
    int contentStart = pageSize;
    int cells = 0;
    size_t next = from;
    // A cell: the child's number, then its key; the cell pointer array grows from the header.
    while (next + 1 < children.size())
    {
        const int pointerEnd = headerAt + 12 + 2 * (cells + 1);
        juce::uint8 cell[13];
        putBe32 (cell, children[next]);
        const int size = 4 + putVarint (cell + 4, (juce::uint64)keys[next]);
        if (contentStart - size < pointerEnd)
            break;
        contentStart -= size;
        std::memcpy (page + contentStart, cell, (size_t)size);
        putBe16 (page + headerAt + 12 + 2 * cells, contentStart);
        ++cells;
        ++next;
    }
    putBe16 (page + headerAt + 3, cells);
    putBe16 (page + headerAt + 5, contentStart);
    putBe32 (page + headerAt + 8, children[next]);
    return next + 1 - from;
}

struct CraftedFiles
{
    juce::MemoryBlock crafted, empty;
};

// The library of 2,000 presets, its catalogue root made the top of the tree of holes, and the
// copies of its leaves behind it. Made once.
const CraftedFiles& craftedFiles()
{
    static const CraftedFiles files = []
    {
        CraftedFiles made;
        const auto folder = scratchRoot().getChildFile ("crafted-template");
        {
            EventDispatcherAudio dispatcher;
            Database db (dispatcher, folder);
            db.createCurrentTables();
        }
        getDatabaseFile (folder).loadFileAsData (made.empty);
        {
            EventDispatcherAudio dispatcher;
            Database db (dispatcher, folder);
            TableRows catalogue{SchemaTable::presets4, {}};
            for (int i = 0; i < kCraftedPresets; ++i)
                catalogue.rows.push_back ({md5Hex ("crafted preset " + juce::String (i)), "",
                                           "Own " + juce::String (i), "", "2014-01-01", "untagged",
                                           "untagged", "0", "0", "0", "1", "0"});
            db.insertRows ({catalogue});
        }
        const auto file = getDatabaseFile (folder);
        const int pageSize = column (file, "PRAGMA page_size;")[0].getIntValue();
        const int root =
            column (file, "SELECT rootpage FROM sqlite_master WHERE name = 'presets_4';")[0].getIntValue();
        juce::StringArray leaves = column (
            file, "SELECT pageno FROM dbstat WHERE name = 'presets_4' AND pagetype = 'leaf' ORDER BY path;");
        juce::MemoryBlock base;
        file.loadFileAsData (base);
        folder.deleteRecursively();
        const auto basePages = (juce::uint32) (base.getSize() / (size_t)pageSize);

        // The bottom level: interior pages of child pointers past the file's end, keys ascending.
        const auto pastTheEnd = (juce::uint32)0x7fffff00;
        std::vector<juce::uint32> holes;
        std::vector<juce::int64> holeKeys;
        for (juce::int64 i = 0; i < kCraftedHoles; ++i)
        {
            holes.push_back (pastTheEnd - (juce::uint32)i);
            holeKeys.push_back ((1 << 21) + i); // four-byte keys: pages of about 400 cells
        }
        std::vector<std::vector<juce::uint8>> bottom;
        std::vector<juce::uint32> bottomPages;
        std::vector<juce::int64> bottomKeys;
        for (size_t from = 0; from < holes.size();)
        {
            std::vector<juce::uint8> page ((size_t)pageSize);
            const auto took = writeInteriorPage (page.data(), pageSize, 0, holes, holeKeys, from);
            from += took;
            bottomKeys.push_back (holeKeys[from - 1]);
            bottom.push_back (std::move (page));
        }
        // The middle level over it, then the root over the middle.
        const auto middleCount = bottom.size() / 300 + 1; // a page holds more than 300 cells
        const auto firstBottom = basePages + 1 + (juce::uint32)middleCount;
        for (size_t i = 0; i < bottom.size(); ++i)
            bottomPages.push_back (firstBottom + (juce::uint32)i);
        std::vector<std::vector<juce::uint8>> middle;
        std::vector<juce::uint32> middlePages;
        std::vector<juce::int64> middleKeys;
        for (size_t from = 0; from < bottomPages.size();)
        {
            std::vector<juce::uint8> page ((size_t)pageSize);
            const auto took = writeInteriorPage (page.data(), pageSize, 0, bottomPages, bottomKeys, from);
            from += took;
            middlePages.push_back (basePages + 1 + (juce::uint32)middle.size());
            middleKeys.push_back (bottomKeys[from - 1]);
            middle.push_back (std::move (page));
        }
        jassert (middle.size() <= middleCount);
        while (middle.size() < middleCount) // an unused page stays a zeroed, free-looking one
            middle.emplace_back ((size_t)pageSize, (juce::uint8)0);
        auto* rootPage = static_cast<juce::uint8*> (base.getData()) + (size_t)(root - 1) * (size_t)pageSize;
        writeInteriorPage (rootPage, pageSize, root == 1 ? 100 : 0, middlePages, middleKeys, 0);

        made.crafted = base;
        for (const auto& page : middle)
            made.crafted.append (page.data(), page.size());
        for (const auto& page : bottom)
            made.crafted.append (page.data(), page.size());
        for (int i = 0; i < kCraftedLeafCopies; ++i)
        {
            const auto leaf = leaves[i % leaves.size()].getIntValue();
            made.crafted.append (static_cast<const char*> (base.getData()) +
                                     (size_t)(leaf - 1) * (size_t)pageSize,
                                 (size_t)pageSize);
        }
        // The header counts every page, valid for this change counter.
        auto* header = static_cast<juce::uint8*> (made.crafted.getData());
        putBe32 (header + 28, (juce::uint32) (made.crafted.getSize() / (size_t)pageSize));
        std::memcpy (header + 92, header + 24, 4);
        return made;
    }();
    return files;
}

void BM_SalvageHolesAndOrphans (benchmark::State& state)
{
    const auto& files = craftedFiles();
    const auto damaged = scratchRoot().getChildFile ("crafted.db");
    const auto fresh = scratchRoot().getChildFile ("crafted-fresh.db");
    damaged.replaceWithData (files.crafted.getData(), files.crafted.getSize());
    double peakMiB = 0.0, cpuMs = 0.0;
    int presets = 0, runs = 0;
    for (auto _ : state)
    {
        fresh.replaceWithData (files.empty.getData(), files.empty.getSize());
        resetPeakMemory();
        const auto residentBefore = statusKiB ("VmRSS");
        const auto cpuBefore = processCpuMs();
        const auto start = Clock::now();
        const auto outcome = carryDamagedLibrary (damaged, fresh);
        state.SetIterationTime (msSince (start) / 1000.0);
        cpuMs += processCpuMs() - cpuBefore;
        peakMiB = juce::jmax (peakMiB, (statusKiB ("VmHWM") - residentBefore) / 1024.0);
        if (outcome.result != SalvageResult::carried)
            state.SkipWithError ("the crafted file was not carried");
        presets = outcome.counts.presets;
        ++runs;
    }
    state.counters["file_mib"] = (double)files.crafted.getSize() / (1024.0 * 1024.0);
    state.counters["cpu_s"] = runs > 0 ? cpuMs / 1000.0 / runs : 0.0;
    state.counters["peak_mib"] = peakMiB;
    state.counters["presets"] = presets;
}

BENCHMARK (BM_SalvageHolesAndOrphans)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);

// A carry on a thread of its own, which stops it when asked to exit.
class CarryThread : public juce::Thread
{
public:
    CarryThread (const juce::File& damagedFile, const juce::File& freshFile)
        : juce::Thread ("salvage bench carry"), damaged (damagedFile), fresh (freshFile)
    {
    }
    void run() override { result = carryDamagedLibrary (damaged, fresh).result; }
    std::atomic<SalvageResult> result{SalvageResult::failed};

private:
    juce::File damaged, fresh;
};

void BM_SalvageHolesAndOrphansStop (benchmark::State& state)
{
    const auto& files = craftedFiles();
    const auto damaged = scratchRoot().getChildFile ("crafted.db");
    const auto fresh = scratchRoot().getChildFile ("crafted-fresh.db");
    damaged.replaceWithData (files.crafted.getData(), files.crafted.getSize());
    // An unstopped carry's own time, once.
    static double carryMs = 0.0;
    if (carryMs == 0.0)
    {
        fresh.replaceWithData (files.empty.getData(), files.empty.getSize());
        const auto start = Clock::now();
        carryDamagedLibrary (damaged, fresh);
        carryMs = msSince (start);
    }
    const auto delay = std::chrono::microseconds ((juce::int64) (carryMs * 10.0 * (double)state.range (0)));
    double worstMs = 0.0, totalMs = 0.0;
    int runs = 0, finishedFirst = 0;
    for (auto _ : state)
    {
        fresh.replaceWithData (files.empty.getData(), files.empty.getSize());
        CarryThread carry (damaged, fresh);
        carry.startThread();
        std::this_thread::sleep_for (delay);
        const auto asked = Clock::now();
        carry.signalThreadShouldExit();
        carry.waitForThreadToExit (-1);
        const double ms = msSince (asked);
        state.SetIterationTime (ms / 1000.0);
        worstMs = juce::jmax (worstMs, ms);
        totalMs += ms;
        finishedFirst += carry.result == SalvageResult::carried ? 1 : 0;
        ++runs;
    }
    state.counters["carry_s"] = carryMs / 1000.0;
    state.counters["stop_ms"] = runs > 0 ? totalMs / runs : 0.0;
    state.counters["worst_stop_ms"] = worstMs;
    state.counters["finished_first"] = finishedFirst; // runs the request came too late for
}

BENCHMARK (BM_SalvageHolesAndOrphansStop)
    ->ArgNames ({"at_percent"})
    ->Arg (10)
    ->Arg (50)
    ->Arg (90)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1);

} // namespace
