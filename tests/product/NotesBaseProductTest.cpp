#include "ProcessorFixture.h"

#include "core/state/BuiltInPrograms.h"

namespace tw::test
{
namespace
{

// Notes cut the sub-blocks into ranges but make no sound of their own: under "Init", which passes
// the audio through, every range, including the empty ones that notes on a range boundary give,
// must leave the audio as it is.
TEST_F (ProcessorFixture, NotesUnderInitPassTheAudioThrough)
{
    juce::MemoryBlock init;
    writeInitPluginState (init);
    processor->setStateInformation (init.getData(), (int)init.getSize());

    constexpr int numSamples = 1100;
    juce::AudioBuffer<float> buffer (2, numSamples);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (ch, i, std::sin (0.01f * (float)(i + 1) * (float)(ch + 1)));
    const juce::AudioBuffer<float> input (buffer);

    juce::MidiBuffer midi;
    for (int position : {0, 100, 511, 512, 600, 1024, 1099, 1500})
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), position);
    midi.addEvent (juce::MidiMessage::allNotesOff (3), 700);

    processor->processBlock (buffer, midi);

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (buffer.getSample (ch, i), input.getSample (ch, i)) << ch << " " << i;
    EXPECT_EQ (processor->pieces, (std::vector<RecordingProcessor::Piece>{{0, 512}, {512, 512}, {1024, 76}}));
    EXPECT_EQ (processor->getQueuedNoteCount(), 1); // the note at 1500 waits for the next block
}

TEST_F (ProcessorFixture, NotesLeaveTheBlockLoopsTransportAsWithout)
{
    processor->prepareToPlay (48000.0, 512);
    const double startPpq = processor->tables->ppqPosition;
    const double startSeconds = processor->tables->timeInSeconds;

    juce::AudioBuffer<float> buffer (2, 777);
    buffer.clear();
    juce::MidiBuffer midi;
    for (int position : {3, 250, 513, 700})
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), position);
    processor->processBlock (buffer, midi);

    // Exactly the block loop's own advance: 512 then 265 samples.
    double ppq = startPpq, seconds = startSeconds;
    for (int length : {512, 265})
    {
        ppq += 120.0 * (double)length / (60.0 * 48000.0);
        seconds += (double)length / 48000.0;
    }
    EXPECT_EQ (processor->tables->ppqPosition, ppq);
    EXPECT_EQ (processor->tables->timeInSeconds, seconds);
}

} // namespace
} // namespace tw::test
