/*
 * Runs the upload dialog as the editor's top child. Each call replaces any dialog still open and
 * numbers its question. Once the dialog has answered, it is removed on a later message-loop turn,
 * unless a newer question has taken its place by then. askForPresetName passes the processor's
 * request through the same path.
 */
#include "editor/AudioEditorHelpers.h"

#include "editor/UploadDialog.h"

namespace tw
{

AudioEditorHelpers::AudioEditorHelpers (AudioProcessorBase& processor) : AudioEditorBase (processor) {}

AudioEditorHelpers::~AudioEditorHelpers()
{
    // Reset in the body, so an open dialog answers empty before this layer's members and the base
    // layers are torn down.
    uploadDialog.reset();
}

void AudioEditorHelpers::runUploadDialog (const juce::String& title, const juce::String& prompt,
                                          const juce::String& secondText, const juce::String& defaultName,
                                          std::function<void (const PresetNameAnswer&)> onClose)
{
    // A dialog still open answers empty as it goes.
    uploadDialog.reset();

    uploadDialog = std::make_unique<UploadDialog> (*this, getWidth(), getHeight());
    addChildComponent (*uploadDialog);
    // The deferred clean-up compares against this number. Two calls in a row give 1 then 2, and
    // the first dialog's late clean-up sees 2 and leaves the second dialog alone.
    const int question = ++uploadQuestions;

    // A safe pointer, so the deferred clean-up does nothing if the editor has been deleted in the
    // meantime.
    juce::Component::SafePointer<AudioEditorHelpers> editor (this);
    uploadDialog->ask (title, prompt, secondText, defaultName,
                       [editor, question, onClose = std::move (onClose)] (const PresetNameAnswer& answer)
                       {
                           if (onClose)
                               onClose (answer);
                           // The dialog answers from inside its own handlers: it goes afterwards.
                           juce::MessageManager::callAsync (
                               [editor, question]
                               {
                                   if (editor != nullptr && editor->uploadQuestions == question)
                                       editor->uploadDialog.reset();
                               });
                       });
}

void AudioEditorHelpers::askForPresetName (const PresetNameRequest& request,
                                           std::function<void (const PresetNameAnswer&)> onClose)
{
    // The request's notice becomes the dialog's second text.
    runUploadDialog (request.title, request.prompt, request.notice, request.defaultName, std::move (onClose));
}

} // namespace tw
