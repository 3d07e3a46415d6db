// What creating one instance costs, each figure in a fresh process (as a host scanning plug-ins
// or loading a session meets it: nothing of the plug-in is loaded or built yet).
//
//   Construct        the processor's constructor alone, linked into this executable
//   HostedVst3       JUCE's VST3 hosting of the built bundle: the module loaded, the instance
//                    created, connected (buses, sample rate, block size) and prepared, and one
//                    block of the start program played
//   HostedLv2        the same through JUCE's LV2 hosting (the bundle's description read first)
//   HostedVst3EditorFirstOpen
//                    the editor's first open through JUCE's VST3 hosting, with a fresh HOME (the
//                    preset library's first use is due): the host asks for the editor, puts it in
//                    a window and paints it; "create_ms" is that open, "stall_ms" the longest
//                    single message of the host's message loop over the 1.5 s after it (the
//                    library's first use runs meanwhile, on a thread of its own). Needs a display:
//                    run under xvfb-run -a.
//
// Each "<name>" benchmark runs "<name>InThisProcess" in a fresh process per iteration (this
// executable again with a filter) and reports the mean of "create_ms" and the worst
// ("worst_create_ms"). The bundles are this
// build's; TW_BENCH_VST3_BUNDLE and TW_BENCH_LV2_BUNDLE name other ones (an earlier build's), so
// one benchmark measures both sides. With TW_BENCH_BASELINE naming an earlier run's JSON output,
// each figure also reports the earlier one and "new_over_old".

#include "bench/support/Timing.h"
#include "product/AudioProcessor.h"
#include "support/Baseline.h"
#include "support/Display.h"
#include "support/MessagePump.h"
#include "support/ScopedHome.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>

namespace
{
using namespace tw;
using bench::Clock;
using bench::msSince;
using bench::processCpuMs;

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 512;

juce::String bundleFromEnvironment (const char* variable, const char* builtIn)
{
    if (const char* value = std::getenv (variable); value != nullptr && *value != 0)
        return value;
    return builtIn;
}

// Means of "create_ms" (wall time) and "cpu_ms" (the process's CPU time); runName: the
// benchmark's name as its JSON output gives it.
void reportCreateMs (benchmark::State& state, const std::string& runName, double totalMs, double totalCpuMs,
                     int count)
{
    const double mean = count > 0 ? totalMs / count : 0.0;
    state.counters["create_ms"] = mean;
    const double meanCpu = count > 0 ? totalCpuMs / count : 0.0;
    state.counters["cpu_ms"] = meanCpu;
    if (const auto old = bench::baselineFigure (runName, "create_ms"); old && *old > 0.0)
    {
        state.counters["old_create_ms"] = *old;
        state.counters["new_over_old"] = mean / *old;
    }
    if (const auto old = bench::baselineFigure (runName, "cpu_ms"); old && *old > 0.0)
    {
        state.counters["old_cpu_ms"] = *old;
        state.counters["cpu_new_over_old"] = meanCpu / *old;
    }
}

// A block of silence through whatever plays it, as a host's first callback.
template <typename Processor> void playOneBlock (Processor& processor)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
}

// ---- in this process (run once, by the fresh-process benchmarks below) --------------------------

void BM_ConstructInThisProcess (benchmark::State& state)
{
    double totalMs = 0.0, totalCpuMs = 0.0;
    int count = 0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        const double cpuStart = processCpuMs();
        auto processor = std::make_unique<AudioProcessor>();
        totalCpuMs += processCpuMs() - cpuStart;
        const double ms = msSince (start);
        state.SetIterationTime (ms / 1000.0);
        totalMs += ms;
        ++count;
        state.PauseTiming();
        processor.reset();
        state.ResumeTiming();
    }
    reportCreateMs (state, "BM_ConstructInThisProcess/iterations:1/manual_time", totalMs, totalCpuMs, count);
}
BENCHMARK (BM_ConstructInThisProcess)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// The phases of one hosted creation, in milliseconds.
struct HostedTimes
{
    double findMs = 0.0;     // the bundle searched and its description read (the module loaded)
    double instanceMs = 0.0; // the instance created and connected
    double playMs = 0.0;     // prepared and one block played
    double cpuMs = 0.0;      // the process's CPU time over all of it
    double total() const noexcept { return findMs + instanceMs + playMs; }
};

