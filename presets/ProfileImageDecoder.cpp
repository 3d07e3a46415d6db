/*
 * Recognises PNG or JPEG by its signature and hands the bytes to that format's decoder, which
 * refuses a picture by its declared size before allocating pixels and reports why through a
 * Problem value. The PNG path uses libpng's simplified reader, whose errors come back as failed
 * calls. The JPEG path gives libjpeg an error manager that longjmps to a setjmp set inside
 * whichever reading step is running, so that step returns false and decodeJpeg still destroys the
 * codec. Both copy the decoded rows into a framework image; decodeFile bounds the file size before
 * loading, and readDeclaredSize reads only the header.
 */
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

// Width times height is taken in 64 bits: 4096 x 4096 passes both side limits yet gives 16,777,216
// pixels, above kMaxPixels (12,582,912), so it is refused.
bool isAcceptableSize (juce::uint32 width, juce::uint32 height)
{
    return width > 0 && height > 0 && width <= (juce::uint32)kMaxSide && height <= (juce::uint32)kMaxSide &&
           (juce::int64)width * (juce::int64)height <= kMaxPixels;
}

// An empty StopCheck means never stop, so callers may pass nullptr.
bool stopRequested (const StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

// With a null pointer the reason is simply not reported.
void setProblem (Problem* out, Problem problem)
{
    if (out != nullptr)
        *out = problem;
}

// ---- PNG: libpng's simplified reader reports every error as a failed call -------------------

juce::Image decodePng (const void* data, size_t numBytes, const StopCheck& shouldStop, Problem& problem)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    // A failed header read returns without setting problem, so the damaged value that decode
    // preset stands.
    if (png_image_begin_read_from_memory (&png, data, numBytes) == 0)
        return {};
    if (!isAcceptableSize (png.width, png.height) || stopRequested (shouldStop))
    {
        problem = stopRequested (shouldStop) ? Problem::stopped : Problem::tooLarge;
        png_image_free (&png);
        return {};
    }

    // Asking for RGBA makes the simplified reader deliver four bytes per pixel in R, G, B, A
    // order, which the copy below relies on.
    png.format = PNG_FORMAT_RGBA;
    const auto stride = (size_t)PNG_IMAGE_ROW_STRIDE (png);
    std::vector<png_byte> pixels (PNG_IMAGE_BUFFER_SIZE (png, stride));
    const bool read = png_image_finish_read (&png, nullptr, pixels.data(), (png_int_32)stride, nullptr) != 0;
    png_image_free (&png);
    if (!read)
        return {};
    if (stopRequested (shouldStop))
    {
        problem = Problem::stopped;
        return {};
    }

    juce::Image image (juce::Image::ARGB, (int)png.width, (int)png.height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < image.getHeight(); ++y)
    {
        const png_byte* source = pixels.data() + (size_t)y * stride;
        for (int x = 0; x < image.getWidth(); ++x, source += 4)
        {
            auto* pixel = reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
            // setARGB takes alpha first, so source[3] goes first; premultiply then scales the
            // colour by alpha, the form the framework keeps ARGB images in.
            pixel->setARGB (source[3], source[0], source[1], source[2]);
            pixel->premultiply();
        }
    }
    problem = Problem::none;
    return image;
}

// ---- JPEG: libjpeg's fatal errors jump back to the reading step that is running ----------------

struct JpegErrors
{
    jpeg_error_mgr manager;
    std::jmp_buf recovery;
    Problem problem;
};

void onJpegFatalError (j_common_ptr info)
{
    // The problem is not changed here, so a fatal codec error reports the damaged value that
    // createJpegReader set.
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->recovery, 1);
}

// Replaces the codec's default handler, which would print warnings and messages.
void onJpegMessage (j_common_ptr) {}

// The codec's state: plain C structures only, so a jump out of a reading step skips no
// destructor.
struct JpegReader
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    const StopCheck* shouldStop;
};

