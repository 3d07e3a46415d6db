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
// changes before each block, against the 1.45 ms such a block lasts. BM_OnePointRenderedBySpan: a
// moved point rendered from the wave's current rendering (only the span it reaches).
// BM_AutomatedWaveBlocks: 1000 blocks at 48 kHz under host automation, each timed by the audio
// thread's CPU time, the worst block beside the mean and the blocks until a change is heard;
// BM_WaveUpdateAlone: the wave update by itself at a block's budget. BM_WaveBroughtToLife: what a
// wave empty in the program costs when the host's automation or the editor draws it.

#include "core/waves/WaveProcessor.h"
#include "nodes/ParameterLayout.h"
#include "product/AudioProcessor.h"

#include "bench/support/Timing.h"
#include "support/BenchPrograms.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <thread>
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

// A wave of the shared root drawn with the given points, and two tables with their jobs for
// renderings one after the other, each from the one before: the first holds a whole rendering.
struct AlternatingWave
{
    AlternatingWave (int index, int points)
        : group (sharedRoot().store->waves[index]), wave (sharedRoot(), group)
    {
        drawPoints (group, points);
        wave.buildControlList (WavePointValues::of (group), list);
        wave.renderAll (list, scratch, tables[0].data(), jobs[0]);
    }

    WaveGroup& group;
    WaveCubic wave;
    WaveScratch scratch;
    std::vector<WaveSegment> tables[2] = {std::vector<WaveSegment> (kWaveMipTableLength),
                                          std::vector<WaveSegment> (kWaveMipTableLength)};
    std::unique_ptr<WaveRenderJob[]> jobs = std::make_unique<WaveRenderJob[]> (2);
    WaveControlList list;
    int current = 0; // the table holding the latest rendering

    // Moves the level of one point and reads the changed list; returns the job of the next
    // rendering, which goes into the other table.
    WaveRenderJob& movePoint (int point)
    {
        group.points[point].y.set (group.points[point].y.get() == 0.2f ? 0.25f : 0.2f);
        wave.buildControlList (WavePointValues::of (group), list);
        return jobs[1 - current];
    }
    // The latest rendering, which the next one can start from.
    WaveRenderedShape latest() const
    {
        const WaveRenderJob& before = jobs[current];
        return {&before.list, before.starts, tables[current].data(), before.endValue};
    }
    WaveSegment* nextTable() { return tables[1 - current].data(); }
    void rendered() { current = 1 - current; }
};

// One moved point rendered by span: a rendering started from the wave's current one, drawing only
// what the move reaches (the time shown), against BM_OneWaveRenderedAtOnce. Argument: the points;
// work_pct: its work units against a whole rendering's.
void BM_OnePointRenderedBySpan (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int points = (int)state.range (0);
    AlternatingWave alternating (2, points);
    auto& [group, wave, scratch, tables, jobs, list, current] = alternating;
    int64_t wholeWork = 0;
    {
        WaveRenderJob whole;
        whole.start (list, scratch.curve, scratch.mip, tables[1].data());
        int64_t budget = std::numeric_limits<int64_t>::max();
        wave.renderSome (whole, budget);
        wholeWork = std::numeric_limits<int64_t>::max() - budget;
    }
    double total = 0.0;
    int64_t work = 0;
    for (auto _ : state)
    {
        WaveRenderJob& job = alternating.movePoint (points / 2);
        const auto earlier = alternating.latest();
        const auto start = Clock::now();
        job.start (list, earlier, scratch, alternating.nextTable());
        int64_t budget = std::numeric_limits<int64_t>::max();
        wave.renderSome (job, budget);
        const double t = std::chrono::duration<double> (Clock::now() - start).count();
        work += std::numeric_limits<int64_t>::max() - budget;
        state.SetIterationTime (t);
        total += t;
        alternating.rendered();
    }
    state.counters["work_pct"] = 100.0 * (double)work / (double)state.iterations() / (double)wholeWork;
    state.counters["ns_per_unit"] = 1e9 * total / (double)work;
}

