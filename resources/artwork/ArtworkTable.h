#pragma once

#include <juce_graphics/juce_graphics.h>

#include <span>

namespace tw::Artwork
{

// One frame of an image while it is drawn: the graphics context's origin is the frame's top-left
// corner and its clip is the frame.
struct Frame
{
    int index = 0;  // 0 .. count - 1
    int count = 1;  // frames of the image
    int width = 0;  // pixels
    int height = 0; // pixels of one frame

    // The value a film-strip frame shows: index / (count - 1), 0 for a single frame.
    float value() const noexcept { return count > 1 ? (float)index / (float)(count - 1) : 0.0f; }
};

using Painter = void (*) (juce::Graphics& g, const Frame& frame);

// One image the product carries: a PNG file named `name` + ".png", embedded as
// ArtworkData::<name>_png. Frames are stacked vertically, all as wide as the image.
struct Entry
{
    const char* name;
    int width;
    int height; // of the whole image, every frame included
    int frames;
    const char* usedBy;     // the widget that shows it, for the reader
    const char* disabledOf; // a disabled strip names its enabled strip, which it must match
    Painter paint;          // called once per frame

    int frameHeight() const noexcept { return frames > 0 ? height / frames : 0; }
};

// Every image, in the order of the table in ArtworkTable.cpp.
std::span<const Entry> table();

// The entry of a name, or null.
const Entry* find (const juce::String& name);

// What is wrong with a table, one text per fault: an empty name or a name used twice, a size
// or frame count that does not divide into whole frames, a missing painter, and a disabled strip
// whose enabled strip is missing or differs from it in width, height or frame count.
juce::StringArray checkTable (std::span<const Entry> entries);

// Draws an entry, frame by frame, into a new transparent image of the entry's size.
juce::Image render (const Entry& entry);

} // namespace tw::Artwork
