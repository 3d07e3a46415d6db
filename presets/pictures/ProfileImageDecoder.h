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
// progressive reader and libjpeg with a recovering error handler, so damaged, truncated or hostile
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
// The work is bounded by the size the picture declares, never by the file's: a PNG is fed to
// libpng's progressive reader kPngPieceBytes at a time, the stop check is asked after every piece
// and every row, and once the declared rows are complete nothing more of the file is read
// (compressed data that goes on after the image, however far it would inflate, is ignored). A
// JPEG's codec reads no further than its declared scans need, within the memory and scan caps.
//
// Any thread.
namespace ProfileImageDecoder
{
constexpr int kMaxSide = 4096;
constexpr juce::int64 kMaxPixels = 4096 * 3072;
constexpr juce::int64 kMaxFileBytes = 16 * 1024 * 1024;
constexpr long kMaxDecoderMemory = 96L * 1024 * 1024;
constexpr int kMaxScans = 64;
constexpr size_t kPngPieceBytes = 8 * 1024;

using StopCheck = std::function<bool()>;

// What a decode did, kept up to date while it runs (a stop check on the decoding thread may read
// it): the bytes of the file the codec was given and the rows it finished.
struct Work
{
    juce::int64 bytesRead = 0;
    juce::int64 rowsDecoded = 0;
};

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
                    Problem* problem = nullptr, Work* work = nullptr);
juce::Image decodeFile (const juce::File& file, const StopCheck& shouldStop = nullptr,
                        Problem* problem = nullptr, Work* work = nullptr);

// Called on the decoding thread as every decode starts (nullptr: nothing). Lets the program's
// checks see which threads decode pictures.
using DecodeHook = void (*)();
void setDecodeHook (DecodeHook hook);

// The size the picture's header declares, read without decoding it; false for a file that is
// no PNG or JPEG or whose header is damaged.
bool readDeclaredSize (const void* data, size_t numBytes, int& width, int& height);
} // namespace ProfileImageDecoder

} // namespace tw
