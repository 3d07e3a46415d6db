// The audio thread never allocates: the C allocator of this executable is replaced
// (tests/support/RealtimeCallCounter.cpp) and every heap call that the audio thread makes while the
// processor handles blocks is counted, for the paths that change what the audio thread does: host
// and editor changes, program loads and restored states, notes, an open MIDI input port delivering
// messages, learned controllers, LFO links, an open editor's traces, and the block that the idle
// timer runs while the host does not process.

#include "core/midi/MidiPortsProcessor.h"
#include "core/processor/FixedTempoPlayHead.h"
#include "nodes/ParameterLayout.h"
#include "product/AudioProcessor.h"
#include "support/RealtimeCallCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace tw::test
{
namespace
{

namespace Index = ParameterIndices;

// ---- a MIDI input port the test drives --------------------------------------------------------

juce::MidiInputCallback* openPortCallback = nullptr;

class FakePort : public MidiInputPort
{
public:
    ~FakePort() override { openPortCallback = nullptr; }
    void start() override {}
    void stop() override {}
};

class FakeBackend : public MidiInputBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getDevices() override
    {
        return {juce::MidiDeviceInfo ("Keys", "id-keys")};
    }

    std::unique_ptr<MidiInputPort> open (const juce::String&, juce::MidiInputCallback& callback) override
    {
        openPortCallback = &callback;
        return std::make_unique<FakePort>();
    }
};

std::unique_ptr<MidiInputBackend> makeFakeBackend()
{
    return std::make_unique<FakeBackend>();
}

// ---- the processor, with what the notes layer reads counted -----------------------------------

class CountingProcessor : public AudioProcessor
{
public:
    void processMidi (juce::MidiBuffer& midi) override
    {
        for (const auto metadata : midi)
            if (metadata.numBytes == 3 && (metadata.data[0] & 0xf0) == 0xb0)
                ++controllersSeen;
        AudioProcessor::processMidi (midi);
    }

    MidiPortsProcessor& ports() { return static_cast<MidiPortsProcessor&> (*midiPorts); }

    std::atomic<int> controllersSeen{0};
};

constexpr int kBlockSize = 1100; // more than two sub-blocks, not a multiple of one

class AudioThreadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!ScopedRealtimeCallCounter::isAvailable())
            GTEST_SKIP() << "the sanitizer owns the allocator in this build";
        MidiPortsProcessor::setBackendFactory (&makeFakeBackend);
        processor = std::make_unique<CountingProcessor>();
        processor->stopTimer(); // the test runs the timer's work itself
        processor->setPlayHead (&head);
        processor->prepareToPlay (48000.0, kBlockSize);
    }

    void TearDown() override
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
        processor.reset();
        MidiPortsProcessor::setBackendFactory (nullptr);
    }

    // A host block's MIDI, made before counting starts, as a host makes it.
    using BlockMidi = std::function<void (int block, juce::MidiBuffer&)>;

    // Processes `blocks` host blocks on a thread of its own, as a host's audio thread does, and
    // expects that it made no heap call while processing. betweenBlocks runs on that thread
    // between two blocks, uncounted (a host's other threads acting meanwhile).
    void expectBlocksAllocateNothing (int blocks, const BlockMidi& fillMidi = {},
                                      const std::function<void (int)>& betweenBlocks = {})
    {
        std::vector<juce::MidiBuffer> midi ((size_t)blocks);
        for (int b = 0; b < blocks; ++b)
            if (fillMidi)
                fillMidi (b, midi[(size_t)b]);

        juce::AudioBuffer<float> buffer (2, kBlockSize);
        juce::Random random (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < kBlockSize; ++i)
                buffer.setSample (ch, i, random.nextFloat() - 0.5f);

        int calls = 0;
        std::string where;
        std::thread audio (
            [&]
            {
                for (int b = 0; b < blocks; ++b)
                {
                    if (betweenBlocks)
                        betweenBlocks (b);
                    ScopedRealtimeCallCounter counter;
                    processor->processBlock (buffer, midi[(size_t)b]);
                    counter.stop();
                    if (counter.count() > 0 && calls == 0)
                        where = "block " + std::to_string (b) + ": " + counter.describeFirstCalls();
                    calls += counter.count();
                }
            });
        audio.join();
        EXPECT_EQ (calls, 0) << where;
    }

    // Runs the idle timer's work as the message thread does when no block has been seen, and
    // expects no heap call.
    void expectIdleBlockAllocatesNothing()
    {
        ScopedRealtimeCallCounter counter;
        processor->timerCallback();
        counter.stop();
        EXPECT_EQ (counter.count(), 0) << counter.describeFirstCalls();
    }

    static void addNotes (int block, juce::MidiBuffer& midi)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8)100), block * 37 % kBlockSize);
        midi.addEvent (juce::MidiMessage::noteOff (1, 60), (block * 37 + 300) % kBlockSize);
    }

    void openMidiPort()
    {
        processor->setParameterStepFromGui (Index::midiIn, 1, false);
        processor->setParameterStepFromGui (Index::midiInChannel, 0, false); // every channel
        processor->drainParameterRing();
        processor->ports().applyPendingPortChange();
        ASSERT_NE (openPortCallback, nullptr);
        ASSERT_FALSE (processor->ports().isMidiInputClosed());
    }

    // The port's device sends messages (the MIDI thread's part).
    static void sendFromPort (const juce::MidiMessage& message, int times)
    {
        for (int i = 0; i < times; ++i)
            openPortCallback->handleIncomingMidiMessage (nullptr, message);
    }

    // Playing at 133 bpm, two seconds in.
    FixedTempoPlayHead head{133.0, 48000.0, 96000};
    std::unique_ptr<CountingProcessor> processor;
};

TEST_F (AudioThreadTest, HostAndEditorChangesNotesAndWaveEditsAllocateNothing)
{
    // Queued host and editor changes and a wave point change are all applied inside the counted
    // blocks, and a changed wave is rendered there.
    processor->setParameterValueFromGui (5, false, 0.3f);
    processor->setParameter (4, 0.5f);
    processor->setParameterValueFromGui (Index::firstWavePoint + 2, false, 0.5f);
    processor->setParameterValueFromGui (Index::mix, false, 0.75f);
    expectBlocksAllocateNothing (
        20, addNotes,
        [&] (int block) { processor->setParameter (Index::masterPan, 0.1f + 0.01f * (float)block); });
}

TEST_F (AudioThreadTest, ProgramLoadsAndRestoredStatesAllocateNothing)
{
    // The first blocks after a program load apply all 8405 values and render its waves.
    expectBlocksAllocateNothing (2);
    processor->applyProgram (0, false);
    expectBlocksAllocateNothing (20, addNotes);

    // A state saved from another setting, restored as a host restores a session.
    processor->setParameterValueFromGui (Index::filter1Type, false, 0.8f);
    processor->setParameterValueFromGui (Index::firstWavePoint + 1, false, 0.9f);
    expectBlocksAllocateNothing (2);
    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    processor->applyProgram (0, false);
    expectBlocksAllocateNothing (4);
    processor->setStateInformation (saved.getData(), (int)saved.getSize());
    expectBlocksAllocateNothing (20, addNotes);
}

TEST_F (AudioThreadTest, AnOpenMidiPortDeliveringMessagesAllocatesNothing)
{
    openMidiPort();

    // A few messages, then more than the port's own buffers started with, then a stream that the
    // device keeps sending between blocks; the host's own MIDI is merged with each batch.
    const auto controller = juce::MidiMessage::controllerEvent (3, 74, 90);
    sendFromPort (controller, 8);
    expectBlocksAllocateNothing (1, addNotes);
    EXPECT_EQ (processor->controllersSeen.load(), 8);

    sendFromPort (controller, 1000);
    expectBlocksAllocateNothing (1, addNotes);
    EXPECT_EQ (processor->controllersSeen.load(), 1008);

    expectBlocksAllocateNothing (20, addNotes,
                                 [&] (int)
                                 {
                                     sendFromPort (juce::MidiMessage::noteOn (2, 64, (juce::uint8)90), 2);
                                     sendFromPort (controller, 3);
                                 });
    EXPECT_EQ (processor->controllersSeen.load(), 1068);
}

