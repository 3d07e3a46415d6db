// Hostile input to the whole product processor: state blocks that are random, cut short, too
// long or of an unknown version; parameter values that are not numbers or out of range, set
// from another thread while audio runs; block sizes and sample rates across what hosts use.

#include "ProcessorFixture.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

namespace tw::test
{
namespace
{

// The product processor with every sub-block and every voice range checked against the host
// block it belongs to: pieces must follow each other without gap or overlap, cover the block
// and never be longer than kSubBlockSize.
class RangeCheckingProcessor : public AudioProcessor
{
public:
    // Resets the per-block bookkeeping before the base class runs, so the checks of one host block
    // never carry over into the next.
    void beginBlock (juce::AudioBuffer<float>& buffer) override
    {
        blockLength = buffer.getNumSamples();
        subBlockEnd = 0;
        rangeEnd = 0;
        AudioProcessor::beginBlock (buffer);
    }

    void renderSubBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi, int offset,
                         int length) override
    {
        longestSubBlock = juce::jmax (longestSubBlock, length);
        // Each sub-block must start where the previous one ended, at 0 for the first one, must not
        // be empty, and must end inside the host block.
        if (offset != subBlockEnd || length <= 0 || offset + length > blockLength)
            ++faults;
        subBlockStart = offset;
        subBlockEnd = offset + length;
        AudioProcessor::renderSubBlock (buffer, midi, offset, length);
        if (rangeEnd != subBlockEnd)
            ++faults; // the ranges left part of the sub-block unrendered
    }

    // Voice ranges must follow each other from the start of their sub-block, never run past its
    // end, and never be longer than kSubBlockSize; an empty range is allowed.
    void renderVoiceRange (ToneBase* voice, juce::AudioBuffer<float>& buffer, int firstSample,
                           int numSamples) override
    {
        longestRange = juce::jmax (longestRange, numSamples);
        if (firstSample != rangeEnd || numSamples < 0 || firstSample < subBlockStart ||
            firstSample + numSamples > subBlockEnd || numSamples > kSubBlockSize)
            ++faults;
        rangeEnd = firstSample + numSamples;
        AudioProcessor::renderVoiceRange (voice, buffer, firstSample, numSamples);
    }

    // Counts a fault when the sub-blocks stopped short of the host block's length; for a
    // zero-length block none are needed.
    void endBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        if (subBlockEnd != blockLength)
            ++faults;
        AudioProcessor::endBlock (buffer, midi);
    }

    // The state of the current host block; subBlockStart and subBlockEnd frame the sub-block that
    // voice ranges are checked against.
    int blockLength = 0, subBlockStart = 0, subBlockEnd = 0, rangeEnd = 0;
    // faults counts every broken rule over the whole test; the two longest lengths are maxima kept
    // across blocks, so a test can check that full-length pieces occurred.
    int longestSubBlock = 0, longestRange = 0, faults = 0;
};

class RobustnessFixture : public ProcessorFixtureFor<RangeCheckingProcessor>
{
protected:
    // Moves the fake clock past twice the editor hold, so that host values in the tests are not
    // held back by the start program's editor hold.
    void SetUp() override
    {
        ProcessorFixtureFor::SetUp();
        // Past the editor hold of the start program, so host values take effect at once.
        fakeNowMs += 2 * kGuiHoldMs;
    }

    // One block of noise with a few notes; true when every output sample is finite.
    bool processNoise (std::mt19937& rng, int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, noise (rng));

        juce::MidiBuffer midi;
        // A zero-length block gets no MIDI: the position distribution would have to be built from
        // 0 to -1.
        if (numSamples > 0)
        {
            std::uniform_int_distribution<int> position (0, numSamples - 1), note (0, 127);
            for (int n = 0; n < 3; ++n)
            {
                const int p = position (rng);
                midi.addEvent (juce::MidiMessage::noteOn (1, note (rng), (juce::uint8)100), p);
                // The note-off is placed seven samples later, clipped to the last sample; its note
                // is drawn separately, so it need not match the note that was turned on.
                midi.addEvent (juce::MidiMessage::noteOff (1, note (rng)),
                               juce::jmin (numSamples - 1, p + 7));
            }
        }
        processor->processBlock (buffer, midi);
        return allFinite (buffer);
    }

    static bool allFinite (const juce::AudioBuffer<float>& buffer)
    {
        for (int c = 0; c < buffer.getNumChannels(); ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (!std::isfinite (buffer.getSample (c, i)))
                    return false;
        return true;
    }

    // The plug-in state as the host would save it; tests compare it before and after to prove that
    // nothing changed.
    juce::MemoryBlock currentState() const
    {
        juce::MemoryBlock state;
        processor->getStateInformation (state);
        return state;
    }
};

