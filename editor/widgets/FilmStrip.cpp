/*
 * Draws one square frame of a knob film strip, decoding as little as it can. When the constructor
 * finds the strip's data pointer in kPackedStrips with a pack whose stated frame count matches the
 * strip's, each frame is read as its own PNG from that pack. Otherwise the whole strip is decoded
 * once and frames are clipped from it. getFrame keeps the last decoded pack frame and its index.
 * drawFrame goes through getFrame for a packed strip and draws straight from the whole strip
 * otherwise.
 */
#include "editor/widgets/FilmStrip.h"

#include "editor/widgets/ImagePanel.h"

#include <ArtworkData.h>
#include <ArtworkFrames.h>

namespace tw
{

namespace
{
// The strips the plug-in also carries frame by frame.
struct PackedStrip
{
    // Matched against the strip's data pointer, not its contents, so only strips built from these
    // exact artwork arrays find a pack.
    const void* strip;
    const char* pack;
    int packSize;
};

const PackedStrip kPackedStrips[] = {
    {ArtworkData::KnobFilmStrip_png, ArtworkFrames::KnobFilmStripFrames_bin,
     ArtworkFrames::KnobFilmStripFrames_binSize},
    {ArtworkData::KnobFilmStripDisabled_png, ArtworkFrames::KnobFilmStripDisabledFrames_bin,
     ArtworkFrames::KnobFilmStripDisabledFrames_binSize},
    {ArtworkData::KnobFilmStripLarge_png, ArtworkFrames::KnobFilmStripLargeFrames_bin,
     ArtworkFrames::KnobFilmStripLargeFrames_binSize},
    {ArtworkData::KnobFilmStripLargeDisabled_png, ArtworkFrames::KnobFilmStripLargeDisabledFrames_bin,
     ArtworkFrames::KnobFilmStripLargeDisabledFrames_binSize},
};

// Reads four bytes from offset `at`; each caller first checks that those bytes lie inside the
// pack.
juce::uint32 readNumber (const unsigned char* bytes, int at) noexcept
{
    return juce::ByteOrder::littleEndianInt (bytes + at);
}
} // namespace

int countPackedFrames (const void* pack, int packSize) noexcept
{
    if (pack == nullptr || packSize < 4)
        return 0;
    // Widened to 64 bits so that 4 + 4 * (count + 1) cannot overflow even for the largest 32-bit
    // count.
    const auto count = (juce::int64)readNumber (static_cast<const unsigned char*> (pack), 0);
    // The count and its count + 1 offsets must fit: a count of 3 needs 4 + 16 = 20 bytes, else 0.
    return 4 + 4 * (count + 1) <= packSize ? (int)count : 0;
}

bool findPackedFrame (const void* pack, int packSize, int index, const void*& frameData,
                      int& frameSize) noexcept
{
    if (pack == nullptr || packSize < 4 || index < 0)
        return false;
    const auto* bytes = static_cast<const unsigned char*> (pack);
    const auto count = (juce::int64)readNumber (bytes, 0);
    // For count 3 the table ends at byte 20, and frame 1 runs from the offset at bytes 8..11 to
    // the one at bytes 12..15.
    const juce::int64 tableEnd = 4 + 4 * (count + 1);
    if (index >= count || tableEnd > packSize)
        return false;
    const auto from = (juce::int64)readNumber (bytes, 4 + 4 * index);
    const auto to = (juce::int64)readNumber (bytes, 8 + 4 * index);
    // A frame must start past the table, hold at least one byte and end inside the pack, so the
    // difference below fits in an int.
    if (from < tableEnd || to <= from || to > packSize)
        return false;
    frameData = bytes + from;
    frameSize = (int)(to - from);
    return true;
}

FilmStrip::FilmStrip (const void* pngData, int size) : png (pngData), pngSize (size)
{
    // Read from the PNG header only: nothing is decoded here.
    const auto stripSize = readPngSize (pngData, size);
    width = stripSize.x;
    height = stripSize.y;
    // A pack is taken only if it states as many frames as the header gives, e.g. 22650 / 150 = 151
    // for a 150-wide strip.
    for (const auto& packed : kPackedStrips)
        if (packed.strip == pngData && countPackedFrames (packed.pack, packed.packSize) == getFrameCount())
        {
            // A pack made for another strip (another frame count) is not used.
            pack = reinterpret_cast<const unsigned char*> (packed.pack);
            packSize = packed.packSize;
        }
}

juce::Image FilmStrip::getFrame (int index)
{
    if (!isValid())
        return {};
    // Out-of-range indices draw the first or last frame.
    index = juce::jlimit (0, getFrameCount() - 1, index);
    if (pack != nullptr)
    {
        // The index is stored even when decoding fails, so a bad frame is not decoded again and
        // falls through to the whole strip on each call.
        if (index != frameIndex)
        {
            const void* data = nullptr;
            int size = 0;
            frame = findPackedFrame (pack, packSize, index, data, size) ? decodeImage (data, size)
                                                                        : juce::Image();
            frameIndex = index;
        }
        // A frame that does not decode to one square frame is taken from the whole strip.
        if (frame.getWidth() == width && frame.getHeight() == width)
            return frame;
    }
    const auto& strip = wholeStrip();
    if (!strip.isValid())
        return {};
    // Frame n spans rows n * width to (n + 1) * width - 1; for width 150, frame 2 spans rows 300
    // to 449.
    return strip.getClippedImage ({0, index * width, width, width});
}

// wholeDecoded is set after a failed decode too, so data that does not decode is tried only once.
const juce::Image& FilmStrip::wholeStrip()
{
    if (!wholeDecoded)
    {
        whole = decodeImage (png, pngSize);
        wholeDecoded = true;
    }
    return whole;
}

void FilmStrip::drawFrame (juce::Graphics& g, int index, int x, int y)
{
    if (!isValid())
        return;
    index = juce::jlimit (0, getFrameCount() - 1, index);
    // The packed path draws the frame image unscaled; the unpacked path draws a source rectangle
    // of the whole strip without making a clipped copy.
    if (pack != nullptr)
    {
        if (const auto image = getFrame (index); image.isValid())
            g.drawImageAt (image, x, y);
        return;
    }
    if (const auto& strip = wholeStrip(); strip.isValid())
        g.drawImage (strip, x, y, width, width, 0, index * width, width, width);
}

} // namespace tw
