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
    if (mask == 0)
        return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0)
        ++shift;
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
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image result;
    if (auto* grabbed = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(),
                                   (unsigned)area.getWidth(), (unsigned)area.getHeight(), AllPlanes, ZPixmap))
    {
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

} // namespace tw::test
