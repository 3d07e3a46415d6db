// The cost of one block of the built VST3 through JUCE's hosting, as a host's audio thread pays it
// (the framework's wrapper around each block included), at 64 and 512 samples of 44.1 kHz, for
// "Init" and the start program. Counters: mean_us and worst_us, the thread's CPU time per block
// over kBlocks blocks after a warm-up, and per_sample_ns, the mean over the block's samples.
//
// TW_BENCH_VST3_BUNDLE names another bundle (an earlier tree's build) to measure it with this very
// host. On a busy machine the CPU time per block spreads; instruction counts do not:
//
//   valgrind --tool=callgrind --toggle-collect='juce::VST3PluginInstance::processBlock*' \
//       build/bench/bench_HostedBlocks --benchmark_filter='block:64/program:0'
//
// gives the instructions of every block together (callgrind_annotate: the inclusive count of
// processBlock over its calls, kBlocks plus the warm-up's).

#include "bench/support/HostState.h"
#include "bench/support/Timing.h"
#include "support/BenchPrograms.h"

#include <benchmark/benchmark.h>

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
using namespace tw;

constexpr double kSampleRate = 44100.0;
constexpr int kWarmUpBlocks = 500;
constexpr int kBlocks = 4000;

juce::String vst3Bundle()
{
    if (const char* value = std::getenv ("TW_BENCH_VST3_BUNDLE"); value != nullptr && *value != 0)
        return value;
    return TW_VST3_BUNDLE;
}

// BM_HostedVst3Blocks/block:B/program:P, P 0 "Init", 1 the start program.
void BM_HostedVst3Blocks (benchmark::State& state)
{
    const int block = (int)state.range (0);
    const auto program = state.range (1) == 0 ? bench::initState() : bench::startState();
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, vst3Bundle());
    if (found.isEmpty())
        return state.SkipWithError ("no VST3 plug-in found");
    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], kSampleRate, block, error);
    if (instance == nullptr)
        return state.SkipWithError (("no instance: " + error).toRawUTF8());
    instance->enableAllBuses();
    instance->setPlayConfigDetails (2, 2, kSampleRate, block);
    instance->prepareToPlay (kSampleRate, block);
    const auto restored = bench::hostStateWith (*instance, program, false);
    if (restored.isEmpty())
        return state.SkipWithError ("the host's state holds no plug-in state");
    instance->setStateInformation (restored.getData(), (int)restored.getSize());

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    juce::Random random (3);
    const auto play = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        midi.clear();
        const double start = bench::threadCpuSeconds();
        instance->processBlock (buffer, midi);
        return 1.0e6 * (bench::threadCpuSeconds() - start);
    };
    for (int b = 0; b < kWarmUpBlocks; ++b)
        play();

    double total = 0.0, worst = 0.0;
    for (auto _ : state)
    {
        total = 0.0;
        worst = 0.0;
        for (int b = 0; b < kBlocks; ++b)
        {
            const double us = play();
            total += us;
            worst = std::max (worst, us);
        }
    }
    instance->releaseResources();
    state.counters["mean_us"] = total / kBlocks;
    state.counters["worst_us"] = worst;
    state.counters["per_sample_ns"] = 1000.0 * total / kBlocks / block;
}
BENCHMARK (BM_HostedVst3Blocks)
    ->ArgNames ({"block", "program"})
    ->ArgsProduct ({{64, 512}, {0, 1}})
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

} // namespace
