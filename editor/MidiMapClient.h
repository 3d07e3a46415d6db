#pragma once

#include "core/events/EventHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

class ControlEditor;

// A control's part in MIDI learn: it listens to the control's mouse events and to the learn
// events, knows the controller learned for the control's parameter and whether the control is
// the learn target, and says on which side of the control the learn popup opens. Controls get
// one through AudioControl::attachMidiMapClient; the learn views read and drive it.
//
// Message thread only.
class MidiMapClient : public juce::MouseListener, public EventHandler
{
public:
    // component: the control's component (the one the client listens to), may be null.
    MidiMapClient (ControlEditor& editor, juce::Component* component, int parameterIndex);

    juce::Component* getComponent() const noexcept { return component; }
    int getParameterIndex() const noexcept { return parameterIndex; }

    int learnedController = -1; // the controller assigned to the parameter, -1 none
    bool learnMode = false;     // MIDI learn is on
    bool selected = false;      // the control is the learn target
    bool pending = false;       // a target selection waits for its controller
    int popupSide = 8;          // where the learn popup opens (juce::Justification flags)

private:
    juce::Component* component;
    int parameterIndex;
};

} // namespace tw
