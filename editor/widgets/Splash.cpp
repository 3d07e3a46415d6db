/*
 * The splash page hides itself on any mouse release over it, and a click area shows it again. The
 * area draws its highlighted logo only while hovered, and draws nothing at rest or when its image
 * is invalid.
 */
#include "editor/widgets/Splash.h"

#include <ArtworkData.h>

namespace tw
{

// ---- Splash ---------------------------------------------------------------------------------

Splash::Splash (ControlEditor& editor)
    : ImagePanel (editor, ArtworkData::SplashPicture_png, ArtworkData::SplashPicture_pngSize, false)
{
}

void Splash::mouseUp (const juce::MouseEvent&)
{
    setVisible (false);
}

// ---- SplashClickArea ------------------------------------------------------------------------

SplashClickArea::SplashClickArea (ControlEditor& editor, const void* pngData, int pngSize,
                                  Splash& shownSplash)
    : Control (editor), splash (shownSplash), image (decodeImage (pngData, pngSize))
{
    // The area is sized to the decoded image, which is 0 by 0 when decoding fails.
    setSize (image.getWidth(), image.getHeight());
    setTip ("Click for additional information.");
}

void SplashClickArea::mouseUp (const juce::MouseEvent&)
{
    splash.setVisible (true);
}

void SplashClickArea::mouseEnter (const juce::MouseEvent&)
{
    hovered = true;
    // The repaint is needed because paint draws the image only while hovered.
    repaint();
}

void SplashClickArea::mouseExit (const juce::MouseEvent&)
{
    hovered = false;
    repaint();
}

void SplashClickArea::paint (juce::Graphics& g)
{
    if (hovered && image.isValid())
        g.drawImageAt (image, 0, 0);
}

} // namespace tw
