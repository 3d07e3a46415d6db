#include "core/AudioProcessorBase.h"
#include "core/TextAsker.h"

#include <juce_events/juce_events.h>

namespace tw
{

namespace
{
// Shared between the asking thread and the message thread, so neither outlives what it touches.
struct PendingAnswer
{
    juce::WaitableEvent answered;
    juce::CriticalSection lock;
    juce::String text;

    void complete (const juce::String& answer)
    {
        {
            const juce::ScopedLock sl (lock);
            text = answer;
        }
        answered.signal();
    }
};
} // namespace

juce::String AudioProcessorBase::askTextFromEditor (const TextRequest& request)
{
    if (! isEditorAttached() || juce::MessageManager::getInstanceWithoutCreating() == nullptr)
        return {};

    auto pending = std::make_shared<PendingAnswer>();
    std::weak_ptr<AudioProcessorBase*> processorAlive = aliveToken;

    // The editor is looked up on the message thread, where it lives and dies.
    juce::MessageManager::callAsync ([pending, processorAlive, request] {
        const auto alive = processorAlive.lock();
        auto* processor = alive != nullptr ? *alive : nullptr;
        auto* asker = processor != nullptr ? dynamic_cast<TextAsker*> (processor->getActiveEditor()) : nullptr;
        if (asker == nullptr)
        {
            pending->complete ({});
            return;
        }
        asker->askForText (request, [pending] (const juce::String& text) { pending->complete (text); });
    });

    // Wait in short slices: a thread asked to stop, or a closed editor, gets the empty text, so the
    // processor's shutdown is never held up by an open question.
    for (;;)
    {
        if (pending->answered.wait (50))
        {
            const juce::ScopedLock sl (pending->lock);
            return pending->text;
        }
        if (juce::Thread::currentThreadShouldExit() || ! isEditorAttached())
            return {};
    }
}

} // namespace tw
