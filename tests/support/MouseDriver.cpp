#include "support/MouseDriver.h"

namespace tw::test
{

namespace
{
// The spacing of the events as a user makes them: a move or a button change every 10 ms, so a
// press and its release are a click, never a long press; separate clicks lie past the
// framework's double-click interval (400 ms), the two clicks of a double click well within it.
constexpr juce::int64 kEventStepMs = 10;
constexpr juce::int64 kBetweenClicksMs = 1000;
constexpr juce::int64 kDoubleClickGapMs = 60;

// The events' clock: its own times, shared by every driver of the process (the framework's mouse
// source, and its click counting, is shared too) and advanced only by the events, never by the
// wall clock, so however slowly the machine runs a test, its events are spaced as the test means
// them. It starts in the year 2100: the framework's own synthesised moves carry the later of the
// last event's time and the wall clock, so they keep to this clock too.
juce::int64& eventClock()
{
    static juce::int64 now = 4102444800000; // 2100-01-01 00:00 UTC
    return now;
}

juce::int64 advanceEventClock (juce::int64 milliseconds)
{
    return eventClock() += milliseconds;
}
} // namespace

MouseDriver::MouseDriver (juce::Component& target) : window (target)
{
    jassert (window.getPeer() != nullptr); // the window must be on the desktop
}

juce::ComponentPeer& MouseDriver::peer() const
{
    auto* p = window.getPeer();
    jassert (p != nullptr);
    return *p;
}

void MouseDriver::send()
{
    const auto time = advanceEventClock (kEventStepMs);
    const auto mods = keysHeld.withFlags (buttonsHeld);
    // Code that asks for the current modifiers (not the event's) sees these too.
    juce::ModifierKeys::currentModifiers = mods;
    peer().handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, position, mods,
                             juce::MouseInputSource::defaultPressure,
                             juce::MouseInputSource::defaultOrientation, time);
}

void MouseDriver::moveTo (juce::Component& target, juce::Point<int> where)
{
    position = window.getLocalPoint (&target, where).toFloat();
    send();
}

void MouseDriver::moveTo (juce::Component& target)
{
    moveTo (target, target.getLocalBounds().getCentre());
}

void MouseDriver::leaveWindow()
{
    position = {-10.0f, -10.0f};
    send();
}

void MouseDriver::press (int buttons, juce::ModifierKeys keys)
{
    keysHeld = keys;
    buttonsHeld |= buttons;
    send();
}

void MouseDriver::release()
{
    buttonsHeld = 0;
    send();
    keysHeld = {};
    juce::ModifierKeys::currentModifiers = {};
}

void MouseDriver::click (juce::Component& target, juce::Point<int> where, juce::ModifierKeys keys)
{
    advanceEventClock (kBetweenClicksMs);
    moveTo (target, where);
    press (kLeft, keys);
    release();
}

void MouseDriver::click (juce::Component& target, juce::ModifierKeys keys)
{
    click (target, target.getLocalBounds().getCentre(), keys);
}

void MouseDriver::doubleClick (juce::Component& target, juce::ModifierKeys keys)
{
    click (target, keys);
    advanceEventClock (kDoubleClickGapMs - kEventStepMs);
    press (kLeft, keys);
    release();
}

void MouseDriver::dragBy (juce::Point<int> delta, int steps)
{
    const auto start = position;
    for (int i = 1; i <= steps; ++i)
    {
        position = start + delta.toFloat() * ((float)i / (float)steps);
        send();
    }
}

void MouseDriver::wheel (juce::Component& target, float deltaY, juce::ModifierKeys keys)
{
    moveTo (target);
    keysHeld = keys;
    juce::ModifierKeys::currentModifiers = keys;
    juce::MouseWheelDetails details;
    details.deltaX = 0.0f;
    details.deltaY = deltaY;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position,
                             advanceEventClock (kEventStepMs), details);
    keysHeld = {};
    juce::ModifierKeys::currentModifiers = {};
}

} // namespace tw::test
