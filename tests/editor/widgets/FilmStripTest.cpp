// Film strips decoded frame by frame: a frame from a frame pack holds exactly the pixels of that
// frame of the whole strip, and a pack that does not hold together is refused.

#include "editor/widgets/FilmStrip.h"

#include <ArtworkData.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace tw::test
{
namespace
{

// The first pixel (x, y) where two images differ, or "" when they are the same.
juce::String firstDifference (const juce::Image& a, const juce::Image& b)
{
    // A size mismatch is reported as text at once, so the row loop below never reads past the
    // smaller image. Any non-empty result fails the callers' comparison with "".
    if (a.getBounds() != b.getBounds())
        return "sizes " + a.getBounds().toString() + " and " + b.getBounds().toString();
    // Compared as ARGB rows (getPixelAt per pixel is slow for 151 frames of 150 x 150).
    const auto argbA = a.convertedToFormat (juce::Image::ARGB);
    // Both images go through the same ARGB conversion, so a decoded frame and a clipped region
    // compare byte for byte even when their source formats differ.
    const auto argbB = b.convertedToFormat (juce::Image::ARGB);
    const juce::Image::BitmapData dataA (argbA, juce::Image::BitmapData::readOnly);
    const juce::Image::BitmapData dataB (argbB, juce::Image::BitmapData::readOnly);
    // Each row is first compared as one block of width * pixelStride bytes. Only a row that
    // differs is walked pixel by pixel to name its first x, so identical images cost one memcmp
    // per row.
    for (int y = 0; y < a.getHeight(); ++y)
        if (std::memcmp (dataA.getLinePointer (y), dataB.getLinePointer (y),
                         (size_t)(a.getWidth() * dataA.pixelStride)) != 0)
            for (int x = 0; x < a.getWidth(); ++x)
                if (dataA.getPixelColour (x, y) != dataB.getPixelColour (x, y))
                    return juce::String (x) + ", " + juce::String (y);
    // An empty string means no pixel differs, and the callers compare against "" directly.
    return {};
}

// One embedded strip. name becomes the instance's suffix; png and pngSize are the bytes handed
// both to FilmStrip and to the reference decoder.
struct PackedStripCase
{
    const char* name;
    const char* png;
    int pngSize;
};

class PackedStrip : public ::testing::TestWithParam<PackedStripCase>
{
};

// The reference is the whole PNG decoded by JUCE. Frame k of a strip with side s is the s x s
// square starting at row k * s; with side 150, frame 2 covers rows 300 to 449.
TEST_P (PackedStrip, EveryFrameFromThePackEqualsThatFrameOfTheWholeStrip)
{
    const auto& c = GetParam();
    FilmStrip strip (c.png, c.pngSize);
    // Each of the four embedded strips is expected to carry a pack, so getFrame below reads from
    // it rather than from the whole image.
    ASSERT_TRUE (strip.isPacked());

    // The stream borrows the embedded bytes without an internal copy; they stay valid because they
    // are static artwork data.
    juce::MemoryInputStream stream (c.png, (size_t)c.pngSize, false);
    const auto whole = juce::PNGImageFormat().decodeImage (stream);
    ASSERT_TRUE (whole.isValid());
    // Frames are square, with the strip's width as their side, and the count is height / width in
    // integer division.
    ASSERT_EQ (strip.getFrameSize(), whole.getWidth());
    ASSERT_EQ (strip.getFrameCount(), whole.getHeight() / whole.getWidth());

    const int side = strip.getFrameSize();
    for (int k = 0; k < strip.getFrameCount(); ++k)
    {
        const auto frame = strip.getFrame (k);
        const auto expected = whole.getClippedImage ({0, k * side, side, side});
        // ASSERT stops at the first wrong frame and names it, instead of also reporting every
        // frame after it.
        ASSERT_EQ (firstDifference (frame, expected), "") << "frame " << k;
    }

    // An index outside the strip gives the nearest frame.
    EXPECT_EQ (firstDifference (strip.getFrame (-3), whole.getClippedImage ({0, 0, side, side})), "");
    // Indices outside the strip are clamped: -3 gives frame 0, and last + 5 gives the last frame.
    const int last = strip.getFrameCount() - 1;
    EXPECT_EQ (
        firstDifference (strip.getFrame (last + 5), whole.getClippedImage ({0, last * side, side, side})),
        "");
}

// The name lambda turns each case's name into the instance suffix, as in
// Knobs/PackedStrip.EveryFrameFromThePackEqualsThatFrameOfTheWholeStrip/Large.
INSTANTIATE_TEST_SUITE_P (
    Knobs, PackedStrip,
    ::testing::Values (PackedStripCase{"Small", ArtworkData::KnobFilmStrip_png,
                                       ArtworkData::KnobFilmStrip_pngSize},
                       PackedStripCase{"SmallDisabled", ArtworkData::KnobFilmStripDisabled_png,
                                       ArtworkData::KnobFilmStripDisabled_pngSize},
                       PackedStripCase{"Large", ArtworkData::KnobFilmStripLarge_png,
                                       ArtworkData::KnobFilmStripLarge_pngSize},
                       PackedStripCase{"LargeDisabled", ArtworkData::KnobFilmStripLargeDisabled_png,
                                       ArtworkData::KnobFilmStripLargeDisabled_pngSize}),
    [] (const auto& info) { return std::string (info.param.name); });

// Covers both ways a strip can lack a pack: a picture decoded whole and then cut into frames, and
// bytes that decode to nothing.
TEST (FilmStrip, AStripWithoutPackDrawsTheFramesOfTheWholeStripAndNoPngDrawsNothing)
{
    // Any picture taller than wide is a strip of square frames; this one has no pack.
    juce::Image picture (juce::Image::ARGB, 8, 24, true);
    // Each pixel gets a colour from its position (red 10 * x, green 10 * y), so frames from
    // different rows cannot compare equal. Frame 1 has green 80 to 150 and frame 2 has green 160
    // to 230.
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 8; ++x)
            picture.setPixelAt (
                x, y, juce::Colour ((juce::uint8) (10 * x), (juce::uint8) (10 * y), (juce::uint8)200));
    juce::MemoryOutputStream png;
    // The picture is encoded as PNG in memory because FilmStrip takes encoded bytes, not an Image.
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (picture, png));

    // With no pack, width 8 and height 24 give frames of side 8 and 24 / 8 = 3 frames.
    FilmStrip strip (png.getData(), (int)png.getDataSize());
    EXPECT_FALSE (strip.isPacked());
    ASSERT_TRUE (strip.isValid());
    EXPECT_EQ (strip.getFrameSize(), 8);
    EXPECT_EQ (strip.getFrameCount(), 3);
    // Frame 2 must be rows 16 to 23. The negative check, frame 1 against the same rows, shows that
    // the index really selects a frame.
    EXPECT_EQ (firstDifference (strip.getFrame (2), picture.getClippedImage ({0, 16, 8, 8})), "");
    EXPECT_NE (firstDifference (strip.getFrame (1), picture.getClippedImage ({0, 16, 8, 8})), "");

    // Text that is not a PNG gives an invalid strip: its frame is an invalid image and its frame
    // count is 0.
    const char notPng[] = "this is no picture at all, but long enough for a header";
    FilmStrip invalid (notPng, (int)sizeof (notPng));
    EXPECT_FALSE (invalid.isValid());
    EXPECT_FALSE (invalid.getFrame (0).isValid());
    EXPECT_EQ (invalid.getFrameCount(), 0);
}

// ---- reading a pack -----------------------------------------------------------------------------

// A pack as the artwork generator writes it: the count, count + 1 offsets, then the frames' bytes.
std::vector<unsigned char> makePack (juce::uint32 count, std::vector<juce::uint32> offsets, int payloadBytes)
{
    std::vector<unsigned char> bytes;
    // Writes a 32-bit value little-endian, lowest byte first, so 16 becomes the bytes 10 00 00 00.
    auto put = [&] (juce::uint32 n)
    {
        for (int i = 0; i < 4; ++i)
            bytes.push_back ((unsigned char)(n >> (8 * i)));
    };
    // The header is 4 bytes of count plus 4 per offset, so count 2 with offsets {16, 20, 26} makes
    // 16 bytes. Offsets are written exactly as given, even inconsistent ones, so the broken cases
    // can be built.
    put (count);
    for (auto offset : offsets)
        put (offset);
    // Filler payload. Only positions inside it matter, because the checks compare addresses and
    // sizes, not contents.
    for (int i = 0; i < payloadBytes; ++i)
        bytes.push_back ((unsigned char)(0xA0 + i));
    return bytes;
}

TEST (FramePack, AWellFormedPackGivesEachFramesBytes)
{
    // Two frames after a 12-byte table: bytes 16..19 and 20..25.
    const auto pack = makePack (2, {16, 20, 26}, 10);
    // 4 + 3 * 4 + 10 = 26 bytes, so the final offset 26 ends exactly at the pack's end.
    ASSERT_EQ (pack.size(), 26u);
    EXPECT_EQ (countPackedFrames (pack.data(), (int)pack.size()), 2);

    const void* data = nullptr;
    int size = 0;
    // The result points into the pack itself, which is why the address is compared with
    // pack.data() + 16.
    ASSERT_TRUE (findPackedFrame (pack.data(), (int)pack.size(), 0, data, size));
    EXPECT_EQ (data, pack.data() + 16);
    // A frame's size is the next offset minus its own: 20 - 16 = 4, then 26 - 20 = 6.
    EXPECT_EQ (size, 4);
    ASSERT_TRUE (findPackedFrame (pack.data(), (int)pack.size(), 1, data, size));
    EXPECT_EQ (data, pack.data() + 20);
    EXPECT_EQ (size, 6);
}

