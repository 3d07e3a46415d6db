/*
 * Gives every widget its event-bus link, its hint and, for parameter widgets, value delivery and
 * MIDI learn. setTip creates one TipClient per control and registers it as a mouse listener on the
 * component and all its children; the client posts ShowHint with its text on enter and an empty
 * one on exit. AudioControl hands values to its listener, sends user steps to the processor, and
 * attaches a MidiMapClient the same way, as a nested mouse listener with its own subscriptions.
 */
#include "editor/widgets/Control.h"

#include "core/processor/AudioProcessorBase.h"
#include "editor/widgets/AudioEditorBase.h"
#include "editor/widgets/MidiMapClient.h"

namespace tw
{

// ---- Control ------------------------------------------------------------------------------

Control::Control (ControlEditor& editor, juce::Component* ownComponent)
    : EventHandler (editor.getGuiDispatcher()), controlEditor (editor), component (ownComponent),
      componentLookedUp (ownComponent != nullptr)
{
}

Control::~Control()
{
    // Where the component is still there (it is destroyed after this part), it must not keep
    // calling a listener that is gone.
    if (auto* target = tipClientTarget.getComponent())
        target->removeMouseListener (tipClient.get());
}

juce::Component* Control::getComponent()
{
    // The cast finds the component only when the most derived object also is one; its result, null
    // too, is cached, so later calls do not cast again.
    if (!componentLookedUp)
    {
        component = dynamic_cast<juce::Component*> (this);
        componentLookedUp = true;
    }
    return component;
}

void Control::setTip (const juce::String& hint)
{
    // Once a client exists, every later hint, an empty one too, only replaces its text; an empty
    // text then makes enter and exit post nothing.
    if (tipClient == nullptr)
    {
        auto* target = getComponent();
        if (hint.isEmpty() || target == nullptr)
            return;
        tipClient = std::make_unique<TipClient> (*posterDispatcher, *target);
        // The true makes the listener hear every nested child too, which is why speaksFor must
        // filter.
        target->addMouseListener (tipClient.get(), true);
        tipClientTarget = target;
    }
    tipClient->setText (hint);
}

// ---- TipClient ----------------------------------------------------------------------------

TipClient::TipClient (EventDispatcher& dispatcher, juce::Component& ownComponent)
    : EventPoster (dispatcher), component (ownComponent)
{
}

bool TipClient::speaksFor (const juce::Component* eventComponent) const
{
    // Walks up from the event's component and stops at ours; meeting a control that has a tip
    // client of its own means that control posts instead. If the walk reaches null without meeting
    // ours, the result is still true.
    for (auto* c = eventComponent; c != nullptr && c != &component; c = c->getParentComponent())
        if (auto* control = dynamic_cast<const Control*> (c);
            control != nullptr && control->getTipClient() != nullptr)
            return false;
    return true;
}

void TipClient::setText (const juce::String& newText)
{
    // An unchanged text posts nothing.
    if (newText == text)
        return;
    text = newText;
    // The hint line shows the hint of what the pointer rests on.
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
    // Posts only while the pointer is over our component or a child and no nearer control holds a
    // hint.
    if (under != nullptr && (under == &component || component.isParentOf (under)) && speaksFor (under))
        post (StringEvent (EventId::ShowHint, text), true);
}

void TipClient::mouseEnter (const juce::MouseEvent& e)
{
    if (text.isNotEmpty() && speaksFor (e.eventComponent))
        post (StringEvent (EventId::ShowHint, text), true);
}

void TipClient::mouseExit (const juce::MouseEvent& e)
{
    // Posting nothing for an empty text keeps a silent widget from clearing the hint line.
    if (text.isNotEmpty() && speaksFor (e.eventComponent))
        post (StringEvent (EventId::ShowHint, {}), true);
}

// ---- AudioControl -------------------------------------------------------------------------

AudioControl::AudioControl (AudioEditorBase& owner, int index, AudioControlListener* valueListener,
                            juce::Component* ownComponent)
    : Control (owner, ownComponent), editor (owner), parameterIndex (index), listener (valueListener)
{
}

AudioControl::~AudioControl()
{
    // The binding goes first, then the MIDI client's listener and subscriptions.
    editor.unbindControl (*this);
    removeMidiMapClient();
}

void AudioControl::setValue (float value)
{
    if (listener != nullptr)
        listener->controlValueChanged (value);
}

void AudioControl::setStep (int step)
{
    if (listener != nullptr)
        listener->controlStepChanged (step);
}

void AudioControl::valueChanged (int, float value)
{
    setValue (value);
}

void AudioControl::stepChanged (int, int step)
{
    setStep (step);
}

void AudioControl::sendStepFromGui (int step)
{
    // Indices outside the parameter range, -1 included, send nothing.
    if (parameterIndex < 0 || parameterIndex >= kNumParameters)
        return;
    auto& processor = editor.getAudioProcessor();
    // The cache is written before the bound controls are told, and the processor write sits
    // between the gesture's begin and end.
    processor.getEditorCache().setStep (parameterIndex, step);
    editor.notifyStepChanged (parameterIndex, step);
    editor.beginParameterGesture (parameterIndex);
    processor.setParameterStepFromGui (parameterIndex, step, true);
    editor.endParameterGesture (parameterIndex);
}

void AudioControl::removeMidiMapClient()
{
    // The safe pointer is null when the component is already gone, so no removal is tried on it.
    if (auto* target = midiMapClientTarget.getComponent())
        target->removeMouseListener (midiMapClient.get());
    midiMapClient.reset(); // its subscriptions end with it
}

AudioControl& AudioControl::attachMidiMapClient()
{
    removeMidiMapClient();

    auto* target = getComponent();
    // With a null target the client is still created and subscribed but hears no mouse events.
    midiMapClient = std::make_unique<MidiMapClient> (getControlEditor(), target, parameterIndex);
    if (target != nullptr)
    {
        target->addMouseListener (midiMapClient.get(), true);
        midiMapClientTarget = target;
    }
    for (auto id :
         {EventId::MidiLearnOn, EventId::MidiLearnOff, EventId::MidiLearnCaptured,
          EventId::MidiAssignmentRemoved, EventId::MidiAssignmentExists, EventId::MidiLearnDeselectAll})
        midiMapClient->subscribe (id);
    return *this;
}

} // namespace tw