// Other threads at work while the audio thread runs: the ThreadSanitizer stage runs these.
class RobustnessConcurrency : public RobustnessFixture
{
};

// Writes a 32-bit word least significant byte first, in the same layout as the state blocks;
// offset plus 4 must lie within the block.
void putU32 (juce::MemoryBlock& block, size_t offset, uint32_t v)
{
    auto* p = static_cast<uint8_t*> (block.getData()) + offset;
    for (int b = 0; b < 4; ++b)
        p[b] = (uint8_t)(v >> (8 * b));
}

float hostileValue (std::mt19937& rng)
{
    static const float pool[] = {std::numeric_limits<float>::quiet_NaN(),
                                 -std::numeric_limits<float>::quiet_NaN(),
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 std::numeric_limits<float>::max(),
                                 -std::numeric_limits<float>::max(),
                                 std::numeric_limits<float>::denorm_min(),
                                 -1.0f,
                                 2.0f,
                                 1.0e30f,
                                 0.0f,
                                 1.0f,
                                 0.99999f};
    // The range includes the pool's size, giving 14 outcomes: 13 pick a pool entry, and the extra
    // one gives an ordinary value in [0, 1).
    std::uniform_int_distribution<int> pick (0, (int)std::size (pool));
    const int k = pick (rng);
    if (k == (int)std::size (pool))
        return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng);
    return pool[k];
}

// ---- refused state blocks -------------------------------------------------------------------

struct RefusedBlock
{
    const char* name;
    bool programBlock; // the program setter, else the plug-in state setter
    // Turns a valid block of the setter's kind into the refused one.
    juce::MemoryBlock (*make) (const juce::MemoryBlock& valid);
};

// Keeps at most size leading bytes; a size larger than the block leaves it whole.
juce::MemoryBlock cut (const juce::MemoryBlock& valid, size_t size)
{
    return juce::MemoryBlock (valid.getData(), juce::jmin (size, valid.getSize()));
}

juce::MemoryBlock grown (const juce::MemoryBlock& valid, size_t extra)
{
    juce::MemoryBlock b (valid);
    // The added bytes are zeroed, so only the length differs from the valid block.
    b.setSize (valid.getSize() + extra, true);
    return b;
}

// Overwrites one word of a copy; offset 0 is the leading version or format word, and offset 4 is
// the program version inside a plug-in state.
juce::MemoryBlock withWord (const juce::MemoryBlock& valid, size_t offset, uint32_t v)
{
    juce::MemoryBlock b (valid);
    putU32 (b, offset, v);
    return b;
}

