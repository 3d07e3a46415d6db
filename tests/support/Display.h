#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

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

// A window that is a direct child of the root window: what a client shows on a display without
// a window manager (as under xvfb-run).
struct TopLevelWindow
{
    unsigned long id = 0;
    juce::String name;
    juce::Rectangle<int> bounds; // on the screen
    bool viewable = false;       // mapped, and every ancestor too
};

// A connection to the display for looking at other clients' windows, as a window manager does.
// Opening one ignores X errors from then on (ignoreDisplayErrors): a window that goes away
// between two calls about it is skipped, never the end of the process.
// It makes the window manager's protocol atoms exist before other clients start (a client such
// as the framework only announces the protocols whose atoms already exist, and a display with no
// client left forgets its atoms), and keeps them while it is open.
class WindowManagerConnection
{
public:
    WindowManagerConnection();
    ~WindowManagerConnection();
    WindowManagerConnection (const WindowManagerConnection&) = delete;
    WindowManagerConnection& operator= (const WindowManagerConnection&) = delete;

    bool isOpen() const noexcept { return display != nullptr; }

    // The top-level windows of every client, bottom to top; empty without a display.
    std::vector<TopLevelWindow> topLevelWindows();

    // Asks a window's client to close it, as a window manager's close button does (the
    // WM_DELETE_WINDOW message). False without a display.
    bool askWindowToClose (unsigned long id);

private:
    void* display = nullptr;
};

} // namespace tw::test
