#include "editor/ImagePanel.h"

namespace tw
{

ImagePanel::ImagePanel (ControlEditor& editor, const void* pngData, int pngSize, bool opaque)
    : Control (editor),
      image (pngData != nullptr && pngSize > 0 ? juce::ImageCache::getFromMemory (pngData, pngSize)
                                               : juce::Image())
{
    setSize (image.getWidth(), image.getHeight());
    setOpaque (opaque);
}

void ImagePanel::paint (juce::Graphics& g)
{
    if (image.isValid())
        g.drawImageAt (image, 0, 0);
}

} // namespace tw
