#include "support/MouseDriver.h"

namespace tw::test
{

namespace
{
// Past the framework's double-click interval, so separate clicks stay single clicks.
constexpr juce::int64 kBetweenClicksMs = 1000;
constexpr juce::int64 kDoubleClickGapMs = 60;
} // namespace

MouseDriver::MouseDriver (juce::Component& target) : window (target), time (juce::Time::currentTimeMillis())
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
    ++time;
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
    time += kBetweenClicksMs;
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
    time += kDoubleClickGapMs;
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
    peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, position, ++time, details);
    keysHeld = {};
    juce::ModifierKeys::currentModifiers = {};
}

} // namespace tw::test
