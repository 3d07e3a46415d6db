#pragma once

#include "core/events/EventHandler.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace tw
{

class AudioEditorBase;
class ControlEditor;
class MidiMapClient;
class TipClient;

// Every widget of the editor is a juce::Component and, beside it, a Control: a participant of
// the editor's event bus (it subscribes with and posts to the editor's dispatcher) that can carry
// a hint text. The hint reaches the footer's hint line through a TipClient while the mouse is over
// the widget. Subscriptions end when the control is destroyed.
//
// Message thread only.
class Control : public EventHandler
{
public:
    // component: the widget's own component; null finds it (once, when first needed) as the
    // object this Control is part of.
    explicit Control (ControlEditor& editor, juce::Component* component = nullptr);
    ~Control() override;

    // Sets the hint shown while the mouse is over the widget or any of its children. An empty
    // hint creates nothing; an empty hint on a widget that had one keeps it silent.
    void setTip (const juce::String& hint);

    // The widget's component, or null when this Control is no component's part.
    juce::Component* getComponent();

    TipClient* getTipClient() const noexcept { return tipClient.get(); }
    ControlEditor& getControlEditor() const noexcept { return controlEditor; }

private:
    ControlEditor& controlEditor;
    juce::Component* component;
    bool componentLookedUp = false;
    std::unique_ptr<TipClient> tipClient;
    // Where the tip client listens; cleared by the framework when that component goes first.
    juce::Component::SafePointer<juce::Component> tipClientTarget;

    JUCE_DECLARE_NON_COPYABLE (Control)
};

// Turns the mouse entering or leaving a control into a text for the hint line. It listens to
// the control's component and all of its children; a child that is a control with a hint of its
// own speaks for itself, so nested hints never talk over each other.
class TipClient : public juce::MouseListener, public EventPoster
{
public:
    TipClient (EventDispatcher& dispatcher, juce::Component& component);

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;

    // A hint that changes while the pointer rests on the component shows at once (an emptied
    // one leaves the hint line empty), not when the pointer next moves.
    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }

private:
    // True when no nearer control with a hint lies between that component (the event's) and ours.
    bool speaksFor (const juce::Component* eventComponent) const;

    juce::Component& component;
    juce::String text;
};

// The object that draws a parameter's value for a control that does not draw it itself (the
// two-state button, for example).
class AudioControlListener
{
public:
    virtual ~AudioControlListener() = default;
    virtual void controlValueChanged (float value) = 0; // 0..1
    virtual void controlStepChanged (int step) = 0;
};

// A control that shows or changes one host parameter. The editor calls valueChanged or
// stepChanged for every value it delivers for the parameter (the control's own writes too);
// derived widgets draw the value by overriding setValue and setStep. An AudioControl bound to
// parameters is unbound from them when it is destroyed.
class AudioControl : public Control
{
public:
    // parameterIndex: the ParameterIndex, or -1 for a control that posts events instead.
    AudioControl (AudioEditorBase& editor, int parameterIndex, AudioControlListener* listener = nullptr,
                  juce::Component* component = nullptr);
    ~AudioControl() override;

    // The defaults hand the value to the listener, when there is one.
    virtual void setValue (float value);
    virtual void setStep (int step);

    // Called by the editor for every bound control.
    virtual void valueChanged (int parameterIndex, float value);
    virtual void stepChanged (int parameterIndex, int step);

    // The user chose a step of the control's parameter: writes the editor's cache, updates every
    // control bound to the parameter (this one too), then sends the step to the processor and
    // the host inside one change gesture.
    void sendStepFromGui (int step);

    // Gives the control its MIDI-learn client (replacing one it had) and returns the control.
    AudioControl& attachMidiMapClient();

    AudioEditorBase& getEditor() const noexcept { return editor; }
    int getParameterIndex() const noexcept { return parameterIndex; }
    AudioControlListener* getListener() const noexcept { return listener; }
    MidiMapClient* getMidiMapClient() const noexcept { return midiMapClient.get(); }

protected:
    AudioEditorBase& editor;
    int parameterIndex;
    AudioControlListener* listener;

private:
    friend class AudioEditorBase;
    void removeMidiMapClient();

    std::unique_ptr<MidiMapClient> midiMapClient;
    juce::Component::SafePointer<juce::Component> midiMapClientTarget;
    std::vector<int> boundIndices; // kept by the editor's bindControl
};

} // namespace tw