// Found as a host finds it, created, prepared and played once.
HostedTimes createHosted (juce::AudioPluginFormat& format, const juce::String& bundle, bool lv2,
                          juce::String& error)
{
    HostedTimes times;
    const double cpuStart = processCpuMs();
    auto start = Clock::now();
    juce::String identifier = bundle;
    if (lv2)
    {
        format.searchPathsForPlugins (
            juce::FileSearchPath (juce::File (bundle).getParentDirectory().getFullPathName()), false, false);
        identifier = TW_LV2_URI;
    }
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, identifier);
    if (found.isEmpty())
    {
        error = "no plug-in found in " + bundle;
        return times;
    }
    times.findMs = msSince (start);

    start = Clock::now();
    auto instance = format.createInstanceFromDescription (*found[0], kSampleRate, kBlock, error);
    if (instance == nullptr)
    {
        error = "no instance: " + error;
        return times;
    }
    instance->enableAllBuses();
    instance->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
    times.instanceMs = msSince (start);

    start = Clock::now();
    instance->prepareToPlay (kSampleRate, kBlock);
    playOneBlock (*instance);
    times.playMs = msSince (start);
    times.cpuMs = processCpuMs() - cpuStart;
    instance->releaseResources();
    return times;
}

void measureHosted (benchmark::State& state, const std::string& runName,
                    std::unique_ptr<juce::AudioPluginFormat> format, const juce::String& bundle, bool lv2)
{
    HostedTimes sum;
    int count = 0;
    for (auto _ : state)
    {
        juce::String error;
        const auto times = createHosted (*format, bundle, lv2, error);
        if (error.isNotEmpty())
            return state.SkipWithError (error.toRawUTF8());
        state.SetIterationTime (times.total() / 1000.0);
        sum.findMs += times.findMs;
        sum.instanceMs += times.instanceMs;
        sum.playMs += times.playMs;
        sum.cpuMs += times.cpuMs;
        ++count;
    }
    state.counters["find_ms"] = sum.findMs / count;
    state.counters["instance_ms"] = sum.instanceMs / count;
    state.counters["play_ms"] = sum.playMs / count;
    reportCreateMs (state, runName, sum.total(), sum.cpuMs, count);
}

void BM_HostedVst3InThisProcess (benchmark::State& state)
{
    measureHosted (state, "BM_HostedVst3InThisProcess/iterations:1/manual_time",
                   std::make_unique<juce::VST3PluginFormat>(),
                   bundleFromEnvironment ("TW_BENCH_VST3_BUNDLE", TW_VST3_BUNDLE), false);
}
BENCHMARK (BM_HostedVst3InThisProcess)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_HostedLv2InThisProcess (benchmark::State& state)
{
    measureHosted (state, "BM_HostedLv2InThisProcess/iterations:1/manual_time",
                   std::make_unique<juce::LV2PluginFormat>(),
                   bundleFromEnvironment ("TW_BENCH_LV2_BUNDLE", TW_LV2_BUNDLE), true);
}
BENCHMARK (BM_HostedLv2InThisProcess)->Iterations (1)->UseManualTime()->Unit (benchmark::kMillisecond);

// The longest single message the loop handles over the time, as a host's loop runs (sleeping
// until the next event).
double longestMessageMs (int milliseconds)
{
    bool done = false;
    juce::Timer::callAfterDelay (milliseconds, [&done] { done = true; });
    double longest = 0.0;
    while (!done)
    {
        const auto start = Clock::now();
        juce::dispatchNextMessageOnSystemQueue (false);
        longest = std::max (longest, msSince (start));
    }
    return longest;
}

