#include "presets/pictures/ProfileImageDecoder.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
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

std::atomic<DecodeHook> decodeHook{nullptr};

bool startsWith (const void* data, size_t numBytes, const unsigned char* signature, size_t length)
{
    return numBytes >= length && std::memcmp (data, signature, length) == 0;
}

bool isAcceptableSize (juce::uint32 width, juce::uint32 height)
{
    return width > 0 && height > 0 && width <= (juce::uint32)kMaxSide && height <= (juce::uint32)kMaxSide &&
           (juce::int64)width * (juce::int64)height <= kMaxPixels;
}

bool stopRequested (const StopCheck& shouldStop)
{
    return shouldStop != nullptr && shouldStop();
}

void setProblem (Problem* out, Problem problem)
{
    if (out != nullptr)
        *out = problem;
}

// ---- PNG: libpng's progressive reader, fed a piece at a time -------------------------------------
//
// The reader is given the file in pieces and hands each finished row over as it completes. Once
// the last row the header declares is in, nothing more is given to it: compressed data after the
// image (a stream that goes on inflating to gigabytes of zeros, chunks that follow) is never
// read. libpng's sequential reader, by contrast, inflates the rest of the stream to its end after
// the last row. Between pieces and after every row the stop check is asked.

// What the reader works on: plain C data only, so a jump out of libpng skips no destructor.
struct PngReader
{
    png_structp png;
    png_infop info;
    const StopCheck* shouldStop;
    Work* work;
    Problem problem;
    unsigned char* pixels; // width * height RGBA rows, from calloc
    size_t stride;
    png_uint_32 width, height;
    int lastPass; // the last interlace pass that holds pixels
    bool complete;
};

[[noreturn]] void onPngError (png_structp png, png_const_charp)
{
    png_longjmp (png, 1);
}

void onPngWarning (png_structp, png_const_charp) {}

[[noreturn]] void failPng (PngReader& reader, Problem problem)
{
    reader.problem = problem;
    png_error (reader.png, "refused");
}

int lastInterlacePass (png_uint_32 width, png_uint_32 height, int interlaceType)
{
    if (interlaceType != PNG_INTERLACE_ADAM7)
        return 0;
    int last = 0;
    for (int pass = 0; pass < 7; ++pass)
        if (PNG_PASS_ROWS (height, pass) > 0 && PNG_PASS_COLS (width, pass) > 0)
            last = pass;
    return last;
}

