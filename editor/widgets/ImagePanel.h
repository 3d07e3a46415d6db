#pragma once

#include "editor/widgets/Control.h"

namespace tw
{

// Decodes one PNG of the plug-in through the framework's image cache; an invalid image for no
// data or data that is no PNG.
juce::Image decodeImage (const void* pngData, int pngSize);

// The width and height that a PNG's header states, read without decoding the image; 0 x 0 for no
// data or data that does not start like a PNG.
juce::Point<int> readPngSize (const void* pngData, int pngSize) noexcept;

// A component that shows one PNG image of the plug-in at its natural size, from its top-left
// corner: the editor's background, the modulation panels, the splash. It sizes itself to the
// size the image's header states (0 x 0 for data that is no PNG) and decodes the image when it is
// first drawn or asked for, so the panels an open editor does not show yet cost no decoding.
// Clicks on it do nothing.
//
// The panel does not own its children: whoever adds a child owns it.
class ImagePanel : public Control, public juce::Component
{
public:
    // opaque: the image covers the whole panel (backgrounds); the framework then skips painting
    // what lies behind it.
    ImagePanel (ControlEditor& editor, const void* pngData, int pngSize, bool opaque);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent&) override {}

    // The image, decoded now if it was not yet.
    const juce::Image& getImage();

private:
    const void* pngData;
    int pngSize;
    bool decoded = false;
    juce::Image image;
};

} // namespace tw
