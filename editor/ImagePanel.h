#pragma once

#include "editor/Control.h"

namespace tw
{

// Decodes one PNG of the plug-in through the framework's image cache; an invalid image for no
// data or data that is no PNG.
juce::Image decodeImage (const void* pngData, int pngSize);

// A component that shows one PNG image of the plug-in at its natural size, from its top-left
// corner: the editor's background, the modulation panels, the splash. It sizes itself to the
// image (0 x 0 for data that is no PNG). Clicks on it do nothing.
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

    const juce::Image& getImage() const noexcept { return image; }

private:
    juce::Image image;
};

} // namespace tw
