// What opening the editor costs, and what an open editor costs while it sits idle.
//
// Opening: the host asks the processor for its editor, puts it in a window and the window is
// painted once; "construct_ms" is the editor's construction (every control, its first layout and
// the pictures it decodes) and "paint_ms" the first paint of the whole window. The first open of
// a process decodes every picture; later opens find most of them in the framework's image cache
// (which keeps a picture no one uses for 5 s), so the two are measured apart:
//   EditorFirstOpen         one open in each of several fresh processes (this executable run
//                           again with --benchmark_filter=EditorFirstOpenInThisProcess), each
//                           with a fresh HOME: the preset library's first use included
//   EditorLaterOpen         opens after the first, each after the last one closed
//   EditorOpenColdImageCache opens after the image cache was emptied: what a host sees when it
//                           opens the editor again more than 5 s after closing it
//   EditorOpenExistingLibrary the first editor of a new processor whose preset library exists:
//                           the factory library, 10,000 presets of the user's, the same damaged
//                           in the middle (it is salvaged), the factory library locked by
//                           another program for its first second, and 40,000 presets of the
//                           user's, whole and damaged. Beside the construction and the first
//                           paint, "longest_dispatch_ms" is the longest the message loop was held
//                           by one message from the window's showing until a second after the
//                           browser's list is filled ("longest_dispatch_cpu_ms" that message's
//                           CPU time), "ready_ms" when the list was filled (after the showing),
//                           "next_page_ms" the turn to the list's second page afterwards (on the
//                           message thread; "next_page_cpu_ms" its CPU time), and the "_worst"
//                           counters the worst open of the runs.
//   EditorCloseDuringFirstUse the host closes the editor and deletes the plug-in while the
//                           library's first use unpacks: "close_ms" from the editor's deletion to
//                           the processor's end.
//
// Each open benchmark reports the mean ("open_ms", split into "construct_ms" and "paint_ms"), the
// least and the worst open ("least_open_ms", "worst_open_ms") and the machine's load average
// ("load_avg"). tools/bench-editor-open.sh prints every first open, hosted and linked in, one by
// one with the load.
//
// Idle: the editor open in its window with the processor playing silence on another thread in
// real time, the message loop running for 10 s; "message_thread_cpu_pct" is the CPU time of the
// message thread (refresh ticks, event delivery, painting) over the wall time, in percent of
// one core.
//
// Needs a display: run under xvfb-run -a.

#include "bench/support/Timing.h"
#include "editor/browser/ProgressPanel.h"
#include "editor/window/AudioEditor.h"
#include "presets/library/PresetFiles.h"
#include "product/AudioProcessor.h"
#include "product/factory/EmbeddedFactoryArchive.h"
#include "support/Display.h"
#include "support/LargeLibrary.h"
#include "support/MessagePump.h"
#include "support/ScopedHome.h"

#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>

