#pragma once

#include "core/events/EventHandler.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tw
{

// The outcome of one exchange with the web service. The numeric values are fixed.
enum class WebResult : int
{
    Aborted = 0,       // the abort flag was set before or during the exchange
    NoConnection = 1,  // the HTTP stream could not be opened (or was refused, see WebAccess)
    Timeout = 2,       // the first reply line is empty
    AnswerBroken = 3,  // the check line does not match the reply text
    Ok = 4,            // status word "OK"
    Hold = 5,          // status word "HOLD": the body names the held request
    Error = 6,         // status word "Error": the body is the service's message
    UnknownStatus = 7, // any other status word
    TooLarge = 8,      // the reply text is larger than maxReplyTextBytes: not asked for again
    Incomplete = 9,    // the reply began (its header arrived) but the connection closed before its end
};

// The result of a request: the status of its last exchange and the decoded reply body (empty
// unless a reply text was decoded).
struct WebReply
{
    WebResult status = WebResult::Aborted;
    juce::String body;
};

// Where the exchange goes and how long it waits. The defaults are the product's: its HTTPS
// endpoint and the waits the service expects of a client. Tests point the endpoint at a local
// server and shorten the waits.
struct WebAccessSettings
{
    // https:// anywhere, or http:// to a loopback address only (a local test server).
    juce::String url = defaultUrl();
    // Handed to the HTTP stream for connecting and for a stalled read (libcurl counts whole
    // seconds, rounded up).
    int timeOutMs = 30000;
    // Between two attempts to read a reply line that came in empty.
    int linePollMs = 20;
    // Every wait is cut into slices of this length; the abort flag is read between slices.
    int waitSliceMs = 20;
    // Failed exchanges allowed after the first one before a request gives up.
    int retryBudget = 7;
    int noConnectionWaitMs = 500;
    int timeoutWaitMs = 2000;
    int brokenAnswerWaitMs = 200; // also after an unknown status word
    int holdWaitMs = 10000;       // between two polls of a held request
    // Polls of held requests before a request gives up with a message (about five minutes with
    // the default wait): a service that keeps answering "HOLD" does not hold the pass for ever,
    // and the next pass asks again.
    int maxHoldPolls = 30;
    int maxRedirects = 5;
    // The largest reply text accepted once inflated; a larger one counts as a broken answer, so
    // a small compressed reply cannot make the client allocate without bound.
    size_t maxReplyTextBytes = size_t{8} << 20;

    static juce::String defaultUrl();
};

// Carries every exchange between the plug-in and the web service: a request is a list of named
// text fields, sent zlib-compressed and base64url-encoded with an MD5 check as a form POST; the
// reply is two lines, the compressed reply text and its check, the text being a status word, a
// line break and the body.
//
// Used by one working thread at a time and never on the message thread (a request can block for
// minutes: it refuses to run there). abort() may be called from any thread; it ends any wait or
// stream in flight promptly and every later request returns WebResult::Aborted.
class WebAccess : public EventHandler
{
public:
    // Messages of a request that gives up go to the dispatcher as ShowMessage events.
    explicit WebAccess (EventDispatcher& dispatcher, WebAccessSettings settings = {});
    ~WebAccess() override;

    // Builds the query of a simple action and runs request(). Pairs with an empty name are left
    // out. Values are percent-encoded, so that every character reaches the service as given.
    WebReply call (const juce::String& action, const juce::String& email, const juce::String& name1 = {},
                   const juce::String& value1 = {}, const juce::String& name2 = {},
                   const juce::String& value2 = {});

    // One request with retries within the budget and polling of held requests (at most
    // maxHoldPolls, then WebResult::Hold is returned). When it gives up, or the service answers
    // "Error", it has already shown its message. A reply too large is not asked for again (it
    // would be as large the next time): WebResult::TooLarge at once, with its message. Working
    // thread only.
    WebReply request (const juce::String& query, const juce::String& email);

    // The same for a caller that deals with a too-large reply or a refusal itself (by asking for
    // less): WebResult::TooLarge and WebResult::Error come back without a message.
    WebReply requestQuietly (const juce::String& query, const juce::String& email);

    // The query text call() sends.
    static juce::String buildCallQuery (const juce::String& action, const juce::String& name1 = {},
                                        const juce::String& value1 = {}, const juce::String& name2 = {},
                                        const juce::String& value2 = {});

    // Exactly one round trip, no retry, no message. Working thread only.
    WebReply exchange (const juce::String& query, const juce::String& email);

    // Sets the abort flag (never cleared) and cancels the HTTP stream in flight. Any thread.
    void abort();
    bool isAbortRequested() const noexcept { return abortRequested.load(); }

    const WebAccessSettings& getSettings() const noexcept { return settings; }

    // The message of a reply that cannot be used ("Error\nData from server is corrupt...").
    static const juce::String& getBrokenAnswerMessage();
    // The messages of a reply larger than the client takes, and of one cut short.
    static const juce::String& getTooLargeMessage();
    static const juce::String& getIncompleteMessage();

    // ---- The protocol's text forms, public for the code that builds queries and for tests ----

    // Percent-encodes every UTF-8 byte outside the URL's unreserved set (letters, digits, "-",
    // ".", "_", "~"), so that a value survives the query parsing of exchange() unchanged.
    static juce::String encodeQueryValue (const juce::String& value);

    // Decodes a query component: "+" becomes a space and "%" with two hexadecimal digits the
    // byte they give; a "%" without them stays. Empty when the bytes are not UTF-8 text or hold a
    // zero byte.
    static std::optional<juce::String> decodeQueryComponent (const juce::String& text);

    // The fields of a query text (after its first "?", split at every "&"): each part with "="
    // after a non-empty name, both decoded; other parts are dropped. Order and repeats are kept.
    using QueryFields = std::vector<std::pair<juce::String, juce::String>>;
    static QueryFields parseQuery (const juce::String& query);

    // The text the service receives: the query's fields, the e-mail field (as given) and the
    // common fields, each name + "=" + value, joined by "&".
    static juce::String buildParameterText (const juce::String& query, const juce::String& email,
                                            const juce::String& commonFields);

    // "product=...&version=...&system=..." of this build.
    static juce::String buildCommonFields();

    // The form body of a parameter text: "crc1=" + the base64url MD5 of its UTF-8 bytes + "&data="
    // + the base64url zlib stream (level 9) of those bytes and one zero byte.
    static juce::String buildRequestBody (const juce::String& parameterText);

    // Whether a stream may be opened to an address: any https address, and plain http only to a
    // loopback host (the local test server). A redirect may lead to plain http only from a plain
    // http loopback address, and then only to another loopback address.
    static bool isAllowedAddress (const juce::String& address);
    static bool isAllowedRedirect (const juce::String& from, const juce::String& to);

    // The address a Location header leads to from an address: absolute, scheme-relative or
    // path-relative.
    static juce::String resolveLocation (const juce::String& from, const juce::String& location);

    // Decodes the two reply lines into a reply (statuses Ok, Hold, Error, UnknownStatus or
    // AnswerBroken); the inflated text is limited to maxTextBytes.
    static WebReply decodeReply (const juce::String& textLine, const juce::String& checkLine,
                                 size_t maxTextBytes);

private:
    class StreamListener;

    WebReply runRequest (const juce::String& query, const juce::String& email, bool quiet);
    std::unique_ptr<juce::WebInputStream> openStream (const juce::String& body);
    // The next non-empty reply line, or the empty text at the end of the stream or on abort.
    // Sets tooLong (and returns empty) when a line exceeds the limit.
    juce::String readReplyLine (juce::InputStream& stream, bool& tooLong);
    bool progressCallback();
    // Waits in slices, ending early on abort.
    void wait (int milliseconds);
    void showMessage (const juce::String& text);
    bool setCurrentStream (juce::WebInputStream* stream);
    size_t maxLineBytes() const noexcept;

    const WebAccessSettings settings;
    // Written only by the working thread.
    juce::String commonFields;
    std::atomic<bool> abortRequested{false};
    juce::WaitableEvent abortEvent{true};

    // The stream in flight, so that abort() can cancel a blocked connect or read.
    std::mutex streamMutex;
    juce::WebInputStream* currentStream = nullptr;
    std::unique_ptr<StreamListener> listener;
    // The last connect sent the request (written by the stream's callback) and then waited out
    // the time-out without a reply (working thread).
    std::atomic<bool> requestSent{false};
    bool replyTimedOut = false;
    // The last connect had the reply's header, and then the connection ended before the body's
    // end (working thread).
    bool replyCut = false;
};

} // namespace tw