// Each entry turns a valid block into one the setter must refuse: too short, too long, or with an
// unknown or mismatched version word, including version-0 words at the new size and a format-0
// state with program version 7.
const RefusedBlock refusedBlocks[] = {
    {"StateCutByOneByte", false, [] (const juce::MemoryBlock& v) { return cut (v, v.getSize() - 1); }},
    {"StateCutByOneValue", false, [] (const juce::MemoryBlock& v) { return cut (v, v.getSize() - 4); }},
    {"StateCutToHalf", false, [] (const juce::MemoryBlock& v) { return cut (v, v.getSize() / 2); }},
    {"StateCutToItsVersion", false, [] (const juce::MemoryBlock& v) { return cut (v, 4); }},
    {"StateOfOneByte", false, [] (const juce::MemoryBlock& v) { return cut (v, 1); }},
    {"StateCutToVersionZeroSize", false,
     [] (const juce::MemoryBlock& v) { return cut (v, kPluginStateV0Bytes); }},
    {"StateLongerByOneByte", false, [] (const juce::MemoryBlock& v) { return grown (v, 1); }},
    {"StateLongerByOneValue", false, [] (const juce::MemoryBlock& v) { return grown (v, 4); }},
    {"StateOfTwiceTheSize", false, [] (const juce::MemoryBlock& v) { return grown (v, v.getSize()); }},
    {"StateFormat2", false, [] (const juce::MemoryBlock& v) { return withWord (v, 0, 2); }},
    {"StateFormatAllOnes", false, [] (const juce::MemoryBlock& v) { return withWord (v, 0, 0xFFFFFFFFu); }},
    {"StateWithProgramVersion2", false, [] (const juce::MemoryBlock& v) { return withWord (v, 4, 2); }},
    {"StateWithProgramVersion0AtTheNewSize", false,
     [] (const juce::MemoryBlock& v) { return withWord (v, 4, 0); }},
    {"StateFormat0WithProgramVersion7", false,
     [] (const juce::MemoryBlock& v) { return withWord (withWord (v, 0, 0), 4, 7); }},
    {"ProgramCutByOneByte", true, [] (const juce::MemoryBlock& v) { return cut (v, v.getSize() - 1); }},
    {"ProgramCutToVersionZeroSize", true,
     [] (const juce::MemoryBlock& v) { return cut (v, kProgramStateV0Bytes); }},
    {"ProgramCutToItsVersion", true, [] (const juce::MemoryBlock& v) { return cut (v, 4); }},
    {"ProgramLongerByOneValue", true, [] (const juce::MemoryBlock& v) { return grown (v, 4); }},
    {"ProgramVersion2", true, [] (const juce::MemoryBlock& v) { return withWord (v, 0, 2); }},
    {"ProgramVersion0AtTheNewSize", true, [] (const juce::MemoryBlock& v) { return withWord (v, 0, 0); }},
    {"ProgramVersionAllOnes", true, [] (const juce::MemoryBlock& v) { return withWord (v, 0, 0xFFFFFFFFu); }},
};

class RefusedStates : public RobustnessFixture, public ::testing::WithParamInterface<RefusedBlock>
{
};

// Each refused block must leave the live state, the modified flag, the program name, the events
// and the parameter values exactly as they were.
TEST_P (RefusedStates, ChangeNothing)
{
    // A modified, non-default live state, so that a reset would show.
    processor->setParameter (5, 0.31f);
    processor->setParameter (4, 0.77f);
    processor->changeProgramName (0, "Before");
    std::mt19937 rng (7);
    ASSERT_TRUE (processNoise (rng, 256));
    ASSERT_TRUE (processor->isModified());

    juce::MemoryBlock valid;
    if (GetParam().programBlock)
        processor->getCurrentProgramStateInformation (valid);
    else
        processor->getStateInformation (valid);
    const juce::MemoryBlock refused = GetParam().make (valid);
    // Guards the test itself: if make returned the valid block unchanged, the refusal checks below
    // would show nothing.
    ASSERT_NE (refused, valid);

    const auto before = currentState();
    EventRecorder recorder (processor->getDispatcher(),
                            {EventId::ProgramLoaded, EventId::ProgramNameChanged});

    if (GetParam().programBlock)
        processor->setCurrentProgramStateInformation (refused.getData(), (int)refused.getSize());
    else
        processor->setStateInformation (refused.getData(), (int)refused.getSize());

    // A refused block must queue nothing for the audio thread; the noise block that follows would
    // otherwise apply it.
    EXPECT_FALSE (processor->hasPendingChanges());
    ASSERT_TRUE (processNoise (rng, 256));
    EXPECT_EQ (currentState(), before);
    EXPECT_TRUE (processor->isModified());
    // Neither a program load nor a name change may be announced for a refused block.
    EXPECT_TRUE (recorder.ids.empty());
    EXPECT_FLOAT_EQ (processor->getParameterRecord (5)->get(), 0.31f);
}

