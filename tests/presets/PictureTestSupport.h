#pragma once

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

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

// ---- PNG files built chunk by chunk --------------------------------------------------------------

inline juce::uint32 readBigEndian32 (const juce::uint8* bytes)
{
    return (juce::uint32)bytes[0] << 24 | (juce::uint32)bytes[1] << 16 | (juce::uint32)bytes[2] << 8 |
           bytes[3];
}

inline void appendPngChunk (juce::MemoryOutputStream& out, const char* type, const void* data, size_t size)
{
    const juce::uint8 length[] = {(juce::uint8) (size >> 24), (juce::uint8) (size >> 16),
                                  (juce::uint8) (size >> 8), (juce::uint8)size};
    out.write (length, 4);
    out.write (type, 4);
    out.write (data, size);
    auto crc = crc32 (0, reinterpret_cast<const Bytef*> (type), 4);
    crc = crc32 (crc, static_cast<const Bytef*> (data), (uInt)size);
    const juce::uint8 check[] = {(juce::uint8) (crc >> 24), (juce::uint8) (crc >> 16),
                                 (juce::uint8) (crc >> 8), (juce::uint8)crc};
    out.write (check, 4);
}

// The PNG of the image as the framework writes it, its compressed image data going on with
// zeroMebibytes MiB of zeros after the rows the header declares (a valid stream, checksum and
// all: only the picture's own size tells where the image ends). bytesOfImage is set to where the
// image's own compressed data ends in the file. Each MiB of zeros takes about a kilobyte.
inline juce::MemoryBlock zeroPaddedPng (const juce::Image& image, int zeroMebibytes,
                                        size_t* bytesOfImage = nullptr)
{
    const auto png = encodePicture (juce::PNGImageFormat(), image);
    const auto* bytes = static_cast<const juce::uint8*> (png.getData());
    juce::MemoryBlock header, compressed;
    for (size_t at = 8; at + 12 <= png.getSize();)
    {
        const auto length = readBigEndian32 (bytes + at);
        const juce::String type (reinterpret_cast<const char*> (bytes + at + 4), 4);
        if (type == "IHDR")
            header.append (bytes + at + 8, length);
        else if (type == "IDAT")
            compressed.append (bytes + at + 8, length);
        at += 12 + length;
    }

    // The rows as the header declares them, filter bytes and all.
    std::vector<Bytef> rows;
    z_stream in{};
    inflateInit (&in);
    in.next_in = static_cast<Bytef*> (compressed.getData());
    in.avail_in = (uInt)compressed.getSize();
    std::vector<Bytef> buffer (1 << 16);
    for (int result = Z_OK; result == Z_OK;)
    {
        in.next_out = buffer.data();
        in.avail_out = (uInt)buffer.size();
        result = inflate (&in, Z_NO_FLUSH);
        rows.insert (rows.end(), buffer.data(), in.next_out);
    }
    inflateEnd (&in);

    // One stream: the rows, then identical pieces of a MiB of zeros each (a full flush makes
    // each piece stand alone, so one compressed piece serves for all), then the end.
    const std::vector<Bytef> zeros (1 << 20, 0);
    z_stream out{};
    deflateInit (&out, Z_BEST_COMPRESSION);
    const auto deflatePart = [&out] (const Bytef* data, size_t size, int flush)
    {
        std::vector<Bytef> result;
        out.next_in = const_cast<Bytef*> (data);
        out.avail_in = (uInt)size;
        std::vector<Bytef> chunk (1 << 16);
        do
        {
            out.next_out = chunk.data();
            out.avail_out = (uInt)chunk.size();
            deflate (&out, flush);
            result.insert (result.end(), chunk.data(), out.next_out);
        } while (out.avail_out == 0 || out.avail_in > 0);
        return result;
    };
    const auto imagePart = deflatePart (rows.data(), rows.size(), Z_FULL_FLUSH);
    const auto zeroPart = deflatePart (zeros.data(), zeros.size(), Z_FULL_FLUSH);
    auto end = deflatePart (nullptr, 0, Z_FINISH);
    deflateEnd (&out);

    auto check = adler32 (1, rows.data(), (uInt)rows.size());
    const auto zeroCheck = adler32 (1, zeros.data(), (uInt)zeros.size());
    for (int i = 0; i < zeroMebibytes; ++i)
        check = adler32_combine (check, zeroCheck, (z_off_t)zeros.size());
    for (int i = 0; i < 4; ++i)
        end[end.size() - 4 + (size_t)i] = (Bytef)(check >> (24 - 8 * i));

    juce::MemoryBlock stream (imagePart.data(), imagePart.size());
    for (int i = 0; i < zeroMebibytes; ++i)
        stream.append (zeroPart.data(), zeroPart.size());
    stream.append (end.data(), end.size());

    juce::MemoryOutputStream result;
    result.write (bytes, 8);
    appendPngChunk (result, "IHDR", header.getData(), header.getSize());
    if (bytesOfImage != nullptr)
        *bytesOfImage = result.getDataSize() + 8 + imagePart.size();
    appendPngChunk (result, "IDAT", stream.getData(), stream.getSize());
    appendPngChunk (result, "IEND", nullptr, 0);
    return result.getMemoryBlock();
}

// The image as an interlaced (Adam7) 8-bit RGBA PNG, written by libpng.
inline juce::MemoryBlock interlacedPng (const juce::Image& image)
{
    juce::MemoryOutputStream out;
    png_structp png = png_create_write_struct (PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct (png);
    png_set_write_fn (
        png, &out,
        [] (png_structp p, png_bytep data, size_t size)
        { static_cast<juce::MemoryOutputStream*> (png_get_io_ptr (p))->write (data, size); },
        nullptr);
    const auto width = image.getWidth(), height = image.getHeight();
    png_set_IHDR (png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA,
                  PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_byte> pixels ((size_t)(width * height * 4));
    std::vector<png_bytep> rows ((size_t)height);
    for (int y = 0; y < height; ++y)
    {
        rows[(size_t)y] = pixels.data() + (size_t)(y * width * 4);
        for (int x = 0; x < width; ++x)
        {
            const auto colour = image.getPixelAt (x, y);
            png_bytep pixel = rows[(size_t)y] + x * 4;
            pixel[0] = colour.getRed();
            pixel[1] = colour.getGreen();
            pixel[2] = colour.getBlue();
            pixel[3] = colour.getAlpha();
        }
    }
    png_set_rows (png, info, rows.data());
    png_write_png (png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct (&png, &info);
    return out.getMemoryBlock();
}

} // namespace tw::test
