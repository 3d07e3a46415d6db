#pragma once

#include "core/processor/AudioProcessorMixin.h"
#include "core/processor/CallbackGate.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

namespace tw
{

// One open MIDI input port. Deleting it closes the port; stop it first.
class MidiInputPort
{
public:
    virtual ~MidiInputPort() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
};

// The operating system's MIDI inputs: the list of devices and the opening of one of them. The
// processor talks to the system only through this, so that tests can stand in their own ports.
class MidiInputBackend
{
public:
    virtual ~MidiInputBackend() = default;
    // The devices present now, each with its name and its stable identifier.
    virtual juce::Array<juce::MidiDeviceInfo> getDevices() = 0;
    // Opens the device with this identifier, sending its messages to the callback; null when the
    // device is gone or the system refuses it. The port is not started yet.
    virtual std::unique_ptr<MidiInputPort> open (const juce::String& identifier,
                                                 juce::MidiInputCallback& callback) = 0;
};

// The framework's MIDI inputs (ALSA on Linux). A system without a MIDI sequencer has no inputs:
// they are listed as none without asking ALSA, which would print an error line.
class SystemMidiInputBackend : public MidiInputBackend
{
public:
    juce::Array<juce::MidiDeviceInfo> getDevices() override;
    std::unique_ptr<MidiInputPort> open (const juce::String& identifier,
                                         juce::MidiInputCallback& callback) override;
};

// Receives the port's messages on the MIDI thread and hands them to the audio thread through two
// buffers: the MIDI thread appends to the write buffer, the audio thread swaps the buffers once
// per block and reads the one just retired. A spin lock guards only the append and the swap; the
// audio thread merely tries it, and when the MIDI thread holds it, the hand-over waits for the
// next block (the messages stay in the write buffer, nothing is lost).
class MidiInputCallback : public juce::MidiInputCallback
{
public:
    MidiInputCallback();
    ~MidiInputCallback() override = default;

    // MIDI thread: drops messages of other channels while a channel filter is set (system
    // messages count as channel 0, so a filter drops them too), appends the rest at sample 0.
    void handleIncomingMidiMessage (juce::MidiInput* source, const juce::MidiMessage& message) override;
    // Partial system-exclusive data is ignored.
    void handlePartialSysexMessage (juce::MidiInput*, const juce::uint8*, int, double) override {}

    // Room for one block's MIDI, host's and port's together, reserved when the processor is built
    // so that merging never allocates on the audio thread: over 7000 three-byte messages, far
    // beyond what a MIDI port delivers in one block.
    static constexpr int kBlockMidiBytes = 65536;

    // Audio thread: takes everything received since the last hand-over and writes the block's
    // MIDI into `merged` (reserved with kBlockMidiBytes): the host's events, then the port's at
    // sample 0 after the host's events there. Returns false, leaving `merged` alone, when nothing
    // arrived or the MIDI thread held the lock (the messages then wait for the next block); the
    // block then reads the host's MIDI. Port messages that do not fit into kBlockMidiBytes beside
    // the host's are dropped rather than grow the buffer.
    bool handOver (const juce::MidiBuffer& hostMidi, juce::MidiBuffer& merged);

    // Message thread, with no port open: forgets messages not yet handed over.
    void discardPending();

    // 0: every message; 1..16: only messages on that channel. Any thread.
    void setChannelFilter (int channel) noexcept { channelFilter.store (channel, std::memory_order_relaxed); }
    int getChannelFilter() const noexcept { return channelFilter.load (std::memory_order_relaxed); }

private:
    juce::MidiBuffer buffers[2];
    juce::MidiBuffer* writeBuffer = &buffers[0];
    juce::SpinLock lock;
    std::atomic<int> channelFilter{1};
};

// Listens to one MIDI input port of the system beside the host's MIDI: registers "Midi In",
// "Midi In Channel", "Midi In Octave" and "Midi In Note", opens the chosen port, merges its
// messages with each block's MIDI at sample 0 (in a buffer of its own, reserved at construction),
// filters them by channel and sets the notes layer's trigger note.
//
// Threads: the port's callback runs on the MIDI thread; processMidiIn/processMidiOut on the audio
// thread; parameterStepChanged on whichever thread applies values. Opening and closing a port
// waits for the MIDI thread, so it never happens in the hook: the hook records the wanted step
// and the message thread (this processor's timer, or applyPendingPortChange) does the switch.
// The system is asked for its devices only when they are needed, never at construction (a host
// builds many instances, and the build step one, that never use a port): the first time the
// editor lists them or a port is to be opened. That list is kept; a port is opened by the
// identifier captured then, so a device list changed meanwhile never opens a different device.
// "Midi In" therefore has a fixed number of steps, one per place in the list up to
// kMaxInputPorts, plus one for none.
class MidiPortsProcessor : public AudioProcessorMixin
{
public:
    static constexpr int kMaxInputPorts = 32;
    static constexpr int kInputPortSteps = kMaxInputPorts + 1;

    // The backend a new processor uses: the system's unless a test installs its own factory
    // (before it builds a processor; null restores the system's).
    using BackendFactory = std::unique_ptr<MidiInputBackend> (*)();
    static void setBackendFactory (BackendFactory factory) noexcept;

    // Message thread. Asks the system nothing; no port is open.
    explicit MidiPortsProcessor (AudioProcessorNotesBase& owningProcessor);
    ~MidiPortsProcessor() override;

    juce::MidiBuffer& processMidiIn (juce::MidiBuffer& hostMidi) override;
    void processMidiOut (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void parameterStepChanged (int index, int step) override;
    void registerInputParameters() override;
    juce::StringArray getInputPortNames() override;
    bool isMidiInputClosed() override { return !portOpen.load (std::memory_order_acquire); }

    // Message thread: carries out the last port change asked for, if any. Stops and deletes the
    // open port completely before the new one is opened and started; a port that cannot be
    // opened posts the error message and leaves no port open.
    void applyPendingPortChange();
    bool hasPendingPortChange() const noexcept { return portChangePending.load (std::memory_order_acquire); }

    // The step of "Midi In" whose port is open, 0 for none.
    int getOpenStep() const noexcept { return openStep; }
    MidiInputCallback& getInputCallback() noexcept { return *inputCallback; }

    // The message shown when a port cannot be opened.
    static const juce::String& cannotOpenMessage();

private:
    void closePort();
    void updateNoteFilter();
    // Message thread: the device list, taken from the system the first time (at most
    // kMaxInputPorts devices).
    const juce::Array<juce::MidiDeviceInfo>& devices();

    std::unique_ptr<MidiInputBackend> backend;
    std::unique_ptr<MidiInputCallback> inputCallback;
    // The block's MIDI while a port delivers: the host's events with the port's merged in.
    juce::MidiBuffer blockMidi;
    juce::Array<juce::MidiDeviceInfo> inputPorts;
    bool inputPortsListed = false;
    std::unique_ptr<MidiInputPort> input;
    int openStep = 0;

    std::atomic<bool> portOpen{false};
    std::atomic<int> requestedStep{0};
    std::atomic<bool> portChangePending{false};
    // Looks for a port change asked for on another thread (message thread, inside the processor's
    // callback gate); goes first.
    GatedTimer portTimer;
};

} // namespace tw