// Called by the codec while it works, also between the scans of a progressive picture: a
// picture of endless scans, or a stop, ends the decode there.
void onJpegProgress (j_common_ptr common)
{
    auto* reader = reinterpret_cast<JpegReader*> (common); // info is the reader's first member
    if (stopRequested (*reader->shouldStop))
    {
        reader->errors.problem = Problem::stopped;
        std::longjmp (reader->errors.recovery, 1);
    }
    // input_scan_number counts the scans begun so far: the 65th scan ends the decode as tooLarge.
    if (reader->info.input_scan_number > kMaxScans)
    {
        reader->errors.problem = Problem::tooLarge;
        std::longjmp (reader->errors.recovery, 1);
    }
}

void createJpegReader (JpegReader& reader, const void* data, size_t numBytes, const StopCheck& shouldStop)
{
    reader.info.err = jpeg_std_error (&reader.errors.manager);
    reader.errors.manager.error_exit = onJpegFatalError;
    reader.errors.manager.output_message = onJpegMessage;
    // Damaged is the answer for any jump that does not record its own problem.
    reader.errors.problem = Problem::damaged;
    // Only a pointer is kept: the StopCheck must outlive the reader, which holds for both callers
    // here since the reader lives in the caller's frame.
    reader.shouldStop = &shouldStop;
    jpeg_create_decompress (&reader.info);
    // The whole-image buffers of progressive mode are the codec's largest: bounded here, a
    // picture that needs more fails instead of growing the host.
    reader.info.mem->max_memory_to_use = kMaxDecoderMemory;
    reader.progress.progress_monitor = onJpegProgress;
    reader.info.progress = &reader.progress;
    jpeg_mem_src (&reader.info, static_cast<const unsigned char*> (data), (unsigned long)numBytes);
}

// Reads the header only: what the picture declares, before anything is allocated for it.
bool readJpegHeader (JpegReader& reader)
{
    // Each step sets its own recovery point, because a longjmp may only return to a frame that is
    // still running; a jump from the codec lands here and the step answers false.
    if (setjmp (reader.errors.recovery) != 0)
        return false;
    // TRUE makes a stream that holds only tables and no image an error rather than a normal
    // return.
    jpeg_read_header (&reader.info, TRUE);
    return true;
}

bool startJpeg (JpegReader& reader)
{
    if (setjmp (reader.errors.recovery) != 0)
        return false;
    reader.info.out_color_space = JCS_RGB;
    jpeg_start_decompress (&reader.info);
    // Only three components per pixel match the stride of width * 3 that decodeJpeg allocates.
    return reader.info.output_components == 3;
}

bool readJpegRows (JpegReader& reader, unsigned char* pixels, size_t stride)
{
    if (setjmp (reader.errors.recovery) != 0)
        return false;
    while (reader.info.output_scanline < reader.info.output_height)
    {
        // Also called before every row, so a stop is noticed between rows and not only when the
        // codec reports progress.
        onJpegProgress (reinterpret_cast<j_common_ptr> (&reader.info));
        JSAMPROW row = pixels + (size_t)reader.info.output_scanline * stride;
        if (jpeg_read_scanlines (&reader.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&reader.info);
    return true;
}

juce::Image decodeJpeg (const void* data, size_t numBytes, const StopCheck& shouldStop, Problem& problem)
{
    JpegReader reader{};
    createJpegReader (reader, data, numBytes, shouldStop);

    std::vector<unsigned char> pixels;
    size_t stride = 0;
    bool read = readJpegHeader (reader);
    // The declared size is checked before jpeg_start_decompress allocates anything for the
    // picture.
    if (read && !isAcceptableSize (reader.info.image_width, reader.info.image_height))
    {
        reader.errors.problem = Problem::tooLarge;
        read = false;
    }
    if (read && (reader.info.jpeg_color_space == JCS_CMYK || reader.info.jpeg_color_space == JCS_YCCK))
    {
        reader.errors.problem = Problem::colourModel;
        read = false;
    }
    // The output size is checked again after the start, because the pixel buffer below is sized
    // from output_width and output_height.
    read =
        read && startJpeg (reader) && isAcceptableSize (reader.info.output_width, reader.info.output_height);
    if (read)
    {
        // A 100 x 50 picture gives a stride of 300 bytes and a buffer of 15,000 bytes.
        stride = (size_t)reader.info.output_width * 3;
        pixels.resize (stride * reader.info.output_height);
        read = readJpegRows (reader, pixels.data(), stride);
    }
    // Read before the codec is destroyed, since the copy below needs them.
    const int width = (int)reader.info.output_width;
    const int height = (int)reader.info.output_height;
    // Whatever the failing step recorded, damaged when none named a problem; overwritten with none
    // on success.
    problem = reader.errors.problem;
    // Destroyed on every path, once no step can jump any more.
    jpeg_destroy_decompress (&reader.info);
    if (!read)
        return {};

    juce::Image image (juce::Image::RGB, width, height, false);
    juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < height; ++y)
    {
        const unsigned char* source = pixels.data() + (size_t)y * stride;
        // The source bytes are R, G, B, in the order JCS_RGB delivers them.
        for (int x = 0; x < width; ++x, source += 3)
            reinterpret_cast<juce::PixelRGB*> (bitmap.getPixelPointer (x, y))
                ->setARGB (0xFF, source[0], source[1], source[2]);
    }
    problem = Problem::none;
    return image;
}
} // namespace

