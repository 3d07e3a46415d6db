// Realtime factor of the whole processor (host block loop, notes, scope feed, wave updates and
// the tone) at 44.1 kHz in 512-sample host blocks, for the start program and for "Init". The
// counter "realtime" is seconds of stereo audio processed per second of CPU: 1 is just in time.

#include "core/BuiltInPrograms.h"
#include "core/product/AudioProcessor.h"

#include <benchmark/benchmark.h>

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

void runProgram (benchmark::State& state, bool init)
{
    auto processor = std::make_unique<AudioProcessor>();
    processor->stopTimer();
    processor->prepareToPlay (kSampleRate, kBlock);
    if (init)
    {
        juce::MemoryBlock image;
        writeInitPluginState (image);
        processor->setStateInformation (image.getData(), (int)image.getSize());
    }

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
}

void BM_ProcessorPanningSweeper (benchmark::State& state)
{
    runProgram (state, false);
}

void BM_ProcessorInit (benchmark::State& state)
{
    runProgram (state, true);
}

BENCHMARK (BM_ProcessorPanningSweeper)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_ProcessorInit)->Unit (benchmark::kMicrosecond);

} // namespace

// The processor needs the framework's message manager, as in a host.
int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
