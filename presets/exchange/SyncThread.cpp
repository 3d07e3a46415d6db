// The synchronisation thread: the pass outline and the two account steps (e-mail verification and
// the community user name), and the newsletter answer. The transfer steps are in SyncTransfer.cpp.

#include "presets/exchange/SyncThread.h"

#include "common/PreferenceKeys.h"
#include "common/TextAlphabets.h"
#include "presets/exchange/AccountTexts.h"
#include "presets/exchange/SyncOwner.h"
#include "presets/library/SyncPassLock.h"

#include <deque>

namespace tw
{

namespace
{
const juce::String kInvalidAddressMessage{"Error\nSorry, this is not a valid email address."};
const juce::String kPassRunningMessage{
    "Error\nA synchronisation of this preset library is already running (in another window or another "
    "instance of the plug-in).\n\nPlease wait until it has finished, then try again."};
const juce::String kNewsletterThanks{
    "Thanks\nAn email has been sent to the email address you entered. Please click "
    "on the verification link in that email to proceed."};

constexpr int kMaxEmailLength = 10000;
} // namespace

juce::String SyncStatus::getFile (int first, int count)
{
    // For example, getFile (51, 120) gives "Get file 51/120".
    return "Get file " + juce::String (first) + "/" + juce::String (count);
}

//==================================================================================================
// Sends the newsletter answers, one after the other, through a web access of its own: a pass may
// be running at the same time. Lives until stop().
class SyncThread::NewsletterSender : public juce::Thread
{
public:
    NewsletterSender (SyncThread& syncThread) : juce::Thread ("NewsletterSender"), owner (syncThread) {}
    ~NewsletterSender() override { stop(); }

    // Message thread.
    void send (const juce::String& address, const juce::String& word)
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // Once stopped, answers are dropped rather than queued, so no worker starts after
            // stop().
            if (stopped)
                return;
            answers.push_back ({address, word});
        }
        // The worker starts on the first answer; when it already runs, notify wakes it from its
        // wait.
        if (!isThreadRunning())
            startThread();
        notify();
    }

    void stop()
    {
        {
            const std::lock_guard<std::mutex> guard (mutex);
            // The flag and the abort share the lock that guards creating web in run(), so a
            // request is either aborted here or never made.
            stopped = true;
            if (web != nullptr)
                web->abort();
        }
        signalThreadShouldExit();
        notify();
        waitForThreadToExit (-1); // every wait of the request ends on the abort
    }

    void run() override
    {
        while (!threadShouldExit())
        {
            // send only gets addresses that passed isValidEmailAddress, whose local part is never
            // empty, so an empty address here means the queue was empty.
            Answer answer;
            {
                const std::lock_guard<std::mutex> guard (mutex);
                if (stopped)
                    return;
                if (!answers.empty())
                {
                    answer = answers.front();
                    answers.pop_front();
                }
            }
            if (answer.address.isEmpty())
            {
                // Sleeps until send() or stop() notifies; the loop then checks the flags and the
                // queue again.
                wait (-1);
                continue;
            }

            const auto settings = owner.webSettings();
            {
                const std::lock_guard<std::mutex> guard (mutex);
                // The settings are read outside the lock, so stopped is checked again here;
                // otherwise a stop() made meanwhile would miss the new web access.
                if (stopped)
                    return;
                web = std::make_unique<WebAccess> (*owner.posterDispatcher, settings);
            }
            // The call runs outside the lock, so stop() can take the lock and abort it.
            const auto reply = web->call ("request_unlock", answer.address, "subscribe", answer.word);
            {
                const std::lock_guard<std::mutex> guard (mutex);
                web.reset();
            }
            // Only an Ok status with the body "OK" counts; any other reply drops the answer
            // without a retry.
            if (reply.status == WebResult::Ok && reply.body == "OK")
            {
                owner.post (StringEvent (EventId::ShowMessage, kNewsletterThanks));
                // Stored as the pending address, so the next pass's verifyEmail asks the service
                // whether it was unlocked.
                owner.manager.getPreferences().write (kPendingRequestMailKey, answer.address);
            }
        }
    }

private:
    struct Answer
    {
        juce::String address, word;
    };

    SyncThread& owner;
    std::mutex mutex;
    std::deque<Answer> answers;
    std::unique_ptr<WebAccess> web;
    bool stopped = false;
};