// The time of one unit in each phase when the memory the rendering reads and writes is not in the
// caches at the start of each block's share (as in a host, where other plug-ins run between two
// blocks): the caches are emptied whenever a 64-sample block's budget of work has been done.
// Arguments: the points, and whether the rendering starts from an earlier one (a moved point,
// rendered by span) or draws everything. The worst of these figures is what bounds a block.
void BM_RenderWorkUnitsCold (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int points = (int)state.range (0);
    const bool bySpan = state.range (1) != 0;
    AlternatingWave alternating (3, points);
    auto& [group, wave, scratch, tables, jobs, list, current] = alternating;
    // Larger than the last level cache: writing it pushes everything else out.
    std::vector<char> evictor ((size_t)64 << 20);
    char round = 0;
    auto emptyCaches = [&]
    {
        ++round;
        for (size_t i = 0; i < evictor.size(); i += 64)
            evictor[i] = round;
        benchmark::DoNotOptimize (evictor.data());
    };
    const int64_t blockShare = WaveProcessor::kWorkPerSample * 64;
    double seconds[3] = {};
    int64_t units[3] = {};
    for (auto _ : state)
    {
        WaveRenderJob& job = alternating.movePoint (points / 2);
        if (bySpan)
            job.start (list, alternating.latest(), scratch, alternating.nextTable());
        else
            job.start (list, scratch.curve, scratch.mip, alternating.nextTable());
        int64_t sinceEmptied = blockShare;
        for (bool done = false; !done;)
        {
            if (sinceEmptied >= blockShare)
            {
                emptyCaches();
                sinceEmptied = 0;
            }
            const int phase = job.phase;
            int64_t budget = 1;
            const auto start = Clock::now();
            done = wave.renderSome (job, budget);
            const double t = std::chrono::duration<double> (Clock::now() - start).count();
            seconds[phase] += t;
            units[phase] += 1 - budget;
            sinceEmptied += 1 - budget;
        }
        state.SetIterationTime (seconds[0] + seconds[1] + seconds[2]);
        alternating.rendered();
    }
    const char* const names[3] = {"ns_per_unit_spline", "ns_per_unit_mip", "ns_per_unit_segments"};
    for (int phase = 0; phase < 3; ++phase)
        if (units[phase] > 0)
            state.counters[names[phase]] = 1e9 * seconds[phase] / (double)units[phase];
    const double all =
        1e9 * (seconds[0] + seconds[1] + seconds[2]) / (double)(units[0] + units[1] + units[2]);
    state.counters["ns_per_unit"] = all;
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

// ---- worst blocks under host automation -------------------------------------------------------

std::atomic<uint32_t> benchNowMs{1000};
uint32_t benchClock()
{
    return benchNowMs.load();
}

enum class Automated
{
    TwoPoints,  // the Y of one point of two waves, every block
    OnePoint,   // the Y of one point of one wave, every block
    EveryPoint, // every point of all 60 waves changed in the first block, then nothing
    PointOnce,  // the Y of one point, once (how soon it is heard)
    Nothing     // no wave point: the same blocks without wave work, for comparison
};

// 1000 blocks of the heaviest program at 48 kHz, the host sending wave points as parameter changes
// (through the host parameter, so the block drains them as a host's would be), each block timed by
// the audio thread's own CPU time (CLOCK_THREAD_CPUTIME_ID: the machine's other load does not
// count). Arguments: the block size and what is automated. Counters: mean_us and worst_us of a
// block, mean_pct and worst_pct of the block's time, over_25pct (blocks above a quarter of their
// time; for EveryPoint the blocks after the first, over_50pct); heard_blocks_max and _mean: the
// blocks from a change to the first block that plays it (1: the block the change came before).
//
// The same 1000 blocks run kRuns times, each from a new instance: the work of every block is the
// same in every run (the wave work is shared out by a budget of work units, never by the clock).
// On a virtual machine the time a virtual processor is taken away from the guest still counts as
// the thread's CPU time, so a single block can read several times its cost. own_worst_us is the
// worst over the blocks of each block's least time over the runs (an interruption seldom hits the
// same block in every run), own_over_* the blocks whose least time is over the limit; worst_us and
// over_* are the raw figures of all runs (over_*: the most of one run).
void BM_AutomatedWaveBlocks (benchmark::State& state)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlocks = 1000;
    constexpr int kRuns = 5;
    const int blockSize = (int)state.range (0);
    const auto automated = (Automated)state.range (1);
    const double blockSeconds = (double)blockSize / kRate;
    const auto loaded = bench::worstCaseState();
    AudioProcessorBase::setMillisecondClock (&benchClock);

    // Distinct levels, one per block, so a rendered list tells which block's change it holds.
    auto levelOf = [] (int block) { return 0.25f + 0.5f * (float)(block % 997) / 997.0f; };
    const int watched = 5; // the wave whose latency is measured

    struct Run
    {
        std::vector<double> times = std::vector<double> ((size_t)kBlocks);
        int heardMax = 0;
        double heardSum = 0.0;
        int heardCount = 0;
    };

    auto runOnce = [&] (Run& run)
    {
        auto processor = std::make_unique<BenchProcessor>();
        processor->stopTimer();
        processor->setStateInformation (loaded.getData(), (int)loaded.getSize());
        processor->prepareToPlay (kRate, blockSize);
        // Past the hold a loaded program sets against host automation.
        benchNowMs += 10 * kGuiHoldMs;

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int64_t sample = 0;
        auto fill = [&]
        {
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (ch, i,
                                      0.5f * (float)std::sin (2.0 * 3.14159265358979 * 220.0 *
                                                              (double)(sample + i) / kRate));
            sample += blockSize;
        };
        for (int b = 0; b < 200; ++b)
        {
            fill();
            processor->processBlock (buffer, midi);
        }

        auto heardBlock = [&] (int latest) -> int
        {
            // The block whose level the watched wave's current list holds for point 2, or -1.
            const auto& list = processor->waves().getWave (watched)->currentList();
            for (int b = latest; b >= 0 && b > latest - 997; --b)
            {
                const float value = 2.0f * levelOf (b) - 1.0f;
                for (int i = 0; i < list.count; ++i)
                    if (list.values[i] == value)
                        return b;
            }
            return -1;
        };

        int lastHeard = -1;
        for (int b = 0; b < kBlocks; ++b)
        {
            switch (automated)
            {
            case Automated::TwoPoints:
                processor->setParameter (wavePointIndex (watched, 2, 1), levelOf (b));
                processor->setParameter (wavePointIndex (40, 7, 1), levelOf (b));
                break;
            case Automated::OnePoint:
                processor->setParameter (wavePointIndex (watched, 2, 1), levelOf (b));
                break;
            case Automated::EveryPoint:
                if (b == 0)
                    for (int w = 0; w < kNumWaves; ++w)
                        for (int p = 0; p < kPointsPerWave; ++p)
                        {
                            processor->setParameter (
                                wavePointIndex (w, p, 0),
                                valueOfStep ((p * 8192) / kPointsPerWave + 91 + w, 8192));
                            processor->setParameter (wavePointIndex (w, p, 1), w == watched && p == 2
                                                                                   ? levelOf (b)
                                                                                   : 0.1f + 0.02f * (float)p);
                            processor->setParameter (wavePointIndex (w, p, 2),
                                                     valueOfStep (1 + (p + w + 1) % 3, 4));
                        }
                break;
            case Automated::PointOnce:
                if (b == 0)
                    processor->setParameter (wavePointIndex (watched, 2, 1), levelOf (b));
                break;
            case Automated::Nothing:
                break;
            }
            fill();
            const double start = bench::threadCpuSeconds();
            processor->processBlock (buffer, midi);
            run.times[(size_t)b] = bench::threadCpuSeconds() - start;

            // Each change heard: the blocks from the change to this one.
            const int heard = heardBlock (b);
            if (heard > lastHeard)
            {
                const int latency = b - heard + 1;
                run.heardMax = std::max (run.heardMax, latency);
                run.heardSum += latency;
                ++run.heardCount;
                lastHeard = heard;
            }
        }
        benchNowMs += 1000;
    };

    std::vector<Run> runs ((size_t)kRuns);
    for (auto _ : state)
    {
        for (auto& run : runs)
            runOnce (run);

        const size_t first = automated == Automated::EveryPoint ? 1 : 0;
        const double limit = (automated == Automated::EveryPoint ? 0.5 : 0.25) * blockSeconds;
        double total = 0.0, worst = 0.0, ownWorst = 0.0, firstBlock = 0.0;
        int over = 0, ownOver = 0;
        std::vector<double> all;
        for (const auto& run : runs)
        {
            int runOver = 0;
            for (size_t i = first; i < run.times.size(); ++i)
            {
                total += run.times[i];
                worst = std::max (worst, run.times[i]);
                runOver += run.times[i] > limit ? 1 : 0;
                all.push_back (run.times[i]);
            }
            over = std::max (over, runOver);
            firstBlock = std::max (firstBlock, run.times[0]);
        }
        for (size_t i = first; i < (size_t)kBlocks; ++i)
        {
            double least = std::numeric_limits<double>::max();
            for (const auto& run : runs)
                least = std::min (least, run.times[i]);
            ownWorst = std::max (ownWorst, least);
            ownOver += least > limit ? 1 : 0;
        }
        const double mean = total / (double)all.size();
        state.SetIterationTime (total / kRuns);
        std::sort (all.begin(), all.end());
        const char* overName = automated == Automated::EveryPoint ? "over_50pct" : "over_25pct";
        state.counters["p99_us"] = 1e6 * all[all.size() * 99 / 100];
        state.counters["mean_us"] = 1e6 * mean;
        state.counters["worst_us"] = 1e6 * worst;
        state.counters["own_worst_us"] = 1e6 * ownWorst;
        state.counters["mean_pct"] = 100.0 * mean / blockSeconds;
        state.counters["worst_pct"] = 100.0 * worst / blockSeconds;
        state.counters["own_worst_pct"] = 100.0 * ownWorst / blockSeconds;
        state.counters[overName] = over;
        state.counters[std::string ("own_") + overName] = ownOver;
        if (automated == Automated::EveryPoint)
            state.counters["first_block_us"] = 1e6 * firstBlock;
        int heardMax = 0, heardCount = 0;
        double heardSum = 0.0;
        for (const auto& run : runs)
        {
            heardMax = std::max (heardMax, run.heardMax);
            heardSum += run.heardSum;
            heardCount += run.heardCount;
        }
        if (heardCount > 0)
        {
            state.counters["heard_blocks_max"] = heardMax;
            state.counters["heard_blocks_mean"] = heardSum / heardCount;
        }
    }
    AudioProcessorBase::setMillisecondClock (nullptr);
}

