#include "editor/widgets/ImagePanel.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>

namespace tw
{

namespace
{
struct PngSource
{
    const unsigned char* data;
    size_t size;
    size_t offset;
};

void readPngBytes (png_structp png, png_bytep into, png_size_t length)
{
    auto& source = *static_cast<PngSource*> (png_get_io_ptr (png));
    if (length > source.size - source.offset)
        png_error (png, "cut short");
    std::memcpy (into, source.data + source.offset, length);
    source.offset += length;
}

void onPngError (png_structp png, png_const_charp)
{
    std::longjmp (png_jmpbuf (png), 1);
}

void onPngWarning (png_structp, png_const_charp) {}

// What a decoding builds, owned outside the frame that libpng's errors jump back to.
struct Decoding
{
    juce::Image image;
    std::vector<unsigned char> row;
};

// Reads the picture a row at a time straight into the image, with the framework's PNG reader's
// transformations and its conversion, so the pixels and the image format are the same. The
// framework's reader inflates the whole picture into a buffer of its own first: for the editor's
// background another 2 MiB of fresh memory, a page fault per 4 KiB, on the host's message thread
// at the first open.
enum class Decoded
{
    yes,
    failed,   // damaged or cut short: no image (the framework's reader may crash on such data)
    declined, // interlaced: left to the framework's reader
};

Decoded decodeByRows (png_structp png, png_infop info, Decoding& decoding)
{
    if (setjmp (png_jmpbuf (png)) != 0)
        return Decoded::failed;
    png_read_info (png, info);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlaceType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlaceType, nullptr, nullptr);
    if (interlaceType != PNG_INTERLACE_NONE)
        return Decoded::declined;
    if (width == 0 || height == 0)
        return Decoded::failed;
    if (bitDepth == 16)
        png_set_strip_16 (png);
    if (colourType == PNG_COLOR_TYPE_PALETTE || bitDepth < 8)
        png_set_expand (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    png_bytep transparentAlpha = nullptr;
    png_color_16p transparentColour = nullptr;
    int transparentCount = 0;
    png_get_tRNS (png, info, &transparentAlpha, &transparentCount, &transparentColour);
    if (png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_expand (png);
    png_set_add_alpha (png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info (png, info);
    if (png_get_rowbytes (png, info) != (size_t)width * 4)
        return Decoded::declined;

    const bool alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || transparentCount != 0;
    decoding.image =
        juce::Image (alpha ? juce::Image::ARGB : juce::Image::RGB, (int)width, (int)height, alpha);
    decoding.image.getProperties()->set ("originalImageHadAlpha", decoding.image.hasAlphaChannel());
    const bool destinationAlpha = decoding.image.hasAlphaChannel();
    decoding.row.resize ((size_t)width * 4);
    const juce::Image::BitmapData pixels (decoding.image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < (int)height; ++y)
    {
        png_read_row (png, decoding.row.data(), nullptr);
        const unsigned char* source = decoding.row.data();
        unsigned char* destination = pixels.getLinePointer (y);
        for (int x = 0; x < (int)width; ++x, source += 4, destination += pixels.pixelStride)
        {
            if (destinationAlpha)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (destination);
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
            else
            {
                reinterpret_cast<juce::PixelRGB*> (destination)->setARGB (0, source[0], source[1], source[2]);
            }
        }
    }
    png_read_end (png, info);
    return Decoded::yes;
}

juce::Image decodePngByRows (const void* pngData, int pngSize)
{
    png_structp png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (png == nullptr)
        return {};
    png_infop info = png_create_info_struct (png);
    Decoding decoding;
    auto decoded = Decoded::failed;
    if (info != nullptr)
    {
        PngSource source{static_cast<const unsigned char*> (pngData), (size_t)pngSize, 0};
        png_set_read_fn (png, &source, readPngBytes);
        decoded = decodeByRows (png, info, decoding);
    }
    png_destroy_read_struct (&png, info != nullptr ? &info : nullptr, nullptr);
    if (decoded == Decoded::declined)
        return juce::ImageFileFormat::loadFrom (pngData, (size_t)pngSize);
    return decoded == Decoded::yes ? decoding.image : juce::Image();
}
} // namespace

juce::Image decodeImage (const void* pngData, int pngSize)
{
    if (pngData == nullptr || pngSize <= 0)
        return {};
    // Kept under the key the framework's cache gives data in memory, so every way of asking for
    // one picture shares one decoded copy.
    const auto key = (juce::int64) (juce::pointer_sized_int)pngData;
    if (auto cached = juce::ImageCache::getFromHashCode (key); cached.isValid())
        return cached;
    auto image = decodePngByRows (pngData, pngSize);
    if (image.isValid())
        juce::ImageCache::addImageToCache (image, key);
    return image;
}

juce::Point<int> readPngSize (const void* pngData, int pngSize) noexcept
{
    // The signature, then the IHDR chunk first: its length, its type, the width and the height
    // as big-endian 32-bit numbers.
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    constexpr int kHeaderBytes = 24;
    if (pngData == nullptr || pngSize < kHeaderBytes)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (pngData);
    if (std::memcmp (bytes, kSignature, sizeof (kSignature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};
    const auto width = juce::ByteOrder::bigEndianInt (bytes + 16);
    const auto height = juce::ByteOrder::bigEndianInt (bytes + 20);
    // PNG allows up to 2^31 - 1 pixels a side; anything above is no PNG.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return {};
    return {(int)width, (int)height};
}

ImagePanel::ImagePanel (ControlEditor& editor, const void* data, int size, bool opaque)
    : Control (editor), pngData (data), pngSize (size)
{
    const auto imageSize = readPngSize (pngData, pngSize);
    setSize (imageSize.x, imageSize.y);
    setOpaque (opaque);
}

const juce::Image& ImagePanel::getImage()
{
    if (!decoded)
    {
        image = decodeImage (pngData, pngSize);
        decoded = true;
    }
    return image;
}

void ImagePanel::paint (juce::Graphics& g)
{
    // Only the part inside the clip: a tick's repaint is a few small areas, and the renderer
    // would otherwise clip the whole picture (a window's height of lines) against them.
    if (const auto& shown = getImage(); shown.isValid())
        if (const auto area = g.getClipBounds().getIntersection (shown.getBounds()); !area.isEmpty())
            g.drawImageAt (shown.getClippedImage (area), area.getX(), area.getY());
}

} // namespace tw
