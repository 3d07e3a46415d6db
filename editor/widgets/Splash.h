#pragma once

#include "editor/widgets/ImagePanel.h"

namespace tw
{

// The information page: an editor-size picture that covers the whole editor while it shows. A
// logo's click shows it; a click anywhere on it hides it again.
//
// Message thread only.
class Splash : public ImagePanel
{
public:
    explicit Splash (ControlEditor& editor);

    void mouseUp (const juce::MouseEvent&) override;
};

// A logo of the footer that opens the splash. At rest it draws nothing (the logo at rest is part
// of the page's artwork beneath it); under the mouse it draws its image, the logo's highlighted
// form, over it. Its hint says what a click does.
//
// Message thread only.
class SplashClickArea : public Control, public juce::Component
{
public:
    // The component takes the image's size and keeps its position; splash is not owned.
    SplashClickArea (ControlEditor& editor, const void* pngData, int pngSize, Splash& splash);

    void mouseUp (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void paint (juce::Graphics& g) override;

    bool isHovered() const noexcept { return hovered; }

private:
    Splash& splash;
    juce::Image image;
    bool hovered = false;
};

} // namespace tw
