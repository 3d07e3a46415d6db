#include "core/midi/MidiLearn.h"

#include "core/events/EventHandler.h"
#include "core/processor/AudioProcessorBase.h"

namespace tw
{

namespace
{
MidiLearnEvent learnEvent (EventId id, int controller, int value, int parameterIndex) noexcept
{
    return MidiLearnEvent (id, nullptr, juce::Justification (0), controller, value, parameterIndex);
}

bool isController (int controller) noexcept
{
    return controller >= 0 && controller < MidiLearn::kNumControllers;
}

bool isParameter (int parameterIndex) noexcept
{
    return parameterIndex >= 0 && parameterIndex < kNumParameters;
}
} // namespace

MidiLearn::MidiLearn() noexcept
{
    clear();
}

void MidiLearn::setTarget (int parameterIndex) noexcept
{
    learnTarget.store (isParameter (parameterIndex) ? parameterIndex : -1, std::memory_order_release);
}

int MidiLearn::parameterOf (int controller) const noexcept
{
    if (!isController (controller))
        return -1;
    const int p = controllerToParameter[(size_t)controller].load();
    if (!isParameter (p) || parameterToController[(size_t)p].load() != controller)
        return -1;
    return p;
}

int MidiLearn::controllerOf (int parameterIndex) const noexcept
{
    if (!isParameter (parameterIndex))
        return -1;
    const int c = parameterToController[(size_t)parameterIndex].load();
    if (!isController (c) || controllerToParameter[(size_t)c].load() != parameterIndex)
        return -1;
    return c;
}

int MidiLearn::getNumAssignments() const noexcept
{
    int count = 0;
    for (int c = 0; c < kNumControllers; ++c)
        if (parameterOf (c) >= 0)
            ++count;
    return count;
}

void MidiLearn::remove (int controller, int parameterIndex) noexcept
{
    if (!isController (controller) || !isParameter (parameterIndex))
        return;
    int32_t expectedParameter = parameterIndex;
    controllerToParameter[(size_t)controller].compare_exchange_strong (expectedParameter, -1);
    int8_t expectedController = (int8_t)controller;
    parameterToController[(size_t)parameterIndex].compare_exchange_strong (expectedController, (int8_t)-1);
}

void MidiLearn::clear() noexcept
{
    learnTarget.store (-1);
    for (auto& p : controllerToParameter)
        p.store (-1);
    for (auto& c : parameterToController)
        c.store (-1);
}

void MidiLearn::handleEvent (const Event& event) noexcept
{
    switch (event.id)
    {
    case EventId::MidiLearnTargetSelected:
        if (event.kind == EventKind::MidiLearn)
            setTarget (event.getParameterIndex());
        break;
    case EventId::MidiLearnOff:
        setTarget (-1);
        break;
    case EventId::MidiAssignmentRemoved:
        if (event.kind == EventKind::MidiLearn)
            remove (event.getController(), event.getParameterIndex());
        break;
    default:
        break;
    }
}

void MidiLearn::processMidi (const juce::MidiBuffer& midi, AudioProcessorBase& processor)
{
    for (const auto metadata : midi)
    {
        if (metadata.numBytes <= 0 || (metadata.data[0] & 0xf0) != 0xb0)
            continue;
        // A controller message has two data bytes below 0x80; anything else is malformed and is
        // not read past its end.
        if (metadata.numBytes < 3 || ((metadata.data[1] | metadata.data[2]) & 0x80) != 0)
            continue;
        processController (metadata.data[1], metadata.data[2], processor);
    }
}

void MidiLearn::processController (int controller, int value, AudioProcessorBase& processor)
{
    const int target = learnTarget.load (std::memory_order_acquire);
    const int assigned = parameterOf (controller);

    // An assigned controller keeps working in learn mode while its own parameter or no
    // parameter is the target.
    if (assigned >= 0 && (target == assigned || target == -1))
    {
        moveParameter (processor, assigned, value);
        return;
    }

    if (target < 0)
        return;

    // The target gives up the controller it had.
    if (const int previous = controllerOf (target); previous >= 0)
    {
        remove (previous, target);
        processor.post (learnEvent (EventId::MidiAssignmentRemoved, previous, -1, target));
    }

    // The controller leaves the parameter it drove.
    if (assigned >= 0)
    {
        remove (controller, assigned);
        processor.post (learnEvent (EventId::MidiAssignmentRemoved, controller, -1, assigned));
    }

    controllerToParameter[(size_t)controller].store (target);
    parameterToController[(size_t)target].store ((int8_t)controller);

    moveParameter (processor, target, value);
    processor.post (learnEvent (EventId::MidiLearnCaptured, controller, value, target));
}

void MidiLearn::moveParameter (AudioProcessorBase& processor, int parameterIndex, int value)
{
    // Held against host automation and queued like an editor change. The host records it from
    // the message thread: telling it takes the framework's listener locks, and so does asking the
    // framework which thread this is, so the audio thread marks the parameter instead.
    processor.setParameterValueFromGui (parameterIndex, false, (float)value / 127.0f);
    processor.notifyHostLater (parameterIndex);
}

void MidiLearn::announceAssignments (const EventPoster& poster) const
{
    for (int p = 0; p < kNumParameters; ++p)
        if (const int c = controllerOf (p); c >= 0)
            poster.post (learnEvent (EventId::MidiAssignmentExists, c, -1, p));
}

} // namespace tw