//==================================================================================================
SyncThread::SyncThread (SyncOwner& owner, EventDispatcher& dispatcher)
    : juce::Thread ("SyncThread"), EventHandler (dispatcher), manager (owner),
      newsletter (std::make_unique<NewsletterSender> (*this))
{
    subscribe (EventId::NewsletterYes);
    subscribe (EventId::NewsletterNo);
}

SyncThread::~SyncThread()
{
    stop();
}

bool SyncThread::startPass()
{
    // A running thread or an earlier stop() refuses the start, so after stop() no pass starts
    // again.
    if (exitRequested.load() || isThreadRunning())
        return false;
    return startThread();
}

void SyncThread::stop()
{
    {
        const std::lock_guard<std::mutex> guard (webMutex);
        // Set under webMutex, which run() also holds while creating webAccess. Either the access
        // is aborted here, or run() sees the flag and creates none.
        exitRequested.store (true);
        if (webAccess != nullptr)
            webAccess->abort();
    }
    // The exit flag of the thread also ends a question to the user that is waiting for an answer.
    signalThreadShouldExit();
    // The worker is stopped before this thread is waited for; both waits have no timeout and rely
    // on the aborts and exit flags above.
    newsletter->stop();
    waitForThreadToExit (-1);
}

WebAccessSettings SyncThread::webSettings()
{
    auto web = manager.getWebSettings();
    // A non-empty endpoint in the preferences replaces the owner's URL; one of only whitespace
    // keeps it.
    const auto endpoint = manager.getPreferences().read (kExchangeUrlKey).trim();
    if (endpoint.isNotEmpty())
        web.url = endpoint;
    return web;
}

void SyncThread::handleEvent (const Event& event)
{
    if (event.id != EventId::NewsletterYes && event.id != EventId::NewsletterNo)
        return;
    const auto address = event.getString();
    if (isValidEmailAddress (address))
        newsletter->send (address, event.id == EventId::NewsletterYes ? "yes" : "no");
}

//==================================================================================================
// The pass

void SyncThread::run()
{
    // A library another process keeps locked costs the pass one wait and one message in all, and
    // none once the pass is stopped.
    const Database::OperationScope operation (Database::kOperationLockWaitMs, &exitRequested);
    // When the library cannot be opened or a stop has come, no step runs, but reportFinished below
    // still runs.
    if (manager.openLibrary() && !shouldExit())
    {
        presetsFolder = manager.getPresetsFolder();
        // One pass at a time on a library, whichever instance or process runs it.
        const SyncPassLock passLock (presetsFolder);
        // Another pass holds the library: the user is told, and this pass ends at once, reporting
        // its end itself.
        if (passLock.isBusy())
        {
            post (StringEvent (EventId::ShowMessage, kPassRunningMessage));
            manager.reportFinished();
            return;
        }
        {
            const std::lock_guard<std::mutex> guard (webMutex);
            if (!exitRequested.load())
                webAccess = std::make_unique<WebAccess> (*posterDispatcher, webSettings());
        }

        // Stays null when a stop came before it was created, and then every step is skipped.
        if (webAccess != nullptr)
        {
            using Step = bool (SyncThread::*)();
            // The steps run in this order, and the first false or stop ends the loop, so a step
            // never runs unless the ones before it succeeded.
            for (Step step :
                 {&SyncThread::verifyEmail, &SyncThread::settleUserName, &SyncThread::uploadQueue,
                  &SyncThread::downloadCatalogue, &SyncThread::downloadFiles, &SyncThread::finalize})
                if (shouldExit() || !(this->*step)())
                    break;

            // Reset under the lock, so stop() never aborts an access that is being destroyed.
            const std::lock_guard<std::mutex> guard (webMutex);
            webAccess.reset();
        }
    }
    manager.reportFinished();
}

//==================================================================================================
// Step 1: e-mail verification

