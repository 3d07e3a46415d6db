#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tw
{

// What the preset store asks the user before it saves a preset.
struct PresetNameRequest
{
    juce::String title;
    juce::String prompt;
    juce::String notice;
    juce::String defaultName;
};

// The user's answer: the name (empty for a cancelled save) and the dialog's private toggle.
struct PresetNameAnswer
{
    juce::String name;
    bool isPrivate = false;
};

// Implemented by the editor: shows the save dialog on the message thread and calls onClose exactly
// once, with the answer, or with an empty answer when the user cancels or the dialog goes away
// with its editor.
class PresetNameAsker
{
public:
    virtual ~PresetNameAsker() = default;
    virtual void askForPresetName (const PresetNameRequest& request,
                                   std::function<void (const PresetNameAnswer&)> onClose) = 0;
};

} // namespace tw
