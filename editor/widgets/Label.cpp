/*
 * Sets up the program's label: its font at the given size index, text at the bottom left, never
 * squashed, no border.
 */
#include "editor/widgets/Label.h"

#include "editor/widgets/Font.h"

namespace tw
{

Label::Label (int sizeIndex, const juce::String& text) : juce::Label ({}, text)
{
    setFont (Font (sizeIndex, juce::Font::plain));
    setJustificationType (juce::Justification::bottomLeft);
    setMinimumHorizontalScale (1.0f);
    setBorderSize (juce::BorderSize<int> (0));
}

} // namespace tw
