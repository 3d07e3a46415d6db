#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw::test
{

// Synthesised mouse input for a window on the desktop, fed through the window's peer as the
// windowing system feeds real input: enter and exit, presses, drags, clicks, double clicks and
// the wheel reach the real components with the framework's own hit testing, listener lists and
// click counting. Positions are given in the coordinates of the component they name. The events
// carry times of their own, spaced as a user makes them (see each call), whatever the wall clock
// does meanwhile: how slowly a test runs never turns two clicks into a double click or a click
// into a long press.
//
// Message thread only; the window must stay open while the driver is used.
class MouseDriver
{
public:
    static constexpr auto kLeft = juce::ModifierKeys::leftButtonModifier;

    explicit MouseDriver (juce::Component& window);

    // Moves the pointer (with whatever buttons are held: a drag while pressed).
    void moveTo (juce::Component& target, juce::Point<int> position);
    void moveTo (juce::Component& target); // to its centre
    // Moves the pointer off the window: everything under it gets its exit.
    void leaveWindow();

    // Presses the buttons in `buttons` (left by default) with the keys in `keys` held, where the
    // pointer is; release lets go of them.
    void press (int buttons = kLeft, juce::ModifierKeys keys = {});
    void release();

    // Moves onto the target's centre (or position), presses and releases. Clicks are spaced so
    // that two calls never count as a double click; doubleClick sends one.
    void click (juce::Component& target, juce::ModifierKeys keys = {});
    void click (juce::Component& target, juce::Point<int> position, juce::ModifierKeys keys = {});
    void doubleClick (juce::Component& target, juce::ModifierKeys keys = {});

    // While pressed: moves by delta in `steps` equal moves.
    void dragBy (juce::Point<int> delta, int steps = 8);

    // A wheel turn over the target's centre (deltaY > 0 turns up).
    void wheel (juce::Component& target, float deltaY, juce::ModifierKeys keys = {});

    juce::Point<float> getPositionInWindow() const noexcept { return position; }

private:
    void send();
    juce::ComponentPeer& peer() const;

    juce::Component& window;
    juce::Point<float> position{-10.0f, -10.0f};
    int buttonsHeld = 0;
    juce::ModifierKeys keysHeld;
};

} // namespace tw::test
