// Realtime factor of the whole processor (host block loop, notes, scope feed, wave updates and
// the tone) at 44.1 kHz in 512-sample host blocks, for the start program, for "Init" and for the
// heaviest program there is. The counter "realtime" is seconds of stereo audio processed per
// second of CPU: 1 is just in time.
//
// And the worst single block after a program with 60 drawn waves is loaded, against the time one
// block lasts (11.61 ms), with the number of blocks until all 60 waves play.
//
// Set against an earlier build: run that build's bench_Processor with --benchmark_out=old.json
// and this one with TW_BENCH_BASELINE=old.json; each benchmark then also reports the earlier
// figure ("old_realtime", "old_ms") and "new_over_old", this build's figure over the earlier one.

#include "bench/support/Baseline.h"
#include "core/waves/WaveProcessor.h"
#include "product/AudioProcessor.h"
#include "support/BenchPrograms.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <memory>
#include <random>

namespace
{
using namespace tw;

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 512;

juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> block (2, kBlock);
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> dist (-0.5f, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kBlock; ++i)
            block.setSample (ch, i, dist (rng));
    return block;
}

std::unique_ptr<AudioProcessor> preparedProcessor()
{
    auto processor = std::make_unique<AudioProcessor>();
    processor->stopTimer();
    processor->prepareToPlay (kSampleRate, kBlock);
    return processor;
}

void loadState (AudioProcessor& processor, const juce::MemoryBlock& image)
{
    processor.setStateInformation (image.getData(), (int)image.getSize());
}

void runProgram (benchmark::State& state, const juce::MemoryBlock& image, const char* name,
                 bool editorOpen = false)
{
    auto processor = preparedProcessor();
    loadState (*processor, image);
    if (editorOpen)
        processor->attachEditor(); // what the editor would show is recorded

    const auto source = noiseBlock();
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;

    // Let the program's waves be drawn and the glides settle, so only steady playing is timed.
    for (int b = 0; b < 200; ++b)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
    }

    for (auto _ : state)
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }

    state.counters["realtime"] =
        benchmark::Counter ((double)state.iterations() * kBlock / kSampleRate, benchmark::Counter::kIsRate);
    if (const auto old = bench::baselineFigure (name, "realtime"))
    {
        // Realtime factors are rates: this build's is the seconds of audio over the CPU seconds.
        const double seconds =
            state.iterations() > 0 ? (double)state.iterations() * kBlock / kSampleRate : 0.0;
        state.counters["old_realtime"] = *old;
        state.counters["new_over_old"] = benchmark::Counter (seconds / *old, benchmark::Counter::kIsRate);
    }
    if (editorOpen)
        processor->detachEditor();
}

void BM_ProcessorPanningSweeper (benchmark::State& state)
{
    runProgram (state, bench::startState(), "BM_ProcessorPanningSweeper");
}

// The start program while an editor is open: the parameter traces, the oscilloscope and the wave
// positions are recorded for it.
void BM_ProcessorPanningSweeperEditorOpen (benchmark::State& state)
{
    runProgram (state, bench::startState(), "BM_ProcessorPanningSweeperEditorOpen", true);
}

void BM_ProcessorInit (benchmark::State& state)
{
    runProgram (state, bench::initState(), "BM_ProcessorInit");
}

void BM_ProcessorWorstCase (benchmark::State& state)
{
    runProgram (state, bench::worstCaseState(), "BM_ProcessorWorstCase");
}

// The processor with its waves within reach, to see when a loaded program's waves all play.
class WaveWatchingProcessor : public AudioProcessor
{
public:
    bool allWavesPlay()
    {
        auto& waves = static_cast<WaveProcessor&> (*waveProcessor);
        for (int w = 0; w < kNumWaves; ++w)
            if (waves.getWave (w)->isDirty() || waves.getWave (w)->hasStagedRendering())
                return false;
        return true;
    }
};

