#include "core/midi/MidiPortsProcessor.h"

#include "core/processor/AudioProcessorNotesBase.h"
#include "nodes/ParameterLayout.h"
#include "nodes/ParameterStore.h"

namespace tw
{

// ---- the system's MIDI inputs -------------------------------------------------------------

namespace
{

class SystemMidiInputPort : public MidiInputPort
{
public:
    explicit SystemMidiInputPort (std::unique_ptr<juce::MidiInput> openedDevice)
        : device (std::move (openedDevice))
    {
    }

    void start() override { device->start(); }
    void stop() override { device->stop(); }

private:
    std::unique_ptr<juce::MidiInput> device;
};

std::unique_ptr<MidiInputBackend> makeSystemBackend()
{
    return std::make_unique<SystemMidiInputBackend>();
}

std::atomic<MidiPortsProcessor::BackendFactory> backendFactory{&makeSystemBackend};

// How often the message thread looks for a port change asked for on another thread.
constexpr int kPortChangePollMs = 50;

// Room for the messages of a busy block, so that the MIDI thread rarely has to grow a buffer.
constexpr size_t kReservedMidiBytes = 4096;

} // namespace

namespace
{
bool systemHasMidiSequencer()
{
    return juce::File ("/dev/snd/seq").exists();
}
} // namespace

juce::Array<juce::MidiDeviceInfo> SystemMidiInputBackend::getDevices()
{
    if (!systemHasMidiSequencer())
        return {};
    return juce::MidiInput::getAvailableDevices();
}

std::unique_ptr<MidiInputPort> SystemMidiInputBackend::open (const juce::String& identifier,
                                                             juce::MidiInputCallback& callback)
{
    if (!systemHasMidiSequencer())
        return nullptr;
    auto device = juce::MidiInput::openDevice (identifier, &callback);
    if (device == nullptr)
        return nullptr;
    return std::make_unique<SystemMidiInputPort> (std::move (device));
}

// ---- the double buffer ----------------------------------------------------------------------

MidiInputCallback::MidiInputCallback()
{
    buffers[0].ensureSize (kReservedMidiBytes);
    buffers[1].ensureSize (kReservedMidiBytes);
}

void MidiInputCallback::handleIncomingMidiMessage (juce::MidiInput*, const juce::MidiMessage& message)
{
    const int numBytes = message.getRawDataSize();
    if (numBytes <= 0)
        return;

    const int filter = channelFilter.load (std::memory_order_relaxed);
    if (filter != 0)
    {
        const int status = message.getRawData()[0];
        const int channel = status >= 0xf0 ? 0 : (status & 0x0f) + 1;
        if (channel != filter)
            return;
    }

    const juce::SpinLock::ScopedLockType hold (lock);
    writeBuffer->addEvent (message.getRawData(), numBytes, 0);
}

bool MidiInputCallback::handOver (const juce::MidiBuffer& hostMidi, juce::MidiBuffer& merged)
{
    juce::MidiBuffer* retired = nullptr;
    {
        const juce::SpinLock::ScopedTryLockType hold (lock);
        if (!hold.isLocked())
            return false;

        retired = writeBuffer;
        juce::MidiBuffer* next = (writeBuffer == &buffers[0]) ? &buffers[1] : &buffers[0];
        next->clear();
        writeBuffer = next;
    }

    // The MIDI thread now appends to the other buffer; this one is only read here, and emptied
    // at the next hand-over, under the lock.
    if (retired->isEmpty())
        return false;

    // Host events that alone fill the room are read as they are; the port's batch is dropped.
    const int hostBytes = hostMidi.data.size();
    if (hostBytes > kBlockMidiBytes)
        return false;

    // The host's events keep their bytes and order; the port's go in at sample 0, after the host's
    // events there. Clearing keeps the reserved storage.
    merged.clear();
    merged.data.addArray (hostMidi.data.getRawDataPointer(), hostBytes);
    constexpr int eventHeaderBytes = (int)(sizeof (int32_t) + sizeof (uint16_t));
    for (const auto metadata : *retired)
    {
        if (merged.data.size() + eventHeaderBytes + metadata.numBytes > kBlockMidiBytes)
            break;
        merged.addEvent (metadata.data, metadata.numBytes, 0);
    }
    return true;
}

void MidiInputCallback::discardPending()
{
    const juce::SpinLock::ScopedLockType hold (lock);
    writeBuffer->clear();
}

// ---- the processor --------------------------------------------------------------------------

void MidiPortsProcessor::setBackendFactory (BackendFactory factory) noexcept
{
    backendFactory.store (factory != nullptr ? factory : &makeSystemBackend);
}

const juce::String& MidiPortsProcessor::cannotOpenMessage()
{
    static const juce::String text ("Error\nCannot open this MIDI port. Please choose another MIDI port.");
    return text;
}

MidiPortsProcessor::MidiPortsProcessor (AudioProcessorNotesBase& owningProcessor)
    : AudioProcessorMixin (owningProcessor), backend (backendFactory.load()()),
      inputCallback (std::make_unique<MidiInputCallback>()),
      portTimer (owningProcessor.getCallbackGate(), [this] { applyPendingPortChange(); })
{
    blockMidi.ensureSize ((size_t)MidiInputCallback::kBlockMidiBytes);
    portTimer.setPace (AudioProcessorBase::kSleepingTimerMs, [this, owner = &owningProcessor]
                       { return owner->keepsTimersQuick() || hasPendingPortChange(); });
    portTimer.startTimer (kPortChangePollMs);
}

const juce::Array<juce::MidiDeviceInfo>& MidiPortsProcessor::devices()
{
    if (!inputPortsListed)
    {
        inputPortsListed = true;
        if (backend != nullptr)
            inputPorts = backend->getDevices();
        inputPorts.removeRange (kMaxInputPorts, inputPorts.size());
    }
    return inputPorts;
}

MidiPortsProcessor::~MidiPortsProcessor()
{
    portTimer.stopTimer();
    closePort();
    // The callback goes with the members, after the port.
}

juce::MidiBuffer& MidiPortsProcessor::processMidiIn (juce::MidiBuffer& hostMidi)
{
    if (!portOpen.load (std::memory_order_acquire))
        return hostMidi;
    return inputCallback->handOver (hostMidi, blockMidi) ? blockMidi : hostMidi;
}

void MidiPortsProcessor::processMidiOut (juce::AudioBuffer<float>&, juce::MidiBuffer& midi)
{
    // The plug-in sends no MIDI: the port's messages must not travel on with the block.
    if (portOpen.load (std::memory_order_acquire))
        midi.clear();
}

void MidiPortsProcessor::parameterStepChanged (int index, int step)
{
    switch (index)
    {
    case ParameterIndices::midiIn:
        requestedStep.store (step, std::memory_order_relaxed);
        portChangePending.store (true, std::memory_order_release);
        break;

    case ParameterIndices::midiInChannel:
        inputCallback->setChannelFilter (step);
        break;

    case ParameterIndices::midiInOctave:
    case ParameterIndices::midiInNote:
        updateNoteFilter();
        break;

    default:
        break;
    }
}

void MidiPortsProcessor::updateNoteFilter()
{
    if (owner == nullptr)
        return;

    const int octave = store->midiInOctave.getStep();
    const int note = store->midiInNote.getStep();
    int trigger = -1;
    if (octave != 0)
    {
        trigger = 12 * (octave - 1) + note;
        if (trigger > 127)
            trigger = -1;
    }
    owner->setNoteFilter (trigger);
}

void MidiPortsProcessor::registerInputParameters()
{
    if (owner == nullptr)
        return;

    store->midiIn = std::make_unique<ParameterRecord> (kInputPortSteps);
    owner->registerRecord (*store->midiIn, "Midi In");
    owner->registerRecord (store->midiInChannel, "Midi In Channel");
    owner->registerRecord (store->midiInOctave, "Midi In Octave");
    owner->registerRecord (store->midiInNote, "Midi In Note");
}

juce::StringArray MidiPortsProcessor::getInputPortNames()
{
    juce::StringArray names;
    for (const auto& port : devices())
        names.add (port.name);
    return names;
}

void MidiPortsProcessor::closePort()
{
    if (input == nullptr)
        return;

    portOpen.store (false, std::memory_order_release);
    input->stop();
    input.reset();
    openStep = 0;
}

void MidiPortsProcessor::applyPendingPortChange()
{
    if (!portChangePending.exchange (false, std::memory_order_acq_rel))
        return;

    const int step = requestedStep.load (std::memory_order_relaxed);
    if (input != nullptr && step == openStep)
        return;

    // The old port must be gone entirely before another one opens, or the new one stays silent.
    closePort();
    if (step <= 0)
        return;

    // Its messages are stale once another port is chosen.
    inputCallback->discardPending();

    if (step <= devices().size() && backend != nullptr)
        input = backend->open (inputPorts.getReference (step - 1).identifier, *inputCallback);

    if (input == nullptr)
    {
        post (StringEvent (EventId::ShowMessage, cannotOpenMessage()));
        return;
    }

    openStep = step;
    input->start();
    portOpen.store (true, std::memory_order_release);
}

} // namespace tw