// The wave update alone, as a block of `block` samples runs it (its budget), while every point of
// all 60 waves changed once (automated 2) or one point changes before every update (automated 1):
// the worst update against the share of the block it is given. Audio-thread CPU time.
void BM_WaveUpdateAlone (benchmark::State& state)
{
    constexpr double kRate = 48000.0;
    constexpr int kUpdates = 1000;
    const int blockSize = (int)state.range (0);
    const auto automated = (Automated)state.range (1);
    auto processor = std::make_unique<BenchProcessor>();
    processor->stopTimer();
    const auto loaded = bench::worstCaseState();
    processor->setStateInformation (loaded.getData(), (int)loaded.getSize());
    processor->prepareToPlay (kRate, blockSize);
    auto& waves = processor->waves();
    const int64_t budget = WaveProcessor::kWorkPerSample * blockSize;
    // Blocks apply the program's values and play its staged waves.
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    for (int i = 0; i < 20; ++i)
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
    }
    std::vector<double> times ((size_t)kUpdates);
    for (auto _ : state)
    {
        for (int u = 0; u < kUpdates; ++u)
        {
            if (automated == Automated::OnePoint)
                processor->applyParameterValue (wavePointIndex (5, 2, 1),
                                                0.25f + 0.5f * (float)(u % 97) / 97.0f);
            if (automated == Automated::EveryPoint && u == 0)
                for (int w = 0; w < kNumWaves; ++w)
                    for (int p = 0; p < kPointsPerWave; ++p)
                    {
                        processor->applyParameterValue (
                            wavePointIndex (w, p, 0),
                            valueOfStep ((p * 8192) / kPointsPerWave + 91 + w, 8192));
                        processor->applyParameterValue (wavePointIndex (w, p, 1), 0.1f + 0.02f * (float)p);
                    }
            const double start = bench::threadCpuSeconds();
            waves.updateWaves (budget);
            times[(size_t)u] = bench::threadCpuSeconds() - start;
        }
        std::vector<double> sorted = times;
        std::sort (sorted.begin(), sorted.end());
        double total = 0.0;
        for (double t : times)
            total += t;
        const double blockSeconds = (double)blockSize / kRate;
        state.SetIterationTime (total);
        state.counters["mean_us"] = 1e6 * total / kUpdates;
        state.counters["p99_us"] = 1e6 * sorted[kUpdates * 99 / 100];
        state.counters["worst_us"] = 1e6 * sorted.back();
        state.counters["worst_pct"] = 100.0 * sorted.back() / blockSeconds;
    }
}