// Each iteration starts from Init with its waves drawn, loads the program with 60 drawn waves
// (untimed, as the host's thread does it) and times every block until the waves are all drawn
// and some more. The iteration's time is its slowest block; "worst_ms" is the slowest block of
// the whole run and "budget_pct" that block against the time one block lasts.
void BM_ProcessorWorstBlockAfterLoad (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBlocksAfterLoad = 60; // an earlier engine drew 60 waves over 30 blocks
    constexpr double kBlockSeconds = kBlock / kSampleRate;

    auto processor = std::make_unique<WaveWatchingProcessor>();
    processor->stopTimer();
    processor->prepareToPlay (kSampleRate, kBlock);
    const auto init = bench::initState();
    const auto loaded = bench::worstCaseState();
    const auto source = noiseBlock();
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    auto play = [&]
    {
        buffer.makeCopyOf (source, true);
        processor->processBlock (buffer, midi);
    };

    double worst = 0.0, total = 0.0, slowestTotal = 0.0;
    int64_t blocks = 0;
    int blocksToPlay = 0;
    for (auto _ : state)
    {
        loadState (*processor, init);
        for (int b = 0; b < kBlocksAfterLoad; ++b)
            play();
        loadState (*processor, loaded);

        double worstHere = 0.0;
        int untilPlaying = -1;
        for (int b = 0; b < kBlocksAfterLoad; ++b)
        {
            const auto started = Clock::now();
            play();
            if (untilPlaying < 0 && processor->allWavesPlay())
                untilPlaying = b + 1;
            const double seconds = std::chrono::duration<double> (Clock::now() - started).count();
            benchmark::DoNotOptimize (buffer.getReadPointer (0));
            worstHere = std::max (worstHere, seconds);
            total += seconds;
            ++blocks;
        }
        worst = std::max (worst, worstHere);
        slowestTotal += worstHere;
        blocksToPlay = std::max (blocksToPlay, untilPlaying < 0 ? kBlocksAfterLoad + 1 : untilPlaying);
        state.SetIterationTime (worstHere);
    }

    state.counters["worst_ms"] = 1000.0 * worst;
    state.counters["mean_ms"] = blocks > 0 ? 1000.0 * total / (double)blocks : 0.0;
    state.counters["budget_pct"] = 100.0 * worst / kBlockSeconds;
    // The most blocks any load took until its 60 waves all played (61: more than were timed).
    state.counters["blocks_to_play"] = blocksToPlay;
    const double slowestMeanMs =
        state.iterations() > 0 ? 1000.0 * slowestTotal / (double)state.iterations() : 0.0;
    if (const auto old =
            bench::baselineFigure ("BM_ProcessorWorstBlockAfterLoad/iterations:50/manual_time", "real_time"))
    {
        state.counters["old_ms"] = *old;
        state.counters["new_over_old"] = slowestMeanMs / *old;
    }
}

// A host's restore of a saved session on the message thread (setStateInformation), the processor
// playing meanwhile: the mean per restore, and "worst_us" the slowest one. The restore also finds
// the library preset the program equals (its file's hash).
void BM_ProcessorStateRestore (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto processor = preparedProcessor();
    const auto images = std::array{bench::startState(), bench::worstCaseState()};
    double worst = 0.0;
    size_t next = 0;
    for (auto _ : state)
    {
        const auto started = Clock::now();
        loadState (*processor, images[next]);
        worst = std::max (worst, std::chrono::duration<double> (Clock::now() - started).count());
        next = (next + 1) % images.size();
    }
    state.counters["worst_us"] = 1.0e6 * worst;
}

// The part of a restore that finds the preset the restored program equals: its file's bytes and
// their hash.
void BM_ProcessorRestoredPresetLookup (benchmark::State& state)
{
    auto processor = preparedProcessor();
    loadState (*processor, bench::worstCaseState());
    for (auto _ : state)
        processor->announceRestoredPreset();
}

BENCHMARK (BM_ProcessorPanningSweeper)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorPanningSweeperEditorOpen)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorInit)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorWorstCase)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorStateRestore)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorRestoredPresetLookup)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorWorstBlockAfterLoad)->UseManualTime()->Iterations (50)->Unit (benchmark::kMillisecond);

} // namespace
