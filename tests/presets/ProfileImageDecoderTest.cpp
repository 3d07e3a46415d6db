// Decoding pictures from outside: what the decoder gives for good pictures, and that damaged or
// foreign data gives an invalid image and nothing worse.

#include "PictureTestSupport.h"

#include "presets/ProfileImageDecoder.h"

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

} // namespace
} // namespace tw::test
