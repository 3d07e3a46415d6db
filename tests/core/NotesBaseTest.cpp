/*
 * Tests the notes layer of AudioProcessorNotesBase through NotesTestProcessor. The areas covered
 * are how a host block is cut into sub-blocks and note ranges, and which MIDI messages count as
 * notes. Further tests cover how events beyond the block are carried into later blocks, how the
 * transport is advanced for each range and then restored, how the scope feed and the voices are
 * called around each range, and how the fixed-size NoteEventQueue orders and drops events. Most
 * tests run one processBlock on silent audio and compare the shared CallLog with an expected
 * sequence.
 */
#include "NotesBaseSupport.h"

#include <cmath>

namespace tw::test
{
namespace
{

class NotesFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        processor = std::make_unique<NotesTestProcessor>();
        voice = std::make_unique<RecordingVoice> (*processor, processor->log);
        // The voice is built with the processor as its parent and is also registered with it, so
        // the processor holds a raw pointer to a voice it does not own.
        processor->addVoice (voice.get());
    }

    void TearDown() override
    {
        // The voice goes first, while the processor it was built on still exists.
        voice.reset();
        processor.reset();
    }

    // One host block of silence with the given MIDI; returns the MIDI as the block left it.
    juce::MidiBuffer processBlock (int numSamples, const std::vector<MidiBytes>& messages = {})
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        // Cleared so that every block is silent and only the MIDI decides what is logged.
        buffer.clear();
        auto midi = makeMidi (messages);
        processor->processBlock (buffer, midi);
        return midi;
    }

    std::unique_ptr<NotesTestProcessor> processor;
    std::unique_ptr<RecordingVoice> voice;
};

// ---- cutting sub-blocks at notes ----------------------------------------------------------

