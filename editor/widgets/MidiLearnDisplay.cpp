/*
 * Builds the learn popup's remove button and controller label, hides it, and subscribes it to the
 * six learn events that handleEvent then acts on. The events share state: learnMode follows only
 * the MidiLearnOn and MidiLearnOff answers, placeBeside sets the target and hideAndForgetTarget
 * clears it, and showAssignment keeps the last controller and parameter. The remove button names
 * that stored controller and parameter in the MidiAssignmentRemoved event it posts.
 */
#include "editor/widgets/MidiLearnDisplay.h"

#include "common/ProductConstants.h"

#include <ArtworkData.h>

namespace tw
{

MidiLearnDisplay::MidiLearnDisplay (ControlEditor& editor)
    : Control (editor),
      removeButton (std::make_unique<Button> (editor, ArtworkData::MidiLearnRemove_png,
                                              ArtworkData::MidiLearnRemove_pngSize, ButtonStyle::TwoFrames)),
      label (std::make_unique<Label> (1, "Off"))
{
    setSize (kWidth, kHeight);
    setVisible (false);

    removeButton->setTip ("Remove MIDI assignment.");
    removeButton->setTopLeftPosition ((kWidth - removeButton->getWidth()) / 2, 5);
    removeButton->addListener (this);
    addAndMakeVisible (*removeButton);

    label->setColour (juce::Label::textColourId, juce::Colour (0xFF000000));
    label->setJustificationType (juce::Justification::horizontallyCentred);
    // The label starts 5 px below the button, which itself sits 5 px from the top: a 20 px button
    // puts the label at y 30.
    label->setBounds (0, removeButton->getHeight() + 10, kWidth, 14);
    addAndMakeVisible (*label);

    for (auto id :
         {EventId::ToggleMidiLearn, EventId::MidiLearnOn, EventId::MidiLearnOff,
          EventId::MidiLearnTargetSelected, EventId::MidiLearnCaptured, EventId::MidiLearnDeselectAll})
        subscribe (id);
}

MidiLearnDisplay::~MidiLearnDisplay()
{
    removeButton->removeListener (this);
}

void MidiLearnDisplay::hideAndForgetTarget()
{
    setVisible (false);
    target = nullptr;
}

void MidiLearnDisplay::handleEvent (const Event& event)
{
    switch (event.id)
    {
    case EventId::ToggleMidiLearn:
        // The mode itself changes when the answer comes back through the bus.
        post (ActionEvent (learnMode ? EventId::MidiLearnOff : EventId::MidiLearnOn), true);
        break;
    case EventId::MidiLearnOn:
        learnMode = true;
        break;
    case EventId::MidiLearnOff:
        hideAndForgetTarget();
        learnMode = false;
        // The stored pair is reset together with the mode, so a later removal starts from no
        // remembered assignment.
        storedController = 0;
        storedParameter = 0;
        break;
    case EventId::MidiLearnTargetSelected:
        // A second click on the target, or a deselection (no parameter), hides the popup: the
        // deselect-all that comes first has already forgotten the target, so the component
        // alone would not tell.
        if (event.getComponent() == target.getComponent() || event.getComponent() == nullptr ||
            event.getParameterIndex() < 0)
            hideAndForgetTarget();
        else
            placeBeside (*event.getComponent(), event.getJustification());
        // This runs in both branches, so the label follows the event's controller even when the
        // popup is hidden.
        showAssignment (event);
        break;
    case EventId::MidiLearnCaptured:
        showAssignment (event);
        break;
    case EventId::MidiLearnDeselectAll:
        hideAndForgetTarget();
        break;
    default:
        break;
    }
}

void MidiLearnDisplay::showAssignment (const Event& event)
{
    const int controller = event.getController();
    // Any negative controller reads "Off" and zero or above shows its number: -1 gives "Off", 74
    // gives "74".
    label->setText (controller < 0 ? juce::String ("Off") : juce::String (controller),
                    juce::dontSendNotification);
    storedController = controller;
    storedParameter = event.getParameterIndex();
}

void MidiLearnDisplay::placeBeside (juce::Component& newTarget, juce::Justification placement)
{
    target = &newTarget;
    if (auto* parent = getParentComponent())
    {
        // The target's bounds are converted into the parent's coordinates because the popup is
        // placed as the target's sibling there. Without a parent, the popup keeps its position but
        // is still shown.
        const auto t = parent->getLocalArea (&newTarget, newTarget.getLocalBounds());
        const int w = getWidth(), h = getHeight();
        switch (placement.getFlags())
        {
        case juce::Justification::top: // 8: centred above
            // A target at x 100 and 50 wide gives the 30-wide popup x 110, with its bottom edge on
            // the target's top edge.
            setTopLeftPosition (t.getX() + (t.getWidth() - w) / 2, t.getY() - h);
            break;
        case juce::Justification::left: // 1
            setTopLeftPosition (t.getX() - w, t.getY() + (t.getHeight() - h) / 2);
            break;
        case juce::Justification::right: // 2
            setTopLeftPosition (t.getRight(), t.getY() + (t.getHeight() - h) / 2);
            break;
        default:
            break; // any other placement leaves the popup where it is
        }
    }
    toFront (true);
    setVisible (true);
}

void MidiLearnDisplay::buttonClicked (juce::Button*)
{
    label->setText ("Off", juce::dontSendNotification);
    // The label reads "Off" at once, and the event carries the stored controller and parameter
    // with -1 between them.
    post (MidiLearnEvent (EventId::MidiAssignmentRemoved, nullptr, juce::Justification (0), storedController,
                          -1, storedParameter),
          true);
}

void MidiLearnDisplay::paint (juce::Graphics& g)
{
    g.setColour (kAccentColour);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);
}

} // namespace tw
