#pragma once

#include "core/events/Event.h"

#include <memory>

namespace tw
{

// A question with two answers that the open editor shows in its confirmation dialog. The events
// are posted (forward = true, so both sides receive them) when the user picks the first (OK /
// Yes) or the second button (Cancel / No); a missing event means that button only closes the
// dialog. Shared, so that a request can travel to the message thread by copy.
struct ConfirmationRequest
{
    juce::String title;
    juce::String text;
    std::shared_ptr<const Event> firstEvent;
    std::shared_ptr<const Event> secondEvent;
    bool yesNo = false; // Yes / No buttons instead of OK / Cancel
};

// Implemented by the editor: shows the confirmation dialog on the message thread and returns at
// once; the answer arrives as one of the request's events.
class ConfirmationAsker
{
public:
    virtual ~ConfirmationAsker() = default;
    virtual void askForConfirmation (const ConfirmationRequest& request) = 0;
};

} // namespace tw
