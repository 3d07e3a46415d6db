// The render tool, run as a user runs it: a short WAV file in, a WAV file out of the same length
// and layout, with sound in it that the start program has shaped.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{

constexpr double kSampleRate = 44100.0;
constexpr int kNumSamples = 22050 + 123; // half a second and a part block

// A stereo chord, a different one on each side.
juce::AudioBuffer<float> makeInput()
{
    juce::AudioBuffer<float> signal (2, kNumSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < kNumSamples; ++i)
        {
            const double t = (double)i / kSampleRate;
            const double f = ch == 0 ? 220.0 : 330.0;
            signal.setSample (ch, i,
                              (float)(0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t) +
                                      0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * 2.5 * f * t)));
        }
    return signal;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& signal)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), kSampleRate, 2, 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    return writer->writeFromAudioSampleBuffer (signal, 0, signal.getNumSamples());
}

TEST (RenderTool, RendersAShortFileToOneOfTheSameLengthWithSound)
{
    const auto folder = juce::File::createTempFile ("render-tool");
    ASSERT_TRUE (folder.createDirectory());
    const auto input = folder.getChildFile ("in.wav"), output = folder.getChildFile ("out.wav");
    const auto signal = makeInput();
    ASSERT_TRUE (writeWav (input, signal));

    juce::ChildProcess tool;
    ASSERT_TRUE (tool.start (juce::StringArray{TW_RENDER_TOOL, "--input", input.getFullPathName(), "--output",
                                               output.getFullPathName(), "--block", "300"}));
    const auto log = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (30000));
    ASSERT_EQ (tool.getExitCode(), 0u) << log;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (output.createInputStream().release(), true));
    ASSERT_NE (reader, nullptr) << log;
    EXPECT_EQ (reader->lengthInSamples, kNumSamples);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, kSampleRate);

    juce::AudioBuffer<float> rendered (2, kNumSamples);
    ASSERT_TRUE (reader->read (&rendered, 0, kNumSamples, 0, true, true));
    for (int ch = 0; ch < 2; ++ch)
    {
        // Not silent, not the input passed through, and finite throughout.
        EXPECT_GT (rendered.getRMSLevel (ch, 0, kNumSamples), 0.01f) << "channel " << ch;
        double difference = 0.0;
        for (int i = 0; i < kNumSamples; ++i)
        {
            ASSERT_TRUE (std::isfinite (rendered.getSample (ch, i)));
            difference += std::abs (rendered.getSample (ch, i) - signal.getSample (ch, i));
        }
        EXPECT_GT (difference / kNumSamples, 0.005) << "channel " << ch;
    }
    folder.deleteRecursively();
}

} // namespace