namespace
{
using namespace tw;
using bench::Clock;
using bench::msSince;
using bench::threadCpuSeconds;

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 512;

// Runs the message loop for a while as a host's does: sleeping until the next event (a timer,
// the display), never polling.
void runMessageLoop (int milliseconds)
{
    bool done = false;
    juce::Timer::callAfterDelay (milliseconds, [&done] { done = true; });
    while (!done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

bool haveDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

std::unique_ptr<AudioProcessor> preparedProcessor()
{
    test::ignoreDisplayErrors();
    auto processor = std::make_unique<AudioProcessor>();
    processor->prepareToPlay (kSampleRate, kBlock);
    return processor;
}

// An editor as a host holds it: created through the processor, in a window of its own.
class OpenEditor
{
public:
    explicit OpenEditor (AudioProcessor& p) : processor (p) {}
    ~OpenEditor() { close(); }

    struct Times
    {
        double constructMs = 0.0, paintMs = 0.0;
    };

    Times open()
    {
        Times times;
        const auto start = Clock::now();
        editor.reset (processor.createEditorIfNeeded());
        times.constructMs = msSince (start);

        const auto paintStart = Clock::now();
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();
        times.paintMs = msSince (paintStart);
        return times;
    }

    void close()
    {
        if (editor == nullptr)
            return;
        processor.editorBeingDeleted (editor.get());
        editor.reset();
    }

    juce::AudioProcessorEditor* get() const noexcept { return editor.get(); }

private:
    AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// ---- opening ------------------------------------------------------------------------------------

// What the open benchmarks add up, one open at a time: the means, and the least and the worst open
// beside them with the machine's load average (one minute) as the benchmark ends, which a figure
// measured on a shared machine needs to be read by.
struct OpenTotals
{
    double constructMs = 0.0, paintMs = 0.0, leastMs = 0.0, worstMs = 0.0;
    int opens = 0;

    void add (benchmark::State& state, double construct, double paint)
    {
        const double open = construct + paint;
        state.SetIterationTime (open / 1000.0);
        constructMs += construct;
        paintMs += paint;
        leastMs = opens == 0 ? open : std::min (leastMs, open);
        worstMs = std::max (worstMs, open);
        ++opens;
    }
    void report (benchmark::State& state) const
    {
        state.counters["construct_ms"] = constructMs / opens;
        state.counters["paint_ms"] = paintMs / opens;
        state.counters["open_ms"] = (constructMs + paintMs) / opens;
        state.counters["least_open_ms"] = leastMs;
        state.counters["worst_open_ms"] = worstMs;
        double load[1] = {0.0};
        if (getloadavg (load, 1) == 1)
            state.counters["load_avg"] = load[0];
    }
};

enum class Before
{
    nothing,          // the process's first open (as the first benchmark it runs)
    anUntimedOpen,    // the pictures are in the image cache
    emptyingTheCache, // each open as if the last editor closed more than 5 s ago
};

// Opens and closes editors of one processor in this process.
void measureOpens (benchmark::State& state, Before before)
{
    if (!haveDisplay())
        return state.SkipWithError ("no display: run under xvfb-run -a");
    auto processor = preparedProcessor();
    if (before == Before::anUntimedOpen)
    {
        OpenEditor first (*processor);
        first.open();
        first.close();
        test::pumpMessagesUntil ([] { return false; }, 20);
    }
    OpenTotals totals;
    for (auto _ : state)
    {
        if (before == Before::emptyingTheCache)
            juce::ImageCache::releaseUnusedImages();
        OpenEditor editor (*processor);
        const auto times = editor.open();
        totals.add (state, times.constructMs, times.paintMs);
        editor.close();
        test::pumpMessagesUntil ([] { return false; }, 20); // the closed window's messages
    }
    totals.report (state);
}

void BM_EditorFirstOpenInThisProcess (benchmark::State& state)
{
    measureOpens (state, Before::nothing);
}
BENCHMARK (BM_EditorFirstOpenInThisProcess)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// Runs the benchmark above in a fresh process per iteration and takes its figures.
void BM_EditorFirstOpen (benchmark::State& state)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    OpenTotals totals;
    for (auto _ : state)
    {
        // A fresh HOME, as on a machine where the plug-in never ran: no preset library yet.
        const test::ScopedHome home;
        juce::ChildProcess child;
        if (!child.start (juce::StringArray{self.getFullPathName(),
                                            "--benchmark_filter=^BM_EditorFirstOpenInThisProcess/",
                                            "--benchmark_format=json"},
                          juce::ChildProcess::wantStdOut))
            return state.SkipWithError ("cannot start a second process");
        const auto json = juce::JSON::parse (child.readAllProcessOutput());
        const auto* runs = json["benchmarks"].getArray();
        const auto run = runs != nullptr && !runs->isEmpty() ? runs->getReference (0) : juce::var();
        if (!run.hasProperty ("construct_ms"))
            return state.SkipWithError ("the first-open process reported nothing");
        totals.add (state, run["construct_ms"], run["paint_ms"]);
    }
    totals.report (state);
}
BENCHMARK (BM_EditorFirstOpen)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_EditorLaterOpen (benchmark::State& state)
{
    measureOpens (state, Before::anUntimedOpen);
}
BENCHMARK (BM_EditorLaterOpen)->Iterations (10)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_EditorOpenColdImageCache (benchmark::State& state)
{
    measureOpens (state, Before::emptyingTheCache);
}
BENCHMARK (BM_EditorOpenColdImageCache)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

// ---- opening with a library that exists ----------------------------------------------------------

enum class ExistingLibrary
{
    factory,       // the factory library, unpacked by an earlier start
    large,         // 10,000 presets of the user's
    damagedLarge,  // the same with a damaged page in the middle: salvaged when it opens
    lockedFactory, // the factory library, held locked by another program for 1 s after the open
    huge,          // 40,000 presets of the user's
    damagedHuge,   // the same with a damaged page in the middle: salvaged when it opens
};

constexpr int kForeignLockMs = 1000;
// How long the message loop is watched after the list is filled: what the first list, the
// messages and the pictures of the opening still bring.
constexpr double kAfterReadyMs = 1000.0;

// Puts the library in the (fresh) HOME's presets folder; false when it could not be made.
bool prepareLibrary (ExistingLibrary kind)
{
    const auto folder = getPresetsFolder();
    if (kind == ExistingLibrary::large || kind == ExistingLibrary::damagedLarge)
        return test::copyLargeLibrary (folder, 10000, kind == ExistingLibrary::damagedLarge);
    if (kind == ExistingLibrary::huge || kind == ExistingLibrary::damagedHuge)
        return test::copyLargeLibrary (folder, 40000, kind == ExistingLibrary::damagedHuge);
    EventDispatcherAudio dispatcher;
    Database database (dispatcher, folder);
    return database.startCatalogue (getEmbeddedFactoryArchive()) == CatalogueStart::unpacked;
}

// Another program holding presets.db locked (an exclusive transaction) for a while, from the
// moment it is made.
class ForeignLock
{
public:
    ForeignLock (const juce::File& databaseFile, int holdMs)
    {
        std::atomic<bool> held{false};
        holder = std::thread (
            [this, path = databaseFile.getFullPathName(), holdMs, &held]
            {
                sqlite3* other = nullptr;
                sqlite3_open_v2 (path.toRawUTF8(), &other, SQLITE_OPEN_READWRITE, nullptr);
                sqlite3_exec (other, "BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr);
                held = true;
                release.wait (holdMs);
                sqlite3_exec (other, "ROLLBACK;", nullptr, nullptr, nullptr);
                sqlite3_close_v2 (other);
            });
        while (!held)
            std::this_thread::yield();
    }
    ~ForeignLock()
    {
        release.signal();
        holder.join();
    }

private:
    juce::WaitableEvent release;
    std::thread holder;
};

void BM_EditorOpenExistingLibrary (benchmark::State& state)
{
    if (!haveDisplay())
        return state.SkipWithError ("no display: run under xvfb-run -a");
    const auto kind = (ExistingLibrary)state.range (0);
    double constructMs = 0.0, paintMs = 0.0, dispatchMs = 0.0, dispatchCpuMs = 0.0, readyMs = 0.0;
    double constructWorst = 0.0, dispatchWorst = 0.0, dispatchCpuWorst = 0.0, readyWorst = 0.0;
    double turnMs = 0.0, turnWorst = 0.0, turnCpuMs = 0.0;
    int opens = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const test::ScopedHome home;
        if (!prepareLibrary (kind))
            return state.SkipWithError ("the library could not be made");
        std::optional<ForeignLock> lock;
        if (kind == ExistingLibrary::lockedFactory)
            lock.emplace (getDatabaseFile (getPresetsFolder()), kForeignLockMs);
        auto processor = preparedProcessor();
        state.ResumeTiming();

        OpenEditor editor (*processor);
        const auto times = editor.open();
        auto* shown = dynamic_cast<AudioEditor*> (editor.get());
        if (shown == nullptr)
            return state.SkipWithError ("no editor");

        // The message loop as a host runs it, until the browser lists the library and a while
        // after: the longest one message held it, and that message's CPU time on the thread.
        double longest = 0.0, longestCpu = 0.0;
        const auto shownAt = Clock::now();
        std::optional<Clock::time_point> readyAt;
        while (msSince (shownAt) < 120000.0 && (!readyAt || msSince (*readyAt) < kAfterReadyMs))
        {
            const auto start = Clock::now();
            const double cpuStart = threadCpuSeconds();
            const bool dispatched = juce::dispatchNextMessageOnSystemQueue (true);
            const double took = msSince (start);
            if (took > longest)
            {
                longest = took;
                longestCpu = 1000.0 * (threadCpuSeconds() - cpuStart);
            }
            if (!readyAt && shown->isLibraryReady())
                readyAt = Clock::now();
            if (!dispatched)
                juce::Thread::sleep (1);
        }
        const double ready = readyAt ? std::chrono::duration<double, std::milli> (*readyAt - shownAt).count()
                                     : msSince (shownAt);
        state.SetIterationTime ((times.constructMs + times.paintMs + ready) / 1000.0);

        // A later list, as the user turns to the second page: read on the message thread.
        const auto turnStart = Clock::now();
        const double turnCpuStart = threadCpuSeconds();
        shown->nextPage();
        const double turn = msSince (turnStart);
        const double turnCpu = 1000.0 * (threadCpuSeconds() - turnCpuStart);

        editor.close();
        lock.reset();
        processor.reset();
        test::pumpMessagesUntil ([] { return false; }, 20);

        constructMs += times.constructMs;
        paintMs += times.paintMs;
        dispatchMs += longest;
        dispatchCpuMs += longestCpu;
        turnMs += turn;
        turnWorst = std::max (turnWorst, turn);
        turnCpuMs += turnCpu;
        readyMs += ready;
        constructWorst = std::max (constructWorst, times.constructMs);
        dispatchWorst = std::max (dispatchWorst, longest);
        dispatchCpuWorst = std::max (dispatchCpuWorst, longestCpu);
        readyWorst = std::max (readyWorst, ready);
        ++opens;
    }
    if (opens == 0)
        return;
    state.counters["construct_ms"] = constructMs / opens;
    state.counters["construct_worst_ms"] = constructWorst;
    state.counters["paint_ms"] = paintMs / opens;
    state.counters["longest_dispatch_ms"] = dispatchMs / opens;
    state.counters["longest_dispatch_worst_ms"] = dispatchWorst;
    state.counters["longest_dispatch_cpu_ms"] = dispatchCpuMs / opens;
    state.counters["longest_dispatch_cpu_worst_ms"] = dispatchCpuWorst;
    state.counters["next_page_ms"] = turnMs / opens;
    state.counters["next_page_worst_ms"] = turnWorst;
    state.counters["next_page_cpu_ms"] = turnCpuMs / opens;
    double load[1] = {0.0};
    if (getloadavg (load, 1) == 1)
        state.counters["load_avg"] = load[0];
    state.counters["ready_ms"] = readyMs / opens;
    state.counters["ready_worst_ms"] = readyWorst;
}
BENCHMARK (BM_EditorOpenExistingLibrary)
    ->ArgName ("library")
    ->Arg ((int)ExistingLibrary::factory)
    ->Arg ((int)ExistingLibrary::large)
    ->Arg ((int)ExistingLibrary::damagedLarge)
    ->Arg ((int)ExistingLibrary::lockedFactory)
    ->Arg ((int)ExistingLibrary::huge)
    ->Arg ((int)ExistingLibrary::damagedHuge)
    ->Iterations (3)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// ---- closing during the first use -------------------------------------------------------------------

// The host closes the editor and deletes the plug-in while the library's first use unpacks the
// factory library (a fresh HOME): how long the close takes, from the editor's deletion to the
// processor's end. The unpacking stops between two files; the next start unpacks it all.
void BM_EditorCloseDuringFirstUse (benchmark::State& state)
{
    if (!haveDisplay())
        return state.SkipWithError ("no display: run under xvfb-run -a");
    double closeMs = 0.0, closeWorst = 0.0;
    int closes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const test::ScopedHome home;
        auto processor = preparedProcessor();
        OpenEditor editor (*processor);
        editor.open();
        auto* shown = dynamic_cast<AudioEditor*> (editor.get());
        if (shown == nullptr)
            return state.SkipWithError ("no editor");
        // Until the unpacking reports its first files.
        const auto& status = shown->getProgressPanel().getStatusLabel();
        if (!test::pumpMessagesUntil (
                [&] { return status.getText().startsWith (AudioEditor::kUnpackingStatus); }, 60000))
            return state.SkipWithError ("the first use never unpacked");
        state.ResumeTiming();

        const auto start = Clock::now();
        editor.close();
        processor.reset();
        const double took = msSince (start);
        state.SetIterationTime (took / 1000.0);
        closeMs += took;
        closeWorst = std::max (closeWorst, took);
        ++closes;
        test::pumpMessagesUntil ([] { return false; }, 20);
    }
    if (closes == 0)
        return;
    state.counters["close_ms"] = closeMs / closes;
    state.counters["close_worst_ms"] = closeWorst;
    double load[1] = {0.0};
    if (getloadavg (load, 1) == 1)
        state.counters["load_avg"] = load[0];
}
BENCHMARK (BM_EditorCloseDuringFirstUse)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

// ---- idle -----------------------------------------------------------------------------------------

void BM_EditorIdle (benchmark::State& state)
{
    if (!haveDisplay())
        return state.SkipWithError ("no display: run under xvfb-run -a");
    const int seconds = (int)state.range (0);
    auto processor = preparedProcessor();
    OpenEditor editor (*processor);
    editor.open();
    runMessageLoop (500); // the opening round and its fades

    // The audio thread: blocks of silence at the pace a sound card asks for them.
    std::atomic<bool> stop{false};
    std::thread audio (
        [&]
        {
            pthread_setname_np (pthread_self(), "audio"); // told apart from the message thread in a profile
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            const auto blockTime = std::chrono::duration<double> (kBlock / kSampleRate);
            auto next = Clock::now();
            while (!stop)
            {
                buffer.clear();
                {
                    const juce::ScopedLock lock (processor->getCallbackLock());
                    processor->processBlock (buffer, midi);
                }
                next += std::chrono::duration_cast<Clock::duration> (blockTime);
                std::this_thread::sleep_until (next);
            }
        });

    double cpu = 0.0, wall = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const double cpuStart = threadCpuSeconds();
        runMessageLoop (1000 * seconds);
        cpu += threadCpuSeconds() - cpuStart;
        wall += msSince (start) / 1000.0;
        state.SetIterationTime (threadCpuSeconds() - cpuStart);
    }
    stop = true;
    audio.join();
    state.counters["message_thread_cpu_pct"] = wall > 0.0 ? 100.0 * cpu / wall : 0.0;
    state.counters["wall_s"] = wall;
}
BENCHMARK (BM_EditorIdle)->Arg (10)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace
