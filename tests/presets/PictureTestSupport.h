#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <vector>

namespace tw::test
{

inline juce::MemoryBlock encodePicture (juce::ImageFileFormat&& format, const juce::Image& image)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (format.writeImageToStream (image, out));
    return out.getMemoryBlock();
}

inline juce::Image filledPicture (int width, int height, juce::Colour colour)
{
    juce::Image image (juce::Image::ARGB, width, height, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// Pictures as they arrive damaged from outside, each of a kind that brought the process down when
// it was decoded by the framework's own loaders on this system.
struct DamagedPicture
{
    const char* name;
    juce::MemoryBlock bytes;
};

inline std::vector<DamagedPicture> damagedPictures()
{
    const auto source = filledPicture (16, 16, juce::Colour (0xFF3A7BD5));

    // A PNG whose header no longer matches its checksum: libpng reports an error.
    auto png = encodePicture (juce::PNGImageFormat(), source);
    constexpr size_t kHeaderWidthLowByte = 8 + 4 + 4 + 3; // signature, chunk length and type, width
    static_cast<juce::uint8*> (png.getData())[kHeaderWidthLowByte] ^= 0x40;

    // A JPEG whose first Huffman table claims a length far beyond the data that follows: libjpeg
    // reads on into the later segments and stops with a fatal error.
    auto jpeg = encodePicture (juce::JPEGImageFormat(), source);
    auto* bytes = static_cast<juce::uint8*> (jpeg.getData());
    for (size_t i = 2; i + 3 < jpeg.getSize(); ++i)
    {
        if (bytes[i] == 0xFF && bytes[i + 1] == 0xC4)
        {
            bytes[i + 2] = 0x32; // the length's high byte
            break;
        }
    }
    return {{"PngWithBrokenHeader", png}, {"JpegWithOverlongTable", jpeg}};
}

} // namespace tw::test