// One malformed pack: the table and payload to build, the frame index asked for, and what, which
// becomes the failure message.
struct BrokenPack
{
    const char* what;
    juce::uint32 count;
    std::vector<juce::uint32> offsets;
    int payloadBytes;
    int index;
};

class FramePackRefused : public ::testing::TestWithParam<BrokenPack>
{
};

TEST_P (FramePackRefused, AsAFrame)
{
    const auto& c = GetParam();
    const auto pack = makePack (c.count, c.offsets, c.payloadBytes);
    const void* data = nullptr;
    // -1 is a sentinel. A refused lookup must leave both outputs unwritten, which the checks below
    // require.
    int size = -1;
    EXPECT_FALSE (findPackedFrame (pack.data(), (int)pack.size(), c.index, data, size)) << c.what;
    EXPECT_EQ (data, nullptr) << c.what;
    EXPECT_EQ (size, -1) << c.what;
}

// Worked cases. Count 1000 needs 4 + 4 * 1001 bytes, but the pack has 26. With count 0xFFFFFFFF,
// count + 1 wraps to 0 in 32-bit arithmetic, so a length check done there would see no table.
// Offset 8 lies inside the 16-byte header. Offsets 40 and 4000 lie past the 26 bytes. Names are
// Case0 to Case9 because gtest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (
    Cases, FramePackRefused,
    ::testing::Values (BrokenPack{"index below the first frame", 2, {16, 20, 26}, 10, -1},
                       BrokenPack{"index past the last frame", 2, {16, 20, 26}, 10, 2},
                       BrokenPack{"count larger than the table the pack holds", 1000, {16, 20, 26}, 10, 0},
                       BrokenPack{
                           "count so large its table overflows 32 bits", 0xFFFFFFFFu, {16, 20, 26}, 10, 0},
                       BrokenPack{"frame starting inside the table", 2, {8, 20, 26}, 10, 0},
                       BrokenPack{"offsets out of order", 2, {20, 16, 26}, 10, 0},
                       BrokenPack{"empty frame", 2, {16, 16, 26}, 10, 0},
                       BrokenPack{"frame running past the pack's end", 2, {16, 20, 40}, 10, 1},
                       BrokenPack{"offset past the pack's end", 2, {16, 4000, 26}, 10, 0},
                       BrokenPack{"no table at all", 5, {}, 0, 0}),
    [] (const auto& info) { return "Case" + std::to_string (info.index); });

TEST (FramePack, NoDataOrTooLittleDataIsNoPack)
{
    const void* data = nullptr;
    int size = -1;
    // A null pointer is refused even when a size is claimed.
    EXPECT_FALSE (findPackedFrame (nullptr, 100, 0, data, size));
    const unsigned char tiny[] = {1, 0};
    // Two bytes cannot hold the 4-byte count.
    EXPECT_FALSE (findPackedFrame (tiny, 2, 0, data, size));
    EXPECT_EQ (countPackedFrames (nullptr, 100), 0);
    EXPECT_EQ (countPackedFrames (tiny, 2), 0);
    // Count 3 needs four offsets (a 20-byte header), but the pack is 12 bytes. countPackedFrames
    // answers 0, not the stored 3, so it checks the table before trusting the count.
    const auto truncated = makePack (3, {16, 20}, 0); // the table stops before its last offset
    EXPECT_EQ (countPackedFrames (truncated.data(), (int)truncated.size()), 0);
}

} // namespace
} // namespace tw::test
