#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tw
{

// The frames of a knob's film strip (a column of square frames, each as wide as the strip),
// decoded only when a frame is first drawn, so building an editor decodes none.
//
// A strip that the plug-in also carries frame by frame (the knob strips: a whole large one,
// 150 x 22650, takes tens of milliseconds to decode) decodes only the frames it draws,
// each its own PNG in a frame pack. Any other strip decodes whole at its first draw. Every picture
// goes through the framework's image cache, so all knobs of all editors share it while one uses
// it. A frame from a pack holds the same pixels as that frame of the whole strip.
//
// Frame pack: the number of frames n, then n + 1 offsets (from the pack's start; each frame's
// PNG runs from its offset to the next), all as 32-bit little-endian numbers, then the PNGs.
//
// Message thread only.
class FilmStrip
{
public:
    FilmStrip() = default;
    // The data outlive the strip. Data that is no PNG give an invalid strip that draws nothing.
    FilmStrip (const void* pngData, int pngSize);

    bool isValid() const noexcept { return width > 0; }
    // A frame's side: the strip's width (0 for an invalid strip).
    int getFrameSize() const noexcept { return width; }
    // Whole square frames; a strip shorter than one frame still shows its one frame.
    int getFrameCount() const noexcept { return width > 0 ? juce::jmax (1, height / width) : 0; }
    int getHeight() const noexcept { return height; }
    // Whether frames come from a frame pack.
    bool isPacked() const noexcept { return pack != nullptr; }

    // Draws a frame unscaled with its top-left corner at (x, y); an index outside the strip draws
    // the nearest frame.
    void drawFrame (juce::Graphics& g, int index, int x, int y);
    // The pixels of a frame (an invalid image for a strip that does not decode).
    juce::Image getFrame (int index);

private:
    const juce::Image& wholeStrip();

    const void* png = nullptr;
    int pngSize = 0;
    int width = 0;
    int height = 0;
    const unsigned char* pack = nullptr;
    int packSize = 0;

    // What the last draw decoded: the whole strip, or one frame of the pack.
    juce::Image whole;
    bool wholeDecoded = false;
    juce::Image frame;
    int frameIndex = -1;
};

// The frame count a frame pack states, or 0 for data too short to hold it and its offsets.
int countPackedFrames (const void* pack, int packSize) noexcept;

// Reads a frame pack: the data and size of frame `index`'s PNG, or false for a pack or index that
// does not hold together (sizes, offsets out of order or past the pack's end).
bool findPackedFrame (const void* pack, int packSize, int index, const void*& frameData,
                      int& frameSize) noexcept;

} // namespace tw
