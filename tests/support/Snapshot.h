#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw::test
{

// Where the GUI tests leave pictures of what they saw: <build>/tests/snapshots.
juce::File getSnapshotFolder();

// Renders the component and everything on it (no window needed) and writes it as
// <snapshot folder>/<name>.png; returns the picture.
juce::Image saveSnapshot (juce::Component& component, const juce::String& name);

// The share of pixels in an area of an image that differ from a colour by more than a tolerance
// in any channel: how much is drawn there over a plain fill.
double inkShare (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background,
                 int tolerance = 24);

// The largest difference of any colour channel between two pictures over an area (0 for the
// same pixels).
int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area);

} // namespace tw::test
