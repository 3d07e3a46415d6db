/*
 * Works with the X display directly. grabScreen copies a rectangle of the root window into a JUCE
 * RGB image, rescaling each true-colour pixel through the image's channel masks.
 * WindowManagerConnection keeps one display open for its lifetime, lists the root window's
 * children with their bounds, map state and UTF-8 names, and sends WM_DELETE_WINDOW messages. Each
 * entry point first installs the handler that returns 0, so an X error such as a window vanishing
 * between two calls is ignored.
 */
#include "support/Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tw::test
{

namespace
{
int ignoreError (Display*, XErrorEvent*)
{
    return 0;
}

// The 8-bit value of a channel of a true-colour pixel.
juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    // A zero mask must return early: the shift loop below would never find a set bit.
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
    // Example: for mask 0xf800 the shift is 11 and the maximum is 31, so a field of 31 gives 31 *
    // 255 / 31 = 255.
    const auto maximum = mask >> shift;
    return (juce::uint8) (((pixel & mask) >> shift) * 255u / maximum);
}
} // namespace

void ignoreDisplayErrors()
{
    XSetErrorHandler (ignoreError);
}

juce::Image grabScreen (juce::Rectangle<int> area)
{
    ignoreDisplayErrors();
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image result;
    if (auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap))
    {
        // The image is built only when the grab succeeds; otherwise the result stays an invalid
        // image.
        result = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (grabbed, x, y);
                result.setPixelAt (x, y,
                                   juce::Colour (channel (pixel, grabbed->red_mask),
                                                 channel (pixel, grabbed->green_mask),
                                                 channel (pixel, grabbed->blue_mask)));
            }
        XDestroyImage (grabbed);
    }
    XCloseDisplay (display);
    return result;
}

WindowManagerConnection::WindowManagerConnection() : display (XOpenDisplay (nullptr))
{
    // Other clients' windows come and go at any moment: one listed by XQueryTree may be gone by
    // the next call about it, an error that must only skip it.
    ignoreDisplayErrors();
    // Without an X server the display is null and no atoms are made.
    if (auto* x = static_cast<Display*> (display))
    {
        // With only_if_exists False these calls create the atoms; XSync waits until the server has
        // them.
        for (const char* name : {"WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING"})
            XInternAtom (x, name, False);
        XSync (x, False);
    }
}

WindowManagerConnection::~WindowManagerConnection()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

std::vector<TopLevelWindow> WindowManagerConnection::topLevelWindows()
{
    std::vector<TopLevelWindow> result;
    auto* x = static_cast<Display*> (display);
    if (x == nullptr)
        return result;
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (x, DefaultRootWindow (x), &root, &parent, &children, &count) == 0)
        return result;
    for (unsigned int i = 0; i < count; ++i)
    {
        XWindowAttributes attributes{};
        // A listed window may already be gone, so it is skipped.
        if (XGetWindowAttributes (x, children[i], &attributes) == 0)
            continue;
        TopLevelWindow window;
        window.id = children[i];
        window.bounds = {attributes.x, attributes.y, attributes.width, attributes.height};
        window.viewable = attributes.map_state == IsViewable;
        // The name may be in any text encoding (the framework writes UTF-8).
        XTextProperty property{};
        if (XGetWMName (x, children[i], &property) != 0 && property.value != nullptr)
        {
            char** list = nullptr;
            int items = 0;
            // Failure returns a negative status, so >= Success accepts only real conversions.
            if (Xutf8TextPropertyToTextList (x, &property, &list, &items) >= Success && list != nullptr)
            {
                if (items > 0)
                    window.name = juce::String::fromUTF8 (list[0]);
                XFreeStringList (list);
            }
            XFree (property.value);
        }
        result.push_back (window);
    }
    if (children != nullptr)
        XFree (children);
    return result;
}

bool WindowManagerConnection::askWindowToClose (unsigned long id)
{
    auto* x = static_cast<Display*> (display);
    if (x == nullptr)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    // The client message follows the WM_PROTOCOLS convention: 32-bit data, the protocol atom first
    // and a timestamp second.
    event.xclient.message_type = XInternAtom (x, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom (x, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (x, id, False, NoEventMask, &event) != 0;
    // The flush sends the event now rather than leaving it in the client's buffer.
    XFlush (x);
    return sent;
}

} // namespace tw::test
