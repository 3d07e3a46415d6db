#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw
{

// Decodes picture files that come from outside the program (profile pictures downloaded from the
// exchange or carried over from an older library, a file the user picks) without trusting them.
// Everything that decides whether such a picture is kept or shown decodes it here.
//
// The framework's own PNG, JPEG and GIF loaders, as built against the system's libpng and
// libjpeg, do not survive damaged data: the PNG loader's error handler jumps into a stack frame
// that no longer exists, the JPEG loader carries on after the codec's fatal error, and the GIF
// loader reads past its data; each can bring down the host. These decoders use libpng's
// simplified reader and libjpeg with a recovering error handler, so damaged, truncated or hostile
// data gives an invalid image and nothing else.
//
// PNG and JPEG only (recognised by their signatures); anything else, files larger than
// kMaxFileBytes and pictures wider or higher than kMaxSide or larger than kMaxPixels give an
// invalid image. The result is an ARGB image
// (premultiplied, as the framework keeps it) for PNG and an RGB image for JPEG.
//
// Any thread.
namespace ProfileImageDecoder
{
constexpr int kMaxSide = 16384;
constexpr juce::int64 kMaxPixels = 36 * 1000 * 1000;
constexpr juce::int64 kMaxFileBytes = 64 * 1024 * 1024;

juce::Image decode (const void* data, size_t numBytes);
juce::Image decodeFile (const juce::File& file);
} // namespace ProfileImageDecoder

} // namespace tw
