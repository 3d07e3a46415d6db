// tarnwhistler3-render: runs the processor over a WAV file (or a built-in stereo test signal) in
// host-sized blocks and writes the result as a WAV file. A way to hear the product without a
// host, and the harness the benchmarks time.

#include "core/processor/FixedTempoPlayHead.h"
#include "product/AudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <chrono>
#include <iostream>

namespace
{

// An empty input means the built-in test signal. seconds and sampleRate shape only that signal; a
// file's own rate replaces sampleRate.
struct Options
{
    juce::File input;
    juce::File output{juce::File::getCurrentWorkingDirectory().getChildFile ("tarnwhistler3-render.wav")};
    juce::File state;
    int blockSize = 512;
    double tempo = 120.0;
    double seconds = 4.0;
    double sampleRate = 44100.0;
};

void printUsage()
{
    std::cout
        << "usage: tarnwhistler3-render [--input in.wav] [--output out.wav] [--block samples]\n"
           "                            [--tempo bpm] [--state saved-state-file]\n"
           "                            [--seconds s] [--rate hz]   (the last two for the test signal)\n";
}

bool parseArguments (const juce::StringArray& args, Options& options)
{
    // Index 0 is the program name. Every option consumes the next argument as its value, and help
    // is checked first so that a trailing -h still works.
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h")
            return false;
        if (!hasValue)
        {
            std::cerr << "missing value for " << arg << "\n";
            return false;
        }
        const auto value = args[++i];
        if (arg == "--input")
            options.input = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--output")
            options.output = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--state")
            options.state = juce::File::getCurrentWorkingDirectory().getChildFile (value);
        else if (arg == "--block")
            options.blockSize = value.getIntValue();
        else if (arg == "--tempo")
            options.tempo = value.getDoubleValue();
        else if (arg == "--seconds")
            options.seconds = value.getDoubleValue();
        else if (arg == "--rate")
            options.sampleRate = value.getDoubleValue();
        else
        {
            std::cerr << "unknown option " << arg << "\n";
            return false;
        }
    }
    // Written as negated comparisons so that a NaN fails them too.
    if (options.blockSize < 1 || options.blockSize > 65536 || !(options.tempo > 0.0) ||
        !(options.seconds > 0.0) || !(options.sampleRate >= 8000.0 && options.sampleRate <= 384000.0))
    {
        std::cerr << "a value is out of range\n";
        return false;
    }
    return true;
}

