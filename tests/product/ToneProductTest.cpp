#include "ProcessorFixture.h"

#include "core/scope/OscilloscopeProcessor.h"
#include "core/state/BuiltInPrograms.h"
#include "support/Peak.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

namespace tw::test
{
namespace
{

constexpr double kSampleRate = 44100.0;
constexpr int kMixIndex = 43;

// Two tones a fifth apart with a little noise, different on each side, so filters, followers and
// pans all have something to work on.
juce::AudioBuffer<float> testSignal (int numSamples, uint32_t seed = 1)
{
    juce::AudioBuffer<float> signal (2, numSamples);
    std::mt19937 rng (seed);
    std::uniform_real_distribution<float> noise (-0.05f, 0.05f);
    for (int i = 0; i < numSamples; ++i)
    {
        const double t = (double)i / kSampleRate;
        signal.setSample (
            0, i, (float)(0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t)) + noise (rng));
        signal.setSample (
            1, i, (float)(0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t)) + noise (rng));
    }
    return signal;
}

// Runs the signal through the processor in host blocks of the given sizes (cycled); returns the
// output.
juce::AudioBuffer<float> render (AudioProcessor& processor, const juce::AudioBuffer<float>& input,
                                 const std::vector<int>& blockSizes)
{
    juce::AudioBuffer<float> output (input);
    juce::MidiBuffer midi;
    int position = 0;
    for (size_t b = 0; position < input.getNumSamples(); ++b)
    {
        const int n = juce::jmin (blockSizes[b % blockSizes.size()], input.getNumSamples() - position);
        juce::AudioBuffer<float> block (output.getArrayOfWritePointers(), 2, position, n);
        processor.processBlock (block, midi);
        position += n;
    }
    return output;
}

uint32_t bitsOf (float v)
{
    uint32_t b;
    std::memcpy (&b, &v, sizeof (b));
    return b;
}

void expectBitExact (const juce::AudioBuffer<float>& actual, const juce::AudioBuffer<float>& expected,
                     int from = 0)
{
    for (int ch = 0; ch < 2; ++ch)
        for (int i = from; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (bitsOf (actual.getSample (ch, i)), bitsOf (expected.getSample (ch, i)))
                << "channel " << ch << " sample " << i;
}

std::unique_ptr<RecordingProcessor> makeProcessor()
{
    auto p = std::make_unique<RecordingProcessor>();
    p->stopTimer();
    p->prepareToPlay (kSampleRate, 512);
    return p;
}

void applyInit (AudioProcessor& processor)
{
    juce::MemoryBlock init;
    writeInitPluginState (init);
    processor.setStateInformation (init.getData(), (int)init.getSize());
}

class ToneProduct : public ProcessorFixture
{
protected:
    void SetUp() override
    {
        ProcessorFixture::SetUp();
        processor->prepareToPlay (kSampleRate, 512);
        // Past the hold that keeps host changes from overriding the start program just loaded.
        advanceMs (2000);
    }
};

// The tone is the one voice, and the scope follows the first slot's two LFOs and the first LFO's
// sub-LFO on its intensity.
TEST_F (ToneProduct, ToneIsTheOneVoiceAndFeedsTheScope)
{
    auto& tone = processor->getTone();
    ASSERT_EQ (processor->getSoundingVoices().size(), 1u);
    EXPECT_EQ (processor->getSoundingVoices()[0], &tone);
    EXPECT_EQ (tone.parent, static_cast<AudioNode*> (processor.get()));

    struct ScopeAccess : RecordingProcessor
    {
        static OscilloscopeProcessor* scopeOf (AudioProcessorNotesBase& p)
        {
            return static_cast<OscilloscopeProcessor*> ((p.*(&ScopeAccess::oscilloscope)).get());
        }
    };
    auto* scope = ScopeAccess::scopeOf (*processor);
    ASSERT_NE (scope, nullptr);
    EXPECT_EQ (scope->getTraceSource (0), tone.lfoUnits[0].lfoOscillator.get());
    EXPECT_EQ (scope->getTraceSource (1), tone.lfoUnits[1].lfoOscillator.get());
    EXPECT_EQ (scope->getTraceSource (2), tone.lfoUnits[0].intensitySubLfo.get());

    // A note reaches the tone at its sample, and the tone keeps sounding.
    juce::AudioBuffer<float> buffer = testSignal (512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 67, (juce::uint8)90), 200);
    processor->processBlock (buffer, midi);
    EXPECT_EQ (tone.note, 67);
    EXPECT_EQ (processor->getSoundingVoices().size(), 1u);
}

