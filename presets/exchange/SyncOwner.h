#pragma once

#include "core/editorlink/ConfirmationAsker.h"
#include "core/editorlink/TextAsker.h"
#include "presets/exchange/WebAccess.h"
#include "presets/library/Database.h"
#include "presets/library/FactoryArchive.h"
#include "presets/library/Preferences.h"

#include <juce_core/juce_core.h>

namespace tw
{

// What a synchronisation pass needs of whoever owns it (the preset manager): the open library and
// its account, where the pass reports its progress, and how it asks the user. The exchange sees
// the library below it and nothing above: the owner implements this.
class SyncOwner
{
public:
    virtual ~SyncOwner() = default;

    // The synchronisation thread: opens the library when it is not open yet (after any opening
    // under way); false when it is not usable.
    virtual bool openLibrary() = 0;
    virtual juce::File getPresetsFolder() = 0;
    // The open database, or null when the library is not usable.
    virtual Database* database() = 0;
    virtual Preferences& getPreferences() = 0;

    // The exchange's endpoint and waits, and the factory library the plug-in carries.
    virtual WebAccessSettings getWebSettings() const = 0;
    virtual const FactoryArchive& getFactoryArchive() const = 0;

    // The account: the confirmed e-mail address and the community user name.
    virtual juce::String getEmail() = 0;
    virtual void setEmail (const juce::String& address) = 0;
    virtual juce::String getUserName() = 0;
    virtual void setUserName (const juce::String& name) = 0;

    // The pass's status, progress and end, for whatever editor is open.
    virtual void reportStatus (const juce::String& status) = 0;
    virtual void reportProgress (float progress) = 0;
    virtual void reportFinished() = 0;

    // Blocks until the user answers: the empty text when no editor is open, the user cancels or
    // the calling thread is asked to exit.
    virtual juce::String askText (const TextRequest& request) = 0;
    // Hands the question to the message thread and returns at once.
    virtual void showConfirmation (ConfirmationRequest request) = 0;
};

} // namespace tw
