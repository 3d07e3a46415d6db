#include "editor/widgets/ImagePanel.h"

#include <cstring>

namespace tw
{

juce::Image decodeImage (const void* pngData, int pngSize)
{
    if (pngData == nullptr || pngSize <= 0)
        return {};
    return juce::ImageCache::getFromMemory (pngData, pngSize);
}

juce::Point<int> readPngSize (const void* pngData, int pngSize) noexcept
{
    // The signature, then the IHDR chunk first: its length, its type, the width and the height
    // as big-endian 32-bit numbers.
    static constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    constexpr int kHeaderBytes = 24;
    if (pngData == nullptr || pngSize < kHeaderBytes)
        return {};
    const auto* bytes = static_cast<const unsigned char*> (pngData);
    if (std::memcmp (bytes, kSignature, sizeof (kSignature)) != 0 || std::memcmp (bytes + 12, "IHDR", 4) != 0)
        return {};
    const auto width = juce::ByteOrder::bigEndianInt (bytes + 16);
    const auto height = juce::ByteOrder::bigEndianInt (bytes + 20);
    // PNG allows up to 2^31 - 1 pixels a side; anything above is no PNG.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu)
        return {};
    return {(int)width, (int)height};
}

ImagePanel::ImagePanel (ControlEditor& editor, const void* data, int size, bool opaque)
    : Control (editor), pngData (data), pngSize (size)
{
    const auto imageSize = readPngSize (pngData, pngSize);
    setSize (imageSize.x, imageSize.y);
    setOpaque (opaque);
}

const juce::Image& ImagePanel::getImage()
{
    if (!decoded)
    {
        image = decodeImage (pngData, pngSize);
        decoded = true;
    }
    return image;
}

void ImagePanel::paint (juce::Graphics& g)
{
    // Only the part inside the clip: a tick's repaint is a few small areas, and the renderer
    // would otherwise clip the whole picture (a window's height of lines) against them.
    if (const auto& shown = getImage(); shown.isValid())
        if (const auto area = g.getClipBounds().getIntersection (shown.getBounds()); !area.isEmpty())
            g.drawImageAt (shown.getClippedImage (area), area.getX(), area.getY());
}

} // namespace tw