struct CutCase
{
    const char* name;
    int blockSize;
    int noteFilter;
    std::vector<MidiBytes> messages;
    CallLog expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo (const CutCase& c, std::ostream* os)
{
    *os << c.name;
}

class NoteCutting : public NotesFixture, public ::testing::WithParamInterface<CutCase>
{
};

TEST_P (NoteCutting, RangesAndNotesInOrder)
{
    const auto& c = GetParam();
    processor->setNoteFilter (c.noteFilter);
    processBlock (c.blockSize, c.messages);
    EXPECT_EQ (processor->log, c.expected);
    // Besides the log, every begin must be matched by an end, there must be one range per begin,
    // and no note may be left queued once the block ends.
    EXPECT_EQ (processor->beginCalls, processor->endCalls);
    EXPECT_EQ (processor->beginCalls, (int)processor->ranges.size());
    EXPECT_EQ (processor->getQueuedNoteCount(), 0);
}

// A short note message has its missing bytes out of the buffer: it must not be read.
const MidiBytes shortNoteOn{40, {0x90, 60}};
// A two-byte controller message; like the note-on above, it must be skipped rather than read past
// its end.
const MidiBytes shortController{40, {0xb0, 123}};

// Sub-blocks are at most 512 samples, so 1100 samples give 512, 512 and 76. A note at position p
// ends the range at p, which gives an empty range when p is the sub-block start. With noteFilter
// 60, only note 60 and the all-notes-off controller 123 reach the voice: 61 at 10 and 59 at 30 cut
// nothing.
INSTANTIATE_TEST_SUITE_P (
    NotesBase, NoteCutting,
    ::testing::Values (
        CutCase{"NoNotesOneRangePerSubBlock", 1100, -1, {}, {"R0+512", "R512+512", "R1024+76"}},
        CutCase{"NoteAt100", 512, -1, {noteOn (100, 60)}, {"R0+100", "on60v100", "R100+412"}},
        CutCase{"NoteAt0GivesEmptyRangeFirst", 512, -1, {noteOn (0, 61, 7)}, {"R0+0", "on61v7", "R0+512"}},
        CutCase{"NoteAtLastSample", 512, -1, {noteOn (511, 62)}, {"R0+511", "on62v100", "R511+1"}},
        CutCase{"NoteAt600InSecondSubBlockAt88",
                1024,
                -1,
                {noteOn (600, 63)},
                {"R0+512", "R512+88", "on63v100", "R600+424"}},
        CutCase{"OnAndOffAtOnePositionNoSamplesBetween",
                512,
                -1,
                {noteOn (50, 60), noteOff (50, 60), noteOn (50, 64, 1)},
                {"R0+50", "on60v100", "off", "on64v1", "R50+462"}},
        CutCase{"VelocityZeroIsNoteOff", 512, -1, {noteOn (20, 60, 0)}, {"R0+20", "off", "R20+492"}},
        CutCase{"AnyChannelCounts",
                512,
                -1,
                {noteOn (10, 60, 100, 16), noteOff (30, 60, 9)},
                {"R0+10", "on60v100", "R10+20", "off", "R30+482"}},
        CutCase{"Controller123IsAllNotesOff",
                512,
                -1,
                {controller (300, 123, 0, 16)},
                {"R0+300", "off", "R300+212"}},
        CutCase{"OtherMessagesIgnored",
                512,
                -1,
                {controller (10, 7, 100),
                 controller (20, 121, 0),
                 {30, {0xe0, 0, 64}},
                 {40, {0xa0, 60, 50}},
                 {50, {0xf0, 0x7d, 0x01, 0xf7}}},
                {"R0+512"}},
        CutCase{"ShortNoteMessagesIgnored", 512, -1, {shortNoteOn, shortController}, {"R0+512"}},
        CutCase{"DataByteWithTopBitIgnored", 512, -1, {{40, {0x90, 0x3c, 0x90}}}, {"R0+512"}},
        CutCase{
            "NoteFilterPassesOnlyItsNote",
            512,
            60,
            {noteOn (10, 61), noteOn (20, 60), noteOff (30, 59), noteOff (40, 60), controller (50, 123, 0)},
            {"R0+20", "on60v100", "R20+20", "off", "R40+10", "off", "R50+462"}}),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (NotesFixture, MidiBufferIsLeftUnchanged)
{
    // Includes a note-off at 700, inside the 1024-sample block, so the processor reads all three
    // events before the buffer is compared.
    const std::vector<MidiBytes> messages{noteOn (5, 60), controller (6, 123, 0), noteOff (700, 60)};
    const auto before = makeMidi (messages);
    const auto after = processBlock (1024, messages);
    ASSERT_EQ (after.getNumEvents(), before.getNumEvents());
    auto b = before.begin();
    for (const auto m : after)
    {
        // before and after are walked in step; b moves on once for each event of after.
        const auto expected = *b++;
        EXPECT_EQ (m.samplePosition, expected.samplePosition);
        ASSERT_EQ (m.numBytes, expected.numBytes);
        EXPECT_EQ (std::memcmp (m.data, expected.data, (size_t)m.numBytes), 0);
    }
}

// ---- events carried past the host block ----------------------------------------------------

TEST_F (NotesFixture, CarriedEventsKeepPositionOrderWithLaterBlocks)
{
    // 61 lies beyond the first block and lands at 600 - 512 = 88 of the second; 65 waits two
    // blocks and lands at 1500 - 1024 = 476 of the third. Each comes before new events at its
    // sample and after new events before it.
    processBlock (512, {noteOn (600, 61), noteOn (1500, 65)});
    // Both notes lie past this block, so it renders as one full range and keeps both notes queued.
    EXPECT_EQ (processor->log, (CallLog{"R0+512"}));
    EXPECT_EQ (processor->getQueuedNoteCount(), 2);

    processor->log.clear();
    processBlock (512, {noteOn (10, 62), noteOn (88, 63), noteOn (200, 64)});
    EXPECT_EQ (processor->log, (CallLog{"R0+10", "on62v100", "R10+78", "on61v100", "on63v100", "R88+112",
                                        "on64v100", "R200+312"}));

    processor->log.clear();
    processBlock (512, {noteOn (476, 66), noteOn (475, 67)});
    // The one-sample range R475+1 separates 67 at 475 from the notes at 476, and the carried 65
    // still comes before the new 66 at that sample.
    EXPECT_EQ (processor->log, (CallLog{"R0+475", "on67v100", "R475+1", "on65v100", "on66v100", "R476+36"}));

    // A carried event must never give a range with a negative count.
    for (const auto& r : processor->ranges)
        EXPECT_GE (r.count, 0);
    EXPECT_EQ (processor->getQueuedNoteCount(), 0);
}

TEST_F (NotesFixture, NegativePositionIsTakenAsBlockStart)
{
    // The note at -5 is handled as if it were at 0. It gives the empty range R0+0 before it, and
    // cutting then goes on as usual at 3.
    processBlock (512, {noteOn (-5, 60), noteOn (3, 61)});
    EXPECT_EQ (processor->log, (CallLog{"R0+0", "on60v100", "R0+3", "on61v100", "R3+509"}));
}

// ---- transport ---------------------------------------------------------------------------

TEST_F (NotesFixture, EachRangeSeesItsTransportAndTheSubBlockRestoresItExactly)
{
    // Values for which moving back by the rendered samples would not land where it began.
    processor->prepareToPlay (44100.0, 512);
    // The notes are queued by processMidi, and renderSubBlock is then called directly, so only
    // this one sub-block's handling of the transport is tested.
    auto& tables = *processor->tables;
    tables.bpm = 133.7;
    tables.ppqPosition = 1234.5678;
    tables.timeInSeconds = 3.3;

    auto midi = makeMidi ({noteOn (37, 60), noteOn (101, 61), noteOff (333, 61), noteOn (509, 62)});
    processor->processMidi (midi);
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    processor->renderSubBlock (buffer, midi, 0, 512);

    // Four notes inside the sub-block give five ranges: 0+37, 37+64, 101+232, 333+176 and 509+3.
    ASSERT_EQ (processor->ranges.size(), 5u);
    for (const auto& r : processor->ranges)
    {
        // A range starting at first is expected to see start + bpm * first / (60 * sampleRate),
        // e.g. first 101 gives 1234.5678 + 133.7 * 101 / 2646000, about 1234.5729.
        EXPECT_NEAR (r.ppq, 1234.5678 + 133.7 * r.first / (60.0 * 44100.0), 1e-9) << r.first;
        EXPECT_NEAR (r.seconds, 3.3 + r.first / 44100.0, 1e-12) << r.first;
    }
    // Exact equality: after the sub-block, the transport must hold its saved start values again,
    // not values worked back from the end.
    EXPECT_EQ (tables.ppqPosition, 1234.5678);
    EXPECT_EQ (tables.timeInSeconds, 3.3);
}

TEST (NotesBaseTransport, NotesDoNotMoveTheBlockLoopsTransport)
{
    // The same blocks with and without notes end with bit-identical positions.
    NotesTestProcessor withNotes, withoutNotes;
    // Both processors start from the same sample rate and the same transport, so any later
    // difference comes from the notes.
    for (auto* p : {&withNotes, &withoutNotes})
    {
        p->prepareToPlay (44100.0, 512);
        p->tables->ppqPosition = 3.7;
        p->tables->timeInSeconds = 0.3;
    }

    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer (2, 1000);
        buffer.clear();
        // Every note lies inside the 1000-sample block (the highest is 517 + 13 * 19 = 764,
        // besides 999), so none of them is carried over.
        auto notes = makeMidi ({noteOn (7 * block + 1, 60), noteOff (333 + block, 60),
                                noteOn (517 + 13 * block, 61), noteOn (999, 62)});
        juce::MidiBuffer none;
        withNotes.processBlock (buffer, notes);
        // The same buffer is passed to both processors; neither has a voice, so the audio plays no
        // part.
        withoutNotes.processBlock (buffer, none);
    }
    EXPECT_GT (withNotes.beginCalls, withoutNotes.beginCalls); // the notes did cut the sub-blocks
    EXPECT_EQ (withNotes.tables->ppqPosition, withoutNotes.tables->ppqPosition);
    EXPECT_EQ (withNotes.tables->timeInSeconds, withoutNotes.tables->timeInSeconds);
}

// ---- sub-processor and voices --------------------------------------------------------------

TEST_F (NotesFixture, ScopeCapturesAroundEveryRangeAndRestartsBeforeTheVoice)
{
    processor->installScope();
    processBlock (512, {noteOn (0, 60), noteOn (100, 61), noteOff (200, 61)});
    // Each range is bracketed by in and out captures. At a note-on, the feed's "S" comes before
    // the voice's noteOn, while the note-off at 200 brings no "S".
    EXPECT_EQ (processor->log, (CallLog{"in0+0", "R0+0", "out0+0", "S", "on60v100", "in0+100", "R0+100",
                                        "out0+100", "S", "on61v100", "in100+100", "R100+100", "out100+100",
                                        "off", "in200+312", "R200+312", "out200+312"}));
}

TEST_F (NotesFixture, FinishedVoiceIsDroppedAndTheNextOneHearsTheNotes)
{
    // The second voice is registered after the fixture's voice and is named "B:", so its log
    // entries can be told apart.
    RecordingVoice second (*processor, processor->log, "B:");
    processor->addVoice (&second);
    voice->finished = true;

    processBlock (512, {noteOn (100, 60)});
    // Both voices render the first range, which is why R0+100 appears twice. At the note, the
    // finished first voice is dropped, and only B gets the note and renders the rest.
    EXPECT_EQ (processor->log, (CallLog{"R0+100", "R0+100", "B:on60v100", "R100+412"}));
    ASSERT_EQ (processor->getSoundingVoices().size(), 1u);
    EXPECT_EQ (processor->getSoundingVoices().front(), &second);
}

TEST (NotesBaseMixin, SubProcessorSharesTheOwnersBlocksAndDispatcher)
{
    NotesTestProcessor owner;
    CallLog log;
    RecordingScope scope (owner, log);
    // A sub-processor built on an owner takes the owner's parent link, store, tables and
    // dispatcher, instead of having its own.
    EXPECT_EQ (scope.owner, &owner);
    EXPECT_EQ (scope.parent, static_cast<AudioNode*> (&owner));
    EXPECT_EQ (scope.store, owner.store);
    EXPECT_EQ (scope.tables, owner.tables);
    EXPECT_EQ (scope.responderDispatcher, &owner.getDispatcher());
    EXPECT_EQ (scope.posterDispatcher, &owner.getDispatcher());

    // The hooks it does not override answer their defaults.
    AudioProcessorMixin& plain = scope;
    // These are the base mixin's answers for hooks that RecordingScope leaves as they are.
    EXPECT_TRUE (plain.isMidiInputClosed());
    EXPECT_EQ (plain.getTrace (3), nullptr);
    EXPECT_EQ (plain.getWavePoints(), nullptr);
    EXPECT_TRUE (plain.getInputPortNames().isEmpty());
}

// ---- the fixed queue ---------------------------------------------------------------------

TEST_F (NotesFixture, FullQueueDropsNewEventsAndKeepsTheRest)
{
    constexpr int capacity = NoteEventQueue::kCapacity;
    std::vector<MidiBytes> messages;
    // There are 76 more note-ons than the queue holds, at positions 0, 1, 2 and so on. Each has
    // note i % 128 and velocity 1 + i % 127, so the order in which they are heard can be checked.
    for (int i = 0; i < capacity + 76; ++i)
        messages.push_back (noteOn (i, i % 128, 1 + i % 127));

    juce::AudioBuffer<float> buffer (2, 512);
    auto midi = makeMidi (messages);
    processor->processMidi (midi);
    // Queueing alone stops at the capacity; the 76 extra events are not held anywhere.
    EXPECT_EQ (processor->getQueuedNoteCount(), capacity);

    processor->log.clear();
    // Runs enough 512-sample sub-blocks to play out every queued event; the test checks that the
    // queue ends empty.
    for (int offset = 0; offset < capacity + 512; offset += 512)
        processor->renderSubBlock (buffer, midi, 0, 512);

    int notes = 0;
    for (const auto& entry : processor->log)
    {
        // A prefix test: only the voice's note-on entries are counted, and range entries are
        // skipped.
        if (entry.rfind ("on", 0) != 0)
            continue;
        // The n-th note heard must be the n-th event queued, so the first capacity events survive
        // in their order.
        EXPECT_EQ (entry, "on" + std::to_string (notes % 128) + "v" + std::to_string (1 + notes % 127));
        ++notes;
    }
    EXPECT_EQ (notes, capacity); // the events past the capacity were dropped, in order
    EXPECT_EQ (processor->getQueuedNoteCount(), 0);
}

TEST (NoteEventQueue, StaysInStableOrderAcrossTheRingsWrap)
{
    NoteEventQueue queue;
    constexpr int capacity = NoteEventQueue::kCapacity;
    // Move the ring's start near its end so that the next inserts wrap.
    for (int i = 0; i < capacity - 3; ++i)
        ASSERT_TRUE (queue.push ({i, 0, NoteEventKind::NoteOn, 1}));
    // After these pushes and pops the ring's start lies three slots before its end, so the seventh
    // insert below wraps round.
    for (int i = 0; i < capacity - 3; ++i)
        queue.popFront();
    ASSERT_TRUE (queue.isEmpty());

    // Inserted out of position order; the note number tells the insertion order.
    const int positions[] = {50, 10, 50, 30, 10, 70, 50};
    for (int n = 0; n < 7; ++n)
        ASSERT_TRUE (queue.push ({positions[n], n, NoteEventKind::NoteOn, 1}));

    // The order is by position, and equal positions keep the order of insertion: 10 gives 1 and 4,
    // 30 gives 3, 50 gives 0, 2 and 6, and 70 gives 5.
    const int expectedNotes[] = {1, 4, 3, 0, 2, 6, 5};
    ASSERT_EQ (queue.size(), 7);
    for (int n : expectedNotes)
    {
        EXPECT_EQ (queue.front().note, n);
        queue.popFront();
    }

    // The positions fall from capacity to 1, so each insert goes to the front. The full queue must
    // then refuse a push and still be sorted by position.
    for (int i = 0; i < capacity; ++i)
        ASSERT_TRUE (queue.push ({capacity - i, i, NoteEventKind::NoteOff, 0}));
    EXPECT_FALSE (queue.push ({0, 0, NoteEventKind::NoteOn, 1}));
    EXPECT_EQ (queue.size(), capacity);
    for (int i = 1; i < capacity; ++i)
        EXPECT_LE (queue[i - 1].position, queue[i].position);
}

} // namespace
} // namespace tw::test