// Called once the header and the chunks before the image data are read: refuses what a profile
// does not need, before anything is allocated for the image, and asks for 8-bit RGBA rows.
void onPngInfo (png_structp png, png_infop info)
{
    auto& reader = *static_cast<PngReader*> (png_get_progressive_ptr (png));
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colourType = 0, interlaceType = 0;
    png_get_IHDR (png, info, &width, &height, &bitDepth, &colourType, &interlaceType, nullptr, nullptr);
    if (!isAcceptableSize (width, height))
        failPng (reader, Problem::tooLarge);

    if (colourType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb (png);
    if (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8 (png);
    if (png_get_valid (png, info, PNG_INFO_tRNS) != 0)
        png_set_tRNS_to_alpha (png);
    if (bitDepth == 16)
        png_set_scale_16 (png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb (png);
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0)
        png_set_filler (png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling (png);
    png_read_update_info (png, info);

    reader.width = width;
    reader.height = height;
    reader.stride = (size_t)width * 4;
    reader.lastPass = lastInterlacePass (width, height, interlaceType);
    if (png_get_rowbytes (png, info) != reader.stride)
        failPng (reader, Problem::damaged);
    reader.pixels = static_cast<unsigned char*> (std::calloc ((size_t)height, reader.stride));
    if (reader.pixels == nullptr)
        failPng (reader, Problem::tooLarge);
}

void onPngRow (png_structp png, png_bytep row, png_uint_32 rowNumber, int pass)
{
    auto& reader = *static_cast<PngReader*> (png_get_progressive_ptr (png));
    if (reader.pixels == nullptr || rowNumber >= reader.height)
        failPng (reader, Problem::damaged);
    if (row != nullptr)
    {
        png_progressive_combine_row (png, reader.pixels + (size_t)rowNumber * reader.stride, row);
        ++reader.work->rowsDecoded;
    }
    // With interlace handling every pass visits every row; the last row of the last pass that
    // holds pixels completes the picture.
    if (pass == reader.lastPass && rowNumber + 1 == reader.height)
        reader.complete = true;
    if (stopRequested (*reader.shouldStop))
        failPng (reader, Problem::stopped);
}

void onPngEnd (png_structp png, png_infop)
{
    static_cast<PngReader*> (png_get_progressive_ptr (png))->complete = true;
}

bool createPngReader (PngReader& reader)
{
    reader.png = png_create_read_struct (PNG_LIBPNG_VER_STRING, nullptr, onPngError, onPngWarning);
    if (reader.png == nullptr)
        return false;
    reader.info = png_create_info_struct (reader.png);
    if (reader.info == nullptr)
        return false;
    if (setjmp (png_jmpbuf (reader.png)) != 0)
        return false;
    png_set_progressive_read_fn (reader.png, &reader, onPngInfo, onPngRow, onPngEnd);
    return true;
}

// One piece of the file; false when libpng or a callback gave up.
bool feedPng (PngReader& reader, const unsigned char* piece, size_t length)
{
    if (setjmp (png_jmpbuf (reader.png)) != 0)
        return false;
    png_process_data (reader.png, reader.info, const_cast<unsigned char*> (piece), length);
    return true;
}

juce::Image decodePng (const void* data, size_t numBytes, const StopCheck& shouldStop, Work& work,
                       Problem& problem)
{
    PngReader reader{};
    reader.shouldStop = &shouldStop;
    reader.work = &work;
    reader.problem = Problem::damaged;

    bool read = createPngReader (reader);
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (size_t offset = 0; read && !reader.complete;)
    {
        if (offset == numBytes)
        {
            read = false; // cut short
            break;
        }
        if (stopRequested (shouldStop))
        {
            reader.problem = Problem::stopped;
            read = false;
            break;
        }
        const size_t length = std::min (kPngPieceBytes, numBytes - offset);
        read = feedPng (reader, bytes + offset, length);
        offset += length;
        work.bytesRead = (juce::int64)offset;
    }
    problem = reader.problem;
    const auto width = (int)reader.width;
    const auto height = (int)reader.height;
    const auto stride = reader.stride;
    unsigned char* pixels = reader.pixels;
    png_destroy_read_struct (&reader.png, &reader.info, nullptr);

    juce::Image image;
    if (read && pixels != nullptr)
    {
        image = juce::Image (juce::Image::ARGB, width, height, false);
        juce::Image::BitmapData bitmap (image, juce::Image::BitmapData::writeOnly);
        for (int y = 0; y < height; ++y)
        {
            const unsigned char* source = pixels + (size_t)y * stride;
            for (int x = 0; x < width; ++x, source += 4)
            {
                auto* pixel = reinterpret_cast<juce::PixelARGB*> (bitmap.getPixelPointer (x, y));
                pixel->setARGB (source[3], source[0], source[1], source[2]);
                pixel->premultiply();
            }
        }
        problem = Problem::none;
    }
    std::free (pixels);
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
    std::longjmp (reinterpret_cast<JpegErrors*> (info->err)->recovery, 1);
}

void onJpegMessage (j_common_ptr) {}

// The codec's state: plain C structures only, so a jump out of a reading step skips no
// destructor.
struct JpegReader
{
    jpeg_decompress_struct info;
    JpegErrors errors;
    jpeg_progress_mgr progress;
    const StopCheck* shouldStop;
    Work* work;
    size_t numBytes;
};

// Called by the codec while it works, also between the scans of a progressive picture: a
// picture of endless scans, or a stop, ends the decode there.
void onJpegProgress (j_common_ptr common)
{
    auto* reader = reinterpret_cast<JpegReader*> (common); // info is the reader's first member
    if (reader->work != nullptr && reader->info.src != nullptr)
    {
        reader->work->bytesRead = (juce::int64) (reader->numBytes - reader->info.src->bytes_in_buffer);
        reader->work->rowsDecoded = (juce::int64)reader->info.output_scanline;
    }
    if (stopRequested (*reader->shouldStop))
    {
        reader->errors.problem = Problem::stopped;
        std::longjmp (reader->errors.recovery, 1);
    }
    if (reader->info.input_scan_number > kMaxScans)
    {
        reader->errors.problem = Problem::tooLarge;
        std::longjmp (reader->errors.recovery, 1);
    }
}

void createJpegReader (JpegReader& reader, const void* data, size_t numBytes, const StopCheck& shouldStop,
                       Work* work)
{
    reader.work = work;
    reader.numBytes = numBytes;
    reader.info.err = jpeg_std_error (&reader.errors.manager);
    reader.errors.manager.error_exit = onJpegFatalError;
    reader.errors.manager.output_message = onJpegMessage;
    reader.errors.problem = Problem::damaged;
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
    if (setjmp (reader.errors.recovery) != 0)
        return false;
    jpeg_read_header (&reader.info, TRUE);
    return true;
}

bool startJpeg (JpegReader& reader)
{
    if (setjmp (reader.errors.recovery) != 0)
        return false;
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
        onJpegProgress (reinterpret_cast<j_common_ptr> (&reader.info));
        JSAMPROW row = pixels + (size_t)reader.info.output_scanline * stride;
        if (jpeg_read_scanlines (&reader.info, &row, 1) != 1)
            return false;
    }
    jpeg_finish_decompress (&reader.info);
    return true;
}

juce::Image decodeJpeg (const void* data, size_t numBytes, const StopCheck& shouldStop, Work& work,
                        Problem& problem)
{
    JpegReader reader{};
    createJpegReader (reader, data, numBytes, shouldStop, &work);

    std::vector<unsigned char> pixels;
    size_t stride = 0;
    bool read = readJpegHeader (reader);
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
    read =
        read && startJpeg (reader) && isAcceptableSize (reader.info.output_width, reader.info.output_height);
    if (read)
    {
        stride = (size_t)reader.info.output_width * 3;
        pixels.resize (stride * reader.info.output_height);
        read = readJpegRows (reader, pixels.data(), stride);
    }
    const int width = (int)reader.info.output_width;
    const int height = (int)reader.info.output_height;
    problem = reader.errors.problem;
    if (reader.info.src != nullptr)
        work.bytesRead = (juce::int64) (numBytes - reader.info.src->bytes_in_buffer);
    work.rowsDecoded = (juce::int64)reader.info.output_scanline;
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
    problem = Problem::none;
    return image;
}
} // namespace

void setDecodeHook (DecodeHook hook)
{
    decodeHook.store (hook);
}

juce::Image decode (const void* data, size_t numBytes, const StopCheck& shouldStop, Problem* problem,
                    Work* work)
{
    if (auto hook = decodeHook.load())
        hook();
    Work ignored;
    auto& done = work != nullptr ? *work : ignored;
    done = {};
    Problem found = Problem::damaged;
    juce::Image image;
    if (data == nullptr || numBytes == 0)
        found = Problem::damaged;
    else if (startsWith (data, numBytes, kPngSignature, sizeof (kPngSignature)))
        image = decodePng (data, numBytes, shouldStop, done, found);
    else if (startsWith (data, numBytes, kJpegSignature, sizeof (kJpegSignature)))
        image = decodeJpeg (data, numBytes, shouldStop, done, found);
    else
        found = Problem::unknownFormat;
    setProblem (problem, image.isValid() ? Problem::none : found);
    return image;
}

juce::Image decodeFile (const juce::File& file, const StopCheck& shouldStop, Problem* problem, Work* work)
{
    juce::MemoryBlock bytes;
    if (!file.existsAsFile())
    {
        setProblem (problem, Problem::damaged);
        return {};
    }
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
    return decode (bytes.getData(), bytes.getSize(), shouldStop, problem, work);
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
        const auto w = read32 (16), h = read32 (20);
        if (w == 0 || h == 0 || w > 0x7fffffffu || h > 0x7fffffffu)
            return false;
        width = (int)w;
        height = (int)h;
        return true;
    }
    if (startsWith (data, numBytes, kJpegSignature, sizeof (kJpegSignature)))
    {
        const StopCheck never;
        JpegReader reader{};
        createJpegReader (reader, data, numBytes, never, nullptr);
        const bool read = readJpegHeader (reader);
        width = (int)reader.info.image_width;
        height = (int)reader.info.image_height;
        jpeg_destroy_decompress (&reader.info);
        return read && width > 0 && height > 0;
    }
    return false;
}

} // namespace tw::ProfileImageDecoder
