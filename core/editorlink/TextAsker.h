#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tw
{

// What a background thread asks the user to type (an e-mail address, a user name).
struct TextRequest
{
    juce::String title;
    juce::String prompt;
    juce::String secondText;
    juce::String defaultText;
    int maximumLength = 0;
    juce::String allowedCharacters;
};

// Implemented by the editor: shows a text dialog for a request on the message thread and calls
// onClose exactly once, with the entered text, or with the empty text when the user cancels or
// the dialog goes away with its editor.
class TextAsker
{
public:
    virtual ~TextAsker() = default;
    virtual void askForText (const TextRequest& request,
                             std::function<void (const juce::String&)> onClose) = 0;
};

class AudioProcessorBase;

// Asks the user for a text through the processor's open editor's text dialog and blocks the
// calling (background) thread until it closes. Returns the empty text when no editor is open, the
// editor closes, the user cancels, or the calling thread is asked to exit.
juce::String askTextFromEditor (AudioProcessorBase& processor, const TextRequest& request);

} // namespace tw
