/*
 * Renders components to PNG files and measures how much is drawn in pictures. saveSnapshot paints
 * the component and its children into an image at scale 1 and writes it into the folder set by the
 * build's TW_SNAPSHOT_DIR. It returns the image even when the file cannot be written. inkShare and
 * largestDifference then compare red, green and blue only, so alpha never counts.
 */
#include "support/Snapshot.h"

#include <cstdlib>

namespace tw::test
{

juce::File getSnapshotFolder()
{
    return juce::File (TW_SNAPSHOT_DIR);
}

juce::Image saveSnapshot (juce::Component& component, const juce::String& name)
{
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    const auto folder = getSnapshotFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // A FileOutputStream on an existing file writes at its end, so without this delete a new PNG
    // would be appended after the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    if (out.openedOk())
        png.writeImageToStream (image, out);
    return image;
}

double inkShare (const juce::Image& image, juce::Rectangle<int> area, juce::Colour background, int tolerance)
{
    // The area is clipped to the image, and the share is taken over the clipped part only: a 10×10
    // area with 25 differing pixels gives 0.25.
    const auto clipped = area.getIntersection (image.getBounds());
    if (clipped.isEmpty())
        return 0.0;
    int differing = 0;
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            if (std::abs (c.getRed() - background.getRed()) > tolerance ||
                std::abs (c.getGreen() - background.getGreen()) > tolerance ||
                std::abs (c.getBlue() - background.getBlue()) > tolerance)
                ++differing;
        }
    return (double)differing / (double)(clipped.getWidth() * clipped.getHeight());
}

int largestDifference (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int largest = 0;
    // Unlike inkShare, the area is not clipped here, so the caller passes an area that lies within
    // both images.
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            largest =
                juce::jmax (largest, std::abs (p.getRed() - q.getRed()),
                            std::abs (p.getGreen() - q.getGreen()), std::abs (p.getBlue() - q.getBlue()));
        }
    return largest;
}

} // namespace tw::test
