#pragma once

#include "core/processor/AudioProcessorBase.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

namespace tw
{

// Asks the open editor something from a background thread and blocks that thread until the
// answer comes. `ask` runs on the message thread, where the editor lives and dies, with the
// processor and a callback to call exactly once with the answer. The wait is in short slices: a
// closed editor or a thread asked to exit gets the default answer at once, so the processor's
// shutdown is never held up by an open dialog. On the message thread itself, or with no editor,
// the default answer comes back at once (waiting there would wait for itself).
template <typename Answer, typename Ask> Answer askEditorAndWait (AudioProcessorBase& processor, Ask ask)
{
    auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
    if (messageManager == nullptr || messageManager->isThisTheMessageThread() ||
        !processor.isEditorAttached())
        return {};

    // Shared between the two threads, so neither outlives what it touches.
    struct Pending
    {
        juce::WaitableEvent answered;
        juce::CriticalSection lock;
        Answer answer{};

        void complete (const Answer& a)
        {
            {
                const juce::ScopedLock sl (lock);
                answer = a;
            }
            answered.signal();
        }
    };

    auto pending = std::make_shared<Pending>();
    juce::MessageManager::callAsync (
        [pending, gate = processor.getCallbackGate(), target = &processor, ask]
        {
            // The processor may be freed on another thread meanwhile: it stays whole while asked.
            const CallbackGate::Scope scope (*gate);
            if (!scope)
            {
                pending->complete ({});
                return;
            }
            ask (*target, std::function<void (const Answer&)> ([pending] (const Answer& a)
                                                               { pending->complete (a); }));
        });

    for (;;)
    {
        if (pending->answered.wait (50))
        {
            const juce::ScopedLock sl (pending->lock);
            return pending->answer;
        }
        if (juce::Thread::currentThreadShouldExit() || !processor.isEditorAttached())
            return {};
    }
}

} // namespace tw
