#pragma once

#include "core/events/EventHandler.h"
#include "presets/exchange/WebAccess.h"
#include "presets/library/QueuedRequest.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>

namespace tw
{

class Database;
class SyncOwner;

// The status texts of a synchronisation pass, in the order they appear.
namespace SyncStatus
{
inline const juce::String contactServer{"Contact server"};
inline const juce::String uploadQueue{"Upload queue"};
inline const juce::String downloadLibrary{"Download library"};
inline const juce::String parseData{"Parse data"};
inline const juce::String downloadFiles{"Download files"};
inline const juce::String finalize{"Finalize"};
// "Get file <first>/<count>" before each batch of files.
juce::String getFile (int first, int count);
} // namespace SyncStatus

// Exchanges the library with the web service: each start runs one pass of six steps, each only
// after the one before succeeded and while no stop was asked for:
//   1. e-mail verification (the account is a confirmed address),
//   2. the community user name,
//   3. upload of the waiting requests with their files,
//   4. download of the community catalogue into presets_tmp and users_tmp,
//   5. download of the preset and picture files the folder lacks (each checked against its hash),
//      in batches of at most 50 whose replies fit the web access's reply limit even when every
//      picture is as large as the service allows; a batch the service refuses or whose reply is
//      too large after all is asked for again in halves, and a file too large on its own is
//      skipped and named while the rest comes in,
//   6. the waiting requests replayed onto the downloaded catalogue, which then replaces the live
//      tables, under the database lock.
// The pass reports its status and progress through the preset manager and always ends with
// syncFinished. Questions go to the user through the manager's host (the open editor); without an
// editor a question is an empty answer and the pass ends.
//
// A waiting request that cannot be sent now does not hold up the queue: one whose row the program
// would not write (describeRequestFault: a NUL or bytes of no text in any column included), one
// whose preset file is gone, or whose file cannot be read or is larger than 1 MiB, is set aside
// (kept in queue_aside, by its own row, once),
// and so is one the service refuses ("Error": its answer to that request, unlike a lost
// connection, which ends the pass as before), so a refusal never keeps the pass from bringing the
// catalogue in. A "new_preset" set aside takes the waiting requests of the same preset with it,
// since the service cannot know that preset; a change made while it is aside waits with it too,
// and all of them follow it, in order, once the service takes it. One message names what was set
// aside in the pass, with the service's answer: the user hears of a refusal once. All other
// requests keep their order. Set aside is not lost: the requests keep their effect on the library
// (they are replayed onto the downloaded catalogue too, except a row holding bytes of no text,
// which no change of the program made and which reads as another) and each later pass offers them
// again, when they are requests the program writes,
// quietly, after the rest of the queue, until the service takes them or a newer change of the
// same kind replaces them. An accepted request is deleted by its stored content, so a newer change
// made while it was being sent stays. A new preset is not renamed while its upload is under way
// (Database::beginUpload): the service keeps the name it is sent, and no request renames an
// uploaded preset. The "set_name" rows an earlier version queued, a kind no service knows, are
// dropped, never sent, and a preset named as its own parent is sent without a parent.
//
// The downloaded catalogue replaces the live one only whole: a preset whose file did not arrive
// is left out of this pass (named in one message), the presets the plug-in carries stay when the
// catalogue lacks them, and a catalogue without a single preset that would take presets from the
// library is refused as a broken answer.
//
// Never killed: stop() sets the exit flag and aborts the requests in flight, every wait is cut in
// short slices, every loop over rows or files is bounded and asks for the stop at each turn (a row
// that stays where it was ends the loop), and a question to the user ends when the thread must
// exit, so stop() returns promptly (well within a second) and the pass still reports its end.
//
// The newsletter answer (the editor's dialog posts NewsletterYes / NewsletterNo with the address)
// is sent by a worker thread of its own with its own web access, one answer after the other,
// never on the message thread.
class SyncThread : public juce::Thread, public EventHandler
{
public:
    // Subscribes to NewsletterYes and NewsletterNo at the dispatcher (while the processor is built).
    SyncThread (SyncOwner& owner, EventDispatcher& dispatcher);
    // stop()
    ~SyncThread() override;

    // Message thread: starts one pass; false while one runs or once stopped.
    bool startPass();
    bool isPassRunning() const { return isThreadRunning(); }

    // Ends the pass and the newsletter worker and waits for both; later starts are refused. Any
    // thread but these two.
    void stop();

    void run() override;

    // Message thread: the newsletter answer, handed to the worker.
    void handleEvent (const Event& event) override;

private:
    class NewsletterSender;

    bool shouldExit() const noexcept { return exitRequested.load() || threadShouldExit(); }
    WebAccessSettings webSettings();

    // The steps; false ends the pass.
    bool verifyEmail();
    bool settleUserName();
    bool uploadQueue();
    bool downloadCatalogue();
    bool downloadFiles();
    bool finalize();

    // Step 3's pieces.
    enum class UploadOutcome
    {
        accepted,
        setAside,
        refused, // not accepted (an error, a hold or an abort): the pass ends
    };
    // A "new_preset" is sent as it stands once its upload is marked under way.
    UploadOutcome uploadRequest (Database& database, const QueuedRequest& queued,
                                 juce::StringArray& setAside);
    // Tries the first count set-aside requests once each, and the changes of waitingPresets set
    // aside in this pass after their new preset was taken; false when the pass must end.
    bool retrySetAside (Database& database, int count, const std::set<juce::String>& waitingPresets,
                        juce::StringArray& setAside);
    // Whether a request changes a preset whose "new_preset" is set aside.
    bool waitsForSetAsidePreset (Database& database, const QueuedRequest& request);
    // False when the database could not set it aside (it said why): the pass must end.
    bool setAside (Database& database, const QueuedRequest& request, const juce::String& reason,
                   juce::StringArray& setAside);
    juce::String describe (Database& database, const QueuedRequest& request);

    // Step 5's pieces.
    struct FileFetch;
    // How many files from first on one request asks for.
    int planFileBatch (const FileFetch& fetch, int first) const;
    // Asks for count files from first on, in halves when the reply is refused or too large; false
    // when the pass must end.
    bool fetchFiles (FileFetch& fetch, int first, int count);
    // False when the line was not the preset's file (or it could not be stored).
    bool storePresetLine (const juce::String& hash, const juce::String& line);
    void storePictureLine (const juce::String& hash, const juce::String& line);

    std::atomic<bool> exitRequested{false};
    SyncOwner& manager;
    juce::File presetsFolder; // set when a pass starts

    std::mutex webMutex; // guards webAccess against stop()
    std::unique_ptr<WebAccess> webAccess;

    std::unique_ptr<NewsletterSender> newsletter;

    JUCE_DECLARE_NON_COPYABLE (SyncThread)
};

} // namespace tw
