// Resident memory of the product processor: one instance, and ten side by side, as a host holds
// them. Each instance gets its program as a restored state, is prepared for 44.1 kHz and 512-sample
// blocks and plays its program until all its waves are drawn, so every page that playing touches
// is resident, and the others are built while it is held. (What a prepared instance keeps of the
// waves: the tables and display copies of those its program uses, and, whatever the program, the
// rendering's memory and the reserve of two tables; a program loaded after the prepare that uses
// fewer waves leaves the others' memory resident until the next prepare or release.) The figures are the
// growth of VmRSS over the process before the first instance (JUCE started, nothing of the processor built):
// "one_MiB" after the first instance, "ten_MiB" after the tenth and "each_more_MiB" what every instance after
// the first adds. Drawn waves hold most of it, so each program gets a figure: Init (no wave drawn), the start
// program and the heaviest program (all 60 waves drawn).
//
// Run one benchmark per process (--benchmark_filter=Init, =PanningSweeper, =WorstCase): the
// figures count the pages the process holds, and memory an earlier benchmark freed would be
// handed out again unseen. With TW_BENCH_BASELINE naming an earlier build's --benchmark_out
// file, "old_one_MiB" and "new_over_old" (this build's one_MiB over the earlier one) follow.

#include "bench/support/Baseline.h"
#include "product/AudioProcessor.h"
#include "support/BenchPrograms.h"
#include "support/ProcessInspection.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace tw;
using tw::test::residentKiB;

constexpr double kSampleRate = 44100.0;
constexpr int kBlock = 512;

std::unique_ptr<AudioProcessor> playingInstance (const juce::MemoryBlock& program)
{
    // As a host reopening a session: the state restored, then prepared.
    auto processor = std::make_unique<AudioProcessor>();
    processor->stopTimer();
    processor->setStateInformation (program.getData(), (int)program.getSize());
    processor->prepareToPlay (kSampleRate, kBlock);

    juce::AudioBuffer<float> buffer (2, kBlock);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int b = 0; b < 100; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlock; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);
        processor->processBlock (buffer, midi);
    }
    // What the processor's 50 ms timer does in a host: among other things, it returns the pages of
    // wave tables a program load swapped out.
    processor->timerCallback();
    return processor;
}

void BM_ResidentMemory (benchmark::State& state, juce::MemoryBlock (*makeProgram)(), const char* runName)
{
    const auto program = makeProgram();
    for (auto _ : state)
    {
        const long before = residentKiB();
        std::vector<std::unique_ptr<AudioProcessor>> instances;
        instances.push_back (playingInstance (program));
        const long one = residentKiB();
        while (instances.size() < 10)
            instances.push_back (playingInstance (program));
        const long ten = residentKiB();

        state.counters["one_MiB"] = (double)(one - before) / 1024.0;
        state.counters["ten_MiB"] = (double)(ten - before) / 1024.0;
        state.counters["each_more_MiB"] = (double)(ten - one) / 9.0 / 1024.0;
        state.counters["process_MiB"] = (double)ten / 1024.0;
        if (const auto old = bench::baselineFigure (runName, "one_MiB"); old && *old > 0.0)
        {
            state.counters["old_one_MiB"] = *old;
            state.counters["new_over_old"] = (double)(one - before) / 1024.0 / *old;
        }
    }
}

BENCHMARK_CAPTURE (BM_ResidentMemory, Init, &bench::initState, "BM_ResidentMemory/Init/iterations:1")
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ResidentMemory, PanningSweeper, &bench::startState,
                   "BM_ResidentMemory/PanningSweeper/iterations:1")
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (BM_ResidentMemory, WorstCase, &bench::worstCaseState,
                   "BM_ResidentMemory/WorstCase/iterations:1")
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

} // namespace
