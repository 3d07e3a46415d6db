/*
 * Decodes PNG data through the framework's image cache and draws it unscaled at the origin of a
 * panel sized to the image.
 */
#include "editor/ImagePanel.h"

namespace tw
{

juce::Image decodeImage (const void* pngData, int pngSize)
{
    if (pngData == nullptr || pngSize <= 0)
        return {};
    return juce::ImageCache::getFromMemory (pngData, pngSize);
}

ImagePanel::ImagePanel (ControlEditor& editor, const void* pngData, int pngSize, bool opaque)
    : Control (editor), image (decodeImage (pngData, pngSize))
{
    setSize (image.getWidth(), image.getHeight());
    setOpaque (opaque);
}

void ImagePanel::paint (juce::Graphics& g)
{
    // An invalid image paints nothing, so a non-opaque panel then shows whatever lies behind it.
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

} // namespace tw