// A stereo test signal: a slow chord of saw waves, detuned between the channels, over soft noise.
juce::AudioBuffer<float> makeTestSignal (double sampleRate, double seconds)
{
    // Truncates: 44100 Hz for 4 s gives 176400 samples.
    const int numSamples = (int)(sampleRate * seconds);
    juce::AudioBuffer<float> buffer (2, numSamples);
    const double frequencies[] = {110.0, 164.81, 220.0, 277.18};
    // A fixed seed makes the noise, and so the test signal, identical on every run.
    juce::Random random (20261212);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* out = buffer.getWritePointer (ch);
        for (int i = 0; i < numSamples; ++i)
        {
            double sum = 0.0;
            for (double f : frequencies)
            {
                // The phase ramps through [0, 1). Channel 1 runs 0.2% sharper, so 110 Hz becomes
                // 110.22 Hz. The four saws sum to within ±4, which 0.15 scales to ±0.6 before the
                // ±0.02 noise.
                const double phase = std::fmod ((double)i * f * (1.0 + 0.002 * ch) / sampleRate, 1.0);
                sum += 2.0 * phase - 1.0;
            }
            out[i] = (float)(0.15 * sum) + 0.02f * (random.nextFloat() * 2.0f - 1.0f);
        }
    }
    return buffer;
}

} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    juce::StringArray args;
    for (int i = 0; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options options;
    if (!parseArguments (args, options))
    {
        printUsage();
        // Exit code 2 means bad arguments and 1 means a file could not be read or written.
        return 2;
    }

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    juce::AudioBuffer<float> audio;
    double sampleRate = options.sampleRate;
    if (options.input != juce::File())
    {
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (options.input));
        // The buffer is sized with an int, so longer files are refused rather than truncated.
        if (reader == nullptr || reader->lengthInSamples > std::numeric_limits<int>::max())
        {
            std::cerr << "cannot read " << options.input.getFullPathName() << "\n";
            return 1;
        }
        sampleRate = reader->sampleRate;
        audio.setSize (2, (int)reader->lengthInSamples);
        audio.clear();
        // A mono file feeds both channels.
        reader->read (&audio, 0, (int)reader->lengthInSamples, 0, true, reader->numChannels > 1);
        if (reader->numChannels == 1)
            audio.copyFrom (1, 0, audio, 0, 0, audio.getNumSamples());
    }
    else
    {
        audio = makeTestSignal (sampleRate, options.seconds);
    }

    tw::AudioProcessor processor;
    if (options.state != juce::File())
    {
        juce::MemoryBlock block;
        if (!options.state.loadFileAsData (block))
        {
            std::cerr << "cannot read " << options.state.getFullPathName() << "\n";
            return 1;
        }
        // The result of loading the state is not checked.
        processor.setStateInformation (block.getData(), (int)block.getSize());
    }

    tw::FixedTempoPlayHead playHead (options.tempo, sampleRate);
    processor.setPlayHead (&playHead);
    // The layout and the largest block size are set before prepareToPlay, so the processor
    // prepares for 2 in, 2 out and blocks of at most blockSize.
    processor.setPlayConfigDetails (2, 2, sampleRate, options.blockSize);
    processor.prepareToPlay (sampleRate, options.blockSize);

    juce::AudioBuffer<float> block (2, options.blockSize);
    juce::MidiBuffer midi;
    const int total = audio.getNumSamples();
    const auto started = std::chrono::steady_clock::now();
    for (int position = 0; position < total; position += options.blockSize)
    {
        const int length = std::min (options.blockSize, total - position);
        // Reallocation is avoided, so the shorter last block reuses the memory. For example, 22173
        // samples in blocks of 300 give 73 full blocks and then one of 273.
        block.setSize (2, length, false, false, true);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, audio, ch, position, length);
        midi.clear();
        {
            // The callback lock is held around processBlock, as a host holds it.
            const juce::ScopedLock lock (processor.getCallbackLock());
            processor.processBlock (block, midi);
        }
        // The processed block overwrites the input in place, so audio ends up holding the output.
        for (int ch = 0; ch < 2; ++ch)
            audio.copyFrom (ch, position, block, ch, 0, length);
        // The play head moves only after the block, so each block sees the position of its own
        // first sample.
        playHead.advance (length);
    }
    // This is wall-clock time of the processing loop alone. Reading and writing files are not
    // included.
    const double cpuSeconds =
        std::chrono::duration<double> (std::chrono::steady_clock::now() - started).count();
    processor.releaseResources();
    processor.setPlayHead (nullptr);

    options.output.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = options.output.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    if (stream != nullptr)
        writer.reset (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
    {
        std::cerr << "cannot write " << options.output.getFullPathName() << "\n";
        return 1;
    }
    // The writer took ownership when it was created. Until then the unique_ptr still owns the
    // stream, so the failure path above frees it.
    stream.release(); // the writer owns the stream now
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    // Destroying the writer finishes the WAV file before the report is printed.
    writer.reset();

    // The realtime factor is audio length over processing time: 4 s of audio processed in 0.5 s
    // gives 8.
    const double audioSeconds = total / sampleRate;
    std::cout << "rendered " << total << " samples (" << audioSeconds << " s at " << sampleRate
              << " Hz) in blocks of " << options.blockSize << " to " << options.output.getFullPathName()
              << "\n"
              << "processing took " << cpuSeconds << " s: realtime factor "
              << (cpuSeconds > 0.0 ? audioSeconds / cpuSeconds : 0.0) << "\n";
    return 0;
}
