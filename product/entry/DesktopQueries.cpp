// The plug-in binaries' own answer to two questions the framework's desktop code asks the system.
//
// On an X display without a settings manager (no desktop session), the framework asks the
// system's gsettings whether the theme is dark when its desktop object is first made (when the
// first editor opens), and, where a window manager publishes the work area, asks dconf and
// gsettings for each monitor's scale factor whenever it refreshes the displays. Each question is a
// child process started by fork from the host's process: afterwards every page the host had written
// faults on its next write, on whichever thread makes it (closing an instance, for one, writes the
// host's thousands of parameter objects). In a plug-in neither answer is used: the framework
// replaces the scale by 1.0 outside a standalone application, and the editor draws its own colours
// whatever the theme. So the plug-in binaries (not the standalone application, which keeps the
// desktop's scale) are linked with the framework's ChildProcess::start (const String&, int) wrapped
// (--wrap, see CMakeLists.txt): these queries are refused, as if the program were missing, and
// every other start goes through unchanged.

#include <juce_core/juce_core.h>

namespace
{

bool isUnusedDesktopQuery (const juce::String& command)
{
    return command.startsWith ("/usr/bin/gsettings get org.gnome.desktop.interface ") ||
           command.startsWith ("/usr/bin/dconf read /com/ubuntu/user-interface/");
}

} // namespace

// The member function as the linker names it: the object first, then its arguments.
extern "C" bool
tw_realChildProcessStart (juce::ChildProcess* process, const juce::String& command,
                          int streamFlags) __asm__("__real__ZN4juce12ChildProcess5startERKNS_6StringEi");

extern "C" bool
tw_wrappedChildProcessStart (juce::ChildProcess* process, const juce::String& command,
                             int streamFlags) __asm__("__wrap__ZN4juce12ChildProcess5startERKNS_6StringEi");

extern "C" bool tw_wrappedChildProcessStart (juce::ChildProcess* process, const juce::String& command,
                                             int streamFlags)
{
    if (isUnusedDesktopQuery (command))
        return false;
    return tw_realChildProcessStart (process, command, streamFlags);
}
