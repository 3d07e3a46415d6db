/*
 * Checks the processor's fixed face to the host and the base behaviour beneath it: name, MIDI
 * flags, tail, single program, channel names, one HostParameter per record with its index as ID,
 * stereo-only layouts and two-decimal text. It then checks how host blocks are cut into sub-blocks
 * of at most 512 samples, how the transport follows a play head or advances on its own, the rate
 * tables set by prepareToPlay, and the 24-byte program name. It also checks that fixed-size state
 * and program blocks round-trip, and that any malformed block is refused without changing
 * anything.
 */
#include "ProcessorFixture.h"

#include "core/processor/HostParameter.h"

#include <cmath>

namespace tw::test
{
namespace
{

constexpr int kCutoff = 5;     // "Filter 1 Cutoff", continuous
constexpr int kFilterType = 4; // "Filter 1 Type", 19 steps

// ---- identity and layout ------------------------------------------------------------------

TEST_F (ProcessorFixture, IdentityChannelsAndParameterCount)
{
    EXPECT_EQ (processor->getName(), "Tarnwhistler3");
    EXPECT_TRUE (processor->acceptsMidi());
    EXPECT_FALSE (processor->producesMidi());
    EXPECT_DOUBLE_EQ (processor->getTailLengthSeconds(), 15.0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    // Channel names count from 1.
    EXPECT_EQ (processor->getInputChannelName (0), "1");
    EXPECT_EQ (processor->getOutputChannelName (1), "2");

    const auto& parameters = processor->getParameters();
    ASSERT_EQ (parameters.size(), kNumParameters);
    for (int i = 0; i < kNumParameters; ++i)
    {
        // Every host parameter must be a HostParameter whose ID is its index as text and whose
        // record carries the same index.
        auto* parameter = dynamic_cast<HostParameter*> (parameters[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), juce::String (i));
        ASSERT_NE (processor->getParameterRecord (i), nullptr) << i;
        EXPECT_EQ (processor->getParameterRecord (i)->index, i);
    }
    EXPECT_EQ (parameters[kCutoff]->getName (100), "Filter 1 Cutoff");
    EXPECT_FALSE (parameters[kCutoff]->isDiscrete());
    EXPECT_TRUE (parameters[kFilterType]->isDiscrete());
    EXPECT_EQ (parameters[kFilterType]->getNumSteps(), 19);
    // A host's reset goes to the "Init" program's value.
    EXPECT_FLOAT_EQ (parameters[kCutoff]->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (parameters[43]->getDefaultValue(), 1.0f);          // Mix
    EXPECT_FLOAT_EQ (parameters[62]->getDefaultValue(), 10.0f / 18.0f); // 5.0 Loop Length
    EXPECT_FALSE (parameters[0]->isAutomatable());                      // reserved placeholder
    EXPECT_EQ (parameters[0]->getName (100), "X (Reserved 0)");
}

TEST_F (ProcessorFixture, OnlyStereoInAndOutIsAccepted)
{
    using Set = juce::AudioChannelSet;
    // Builds a layout of one input bus and one output bus.
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout l;
        l.inputBuses.add (in);
        l.outputBuses.add (out);
        return l;
    };
    EXPECT_TRUE (processor->checkBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::stereo(), Set::mono())));
    EXPECT_FALSE (processor->checkBusesLayoutSupported (layout (Set::create5point1(), Set::create5point1())));
}

TEST_F (ProcessorFixture, ParameterTextHasTwoDecimals)
{
    // 0.5 reads "0.50", and getText formats any value the same way.
    processor->setParameter (kCutoff, 0.5f);
    EXPECT_EQ (processor->getParameterTextAt (kCutoff), "0.50");
    EXPECT_EQ (processor->getParameters()[kCutoff]->getText (0.25f, 100), "0.25");
}

// ---- sub-blocks and transport -------------------------------------------------------------

struct CuttingCase
{
    // Samples handed to processBlock in one call.
    int blockSize;
    // Expected sub-blocks as start and length, in order.
    std::vector<RecordingProcessor::Piece> pieces;
};

class SubBlockCutting : public ProcessorFixture, public ::testing::WithParamInterface<CuttingCase>
{
};

TEST_P (SubBlockCutting, HostBlocksAreCutIntoPiecesOfAtMost512)
{
    processBlock (GetParam().blockSize);
    EXPECT_EQ (processor->pieces, GetParam().pieces);
}

// A block of 0 gives no piece; 513 gives a full piece and a one-sample rest; 1100 gives 512, 512
// and 76.
INSTANTIATE_TEST_SUITE_P (Blocks, SubBlockCutting,
                          ::testing::Values (CuttingCase{0, {}}, CuttingCase{1, {{0, 1}}},
                                             CuttingCase{512, {{0, 512}}},
                                             CuttingCase{513, {{0, 512}, {512, 1}}},
                                             CuttingCase{1100, {{0, 512}, {512, 512}, {1024, 76}}}));

class FakePlayHead : public juce::AudioPlayHead
{
public:
    // Returns an empty Optional while available is false, which stands for a host that cannot
    // report a position.
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!available)
            return {};
        PositionInfo info;
        info.setBpm (bpm);
        info.setIsPlaying (playing);
        info.setPpqPosition (ppq);
        info.setTimeInSeconds (seconds);
        return info;
    }

    bool available = true, playing = false;
    // The defaults differ from 120 bpm and from a zero position, so anything taken from the head
    // can be told apart.
    double bpm = 90.0, ppq = 8.0, seconds = 5.0;
};

