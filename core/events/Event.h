#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdint>

namespace juce
{
class Component;
}

namespace tw
{

enum class EventKind : int32_t
{
    Action = 1,
    Int = 2,
    MidiLearn = 3,
    String = 4
};

// One number per event throughout the program; each id always carries the same kind and payload.
// Gaps in the numbering are ids that are not used.
enum class EventId : int32_t
{
    ShowHint = 1,                 // String: the hint text, empty clears the hint line
    ShowMessage = 2,              // String: a title line, a line break, then the message
    ProgramNameChanged = 3,       // String: the program's name
    ProgramLoaded = 4,            // String: empty
    CurrentPresetChanged = 5,     // String: the hash of the preset just loaded
    ProgramModified = 6,          // Action
    ScopeFreezeOn = 13,           // Action
    ScopeFreezeOff = 14,          // Action
    ScopeToggleTraces = 15,       // Action
    ProcessingReleased = 18,      // Action
    ProcessingPrepared = 19,      // Action
    NewPreset = 21,               // Action
    SavePreset = 22,              // Action
    SyncPresets = 24,             // Action
    NameSearchChanged = 25,       // String: the search text
    AuthorSearchChanged = 26,     // String: the search text
    TagFilterChanged = 27,        // Int: the chosen menu item's id
    RatingFilterChanged = 28,     // Int: the chosen menu item's id
    ApprovalFilterChanged = 29,   // Int: 1 approved, 2 my presets, 3 all
    EditProfile = 30,             // Action
    ToggleMidiLearn = 37,         // Action
    MidiLearnCaptured = 38,       // MidiLearn: null, 0, controller, value, parameter
    MidiAssignmentRemoved = 39,   // MidiLearn: null, 0, controller, -1, parameter
    MidiAssignmentExists = 40,    // MidiLearn: null, 0, controller, -1, parameter
    MidiLearnOn = 41,             // Action
    MidiLearnOff = 42,            // Action
    MidiLearnTargetSelected = 43, // MidiLearn: control, side, controller, -1, parameter
    MidiLearnDeselectAll = 44,    // Action
    ProfileTeaserChanged = 45,    // String: the new teaser
    ProfileImageHashChanged = 46, // String: MD5 of the new picture as hex text
    ProfileWebsiteChanged = 47,   // String: the link
    ProfileSoundcloudChanged = 48,
    ProfileFacebookChanged = 49,
    ProfileTwitterChanged = 50,
    LfoSettingsChanged = 54, // Action
    StepsDrawingOn = 55,     // Action
    StepsDrawingOff = 56,    // Action
    SnapToGridOn = 57,       // Action
    SnapToGridOff = 58,      // Action
    LoadPreset = 62,         // String: a preset hash
    DeletePreset = 63,       // String: a preset hash
    NewsletterYes = 65,      // String: the user's e-mail address
    NewsletterNo = 66        // String: the user's e-mail address
};

constexpr int kNumEventIds = 43;

// A small value record. Posters build events on the stack; the editor's dispatcher copies them,
// and a handler's reference is valid for the duration of its call only. Handlers read the payload
// through the accessors, which give neutral defaults for payloads an event does not carry.
class Event
{
public:
    virtual ~Event() = default;

    virtual int getInt() const { return 0; }
    virtual bool getBool() const { return false; }
    virtual int getInt2() const { return 0; }
    virtual juce::String getString() const { return {}; }
    virtual juce::Component* getComponent() const { return nullptr; }
    virtual juce::Justification getJustification() const { return juce::Justification::left; }
    virtual int getController() const { return 0; }
    virtual int getControllerValue() const { return 0; }
    virtual int getParameterIndex() const { return 0; }

    EventKind kind;
    EventId id;

protected:
    Event (EventKind eventKind, EventId eventId) noexcept : kind (eventKind), id (eventId) {}
    Event (const Event&) = default;
    Event& operator= (const Event&) = default;
};

class ActionEvent : public Event
{
public:
    ActionEvent() noexcept : ActionEvent (EventId{}) {}
    explicit ActionEvent (EventId eventId) noexcept : Event (EventKind::Action, eventId) {}
    ActionEvent (const ActionEvent&) = default;
    ActionEvent& operator= (const ActionEvent&) = default;
};

class IntEvent : public Event
{
public:
    IntEvent() noexcept : IntEvent (EventId{}) {}
    explicit IntEvent (EventId eventId, int eventValue = 0, int eventValue2 = 0,
                       bool eventFlag = false) noexcept
        : Event (EventKind::Int, eventId), value (eventValue), value2 (eventValue2), flag (eventFlag)
    {
    }
    IntEvent (const IntEvent&) = default;
    IntEvent& operator= (const IntEvent&) = default;

    int getInt() const override { return value; }
    bool getBool() const override { return flag; }
    int getInt2() const override { return value2; }

    int value;
    int value2;
    bool flag;
};

class MidiLearnEvent : public Event
{
public:
    MidiLearnEvent() noexcept : MidiLearnEvent (EventId{}, nullptr, juce::Justification::top, -1, -1, -1) {}
    MidiLearnEvent (EventId eventId, juce::Component* targetComponent, juce::Justification displayPlacement,
                    int controllerNumber, int value, int parameter) noexcept
        : Event (EventKind::MidiLearn, eventId), component (targetComponent), placement (displayPlacement),
          controller (controllerNumber), controllerValue (value), parameterIndex (parameter)
    {
    }
    MidiLearnEvent (const MidiLearnEvent&) = default;
    MidiLearnEvent& operator= (const MidiLearnEvent&) = default;

    juce::Component* getComponent() const override { return component; }
    juce::Justification getJustification() const override { return placement; }
    int getController() const override { return controller; }
    int getControllerValue() const override { return controllerValue; }
    int getParameterIndex() const override { return parameterIndex; }

    juce::Component* component;
    juce::Justification placement;
    int controller;
    int controllerValue;
    int parameterIndex;
};

// The text is the framework's reference-counted string: copying an event shares it, so a copy
// never allocates.
class StringEvent : public Event
{
public:
    StringEvent() noexcept : StringEvent (EventId{}, juce::String()) {}
    StringEvent (EventId eventId, const juce::String& eventText) noexcept
        : Event (EventKind::String, eventId), text (eventText)
    {
    }
    StringEvent (const StringEvent&) = default;
    StringEvent& operator= (const StringEvent&) = default;

    juce::String getString() const override { return text; }

    juce::String text;
};

} // namespace tw
