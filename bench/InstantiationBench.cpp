// What creating one instance costs, each figure in a fresh process (as a host scanning plug-ins
// or loading a session meets it: nothing of the plug-in is loaded or built yet), and what the
// host's thread pays to restore a state into an instance and to delete one.
//
//   Construct        the processor's constructor alone, linked into this executable
//   HostedVst3       JUCE's VST3 hosting of the built bundle: the module loaded, the instance
//                    created, connected (buses, sample rate, block size) and prepared, and one
//                    block of the start program played
//   HostedLv2        the same through JUCE's LV2 hosting (the bundle's description read first)
//   HostedSixteen    sixteen instances of one program in one host (JUCE's VST3 or LV2 hosting):
//                    the resident memory and CPU time each further instance costs
//   HostedSixteenIdle
//                    sixteen prepared instances of "Init" left idle (the host calls nothing):
//                    the process's CPU time over a few seconds, as a percentage of one core, and
//                    the threads the plug-in runs
//   HostedVst3EditorFirstOpen
//                    the editor's first open through JUCE's VST3 hosting, with a fresh HOME (the
//                    preset library's first use is due): the host asks for the editor, puts it in
//                    a window and paints it; "create_ms" is that open, "stall_ms" the longest
//                    single message of the host's message loop over the 1.5 s after it (the
//                    library's first use runs meanwhile, on a thread of its own). Needs a display:
//                    run under xvfb-run -a.
//   Restore          a state that differs in one value restored into a playing instance, linked in
//                    or hosted (run in this process)
//   HostedDelete     instances deleted beside their creation, linked in or hosted
//
// Each "<name>" benchmark runs "<name>InThisProcess" in a fresh process per iteration (this
// executable again with a filter) and reports the mean of "create_ms" and the worst
// ("worst_create_ms"). The bundles are this
// build's; TW_BENCH_VST3_BUNDLE and TW_BENCH_LV2_BUNDLE name other ones (an earlier build's), so
// one benchmark measures both sides. With TW_BENCH_BASELINE naming an earlier run's JSON output,
// each figure also reports the earlier one and "new_over_old".

#include "bench/support/HostState.h"
#include "bench/support/Timing.h"
#include "product/AudioProcessor.h"
#include "support/Baseline.h"
#include "support/BenchPrograms.h"
#include "support/Display.h"
#include "support/MessagePump.h"
#include "support/ProcessInspection.h"
#include "support/ScopedHome.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using namespace tw;
using bench::Clock;
using bench::msSince;
using bench::processCpuMs;
using tw::test::residentKiB;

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
// The built VST3 or LV2 bundle (a variable of the environment may name another one) and the
// plug-in types found in it; with look false, nothing is looked for.
struct BuiltBundle
{
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> found;

    explicit BuiltBundle (bool lv2, bool look = true)
    {
        if (!look)
            return;
        if (lv2)
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            const juce::File bundle (bundleFromEnvironment ("TW_BENCH_LV2_BUNDLE", TW_LV2_BUNDLE));
            format->searchPathsForPlugins (
                juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), false, false);
            format->findAllTypesForFile (found, TW_LV2_URI);
        }
        else
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            format->findAllTypesForFile (found,
                                         bundleFromEnvironment ("TW_BENCH_VST3_BUNDLE", TW_VST3_BUNDLE));
        }
    }
};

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

// The resident memory of the mappings kept out of child processes (VmFlags "dc"): the plug-in's own
// pages (its node tree, the waves' memory, the parameter histories), as the host process sees them.
long ownPagesKiB()
{
    std::ifstream smaps ("/proc/self/smaps");
    std::string line;
    long total = 0, rss = 0;
    while (std::getline (smaps, line))
    {
        if (line.rfind ("Rss:", 0) == 0)
            rss = std::stol (line.substr (4));
        else if (line.rfind ("VmFlags:", 0) == 0 && line.find (" dc") != std::string::npos)
            total += rss;
    }
    return total;
}

// Runs the message loop for a while, as a host's loop runs between callbacks (the plug-in's timers).
void runMessageLoop (int milliseconds)
{
    bool done = false;
    juce::Timer::callAfterDelay (milliseconds, [&done] { done = true; });
    while (!done)
        juce::dispatchNextMessageOnSystemQueue (false);
}