void BM_HostedVst3EditorFirstOpenInThisProcess (benchmark::State& state)
{
    // A plug-in's framework installs no X error handler of its own; a host's toolkit does.
    test::ignoreDisplayErrors();
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return state.SkipWithError ("no display: run under xvfb-run -a");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFromEnvironment ("TW_BENCH_VST3_BUNDLE", TW_VST3_BUNDLE));
    if (found.isEmpty())
        return state.SkipWithError ("no VST3 plug-in found");
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], kSampleRate, kBlock, error);
    if (instance == nullptr)
        return state.SkipWithError (("no instance: " + error).toRawUTF8());
    instance->enableAllBuses();
    instance->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
    instance->prepareToPlay (kSampleRate, kBlock);
    playOneBlock (*instance);

    double openMs = 0.0, cpuMs = 0.0, stallMs = 0.0;
    for (auto _ : state)
    {
        const double cpuStart = processCpuMs();
        const auto start = Clock::now();
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
        if (editor == nullptr)
            return state.SkipWithError ("no editor");
        editor->setTopLeftPosition (0, 0);
        editor->addToDesktop (0);
        editor->setVisible (true);
        if (auto* peer = editor->getPeer())
            peer->performAnyPendingRepaintsNow();
        openMs = msSince (start);
        cpuMs = processCpuMs() - cpuStart;
        state.SetIterationTime (openMs / 1000.0);

        stallMs = longestMessageMs (1500);
        instance->editorBeingDeleted (editor.get());
        editor.reset();
    }
    instance->releaseResources();
    instance.reset();
    state.counters["stall_ms"] = stallMs;
    reportCreateMs (state, "BM_HostedVst3EditorFirstOpenInThisProcess/iterations:1/manual_time", openMs,
                    cpuMs, 1);
}
BENCHMARK (BM_HostedVst3EditorFirstOpenInThisProcess)
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

// ---- each in fresh processes --------------------------------------------------------------------

void inFreshProcesses (benchmark::State& state, const char* benchmarkInThisProcess, const char* runName,
                       bool freshHome = false)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    double totalMs = 0.0, totalCpuMs = 0.0, worstMs = 0.0, worstStallMs = 0.0;
    int count = 0;
    for (auto _ : state)
    {
        std::optional<test::ScopedHome> home;
        if (freshHome)
            home.emplace();
        juce::ChildProcess child;
        if (!child.start (
                juce::StringArray{self.getFullPathName(),
                                  "--benchmark_filter=^" + juce::String (benchmarkInThisProcess) + "/",
                                  "--benchmark_format=json"},
                juce::ChildProcess::wantStdOut))
            return state.SkipWithError ("cannot start a second process");
        const auto output = child.readAllProcessOutput();
        // Plug-ins may print before the JSON starts.
        const auto json = juce::JSON::parse (output.fromFirstOccurrenceOf ("{", true, false));
        const auto* runs = json["benchmarks"].getArray();
        const auto run = runs != nullptr && !runs->isEmpty() ? runs->getReference (0) : juce::var();
        if (!run.hasProperty ("create_ms"))
            return state.SkipWithError (
                (juce::String (benchmarkInThisProcess) + " reported nothing").toRawUTF8());
        const double ms = run["create_ms"];
        state.SetIterationTime (ms / 1000.0);
        totalMs += ms;
        totalCpuMs += (double)run["cpu_ms"];
        worstMs = std::max (worstMs, ms);
        if (run.hasProperty ("stall_ms"))
            worstStallMs = std::max (worstStallMs, (double)run["stall_ms"]);
        ++count;
    }
    reportCreateMs (state, runName, totalMs, totalCpuMs, count);
    state.counters["worst_create_ms"] = worstMs;
    if (worstStallMs > 0.0)
        state.counters["worst_stall_ms"] = worstStallMs;
}

void BM_Construct (benchmark::State& state)
{
    inFreshProcesses (state, "BM_ConstructInThisProcess", "BM_Construct/iterations:5/manual_time");
}
BENCHMARK (BM_Construct)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_HostedVst3 (benchmark::State& state)
{
    inFreshProcesses (state, "BM_HostedVst3InThisProcess", "BM_HostedVst3/iterations:5/manual_time");
}
BENCHMARK (BM_HostedVst3)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_HostedLv2 (benchmark::State& state)
{
    inFreshProcesses (state, "BM_HostedLv2InThisProcess", "BM_HostedLv2/iterations:5/manual_time");
}
BENCHMARK (BM_HostedLv2)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

void BM_HostedVst3EditorFirstOpen (benchmark::State& state)
{
    inFreshProcesses (state, "BM_HostedVst3EditorFirstOpenInThisProcess",
                      "BM_HostedVst3EditorFirstOpen/iterations:5/manual_time", true);
}
BENCHMARK (BM_HostedVst3EditorFirstOpen)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace
