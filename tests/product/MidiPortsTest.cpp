// The MIDI input port of the product processor, driven through a stand-in for the system's MIDI
// inputs: registration, port switching, the channel filter, the trigger note, and the hand-over of
// the port's messages into the blocks.

#include "core/midi/MidiPortsProcessor.h"
#include "nodes/ParameterLayout.h"
#include "product/ProcessorFixture.h"
#include "support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace tw::test
{
namespace
{

namespace Index = ParameterIndices;

// The system's MIDI inputs as the tests see them. Like ALSA, a port opened while another one
// still exists stays silent: a port must be stopped and deleted before the next one opens.
struct FakeMidiSystem
{
    // Per-identifier state of a port handed out by open. An entry exists from open until the
    // FakePort destructor erases it, so stop alone leaves the entry in place. silent is fixed at
    // open and nothing clears it, so a port opened while any other entry remains never passes a
    // message.
    struct Port
    {
        // The processor's callback given to open; send calls it with a null source.
        juce::MidiInputCallback* callback = nullptr;
        bool started = false;
        bool silent = false;
    };

    // Clears devices, refusals, port entries, the log and the listing count. The fixture calls it
    // before adding devices, and again in TearDown after the processor is gone, so each test and
    // each loop case starts from the same state.
    void reset()
    {
        const std::lock_guard<std::mutex> hold (mutex);
        devices.clear();
        listings = 0;
        refused.clear();
        ports.clear();
        log.clear();
    }

    void addDevice (const juce::String& name, const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> hold (mutex);
        devices.add (juce::MidiDeviceInfo (name, identifier));
    }

    // Simulates unplugging. An entry in ports for that identifier is left alone, but a later open
    // of it is refused because open checks the current device list.
    void removeDevice (const juce::String& identifier)
    {
        const std::lock_guard<std::mutex> hold (mutex);
        devices.removeIf ([&] (const juce::MidiDeviceInfo& d) { return d.identifier == identifier; });
    }

    // The device sends one message; it reaches the processor only through a started, audible port.
    // Returns whether the port passed it on.
    bool send (const juce::String& identifier, const juce::MidiMessage& message)
    {
        // The callback is taken under the lock and called after the lock is released, so the mutex
        // is not held while the processor handles the message.
        juce::MidiInputCallback* target = nullptr;
        {
            const std::lock_guard<std::mutex> hold (mutex);
            auto it = ports.find (identifier);
            // Three reasons to drop: no entry (never opened, or already closed), stopped, or
            // silent.
            if (it == ports.end() || !it->second.started || it->second.silent)
                return false;
            target = it->second.callback;
        }
        target->handleIncomingMidiMessage (nullptr, message);
        return true;
    }

    // Hands back the log and leaves it empty, so each check sees only the entries since the
    // previous take; build uses it to throw away the start-up entries.
    std::vector<juce::String> takeLog()
    {
        const std::lock_guard<std::mutex> hold (mutex);
        return std::exchange (log, {});
    }

    std::mutex mutex;
    juce::Array<juce::MidiDeviceInfo> devices;
    int listings = 0; // how often the device list was asked for
    // Identifiers that open rejects even while they are listed as devices.
    juce::StringArray refused;
    // Keyed by identifier: open creates the entry, start and stop flip started, and the FakePort
    // destructor erases it.
    std::map<juce::String, Port> ports;
    // Entries such as "open id-keys", "refused id-pads", "start", "stop" and "close", in call
    // order.
    std::vector<juce::String> log;
};

// Global because the backend factory is passed as &makeFakeBackend, which takes no arguments, and
// the port and backend classes reach this state directly.
FakeMidiSystem fakeMidi;

// The handle that open returns. Destroying it erases the port's entry and logs "close", so the log
// shows whether the processor stopped a port before deleting it.
class FakePort : public MidiInputPort
{
public:
    explicit FakePort (juce::String id) : identifier (std::move (id)) {}

    ~FakePort() override
    {
        const std::lock_guard<std::mutex> hold (fakeMidi.mutex);
        fakeMidi.ports.erase (identifier);
        fakeMidi.log.push_back ("close " + identifier);
    }

    void start() override
    {
        const std::lock_guard<std::mutex> hold (fakeMidi.mutex);
        fakeMidi.ports[identifier].started = true;
        fakeMidi.log.push_back ("start " + identifier);
    }

    void stop() override
    {
        const std::lock_guard<std::mutex> hold (fakeMidi.mutex);
        fakeMidi.ports[identifier].started = false;
        fakeMidi.log.push_back ("stop " + identifier);
    }

private:
    juce::String identifier;
};

class FakeBackend : public MidiInputBackend
{
public:
    // Counts each call in listings, which the tests use to show that building a processor lists no
    // devices.
    juce::Array<juce::MidiDeviceInfo> getDevices() override
    {
        const std::lock_guard<std::mutex> hold (fakeMidi.mutex);
        ++fakeMidi.listings;
        return fakeMidi.devices;
    }

    // Logs "refused" and returns null when the identifier is not among the current devices or is
    // in refused. Otherwise it stores the callback and marks the port silent if any other entry
    // still exists. For example, opening id-pads while id-keys is still present gives silent ==
    // true, and send to id-pads then returns false.
    std::unique_ptr<MidiInputPort> open (const juce::String& identifier,
                                         juce::MidiInputCallback& callback) override
    {
        const std::lock_guard<std::mutex> hold (fakeMidi.mutex);
        const bool present =
            std::any_of (fakeMidi.devices.begin(), fakeMidi.devices.end(),
                         [&] (const juce::MidiDeviceInfo& d) { return d.identifier == identifier; });
        if (!present || fakeMidi.refused.contains (identifier))
        {
            fakeMidi.log.push_back ("refused " + identifier);
            return nullptr;
        }
        FakeMidiSystem::Port port;
        port.callback = &callback;
        port.silent = !fakeMidi.ports.empty();
        fakeMidi.ports[identifier] = port;
        fakeMidi.log.push_back ("open " + identifier);
        return std::make_unique<FakePort> (identifier);
    }
};

// Given to setBackendFactory; every backend it makes shares fakeMidi.
std::unique_ptr<MidiInputBackend> makeFakeBackend()
{
    return std::make_unique<FakeBackend>();
}

// The product processor with the MIDI that the notes layer reads recorded, block by block.
class MidiRecordingProcessor : public AudioProcessor
{
public:
    // One event as the notes layer got it: raw bytes plus sample position. The defaulted == lets a
    // test compare whole blocks.
    struct Seen
    {
        std::vector<uint8_t> bytes;
        int position;
        bool operator== (const Seen&) const = default;
    };

    // Records one vector per call, so an empty vector marks a block with no MIDI. The buffer is
    // recorded before the base class handles it. blockCount is raised only afterwards, so a waiter
    // that sees it change knows the block's record is complete.
    void processMidi (juce::MidiBuffer& midi) override
    {
        std::vector<Seen> block;
        for (const auto metadata : midi)
            block.push_back ({{metadata.data, metadata.data + metadata.numBytes}, metadata.samplePosition});
        blocks.push_back (std::move (block));
        AudioProcessor::processMidi (midi);
        blockCount.fetch_add (1);
    }

    // Casts the processor's midiPorts member to MidiPortsProcessor to reach its port API.
    MidiPortsProcessor& ports() { return static_cast<MidiPortsProcessor&> (*midiPorts); }

    std::vector<std::vector<Seen>> blocks;
    // Atomic because the MIDI thread of the concurrency test polls it while this thread processes
    // blocks. blocks is read only after that thread is joined.
    std::atomic<int> blockCount{0};
};

using Seen = MidiRecordingProcessor::Seen;

// Builds the expected record of a message; position defaults to 0, where port messages land.
Seen seen (const juce::MidiMessage& message, int position = 0)
{
    const auto* data = message.getRawData();
    return {{data, data + message.getRawDataSize()}, position};
}

class MidiPortsFixture : public ::testing::Test
{
protected:
    // Devices present when the processor is built: "Keys" (id-keys) and "Pads" (id-pads).
    void SetUp() override
    {
        fakeMidi.reset();
        fakeMidi.addDevice ("Keys", "id-keys");
        fakeMidi.addDevice ("Pads", "id-pads");
        build();
    }

    // Undoes build in reverse: recorder, then processor, whose destruction stops and closes its
    // port. The factory and clock are cleared so that a test that makes its own processor gets
    // neither fake.
    void TearDown() override
    {
        recorder.reset();
        processor.reset();
        MidiPortsProcessor::setBackendFactory (nullptr);
        AudioProcessorBase::setMillisecondClock (nullptr);
        fakeMidi.reset();
    }

    // Can be called mid-test to stand for a new instance or a restored session. It destroys any
    // previous processor first, but fakeMidi is not reset, so listings keeps counting.
    void build()
    {
        recorder.reset();
        processor.reset();
        fakeNowMs = 100000;
        // Installed before construction so the new processor uses the fake clock and the fake
        // backend from the start.
        AudioProcessorBase::setMillisecondClock (&fakeClock);
        MidiPortsProcessor::setBackendFactory (&makeFakeBackend);
        processor = std::make_unique<MidiRecordingProcessor>();
        processor->stopTimer();
        // The recorder captures only ShowMessage events, which is how the tests see the error
        // message.
        recorder = std::make_unique<EventRecorder> (processor->getDispatcher(),
                                                    std::initializer_list<EventId>{EventId::ShowMessage});
        ports().applyPendingPortChange(); // what the start program asked for
        // Drops the start-up entries so each test's first takeLog sees only its own actions.
        fakeMidi.takeLog();
    }

    MidiPortsProcessor& ports() { return processor->ports(); }

    // A block of the given host MIDI; returns the host buffer as the host sees it afterwards.
    juce::MidiBuffer processBlock (juce::MidiBuffer hostMidi = {}, int numSamples = 64)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        buffer.clear();
        processor->processBlock (buffer, hostMidi);
        return hostMidi;
    }

    // Sets a step as the editor does; it takes effect at the next block.
    void setStep (int index, int step)
    {
        processor->setParameterStepFromGui (index, step, false);
        processBlock();
    }

    // Chooses a port and lets the message thread carry out the change.
    void choosePort (int step)
    {
        setStep (Index::midiIn, step);
        ports().applyPendingPortChange();
    }

    std::unique_ptr<MidiRecordingProcessor> processor;
    std::unique_ptr<EventRecorder> recorder;
};

TEST_F (MidiPortsFixture, RegistersTheFourParametersWithAFixedChoiceOfPorts)
{
    struct Expected
    {
        int index;
        const char* name;
        int steps;
    };
    // Fixed indices 56 to 59. Channel has 17 steps: step 0 passes every channel and steps 1 to 16
    // pick one channel, as the filter table below shows. Octave and note have 12 steps each.
    const Expected expected[] = {{56, "Midi In", MidiPortsProcessor::kInputPortSteps},
                                 {57, "Midi In Channel", 17},
                                 {58, "Midi In Octave", 12},
                                 {59, "Midi In Note", 12}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.name);
        EXPECT_EQ (processor->getParameterNameAt (e.index), e.name);
        EXPECT_EQ (processor->getParameterNumSteps (e.index), e.steps);
        EXPECT_EQ (processor->getParameterRecord (e.index)->index, e.index);
    }
    // Names come in the system's order. Asking for them opens nothing, so the ports map stays
    // empty.
    EXPECT_EQ (ports().getInputPortNames(), juce::StringArray ({"Keys", "Pads"}));
    EXPECT_TRUE (ports().isMidiInputClosed());
    EXPECT_TRUE (fakeMidi.ports.empty());
}

// A host builds many instances (and the build step one) that never use a port: building one asks
// the system nothing, so a system without MIDI prints nothing either.
TEST_F (MidiPortsFixture, TheDevicesAreListedOnlyWhenTheUserChoosesAPort)
{
    EXPECT_EQ (fakeMidi.listings, 0) << "construction and the start program";
    processBlock();
    ports().applyPendingPortChange();
    EXPECT_EQ (fakeMidi.listings, 0);

    // The editor shows the choice, then a port is chosen: the list is taken once.
    EXPECT_EQ (ports().getInputPortNames(), juce::StringArray ({"Keys", "Pads"}));
    // Asking for the names above took the list once. Opening here reuses that list, so listings
    // stays at 1.
    choosePort (2);
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"open id-pads", "start id-pads"}));
    EXPECT_EQ (fakeMidi.listings, 1);

    // A restored session that names a port lists the devices when it opens it.
    build();
    // A fresh processor has not listed yet; choosing a port without first asking for names makes
    // the open take the list, raising listings to 2.
    EXPECT_EQ (fakeMidi.listings, 1);
    choosePort (1);
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"open id-keys", "start id-keys"}));
    EXPECT_EQ (fakeMidi.listings, 2);
}

TEST_F (MidiPortsFixture, WithNoDeviceAChosenPortCannotOpenAndNothingIsOpened)
{
    fakeMidi.reset();
    // With no devices at all the step count stays kInputPortSteps, so steps saved where there were
    // devices remain valid.
    build();
    EXPECT_EQ (processor->getParameterNumSteps (Index::midiIn), MidiPortsProcessor::kInputPortSteps);
    EXPECT_TRUE (ports().getInputPortNames().isEmpty());

    choosePort (2); // as a session saved where there were devices does

    EXPECT_TRUE (ports().isMidiInputClosed());
    // The log is empty, not even "refused", so open is never called; the user gets a ShowMessage
    // instead.
    EXPECT_TRUE (fakeMidi.takeLog().empty());
    EXPECT_EQ (recorder->ids, (std::vector<EventId>{EventId::ShowMessage}));
}

TEST (MidiPortsSystem, TheSystemsInputsAreListedAndNothingIsOpened)
{
    // A null factory leaves the system's own backend in use, so the expected count follows the
    // real machine, capped at kMaxInputPorts.
    MidiPortsProcessor::setBackendFactory (nullptr);
    MidiRecordingProcessor processor;
    processor.stopTimer();
    EXPECT_EQ (processor.getParameterNumSteps (ParameterIndices::midiIn),
               MidiPortsProcessor::kInputPortSteps);
    // A system without a MIDI sequencer has none (and ALSA is not asked).
    const auto devices = juce::File ("/dev/snd/seq").exists() ? juce::MidiInput::getAvailableDevices()
                                                              : juce::Array<juce::MidiDeviceInfo>();
    EXPECT_EQ (processor.ports().getInputPortNames().size(),
               juce::jmin (devices.size(), MidiPortsProcessor::kMaxInputPorts));
    processor.ports().applyPendingPortChange();
    EXPECT_TRUE (processor.ports().isMidiInputClosed()) << "the start program chooses no port";
}

TEST_F (MidiPortsFixture, TheParameterHookOnlyRecordsThePortTheMessageThreadOpensIt)
{
    // setStep runs the parameter hook inside a block; the hook only marks the change as pending.
    setStep (Index::midiIn, 1);
    EXPECT_TRUE (fakeMidi.takeLog().empty()) << "the audio thread must not open ports";
    EXPECT_TRUE (ports().hasPendingPortChange());

    ports().applyPendingPortChange();
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"open id-keys", "start id-keys"}));
    EXPECT_FALSE (ports().isMidiInputClosed());
    // getOpenStep reports the step whose port is open, here 1 for Keys.
    EXPECT_EQ (ports().getOpenStep(), 1);
}

TEST_F (MidiPortsFixture, TheProcessorsOwnTimerCarriesOutAPortChange)
{
    setStep (Index::midiIn, 2);
    // No explicit applyPendingPortChange here: pumping the message loop, bounded by 2000, lets the
    // processor's own timer open the port.
    EXPECT_TRUE (pumpMessagesUntil ([this] { return !ports().isMidiInputClosed(); }, 2000));
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"open id-pads", "start id-pads"}));
}

TEST_F (MidiPortsFixture, SwitchingPortsClosesTheOldPortBeforeTheNewOneOpens)
{
    choosePort (1);
    fakeMidi.takeLog();

    choosePort (2);
    // Stop and close of the old port come before the new open. In the fake, opening first would
    // leave id-pads silent, and the send below would then fail.
    EXPECT_EQ (fakeMidi.takeLog(),
               (std::vector<juce::String>{"stop id-keys", "close id-keys", "open id-pads", "start id-pads"}));

    const auto noteOn = juce::MidiMessage::noteOn (1, 60, (juce::uint8)100);
    EXPECT_FALSE (fakeMidi.send ("id-keys", noteOn));
    EXPECT_TRUE (fakeMidi.send ("id-pads", noteOn)) << "the new port must not be silent";
    processBlock();
    EXPECT_EQ (processor->blocks.back(), (std::vector<Seen>{seen (noteOn)}));

    choosePort (0);
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"stop id-pads", "close id-pads"}));
    EXPECT_TRUE (ports().isMidiInputClosed());
    EXPECT_EQ (ports().getOpenStep(), 0);
}

TEST_F (MidiPortsFixture, OnlyTheLastRequestBeforeTheMessageThreadRunsCounts)
{
    // Three requests before the message thread runs; only the last one, step 1, is carried out.
    setStep (Index::midiIn, 1);
    setStep (Index::midiIn, 2);
    setStep (Index::midiIn, 1);
    ports().applyPendingPortChange();
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"open id-keys", "start id-keys"}));
    // After the change is applied nothing is left pending, so a second call does nothing.
    ports().applyPendingPortChange();
    EXPECT_TRUE (fakeMidi.takeLog().empty());
}

TEST_F (MidiPortsFixture, APortThatCannotBeOpenedPostsTheMessageAndLeavesNoPortOpen)
{
    struct Case
    {
        const char* what;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"unplugged since the list was taken", [] { fakeMidi.removeDevice ("id-pads"); }},
        {"refused by the system", [] { fakeMidi.refused.add ("id-pads"); }},
    };
    // Each case reruns SetUp and ends with TearDown inside this one test, so every case starts
    // from a fresh fakeMidi and processor. Keys is opened first so the failure also shows the old
    // port being closed.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        SetUp();
        choosePort (1);
        // The change comes after the list was taken, so the processor still offers Pads and tries
        // to open it.
        c.change();
        fakeMidi.takeLog();

        choosePort (2);
        EXPECT_EQ (fakeMidi.takeLog(),
                   (std::vector<juce::String>{"stop id-keys", "close id-keys", "refused id-pads"}));
        ASSERT_EQ (recorder->ids, (std::vector<EventId>{EventId::ShowMessage}));
        EXPECT_EQ (recorder->texts[0], "Error\nCannot open this MIDI port. Please choose another MIDI port.");
        EXPECT_TRUE (ports().isMidiInputClosed());
        EXPECT_EQ (processor->getParameterRecord (Index::midiIn)->getStep(), 2)
            << "the parameter keeps its step";

        juce::MidiBuffer host;
        host.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8)90), 3);
        // Here the host's note stays in the returned buffer, unlike the cleared buffer when a port
        // is open.
        EXPECT_EQ (processBlock (host).getNumEvents(), 1) << "with no port the host's MIDI is left alone";
        TearDown();
    }
}

TEST_F (MidiPortsFixture, APortIsOpenedByTheDeviceTheUserSawListedNotByItsPlaceInTodaysList)
{
    EXPECT_EQ (ports().getInputPortNames(), juce::StringArray ({"Keys", "Pads"}));
    // A device plugged in since takes the first place in the system's list.
    {
        const std::lock_guard<std::mutex> hold (fakeMidi.mutex);
        // Drums now sits first in the system's list, so picking by today's place would give step 2
        // the Keys device.
        fakeMidi.devices.insert (0, juce::MidiDeviceInfo ("Drums", "id-drums"));
    }
    choosePort (2);
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"open id-pads", "start id-pads"}));
    EXPECT_EQ (ports().getInputPortNames(), juce::StringArray ({"Keys", "Pads"}))
        << "the list is never refreshed";
}

TEST_F (MidiPortsFixture, DestroyingTheProcessorStopsAndClosesItsPort)
{
    choosePort (1);
    fakeMidi.takeLog();
    recorder.reset();
    processor.reset();
    // Destruction must stop the port before deleting it, as the log order shows.
    EXPECT_EQ (fakeMidi.takeLog(), (std::vector<juce::String>{"stop id-keys", "close id-keys"}));
    EXPECT_TRUE (fakeMidi.ports.empty());
}

TEST_F (MidiPortsFixture, PortMessagesArriveOnceAtSampleZeroAfterTheHostsEvents)
{
    choosePort (1);
    const auto hostFirst = juce::MidiMessage::controllerEvent (1, 7, 100);
    const auto hostLater = juce::MidiMessage::noteOff (1, 60);
    const auto portA = juce::MidiMessage::noteOn (1, 62, (juce::uint8)80);
    const auto portB = juce::MidiMessage::pitchWheel (1, 9000);
    const auto portC = juce::MidiMessage::noteOff (1, 62);

    // Received while no block runs: all of them wait for the next block.
    ASSERT_TRUE (fakeMidi.send ("id-keys", portA));
    ASSERT_TRUE (fakeMidi.send ("id-keys", portB));
    ASSERT_TRUE (fakeMidi.send ("id-keys", portC));

    juce::MidiBuffer host;
    host.addEvent (hostFirst, 0);
    host.addEvent (hostLater, 10);
    processor->blocks.clear();
    const auto after = processBlock (host);

    ASSERT_EQ (processor->blocks.size(), 1u);
    // Port messages land at sample 0 in arrival order, after the host's sample-0 event and before
    // later host events. For example, a controller at 0 and a note-off at 10 with A, B, C queued
    // give controller, A, B, C, then the note-off at 10.
    EXPECT_EQ (processor->blocks[0], (std::vector<Seen>{seen (hostFirst), seen (portA), seen (portB),
                                                        seen (portC), seen (hostLater, 10)}));
    EXPECT_TRUE (after.isEmpty()) << "with a port open the block's MIDI is cleared at the end";

    processBlock();
    processBlock();
    // Each queued message is delivered once: the following blocks are empty.
    EXPECT_TRUE (processor->blocks[1].empty());
    EXPECT_TRUE (processor->blocks[2].empty());

    ASSERT_TRUE (fakeMidi.send ("id-keys", portA));
    processBlock();
    EXPECT_EQ (processor->blocks[3], (std::vector<Seen>{seen (portA)}));
}

TEST_F (MidiPortsFixture, MessagesOfAPortNoLongerChosenAreNotDeliveredLater)
{
    choosePort (1);
    ASSERT_TRUE (fakeMidi.send ("id-keys", juce::MidiMessage::noteOn (1, 40, (juce::uint8)1)));
    choosePort (0);
    processBlock();

    choosePort (2);
    const auto fresh = juce::MidiMessage::noteOn (1, 41, (juce::uint8)2);
    ASSERT_TRUE (fakeMidi.send ("id-pads", fresh));
    // Blocks are cleared just before the checked block, so the check shows that the old note does
    // not come along with the fresh one.
    processor->blocks.clear();
    processBlock();
    EXPECT_EQ (processor->blocks[0], (std::vector<Seen>{seen (fresh)}));
}

// A channel-filter case: the filter step, a message sent through the Keys port, and whether it
// should reach the block.
struct ChannelCase
{
    int filterStep;
    juce::MidiMessage message;
    bool passes;
};

class MidiPortsChannelFilter : public MidiPortsFixture, public ::testing::WithParamInterface<ChannelCase>
{
};

TEST_P (MidiPortsChannelFilter, PassesOnlyTheChosenChannel)
{
    const auto& c = GetParam();
    setStep (Index::midiInChannel, c.filterStep);
    // The filter is set before the port opens, so it applies to the first message.
    choosePort (1);
    ASSERT_TRUE (fakeMidi.send ("id-keys", c.message));
    processor->blocks.clear();
    processBlock();
    EXPECT_EQ (processor->blocks[0].size(), c.passes ? 1u : 0u);
}

// A payload for the sysex cases; createSysExMessage adds the framing bytes.
const uint8_t sysexBytes[] = {0x7e, 0x7f, 0x06, 0x01};

// Step 0 passes everything, including clock and sysex. Step n passes only messages on channel n
// and drops channel-less messages such as clock and sysex.
INSTANTIATE_TEST_SUITE_P (
    Table, MidiPortsChannelFilter,
    ::testing::Values (ChannelCase{0, juce::MidiMessage::noteOn (1, 60, (juce::uint8)1), true},
                       ChannelCase{0, juce::MidiMessage::noteOn (16, 60, (juce::uint8)1), true},
                       ChannelCase{0, juce::MidiMessage::midiClock(), true},
                       ChannelCase{0, juce::MidiMessage::createSysExMessage (sysexBytes, 4), true},
                       ChannelCase{10, juce::MidiMessage::noteOn (10, 36, (juce::uint8)1), true},
                       ChannelCase{10, juce::MidiMessage::controllerEvent (10, 1, 5), true},
                       ChannelCase{10, juce::MidiMessage::noteOn (9, 36, (juce::uint8)1), false},
                       ChannelCase{10, juce::MidiMessage::noteOn (11, 36, (juce::uint8)1), false},
                       ChannelCase{10, juce::MidiMessage::midiClock(), false},
                       ChannelCase{10, juce::MidiMessage::createSysExMessage (sysexBytes, 4), false},
                       ChannelCase{1, juce::MidiMessage::noteOn (1, 36, (juce::uint8)1), true},
                       ChannelCase{16, juce::MidiMessage::pitchWheel (16, 0), true},
                       ChannelCase{16, juce::MidiMessage::pitchWheel (1, 0), false}));

struct TriggerCase
{
    int octave, note, trigger;
};

// Octave 0 gives -1 for every note. Otherwise the trigger is (octave - 1) * 12 + note: octave 6,
// note 1 gives 61, and octave 11, note 7 gives 127. Octave 11, note 8 would give 128, which is
// past the MIDI range, so it yields -1.
TEST_F (MidiPortsFixture, TriggerNoteFromOctaveAndSemitone)
{
    const TriggerCase cases[] = {
        {0, 0, -1},   {0, 7, -1},   {0, 11, -1}, {1, 0, 0},   {1, 11, 11},  {5, 0, 48},   {6, 1, 61},
        {11, 0, 120}, {11, 7, 127}, {11, 8, -1}, {11, 9, -1}, {11, 10, -1}, {11, 11, -1}, {10, 11, 119},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "octave " << c.octave << " note " << c.note);
        // Either parameter may change last; both orders give the same trigger note.
        setStep (Index::midiInOctave, c.octave);
        setStep (Index::midiInNote, c.note);
        EXPECT_EQ (processor->getNoteFilter(), c.trigger);
        // (x + 1) % 12 always moves each parameter to a different step, for example octave 11 to
        // 0. The values are then restored in the order opposite to the first setting.
        setStep (Index::midiInNote, (c.note + 1) % 12);
        setStep (Index::midiInOctave, (c.octave + 1) % 12);
        setStep (Index::midiInNote, c.note);
        setStep (Index::midiInOctave, c.octave);
        EXPECT_EQ (processor->getNoteFilter(), c.trigger);
    }
}

// The MIDI thread sends while the audio thread processes blocks: every message arrives once, in
// the order sent, whether or not a hand-over found the lock busy.
class ConcurrencyMidiPorts : public MidiPortsFixture
{
};

TEST_F (ConcurrencyMidiPorts, EveryMessageSentDuringProcessingArrivesExactlyOnceInOrder)
{
    // Channel step 0 lets all sixteen channels through, so every message counts.
    setStep (Index::midiInChannel, 0);
    choosePort (1);
    constexpr int kBursts = 200;
    constexpr int kBurstLength = 100;
    // 200 bursts of 100 messages each, 20000 in all.
    constexpr int kMessages = kBursts * kBurstLength;

    // Bursts spread the messages over many hand-overs; each burst races with the blocks.
    std::atomic<bool> sent{false};
    std::thread midiThread (
        [&]
        {
            for (int i = 0; i < kMessages; ++i)
            {
                // At the start of each burst the thread waits until blockCount changes, so bursts
                // begin after some block finished and the messages spread over many hand-overs.
                if (i % kBurstLength == 0)
                {
                    const int seenBlocks = processor->blockCount.load();
                    while (processor->blockCount.load() == seenBlocks)
                        std::this_thread::yield();
                }
                // Message i carries channel 1 + i % 16 and pitch i % 16384, so the check below can
                // tell its place in the order.
                fakeMidi.send ("id-keys", juce::MidiMessage::pitchWheel (1 + (i % 16), i % 16384));
            }
            sent = true;
        });

    processor->blocks.clear();
    // Blocks run until the thread has sent everything; the extra block after join collects what
    // arrived after the loop's last block.
    while (!sent.load())
        processBlock();
    midiThread.join();
    processBlock();

    int expected = 0;
    int blocksWithMessages = 0;
    for (const auto& block : processor->blocks)
    {
        blocksWithMessages += block.empty() ? 0 : 1;
        for (const auto& event : block)
        {
            // Every port message sits at sample 0, and the running counter checks each message
            // against the next expected index.
            ASSERT_EQ (event.position, 0);
            const auto message = juce::MidiMessage (event.bytes.data(), (int)event.bytes.size());
            ASSERT_EQ (message.getChannel(), 1 + (expected % 16));
            ASSERT_EQ (message.getPitchWheelValue(), expected % 16384);
            ++expected;
        }
    }
    EXPECT_EQ (expected, kMessages);
    // More than one block carried messages, so the hand-over happened more than once while
    // messages were still being sent.
    EXPECT_GT (blocksWithMessages, 1);
}

} // namespace
} // namespace tw::test
