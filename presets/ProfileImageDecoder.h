#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>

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
// PNG and JPEG only (recognised by their signatures). A picture is refused from its header,
// before anything is decoded or allocated for it, when it declares more than a profile picture
// needs (the profile shows 80 x 80 pixels): wider or higher than kMaxSide or larger than
// kMaxPixels. Decoding is bounded too: the codec may use at most kMaxDecoderMemory (libjpeg's
// progressive mode buffers the whole image), a JPEG of more than kMaxScans scans is refused,
// and shouldStop is asked between steps (a synchronisation that is stopped, an editor that
// closes), ending the decode at once. Refusals and damage give an invalid image; the result is
// an ARGB image (premultiplied, as the framework keeps it) for PNG and an RGB image for JPEG.
//
// Any thread.
namespace ProfileImageDecoder
{
constexpr int kMaxSide = 4096;
constexpr juce::int64 kMaxPixels = 4096 * 3072;
constexpr juce::int64 kMaxFileBytes = 16 * 1024 * 1024;
constexpr long kMaxDecoderMemory = 96L * 1024 * 1024;
constexpr int kMaxScans = 64;

using StopCheck = std::function<bool()>;

// Why a picture cannot be used.
enum class Problem
{
    none,
    unknownFormat, // neither PNG nor JPEG (a GIF, a BMP, anything else)
    tooLarge,      // declares more pixels than a profile picture needs, or a file too large
    colourModel,   // a JPEG in a colour model that is not shown (CMYK, YCCK)
    damaged,       // cut short or broken
    stopped        // shouldStop said so
};

juce::Image decode (const void* data, size_t numBytes, const StopCheck& shouldStop = nullptr,
                    Problem* problem = nullptr);
juce::Image decodeFile (const juce::File& file, const StopCheck& shouldStop = nullptr,
                        Problem* problem = nullptr);

// The size the picture's header declares, read without decoding it; false for a file that is
// no PNG or JPEG or whose header is damaged.
bool readDeclaredSize (const void* data, size_t numBytes, int& width, int& height);
} // namespace ProfileImageDecoder

} // namespace tw
