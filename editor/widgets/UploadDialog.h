#pragma once

#include "core/editorlink/PresetNameAsker.h"
#include "editor/widgets/TextDialog.h"

namespace tw
{

// The save dialog: a text dialog for a preset's name (at most 24 characters of the preset-name
// alphabet) with a "Set to Private" switch, which is on every time the dialog is shown. Clicking
// the switch leaves the field focused and the question open. The editor builds one per question
// (AudioEditorHelpers::runUploadDialog).
//
// Message thread only.
class UploadDialog : public TextDialog
{
public:
    using AnswerCallback = std::function<void (const PresetNameAnswer&)>;

    UploadDialog (ControlEditor& editor, int width, int height);
    // An open question is answered with an empty answer.
    ~UploadDialog() override;

    // Shows the question; onClose gets the entered name and the switch's state when the dialog
    // closed, or an empty name and false when the question ends without OK.
    void ask (const juce::String& title, const juce::String& prompt, const juce::String& note,
              const juce::String& defaultText, AnswerCallback onClose);

    void setVisible (bool shouldBeVisible) override;

    juce::ToggleButton& getPrivateSwitch() noexcept;

private:
    class PrivateSwitch;
    std::unique_ptr<PrivateSwitch> privateSwitch;
};

} // namespace tw
