#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw::test
{

// Test processes are no framework applications, so the framework leaves X's fatal default error
// handler in place; without a window manager (as under xvfb-run) some window properties name
// atoms that do not exist, and X would end the process. This installs a handler that ignores
// errors, as hosts and the framework's own applications do. Call it before opening windows.
void ignoreDisplayErrors();

// What the X display shows in a rectangle of the screen, windows of other clients (an embedded
// plug-in view) included; an invalid image without a display.
juce::Image grabScreen (juce::Rectangle<int> area);

} // namespace tw::test
