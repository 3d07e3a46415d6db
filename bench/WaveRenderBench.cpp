// Cost of rendering drawn waves: the curve, the mip and upsampled tables and the display copy of
// one wave, and of all 60 at once, set against the audio budget of one 512-sample block at
// 44.1 kHz (11.61 ms) as budget_pct.
//
// Where it runs: a wave whose points the host or the editor change is rendered by the next
// update, inside that block ("in place"); a program load renders its waves on the loading thread
// into stages, and the block that applies the program only swaps them in ("staged").

#include "product/AudioProcessor.h"
#include "core/waves/WaveProcessor.h"

#include "support/BenchPrograms.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>

namespace
{
using namespace tw;

constexpr double kBlockBudgetSeconds = 512.0 / 44100.0;

// numPoints points spread over the cycle, types cycling Smooth, Medium, Sharp, levels alternating.
void drawPoints (WaveGroup& group, int numPoints)
{
    for (int p = 0; p < kPointsPerWave; ++p)
    {
        auto& point = group.points[p];
        if (p >= numPoints)
        {
            point.type.set (0.0f);
            continue;
        }
        point.x.set (valueOfStep ((p * 8192) / numPoints + 37, 8192));
        point.y.set ((p % 2) != 0 ? 0.85f : 0.2f + 0.01f * (float)p);
        point.type.set (valueOfStep (1 + p % 3, 4));
    }
}

void setBudget (benchmark::State& state, double totalSeconds)
{
    if (state.iterations() > 0)
        state.counters["budget_pct"] =
            100.0 * totalSeconds / (double)state.iterations() / kBlockBudgetSeconds;
}

AudioNode& sharedRoot()
{
    static AudioNode root (nullptr);
    return root;
}

// One wave rendered in place: its list, curve, tables and display copy. Argument: the points.
void BM_OneWaveInPlace (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& root = sharedRoot();
    auto& group = root.store->waves[0];
    drawPoints (group, (int)state.range (0));
    WaveCubic wave (root, group);
    double total = 0.0;
    for (auto _ : state)
    {
        // Alternate one level, so every update has a different wave to render.
        group.points[0].y.set (group.points[0].y.get() == 0.2f ? 0.25f : 0.2f);
        wave.markDirty();
        const auto start = Clock::now();
        wave.update();
        const double t = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (t);
        total += t;
    }
    setBudget (state, total);
}

// The product processor with its wave processor within reach.
class BenchProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

// All 60 waves changed at once inside one update, as a host automating every wave's points would
// have it: the work of that block. Argument: the points per wave.
void BM_SixtyWavesInPlace (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto processor = std::make_unique<BenchProcessor>();
    processor->stopTimer();
    for (int w = 0; w < kNumWaves; ++w)
        drawPoints (processor->store->waves[w], (int)state.range (0));
    auto& waves = processor->waves();
    juce::AudioBuffer<float> buffer (2, 512);
    double total = 0.0;
    for (auto _ : state)
    {
        for (int w = 0; w < kNumWaves; ++w)
        {
            auto& y = processor->store->waves[w].points[0].y;
            y.set (y.get() == 0.2f ? 0.25f : 0.2f);
            waves.getWave (w)->markDirty();
        }
        const auto start = Clock::now();
        waves.updateBlock (buffer);
        const double t = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (t);
        total += t;
    }
    setBudget (state, total);
}

// A program with 60 drawn waves loaded from the host's thread: setStateInformation renders the
// waves into their stages (the time shown), before the audio thread sees any of it.
void BM_ProgramLoadStagesSixtyWaves (benchmark::State& state)
{
    auto processor = std::make_unique<BenchProcessor>();
    processor->stopTimer();
    processor->prepareToPlay (44100.0, 512);
    const auto loaded = bench::worstCaseState();
    const auto init = bench::initState();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (auto _ : state)
    {
        state.PauseTiming();
        processor->setStateInformation (init.getData(), (int)init.getSize());
        buffer.clear();
        processor->processBlock (buffer, midi);
        state.ResumeTiming();
        processor->setStateInformation (loaded.getData(), (int)loaded.getSize());
    }
}

BENCHMARK (BM_OneWaveInPlace)->Arg (2)->Arg (8)->Arg (40)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SixtyWavesInPlace)->Arg (8)->Arg (40)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ProgramLoadStagesSixtyWaves)->Unit (benchmark::kMillisecond);

} // namespace