TEST_F (ProcessorFixture, WithoutPlayHeadTheTransportAdvancesByProcessedSamplesAt120Bpm)
{
    // Two blocks of 1100 and 37 samples add up to 1137; ppq advances by bpm × samples / (60 ×
    // sample rate), here 120 × 1137 / 2,880,000.
    processor->prepareToPlay (48000.0, 512);
    processBlock (1100);
    processBlock (37);
    const int n = 1137;
    EXPECT_DOUBLE_EQ (processor->tables->bpm, 120.0);
    EXPECT_NEAR (processor->tables->timeInSeconds, n / 48000.0, 1e-12);
    EXPECT_NEAR (processor->tables->ppqPosition, 120.0 * n / (60.0 * 48000.0), 1e-12);
}

TEST_F (ProcessorFixture, PlayHeadSetsTempoAndPositionsOnlyWhilePlaying)
{
    FakePlayHead head;
    processor->setPlayHead (&head);

    // At the fixture's 44100 Hz, 512 samples at 90 bpm move ppq by 90 × 512 / 2,646,000; while
    // stopped, the head's ppq of 8 and its 5 seconds are not taken.
    processBlock (512); // stopped: tempo taken, positions keep advancing from where they were
    EXPECT_DOUBLE_EQ (processor->tables->bpm, 90.0);
    EXPECT_NEAR (processor->tables->ppqPosition, 90.0 * 512 / (60.0 * 44100.0), 1e-12);
    EXPECT_NEAR (processor->tables->timeInSeconds, 512 / 44100.0, 1e-12);

    head.playing = true;
    // While playing, the head's positions are taken and the block's 100 samples are added on top.
    processBlock (100);
    EXPECT_NEAR (processor->tables->ppqPosition, 8.0 + 90.0 * 100 / (60.0 * 44100.0), 1e-12);
    EXPECT_NEAR (processor->tables->timeInSeconds, 5.0 + 100 / 44100.0, 1e-12);

    // A broken host tempo is ignored; an unreadable position means 120 bpm.
    head.bpm = std::numeric_limits<double>::quiet_NaN();
    processBlock (1);
    // A NaN tempo keeps the last good 90 bpm, and so does the negative one below.
    EXPECT_DOUBLE_EQ (processor->tables->bpm, 90.0);
    head.bpm = -3.0;
    processBlock (1);
    EXPECT_DOUBLE_EQ (processor->tables->bpm, 90.0);
    head.available = false;
    processBlock (1);
    // With no readable position the tempo falls back to 120.
    EXPECT_DOUBLE_EQ (processor->tables->bpm, 120.0);
    // The play head lives on this test's stack, so it is cleared before the test ends.
    processor->setPlayHead (nullptr);
}

TEST_F (ProcessorFixture, PrepareSetsTheRateTables)
{
    // Before prepareToPlay the table already holds the same constant divided by 44100.
    EXPECT_DOUBLE_EQ (processor->tables->cutoffOmega, 0.0035618964326414888);
    processor->prepareToPlay (48000.0, 256);
    EXPECT_DOUBLE_EQ (processor->tables->sampleRate, 48000.0);
    EXPECT_FLOAT_EQ (processor->tables->sampleRateFloat, 48000.0f);
    // Each rate table follows the prepared rate: the same constant over 48000, and over twice that
    // for the half value.
    EXPECT_DOUBLE_EQ (processor->tables->cutoffOmega, 157.07963267948966 / 48000.0);
    EXPECT_DOUBLE_EQ (processor->tables->cutoffOmegaHalf, 157.07963267948966 / 96000.0);
}

// ---- program name and state ---------------------------------------------------------------

