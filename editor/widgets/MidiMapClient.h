#pragma once

#include "core/events/EventHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

class ControlEditor;

// A control's part in MIDI learn: it listens to the control's mouse events and to the learn
// events, knows the controller learned for the control's parameter and whether the control is
// the learn target, and says on which side of the control the learn popup opens. Controls get
// one through AudioControl::attachMidiMapClient and read its fields when they draw their learn
// highlight; the editor's MidiLearnDisplay shows the popup.
//
// In learn mode a click on the control makes it the learn target (every other client lets go),
// and a second click on the target lets it go; each is posted as MidiLearnTargetSelected for the
// popup and the processor. Outside learn mode the client ignores the mouse.
//
// Message thread only.
class MidiMapClient : public juce::MouseListener, public EventHandler
{
public:
    // component: the control's component (the one the client listens to), may be null.
    MidiMapClient (ControlEditor& editor, juce::Component* component, int parameterIndex);

    juce::Component* getComponent() const noexcept { return component; }
    int getParameterIndex() const noexcept { return parameterIndex; }

    // The learn events: mode on and off, a controller captured, assigned or removed, and the
    // deselection of every target.
    void handleEvent (const Event& event) override;
    void mouseDown (const juce::MouseEvent& e) override;

    int learnedController = -1; // the controller assigned to the parameter, -1 none
    bool learnMode = false;     // MIDI learn is on
    bool selected = false;      // the control is the learn target
    bool pending = false;       // this client posted the deselect-all now arriving, and skips it
    int popupSide = 8;          // where the learn popup opens: 8 above, 1 left, 2 right

private:
    void repaintComponent();

    juce::Component* component;
    int parameterIndex;
};

} // namespace tw
