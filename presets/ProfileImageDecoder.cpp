#include "presets/ProfileImageDecoder.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace tw::ProfileImageDecoder
{

namespace
{
constexpr unsigned char kPngSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr unsigned char kJpegSignature[] = {0xFF, 0xD8, 0xFF};

bool startsWith (const void* data, size_t numBytes, const unsigned char* signature, size_t length)
{
    return numBytes >= length && std::memcmp (data, signature, length) == 0;
}

bool isAcceptableSize (juce::uint32 width, juce::uint32 height)
{
    return width > 0 && height > 0 && width <= (juce::uint32)kMaxSide && height <= (juce::uint32)kMaxSide &&
           (juce::int64)width * (juce::int64)height <= kMaxPixels;
}

// ---- PNG: libpng's simplified reader reports every error as a failed call -------------------

juce::Image decodePng (const void* data, size_t numBytes)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory (&png, data, numBytes) == 0)
        return {};
    if (!isAcceptableSize (png.width, png.height))
    {
        png_image_free (&png);
        return {};
    }

    png.format = PNG_FORMAT_RGBA;
    const auto stride = (size_t)PNG_IMAGE_ROW_STRIDE (png);
    std::vector<png_byte> pixels (PNG_IMAGE_BUFFER_SIZE (png, stride));
    const bool read = png_image_finish_read (&png, nullptr, pixels.data(), (png_int_32)stride, nullptr) != 0;
    png_image_free (&png);
    if (!read)
        return {};

    juce::Image image (juce::Image::ARGB, (int)png.width, (int)png.height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const png_byte* source = pixels.data() + (size_t)y * stride;
        for (int x = 0; x < image.getWidth(); ++x, source += 4)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
            pixel->setARGB (source[3], source[0], source[1], source[2]);
            pixel->premultiply();
        }
    }
    return image;
}

// ---- JPEG: libjpeg's fatal errors jump back to the reading step that is running ----------------

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
};

void onJpegFatalError (j_common_ptr info)
{
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->recovery, 1);
}

void onJpegMessage (j_common_ptr) {}

// The codec's state: plain C structures only, so a jump out of a reading step skips no
// destructor.
struct JpegReader
{
    jpeg_decompress_struct info;
    JpegErrors errors;
};

bool readJpegHeader (JpegReader& reader, const void* data, size_t numBytes)
{
    if (setjmp (reader.errors.recovery) != 0)
        return false;
    jpeg_create_decompress (&reader.info);
    jpeg_mem_src (&reader.info, static_cast<const unsigned char*> (data), (unsigned long)numBytes);
    jpeg_read_header (&reader.info, TRUE);
    reader.info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&reader.info);
    return reader.info.output_components == 3;
}

bool readJpegRows (JpegReader& reader, unsigned char* pixels, size_t stride)
{
    if (setjmp (reader.errors.recovery) != 0)
        return false;
    while (reader.info.output_scanline < reader.info.output_height)
    {
        JSAMPROW row = pixels + (size_t)reader.info.output_scanline * stride;
        if (jpeg_read_scanlines (&reader.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&reader.info);
    return true;
}

juce::Image decodeJpeg (const void* data, size_t numBytes)
{
    JpegReader reader{};
    reader.info.err = jpeg_std_error (&reader.errors.manager);
    reader.errors.manager.error_exit = onJpegFatalError;
    reader.errors.manager.output_message = onJpegMessage;

    std::vector<unsigned char> pixels;
    size_t stride = 0;
    bool read = readJpegHeader (reader, data, numBytes) &&
                isAcceptableSize (reader.info.output_width, reader.info.output_height);
    if (read)
    {
        stride = (size_t)reader.info.output_width * 3;
        pixels.resize (stride * reader.info.output_height);
        read = readJpegRows (reader, pixels.data(), stride);
    }
    const int width = (int)reader.info.output_width;
    const int height = (int)reader.info.output_height;
    jpeg_destroy_decompress (&reader.info);
    if (!read)
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* source = pixels.data() + (size_t)y * stride;
        for (int x = 0; x < width; ++x, source += 3)
            reinterpret_cast<juce::PixelRGB*> (bitmap.getPixelPointer (x, y))
                ->setARGB (0xFF, source[0], source[1], source[2]);
    }
    return image;
}
} // namespace

juce::Image decode (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return {};
    if (startsWith (data, numBytes, kPngSignature, sizeof (kPngSignature)))
        return decodePng (data, numBytes);
    if (startsWith (data, numBytes, kJpegSignature, sizeof (kJpegSignature)))
        return decodeJpeg (data, numBytes);
    return {};
}

juce::Image decodeFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile() || file.getSize() > kMaxFileBytes || !file.loadFileAsData (bytes))
        return {};
    return decode (bytes.getData(), bytes.getSize());
}

} // namespace tw::ProfileImageDecoder