INSTANTIATE_TEST_SUITE_P (Blocks, RefusedStates, ::testing::ValuesIn (refusedBlocks),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RobustnessFixture, RandomBytesOfAnySizeAreRefusedAndChangeNothing)
{
    processor->setParameter (5, 0.42f);
    std::mt19937 rng (20261212);
    ASSERT_TRUE (processNoise (rng, 64));
    const auto before = currentState();

    // Random sizes run from 0 to twice the plug-in state size, so blocks that are both too short
    // and too long are drawn.
    std::uniform_int_distribution<int> size (0, 2 * (int)kPluginStateBytes);
    std::uniform_int_distribution<int> byte (0, 255);
    // Every fourth round takes the next of these four sizes in turn: round 0 the plug-in state
    // size, round 4 the version-0 state size, and so on.
    const size_t exactSizes[] = {kPluginStateBytes, kPluginStateV0Bytes, kProgramStateBytes,
                                 kProgramStateV0Bytes};

    for (int round = 0; round < 200; ++round)
    {
        // Every fourth block has one of the accepted sizes, so only its content can refuse it.
        const size_t n = round % 4 == 0 ? exactSizes[(size_t)(round / 4) % 4] : (size_t)size (rng);
        // At least one byte is allocated so that a zero-size round still has a block, while n
        // stays the size passed to the setter.
        juce::MemoryBlock block (juce::jmax ((size_t)1, n));
        auto* bytes = static_cast<uint8_t*> (block.getData());
        for (size_t i = 0; i < n; ++i)
            bytes[i] = (uint8_t)byte (rng);
        // Random words that happen to be a known version would be a well-formed block; make the
        // leading word (and, for a plug-in state, the program's) unknown.
        if (n >= 8)
        {
            // The top bit makes both words versions that no setter knows, so a random block cannot
            // be well formed; blocks under eight bytes are refused by their size alone.
            putU32 (block, 0, 0x80000000u | (uint32_t)byte (rng));
            putU32 (block, 4, 0x80000000u | (uint32_t)byte (rng));
        }

        if (round % 2 == 0)
            processor->setStateInformation (block.getData(), (int)n);
        else
            processor->setCurrentProgramStateInformation (block.getData(), (int)n);
        ASSERT_FALSE (processor->hasPendingChanges()) << "round " << round << ", " << n << " bytes";
    }
    // A null pointer, a negative size and the smallest int must each be refused without reading
    // the block.
    processor->setStateInformation (nullptr, 0);
    processor->setStateInformation (before.getData(), -1);
    processor->setCurrentProgramStateInformation (before.getData(), std::numeric_limits<int>::min());

    ASSERT_TRUE (processNoise (rng, 64));
    EXPECT_EQ (currentState(), before);
}

// ---- well-formed blocks with hostile values -----------------------------------------------