// A wave that the program leaves empty brought to life: the "Init" program prepared (no wave in use;
// the reserve and the rendering's memory are resident all the same), then six points drawn into one
// empty wave after another, every 64 ms (12 blocks of 256 samples, or 48 of 64, argument block) at
// 48 kHz, paced in real time as a host's audio thread runs them, by the host's automation (by:0:
// each wave takes a table of the processor's reserve, which the memory keeper refills) or by the
// editor (by:1, the message thread makes them resident before it queues the point). The
// processor's 50 ms timer ticks every 2560 samples. Counters, each
// block timed by the audio thread's CPU time: worst_us and mean_us over the blocks that render a
// new wave, steady_us the mean of the blocks of the same program when nothing changes, faults (the
// audio thread's minor faults over the 19 waves after the first), first_wave_faults (those of the
// first wave), worst_block_faults, first_wave_worst_us (the first wave's worst block) and
// over_blocks (blocks whose CPU time exceeded their length).
void BM_WaveBroughtToLife (benchmark::State& state)
{
    constexpr double kRate = 48000.0;
    const int kBlockSize = (int)state.range (1);
    constexpr int kWaves = 20;
    const int kBlocksPerWave = 12 * 256 / kBlockSize;
    const int kBlocksPerTick = 10 * 256 / kBlockSize;
    const bool byEditor = state.range (0) != 0;
    auto processor = std::make_unique<BenchProcessor>();
    processor->stopTimer();
    const auto init = bench::initState();
    processor->setStateInformation (init.getData(), (int)init.getSize());
    processor->prepareToPlay (kRate, kBlockSize);
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    juce::MidiBuffer midi;
    int64_t sample = 0;
    auto fill = [&]
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (ch, i, 0.5f * std::sin (0.01f * (float)(sample + i)));
        sample += kBlockSize;
    };
    auto rusageFaults = []
    {
        rusage usage{};
        getrusage (RUSAGE_THREAD, &usage);
        return usage.ru_minflt;
    };
    // Blocks after the values: the program in place, then the steady figure.
    double steady = 0.0;
    const int warmBlocks = 300 * 256 / kBlockSize;
    for (int b = 0; b < warmBlocks; ++b)
    {
        fill();
        const double start = bench::threadCpuSeconds();
        processor->processBlock (buffer, midi);
        if (b >= warmBlocks / 3)
            steady += bench::threadCpuSeconds() - start;
    }
    steady /= (double)(warmBlocks - warmBlocks / 3);

    auto setPoint = [&] (int index, float value)
    {
        if (byEditor)
            processor->setParameterValueFromGui (index, false, value);
        else
            processor->setParameter (index, value);
    };
    for (auto _ : state)
    {
        double total = 0.0, worst = 0.0, firstWaveWorst = 0.0;
        long faults = 0, firstWaveFaults = 0, worstBlockFaults = 0, over = 0;
        int block = 0;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> ((double)kBlockSize / kRate));
        auto next = std::chrono::steady_clock::now();
        for (int n = 0; n < kWaves; ++n)
        {
            const int w = (7 * n + 3) % kNumWaves;
            for (int p = 0; p < 6; ++p)
            {
                setPoint (wavePointIndex (w, p, 0), valueOfStep (1300 * p + w, 8192));
                setPoint (wavePointIndex (w, p, 1), 0.2f + 0.1f * (float)p);
                setPoint (wavePointIndex (w, p, 2), valueOfStep (1 + p % 3, 4));
            }
            for (int b = 0; b < kBlocksPerWave; ++b, ++block)
            {
                if (block % kBlocksPerTick == kBlocksPerTick - 1)
                    processor->waves().idleTick();
                fill();
                std::this_thread::sleep_until (next);
                const long faultsBefore = rusageFaults();
                const double start = bench::threadCpuSeconds();
                processor->processBlock (buffer, midi);
                const double t = bench::threadCpuSeconds() - start;
                const long f = rusageFaults() - faultsBefore;
                next = std::max (next + period, std::chrono::steady_clock::now());
                total += t;
                worst = std::max (worst, t);
                (n == 0 ? firstWaveFaults : faults) += f;
                if (n == 0)
                    firstWaveWorst = std::max (firstWaveWorst, t);
                over += t > (double)kBlockSize / kRate ? 1 : 0;
                worstBlockFaults = std::max (worstBlockFaults, f);
            }
        }
        state.SetIterationTime (total);
        state.counters["mean_us"] = 1e6 * total / (double)block;
        state.counters["worst_us"] = 1e6 * worst;
        state.counters["steady_us"] = 1e6 * steady;
        state.counters["faults"] = (double)faults;
        state.counters["first_wave_faults"] = (double)firstWaveFaults;
        state.counters["worst_block_faults"] = (double)worstBlockFaults;
    }
}

