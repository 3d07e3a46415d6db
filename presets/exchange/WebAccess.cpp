/*
 * Sends requests to the web service over HTTP and reads its replies. runRequest repeats exchange,
 * which builds the form body (buildParameterText, then buildRequestBody), opens a stream through
 * openStream, reads two reply lines with readReplyLine and turns them into a WebReply with
 * decodeReply. openStream checks the configured address and each redirect target before
 * connecting, and posts the body again after a redirect. The abort flag, abortEvent and the
 * mutex-guarded currentStream are shared with abort() on any thread: waits, reads and connects
 * check the flag, and a stream is registered before it connects and cleared before it is deleted.
 */
#include "presets/exchange/WebAccess.h"

#include "common/ProductConstants.h"
#include "common/TextAlphabets.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <cstring>
#include <string>

namespace tw
{

namespace
{

// Texts handed to showMessage when a request gives up; each starts with an "Error" line, the same
// form runRequest builds from an "Error" reply body.
const juce::String kNoConnectionMessage{
    "Error\nUnable to connect to server.\n\nPlease make sure that your Internet connection is running and "
    "that the plugin is not blocked by a firewall (such as Avira's \"Web Protection\" feature)."};
const juce::String kTimeoutMessage{
    "Error\nTimeout with receiving data from the server.\n\nPlease try again in "
    "some minutes or contact Quorvinta support."};
const juce::String kBrokenAnswerMessage{
    "Error\nData from server is corrupt.\n\nPlease try again or contact Quorvinta support."};
const juce::String kUnknownStatusMessage{
    "Error\nReceived unknown message from server.\n\nPlease try again or contact Quorvinta support."};
const juce::String kTooLargeMessage{
    "Error\nThe reply from the server is too large.\n\nPlease try again or contact Quorvinta support."};
const juce::String kIncompleteMessage{
    "Error\nThe reply from the server was incomplete: the connection closed before all of it "
    "arrived.\n\nPlease try again or contact Quorvinta support."};
const juce::String kStillHeldMessage{
    "Error\nThe server is still busy with this request.\n\nPlease try again in "
    "some minutes or contact Quorvinta support."};

// Buffer of the BufferedInputStream in exchange, so that the one-byte reads of readReplyLine
// seldom reach the network stream itself.
constexpr int kReadBufferBytes = 65536;
// Length of an MD5 digest; a decoded check line of any other length makes decodeReply report a
// broken answer.
constexpr size_t kCheckBytes = 16;

// Returns -1 for a character that is no hexadecimal digit; decodeQueryComponent checks for that
// before it combines two digits.
int hexValue (char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The unreserved characters of RFC 3986, which encodeQueryValue passes through unchanged.
bool isUnreserved (unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Text of bytes that must be UTF-8 without zero bytes; nothing otherwise.
std::optional<juce::String> textOfBytes (const char* data, size_t size)
{
    // An empty byte range is valid text and gives the empty string rather than nothing.
    if (size == 0)
        return juce::String();
    // A zero byte is refused even inside otherwise valid UTF-8, so a decoded "%00" never turns
    // into text.
    if (std::memchr (data, 0, size) != nullptr || !juce::CharPointer_UTF8::isValidString (data, (int)size))
        return std::nullopt;
    return juce::String::fromUTF8 (data, (int)size);
}

juce::MemoryBlock md5Digest (const void* data, size_t size)
{
    // The raw 16-byte digest, compared byte by byte in decodeReply and base64url-encoded in
    // buildRequestBody.
    return juce::MD5 (data, size).getRawChecksumData();
}

// The parts of an absolute address that the address rules look at.
struct AddressParts
{
    bool valid = false;
    juce::String scheme;    // lower case
    juce::String authority; // user, host and port as written
    juce::String host;      // lower case, without brackets
    juce::String path;      // from the first "/" after the authority (may be empty)
};

AddressParts splitAddress (const juce::String& address)
{
    AddressParts parts;

    // Spaces, control characters and non-ASCII characters anywhere leave the address invalid.
    for (auto c : address)
        if (c <= 0x20 || c >= 0x7f)
            return parts;

    const int schemeEnd = address.indexOf ("://");
    // A missing "://" or one at the very start (no scheme) is invalid.
    if (schemeEnd <= 0)
        return parts;

    parts.scheme = address.substring (0, schemeEnd).toLowerCase();
    const auto rest = address.substring (schemeEnd + 3);
    int authorityEnd = rest.indexOfAnyOf ("/?#");
    if (authorityEnd < 0)
        authorityEnd = rest.length();
    parts.authority = rest.substring (0, authorityEnd);
    parts.path = rest.substring (authorityEnd);

    // User information in an address only serves to disguise its host.
    const auto& hostAndPort = parts.authority;
    // An address with "@" in its authority stays invalid, whatever its host.
    if (hostAndPort.containsChar ('@'))
        return parts;
    if (hostAndPort.startsWithChar ('['))
    {
        if (!hostAndPort.containsChar (']'))
            return parts;
        // A bracketed IPv6 host loses its brackets: "[::1]:8080" gives "::1".
        parts.host = hostAndPort.substring (1, hostAndPort.indexOfChar (']'));
    }
    else
    {
        parts.host = hostAndPort.upToFirstOccurrenceOf (":", false, false);
    }

    parts.host = parts.host.toLowerCase();
    parts.valid = parts.host.isNotEmpty();
    return parts;
}

bool isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "::1")
        return true;

    juce::StringArray octets;
    octets.addTokens (host, ".", {});
    if (octets.size() != 4 || octets[0] != "127")
        return false;

    for (const auto& octet : octets)
        if (octet.isEmpty() || octet.length() > 3 || !octet.containsOnly ("0123456789") ||
            octet.getIntValue() > 255)
            return false;

    return true;
}

bool isPlainLoopback (const AddressParts& parts)
{
    // Only the "http" scheme counts here; an https loopback address already passes the https rule.
    return parts.valid && parts.scheme == "http" && isLoopbackHost (parts.host);
}

} // namespace

// The progress callback of the HTTP stream: it may run on a connection thread of the framework
// and only reads the abort flag.
class WebAccess::StreamListener : public juce::WebInputStream::Listener
{
public:
    explicit StreamListener (WebAccess& webAccess) : owner (webAccess) {}

