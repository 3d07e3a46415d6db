// What the exchange's own care of the request queue costs the library:
//
//   BM_OwnParentCheck/presets:<n>/waiting:<w>
//       Database::mendOwnParents on a library of n presets of the user's own, w of them with their
//       "new_preset" still waiting (all of them: a user's whole library before a first Sync), none
//       its own parent: what every opening of the library and every synchronisation pass pays (it
//       reads the listed rows and the queue, and writes nothing when there is nothing to mend).
//   BM_CatalogueNameCheck/presets:<n>/own:<o>
//       Database::findNamesTheSwapChanges on a library of n presets, o of them the user's own (the
//       rest the community's), and a downloaded catalogue listing the same presets under the same
//       names: what every pass's replacement of the library pays to find the names the service did
//       not take.
//   BM_AcceptedUpload/marked:<m>
//       what the library writes for one "new_preset" the service accepted, in such a library of
//       10,000 presets: its removal from the queue alone (m = 0, as before uploads were marked),
//       or the mark of its upload under way, then its removal with the mark (m = 1): the write
//       (synced to the disk) that the mark adds to every new preset's upload, which takes a round
//       trip to the service besides.
//
// Reported: the mean wall time per call and "worst_ms" (the slowest iteration).

#include "bench/support/Timing.h"
#include "support/LargeLibrary.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace tw;
using bench::Clock;
using bench::msSince;

// A folder of the process's own for the libraries, removed when the process ends.
const juce::File& scratchRoot()
{
    static const struct Root
    {
        Root() { folder.createDirectory(); }
        ~Root() { folder.deleteRecursively(); }
        const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("tw-queue-bench-" + juce::Uuid().toString());
    } root;
    return root.folder;
}

// A library of n presets of the user's own, the first w with their waiting "new_preset"; made once
// per size.
juce::File libraryOf (int presets, int waiting)
{
    const auto folder =
        scratchRoot().getChildFile ("presets-" + juce::String (presets) + "-" + juce::String (waiting));
    if (folder.isDirectory())
        return folder;
    if (!test::writeLargeLibrary (folder, presets))
        return {};
    EventDispatcherAudio dispatcher;
    Database database (dispatcher, folder);
    TableRows queue{SchemaTable::queue2, {}};
    queue.rows.reserve ((size_t)waiting);
    for (int n = 0; n < waiting; ++n)
        queue.rows.push_back ({RequestKind::newPreset, test::largeLibraryHash (n), "created_on", "2020-01-01",
                               "name", "Own Sweep " + juce::String (n), "parent_hash",
                               n == 0 ? juce::String() : test::largeLibraryHash (n - 1), "version", "1"});
    if (database.insertRows ({queue}) != 0)
        return {};
    return folder;
}

void BM_OwnParentCheck (benchmark::State& state)
{
    const auto folder = libraryOf ((int)state.range (0), (int)state.range (1));
    if (folder == juce::File())
    {
        state.SkipWithError ("the library could not be written");
        return;
    }
    EventDispatcherAudio dispatcher;
    Database database (dispatcher, folder);
    database.open();
    double worstMs = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const int result = database.mendOwnParents();
        const double ms = msSince (start);
        if (result != 0)
            state.SkipWithError ("the check failed");
        state.SetIterationTime (ms / 1000.0);
        worstMs = std::max (worstMs, ms);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK (BM_OwnParentCheck)
    ->ArgNames ({"presets", "waiting"})
    ->Args ({10000, 10000})
    ->Args ({40000, 40000})
    ->Args ({40000, 20})
    ->Iterations (20)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

void BM_CatalogueNameCheck (benchmark::State& state)
{
    const int presets = (int)state.range (0);
    const auto folder = libraryOf (presets, 0);
    EventDispatcherAudio dispatcher;
    Database database (dispatcher, folder);
    if (folder == juce::File() ||
        database.execute ("UPDATE presets_4 SET author = CASE WHEN rowid <= ? THEN '' ELSE 'Isolde' END;",
                          {(int)state.range (1)}) != 0 ||
        database.recreateTable (SchemaTable::presetsTemporary) != 0 ||
        database.execute ("INSERT INTO presets_tmp SELECT * FROM presets_4;") != 0)
    {
        state.SkipWithError ("the library could not be written");
        return;
    }
    double worstMs = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const auto changed = database.findNamesTheSwapChanges ("Wren");
        const double ms = msSince (start);
        if (!changed.empty())
            state.SkipWithError ("a name was found changed");
        state.SetIterationTime (ms / 1000.0);
        worstMs = std::max (worstMs, ms);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK (BM_CatalogueNameCheck)
    ->ArgNames ({"presets", "own"})
    ->Args ({10000, 200})
    ->Args ({40000, 200})
    ->Args ({40000, 40000})
    ->Iterations (20)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

void BM_AcceptedUpload (benchmark::State& state)
{
    const bool marked = state.range (0) != 0;
    const auto folder = libraryOf (10000, 10000);
    if (folder == juce::File())
    {
        state.SkipWithError ("the library could not be written");
        return;
    }
    EventDispatcherAudio dispatcher;
    Database database (dispatcher, folder);
    double worstMs = 0.0;
    for (auto _ : state)
    {
        // The next waiting upload, read as the pass reads it (outside the timed part).
        const auto request = database.getQueuedRequest (0);
        QueuedRequest sent = request;
        const auto start = Clock::now();
        int result = marked ? database.beginUpload (request, sent) : 0;
        result |= database.deleteSentRequest (sent);
        if (marked)
            result |= database.endUpload (sent.subject);
        const double ms = msSince (start);
        if (result != 0 || sent.isEmpty())
            state.SkipWithError ("the upload could not be written");
        state.SetIterationTime (ms / 1000.0);
        worstMs = std::max (worstMs, ms);
    }
    state.counters["worst_ms"] = worstMs;
}
BENCHMARK (BM_AcceptedUpload)
    ->ArgName ("marked")
    ->Arg (0)
    ->Arg (1)
    ->Iterations (100)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

} // namespace
