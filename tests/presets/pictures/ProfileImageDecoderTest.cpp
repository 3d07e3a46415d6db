// Decoding pictures from outside: what the decoder gives for good pictures, and that damaged or
// foreign data gives an invalid image and nothing worse.

#include "presets/PictureTestSupport.h"

#include "presets/pictures/ProfileImageDecoder.h"

namespace tw::test
{
namespace
{

const juce::Colour kPictureColour (0xFF3A7BD5);

juce::Image gradientPicture (int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.setGradientFill (juce::ColourGradient (juce::Colours::red, 0.0f, 0.0f, juce::Colours::blue,
                                             (float)width, (float)height, false));
    g.fillRect (0, 0, width, height / 2);
    return image; // the lower half stays transparent
}

TEST (ProfileImageDecoder, DecodesPngWithItsAlphaAndJpeg)
{
    const auto source = gradientPicture (40, 30);
    const auto png = encodePicture (juce::PNGImageFormat(), source);
    const auto fromPng = ProfileImageDecoder::decode (png.getData(), png.getSize());
    ASSERT_EQ (fromPng.getBounds(), source.getBounds());
    for (const auto point : {juce::Point<int> (0, 0), {39, 14}, {20, 7}, {5, 20}, {39, 29}})
        EXPECT_EQ (fromPng.getPixelAt (point.x, point.y), source.getPixelAt (point.x, point.y))
            << point.toString();

    const auto jpeg = encodePicture (juce::JPEGImageFormat(), filledPicture (24, 16, kPictureColour));
    const auto fromJpeg = ProfileImageDecoder::decode (jpeg.getData(), jpeg.getSize());
    ASSERT_EQ (fromJpeg.getBounds(), juce::Rectangle<int> (0, 0, 24, 16));
    const auto centre = fromJpeg.getPixelAt (12, 8);
    EXPECT_NEAR (centre.getRed(), kPictureColour.getRed(), 6);
    EXPECT_NEAR (centre.getGreen(), kPictureColour.getGreen(), 6);
    EXPECT_NEAR (centre.getBlue(), kPictureColour.getBlue(), 6);
}

// The framework's own loaders crash the process on data like this (it is why the decoder exists):
// cut and scrambled pictures give an invalid image or, where the damage left a picture the codec
// accepts, a picture; PNG's checksums leave no damaged header unnoticed.
TEST (ProfileImageDecoder, SurvivesDamagedPicturesAndRefusesOtherFormats)
{
    const auto source = gradientPicture (64, 48);
    const std::pair<const char*, juce::MemoryBlock> originals[] = {
        {"png", encodePicture (juce::PNGImageFormat(), source)},
        {"jpeg", encodePicture (juce::JPEGImageFormat(), source)},
    };
    juce::Random random (20150307);
    for (const auto& [format, original] : originals)
    {
        SCOPED_TRACE (format);
        const bool isPng = juce::String (format) == "png";
        int refused = 0;
        for (int variant = 0; variant < 400; ++variant)
        {
            auto damaged = original;
            auto* bytes = static_cast<juce::uint8*> (damaged.getData());
            const int changes = 1 + random.nextInt (6);
            for (int i = 0; i < changes; ++i)
                bytes[8 + random.nextInt ((int)damaged.getSize() - 8)] = (juce::uint8)random.nextInt (256);
            if (random.nextBool())
                damaged.setSize ((size_t)(3 + random.nextInt ((int)damaged.getSize() - 3)));
            const auto image = ProfileImageDecoder::decode (damaged.getData(), damaged.getSize());
            if (!image.isValid())
            {
                ++refused;
            }
            else if (isPng)
            {
                EXPECT_EQ (image.getBounds(), source.getBounds()) << variant;
            }
        }
        EXPECT_GT (refused, 100);
    }

    const auto gif = juce::MemoryBlock ("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13);
    EXPECT_FALSE (ProfileImageDecoder::decode (gif.getData(), gif.getSize()).isValid());
    const auto tall = encodePicture (juce::PNGImageFormat(),
                                     filledPicture (1, ProfileImageDecoder::kMaxSide + 1, kPictureColour));
    EXPECT_FALSE (ProfileImageDecoder::decode (tall.getData(), tall.getSize()).isValid());
    EXPECT_FALSE (ProfileImageDecoder::decode (nullptr, 0).isValid());
    for (const auto& [name, bytes] : damagedPictures())
        EXPECT_FALSE (ProfileImageDecoder::decode (bytes.getData(), bytes.getSize()).isValid()) << name;
}

// Changes the size a JPEG's frame header declares; the data stays that of the small picture.
void declareSize (juce::MemoryBlock& jpeg, int width, int height)
{
    auto* bytes = static_cast<juce::uint8*> (jpeg.getData());
    for (size_t i = 2; i + 8 < jpeg.getSize(); ++i)
        if (bytes[i] == 0xFF && (bytes[i + 1] == 0xC0 || bytes[i + 1] == 0xC2))
        {
            bytes[i + 5] = (juce::uint8) (height >> 8);
            bytes[i + 6] = (juce::uint8)height;
            bytes[i + 7] = (juce::uint8) (width >> 8);
            bytes[i + 8] = (juce::uint8)width;
            return;
        }
    ADD_FAILURE() << "no frame header";
}

using Problem = ProfileImageDecoder::Problem;

Problem problemOf (const juce::MemoryBlock& bytes, const ProfileImageDecoder::StopCheck& stop = nullptr)
{
    auto problem = Problem::none;
    const auto image = ProfileImageDecoder::decode (bytes.getData(), bytes.getSize(), stop, &problem);
    EXPECT_EQ (image.isValid(), problem == Problem::none);
    return problem;
}

// Pictures come from any member of the community. A few hundred bytes that declare a picture of
// 65500 x 65500 pixels grew the process to 12 GB before they were refused; hundreds of scans of a
// tiny picture kept the decoder busy for seconds: both are refused from what they declare.
TEST (ProfileImageDecoder, HostilePicturesAreRefusedFromWhatTheyDeclare)
{
    ASSERT_EQ (problemOf (encodeJpeg (64, 48, JCS_RGB, 3, true)), Problem::none);

    for (const bool progressive : {true, false})
    {
        auto huge = encodeJpeg (16, 16, JCS_RGB, 3, progressive);
        declareSize (huge, 65500, 65500);
        int width = 0, height = 0;
        ASSERT_TRUE (ProfileImageDecoder::readDeclaredSize (huge.getData(), huge.getSize(), width, height));
        EXPECT_EQ (width, 65500);
        EXPECT_EQ (problemOf (huge), Problem::tooLarge) << progressive;

        auto wide = encodeJpeg (16, 16, JCS_RGB, 3, progressive);
        declareSize (wide, ProfileImageDecoder::kMaxSide, ProfileImageDecoder::kMaxSide);
        EXPECT_EQ (problemOf (wide), Problem::tooLarge) << "more pixels than a profile needs";
    }

    // Every coefficient of every component in a scan of its own: 190 scans.
    std::vector<jpeg_scan_info> scans{{3, {0, 1, 2}, 0, 0, 0, 0}};
    for (int component = 0; component < 3; ++component)
        for (int k = 1; k < 64; ++k)
            scans.push_back ({1, {component}, k, k, 0, 0});
    EXPECT_EQ (problemOf (encodeJpeg (16, 16, JCS_RGB, 3, false, scans)), Problem::tooLarge);

    // A stopped synchronisation or a closing editor ends the decode.
    const auto ordinary = encodeJpeg (64, 48, JCS_RGB, 3, true);
    EXPECT_EQ (problemOf (ordinary, [] { return true; }), Problem::stopped);
    const auto png = encodePicture (juce::PNGImageFormat(), filledPicture (8, 8, kPictureColour));
    EXPECT_EQ (problemOf (png, [] { return true; }), Problem::stopped);
}

// What the user is told about a picture that cannot be used.
TEST (ProfileImageDecoder, NamesWhyAPictureCannotBeUsed)
{
    EXPECT_EQ (problemOf (encodeJpeg (16, 16, JCS_CMYK, 4, false)), Problem::colourModel);
    EXPECT_EQ (problemOf (juce::MemoryBlock ("GIF89a\x02\x00\x02\x00\x80\x00\x00", 13)),
               Problem::unknownFormat);
    auto cut = encodePicture (juce::PNGImageFormat(), filledPicture (8, 8, kPictureColour));
    cut.setSize (cut.getSize() / 2);
    EXPECT_EQ (problemOf (cut), Problem::damaged);
}

// A picture as it is written and as the decoder gives it back agree, pixel by pixel.
void expectSamePicture (const juce::Image& decoded, const juce::Image& source)
{
    ASSERT_EQ (decoded.getBounds(), source.getBounds());
    for (int y = 0; y < source.getHeight(); y += 7)
        for (int x = 0; x < source.getWidth(); x += 5)
            ASSERT_EQ (decoded.getPixelAt (x, y), source.getPixelAt (x, y)) << x << ", " << y;
}

// A 1 MB profile picture of 256 x 256 pixels whose compressed data went on to inflate to a
// gigabyte of zeros after the image kept the decoder busy for seconds, on whichever thread asked,
// and a stop was not seen until it was through. The decoder reads no more of a file than the rows
// its header declares need; what follows is ignored.
TEST (ProfileImageDecoder, DataAfterTheDeclaredImageIsNeverRead)
{
    const auto source = gradientPicture (300, 300);
    size_t imageEnd = 0;
    const auto padded = zeroPaddedPng (source, 512, &imageEnd); // 512 MiB of zeros after the rows
    ASSERT_GT (padded.getSize(), imageEnd + 400 * 1024);

    ProfileImageDecoder::Work work;
    auto problem = Problem::damaged;
    const auto image =
        ProfileImageDecoder::decode (padded.getData(), padded.getSize(), nullptr, &problem, &work);
    EXPECT_EQ (problem, Problem::none);
    expectSamePicture (image, source);
    EXPECT_EQ (work.rowsDecoded, 300);
    EXPECT_LE (work.bytesRead, (juce::int64) (imageEnd + ProfileImageDecoder::kPngPieceBytes));

    // A JPEG ends where its own data does: zeros after it are not the codec's.
    auto jpeg = encodeJpeg (320, 240, JCS_RGB, 3, true);
    const auto jpegSize = jpeg.getSize();
    jpeg.append (std::vector<char> (1 << 20, 0).data(), 1 << 20);
    ASSERT_TRUE (
        ProfileImageDecoder::decode (jpeg.getData(), jpeg.getSize(), nullptr, nullptr, &work).isValid());
    EXPECT_EQ (work.rowsDecoded, 240);
    EXPECT_LE (work.bytesRead, (juce::int64)jpegSize);
}

// Interlaced pictures are put together pass by pass; the last pass that holds pixels completes
// them whatever their size, and what follows the image is not read.
TEST (ProfileImageDecoder, DecodesInterlacedPngsOfEverySize)
{
    for (const auto size : {juce::Point<int> (1, 1), {1, 6}, {6, 1}, {2, 2}, {5, 3}, {9, 17}, {33, 40}})
    {
        SCOPED_TRACE (size.toString());
        auto source = gradientPicture (size.x, size.y);
        source.setPixelAt (size.x - 1, size.y - 1, kPictureColour);
        const auto png = interlacedPng (source);
        // A large side chunk between the image data and the end.
        const size_t endChunk = png.getSize() - 12;
        juce::MemoryOutputStream withChunk;
        withChunk.write (png.getData(), endChunk);
        appendPngChunk (withChunk, "tEXt", std::vector<char> (64 * 1024, 'a').data(), 64 * 1024);
        withChunk.write (static_cast<const char*> (png.getData()) + endChunk, 12);

        ProfileImageDecoder::Work work;
        const auto image = ProfileImageDecoder::decode (withChunk.getData(), withChunk.getDataSize(), nullptr,
                                                        nullptr, &work);
        expectSamePicture (image, source);
        EXPECT_GT (work.rowsDecoded, 0);
        EXPECT_LE (work.bytesRead, (juce::int64) (endChunk + ProfileImageDecoder::kPngPieceBytes));
    }
}

struct StopCase
{
    const char* name;
    std::function<juce::MemoryBlock()> make;
};

class ProfileImageDecoderStop : public testing::TestWithParam<StopCase>
{
};

// Closing the standalone during a synchronisation that decoded such a picture took seconds: the
// inflate did not see the stop. Once the stop check says so, the decoder finishes at most the
// step it is in (one row, one piece of the file) and returns "stopped".
TEST_P (ProfileImageDecoderStop, EndsTheDecodeWithinOneStep)
{
    const auto bytes = GetParam().make();
    ProfileImageDecoder::Work work, atStop;
    bool stopped = false;
    const auto shouldStop = [&]
    {
        if (!stopped && (work.rowsDecoded >= 8 || work.bytesRead >= (juce::int64)bytes.getSize() / 3))
        {
            stopped = true;
            atStop = work;
        }
        return stopped;
    };
    auto problem = Problem::none;
    const auto image =
        ProfileImageDecoder::decode (bytes.getData(), bytes.getSize(), shouldStop, &problem, &work);
    ASSERT_TRUE (stopped) << "the decode ended before the stop";
    EXPECT_EQ (problem, Problem::stopped);
    EXPECT_FALSE (image.isValid());
    EXPECT_LE (work.rowsDecoded - atStop.rowsDecoded, 1);
    EXPECT_LE (work.bytesRead - atStop.bytesRead, (juce::int64)ProfileImageDecoder::kPngPieceBytes);
}

INSTANTIATE_TEST_SUITE_P (
    Pictures, ProfileImageDecoderStop,
    testing::Values (StopCase{"ZeroPaddedPng", [] { return zeroPaddedPng (gradientPicture (300, 300), 64); }},
                     StopCase{"InterlacedPng", [] { return interlacedPng (gradientPicture (300, 300)); }},
                     StopCase{"ProgressiveJpeg", [] { return encodeJpeg (640, 480, JCS_RGB, 3, true); }},
                     StopCase{"BaselineJpeg", [] { return encodeJpeg (640, 480, JCS_RGB, 3, false); }}),
    [] (const testing::TestParamInfo<StopCase>& info) { return std::string (info.param.name); });

} // namespace
} // namespace tw::test
