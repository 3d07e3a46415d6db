#pragma once

#include "core/editorlink/PresetNameAsker.h"
#include "editor/AudioEditorBase.h"

#include <functional>
#include <memory>

namespace tw
{

class UploadDialog;

// The second layer of the editor chain: the factories that every page builder creates its
// widgets with, one call each (create, hint, place, show, add to the parent, bind to the
// parameter), and the save dialog that the processor runs.
//
// Message thread only.
class AudioEditorHelpers : public AudioEditorBase, public PresetNameAsker
{
public:
    explicit AudioEditorHelpers (AudioProcessorBase& processor);
    // A save dialog still open is answered with an empty answer.
    ~AudioEditorHelpers() override;

    // ---- the save dialog ----------------------------------------------------------------------
    // Shows a new upload dialog over the whole editor, as its top child, and returns at once.
    // onClose is called exactly once: with the entered name and the state of the private switch,
    // or with an empty name and false when the user cancels, another save dialog takes its
    // place or the editor closes. The dialog goes once it has answered.
    void runUploadDialog (const juce::String& title, const juce::String& prompt,
                          const juce::String& secondText, const juce::String& defaultName,
                          std::function<void (const PresetNameAnswer&)> onClose);
    // The processor's preset-name question, through runUploadDialog.
    void askForPresetName (const PresetNameRequest& request,
                           std::function<void (const PresetNameAnswer&)> onClose) override;

    // The save dialog on show, or null.
    UploadDialog* getUploadDialog() const noexcept { return uploadDialog.get(); }

private:
    std::unique_ptr<UploadDialog> uploadDialog;
    int uploadQuestions = 0; // counts the dialogs, so a late clean-up never removes a newer one
};

} // namespace tw
