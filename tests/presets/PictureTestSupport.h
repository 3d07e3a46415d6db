#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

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

// A JPEG written by libjpeg itself, in the colour model and with the scans given.
inline juce::MemoryBlock encodeJpeg (int width, int height, J_COLOR_SPACE space, int components,
                                     bool progressive, const std::vector<jpeg_scan_info>& scans = {})
{
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error (&errors);
    jpeg_create_compress (&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest (&info, &out, &size);
    info.image_width = (JDIMENSION)width;
    info.image_height = (JDIMENSION)height;
    info.input_components = components;
    info.in_color_space = space;
    jpeg_set_defaults (&info);
    if (progressive)
        jpeg_simple_progression (&info);
    if (!scans.empty())
    {
        info.scan_info = scans.data();
        info.num_scans = (int)scans.size();
    }
    jpeg_start_compress (&info, TRUE);
    std::vector<unsigned char> row ((size_t)(width * components));
    while (info.next_scanline < info.image_height)
    {
        for (size_t i = 0; i < row.size(); ++i)
            row[i] = (unsigned char)(i * 7 + info.next_scanline * 3);
        JSAMPROW rows[] = {row.data()};
        jpeg_write_scanlines (&info, rows, 1);
    }
    jpeg_finish_compress (&info);
    juce::MemoryBlock block (out, size);
    std::free (out);
    jpeg_destroy_compress (&info);
    return block;
}

} // namespace tw::test