TEST_F (AudioThreadTest, LearnedControllersAllocateNothing)
{
    // Learning assigns on the audio thread; a learned controller moves its parameter, which is
    // held, queued and reported to the host from the message thread later.
    processor->getDispatcher().post (MidiLearnEvent (EventId::MidiLearnTargetSelected, nullptr,
                                                     juce::Justification (0), -1, -1, Index::mix),
                                     false);
    expectBlocksAllocateNothing (1, [] (int, juce::MidiBuffer& midi)
                                 { midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, 64), 5); });
    processor->getDispatcher().post (ActionEvent (EventId::MidiLearnOff), false);
    ASSERT_EQ (processor->getMidiLearn().parameterOf (21), Index::mix);

    expectBlocksAllocateNothing (
        20,
        [] (int block, juce::MidiBuffer& midi)
        {
            for (int i = 0; i < 16; ++i)
                midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (block * 16 + i) % 128), i * 60);
        });
    EXPECT_NE (processor->getParameterValue (Index::mix), 0.75f);

    // The same through an open port.
    openMidiPort();
    expectBlocksAllocateNothing (
        10, {}, [&] (int block) { sendFromPort (juce::MidiMessage::controllerEvent (1, 21, block), 4); });
}

TEST_F (AudioThreadTest, LfoLinkChangesAllocateNothing)
{
    // Links LFO 2 and LFO 3 to LFO 0 the way the LFO panels do; the linked values are carried
    // over in the counted blocks, and every later change of one of them reaches its partners there.
    auto show = [&] (int slot)
    {
        processor->setParameterStepFromGui (Index::visibleModulation, (int)modulationGroupOfSlot (slot),
                                            false);
        processor->drainParameterRing();
    };
    show (0);
    ASSERT_EQ (processor->copyLfo (0), LfoOperationResult::Done);
    show (1);
    ASSERT_EQ (processor->linkLfo (0), LfoOperationResult::Done);
    ASSERT_EQ (processor->linkLfo (1), LfoOperationResult::Done);
    expectBlocksAllocateNothing (3);

    expectBlocksAllocateNothing (
        20, addNotes,
        [&] (int block)
        {
            processor->setParameterValueFromGui (lfoSettingIndex (0, 0, LfoSetting::Speed), false,
                                                 0.02f * (float)block);
            processor->setParameterStepFromGui (wavePointIndex (waveIndexOf (0, 0), block % 40, 0),
                                                100 + block, false);
            processor->setParameter (wavePointIndex (waveIndexOf (2, 1), 3, 1), 0.03f * (float)block);
        });
    EXPECT_FLOAT_EQ (processor->getParameterValue (lfoSettingIndex (1, 1, LfoSetting::Speed)), 0.38f);
}

TEST_F (AudioThreadTest, AnOpenEditorsTracesAllocateNothing)
{
    // With the product's editor open the blocks record the parameter traces, the scope and the
    // wave positions, write the editor's cache and change ring, and pass events on to the editor.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    ASSERT_TRUE (processor->isEditorAttached());
    processor->setParameterValueFromGui (kModulationTargets[0] + 1, false, 0.8f);
    expectBlocksAllocateNothing (20, addNotes,
                                 [&] (int block)
                                 {
                                     processor->setParameterStepFromGui (Index::visibleModulation,
                                                                         block % kNumModulationGroups, false);
                                     processor->setParameter (Index::filter1Type,
                                                              (float)(block % 19) / 19.0f);
                                 });
    processor->editorBeingDeleted (editor.get());
}

TEST_F (AudioThreadTest, TheIdleTimersBlockAllocatesNothing)
{
    // No block seen yet: the timer drains the ring and renders changed waves itself, under the
    // callback lock that the audio thread takes.
    processor->applyProgram (0, false);
    expectIdleBlockAllocatesNothing();
    processor->setParameterValueFromGui (Index::firstWavePoint + 4, false, 0.25f);
    processor->setParameter (Index::masterVolume, 0.3f);
    for (int tick = 0; tick < 10; ++tick)
        expectIdleBlockAllocatesNothing();
}

} // namespace
} // namespace tw::test
