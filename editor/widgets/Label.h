#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tw
{

// Every caption, value readout and dialog title of the editor: the framework's label in the
// program font, aligned to the bottom left, never narrowed to fit (text that does not fit is
// shortened instead) and without a border. Its colours are set where it is built, or by its
// owner when the owner's state changes; enabling or disabling it does not repaint it.
class Label : public juce::Label
{
public:
    Label (int sizeIndex, const juce::String& text);

    void enablementChanged() override {}
};

} // namespace tw
