#pragma once

#include "core/editorlink/ConfirmationAsker.h"
#include "core/editorlink/PresetNameAsker.h"
#include "core/editorlink/TextAsker.h"

#include <functional>

namespace tw
{

// What the preset manager and its synchronisation ask of the plug-in that owns them: questions
// to the user through whatever editor is open. The product's processor implements it; tests put
// scripted answers in its place.
class PresetManagerHost
{
public:
    virtual ~PresetManagerHost() = default;

    // Message thread: shows the save dialog and calls onAnswer exactly once, with an empty name
    // when no editor is open, the user cancels or the editor closes first.
    virtual void askPresetName (const PresetNameRequest& request,
                                std::function<void (const PresetNameAnswer&)> onAnswer) = 0;

    // A background thread (the synchronisation): blocks until the user answers. The empty text
    // when no editor is open, the user cancels, the editor closes or the calling thread is asked
    // to exit.
    virtual juce::String askText (const TextRequest& request) = 0;

    // Any thread: hands the question to the message thread and returns at once; nothing is shown
    // when no editor is open there.
    virtual void showConfirmation (ConfirmationRequest request) = 0;
};

} // namespace tw
