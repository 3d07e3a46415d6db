// Cost of rendering drawn waves, phase by phase: the curve (first update after a change) and the
// mip and upsampled tables with the display copy (second update). Each figure is set against the
// audio budget of one 512-sample block at 44.1 kHz (11.61 ms), reported as budget_pct: the
// update runs inside the block operation, so a block that renders waves has that much less time.
//
// One wave: a WaveCubic on a bare node tree. Sixty waves: the product processor's own wave
// processor, all 60 waves changed at once (a program load, or a host automating every wave).

#include "core/waves/WaveProcessor.h"
#include "core/product/AudioProcessor.h"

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

// Times one of the two phases per iteration; the other one runs untimed so every iteration starts
// from the same state.
template <typename Update, typename MarkDirty>
void timePhase (benchmark::State& state, bool tablesPhase, Update&& update, MarkDirty&& markDirty)
{
    using Clock = std::chrono::steady_clock;
    double total = 0.0;
    for (auto _ : state)
    {
        markDirty();
        auto start = Clock::now();
        update(); // the curve
        const double curveTime = std::chrono::duration<double> (Clock::now() - start).count();
        start = Clock::now();
        update(); // the tables and the display copy
        const double tablesTime = std::chrono::duration<double> (Clock::now() - start).count();
        const double t = tablesPhase ? tablesTime : curveTime;
        state.SetIterationTime (t);
        total += t;
    }
    if (state.iterations() > 0)
        state.counters["budget_pct"] = 100.0 * total / (double)state.iterations() / kBlockBudgetSeconds;
}

AudioNode& sharedRoot()
{
    static AudioNode root (nullptr);
    return root;
}

void oneWave (benchmark::State& state, bool tablesPhase)
{
    auto& root = sharedRoot();
    auto& group = root.store->waves[0];
    drawPoints (group, (int)state.range (0));
    WaveCubic wave (root, group);
    timePhase (
        state, tablesPhase, [&] { wave.update(); }, [&] { wave.markDirty(); });
}

void BM_OneWaveCurve (benchmark::State& state)
{
    oneWave (state, false);
}
void BM_OneWaveTables (benchmark::State& state)
{
    oneWave (state, true);
}

// The product processor with its wave processor within reach.
class BenchProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

void sixtyWaves (benchmark::State& state, bool tablesPhase)
{
    auto processor = std::make_unique<BenchProcessor>();
    processor->stopTimer();
    for (int w = 0; w < kNumWaves; ++w)
        drawPoints (processor->store->waves[w], (int)state.range (0));
    auto& waves = processor->waves();
    juce::AudioBuffer<float> buffer (2, 512);
    timePhase (
        state, tablesPhase, [&] { waves.updateBlock (buffer); },
        [&]
        {
            for (int w = 0; w < kNumWaves; ++w)
                waves.getWave (w)->markDirty();
        });
}

void BM_SixtyWavesCurve (benchmark::State& state)
{
    sixtyWaves (state, false);
}
void BM_SixtyWavesTables (benchmark::State& state)
{
    sixtyWaves (state, true);
}

BENCHMARK (BM_OneWaveCurve)->Arg (2)->Arg (8)->Arg (40)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OneWaveTables)->Arg (8)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SixtyWavesCurve)->Arg (8)->Arg (40)->UseManualTime()->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SixtyWavesTables)->Arg (8)->Arg (40)->UseManualTime()->Unit (benchmark::kMillisecond);

} // namespace

