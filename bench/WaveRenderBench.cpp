// Cost of rendering drawn waves, set against the audio time of the block it happens in
// (budget_pct).
//
// Where it runs: a wave whose points the host or the editor change is rendered by the audio thread
// a bounded piece per block, in proportion to the block's length; a program load renders its waves
// on the loading thread into stages, and the block that applies the program only swaps them in.
//
// BM_OneWaveRenderedAtOnce: the whole work of one wave (list, curve, mip levels, segments), the
// work the blocks share out. BM_BlockWhileWavesChange: whole 64-sample blocks of the heaviest
// program (60 drawn waves) while one point of every wave (argument 60) or of one wave (argument 1)
// changes before each block, against the 1.45 ms such a block lasts.

#include "core/waves/WaveProcessor.h"
#include "nodes/ParameterLayout.h"
#include "product/AudioProcessor.h"

#include "support/BenchPrograms.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
using namespace tw;

constexpr double kSampleRate = 44100.0;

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

void setBudget (benchmark::State& state, double totalSeconds, int blockSamples, double worstSeconds = 0.0)
{
    const double blockSeconds = (double)blockSamples / kSampleRate;
    if (state.iterations() > 0)
        state.counters["budget_pct"] = 100.0 * totalSeconds / (double)state.iterations() / blockSeconds;
    if (worstSeconds > 0.0)
        state.counters["worst_pct"] = 100.0 * worstSeconds / blockSeconds;
}

AudioNode& sharedRoot()
{
    static AudioNode root (nullptr);
    return root;
}

// One wave rendered completely at once. Argument: the points.
void BM_OneWaveRenderedAtOnce (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& root = sharedRoot();
    auto& group = root.store->waves[0];
    drawPoints (group, (int)state.range (0));
    WaveCubic wave (root, group);
    WaveScratch scratch;
    WaveSegment* jobTable = WaveSegmentTable::allocate();
    double total = 0.0;
    for (auto _ : state)
    {
        // Alternate one level, so every update has a different wave to render.
        group.points[0].y.set (group.points[0].y.get() == 0.2f ? 0.25f : 0.2f);
        wave.markDirty();
        const auto start = Clock::now();
        wave.update (scratch, jobTable);
        const double t = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (t);
        total += t;
    }
    setBudget (state, total, 512);
    WaveSegmentTable::release (jobTable);
}

// The time of one unit of rendering work in each phase of a rendering cut into the smallest
// pieces, the figures the work units per step are chosen by: a budget in units bounds a block's
// time only while every phase's unit costs about the same. Argument: the points.
void BM_RenderWorkUnits (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    auto& root = sharedRoot();
    auto& group = root.store->waves[1];
    drawPoints (group, (int)state.range (0));
    WaveCubic wave (root, group);
    WaveScratch scratch;
    std::vector<WaveSegment> table (kWaveMipTableLength);
    WaveControlList list;
    wave.buildControlList (WavePointValues::of (group), list);
    double seconds[3] = {};
    int64_t units[3] = {};
    for (auto _ : state)
    {
        WaveRenderJob job;
        job.start (list, scratch.curve, scratch.mip, table.data());
        for (bool done = false; !done;)
        {
            const int phase = job.phase;
            int64_t budget = 1;
            const auto start = Clock::now();
            done = wave.renderSome (job, budget);
            seconds[phase] += std::chrono::duration<double> (Clock::now() - start).count();
            units[phase] += 1 - budget;
        }
    }
    const char* const names[3] = {"ns_per_unit_spline", "ns_per_unit_mip", "ns_per_unit_segments"};
    for (int phase = 0; phase < 3; ++phase)
        if (units[phase] > 0)
            state.counters[names[phase]] = 1e9 * seconds[phase] / (double)units[phase];
    state.counters["units_per_wave"] = (double)(units[0] + units[1] + units[2]) / (double)state.iterations();
}

// The product processor with its wave processor within reach.
class BenchProcessor : public AudioProcessor
{
public:
    WaveProcessor& waves() { return static_cast<WaveProcessor&> (*waveProcessor); }
};

// Whole 64-sample blocks of the heaviest program while wave points change before every block, as
// a host automating them would have it. Argument: how many waves get a changed point per block.
void BM_BlockWhileWavesChange (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 64;
    const int changing = (int)state.range (0);
    auto processor = std::make_unique<BenchProcessor>();
    processor->stopTimer();
    processor->prepareToPlay (kSampleRate, kBlock);
    const auto loaded = bench::worstCaseState();
    processor->setStateInformation (loaded.getData(), (int)loaded.getSize());
    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    juce::Random random (3);
    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    };
    for (int b = 0; b < 200; ++b)
    {
        fill();
        processor->processBlock (buffer, midi);
    }

    double total = 0.0, worst = 0.0;
    int64_t block = 0;
    int64_t renders = 0;
    for (auto _ : state)
    {
        // The Y of point 2 of each changing wave moves a little every block.
        const float y = 0.3f + 0.4f * (float)(block % 97) / 97.0f;
        for (int w = 0; w < changing; ++w)
            processor->applyParameterValue (wavePointIndex (w, 2, 1), y);
        ++block;
        fill();
        const WaveSegment* const before = processor->store->waves[0].shape.segments;
        const auto start = Clock::now();
        processor->processBlock (buffer, midi);
        const double t = std::chrono::duration<double> (Clock::now() - start).count();
        renders += processor->store->waves[0].shape.segments != before ? 1 : 0;
        state.SetIterationTime (t);
        total += t;
        worst = std::max (worst, t);
    }
    setBudget (state, total, kBlock, worst);
    // How many blocks, on average, a new shape of wave 1 took to reach the sound.
    if (renders > 0)
        state.counters["blocks_per_render"] = (double)block / (double)renders;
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

BENCHMARK (BM_OneWaveRenderedAtOnce)
    ->Arg (2)
    ->Arg (8)
    ->Arg (40)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RenderWorkUnits)->Arg (2)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BlockWhileWavesChange)->Arg (1)->Arg (60)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProgramLoadStagesSixtyWaves)->Unit (benchmark::kMillisecond);

} // namespace
