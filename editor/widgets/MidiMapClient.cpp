/*
 * Keeps one control's MIDI learn state in step with the learn events it receives, and turns clicks
 * on the control into changes of the learn target. handleEvent updates the learned controller, the
 * learn mode and the selection, which the control reads when it draws. mouseDown posts the
 * deselect-all and target events that every other client and the popup act on.
 */
#include "editor/widgets/MidiMapClient.h"

#include "editor/widgets/ControlEditor.h"

namespace tw
{

MidiMapClient::MidiMapClient (ControlEditor& editor, juce::Component* ownComponent, int index)
    : EventHandler (editor.getGuiDispatcher()), component (ownComponent), parameterIndex (index)
{
}

void MidiMapClient::repaintComponent()
{
    if (component != nullptr)
        component->repaint();
}

void MidiMapClient::handleEvent (const Event& event)
{
    switch (event.id)
    {
    case EventId::MidiLearnCaptured:
        // Only the current target takes a captured controller.
        if (selected)
            learnedController = event.getController();
        break;
    case EventId::MidiAssignmentRemoved:
        // A removal clears the target's controller and also the controller of the client whose
        // parameter it names.
        if (selected || event.getParameterIndex() == parameterIndex)
            learnedController = -1;
        break;
    case EventId::MidiAssignmentExists:
        if (event.getParameterIndex() == parameterIndex)
            learnedController = event.getController();
        break;
    case EventId::MidiLearnOn:
        // Mode changes drop any target, so no outline outlasts them.
        learnMode = true;
        selected = false;
        repaintComponent();
        break;
    case EventId::MidiLearnOff:
        learnMode = false;
        selected = false;
        repaintComponent();
        break;
    case EventId::MidiLearnDeselectAll:
        // The flag is set just before this client posts the deselect-all, so the client skips its
        // own post once while every other target lets go.
        if (pending)
        {
            pending = false; // our own post, made when we became the target
        }
        else if (selected)
        {
            selected = false;
            repaintComponent();
        }
        break;
    default:
        break;
    }
}

void MidiMapClient::mouseDown (const juce::MouseEvent&)
{
    if (!learnMode)
        return;

    const auto side = juce::Justification (popupSide);
    if (selected)
    {
        // A second click on the target lets it go: no target on either side.
        selected = false;
        // selected is cleared before the post, so the client's own deselect-all finds nothing to
        // drop; the -1 values tell receivers that there is no target.
        post (ActionEvent (EventId::MidiLearnDeselectAll), true);
        post (MidiLearnEvent (EventId::MidiLearnTargetSelected, component, side, -1, -1, -1), true);
    }
    else
    {
        pending = true;
        post (ActionEvent (EventId::MidiLearnDeselectAll), true);
        selected = true;
        post (MidiLearnEvent (EventId::MidiLearnTargetSelected, component, side, learnedController, -1,
                              parameterIndex),
              true);
    }
    repaintComponent();
}

} // namespace tw