constexpr int kInstancesInOneHost = 16;

// Sixteen instances in one host, as a session holds them: the bundle's description read once, then
// each instance created and connected, given its program as a restored session's state (none for
// the start program, which a new instance plays), prepared and played for 50 blocks, while the
// others are held. Arguments: the format (0 VST3, 1 LV2) and the program (0 "Init", 1 the start
// program "Panning Sweeper"). Counters: first_MiB (the first instance with the module), sixteen_MiB,
// each_more_MiB (what each further instance adds to the process's resident memory, split into
// each_more_create_MiB and each_more_prepare_MiB, the creation and the prepare with its blocks),
// each_more_cpu_ms and worst_more_cpu_ms (the process's CPU time of creating and preparing each
// further instance, mean and worst); own_MiB, the plug-in's own pages per instance (the mappings kept
// out of child processes).
void BM_HostedSixteenInThisProcess (benchmark::State& state)
{
    const bool lv2 = state.range (0) != 0;
    const auto program = state.range (1) == 0 ? bench::initState() : juce::MemoryBlock();
    BuiltBundle bundle (lv2);
    if (bundle.found.isEmpty())
        return state.SkipWithError ("no plug-in found");
    auto& format = bundle.format;
    auto& found = bundle.found;

    for (auto _ : state)
    {
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        const long start = residentKiB();
        const long ownStart = ownPagesKiB();
        long afterFirst = 0;
        double createKiB = 0.0, prepareKiB = 0.0, cpuMs = 0.0, worstCpuMs = 0.0;
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        juce::Random random (5);
        for (int k = 0; k < kInstancesInOneHost; ++k)
        {
            const long before = residentKiB();
            const double cpuStart = processCpuMs();
            juce::String error;
            auto instance = format->createInstanceFromDescription (*found[0], kSampleRate, kBlock, error);
            if (instance == nullptr)
                return state.SkipWithError (("no instance: " + error).toRawUTF8());
            instance->enableAllBuses();
            instance->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
            if (program.getSize() > 0)
            {
                const auto restored = bench::hostStateWith (*instance, program, lv2);
                if (restored.isEmpty())
                    return state.SkipWithError ("the host's state holds no plug-in state");
                instance->setStateInformation (restored.getData(), (int)restored.getSize());
            }
            const long created = residentKiB();
            instance->prepareToPlay (kSampleRate, kBlock);
            const double cpu = processCpuMs() - cpuStart;
            for (int b = 0; b < 50; ++b)
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample (ch, i, random.nextFloat() - 0.5f);
                midi.clear();
                instance->processBlock (buffer, midi);
            }
            // The plug-in's timers run between callbacks (a load's swapped-out tables go back).
            runMessageLoop (120);
            const long after = residentKiB();
            instances.push_back (std::move (instance));
            if (k == 0)
            {
                afterFirst = after;
                continue;
            }
            createKiB += (double)(created - before);
            prepareKiB += (double)(after - created);
            cpuMs += cpu;
            worstCpuMs = std::max (worstCpuMs, cpu);
        }
        const long end = residentKiB();
        const double more = kInstancesInOneHost - 1;
        state.counters["own_MiB"] = (double)(ownPagesKiB() - ownStart) / kInstancesInOneHost / 1024.0;
        state.counters["first_MiB"] = (double)(afterFirst - start) / 1024.0;
        state.counters["sixteen_MiB"] = (double)(end - start) / 1024.0;
        state.counters["each_more_MiB"] = (double)(end - afterFirst) / more / 1024.0;
        state.counters["each_more_create_MiB"] = createKiB / more / 1024.0;
        state.counters["each_more_prepare_MiB"] = prepareKiB / more / 1024.0;
        state.counters["each_more_cpu_ms"] = cpuMs / more;
        state.counters["worst_more_cpu_ms"] = worstCpuMs;
        for (auto& instance : instances)
            instance->releaseResources();
    }
}
BENCHMARK (BM_HostedSixteenInThisProcess)
    ->ArgNames ({"lv2", "program"})
    ->ArgsProduct ({{0, 1}, {0, 1}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

// The threads of this process.
int threadCount()
{
    return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories);
}

// Each thread of this process with the nanoseconds it has run and the times it was given a core
// (the scheduler's own account).
struct ThreadRun
{
    double ns = 0.0, slices = 0.0;
};
std::map<juce::String, ThreadRun> threadRuns()
{
    std::map<juce::String, ThreadRun> runs;
    for (const auto& task :
         juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
    {
        const auto fields =
            juce::StringArray::fromTokens (task.getChildFile ("schedstat").loadFileAsString(), false);
        if (fields.size() >= 3)
            runs[task.getFileName()] = {fields[0].getDoubleValue(), fields[2].getDoubleValue()};
    }
    return runs;
}

// Sixteen instances of "Init" created, restored, prepared and played for 50 blocks in one host,
// then left idle while the host's message loop runs, as a session's tracks wait with transport
// stopped. Arguments: the format (0 VST3, 1 LV2) and the number of instances (16, or 1 for what
// the framework's plug-in side costs the process whatever the number: its message thread, which
// polls its queue every millisecond). Counters: idle_cpu_pct, the process's CPU time
// over kIdleSeconds (after a second to settle) as a percentage of one core, the host's own loop
// (JUCE's hosting polls every parameter of every instance on its timer) included; plugin_cpu_pct,
// the same of the threads the process gained with the instances (the plug-in's message, timer
// and memory-keeping threads), and plugin_wakeups_per_s, the times a second those threads were
// given a core (the message thread's polling alone about a thousand; on a loaded machine each
// costs more, so this is the steadier figure); plugin_threads, how many; threads, all of the
// process's.
void BM_HostedSixteenIdleInThisProcess (benchmark::State& state)
{
    constexpr int kIdleSeconds = 4;
    const bool lv2 = state.range (0) != 0;
    const int count = (int)state.range (1);
    const auto program = bench::initState();
    BuiltBundle bundle (lv2);
    if (bundle.found.isEmpty())
        return state.SkipWithError ("no plug-in found");
    auto& format = bundle.format;
    auto& found = bundle.found;

    for (auto _ : state)
    {
        const int threadsBefore = threadCount();
        const auto hostThreads = threadRuns();
        std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        for (int k = 0; k < count; ++k)
        {
            juce::String error;
            auto instance = format->createInstanceFromDescription (*found[0], kSampleRate, kBlock, error);
            if (instance == nullptr)
                return state.SkipWithError (("no instance: " + error).toRawUTF8());
            instance->enableAllBuses();
            instance->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
            const auto restored = bench::hostStateWith (*instance, program, lv2);
            if (restored.isEmpty())
                return state.SkipWithError ("the host's state holds no plug-in state");
            instance->setStateInformation (restored.getData(), (int)restored.getSize());
            instance->prepareToPlay (kSampleRate, kBlock);
            for (int b = 0; b < 50; ++b)
            {
                buffer.clear();
                midi.clear();
                instance->processBlock (buffer, midi);
            }
            instances.push_back (std::move (instance));
        }
        runMessageLoop (1000);
        const auto runStart = threadRuns();
        const double cpuStart = processCpuMs();
        const auto wallStart = Clock::now();
        runMessageLoop (kIdleSeconds * 1000);
        const double cpuMs = processCpuMs() - cpuStart;
        const double wallMs = msSince (wallStart);
        double pluginNs = 0.0, pluginSlices = 0.0;
        for (const auto& [thread, run] : threadRuns())
            if (hostThreads.count (thread) == 0 && runStart.count (thread) != 0)
            {
                pluginNs += run.ns - runStart.at (thread).ns;
                pluginSlices += run.slices - runStart.at (thread).slices;
            }
        state.counters["idle_cpu_pct"] = 100.0 * cpuMs / wallMs;
        state.counters["plugin_cpu_pct"] = 100.0 * pluginNs / 1e6 / wallMs;
        state.counters["plugin_wakeups_per_s"] = 1000.0 * pluginSlices / wallMs;
        state.counters["threads"] = threadCount();
        state.counters["plugin_threads"] = threadCount() - threadsBefore;
        for (auto& instance : instances)
            instance->releaseResources();
    }
}
BENCHMARK (BM_HostedSixteenIdleInThisProcess)
    ->ArgNames ({"lv2", "instances"})
    ->ArgsProduct ({{0, 1}, {kInstancesInOneHost, 1}})
    ->Iterations (1);

// ---- restoring and deleting ---------------------------------------------------------------------

// What plays the instance: the processor linked in (host 0), or a hosted instance of the built VST3
// (1) or LV2 (2) bundle, created, connected and prepared.
struct Player
{
    std::unique_ptr<BuiltBundle> bundle; // none for the processor linked in
    const juce::OwnedArray<juce::PluginDescription>& found;
    std::unique_ptr<juce::AudioPluginFormat>& format;
    int host = 0;

    explicit Player (int hostKind)
        : bundle (std::make_unique<BuiltBundle> (hostKind == 2, hostKind != 0)), found (bundle->found),
          format (bundle->format), host (hostKind)
    {
    }

    bool ready() const { return host == 0 || !found.isEmpty(); }

    std::unique_ptr<juce::AudioProcessor> create() const
    {
        std::unique_ptr<juce::AudioProcessor> instance;
        if (host == 0)
        {
            // As the plug-in's factory makes it.
            const NodeMemory::Scope scope;
            instance = std::make_unique<AudioProcessor>();
        }
        else
        {
            juce::String error;
            instance = format->createInstanceFromDescription (*found[0], kSampleRate, kBlock, error);
            if (instance == nullptr)
                return nullptr;
            instance->enableAllBuses();
        }
        instance->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
        instance->prepareToPlay (kSampleRate, kBlock);
        return instance;
    }

    // What the host hands the instance to restore the plug-in's own state.
    juce::MemoryBlock stateFor (juce::AudioProcessor& instance, const juce::MemoryBlock& pluginState) const
    {
        if (host == 0)
            return pluginState;
        return bench::hostStateWith (static_cast<juce::AudioPluginInstance&> (instance), pluginState,
                                     host == 2);
    }
};

void playBlocks (juce::AudioProcessor& instance, int blocks)
{
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    juce::Random random (3);
    for (int b = 0; b < blocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        midi.clear();
        instance.processBlock (buffer, midi);
    }
}

// The start program with one value changed.
juce::MemoryBlock startStateWith (ParameterIndex index, float value)
{
    auto state = std::make_unique<PluginState>();
    const auto start = bench::startState();
    readPluginState (start.getData(), start.getSize(), *state);
    state->program.values[index] = value;
    juce::MemoryBlock out;
    writePluginState (*state, out);
    return out;
}

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    return values[values.size() / 2];
}

// A host restoring a state that differs from the instance's in one value while the instance plays,
// as an undo, an A/B compare or a validator does: the calling thread's CPU time of each
// setStateInformation. Arguments: the host (0 the processor linked in, 1 JUCE's VST3 hosting of the
// bundle, 2 its LV2 hosting) and what the two states differ in (0 "Master Volume", 1 the Y of the
// second point of the start program's first wave). The two states take turns, 60 restores with two
// blocks and a tick of the message loop after each. Counters: mean_ms, median_ms, worst_ms.
void BM_Restore (benchmark::State& state)
{
    const Player player ((int)state.range (0));
    if (!player.ready())
        return state.SkipWithError ("no plug-in found");
    const bool wavePoint = state.range (1) != 0;
    const ParameterIndex index = wavePoint ? wavePointIndex (0, 1, 1) : ParameterIndices::masterVolume;
    std::vector<double> cpuMs;
    for (auto _ : state)
    {
        auto instance = player.create();
        if (instance == nullptr)
            return state.SkipWithError ("no instance");
        const juce::MemoryBlock states[2] = {player.stateFor (*instance, startStateWith (index, 0.25f)),
                                             player.stateFor (*instance, startStateWith (index, 0.75f))};
        if (states[0].isEmpty() || states[1].isEmpty())
            return state.SkipWithError ("the host's state holds no plug-in state");
        playBlocks (*instance, 8);
        runMessageLoop (60);
        for (int k = 0; k < 60; ++k)
        {
            const auto& restored = states[k % 2];
            const double start = bench::threadCpuSeconds();
            instance->setStateInformation (restored.getData(), (int)restored.getSize());
            cpuMs.push_back (1000.0 * (bench::threadCpuSeconds() - start));
            playBlocks (*instance, 2);
            runMessageLoop (10);
        }
        instance->releaseResources();
    }
    double sum = 0.0;
    for (double ms : cpuMs)
        sum += ms;
    state.counters["mean_ms"] = sum / (double)cpuMs.size();
    state.counters["median_ms"] = median (cpuMs);
    state.counters["worst_ms"] = *std::max_element (cpuMs.begin(), cpuMs.end());
}
BENCHMARK (BM_Restore)
    ->ArgNames ({"host", "change"})
    ->ArgsProduct ({{0, 1, 2}, {0, 1}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

// Deleting instances beside creating them, in one host process (run in a fresh one by
// BM_HostedDelete), as a session's tracks are added and removed while another one plays: one
// instance plays on an audio thread of the host's (a 512-sample block every 11.6 ms) throughout,
// while eight more are each created, connected, given their program as a restored state, prepared,
// played for 50 blocks and the message loop run for 120 ms, then deleted in the order they were
// made, the loop run after each. Arguments: the host, as for BM_Restore, and the program (0 the
// start program, 1 the heaviest: 60 drawn waves). Counters: the calling thread's CPU time of each
// creation after the first (the module loaded already) and of each deletion, mean and worst:
// create_cpu_ms, worst_create_cpu_ms, delete_cpu_ms, worst_delete_cpu_ms; delete_over_create the
// ratio of the two means.
void BM_HostedDeleteInThisProcess (benchmark::State& state)
{
    const Player player ((int)state.range (0));
    if (!player.ready())
        return state.SkipWithError ("no plug-in found");
    const auto program = state.range (1) == 0 ? bench::startState() : bench::worstCaseState();
    constexpr int kInstances = 8;
    std::vector<double> createMs, deleteMs;
    for (auto _ : state)
    {
        auto playing = player.create();
        if (playing == nullptr)
            return state.SkipWithError ("no instance");
        std::atomic<bool> stop{false};
        std::thread audio (
            [&]
            {
                auto next = Clock::now();
                while (!stop.load())
                {
                    playBlocks (*playing, 1);
                    next += std::chrono::microseconds (1000000 * kBlock / (int)kSampleRate);
                    std::this_thread::sleep_until (next);
                }
            });
        std::vector<std::unique_ptr<juce::AudioProcessor>> instances;
        for (int k = 0; k < kInstances; ++k)
        {
            const double start = bench::threadCpuSeconds();
            auto instance = player.create();
            if (instance == nullptr)
                break;
            const auto restored = player.stateFor (*instance, program);
            instance->setStateInformation (restored.getData(), (int)restored.getSize());
            playBlocks (*instance, 1);
            if (k > 0)
                createMs.push_back (1000.0 * (bench::threadCpuSeconds() - start));
            playBlocks (*instance, 49);
            runMessageLoop (120);
            instances.push_back (std::move (instance));
        }
        for (auto& instance : instances)
        {
            instance->releaseResources();
            const double start = bench::threadCpuSeconds();
            instance.reset();
            deleteMs.push_back (1000.0 * (bench::threadCpuSeconds() - start));
            runMessageLoop (20);
        }
        stop = true;
        audio.join();
        playing->releaseResources();
        if ((int)instances.size() < kInstances)
            return state.SkipWithError ("no instance");
    }
    const auto mean = [] (const std::vector<double>& v)
    {
        double sum = 0.0;
        for (double x : v)
            sum += x;
        return v.empty() ? 0.0 : sum / (double)v.size();
    };
    state.counters["create_cpu_ms"] = mean (createMs);
    state.counters["worst_create_cpu_ms"] = *std::max_element (createMs.begin(), createMs.end());
    state.counters["delete_cpu_ms"] = mean (deleteMs);
    state.counters["worst_delete_cpu_ms"] = *std::max_element (deleteMs.begin(), deleteMs.end());
    state.counters["delete_over_create"] = mean (deleteMs) / mean (createMs);
}
BENCHMARK (BM_HostedDeleteInThisProcess)
    ->ArgNames ({"host", "program"})
    ->ArgsProduct ({{0, 1, 2}, {0, 1}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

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

// What closing an instance costs the host's thread, in one process: the instance is created,
// prepared and played; with editor:1 its editor is opened on the display, shown for 300 ms of the
// message loop and closed, as a user who looked at it does; then the host releases and deletes the
// instance. On a display without a settings manager the framework in the plug-in starts a child
// process when the editor first opens: afterwards every page the process had written faults on its
// next write, and the deletion writes the framework's parameter objects. delete_cpu_ms and
// delete_ms are the deleting thread's CPU and wall time, delete_faults its minor page faults.
void BM_HostedVst3DeleteInThisProcess (benchmark::State& state)
{
    const bool openEditor = state.range (0) != 0;
    test::ignoreDisplayErrors();
    if (openEditor && juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
        return state.SkipWithError ("no display: run under xvfb-run -a");
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundleFromEnvironment ("TW_BENCH_VST3_BUNDLE", TW_VST3_BUNDLE));
    if (found.isEmpty())
        return state.SkipWithError ("no VST3 plug-in found");
    double deleteCpuMs = 0.0, deleteMs = 0.0;
    long faults = 0;
    for (auto _ : state)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*found[0], kSampleRate, kBlock, error);
        if (instance == nullptr)
            return state.SkipWithError (("no instance: " + error).toRawUTF8());
        instance->enableAllBuses();
        instance->setPlayConfigDetails (2, 2, kSampleRate, kBlock);
        instance->prepareToPlay (kSampleRate, kBlock);
        playBlocks (*instance, 50);
        if (openEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
            if (editor == nullptr)
                return state.SkipWithError ("no editor");
            editor->setTopLeftPosition (0, 0);
            editor->addToDesktop (0);
            editor->setVisible (true);
            runMessageLoop (300);
            instance->editorBeingDeleted (editor.get());
            editor.reset();
        }
        runMessageLoop (100);
        instance->releaseResources();

        rusage before{}, after{};
        getrusage (RUSAGE_THREAD, &before);
        const double cpuStart = bench::threadCpuSeconds();
        const auto start = Clock::now();
        instance.reset();
        deleteMs = msSince (start);
        deleteCpuMs = 1000.0 * (bench::threadCpuSeconds() - cpuStart);
        getrusage (RUSAGE_THREAD, &after);
        faults = after.ru_minflt - before.ru_minflt;
    }
    state.counters["delete_cpu_ms"] = deleteCpuMs;
    state.counters["delete_ms"] = deleteMs;
    state.counters["delete_faults"] = (double)faults;
}
BENCHMARK (BM_HostedVst3DeleteInThisProcess)
    ->ArgNames ({"editor"})
    ->Arg (0)
    ->Arg (1)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

// ---- each in fresh processes --------------------------------------------------------------------

// Runs the benchmarks of this executable that the filter names in a process of its own and
// returns the first run's JSON object (void when the process could not start or reported none).
juce::var firstRunInOwnProcess (const juce::String& filter)
{
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::ChildProcess child;
    if (!child.start (juce::StringArray{self.getFullPathName(), "--benchmark_filter=" + filter,
                                        "--benchmark_format=json"},
                      juce::ChildProcess::wantStdOut))
        return {};
    const auto output = child.readAllProcessOutput();
    // Plug-ins may print before the JSON starts.
    const auto json = juce::JSON::parse (output.fromFirstOccurrenceOf ("{", true, false));
    const auto* runs = json["benchmarks"].getArray();
    return runs != nullptr && !runs->isEmpty() ? runs->getReference (0) : juce::var();
}

void inFreshProcesses (benchmark::State& state, const char* benchmarkInThisProcess, const char* runName,
                       bool freshHome = false)
{
    double totalMs = 0.0, totalCpuMs = 0.0, worstMs = 0.0, worstStallMs = 0.0;
    int count = 0;
    for (auto _ : state)
    {
        std::optional<test::ScopedHome> home;
        if (freshHome)
            home.emplace();
        const auto run = firstRunInOwnProcess ("^" + juce::String (benchmarkInThisProcess) + "/");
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

// Each counter's mean over the processes, and its least and greatest ("_min", "_max").
void reportMeanAndRange (benchmark::State& state, const std::map<juce::String, std::vector<double>>& figures)
{
    for (const auto& [counter, values] : figures)
    {
        double sum = 0.0;
        for (double v : values)
            sum += v;
        state.counters[counter.toStdString()] = sum / (double)values.size();
        state.counters[(counter + "_min").toStdString()] = *std::min_element (values.begin(), values.end());
        state.counters[(counter + "_max").toStdString()] = *std::max_element (values.begin(), values.end());
    }
}

// Runs the in-process benchmark named (up to its arguments) once per iteration, each run in a fresh
// process (with a fresh HOME when asked), and reports the counters' means, least and greatest.
void runInOwnProcesses (benchmark::State& state, const juce::String& name,
                        std::initializer_list<const char*> counters, bool freshHome = false)
{
    std::map<juce::String, std::vector<double>> figures;
    for (auto _ : state)
    {
        std::unique_ptr<test::ScopedHome> home;
        if (freshHome)
            home = std::make_unique<test::ScopedHome>();
        const auto run = firstRunInOwnProcess ("^" + name);
        if (!run.hasProperty (*counters.begin()))
            return state.SkipWithError ((name + " reported nothing").toRawUTF8());
        for (const char* counter : counters)
            figures[counter].push_back ((double)run[counter]);
    }
    reportMeanAndRange (state, figures);
}

// BM_HostedSixteenInThisProcess in fresh processes: each counter's mean over the processes, and its
// least and greatest ("_min", "_max").
void BM_HostedSixteen (benchmark::State& state)
{
    const juce::String name = "BM_HostedSixteenInThisProcess/lv2:" + juce::String (state.range (0)) +
                              "/program:" + juce::String (state.range (1)) + "/";
    runInOwnProcesses (state, name,
                       {"each_more_MiB", "first_MiB", "sixteen_MiB", "each_more_create_MiB",
                        "each_more_prepare_MiB", "each_more_cpu_ms", "worst_more_cpu_ms", "own_MiB"});
}
BENCHMARK (BM_HostedSixteen)
    ->ArgNames ({"lv2", "program"})
    ->ArgsProduct ({{0, 1}, {0, 1}})
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// BM_HostedSixteenIdleInThisProcess in fresh processes: each counter's mean, least and greatest.
void BM_HostedSixteenIdle (benchmark::State& state)
{
    const juce::String name = "BM_HostedSixteenIdleInThisProcess/lv2:" + juce::String (state.range (0)) +
                              "/instances:" + juce::String (state.range (1)) + "/";
    runInOwnProcesses (
        state, name, {"idle_cpu_pct", "plugin_cpu_pct", "plugin_wakeups_per_s", "threads", "plugin_threads"});
}
BENCHMARK (BM_HostedSixteenIdle)
    ->ArgNames ({"lv2", "instances"})
    ->ArgsProduct ({{0, 1}, {kInstancesInOneHost, 1}})
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// BM_HostedDeleteInThisProcess in three fresh processes: each counter's mean over the processes,
// and its least and greatest ("_min", "_max").
void BM_HostedDelete (benchmark::State& state)
{
    const juce::String name = "BM_HostedDeleteInThisProcess/host:" + juce::String (state.range (0)) +
                              "/program:" + juce::String (state.range (1)) + "/";
    runInOwnProcesses (state, name,
                       {"delete_cpu_ms", "create_cpu_ms", "worst_create_cpu_ms", "worst_delete_cpu_ms",
                        "delete_over_create"});
}
BENCHMARK (BM_HostedDelete)
    ->ArgNames ({"host", "program"})
    ->ArgsProduct ({{0, 1, 2}, {0, 1}})
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);

// BM_HostedVst3DeleteInThisProcess in five fresh processes (each with a fresh HOME): each counter's
// mean over the processes, and its least and greatest ("_min", "_max").
void BM_HostedVst3Delete (benchmark::State& state)
{
    const juce::String name =
        "BM_HostedVst3DeleteInThisProcess/editor:" + juce::String (state.range (0)) + "/";
    runInOwnProcesses (state, name, {"delete_cpu_ms", "delete_ms", "delete_faults"}, true);
}
BENCHMARK (BM_HostedVst3Delete)
    ->ArgNames ({"editor"})
    ->Arg (0)
    ->Arg (1)
    ->Iterations (5)
    ->Unit (benchmark::kMillisecond);

void BM_HostedVst3EditorFirstOpen (benchmark::State& state)
{
    inFreshProcesses (state, "BM_HostedVst3EditorFirstOpenInThisProcess",
                      "BM_HostedVst3EditorFirstOpen/iterations:5/manual_time", true);
}
BENCHMARK (BM_HostedVst3EditorFirstOpen)->Iterations (5)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace
