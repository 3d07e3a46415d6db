#include "core/editorlink/ConfirmationAsker.h"

#include "core/processor/AudioProcessorBase.h"

#include <juce_events/juce_events.h>

namespace tw
{

void askConfirmationFromEditor (AudioProcessorBase& processor, ConfirmationRequest request)
{
    // The posted call must be copyable; the request (and its events) stays owned in one place
    // and is deleted with the call when nobody takes it.
    auto pending = std::make_shared<ConfirmationRequest> (std::move (request));
    auto show = [gate = processor.getCallbackGate(), owner = &processor, pending]
    {
        // The processor may be freed on another thread meanwhile: it stays whole while this runs.
        const CallbackGate::Scope scope (*gate);
        auto* editor = scope && owner->isEditorAttached() ? owner->getActiveEditor() : nullptr;
        if (auto* asker = dynamic_cast<ConfirmationAsker*> (editor))
            asker->askForConfirmation (std::move (*pending));
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        show();
    else
        juce::MessageManager::callAsync (std::move (show));
}

} // namespace tw
