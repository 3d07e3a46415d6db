// What a host's child process costs the audio thread: the host (or the framework, opening an editor
// on a display without a settings manager) starts another program after the plug-in is prepared,
// then the audio thread plays 1000 blocks of 256 samples at 48 kHz while the host automates two
// wave points and a cutoff. After a fork every page the process had written is copy-on-write until
// written again, and each first write faults, on whichever thread makes it.
//
// BM_BlocksAfterChild/host:H/program:P/child:C, H 0 the processor linked in (its own pages only),
// 1 the VST3 bundle and 2 the LV2 bundle through JUCE's hosting; P 0 the start program, 1 the
// heaviest program (60 drawn waves); C 1 a child started before the blocks (fork and exec of
// /bin/true, waited for), 0 none (the same blocks for comparison). Counters, over kRuns runs each
// from a new instance: faults (the audio thread's minor faults in the 1000 blocks, the most of one
// run), mean_us, worst_us (the audio thread's CPU time per block), own_worst_us (the worst over the
// blocks of each block's least time over the runs), over_limit (blocks whose CPU time exceeds
// their own length, the most of one run).
//
//   taskset -c 7 build/bench/bench_Fork

#include "bench/support/Timing.h"
#include "nodes/ParameterLayout.h"
#include "product/AudioProcessor.h"
#include "support/BenchPrograms.h"
#include "support/ProcessInspection.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace
{
using namespace tw;
using tw::test::startAndWaitForChild;

constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr int kBlocksBefore = 300;
constexpr int kBlocks = 1000;
constexpr int kRuns = 3;

long threadMinorFaults()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// One instance as the host holds it, whatever hosts it.
struct Played
{
    std::unique_ptr<juce::AudioProcessor> processor;
    juce::AudioProcessorParameter* moved[3] = {}; // two wave points and a cutoff
};

juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (64) == name)
            return parameter;
    return nullptr;
}

Played makeInstance (int host, const juce::MemoryBlock* program, juce::String& error)
{
    Played played;
    if (host == 0)
    {
        auto processor = std::make_unique<AudioProcessor>();
        processor->stopTimer();
        played.processor = std::move (processor);
    }
    else
    {
        std::unique_ptr<juce::AudioPluginFormat> format;
        juce::String identifier;
        if (host == 1)
        {
            format = std::make_unique<juce::VST3PluginFormat>();
            identifier = TW_VST3_BUNDLE;
        }
        else
        {
            format = std::make_unique<juce::LV2PluginFormat>();
            format->searchPathsForPlugins (
                juce::FileSearchPath (juce::File (TW_LV2_BUNDLE).getParentDirectory().getFullPathName()),
                false, false);
            identifier = TW_LV2_URI;
        }
        juce::OwnedArray<juce::PluginDescription> found;
        format->findAllTypesForFile (found, identifier);
        if (found.isEmpty())
        {
            error = "no plug-in found";
            return played;
        }
        auto instance = format->createInstanceFromDescription (*found[0], kRate, kBlock, error);
        if (instance == nullptr)
            return played;
        instance->enableAllBuses();
        instance->setPlayConfigDetails (2, 2, kRate, kBlock);
        played.processor = std::move (instance);
    }
    auto& processor = *played.processor;
    processor.prepareToPlay (kRate, kBlock);
    if (program != nullptr)
        processor.setStateInformation (program->getData(), (int)program->getSize());
    const char* const names[3] = {"Wave1.2 Y", "Wave13.3 Y", "Filter 1 Cutoff"};
    for (int i = 0; i < 3; ++i)
        if ((played.moved[i] = parameterNamed (processor, names[i])) == nullptr)
            error = juce::String ("no parameter ") + names[i];
    return played;
}

void BM_BlocksAfterChild (benchmark::State& state)
{
    const int host = (int)state.range (0);
    const bool heaviest = state.range (1) != 0;
    const bool child = state.range (2) != 0;
    const auto heavy = bench::worstCaseState();
    const double limit = (double)kBlock / kRate;

    struct Run
    {
        std::vector<double> times = std::vector<double> ((size_t)kBlocks);
        long faults = 0;
        int over = 0;
    };
    std::vector<Run> runs ((size_t)kRuns);
    for (auto _ : state)
    {
        for (auto& run : runs)
        {
            juce::String error;
            auto played = makeInstance (host, heaviest ? &heavy : nullptr, error);
            if (played.processor == nullptr || error.isNotEmpty())
                return state.SkipWithError (error.toRawUTF8());
            juce::AudioBuffer<float> buffer (2, kBlock);
            juce::MidiBuffer midi;
            for (int b = 0; b < kBlocksBefore + kBlocks; ++b)
            {
                if (b == kBlocksBefore && child && !startAndWaitForChild())
                    return state.SkipWithError ("cannot start a child process");
                played.moved[0]->setValue (0.3f + 0.4f * (float)(b % 89) / 89.0f);
                played.moved[1]->setValue (0.7f - 0.4f * (float)(b % 61) / 61.0f);
                played.moved[2]->setValue (0.4f + 0.2f * (float)(b % 37) / 37.0f);
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float)(b * kBlock + i)));
                midi.clear();
                const long faultsBefore = threadMinorFaults();
                const double start = bench::threadCpuSeconds();
                played.processor->processBlock (buffer, midi);
                const double t = bench::threadCpuSeconds() - start;
                const long faults = threadMinorFaults() - faultsBefore;
                if (b < kBlocksBefore)
                    continue;
                run.times[(size_t)(b - kBlocksBefore)] = t;
                run.faults += faults;
                run.over += t > limit ? 1 : 0;
            }
            played.processor->releaseResources();
        }
    }

    double total = 0.0, worst = 0.0, ownWorst = 0.0;
    long faults = 0;
    int over = 0;
    for (const auto& run : runs)
    {
        for (double t : run.times)
        {
            total += t;
            worst = std::max (worst, t);
        }
        faults = std::max (faults, run.faults);
        over = std::max (over, run.over);
    }
    for (size_t i = 0; i < (size_t)kBlocks; ++i)
    {
        double least = std::numeric_limits<double>::max();
        for (const auto& run : runs)
            least = std::min (least, run.times[i]);
        ownWorst = std::max (ownWorst, least);
    }
    state.counters["faults"] = (double)faults;
    state.counters["mean_us"] = 1e6 * total / (double)(kRuns * kBlocks);
    state.counters["worst_us"] = 1e6 * worst;
    state.counters["own_worst_us"] = 1e6 * ownWorst;
    state.counters["over_limit"] = over;
}

BENCHMARK (BM_BlocksAfterChild)
    ->ArgNames ({"host", "program", "child"})
    ->ArgsProduct ({{0, 1, 2}, {0, 1}, {0, 1}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

} // namespace