juce::Image decode (const void* data, size_t numBytes, const StopCheck& shouldStop, Problem* problem)
{
    // Preset to damaged, so empty input or a decoder that fails without naming a reason reports
    // damage.
    Problem found = Problem::damaged;
    juce::Image image;
    if (data == nullptr || numBytes == 0)
        found = Problem::damaged;
    else if (startsWith (data, numBytes, kPngSignature, sizeof (kPngSignature)))
        image = decodePng (data, numBytes, shouldStop, found);
    else if (startsWith (data, numBytes, kJpegSignature, sizeof (kJpegSignature)))
        image = decodeJpeg (data, numBytes, shouldStop, found);
    else
        found = Problem::unknownFormat;
    // The reported problem follows the image: a valid image always reports none.
    setProblem (problem, image.isValid() ? Problem::none : found);
    return image;
}

juce::Image decodeFile (const juce::File& file, const StopCheck& shouldStop, Problem* problem)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile())
    {
        setProblem (problem, Problem::damaged);
        return {};
    }
    // Checked before loading: a 20 MB file is refused as tooLarge without being read, since the
    // limit is 16,777,216 bytes.
    if (file.getSize() > kMaxFileBytes)
    {
        setProblem (problem, Problem::tooLarge);
        return {};
    }
    if (!file.loadFileAsData (bytes))
    {
        setProblem (problem, Problem::damaged);
        return {};
    }
    return decode (bytes.getData(), bytes.getSize(), shouldStop, problem);
}

bool readDeclaredSize (const void* data, size_t numBytes, int& width, int& height)
{
    if (data == nullptr)
        return false;
    const auto* bytes = static_cast<const unsigned char*> (data);
    if (startsWith (data, numBytes, kPngSignature, sizeof (kPngSignature)))
    {
        // The first chunk is IHDR: width and height, big-endian, after its length and name.
        if (numBytes < 24 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
            return false;
        const auto read32 = [bytes] (size_t at)
        {
            return (juce::uint32)bytes[at] << 24 | (juce::uint32)bytes[at + 1] << 16 |
                   (juce::uint32)bytes[at + 2] << 8 | bytes[at + 3];
        };
        // The 8-byte signature, 4-byte length and 4-byte name put the width at offset 16 and the
        // height at 20: bytes 00 00 01 00 at offset 16 give a width of 256.
        const auto w = read32 (16), h = read32 (20);
        // Values above 0x7fffffff would not fit the int outputs.
        if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu)
            return false;
        width = (int)w;
        height = (int)h;
        return true;
    }
    if (startsWith (data, numBytes, kJpegSignature, sizeof (kJpegSignature)))
    {
        // An empty StopCheck never stops, and it outlives the reader that points at it.
        const StopCheck never;
        JpegReader reader{};
        createJpegReader (reader, data, numBytes, never);
        const bool read = readJpegHeader (reader);
        width = (int)reader.info.image_width;
        height = (int)reader.info.image_height;
        jpeg_destroy_decompress (&reader.info);
        // The codec is already destroyed; a failed header read, or a zero side, gives false.
        return read && width > 0 && height > 0;
    }
    return false;
}

} // namespace tw::ProfileImageDecoder