bool SyncThread::verifyEmail()
{
    // An address the owner already holds means the account is set up, so the step succeeds at
    // once.
    if (manager.getEmail().isNotEmpty())
        return true;

    auto& preferences = manager.getPreferences();
    const auto confirmed = preferences.read (kMailKey);
    if (confirmed.isNotEmpty())
    {
        // A confirmed address in the preferences is handed to the owner, so later passes take the
        // first branch.
        manager.setEmail (confirmed);
        return true;
    }

    const auto pending = preferences.read (kPendingRequestMailKey);
    juce::String prompt;
    if (pending.isNotEmpty())
    {
        manager.reportStatus (SyncStatus::contactServer);
        // Asks the service whether the pending address was verified. A failed call ends the pass,
        // and any answer but "Yes" asks for an address again.
        const auto reply = webAccess->call ("unlocked", pending);
        if (reply.status != WebResult::Ok)
            return false;
        if (reply.body == "Yes")
        {
            preferences.write (kMailKey, pending);
            manager.setEmail (pending);
            return true;
        }
        prompt =
            "To upload and download presets we need to unlock communication with the server for you. An "
            "email has been sent for verification to this address: " +
            pending +
            "\n\nYou can click <Cancel> and then click on the verification link in the email, or you can "
            "enter another email address to send another verification mail.";
    }
    else
    {
        prompt =
            "To upload and download presets we need to unlock communication with the server for you, which "
            "requires your email address. In the next few minutes you should receive an email containing a "
            "link for verification.";
    }

    // The pending address is offered as the default text; the answer is trimmed and lower-cased,
    // so the same address in other case is treated alike.
    const auto address = manager
                             .askText ({"Enter Email Address",
                                        prompt,
                                        "We will not pass your email address on to any third parties.",
                                        pending,
                                        kMaxEmailLength,
                                        {}})
                             .trim()
                             .toLowerCase();
    // An empty answer (no editor, cancel, or exit) ends the pass without a message.
    if (address.isEmpty() || shouldExit())
        return false;
    if (!isValidEmailAddress (address))
    {
        post (StringEvent (EventId::ShowMessage, kInvalidAddressMessage));
        return false;
    }

    // The answer reaches handleEvent through the processor's dispatcher; the address becomes the
    // account's only once the service confirms it, in a later pass.
    ConfirmationRequest question;
    question.title = "Quorvinta Newsletter";
    question.message =
        "Do you want to receive the Quorvinta newsletter?\n\nWe use it to announce updates and relevant "
        "information for our plugins. Your e-mail address will not be shared with any other parties.";
    question.firstEvent = std::make_unique<StringEvent> (EventId::NewsletterYes, address);
    question.secondEvent = std::make_unique<StringEvent> (EventId::NewsletterNo, address);
    question.yesNo = true;
    manager.showConfirmation (std::move (question));
    // The step fails even after a valid address, so the pass ends here. The address becomes
    // pending only when the newsletter worker gets "OK" back.
    return false;
}

//==================================================================================================
// Step 2: the community user name

bool SyncThread::settleUserName()
{
    const auto email = manager.getEmail();
    manager.reportStatus (SyncStatus::contactServer);
    const auto reply = webAccess->call ("get_username", email);
    if (reply.status != WebResult::Ok)
        return false;

    // "Unknown" means the service has no name for the account; it is stored as the empty name.
    const auto name = reply.body == "Unknown" ? juce::String() : reply.body;
    if (name.isNotEmpty() && !isValidUserName (name))
    {
        // Stored, it would be shown to the user and sent as the author of every shared preset: an
        // answer this plug-in cannot use.
        post (StringEvent (EventId::ShowMessage, WebAccess::getBrokenAnswerMessage()));
        return false;
    }
    // Stored even when empty, so a name kept from before is cleared.
    manager.setUserName (name);
    auto& preferences = manager.getPreferences();
    preferences.write (kUsernameKey, name);

    auto* database = manager.database();
    // The user is asked only when there is no name and shared presets lack an author; without a
    // database the step succeeds.
    if (name.isNotEmpty() || database == nullptr || database->countUnnamedSharedPresets() == 0)
        return true;

    // Shared presets wait for an author name.
    juce::String prompt = "Please set a username:";
    for (;;)
    {
        // The answer is filtered to the preset-name alphabet, so text made only of other
        // characters becomes empty and ends the pass like a cancel.
        const auto wanted = filterPresetName (manager.askText ({"Set Username",
                                                                prompt,
                                                                "Usernames should not be offensive.",
                                                                {},
                                                                kPresetNameMaxLength,
                                                                kPresetNameCharacters}));
        if (wanted.isEmpty() || shouldExit())
            return false;

        manager.reportStatus (SyncStatus::contactServer);
        const auto answer = webAccess->call ("set_username", email, "username", wanted);
        if (answer.status != WebResult::Ok)
            return false;
        // "Exists" asks again with a changed prompt. Any other Ok reply counts as set, so the loop
        // ends only on cancel, exit, a failed call or success.
        if (answer.body == "Exists")
        {
            prompt = "Sorry, the username already exists.\n\nPlease set a different username:";
            continue;
        }
        manager.setUserName (wanted);
        preferences.write (kUsernameKey, wanted);
        return true;
    }
}

} // namespace tw