BENCHMARK (BM_OneWaveRenderedAtOnce)
    ->Arg (2)
    ->Arg (8)
    ->Arg (40)
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_OnePointRenderedBySpan)->Arg (8)->Arg (40)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RenderWorkUnits)->Arg (2)->Arg (40)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_RenderWorkUnitsCold)
    ->ArgNames ({"points", "span"})
    ->Args ({2, 0})
    ->Args ({40, 0})
    ->Args ({8, 1})
    ->Args ({40, 1})
    ->UseManualTime()
    ->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_BlockWhileWavesChange)->Arg (1)->Arg (60)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProgramLoadStagesSixtyWaves)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WaveUpdateAlone)
    ->ArgNames ({"block", "automated"})
    ->Args ({64, (int)Automated::OnePoint})
    ->Args ({64, (int)Automated::EveryPoint})
    ->Args ({256, (int)Automated::EveryPoint})
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_WaveBroughtToLife)
    ->ArgNames ({"by", "block"})
    ->ArgsProduct ({{0, 1}, {256, 64}})
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AutomatedWaveBlocks)
    ->ArgNames ({"block", "automated"})
    ->Args ({256, (int)Automated::TwoPoints})
    ->Args ({64, (int)Automated::OnePoint})
    ->Args ({64, (int)Automated::TwoPoints})
    ->Args ({256, (int)Automated::EveryPoint})
    ->Args ({64, (int)Automated::EveryPoint})
    ->Args ({256, (int)Automated::PointOnce})
    ->Args ({256, (int)Automated::Nothing})
    ->Args ({64, (int)Automated::Nothing})
    ->Iterations (1)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);

} // namespace