// The start program makes its sound: the output differs from the input, stays finite and
// bounded over a few seconds.
TEST_F (ToneProduct, StartProgramChangesTheSoundAndStaysBounded)
{
    ASSERT_EQ (processor->getProgramName (0), "Panning Sweeper");
    const auto input = testSignal (3 * (int)kSampleRate);
    const auto output = render (*processor, input, {512});

    double difference = 0.0, energy = 0.0;
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < input.getNumSamples(); ++i)
        {
            const float y = output.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (y)) << ch << " " << i;
            peak = peakWith (peak, y);
            const double d = (double)y - (double)input.getSample (ch, i);
            difference += d * d;
            energy += (double)y * (double)y;
        }
    const double n = 2.0 * input.getNumSamples();
    EXPECT_GT (std::sqrt (difference / n), 0.02);
    EXPECT_GT (std::sqrt (energy / n), 0.01);
    EXPECT_LT (peak, 4.0f);

    // The sweep moves the sound between the sides: the balance of the two sides' gains (each side's
    // output level over its own input level, in the same window) changes from one quarter second
    // to another. A pass-through, or a filter acting on both sides alike, keeps it constant.
    const int window = (int)kSampleRate / 4;
    double quietestBalanceDb = 1.0e9, loudestBalanceDb = -1.0e9;
    for (int start = (int)kSampleRate; start + window <= input.getNumSamples(); start += window)
    {
        double level[2] = {0.0, 0.0}, inputLevel[2] = {0.0, 0.0};
        for (int ch = 0; ch < 2; ++ch)
            for (int i = start; i < start + window; ++i)
            {
                level[ch] += std::abs (output.getSample (ch, i));
                inputLevel[ch] += std::abs (input.getSample (ch, i));
            }
        const double balanceDb = 20.0 * std::log10 ((level[0] / inputLevel[0]) / (level[1] / inputLevel[1]));
        quietestBalanceDb = std::min (quietestBalanceDb, balanceDb);
        loudestBalanceDb = std::max (loudestBalanceDb, balanceDb);
    }
    // The start program swings it over about 36 dB.
    EXPECT_GT (loudestBalanceDb - quietestBalanceDb, 12.0);
}

// Host blocks of any size give the sound of whole 512-sample blocks. Both processors first play
// the same blocks, so the comparison starts from one state.
TEST_F (ToneProduct, StartProgramSoundsTheSameInAnyBlockSizes)
{
    auto other = makeProcessor();
    const auto warmUp = testSignal (64 * 512, 6);
    render (*processor, warmUp, {512});
    render (*other, warmUp, {512});

    const auto input = testSignal (2 * (int)kSampleRate, 7);
    const auto whole = render (*processor, input, {512});

    std::mt19937 rng (11);
    std::uniform_int_distribution<int> size (1, 512);
    std::vector<int> pieces (400);
    for (auto& p : pieces)
        p = size (rng);
    pieces[0] = 1;
    pieces[1] = 512;
    const auto cut = render (*other, input, pieces);

    expectBitExact (cut, whole);
    double difference = 0.0;
    for (int i = 0; i < input.getNumSamples(); ++i)
        difference += std::abs (whole.getSample (1, i) - input.getSample (1, i));
    EXPECT_GT (difference, 1.0); // the comparison is of a changed sound, not of the input
}

// Mix 0 returns the input bit for bit, the start program's sound notwithstanding.
TEST_F (ToneProduct, MixZeroReturnsTheInputExactly)
{
    processor->setParameter (kMixIndex, 0.0f);
    const auto input = testSignal ((int)kSampleRate, 3);
    const auto output = render (*processor, input, {512, 100, 37});
    expectBitExact (output, input);
}

// A change of Mix glides: a jump to 0 reaches the dry signal gradually, then exactly.
TEST_F (ToneProduct, MixChangesGlideToTheDrySignal)
{
    const auto warmUp = testSignal ((int)kSampleRate / 2, 4);
    render (*processor, warmUp, {512});

    processor->setParameter (kMixIndex, 0.0f);
    const auto input = testSignal ((int)kSampleRate, 5);
    const auto output = render (*processor, input, {512});

    // Right after the change the wet signal still shows through...
    double early = 0.0;
    for (int i = 0; i < 256; ++i)
        early += std::abs (output.getSample (0, i) - input.getSample (0, i));
    EXPECT_GT (early, 1.0e-3);
    // ...and a moment later the output is the dry input again.
    expectBitExact (output, input, (int)kSampleRate / 2);
}

// "Init" passes audio through unchanged: from a fresh processor at once, and after the start
// program has been playing once the glides have settled.
TEST_F (ToneProduct, InitPassesTheAudioThroughUnchanged)
{
    applyInit (*processor);
    const auto input = testSignal ((int)kSampleRate, 8);
    expectBitExact (render (*processor, input, {512, 64, 333}), input);

    auto played = makeProcessor();
    render (*played, testSignal ((int)kSampleRate, 9), {512});
    applyInit (*played);
    const auto later = testSignal (3 * (int)kSampleRate, 10);
    const auto output = render (*played, later, {512});
    expectBitExact (output, later, 2 * (int)kSampleRate);
}

} // namespace
} // namespace tw::test
