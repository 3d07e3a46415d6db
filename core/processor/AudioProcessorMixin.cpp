/*
 * Binds a sub-processor into the tree twice over: its node hangs under a parent node and its event
 * half under a dispatcher; owner is set to the notes processor that runs it.
 */
#include "core/processor/AudioProcessorMixin.h"

#include "core/processor/AudioProcessorNotesBase.h"

namespace tw
{

// The owner supplies both the parent node (its root) and the dispatcher.
AudioProcessorMixin::AudioProcessorMixin (AudioProcessorNotesBase& owningProcessor)
    : EventHandler (owningProcessor.getDispatcher()), AudioNode (&static_cast<AudioNode&> (owningProcessor)),
      owner (&owningProcessor)
{
}

// Parent and dispatcher come from the caller, so they need not be the owner's root or own
// dispatcher.
AudioProcessorMixin::AudioProcessorMixin (AudioProcessorBase& owningProcessor, AudioNode& parentNode,
                                          EventDispatcher& dispatcher)
    : EventHandler (dispatcher), AudioNode (&parentNode),
      owner (dynamic_cast<AudioProcessorNotesBase*> (&owningProcessor))
{
}

} // namespace tw
