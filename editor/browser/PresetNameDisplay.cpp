/*
 * Shows the program name in a bottom-centred label and keeps its "*" mark in step with the
 * processor's modified flag. A name event rebuilds the text from the flag. A modified event only
 * appends the mark. Neither event removes a mark except by bringing a new name.
 */
#include "editor/browser/PresetNameDisplay.h"

#include "common/EditorPalette.h"
#include "core/processor/AudioProcessorBase.h"
#include "editor/widgets/AudioEditorBase.h"

namespace tw
{

namespace
{
const juce::String kModifiedMark{"*"};
} // namespace

PresetNameDisplay::PresetNameDisplay (AudioEditorBase& owner, int width, int height)
    : Control (owner), editor (owner)
{
    nameLabel = std::make_unique<Label> (5, juce::String());
    nameLabel->setJustificationType (juce::Justification::centredBottom);
    nameLabel->setColour (juce::Label::textColourId, juce::Colour (kLabelTextColour));
    // Clicks pass through the label to the display beneath it.
    nameLabel->setInterceptsMouseClicks (false, false);
    nameLabel->setBounds (0, 0, width, height);
    addAndMakeVisible (*nameLabel);
    setSize (width, height);

    subscribe (EventId::ProgramModified);
    subscribe (EventId::ProgramNameChanged);
}

// Every trailing "*" is trimmed first. For example, "Pad**" shows as "Pad*" while modified and as
// "Pad" otherwise.
void PresetNameDisplay::showName (const juce::String& name)
{
    // The mark is the processor's to say: a name posted with it, or without it, shows it exactly
    // when the program is modified.
    auto text = name.trimCharactersAtEnd (kModifiedMark);
    if (editor.getAudioProcessor().isModified())
        text += kModifiedMark;
    nameLabel->setText (text, juce::dontSendNotification);
}

void PresetNameDisplay::handleEvent (const Event& event)
{
    if (event.id == EventId::ProgramNameChanged)
    {
        showName (event.getString());
    }
    else if (event.id == EventId::ProgramModified)
    {
        // The flag is not asked here. The endsWith check keeps repeated modified events at one
        // mark.
        if (const auto text = nameLabel->getText(); !text.endsWith (kModifiedMark))
            nameLabel->setText (text + kModifiedMark, juce::dontSendNotification);
    }
}

} // namespace tw
