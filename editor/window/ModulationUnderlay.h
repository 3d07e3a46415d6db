#pragma once

#include "editor/widgets/Control.h"

namespace tw
{

// A see-through layer over the main page's knobs that lays a soft glow under the knob whose
// modulation is on show: a large glow for the cutoff knobs, a small one for the others. It lies
// under every main-page knob and takes no mouse clicks.
//
// Message thread only.
class ModulationUnderlay : public Control, public juce::Component
{
public:
    // Knobs narrower than this get the small glow.
    static constexpr int kSmallKnobLimit = 101;

    explicit ModulationUnderlay (ControlEditor& editor);

    // The knob's bounds in the underlay's parent; only x, y and width are used. An empty
    // rectangle draws nothing.
    void setTarget (juce::Rectangle<int> knobBounds);
    juce::Rectangle<int> getTarget() const noexcept { return target; }

    // Where the glow of the current target lies, in the underlay's coordinates (empty for none).
    juce::Rectangle<int> getGlowBounds() const noexcept;

    void paint (juce::Graphics& g) override;

private:
    juce::Rectangle<int> target;
    juce::Image large;
    juce::Image small;
};

} // namespace tw
