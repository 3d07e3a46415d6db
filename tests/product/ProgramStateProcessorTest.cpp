/*
 * Checks that a fresh processor's saved state is the built-in start program byte for byte, that
 * built-in states come back out unchanged after a restore and one block, and that version-0
 * program blocks and format-0 plug-in states are converted when restored. The helpers build raw
 * blocks: imageBlock wraps a built-in image, putFloat writes a float's bits into a block, and
 * makeVersionZeroProgram lays out an old program whose values expectConvertedProgram then looks
 * for at their new indices. After conversion, the next save is in the current format.
 */
#include "ProcessorFixture.h"

#include "core/state/BuiltInPrograms.h"

#include <cstring>

namespace tw::test
{
namespace
{

juce::MemoryBlock imageBlock (const PluginStateImage& image)
{
    return juce::MemoryBlock (image.data(), image.size());
}

// Writes the float's bit pattern least significant byte first, whatever the host's byte order, so
// the block has the same layout on every machine; the caller must leave four bytes from offset
// inside the block.
void putFloat (juce::MemoryBlock& block, size_t offset, float v)
{
    uint32_t bits;
    std::memcpy (&bits, &v, 4);
    for (int i = 0; i < 4; ++i)
        static_cast<uint8_t*> (block.getData())[offset + (size_t)i] = (uint8_t)(bits >> (8 * i));
}

TEST_F (ProcessorFixture, FreshProcessorStateIsTheStartProgramByteForByte)
{
    juce::MemoryBlock state;
    processor->getStateInformation (state);
    EXPECT_EQ (state, imageBlock (kStartPluginState));

    juce::MemoryBlock program;
    processor->getCurrentProgramStateInformation (program);
    // The program block is the plug-in state without its leading four-byte word, so it is the
    // image's bytes from offset 4, kProgramStateBytes long.
    EXPECT_EQ (program, juce::MemoryBlock (kStartPluginState.data() + 4, kProgramStateBytes));
}

TEST_F (ProcessorFixture, BuiltInStatesRestoreUnchanged)
{
    for (const auto* image : {&kInitPluginState, &kStartPluginState})
    {
        const auto block = imageBlock (*image);
        processor->setStateInformation (block.getData(), (int)block.getSize());
        // One short block lets the processor apply the restored state before it is read back.
        processBlock (16);
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        EXPECT_EQ (state, block);
    }
    EXPECT_EQ (processor->getProgramName (0), "Panning Sweeper");
}

// A version-0 block: values of the older slot layout at their old places, no link masks.
juce::MemoryBlock makeVersionZeroProgram (const char* name)
{
    juce::MemoryBlock block (kProgramStateV0Bytes, true);
    std::memcpy (static_cast<char*> (block.getData()) + 4, name, std::strlen (name));
    // Values start at byte 28 and take four bytes each, so index 5 sits at 48 and index 1205 at
    // 4848.
    const auto value = [] (int index) { return 28 + 4 * (size_t)index; };
    putFloat (block, value (5), 0.3f);    // "Filter 1 Cutoff", same place
    putFloat (block, value (60), 0.2f);   // slot 0, LFO 1 Intensity
    putFloat (block, value (68), 0.9f);   // slot 0, old LFO 2 Intensity
    putFloat (block, value (428), 0.4f);  // slot 0, LFO 1's first sub-modulation
    putFloat (block, value (300), 0.7f);  // never used: dropped
    putFloat (block, value (1205), 0.6f); // "Wave1.1 X", same place
    return block;
}

void expectConvertedProgram (AudioProcessorBase& processor)
{
    EXPECT_EQ (processor.getProgramName (0), "Legacy");
    EXPECT_FLOAT_EQ (processor.getParameterValue (5), 0.3f);
    EXPECT_FLOAT_EQ (processor.getParameterValue (60), 0.2f);
    // The old LFO 2 intensity at 68 is found at 100, and 68 now holds what was at 428; the value
    // written at 300 is gone.
    EXPECT_FLOAT_EQ (processor.getParameterValue (100), 0.9f); // slot 0, LFO 2 Intensity
    EXPECT_FLOAT_EQ (processor.getParameterValue (68), 0.4f);
    EXPECT_EQ (processor.getParameterValue (300), 0.0f);
    EXPECT_FLOAT_EQ (processor.getParameterValue (1205), 0.6f);
}

TEST_F (ProcessorFixture, VersionZeroHostStatesAreConvertedWhenRestored)
{
    const auto program = makeVersionZeroProgram ("Legacy");
    processor->setCurrentProgramStateInformation (program.getData(), (int)program.getSize());
    expectConvertedProgram (*processor);

    // A format-0 plug-in state holding the same program.
    RecordingProcessor other;
    // Four zero bytes serve as the format-0 word in front of the version-0 program.
    juce::MemoryBlock state (4, true);
    state.append (program.getData(), program.getSize());
    ASSERT_EQ (state.getSize(), kPluginStateV0Bytes);
    other.setStateInformation (state.getData(), (int)state.getSize());
    expectConvertedProgram (other);

    // What the host saves next is the current format.
    juce::MemoryBlock saved;
    other.getStateInformation (saved);
    ASSERT_EQ (saved.getSize(), kPluginStateBytes);
    // Byte 0 is the low byte of the format word and byte 4 the low byte of the program version;
    // both are 1 after the save.
    EXPECT_EQ (static_cast<const uint8_t*> (saved.getData())[0], 1);
    EXPECT_EQ (static_cast<const uint8_t*> (saved.getData())[4], 1);
}

} // namespace
} // namespace tw::test
