#pragma once

namespace juce
{
class Component;
}

namespace tw
{

class ControlEditor;

// Whether a component and every component above it are visible: what a ticked display checks
// before it repaints. (Component::isShowing also asks the window system whether the window is
// minimised, a round trip to the display server for every display on every tick.)
bool isVisibleWithParents (const juce::Component& component);

// An object that the editor's 50 ms refresh timer ticks, after the parameter changes of that
// tick were shown, without a timer of its own: the scrolling hint line, the port views, the wave
// editors. It registers with the editor when it is built and unregisters when it is destroyed,
// so a slave deleted while the editor lives is never ticked again.
//
// Message thread only.
class TimerSlave
{
public:
    explicit TimerSlave (ControlEditor& editor);
    virtual ~TimerSlave();

    TimerSlave (const TimerSlave&) = delete;
    TimerSlave& operator= (const TimerSlave&) = delete;

    // Once per editor timer tick.
    virtual void tick() = 0;

private:
    friend class ControlEditor;
    ControlEditor* editor; // cleared when the editor goes first
};

} // namespace tw
