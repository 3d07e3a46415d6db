// The embedded artwork: every image of the table is in the plug-in at its size and frame count,
// and the table refuses what would break a widget.

#include "editor/widgets/ImagePanel.h"
#include "resources/artwork/ArtworkTable.h"

#include <ArtworkData.h>
#include <gtest/gtest.h>

#include <list>
#include <vector>

namespace tw::test
{
namespace
{

TEST (Artwork, EveryImageOfTheTableIsEmbeddedAtItsSizeAndFrameCount)
{
    ASSERT_TRUE (Artwork::checkTable (Artwork::table()).isEmpty())
        << Artwork::checkTable (Artwork::table()).joinIntoString ("\n");
    EXPECT_EQ (ArtworkData::namedResourceListSize, (int)Artwork::table().size());

    for (const auto& entry : Artwork::table())
    {
        int size = 0;
        const auto resource = juce::String (entry.name) + "_png";
        const auto* data = ArtworkData::getNamedResource (resource.toRawUTF8(), size);
        ASSERT_NE (data, nullptr) << entry.name;
        juce::MemoryInputStream stream (data, (size_t)size, false);
        const auto image = juce::PNGImageFormat().decodeImage (stream);
        ASSERT_TRUE (image.isValid()) << entry.name;
        EXPECT_EQ (image.getWidth(), entry.width) << entry.name;
        EXPECT_EQ (image.getHeight(), entry.height) << entry.name;
        EXPECT_EQ (image.getHeight(), entry.frames * entry.frameHeight()) << entry.name;

        // Something is drawn in every frame.
        for (int frame = 0; frame < entry.frames; ++frame)
        {
            bool drawn = false;
            const int top = frame * entry.frameHeight();
            for (int y = top; y < top + entry.frameHeight() && !drawn; ++y)
                for (int x = 0; x < entry.width && !drawn; ++x)
                    drawn = image.getPixelAt (x, y).getAlpha() != 0;
            EXPECT_TRUE (drawn) << entry.name << " frame " << frame;
        }
    }
}

// The plug-in decodes its pictures a row at a time; what it shows must be what the framework's
// reader gives, format and every pixel. Data cut short gives no image (the framework's reader,
// linked to the system's libpng, crashes on it).
TEST (Artwork, EveryImageDecodesAsTheFrameworkDecodesIt)
{
    auto samePixels = [] (const juce::Image& a, const juce::Image& b)
    {
        if (a.getFormat() != b.getFormat() || a.getBounds() != b.getBounds())
            return false;
        const juce::Image::BitmapData left (a, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData right (b, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < a.getHeight(); ++y)
            if (std::memcmp (left.getLinePointer (y), right.getLinePointer (y),
                             (size_t)(a.getWidth() * left.pixelStride)) != 0)
                return false;
        return true;
    };
    // Copies of their own, all kept until the end: the image cache keys a picture by where its
    // data is.
    std::list<std::vector<char>> copies;
    for (int i = 0; i < ArtworkData::namedResourceListSize; ++i)
    {
        const auto* name = ArtworkData::namedResourceList[i];
        int size = 0;
        const auto* data = ArtworkData::getNamedResource (name, size);
        ASSERT_NE (data, nullptr);
        const auto& whole = copies.emplace_back (data, data + size);
        const auto ours = decodeImage (whole.data(), size);
        ASSERT_TRUE (ours.isValid()) << name;
        EXPECT_TRUE (samePixels (ours, juce::ImageFileFormat::loadFrom (whole.data(), (size_t)size))) << name;
        const auto& half = copies.emplace_back (data, data + size / 2);
        EXPECT_FALSE (decodeImage (half.data(), size / 2).isValid()) << name;
    }
    juce::ImageCache::releaseUnusedImages();
}

TEST (Artwork, KnobStripsHaveSquareFramesThatTurnWithTheValue)
{
    const auto* strip = Artwork::find ("KnobFilmStrip");
    ASSERT_NE (strip, nullptr);
    EXPECT_EQ (strip->frames, 151);
    EXPECT_EQ (strip->frameHeight(), strip->width);

    // Frames of different values differ; equal frames would show no movement.
    const auto image = Artwork::render (*strip);
    const auto frameAt = [&] (int frame) { return image.getClippedImage ({0, frame * 64, 64, 64}); };
    int differing = 0;
    const auto first = frameAt (0), middle = frameAt (75);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            differing += first.getPixelAt (x, y) != middle.getPixelAt (x, y);
    EXPECT_GT (differing, 20);
}

void paintNothing (juce::Graphics&, const Artwork::Frame&) {}

TEST (Artwork, TheTableRefusesWhatWouldBreakAWidget)
{
    using Artwork::Entry;
    const Entry strip{"Strip", 64, 640, 10, "test", nullptr, paintNothing};
    const struct
    {
        const char* what;
        std::vector<Entry> entries;
    } cases[] = {
        {"a disabled strip of another width",
         {strip, Entry{"StripDisabled", 60, 640, 10, "test", "Strip", paintNothing}}},
        {"a disabled strip of another frame count",
         {strip, Entry{"StripDisabled", 64, 640, 5, "test", "Strip", paintNothing}}},
        {"a disabled strip without its strip",
         {Entry{"StripDisabled", 64, 640, 10, "test", "Missing", paintNothing}}},
        {"frames that do not divide the height", {Entry{"Odd", 64, 641, 10, "test", nullptr, paintNothing}}},
        {"a name used twice", {strip, strip}},
        {"no painter", {Entry{"Blank", 10, 10, 1, "test", nullptr, nullptr}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ (Artwork::checkTable (c.entries).size(), 1) << c.what;

    const std::vector<Entry> good{strip, Entry{"StripDisabled", 64, 640, 10, "test", "Strip", paintNothing}};
    EXPECT_TRUE (Artwork::checkTable (good).isEmpty());
}

// The MIDI setup panel's picture shows no state it does not have: its keyboard lights no key
// (a lit key would read as the chosen trigger note, which the picture cannot follow).
TEST (Artwork, TheMidiSetupKeyboardLightsNoKey)
{
    juce::MemoryInputStream stream (ArtworkData::MidiSetupBackground_png,
                                    (size_t)ArtworkData::MidiSetupBackground_pngSize, false);
    const auto image = juce::PNGImageFormat().decodeImage (stream);
    ASSERT_TRUE (image.isValid());
    int accentPixels = 0;
    for (int y = 150; y < 228; ++y)
        for (int x = 88; x < 259; ++x)
        {
            const auto pixel = image.getPixelAt (x, y);
            // The accent is a strong orange: red well above blue.
            accentPixels += pixel.getRed() > pixel.getBlue() + 60 ? 1 : 0;
        }
    EXPECT_EQ (accentPixels, 0);
}

} // namespace
} // namespace tw::test
