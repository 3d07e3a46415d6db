#include "resources/artwork/ArtworkPainters.h"
#include "resources/artwork/ArtworkStyle.h"

namespace tw::Artwork
{

namespace
{
// A dialog button: the product's key face with its word centred; frame 0 at rest, frame 1 under
// the mouse. The dialogs' panels are mid grey, so the face keeps its dark fill to stand out.
void paintDialogButton (juce::Graphics& g, const Frame& frame, const juce::String& word)
{
    const auto look = frame.index == 1 ? ButtonLook::Over : ButtonLook::Normal;
    const auto area = juce::Rectangle<float> ((float)frame.width, (float)frame.height);
    drawButtonFace (g, area, look);
    g.setColour (buttonLabelColour (look));
    g.setFont (font (11.0f, true));
    g.drawText (word, area.translated (0.0f, -0.5f), juce::Justification::centred, false);
}
} // namespace

void paintDialogOk (juce::Graphics& g, const Frame& frame)
{
    paintDialogButton (g, frame, "OK");
}

void paintDialogCancel (juce::Graphics& g, const Frame& frame)
{
    paintDialogButton (g, frame, "Cancel");
}

void paintDialogYes (juce::Graphics& g, const Frame& frame)
{
    paintDialogButton (g, frame, "Yes");
}

void paintDialogNo (juce::Graphics& g, const Frame& frame)
{
    paintDialogButton (g, frame, "No");
}

} // namespace tw::Artwork
