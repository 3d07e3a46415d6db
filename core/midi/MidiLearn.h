#pragma once

#include "core/events/Event.h"
#include "nodes/ParameterLayout.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace tw
{

class AudioProcessorBase;
class EventPoster;

// Which MIDI controller drives which parameter, and the parameter that the next unassigned
// controller is assigned to while the editor is in learn mode.
//
// The audio thread assigns (processMidi) and the message thread removes (the editor's remove
// button) at the same time, so both maps are fixed arrays of atomics: nothing is allocated or
// locked, and the audio thread never waits. A removal clears an entry only while it still holds
// the assignment being removed, so a removal that arrives after the controller or the parameter
// has been assigned anew leaves the new assignment alone. An assignment counts only while both
// maps agree on it; a half-written pair left by a race is ignored and overwritten later.
class MidiLearn
{
public:
    static constexpr int kNumControllers = 128;

    MidiLearn() noexcept;

    // The learn target: a parameter index, or -1 (no control selected or learn mode off).
    // Anything out of range is taken as -1.
    void setTarget (int parameterIndex) noexcept;
    int getTarget() const noexcept { return learnTarget.load (std::memory_order_acquire); }

    // The parameter a controller drives, or -1.
    int parameterOf (int controller) const noexcept;
    // The controller that drives a parameter, or -1.
    int controllerOf (int parameterIndex) const noexcept;
    int getNumAssignments() const noexcept;

    // Removes the assignment controller -> parameter, each direction only while it still
    // holds exactly that pair. Any thread.
    void remove (int controller, int parameterIndex) noexcept;
    // Empties both maps.
    void clear() noexcept;

    // The processor's handling of the learn events it subscribes to.
    void handleEvent (const Event& event) noexcept;

    // Reads the block's controller messages in order: assigned controllers move their
    // parameters, and in learn mode an unassigned (or foreign) controller is assigned to the
    // target. The buffer is left unchanged. Audio thread.
    void processMidi (const juce::MidiBuffer& midi, AudioProcessorBase& processor);

    // Posts one MidiAssignmentExists per assignment, in ascending parameter order, for an editor
    // that has just been built. Message thread.
    void announceAssignments (const EventPoster& poster) const;

private:
    void processController (int controller, int value, AudioProcessorBase& processor);
    static void moveParameter (AudioProcessorBase& processor, int parameterIndex, int value);

    std::atomic<int32_t> learnTarget{-1};
    std::array<std::atomic<int32_t>, kNumControllers> controllerToParameter;
    std::array<std::atomic<int8_t>, kNumParameters> parameterToController;
};

} // namespace tw