TEST_F (RobustnessFixture, WellFormedBlocksWithHostileValuesLoadAsFiniteSettings)
{
    std::mt19937 rng (99);
    EventRecorder loads (processor->getDispatcher(), {EventId::ProgramLoaded});
    for (int round = 0; round < 6; ++round)
    {
        // Version 1 plug-in states and version 0 programs alike, every value drawn from the
        // hostile pool, the name random bytes without a terminating zero.
        const bool versionZero = round % 2 == 1;
        // A version-1 plug-in state carries a format word before the program's version word; a
        // version-0 program block starts with its version word.
        juce::MemoryBlock block (versionZero ? kProgramStateV0Bytes : kPluginStateBytes);
        size_t at = 0;
        if (!versionZero)
        {
            putU32 (block, at, 1);
            at += 4;
        }
        putU32 (block, at, versionZero ? 0u : 1u);
        at += 4;
        auto* bytes = static_cast<uint8_t*> (block.getData());
        for (int i = 0; i < kProgramNameBytes; ++i)
            bytes[at + (size_t)i] = (uint8_t)(0x80 | (rng() & 0x7F));
        at += kProgramNameBytes;
        // Fills every remaining whole four-byte slot with a hostile float's bits; a tail shorter
        // than four bytes is left as it was.
        for (; at + 4 <= block.getSize(); at += 4)
        {
            const float v = hostileValue (rng);
            uint32_t bits;
            std::memcpy (&bits, &v, 4);
            putU32 (block, at, bits);
        }

        if (versionZero)
            processor->setCurrentProgramStateInformation (block.getData(), (int)block.getSize());
        else
            processor->setStateInformation (block.getData(), (int)block.getSize());
        for (int b = 0; b < 8; ++b)
            ASSERT_TRUE (processNoise (rng, 512)) << "round " << round << ", block " << b;
        // The load is announced only after the blocks applied it, so the count must reach round +
        // 1, one per round, proving that no round was refused.
        processor->announceAppliedProgram(); // the load the blocks applied
        ASSERT_EQ (loads.count (EventId::ProgramLoaded), round + 1) << "round " << round << " was refused";
        for (int i = 0; i < kNumParameters; ++i)
        {
            const float v = processor->getParameterValue (i);
            // NaN, infinities and out-of-range values from the pool must be stored as values in
            // [0, 1].
            ASSERT_TRUE (v >= 0.0f && v <= 1.0f) << "parameter " << i << " is " << v;
            const float applied = processor->getParameterRecord (i)->get();
            ASSERT_TRUE (std::isfinite (applied)) << "parameter " << i;
        }
        // The random name may be cut but must fit kProgramNameBytes when it is re-encoded as
        // UTF-8.
        EXPECT_LE (processor->getProgramName (0).getNumBytesAsUTF8(), (size_t)kProgramNameBytes);
        EXPECT_EQ (processor->faults, 0);
    }
}

// ---- extreme settings and automation from another thread ----------------------------------

struct ExtremeProgram
{
    const char* name;
    float (*value) (int index, std::mt19937& rng);
};

// Each entry gives the value of a parameter by index; Random and RandomEnds draw from the test's
// generator, so every rate gets a different program.
const ExtremeProgram extremePrograms[] = {
    {"AllZero", [] (int, std::mt19937&) { return 0.0f; }},
    {"AllOne", [] (int, std::mt19937&) { return 1.0f; }},
    {"Alternating", [] (int i, std::mt19937&) { return i % 2 == 0 ? 1.0f : 0.0f; }},
    {"AlmostOne", [] (int, std::mt19937&) { return 0.99999f; }},
    {"Random",
     [] (int, std::mt19937& rng) { return std::uniform_real_distribution<float> (0.0f, 1.0f) (rng); }},
    {"RandomEnds", [] (int, std::mt19937& rng) { return (float)(rng() & 1u); }},
};

class ExtremePrograms : public RobustnessFixture, public ::testing::WithParamInterface<ExtremeProgram>
{
};

TEST_P (ExtremePrograms, KeepTheOutputFiniteAtEveryRate)
{
    std::mt19937 rng (1234);
    for (double rate : {22050.0, 44100.0, 192000.0})
    {
        auto state = std::make_unique<PluginState>();
        for (int i = 0; i < kNumParameters; ++i)
            state->program.setValueAt (i, GetParam().value (i, rng));
        juce::MemoryBlock block;
        writePluginState (*state, block);
        // The rate is changed before each load, so every program is played at 22050, 44100 and
        // 192000 Hz.
        processor->prepareToPlay (rate, 512);
        processor->setStateInformation (block.getData(), (int)block.getSize());

        // Long enough for the waves to render and the glides and filters to settle.
        for (int b = 0; b < 48; ++b)
            ASSERT_TRUE (processNoise (rng, 512)) << rate << " Hz, block " << b;
    }
    EXPECT_EQ (processor->faults, 0);
}

INSTANTIATE_TEST_SUITE_P (Programs, ExtremePrograms, ::testing::ValuesIn (extremePrograms),
                          [] (const auto& info) { return std::string (info.param.name); });

