#pragma once

#include "core/events/Event.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tw
{

class AudioProcessorBase;

// A yes-or-no question for the editor's confirmation dialog, with the event each button posts
// (with forward, so the processor side receives it too). Either event may be null: that button
// then only closes the dialog. The request owns its events until the dialog takes them.
struct ConfirmationRequest
{
    juce::String title;
    juce::String message;
    std::unique_ptr<Event> firstEvent;  // OK or Yes
    std::unique_ptr<Event> secondEvent; // Cancel or No
    bool yesNo = false;                 // Yes / No in place of OK / Cancel
};

// Implemented by the editor: shows the question in its confirmation dialog (message thread).
class ConfirmationAsker
{
public:
    virtual ~ConfirmationAsker() = default;
    virtual void askForConfirmation (ConfirmationRequest request) = 0;
};

// Any thread, without waiting: shows the question in the confirmation dialog of the editor that
// is open when the call reaches the message thread (looked up there, so an editor closed in the
// meantime is never touched). With no editor open then, or a processor gone, nothing is shown and
// the events are deleted unposted.
void askConfirmationFromEditor (AudioProcessorBase& processor, ConfirmationRequest request);

} // namespace tw