TEST_F (ProcessorFixture, ProgramNameKeepsAtMost24BytesAndWholeCharacters)
{
    EXPECT_EQ (processor->getProgramName (0), "Panning Sweeper");
    EventRecorder recorder (processor->getDispatcher(), {EventId::ProgramNameChanged});

    // 30 characters are cut to their first 24 bytes, and the event carries the cut name.
    processor->changeProgramName (0, "abcdefghijklmnopqrstuvwxyz0123");
    EXPECT_EQ (processor->getProgramName (0), "abcdefghijklmnopqrstuvwx");
    ASSERT_EQ (recorder.texts.size(), 1u);
    EXPECT_EQ (recorder.texts[0], "abcdefghijklmnopqrstuvwx");

    // A preset name of the full 24 characters survives whole, through the host's state too.
    processor->changeProgramName (0, "Twenty-Four Characters!!");
    EXPECT_EQ (processor->getProgramName (0), "Twenty-Four Characters!!");
    // The state is saved with the 24-character name and then restored over "other".
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    processor->changeProgramName (0, "other");
    processor->setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_EQ (processor->getProgramName (0), "Twenty-Four Characters!!");

    // 23 ASCII bytes and a two-byte character: the character does not fit and is left out whole.
    recorder.texts.clear();
    processor->changeProgramName (0, juce::String ("abcdefghijklmnopqrstuvw") +
                                         juce::String::fromUTF8 ("\xc3\xa9"));
    EXPECT_EQ (processor->getProgramName (0), "abcdefghijklmnopqrstuvw");

    // Index 1 is not a program: the rename is ignored, the name reads as empty, and no event is
    // posted, leaving only the one from the cut name.
    processor->changeProgramName (1, "other");
    EXPECT_EQ (processor->getProgramName (1), "");
    EXPECT_EQ (processor->getProgramName (0), "abcdefghijklmnopqrstuvw");
    EXPECT_EQ (recorder.texts.size(), 1u);
}

TEST_F (ProcessorFixture, StateBlocksHaveTheirFixedSizesAndRoundTrip)
{
    // Host values are set directly, so the blocks below carry 0.25 and the 0.5 filter type.
    processor->setParameter (kCutoff, 0.25f);
    processor->setParameter (kFilterType, 0.5f);
    processor->changeProgramName (0, "Round Trip");

    juce::MemoryBlock state, program;
    processor->getStateInformation (state);
    processor->getCurrentProgramStateInformation (program);
    // Both blocks have fixed sizes, whatever the name or values.
    ASSERT_EQ (state.getSize(), kPluginStateBytes);
    ASSERT_EQ (program.getSize(), kProgramStateBytes);

    RecordingProcessor other;
    other.setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_EQ (other.getProgramName (0), "Round Trip");
    EXPECT_FLOAT_EQ (other.getParameterValue (kCutoff), 0.25f);
    juce::MemoryBlock again;
    other.getStateInformation (again);
    // Restoring and saving again must give the same bytes.
    EXPECT_EQ (again, state);

    // The values take effect at the next block.
    juce::AudioBuffer<float> buffer (2, 16);
    juce::MidiBuffer midi;
    other.processBlock (buffer, midi);
    EXPECT_FLOAT_EQ (other.getParameterRecord (kCutoff)->get(), 0.25f);
    // 0.5 on the 19-step filter type lands on step 9.
    EXPECT_EQ (other.getParameterRecord (kFilterType)->getStep(), 9);

    RecordingProcessor third;
    third.setCurrentProgramStateInformation (program.getData(), (int)program.getSize());
    EXPECT_EQ (third.getProgramName (0), "Round Trip");
    EXPECT_FLOAT_EQ (third.getParameterValue (kCutoff), 0.25f);
}

TEST_F (ProcessorFixture, RefusedStateBlocksChangeNothing)
{
    processor->setParameter (kCutoff, 0.25f);
    juce::MemoryBlock good;
    processor->getStateInformation (good);

    RecordingProcessor target;
    juce::MemoryBlock before;
    target.getStateInformation (before);

    // Four malformed copies of a good block: the byte at offset 4 changed, one byte longer, one
    // byte shorter, and the byte at offset 0 changed.
    auto versionTwo = good;
    static_cast<uint8_t*> (versionTwo.getData())[4] = 2; // the program's version
    juce::MemoryBlock longer (good);
    longer.append ("x", 1);
    const juce::MemoryBlock shorter (good.getData(), good.getSize() - 1);
    auto formatTwo = good;
    static_cast<uint8_t*> (formatTwo.getData())[0] = 2;

    for (const juce::MemoryBlock* block :
         std::initializer_list<const juce::MemoryBlock*>{&versionTwo, &longer, &shorter, &formatTwo})
    {
        // Each is offered both as whole state and as program state, and all must be refused.
        target.setStateInformation (block->getData(), (int)block->getSize());
        target.setCurrentProgramStateInformation (block->getData(), (int)block->getSize());
    }
    // A null block of size 0 is refused too.
    target.setStateInformation (nullptr, 0);

    juce::MemoryBlock after;
    target.getStateInformation (after);
    // Nothing from the refused blocks reached the target's state or its pending changes.
    EXPECT_EQ (after, before);
    EXPECT_FALSE (target.hasPendingChanges());
}

TEST_F (ProcessorFixture, NonFiniteValuesInAStateBlockBecomeZero)
{
    processor->setParameter (kCutoff, 0.25f);
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Offset 4 + 4 + 24 + 20 = 52 holds kCutoff's value in the state block; a NaN written there
    // must load as 0.
    std::memcpy (static_cast<uint8_t*> (state.getData()) + 4 + 4 + 24 + 4 * kCutoff, &nan, 4);

    RecordingProcessor other;
    other.setStateInformation (state.getData(), (int)state.getSize());
    EXPECT_EQ (other.getParameterValue (kCutoff), 0.0f);
}

} // namespace
} // namespace tw::test