TEST_F (RobustnessConcurrency, HostileValuesFromOtherThreadsWhileAudioRunsKeepTheOutputFinite)
{
    std::atomic<bool> hostDone{false};
    std::atomic<int> nonFiniteBlocks{0};
    std::atomic<int> blocks{0};

    // The audio thread runs until the host has sent everything, then a few blocks more so that
    // the last values are applied and heard.
    std::thread audio (
        [&]
        {
            std::mt19937 rng (1);
            std::uniform_int_distribution<int> size (0, 1024);
            // Counts the blocks played once the host is done, so that 32 more blocks run after the
            // last value was sent.
            int after = 0;
            while (after < 32)
            {
                if (hostDone.load())
                    ++after;
                // Block sizes range from 0 to 1024, so empty blocks and blocks longer than
                // kSubBlockSize are both played while values change.
                if (!processNoise (rng, size (rng)))
                    nonFiniteBlocks.fetch_add (1);
                blocks.fetch_add (1);
            }
        });

    std::thread host (
        [&]
        {
            std::mt19937 rng (2);
            std::uniform_int_distribution<int> index (0, kNumParameters - 1);
            auto& parameters = processor->getParameters();
            // Sets values through the host parameter objects from a second thread, 20000 times,
            // with no synchronisation with the audio thread.
            for (int n = 0; n < 20000; ++n)
                parameters[index (rng)]->setValue (hostileValue (rng));
            hostDone.store (true);
        });

    // This thread plays the editor.
    std::mt19937 rng (3);
    std::uniform_int_distribution<int> index (0, kNumParameters - 1);
    for (int n = 0; n < 5000; ++n)
    {
        const int i = index (rng);
        // Every third editor call sets a step between -50000 and 49999, far outside any
        // parameter's step range in either direction.
        if (n % 3 == 0)
            processor->setParameterStepFromGui (i, (int)(rng() % 100000) - 50000, false);
        else
            processor->setParameterValueFromGui (i, false, hostileValue (rng));
    }

    host.join();
    audio.join();

    // Every block played on the audio thread must have been finite; the total count is printed
    // with a failure.
    EXPECT_EQ (nonFiniteBlocks.load(), 0) << "of " << blocks.load() << " blocks";
    EXPECT_EQ (processor->faults, 0);
    for (int i = 0; i < kNumParameters; ++i)
        ASSERT_TRUE (std::isfinite (processor->getParameterRecord (i)->get())) << "parameter " << i;
}

// ---- block sizes and sample rates ---------------------------------------------------------

TEST_F (RobustnessFixture, RandomBlockSizesAndRatesStayFiniteInSubBlocksOfAtMost512)
{
    std::mt19937 rng (4096);
    std::uniform_real_distribution<double> rate (22050.0, 192000.0);
    std::uniform_int_distribution<int> size (0, 4096);

    for (int round = 0; round < 8; ++round)
    {
        // Round 0 and round 1 pin the lowest and highest rates; later rounds draw a rate between
        // them.
        const double sampleRate = round == 0 ? 22050.0 : round == 1 ? 192000.0 : rate (rng);
        processor->releaseResources();
        // The prepared block size may be 0 or smaller than the blocks that follow, which reach
        // 4096 samples, so processing must not rely on it.
        processor->prepareToPlay (sampleRate, size (rng));
        if (round % 2 == 1)
        {
            // A random program, so that routing, filter types and LFO speeds vary too.
            auto state = std::make_unique<PluginState>();
            for (int i = 0; i < kNumParameters; ++i)
                state->program.setValueAt (i, std::uniform_real_distribution<float> (0.0f, 1.0f) (rng));
            juce::MemoryBlock block;
            writePluginState (*state, block);
            processor->setStateInformation (block.getData(), (int)block.getSize());
        }

        for (int b = 0; b < 24; ++b)
        {
            // Block 0 is empty and block 1 is 4096 samples, the largest size, so both ends of the
            // range are always played.
            const int n = b == 0 ? 0 : b == 1 ? 4096 : size (rng);
            ASSERT_TRUE (processNoise (rng, n)) << sampleRate << " Hz, " << n << " samples";
        }
    }

    EXPECT_EQ (processor->faults, 0);
    // Equality, not just a bound: the 4096-sample blocks are cut into pieces of exactly
    // kSubBlockSize, and no piece or voice range is ever longer.
    EXPECT_EQ (processor->longestSubBlock, kSubBlockSize);
    EXPECT_EQ (processor->longestRange, kSubBlockSize);
}

} // namespace
} // namespace tw::test
