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
    drawWordButton (g, juce::Rectangle<float> ((float)frame.width, (float)frame.height), frame.index == 1,
                    word);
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