    // Any bytes sent mark the request as sent, which openStream uses to tell a time-out from a
    // failed connection; returning false once abort is set stops the upload.
    bool postDataSendProgress (juce::WebInputStream&, int bytesSent, int) override
    {
        if (bytesSent > 0)
            owner.requestSent.store (true);
        return owner.progressCallback();
    }

private:
    // The WebAccess owns this listener, so the reference outlives it.
    WebAccess& owner;
};

juce::String WebAccessSettings::defaultUrl()
{
    return kExchangeUrl;
}

// Each getter returns a reference to a file-level constant that lives as long as the program.
const juce::String& WebAccess::getBrokenAnswerMessage()
{
    return kBrokenAnswerMessage;
}

const juce::String& WebAccess::getTooLargeMessage()
{
    return kTooLargeMessage;
}

const juce::String& WebAccess::getIncompleteMessage()
{
    return kIncompleteMessage;
}

// The listener keeps a reference to this object, so it is created here and destroyed with it.
WebAccess::WebAccess (EventDispatcher& dispatcher, WebAccessSettings webSettings)
    : EventHandler (dispatcher), settings (std::move (webSettings)),
      listener (std::make_unique<StreamListener> (*this))
{
}

WebAccess::~WebAccess() = default;

// ---------------------------------------------------------------------------------------------
// Text forms

juce::String WebAccess::encodeQueryValue (const juce::String& value)
{
    // Each byte outside the unreserved set becomes "%" and two upper-case hex digits. Example: "a
    // b" gives "a%20b", and "é" (UTF-8 bytes C3 A9) gives "%C3%A9".
    static constexpr const char* hexDigits = "0123456789ABCDEF";
    const char* bytes = value.toRawUTF8();
    const size_t size = value.getNumBytesAsUTF8();

    std::string encoded;
    encoded.reserve (size);
    for (size_t i = 0; i < size; ++i)
    {
        const auto c = static_cast<unsigned char> (bytes[i]);
        if (isUnreserved (c))
        {
            encoded.push_back ((char)c);
        }
        else
        {
            encoded.push_back ('%');
            // High nibble first: for 0xC3, c >> 4 is 12 ("C") and c & 15 is 3.
            encoded.push_back (hexDigits[c >> 4]);
            encoded.push_back (hexDigits[c & 15]);
        }
    }
    return juce::String (encoded.data(), encoded.size());
}

std::optional<juce::String> WebAccess::decodeQueryComponent (const juce::String& text)
{
    const char* bytes = text.toRawUTF8();
    const size_t size = text.getNumBytesAsUTF8();

    std::string decoded;
    decoded.reserve (size);
    for (size_t i = 0; i < size; ++i)
    {
        const char c = bytes[i];
        if (c == '+')
        {
            decoded.push_back (' ');
        }
        else if (c == '%' && i + 2 < size && hexValue (bytes[i + 1]) >= 0 && hexValue (bytes[i + 2]) >= 0)
        {
            decoded.push_back ((char)(hexValue (bytes[i + 1]) * 16 + hexValue (bytes[i + 2])));
            i += 2;
        }
        else
        {
            decoded.push_back (c);
        }
    }
    // Decoded bytes that are not UTF-8 text, or hold a zero byte, make the whole component fail.
    return textOfBytes (decoded.data(), decoded.size());
}

WebAccess::QueryFields WebAccess::parseQuery (const juce::String& query)
{
    QueryFields fields;
    // Only the text after the first "?" counts; a query without "?" has no fields.
    const int questionMark = query.indexOfChar ('?');
    if (questionMark < 0)
        return fields;

    juce::StringArray parts;
    parts.addTokens (query.substring (questionMark + 1), "&", {});

    for (const auto& part : parts)
    {
        const int equals = part.indexOfChar ('=');
        // Parts without "=" or with an empty name, such as "flag" or "=v", are dropped.
        if (equals <= 0)
            continue;

        auto name = decodeQueryComponent (part.substring (0, equals));
        auto value = decodeQueryComponent (part.substring (equals + 1));
        // Our own queries always decode; a hand-made one with bytes that are no text loses the field.
        jassert (name.has_value() && value.has_value());
        if (name.has_value() && value.has_value())
            fields.emplace_back (std::move (*name), std::move (*value));
    }
    return fields;
}

juce::String WebAccess::buildCommonFields()
{
    // Built once per WebAccess and kept in commonFields by exchange; the constants go in without
    // encoding.
    return "product=" + kProductName + "&version=" + kVersionText + "&system=" + kSystemName;
}

juce::String WebAccess::buildParameterText (const juce::String& query, const juce::String& email,
                                            const juce::String& commonFields)
{
    juce::StringArray parts;
    // The fields are decoded and joined again without encoding. Example: query
    // "?action=list&page=2" with e-mail text e gives "action=list&page=2&email=e&product=..."
    // followed by the version and system fields.
    for (const auto& [name, value] : parseQuery (query))
        parts.add (name + "=" + value);
    parts.add ("email=" + email);
    return parts.joinIntoString ("&") + "&" + commonFields;
}

juce::String WebAccess::buildRequestBody (const juce::String& parameterText)
{
    const char* bytes = parameterText.toRawUTF8();
    const size_t size = parameterText.getNumBytesAsUTF8();

    juce::MemoryOutputStream compressed;
    {
        // The inner scope destroys the compressor, which finishes the stream, before compressed is
        // read below.
        juce::GZIPCompressorOutputStream zlibStream (compressed, 9);
        zlibStream.write (bytes, size);
        // The zero byte ends the text, the same terminator decodeReply looks for in a reply; the
        // digest below covers only the bytes before it.
        zlibStream.writeByte (0);
        zlibStream.flush();
    }

    return "crc1=" + base64UrlEncode (md5Digest (bytes, size)) +
           "&data=" + base64UrlEncode (compressed.getData(), compressed.getDataSize());
}

bool WebAccess::isAllowedAddress (const juce::String& address)
{
    const auto parts = splitAddress (address);
    // The whole rule: a valid address with scheme https, or http to a loopback host.
    return parts.valid && (parts.scheme == "https" || isPlainLoopback (parts));
}

bool WebAccess::isAllowedRedirect (const juce::String& from, const juce::String& to)
{
    const auto target = splitAddress (to);
    if (!target.valid)
        return false;
    // https targets are allowed from any address; http targets only when both ends are plain http
    // loopback addresses.
    if (target.scheme == "https")
        return true;
    return isPlainLoopback (target) && isPlainLoopback (splitAddress (from));
}

juce::String WebAccess::resolveLocation (const juce::String& from, const juce::String& location)
{
    const auto target = location.trim();
    const int schemeEnd = target.indexOf ("://");
    // A location is absolute only when the text before "://" is made of letters, digits, "+", "-"
    // and "."; it is then returned as it stands.
    if (schemeEnd > 0 &&
        target.substring (0, schemeEnd)
            .containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-."))
        return target;

    const auto base = splitAddress (from);
    if (!base.valid)
        return {};
    if (target.startsWith ("//"))
        return base.scheme + ":" + target;

    const auto origin = base.scheme + "://" + base.authority;
    if (target.startsWithChar ('/'))
        return origin + target;

    const auto basePath =
        base.path.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    const auto folder = basePath.containsChar ('/') ? basePath.upToLastOccurrenceOf ("/", true, false) : "/";
    return origin + folder + target;
}

WebReply WebAccess::decodeReply (const juce::String& textLine, const juce::String& checkLine,
                                 size_t maxTextBytes)
{
    WebReply reply;
    // Every early return below reports a broken answer unless it sets another status.
    reply.status = WebResult::AnswerBroken;

    // Inflate up to the first zero byte; bytes that do not inflate leave a partial text, which
    // then fails the check. Stop as soon as the text outgrows the limit.
    const auto compressed = base64UrlDecode (textLine);
    // The stream reads compressed without a copy of its own; compressed stays alive for the whole
    // function.
    juce::MemoryInputStream compressedStream (compressed, false);
    juce::GZIPDecompressorInputStream inflater (compressedStream);

    juce::MemoryOutputStream text;
    char buffer[16384];
    for (;;)
    {
        const int numRead = inflater.read (buffer, (int)sizeof (buffer));
        if (numRead <= 0)
            break;

        const auto* zero = static_cast<const char*> (std::memchr (buffer, 0, (size_t)numRead));
        const auto numText = zero != nullptr ? (size_t)(zero - buffer) : (size_t)numRead;
        // The limit is checked before writing. Example: with maxTextBytes 10, 8 bytes kept and a
        // chunk of 4 text bytes, the reply is TooLarge.
        if (text.getDataSize() + numText > maxTextBytes)
        {
            reply.status = WebResult::TooLarge;
            return reply;
        }

        text.write (buffer, numText);
        if (zero != nullptr)
            break;
    }

    const auto check = base64UrlDecode (checkLine);
    // The digest must match the inflated text exactly, so a partly inflated or truncated text ends
    // here as AnswerBroken.
    if (check.getSize() != kCheckBytes || check != md5Digest (text.getData(), text.getDataSize()))
        return reply;

    const auto replyText = textOfBytes (static_cast<const char*> (text.getData()), text.getDataSize());
    if (!replyText.has_value())
        return reply;

    // The status word is the text before the first line break; without one the whole text is the
    // word and the body is empty.
    const int lineEnd = replyText->indexOfChar ('\n');
    const auto statusWord = lineEnd < 0 ? *replyText : replyText->substring (0, lineEnd);
    // The body is percent-decoded like a query component, so "+" in it becomes a space; a body
    // that does not decode is a broken answer.
    const auto body =
        decodeQueryComponent (lineEnd < 0 ? juce::String() : replyText->substring (lineEnd + 1));
    if (!body.has_value())
        return reply;

    reply.body = *body;
    if (statusWord == "OK")
        reply.status = WebResult::Ok;
    else if (statusWord == "HOLD")
        reply.status = WebResult::Hold;
    else if (statusWord == "Error")
        reply.status = WebResult::Error;
    else
        reply.status = WebResult::UnknownStatus;
    return reply;
}

// ---------------------------------------------------------------------------------------------
// Requests

juce::String WebAccess::buildCallQuery (const juce::String& action, const juce::String& name1,
                                        const juce::String& value1, const juce::String& name2,
                                        const juce::String& value2)
{
    // Example: action "list", name1 "page", value1 "2" and no second pair give
    // "?action=list&page=2".
    auto query = "?action=" + encodeQueryValue (action);
    if (name1.isNotEmpty())
        query << "&" << encodeQueryValue (name1) << "=" << encodeQueryValue (value1);
    if (name2.isNotEmpty())
        query << "&" << encodeQueryValue (name2) << "=" << encodeQueryValue (value2);
    return query;
}

WebReply WebAccess::call (const juce::String& action, const juce::String& email, const juce::String& name1,
                          const juce::String& value1, const juce::String& name2, const juce::String& value2)
{
    return request (buildCallQuery (action, name1, value1, name2, value2), email);
}

// Not quiet: an "Error" reply and a too-large reply are shown as messages.
WebReply WebAccess::request (const juce::String& query, const juce::String& email)
{
    return runRequest (query, email, false);
}

// Quiet only spares the Error and TooLarge messages; giving up after retries or hold polls still
// shows one.
WebReply WebAccess::requestQuietly (const juce::String& query, const juce::String& email)
{
    return runRequest (query, email, true);
}

WebReply WebAccess::runRequest (const juce::String& query, const juce::String& email, bool quiet)
{
    // A failing exchange costs one unit after its wait. With retryBudget 7 a request makes at most
    // eight exchanges in a row that fail before it shows the message and gives up.
    int budget = settings.retryBudget;
    int holdPolls = 0;
    auto currentQuery = query;

    for (;;)
    {
        // Aborted comes back at once, since an aborted exchange leaves the reply status Aborted.
        const auto reply = exchange (currentQuery, email);

        int waitMs = 0;
        const juce::String* message = nullptr;
        switch (reply.status)
        {
        case WebResult::Aborted:
        case WebResult::Ok:
            return reply;
        case WebResult::Error:
            if (!quiet)
                showMessage ("Error\n" + reply.body);
            return reply;
        case WebResult::TooLarge:
            if (!quiet)
                showMessage (kTooLargeMessage);
            return reply;
        case WebResult::Hold:
            // With maxHoldPolls 30, the first 30 Hold replies are polled again; the 31st is
            // returned with its message.
            if (holdPolls++ >= settings.maxHoldPolls)
            {
                showMessage (kStillHeldMessage);
                return reply;
            }
            // The service works on the request; poll it under the id it gave, with a fresh budget.
            currentQuery = "?action=get_request&request_id=" + encodeQueryValue (reply.body);
            wait (settings.holdWaitMs);
            budget = settings.retryBudget;
            continue;
        case WebResult::NoConnection:
            waitMs = settings.noConnectionWaitMs;
            message = &kNoConnectionMessage;
            break;
        case WebResult::Timeout:
            waitMs = settings.timeoutWaitMs;
            message = &kTimeoutMessage;
            break;
        case WebResult::AnswerBroken:
            waitMs = settings.brokenAnswerWaitMs;
            message = &kBrokenAnswerMessage;
            break;
        case WebResult::UnknownStatus:
            waitMs = settings.brokenAnswerWaitMs;
            message = &kUnknownStatusMessage;
            break;
        case WebResult::Incomplete:
            waitMs = settings.brokenAnswerWaitMs;
            message = &kIncompleteMessage;
            break;
        }

        // Each case that reaches here has set message, so it is never null when shown.
        if (budget <= 0)
        {
            showMessage (*message);
            return reply;
        }

        // The wait ends early on abort, and the next exchange then returns Aborted.
        wait (waitMs);
        --budget;
    }
}

WebReply WebAccess::exchange (const juce::String& query, const juce::String& email)
{
    // Every return before a status is set reports Aborted with an empty body, including the
    // refusal on the message thread.
    WebReply reply; // Aborted, no body
    if (abortRequested.load())
        return reply;

    // A request can block for minutes: it must never hold up the message thread.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        jassertfalse;
        return reply;
    }

    if (commonFields.isEmpty())
        commonFields = buildCommonFields();

    const auto body = buildRequestBody (buildParameterText (query, email, commonFields));
    // Checked again because building the body can take a while for a large query.
    if (abortRequested.load())
        return reply;

    auto stream = openStream (body);
    if (stream == nullptr)
    {
        // An aborted exchange stays Aborted; otherwise the flags set by openStream choose the
        // status, and a refused address or redirect, with neither flag set, counts as
        // NoConnection.
        if (!abortRequested.load())
            reply.status = replyTimedOut ? WebResult::Timeout
                                         : (replyCut ? WebResult::Incomplete : WebResult::NoConnection);
        return reply;
    }

    juce::String textLine, checkLine;
    bool tooLong = false;
    {
        // The buffered stream refers to *stream, so it is destroyed before the stream is.
        juce::BufferedInputStream buffered (*stream, kReadBufferBytes);
        textLine = readReplyLine (buffered, tooLong);
        if (!tooLong)
            checkLine = readReplyLine (buffered, tooLong);
    }
    // The stream ended in an error after its header arrived: the connection closed mid-reply.
    const bool cut = !tooLong && stream->isError() && stream->getStatusCode() > 0;
    // Cleared under the mutex before the stream is deleted, so that abort() cannot cancel a
    // deleted stream.
    setCurrentStream (nullptr);
    stream.reset();

    if (abortRequested.load())
        return reply;
    if (tooLong)
    {
        reply.status = WebResult::TooLarge;
        return reply;
    }
    // Two whole lines that decode are a reply, whatever came after them.
    if (textLine.isNotEmpty())
        reply = decodeReply (textLine, checkLine, settings.maxReplyTextBytes);
    else
        reply.status = WebResult::Timeout;
    // When the connection was cut, a missing or undecodable reply is reported as Incomplete; a
    // reply that decoded keeps its status.
    if (cut && (reply.status == WebResult::Timeout || reply.status == WebResult::AnswerBroken))
        reply = {WebResult::Incomplete, {}};
    return reply;
}

void WebAccess::abort()
{
    // The flag is set before the event is signalled and the stream cancelled, so every wait or
    // read that wakes already sees it.
    abortRequested.store (true);
    abortEvent.signal();

    const std::lock_guard<std::mutex> lock (streamMutex);
    if (currentStream != nullptr)
        currentStream->cancel();
}

// ---------------------------------------------------------------------------------------------
// Stream handling

bool WebAccess::setCurrentStream (juce::WebInputStream* stream)
{
    const std::lock_guard<std::mutex> lock (streamMutex);
    // Under the mutex a new stream is refused once abort is set, so abort() either cancels it or
    // it is never registered and never connects.
    if (stream != nullptr && abortRequested.load())
        return false;
    currentStream = stream;
    return true;
}

std::unique_ptr<juce::WebInputStream> WebAccess::openStream (const juce::String& body)
{
    // The flags describe only the last connect of this call; exchange reads them when no stream
    // comes back.
    replyTimedOut = false;
    replyCut = false;
    auto address = settings.url;
    // The configured address is checked before any connection is made, and an address that fails
    // gives no stream.
    if (!isAllowedAddress (address))
        return {};

    // Redirects are followed here rather than by the HTTP library, so that each target is checked
    // before anything is sent to it. The form is posted again to the new address.
    for (int redirects = 0;; ++redirects)
    {
        auto stream = std::make_unique<juce::WebInputStream> (
            juce::URL::createWithoutParsing (address).withPOSTData (body), true);
        // The library follows no redirects, so a 3xx reply comes back to the loop below.
        stream->withConnectionTimeout (settings.timeOutMs).withNumRedirectsToFollow (0);

        if (!setCurrentStream (stream.get()))
            return {};

        // A connection that took the request and then gave no reply for the whole time-out is
        // a time-out, not a failure to connect.
        requestSent.store (false);
        const auto started = juce::Time::getMillisecondCounter();
        if (!stream->connect (listener.get()) || stream->isError())
        {
            // The unsigned difference of the millisecond counters stays right across a counter
            // wrap.
            const auto waitedMs = (int)(juce::Time::getMillisecondCounter() - started);
            // Example: with timeOutMs 30000, a connect that sent the request and failed after
            // 30000 ms or more is a time-out; one that failed sooner, or sent nothing, is not.
            replyTimedOut = requestSent.load() && waitedMs >= settings.timeOutMs;
            // A status code means the server answered: the reply was cut, the connection worked.
            replyCut = !replyTimedOut && stream->getStatusCode() > 0;
            setCurrentStream (nullptr);
            return {};
        }

        const int status = stream->getStatusCode();
        // Any status outside 300 to 399, an error status included, hands the stream to the caller
        // to read.
        if (status < 300 || status > 399)
            return stream; // still the current stream: the caller clears it before deleting it

        // A redirect without a usable Location leads nowhere. (The framework's header list loses
        // the first header line of a reply, so a Location sent first is not seen either.)
        const auto location = stream->getResponseHeaders()["Location"].trim();
        setCurrentStream (nullptr);
        const auto target = resolveLocation (address, location);
        // With maxRedirects 5, five redirects are followed and a sixth 3xx gives no stream.
        if (location.isEmpty() || redirects >= settings.maxRedirects || !isAllowedRedirect (address, target))
            return {};
        address = target;
    }
}

size_t WebAccess::maxLineBytes() const noexcept
{
    // The base64 text of a zlib stream of the largest accepted reply text, with its zero byte and
    // the stream's worst-case growth.
    const auto maxCompressed = settings.maxReplyTextBytes + settings.maxReplyTextBytes / 256 + 64;
    // Example with the default 8 MiB: 8388608 + 32768 + 64 = 8421440 compressed bytes, / 3 * 4 + 8
    // = 11228592 line bytes.
    return maxCompressed / 3 * 4 + 8;
}

juce::String WebAccess::readReplyLine (juce::InputStream& stream, bool& tooLong)
{
    const auto limit = maxLineBytes();

    for (;;)
    {
        // Checked before each round of reading, so an abort between polls ends the wait for a
        // line.
        if (abortRequested.load())
            return {};

        // Bytes up to "\n", "\r\n" or "\r"; line breaks before the first byte end no line, so
        // empty lines are skipped.
        std::string bytes;
        char c = 0;
        while (stream.read (&c, 1) == 1)
        {
            if (c == '\n' || c == '\r')
            {
                if (bytes.empty())
                    continue;
                break;
            }
            // A line may hold exactly limit bytes; the next byte that would go into it makes it
            // too long.
            if (bytes.size() >= limit)
            {
                tooLong = true;
                return {};
            }
            bytes.push_back (c);
        }

        // A line that is no UTF-8 text cannot be base64: keep its length so that it fails the check.
        auto line = juce::CharPointer_UTF8::isValidString (bytes.data(), (int)bytes.size())
                        ? juce::String::fromUTF8 (bytes.data(), (int)bytes.size())
                        : juce::String::repeatedString ("!", (int)bytes.size());

        // On abort the line read so far is returned even when empty, and exchange then reports
        // Aborted.
        if (abortRequested.load() || line.isNotEmpty())
            return line;
        // An empty line with the stream at its end is final; otherwise more data may still come,
        // so wait and read again.
        if (stream.isExhausted())
            return {};
        wait (settings.linePollMs);
    }
}

bool WebAccess::progressCallback()
{
    // Returns false to the stream once abort is set, so the library stops sending the request.
    return !abortRequested.load();
}

void WebAccess::wait (int milliseconds)
{
    // Negative waits count as zero; the end may wrap, and the int difference below still gives the
    // right remainder.
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)juce::jmax (0, milliseconds);
    while (!abortRequested.load())
    {
        const auto remaining = (int)(end - juce::Time::getMillisecondCounter());
        if (remaining <= 0)
            break;
        // Each slice lasts at least 1 ms; abortEvent is signalled by abort() and stays signalled,
        // so a slice ends at once after an abort.
        abortEvent.wait (juce::jmin (remaining, juce::jmax (1, settings.waitSliceMs)));
    }
}

void WebAccess::showMessage (const juce::String& text)
{
    // Posted as a ShowMessage event through the dispatcher given to the constructor, so the text
    // goes from the working thread to whoever handles that event.
    post (StringEvent (EventId::ShowMessage, text));
}

} // namespace tw
