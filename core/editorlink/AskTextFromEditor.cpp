/*
 * Asks the open editor for a text and blocks the calling thread until it answers, through
 * askEditorAndWait; the empty text comes back when no text-asking editor is open.
 */
#include "core/editorlink/EditorQuestion.h"
#include "core/editorlink/TextAsker.h"
#include "core/processor/AudioProcessorBase.h"

namespace tw
{

juce::String askTextFromEditor (AudioProcessorBase& processor, const TextRequest& request)
{
    return askEditorAndWait<juce::String> (
        processor,
        [request] (AudioProcessorBase& processor, std::function<void (const juce::String&)> done)
        {
            // Checked on the message thread, because the editor may have closed after the call was
            // posted.
            auto* editor = processor.isEditorAttached() ? processor.getActiveEditor() : nullptr;
            if (auto* asker = dynamic_cast<TextAsker*> (editor))
                asker->askForText (request, std::move (done));
            else
                done ({});
        });
}

} // namespace tw
