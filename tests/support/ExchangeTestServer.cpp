/*
 * Runs a local HTTP server on a loopback port that acts as the preset exchange service a client
 * talks to, and records each request for tests to inspect. An accept thread polls the listening
 * socket and gives each connection its own thread. That thread reads one request, decodes the
 * crc1/data form (base64url, zlib, MD5) into a Record, takes any injected fault plan, answers from
 * the in-memory community of accounts, presets, users and files, and writes one encoded reply
 * before closing. mutex guards the community, records, faults, held replies and cached bomb lines;
 * connectionsMutex guards the list of live connections. start must succeed before getUrl gives a
 * usable address, and stop, also run by the destructor, joins every thread.
 */
#include "support/ExchangeTestServer.h"

#include <juce_cryptography/juce_cryptography.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace tw::test
{

namespace
{

// serve accepts only this path; a query string after it is ignored when the request is matched.
constexpr const char* kEndpointPath = "/connect/v1.py";
constexpr size_t kMaxHeaderBytes = 65536;
// Caps on a request body (by its Content-Length) and on an inflated payload: 64 MiB each.
constexpr size_t kMaxBodyBytes = size_t{64} << 20;
constexpr size_t kMaxPayloadBytes = size_t{64} << 20;
// readRequest gives up on a request that is not complete within 10 s, checking the deadline and
// the stop flag every 20 ms slice.
constexpr int kReadLimitMs = 10000;
constexpr int kSliceMs = 20;

// The URL-safe base64 alphabet used without padding for the crc1 and data fields, for reply lines
// and for preset files; an index into it is a 6-bit value.
constexpr const char* kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// The alphabet of JUCE's MemoryBlock::toBase64Encoding, whose text has the form "<byte
// count>.<characters>"; pictures are exchanged in that encoding with '+' sent as '_'.
constexpr const char* kFrameworkBase64Alphabet =
    ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";

// The column names of the presets table in catalogueLocked, in the order its rows list their
// values.
const char* const kPresetColumns[] = {"hash",        "parent_hash",   "name",     "author",
                                      "created_on",  "community_tag", "user_tag", "community_rating",
                                      "user_rating", "verified",      "version",  "private"};
const char* const kUserColumns[] = {"name",       "teaser",   "image_hash", "website",
                                    "soundcloud", "facebook", "twitter"};

// Reads bytes as UTF-8 text; the size is narrowed to int, which the 64 MiB caps keep in range.
juce::String textOf (const void* data, size_t size)
{
    return juce::String::fromUTF8 (static_cast<const char*> (data), (int)size);
}

juce::MemoryBlock md5Of (const void* data, size_t size)
{
    // The raw 16-byte MD5 digest, compared byte for byte with the decoded crc1 field.
    return juce::MD5 (data, size).getRawChecksumData();
}

// Splits "a=1&b=2" into the pairs (a,1) and (b,2) in the order sent; a part with no '=' gives its
// whole text as the name and an empty value. Values are not percent-decoded here.
std::vector<std::pair<juce::String, juce::String>> splitFields (const juce::String& text)
{
    std::vector<std::pair<juce::String, juce::String>> fields;
    juce::StringArray parts;
    parts.addTokens (text, "&", {});
    for (const auto& part : parts)
        fields.emplace_back (part.upToFirstOccurrenceOf ("=", false, false),
                             part.fromFirstOccurrenceOf ("=", false, false));
    return fields;
}

// Inflates a whole zlib stream; nothing when it is damaged, incomplete, followed by other bytes
// or larger than the limit.
std::optional<juce::MemoryBlock> inflateAll (const juce::MemoryBlock& compressed)
{
    // The z_stream must be zeroed so that inflateInit uses the default allocators.
    z_stream stream{};
    if (inflateInit (&stream) != Z_OK)
        return std::nullopt;

    stream.next_in = static_cast<Bytef*> (const_cast<void*> (compressed.getData()));
    stream.avail_in = (uInt)compressed.getSize();

    juce::MemoryBlock out;
    unsigned char buffer[65536];
    int result = Z_OK;
    // Each round inflates into the 64 KiB buffer and appends what came out; the loop goes on while
    // zlib reports progress.
    while (result == Z_OK)
    {
        stream.next_out = buffer;
        stream.avail_out = sizeof (buffer);
        result = inflate (&stream, Z_NO_FLUSH);
        out.append (buffer, sizeof (buffer) - stream.avail_out);
        // Stops once the output passes the cap, or when zlib wants more input and none is left,
        // which is how a truncated stream shows.
        if (out.getSize() > kMaxPayloadBytes || (result == Z_BUF_ERROR && stream.avail_in == 0))
            break;
    }
    // Only a stream that reached its end and used every input byte counts, so trailing bytes after
    // the stream also give nothing.
    const bool complete = result == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd (&stream);
    if (!complete)
        return std::nullopt;
    return out;
}

// compress2 gets a buffer of compressBound bytes, the most it can need, and sets bound to the size
// it wrote; the block is then cut to that size.
juce::MemoryBlock deflateAll (const void* data, size_t size)
{
    // Any zlib stream is a valid reply: replies of megabytes (files in batches) are compressed
    // quickly, so that tests of large communities take seconds.
    const int level = size > (size_t{1} << 20) ? 1 : 9;
    auto bound = compressBound ((uLong)size);
    juce::MemoryBlock out (bound);
    compress2 (static_cast<Bytef*> (out.getData()), &bound, static_cast<const Bytef*> (data), (uLong)size,
               level);
    out.setSize (bound);
    return out;
}

// "OK\n" and then "A"s: the text of a decompression bomb, made on the fly.
class BombText : public juce::InputStream
{
public:
    // Reads "OK\n" and then 'A's until totalBytes bytes in all have been read; the content is
    // fixed by position, so it is never stored.
    explicit BombText (size_t totalBytes) : total (totalBytes) {}

    juce::int64 getTotalLength() override { return (juce::int64)total; }
    bool isExhausted() override { return position >= total; }
    juce::int64 getPosition() override { return (juce::int64)position; }
    // Only a seek to the current position succeeds; the stream is read once from the start.
    bool setPosition (juce::int64 newPosition) override { return newPosition == (juce::int64)position; }

    int read (void* destination, int maxBytes) override
    {
        auto* out = static_cast<char*> (destination);
        int count = 0;
        for (; count < maxBytes && position < total; ++count, ++position)
            out[count] = position < 3 ? "OK\n"[position] : 'A';
        return count;
    }

private:
    size_t total;
    size_t position = 0;
};

// Checks text against JUCE's "<count>.<characters>" form: the prefix must be 1 to 9 digits, and
// the character count must be the count of 6-bit characters the byte count needs. For example, 3
// bytes need (24+5)/6 = 4 characters, 1 byte needs 2, and the text of no bytes is "0.".
bool isFrameworkBase64Valid (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || !text.substring (0, dot).containsOnly ("0123456789") || dot > 9)
        return false;
    const auto numBytes = (juce::int64)text.substring (0, dot).getLargeIntValue();
    const auto characters = text.substring (dot + 1);
    return characters.containsOnly (kFrameworkBase64Alphabet) &&
           (juce::int64)characters.length() == (numBytes * 8 + 5) / 6;
}

// The catalogue separates columns with '#' and rows with newlines, so these characters in a value
// become spaces and cannot split a row or column.
juce::String clean (const juce::String& value)
{
    return value.replaceCharacters ("#\r\n", "   ");
}

// What the service answers a change of a preset it does not list.
const juce::String kUnknownPreset{"unknown preset"};

// Accepts an address with at least one character before the first '@' and a '.' somewhere after
// it.
bool isPlausibleEmail (const juce::String& email)
{
    const int at = email.indexOfChar ('@');
    return at > 0 && email.substring (at + 1).containsChar ('.');
}

} // namespace

// One accepted socket and the thread that serves it. serve sets done when it has closed the
// socket, which lets reapConnections join and free it.
struct ExchangeTestServer::Connection
{
    // -1 once serve has closed it, so stop does not shut down a descriptor that no longer belongs
    // to this connection.
    int socket = -1;
    std::thread thread;
    std::atomic<bool> done{false};
};

// ---------------------------------------------------------------------------------------------
// Records

juce::String ExchangeTestServer::Record::field (const juce::String& name) const
{
    // Gives the first value sent under the name, or an empty string when it is absent; countFields
    // shows whether the name was repeated.
    for (const auto& [fieldName, value] : fields)
        if (fieldName == name)
            return value;
    return {};
}

int ExchangeTestServer::Record::countFields (const juce::String& name) const
{
    return (int)std::count_if (fields.begin(), fields.end(), [&] (const auto& f) { return f.first == name; });
}

// ---------------------------------------------------------------------------------------------
// Codecs

juce::String ExchangeTestServer::encodeBase64Url (const void* data, size_t size)
{
    // Encodes each group of up to 3 bytes as n+1 characters and writes no padding. For example, 16
    // bytes make 5 full groups (20 characters) plus one byte (2 characters), 22 in all, the length
    // decodeExchange requires of crc1.
    const auto* bytes = static_cast<const unsigned char*> (data);
    std::string text;
    for (size_t i = 0; i < size; i += 3)
    {
        const size_t n = std::min<size_t> (3, size - i);
        uint32_t group = (uint32_t)bytes[i] << 16;
        if (n > 1)
            group |= (uint32_t)bytes[i + 1] << 8;
        if (n > 2)
            group |= bytes[i + 2];
        // The group holds its bytes in the top 24 bits, so character k takes bits 18-6k to 23-6k.
        for (size_t k = 0; k < n + 1; ++k)
            text.push_back (kUrlAlphabet[(group >> (18 - 6 * k)) & 63]);
    }
    return juce::String (text.data(), text.size());
}

// Decodes text made by encodeBase64Url. A length of 4k+1 is rejected because a single leftover
// character carries only 6 bits, too few for a byte.
std::optional<juce::MemoryBlock> ExchangeTestServer::decodeBase64Url (const juce::String& text)
{
    const auto* chars = text.toRawUTF8();
    const size_t length = text.getNumBytesAsUTF8();
    if (length % 4 == 1)
        return std::nullopt;

    // Every 4 characters give 3 bytes: written into a block of that size. Growing the block a byte
    // at a time copies it for every byte, which made the answer to a preset's upload take seconds
    // under AddressSanitizer on a busy machine, longer than the client waits for a reply.
    juce::MemoryBlock bytes (length * 6 / 8);
    auto* out = static_cast<unsigned char*> (bytes.getData());
    uint32_t group = 0;
    int bits = 0;
    for (size_t i = 0; i < length; ++i)
    {
        const char* found = std::strchr (kUrlAlphabet, chars[i]);
        // strchr finds the terminator for a zero byte, so that case has to be rejected on its own.
        if (found == nullptr || chars[i] == 0)
            return std::nullopt;
        group = (group << 6) | (uint32_t)(found - kUrlAlphabet);
        bits += 6;
        // Each time 8 or more bits are pending, the oldest 8 are written out; the higher bits left
        // in group are masked away.
        if (bits >= 8)
        {
            bits -= 8;
            *out++ = (unsigned char)((group >> bits) & 0xff);
        }
    }
    return bytes;
}

// Percent-encodes each UTF-8 byte except letters, digits and "-._~", and writes a space as '+'.
// For example, "a b/é" becomes "a+b%2F%C3%A9".
juce::String ExchangeTestServer::formEncode (const juce::String& text)
{
    static constexpr const char* hexDigits = "0123456789ABCDEF";
    const auto* bytes = reinterpret_cast<const unsigned char*> (text.toRawUTF8());
    std::string out;
    for (size_t i = 0, n = text.getNumBytesAsUTF8(); i < n; ++i)
    {
        const auto c = bytes[i];
        if (std::isalnum (c) || c == '-' || c == '.' || c == '_' || c == '~')
            out.push_back ((char)c);
        else if (c == ' ')
            out.push_back ('+');
        else
        {
            out.push_back ('%');
            out.push_back (hexDigits[c >> 4]);
            out.push_back (hexDigits[c & 15]);
        }
    }
    return juce::String (out.data(), out.size());
}

// MD5 of the text's UTF-8 bytes as lowercase hex, the form in which preset hashes, parent hashes
// and picture hashes are compared.
juce::String ExchangeTestServer::md5Hex (const juce::String& text)
{
    return juce::MD5 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

// Builds the two lines of a reply: the base64url of the zlib-compressed text with one zero byte
// appended, and the base64url of the MD5 of the text alone. The digest is taken before the zero is
// appended, which is the same rule decodeExchange applies to requests.
std::pair<juce::String, juce::String> ExchangeTestServer::encodeReply (const juce::String& replyText)
{
    juce::MemoryBlock payload (replyText.toRawUTF8(), replyText.getNumBytesAsUTF8());
    const auto digest = md5Of (payload.getData(), payload.getSize());
    const char zero = 0;
    payload.append (&zero, 1);
    const auto compressed = deflateAll (payload.getData(), payload.getSize());
    return {encodeBase64Url (compressed.getData(), compressed.getSize()),
            encodeBase64Url (digest.getData(), digest.getSize())};
}

// ---------------------------------------------------------------------------------------------
// Life cycle

ExchangeTestServer::ExchangeTestServer()
    : expectedProduct ("Tarnwhistler3"), expectedVersion ("3.3.2"), expectedSystem ("linux")
{
}

ExchangeTestServer::~ExchangeTestServer()
{
    // stop joins every thread; a thread left running would use this object after it is destroyed.
    stop();
}

bool ExchangeTestServer::start()
{
    // A second start on a running server does nothing and reports success.
    if (listenSocket >= 0)
        return true;

    listenSocket = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenSocket < 0)
        return false;

    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Binds to loopback only, with port 0 so that the system picks a free port; getsockname then
    // reads back the port it chose.
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof (address);
    if (::bind (listenSocket, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0 ||
        ::listen (listenSocket, 32) != 0 ||
        ::getsockname (listenSocket, reinterpret_cast<sockaddr*> (&address), &length) != 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
        return false;
    }

    // The port getUrl reports; it changes on each new start.
    port = ntohs (address.sin_port);
    stopping = false;
    acceptThread = std::thread ([this] { acceptLoop(); });
    return true;
}

void ExchangeTestServer::stop()
{
    // The accept thread must be joined before the listening socket is closed, because it polls
    // that socket until it sees this flag.
    stopping = true;
    if (acceptThread.joinable())
        acceptThread.join();
    if (listenSocket >= 0)
    {
        ::close (listenSocket);
        listenSocket = -1;
    }

    {
        // Shutting down each open socket makes a connection thread that is waiting on poll or recv
        // return at once, so the joins below do not wait out the read deadline.
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        for (auto& connection : connections)
            if (connection->socket >= 0)
                ::shutdown (connection->socket, SHUT_RDWR);
    }
    reapConnections (true);
}

juce::String ExchangeTestServer::getUrl() const
{
    return "http://127.0.0.1:" + juce::String (port) + kEndpointPath;
}

void ExchangeTestServer::setExpectedClient (const juce::String& product, const juce::String& version,
                                            const juce::String& system)
{
    const std::lock_guard<std::mutex> lock (mutex);
    expectedProduct = product;
    expectedVersion = version;
    expectedSystem = system;
}

// Moves the finished connections (all of them when all is set) out under the lock, then joins
// their threads after releasing it. serve takes connectionsMutex as its last step, so joining with
// the lock held could deadlock.
void ExchangeTestServer::reapConnections (bool all)
{
    std::vector<std::unique_ptr<Connection>> finished;
    {
        const std::lock_guard<std::mutex> lock (connectionsMutex);
        for (auto it = connections.begin(); it != connections.end();)
        {
            if (all || (*it)->done.load())
            {
                finished.push_back (std::move (*it));
                it = connections.erase (it);
            }
            else
            {
                ++it;
            }
        }
    }
    for (auto& connection : finished)
        if (connection->thread.joinable())
            connection->thread.join();
}

void ExchangeTestServer::acceptLoop()
{
    while (!stopping.load())
    {
        pollfd descriptor{listenSocket, POLLIN, 0};
        // Waits at most 50 ms at a time, so the stop flag is seen soon after stop sets it.
        if (::poll (&descriptor, 1, 50) > 0 && (descriptor.revents & POLLIN) != 0)
        {
            const int socket = ::accept4 (listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
            if (socket >= 0)
            {
                auto connection = std::make_unique<Connection>();
                connection->socket = socket;
                auto* raw = connection.get();
                // The thread handle is stored under the lock. serve sets done under the same lock,
                // so reapConnections can never see a finished connection whose thread it cannot
                // yet join.
                const std::lock_guard<std::mutex> lock (connectionsMutex);
                connections.push_back (std::move (connection));
                raw->thread = std::thread ([this, raw] { serve (*raw); });
            }
        }
        // Joins the connections that have finished, so their threads do not pile up while the
        // server runs.
        reapConnections (false);
    }
}

// Waits the given time in 20 ms slices; true when the full time has passed, false as soon as stop
// is called. The difference of the unsigned counters is taken before the cast, so a wrap of the
// millisecond counter still gives the right remaining time.
bool ExchangeTestServer::sleepUnlessStopping (int milliseconds) const
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
    while (!stopping.load())
    {
        const auto remaining = (int)(end - juce::Time::getMillisecondCounter());
        if (remaining <= 0)
            return true;
        juce::Thread::sleep (std::min (remaining, kSliceMs));
    }
    return false;
}

// Sends until all bytes are gone, the peer fails the send or the server stops. MSG_NOSIGNAL keeps
// a peer that has closed from raising SIGPIPE in the test process.
void ExchangeTestServer::sendAll (int socket, const void* data, size_t size) const
{
    const auto* bytes = static_cast<const char*> (data);
    while (size > 0 && !stopping.load())
    {
        const auto sent = ::send (socket, bytes, size, MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes += sent;
        size -= (size_t)sent;
    }
}

// ---------------------------------------------------------------------------------------------
// One connection: one request, one reply, then the connection closes.

ExchangeTestServer::Record ExchangeTestServer::readRequest (Connection& connection, bool& ok)
{
    Record record;
    ok = false;

    std::string received;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)kReadLimitMs;
    // Waits for data in 20 ms polls until the deadline or a stop. It returns true after one recv
    // that appends bytes, and false on timeout, stop, error or the peer closing.
    auto receiveMore = [&]() -> bool
    {
        while (!stopping.load() && (int)(deadline - juce::Time::getMillisecondCounter()) > 0)
        {
            pollfd descriptor{connection.socket, POLLIN, 0};
            if (::poll (&descriptor, 1, kSliceMs) <= 0)
                continue;
            char buffer[65536];
            const auto count = ::recv (connection.socket, buffer, sizeof (buffer), 0);
            if (count <= 0)
                return false;
            received.append (buffer, (size_t)count);
            return true;
        }
        return false;
    };

    size_t headerEnd = std::string::npos;
    // Headers are read until the blank line that ends them; more than 64 KiB without one, or a
    // read that fails, returns the record with ok still false.
    while ((headerEnd = received.find ("\r\n\r\n")) == std::string::npos)
        if (received.size() > kMaxHeaderBytes || !receiveMore())
            return record;

    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (received.data(), (int)headerEnd));
    juce::StringArray requestLine;
    requestLine.addTokens (lines[0], " ", {});
    record.method = requestLine[0];
    record.path = requestLine[1];
    // Header names and values are trimmed and stored by name, so a repeated header keeps only its
    // last value.
    for (int i = 1; i < lines.size(); ++i)
        record.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                            lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // A missing Content-Length gives 0, and thus an empty body.
    const auto contentLength = (size_t)record.headers["Content-Length"].getLargeIntValue();
    if (contentLength > kMaxBodyBytes)
        return record;

    // A client that sent Expect: 100-continue waits for this interim line before it sends the
    // body.
    if (record.headers["Expect"].equalsIgnoreCase ("100-continue"))
    {
        static constexpr char continueLine[] = "HTTP/1.1 100 Continue\r\n\r\n";
        sendAll (connection.socket, continueLine, sizeof (continueLine) - 1);
    }

    const size_t bodyStart = headerEnd + 4;
    // Reads until the whole body has arrived; any bytes after it are ignored.
    while (received.size() - bodyStart < contentLength)
        if (!receiveMore())
            return record;

    record.body.append (received.data() + bodyStart, contentLength);
    ok = true;
    return record;
}

// Checks the request layer by layer and stops at the first failure, leaving its text in
// record.problem; an empty problem means every check passed. The layers are: the form fields crc1
// and data, exactly these two in this order; crc1 as a 16-byte digest; data as base64url of one
// whole zlib stream; a payload of UTF-8 text ending with its only zero byte; and the digest of
// that text.
void ExchangeTestServer::decodeExchange (Record& record)
{
    const auto form = textOf (record.body.getData(), record.body.getSize());
    record.formFields = splitFields (form);

    if (record.formFields.size() != 2 || record.formFields[0].first != "crc1" ||
        record.formFields[1].first != "data")
    {
        record.problem = "the form is not crc1 and data";
        return;
    }

    const auto check = decodeBase64Url (record.formFields[0].second);
    // 16 bytes encode to exactly 22 characters without padding.
    if (record.formFields[0].second.length() != 22 || !check.has_value() || check->getSize() != 16)
    {
        record.problem = "crc1 is not 16 bytes of base64url";
        return;
    }

    const auto compressed = decodeBase64Url (record.formFields[1].second);
    if (!compressed.has_value())
    {
        record.problem = "data is not base64url";
        return;
    }

    const auto payload = inflateAll (*compressed);
    if (!payload.has_value())
    {
        record.problem = "data is not a zlib stream";
        return;
    }
    // Stored before the later checks, so tests can look at a payload that fails them.
    record.payload = *payload;

    const auto* bytes = static_cast<const char*> (payload->getData());
    const auto size = payload->getSize();
    if (size == 0 || bytes[size - 1] != 0 || std::memchr (bytes, 0, size - 1) != nullptr)
    {
        record.problem = "the payload does not end with its only zero byte";
        return;
    }
    if (!juce::CharPointer_UTF8::isValidString (bytes, (int)size - 1))
    {
        record.problem = "the payload is not UTF-8";
        return;
    }

    // The parameter text and its fields are filled in before the digest check, so a record with a
    // wrong crc1 still shows what was sent.
    record.parameterText = textOf (bytes, size - 1);
    record.fields = splitFields (record.parameterText);
    record.checkMatches = md5Of (bytes, size - 1) == *check;
    if (!record.checkMatches)
    {
        record.problem = "crc1 does not match";
        return;
    }

    const auto& fields = record.fields;
    const auto count = fields.size();
    if (count < 5 || fields[0].first != "action" || fields[count - 4].first != "email" ||
        fields[count - 3] != std::pair<juce::String, juce::String> ("product", expectedProduct) ||
        fields[count - 2] != std::pair<juce::String, juce::String> ("version", expectedVersion) ||
        fields[count - 1] != std::pair<juce::String, juce::String> ("system", expectedSystem))
        record.problem = "the fields are not action, ..., email, product, version, system";
}

// Takes the first plan in injection order whose action is empty (any action) or equals this one. A
// positive count goes down by one and the plan is removed when it reaches zero; a count of -1
// never runs out. With no match it gives a default-constructed plan. Called with mutex held.
ExchangeTestServer::FaultPlan ExchangeTestServer::takeFault (const juce::String& action)
{
    for (auto it = faults.begin(); it != faults.end(); ++it)
    {
        if (it->first.action.isNotEmpty() && it->first.action != action)
            continue;
        const auto fault = it->first;
        if (it->second > 0 && --it->second == 0)
            faults.erase (it);
        return fault;
    }
    return {};
}

void ExchangeTestServer::serve (Connection& connection)
{
    bool ok = false;
    auto record = readRequest (connection, ok);

    // Anything other than a POST to the endpoint is recorded with its problem and answered 404,
    // without being decoded.
    if (ok &&
        (record.method != "POST" || record.path.upToFirstOccurrenceOf ("?", false, false) != kEndpointPath))
    {
        record.problem = "not a POST to the endpoint";
        {
            const std::lock_guard<std::mutex> lock (mutex);
            records.push_back (record);
        }
        static constexpr char notFound[] =
            "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        sendAll (connection.socket, notFound, sizeof (notFound) - 1);
    }
    else if (ok)
    {
        decodeExchange (record);

        // The fault is taken, the answer computed and the record stored under one lock, so that
        // concurrent requests change the community and the record list one at a time.
        FaultPlan fault;
        juce::String replyText;
        {
            const std::lock_guard<std::mutex> lock (mutex);
            fault = takeFault (record.action());
            record.fault = fault.kind;

            switch (fault.kind)
            {
            // A dropped connection gets no reply and a redirect gets only the 302 sent below, so
            // neither builds a reply text.
            case Fault::DropConnection:
            case Fault::Redirect:
                break;
            case Fault::Error:
                record.replyStatus = "Error";
                record.replyBody = fault.text;
                // An injected error does not reach answer, so it leaves the community unchanged.
                replyText = "Error\n" + formEncode (fault.text);
                break;
            case Fault::RawText:
                replyText = fault.text;
                break;
            default:
            {
                // A request that failed decoding is answered "Error" with "Bad request: " and its
                // problem, and it does not change the community.
                if (record.problem.isNotEmpty())
                {
                    record.replyStatus = "Error";
                    record.replyBody = "Bad request: " + record.problem;
                }
                else
                {
                    std::tie (record.replyStatus, record.replyBody) = answer (record);
                    record.applied = true;
                }

                // A held request has already been applied. Its real reply is kept under a new id,
                // and the client gets "HOLD" and that id; it then polls get_request, which answers
                // HOLD holdPolls more times before giving the stored reply.
                if (fault.kind == Fault::Hold)
                {
                    const auto id = juce::String (nextHoldId++);
                    record.holdId = id;
                    held[id] = {record.replyStatus, record.replyBody, fault.holdPolls};
                    replyText = "HOLD\n" + id;
                }
                else
                {
                    // The reply text is the status line and then the form-encoded body, for
                    // example "OK\nYes".
                    replyText = record.replyStatus + "\n" + formEncode (record.replyBody);
                }
                break;
            }
            }
            records.push_back (record);
        }

        if (fault.kind == Fault::Redirect)
        {
            const auto head = "HTTP/1.1 302 Found\r\nContent-Length: 0\r\nLocation: " + fault.text +
                              "\r\nConnection: close\r\n\r\n";
            sendAll (connection.socket, head.toRawUTF8(), head.getNumBytesAsUTF8());
        }
        else if (fault.kind != Fault::DropConnection)
        {
            sendReply (connection.socket, replyText, fault);
        }
    }

    // The socket is closed under connectionsMutex, so stop cannot shut down this descriptor after
    // it is closed and perhaps handed out again.
    const std::lock_guard<std::mutex> lock (connectionsMutex);
    ::shutdown (connection.socket, SHUT_RDWR);
    ::close (connection.socket);
    connection.socket = -1;
    connection.done = true;
}

// Builds the reply lines for a payload of size bytes of BombText with the zero byte after them,
// streaming them through deflate so that the whole text is never held in memory. Each size is
// built once and then cached in bombLines.
juce::String ExchangeTestServer::bombLine (size_t size)
{
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (auto found = bombLines.find (size); found != bombLines.end())
            return found->second;
    }

    BombText digestSource (size);
    // The digest covers the text only, without the zero appended below, as encodeReply does for
    // ordinary replies.
    const auto digest = juce::MD5 (digestSource).getRawChecksumData();

    z_stream stream{};
    deflateInit (&stream, 9);
    BombText source (size);
    juce::MemoryBlock compressed;
    unsigned char in[65536], out[65536];
    bool sentZero = false;
    for (int result = Z_OK; result != Z_STREAM_END;)
    {
        int flush = Z_NO_FLUSH;
        // Input is refilled only when deflate has used all of it; once the source is exhausted, a
        // single zero byte is fed.
        if (stream.avail_in == 0)
        {
            int count = source.read (in, (int)sizeof (in));
            if (count == 0 && !sentZero)
            {
                in[0] = 0;
                count = 1;
                sentZero = true;
            }
            stream.next_in = in;
            stream.avail_in = (uInt)count;
        }
        // After the zero byte has been fed, every call asks deflate to finish, and the loop runs
        // until it reports the end of the stream.
        if (sentZero)
            flush = Z_FINISH;
        stream.next_out = out;
        stream.avail_out = sizeof (out);
        result = deflate (&stream, flush);
        compressed.append (out, sizeof (out) - stream.avail_out);
    }
    deflateEnd (&stream);

    // The line is built without the lock; two threads asking for the same new size both build it,
    // and the later one stores it.
    const auto line = encodeBase64Url (compressed.getData(), compressed.getSize()) + "\n" +
                      encodeBase64Url (digest.getData(), digest.getSize());
    const std::lock_guard<std::mutex> lock (mutex);
    bombLines[size] = line;
    return line;
}

// Encodes the reply text and applies the wire-level faults: a wrong, 15-byte, 17-byte or missing
// check; a text line that is not zlib, cut in half or made of fault.size 'A's; an inflating bomb;
// blank lines around the lines; an empty body; a delay before the headers or between headers and
// body; or a body cut short.
void ExchangeTestServer::sendReply (int socket, const juce::String& replyText, const FaultPlan& fault)
{
    auto [textLine, checkLine] = encodeReply (replyText);
    juce::String body;

    switch (fault.kind)
    {
    case Fault::WrongCheck:
        checkLine = encodeReply (replyText + "x").second;
        break;
    case Fault::ShortCheck:
    case Fault::LongCheck:
    {
        auto digest = md5Of (replyText.toRawUTF8(), replyText.getNumBytesAsUTF8());
        // setSize with true zero-fills the new byte, so LongCheck gives the digest followed by one
        // zero byte.
        digest.setSize (fault.kind == Fault::ShortCheck ? 15 : 17, true);
        checkLine = encodeBase64Url (digest.getData(), digest.getSize());
        break;
    }
    case Fault::BadCompression:
    {
        static constexpr char garbage[] = "these bytes are no zlib stream";
        textLine = encodeBase64Url (garbage, sizeof (garbage) - 1);
        break;
    }
    case Fault::TruncatedText:
        textLine = textLine.substring (0, textLine.length() / 2);
        break;
    case Fault::MissingCheck:
        checkLine = {};
        break;
    case Fault::OversizedLine:
        textLine = juce::String::repeatedString ("A", (int)fault.size);
        break;
    default:
        break;
    }

    if (fault.kind == Fault::Bomb)
        body = bombLine (fault.size) + "\n";
    else if (fault.kind == Fault::BlankLines)
        body = "\n\r\n" + textLine + "\n\n\r\n" + checkLine + "\n\n";
    else if (fault.kind != Fault::EmptyReply)
        body = checkLine.isEmpty() ? textLine + "\n" : textLine + "\n" + checkLine + "\n";

    // When stop comes during a delay, the reply is abandoned so that the thread ends promptly.
    if (fault.kind == Fault::SlowReply && !sleepUnlessStopping (fault.delayMs))
        return;

    const auto head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " +
                      juce::String ((juce::int64)body.getNumBytesAsUTF8()) + "\r\nConnection: close\r\n\r\n";
    sendAll (socket, head.toRawUTF8(), head.getNumBytesAsUTF8());

    if (fault.kind == Fault::StalledBody && !sleepUnlessStopping (fault.delayMs))
        return;

    const auto bodyBytes = body.getNumBytesAsUTF8();
    // With CutBody, Content-Length still states the whole body while only half of it is sent,
    // before the connection closes.
    sendAll (socket, body.toRawUTF8(), fault.kind == Fault::CutBody ? bodyBytes / 2 : bodyBytes);
}

// ---------------------------------------------------------------------------------------------
// The community's answers (called with the mutex held)

std::pair<juce::String, juce::String> ExchangeTestServer::answer (const Record& record)
{
    // Computes the status and body the service gives for a decoded request. unlocked,
    // request_unlock and get_request need no verified account; every other accepted action does.
    // An unknown action gives "Unknown action.".
    const auto action = record.action();
    const auto email = record.email();
    const auto account = accounts.find (email);
    const bool verified = account != accounts.end() && account->second.verified;

    if (action == "unlocked")
        return {"OK", verified ? "Yes" : "No"};

    if (action == "request_unlock")
    {
        // An address that fails the check gets "OK" with "Invalid", not an error, and nothing is
        // recorded.
        if (!isPlausibleEmail (email))
            return {"OK", "Invalid"};
        // A new request replaces any earlier pending one for the same address; only confirmEmail
        // verifies the account.
        pending.erase (std::remove_if (pending.begin(), pending.end(),
                                       [&] (const PendingConfirmation& p) { return p.email == email; }),
                       pending.end());
        pending.push_back ({email, record.field ("subscribe")});
        return {"OK", "OK"};
    }

    if (action == "get_request")
    {
        // Held replies are found by request_id alone, whichever account polls for them.
        const auto found = held.find (record.field ("request_id"));
        if (found == held.end())
            return {"Error", "Unknown request."};
        if (found->second.pollsLeft > 0)
        {
            --found->second.pollsLeft;
            return {"HOLD", found->first};
        }
        const auto reply = std::make_pair (found->second.status, found->second.body);
        held.erase (found);
        return reply;
    }

    if (action != "get_username" && action != "set_username" && action != "queue" && action != "get_db" &&
        action != "get_files")
        return {"Error", "Unknown action."};

    // verified is true only when the account was found, so account can be used from here on.
    if (!verified)
        return {"Error", "Email address not verified."};

    if (action == "get_username")
        return {"OK",
                account->second.userName.isEmpty() ? juce::String ("Unknown") : account->second.userName};

    if (action == "set_username")
    {
        const auto name = record.field ("username");
        if (name.isEmpty())
            return {"Error", "Missing username."};
        // A name already used by another account, or by a listed user other than this account's
        // own current name, gets "Exists"; both checks ignore case.
        for (const auto& [otherEmail, other] : accounts)
            if (otherEmail != email && other.userName.equalsIgnoreCase (name))
                return {"OK", "Exists"};
        for (const auto& user : users)
            if (user.name.equalsIgnoreCase (name) && !user.name.equalsIgnoreCase (account->second.userName))
                return {"OK", "Exists"};

        // Renaming keeps the user's row, with its teaser, links and picture, when one matches the
        // old name; otherwise a new empty row is added under the new name.
        auto& oldName = account->second.userName;
        auto user =
            std::find_if (users.begin(), users.end(), [&] (const User& u) { return u.name == oldName; });
        if (oldName.isNotEmpty() && user != users.end())
            user->name = name;
        else
            users.push_back (User{name, {}, {}, {}, {}, {}, {}});
        oldName = name;
        return {"OK", "OK"};
    }

    if (action == "queue")
        return answerQueue (record, email);

    if (action == "get_db")
        return {"OK", catalogueLocked (email)};

    // get_files
    juce::StringArray hashes, lines;
    // For each requested hash one line is returned, in order: preset files as base64url, pictures
    // in JUCE base64 with '+' sent as '_', and an empty line for an unknown hash.
    hashes.addTokens (record.field ("file_hashs"), ",", {});
    for (const auto& hash : hashes)
    {
        if (auto preset = presetFiles.find (hash); preset != presetFiles.end())
            lines.add (encodeBase64Url (preset->second.getData(), preset->second.getSize()));
        else if (auto picture = pictureFiles.find (hash); picture != pictureFiles.end())
            lines.add (picture->second.toBase64Encoding().replaceCharacter ('+', '_'));
        else
            lines.add ({});
    }
    return {"OK", lines.joinIntoString ("\n")};
}

// Handles a queued change. The first field named key0_<kind> gives the kind and its value the
// subject; every other key<n>_<name> field adds the pair (name, value), and file_data carries a
// file. A later key0_ field becomes a pair named after its kind. Called with mutex held.
std::pair<juce::String, juce::String> ExchangeTestServer::answerQueue (const Record& record,
                                                                       const juce::String& email)
{
    juce::String kind, subject, fileData;
    bool hasFileData = false;
    std::vector<std::pair<juce::String, juce::String>> pairs; // in the order sent
    for (const auto& [name, value] : record.fields)
    {
        if (name.startsWith ("key0_") && kind.isEmpty())
        {
            kind = name.substring (5);
            subject = value;
        }
        else if (name.startsWith ("key") && name.containsChar ('_'))
        {
            pairs.emplace_back (name.fromFirstOccurrenceOf ("_", false, false), value);
        }
        else if (name == "file_data")
        {
            fileData = value;
            hasFileData = true;
        }
    }
    if (kind.isEmpty())
        return {"Error", "Bad request: no request kind"};

    // Gives the first value sent for a pair name, or an empty string.
    auto pair = [&] (const juce::String& key) -> juce::String
    {
        for (const auto& [pairKey, value] : pairs)
            if (pairKey == key)
                return value;
        return {};
    };
    auto preset =
        std::find_if (presets.begin(), presets.end(), [&] (const Preset& p) { return p.hash == subject; });
    // The account already exists here, because answer answers "queue" only for a verified account.
    auto& account = accounts[email];

    if (kind == "new_preset")
    {
        const auto bytes = decodeBase64Url (fileData);
        // The subject must be the MD5 hex of the base64url text of the file, the same hash
        // addPreset gives, so a changed text or a wrong hash is rejected.
        if (!hasFileData || fileData.isEmpty() || !bytes.has_value() || md5Hex (fileData) != subject)
            return {"Error", "Preset data corrupt."};
        // A preset descends from another one, or from none ("", and the older "None" and " ").
        const auto parent = pair ("parent_hash");
        const bool none = parent.isEmpty() || parent == "None" || parent == " ";
        // A parent that is given must be 32 lowercase hex digits and must not be the preset
        // itself.
        if (!none &&
            (parent == subject || parent.length() != 32 || !parent.containsOnly ("0123456789abcdef")))
            return {"Error", "parent_hash '" + parent + "' is not empty or another preset hash"};
        // Uploading a hash that is already listed changes nothing and still answers "OK".
        if (preset == presets.end())
        {
            Preset added;
            added.hash = subject;
            added.parentHash = pair ("parent_hash");
            added.name = pair ("name");
            added.ownerEmail = email;
            added.createdOn = pair ("created_on");
            added.version = pair ("version");
            // A new upload starts private and belongs to the uploader, who can publish it with
            // set_public.
            added.isPrivate = true;
            presets.push_back (added);
            presetFiles[subject] = *bytes;
        }
        return {"OK", {}};
    }

    if (kind == "set_public" || kind == "set_tag" || kind == "set_rating")
    {
        if (preset == presets.end())
            return {"Error", kUnknownPreset};
        const auto value = pair ("value");
        if (kind == "set_public")
        {
            if (preset->ownerEmail != email)
                return {"Error", "Not your preset."};
            // Only "1" makes the preset public; any other value makes it private.
            preset->isPrivate = value != "1";
        }
        else if (kind == "set_tag")
        {
            preset->tags[email] = value;
        }
        else
        {
            // A rating is a single digit from 0 to 6; 0 removes this account's rating, so it no
            // longer counts in the community rating.
            if (value.length() != 1 || !value.containsOnly ("0123456"))
                return {"Error", "Bad rating."};
            if (value == "0")
                preset->ratings.erase (email);
            else
                preset->ratings[email] = value.getIntValue();
        }
        return {"OK", {}};
    }

    if (kind == "delete")
    {
        if (preset == presets.end())
            return {"Error", kUnknownPreset};
        // The owner's delete removes the preset and moves its children up to its own parent,
        // keeping each chain of descent connected; anyone else's delete hides it only from that
        // account's catalogue.
        if (preset->ownerEmail == email)
        {
            // Copied before the erase, which invalidates preset.
            const auto parent = preset->parentHash;
            presets.erase (preset);
            for (auto& child : presets)
                if (child.parentHash == subject)
                    child.parentHash = parent;
        }
        else
        {
            preset->hiddenFor.insert (email);
        }
        return {"OK", {}};
    }

    if (kind == "set_user_info")
    {
        // Only the account's own user name can be changed, and only the first pair of the request
        // is applied.
        if (account.userName.isEmpty() || subject != account.userName || pairs.empty())
            return {"Error", "Unknown user."};
        auto user =
            std::find_if (users.begin(), users.end(), [&] (const User& u) { return u.name == subject; });
        if (user == users.end())
            user = users.insert (users.end(), User{subject, {}, {}, {}, {}, {}, {}});

        const auto& [column, value] = pairs.front();
        if (column == "teaser")
            user->teaser = value;
        else if (column == "website")
            user->website = value;
        else if (column == "soundcloud")
            user->soundcloud = value;
        else if (column == "facebook")
            user->facebook = value;
        else if (column == "twitter")
            user->twitter = value;
        else if (column == "image_hash")
        {
            // Every picture change carries file_data; a removal carries the text of no bytes, "0.".
            const auto text = fileData.replaceCharacter ('_', '+');
            juce::MemoryBlock bytes;
            if (!hasFileData || !isFrameworkBase64Valid (text) || !bytes.fromBase64Encoding (text))
                return {"Error", "Picture data corrupt."};
            // With an empty hash the picture is removed, which requires the text of no bytes;
            // otherwise the hash must be the MD5 hex of the JUCE base64 text, the same hash
            // addPicture gives.
            if (value.isEmpty() ? !bytes.isEmpty() : md5Hex (text) != value)
                return {"Error", "Picture data corrupt."};
            if (value.isNotEmpty())
                pictureFiles[value] = bytes;
            user->imageHash = value;
        }
        else
            return {"Error", "Unknown field."};
        return {"OK", {}};
    }

    return {"Error", "request kind '" + kind + "' is not accepted"};
}

// A seeded preset without an owner shows its stored author; an owned private preset shows no
// author; an owned public one shows the owner's current user name, so a rename shows at once.
juce::String ExchangeTestServer::authorOf (const Preset& preset) const
{
    if (preset.ownerEmail.isEmpty())
        return preset.author;
    if (preset.isPrivate)
        return {};
    const auto owner = accounts.find (preset.ownerEmail);
    return owner != accounts.end() ? owner->second.userName : juce::String();
}

// Builds the text that get_db returns: a header line "0#table:presets#" and its columns, one
// '#'-separated row per preset this account may see, then the users table in the same form. Called
// with mutex held.
juce::String ExchangeTestServer::catalogueLocked (const juce::String& email) const
{
    juce::StringArray lines;
    juce::StringArray header{"0", "table:presets"};
    for (const auto* column : kPresetColumns)
        header.add (column);
    lines.add (header.joinIntoString ("#"));

    for (const auto& preset : presets)
    {
        // Private presets of other accounts, and presets this account has deleted for itself, are
        // left out.
        if ((preset.isPrivate && preset.ownerEmail != email) || preset.hiddenFor.count (email) != 0)
            continue;

        std::map<juce::String, int> tagCounts;
        for (const auto& [who, tag] : preset.tags)
            if (tag != "untagged")
                ++tagCounts[tag];
        auto communityTag = preset.communityTag;
        int bestCount = 0;
        // The community tag is the tag most accounts gave, "untagged" not counted. On a tie the
        // tag first in map order wins, because only a larger count replaces it; with no tags the
        // seeded tag stays.
        for (const auto& [tag, count] : tagCounts)
            if (count > bestCount)
            {
                bestCount = count;
                communityTag = tag;
            }

        int communityRating = preset.communityRating;
        if (!preset.ratings.empty())
        {
            int sum = 0;
            for (const auto& [who, rating] : preset.ratings)
                sum += rating;
            // The community rating is the mean times 100, rounded down: ratings 4 and 5 give
            // 9*100/2 = 450. With no ratings the seeded value stays.
            communityRating = sum * 100 / (int)preset.ratings.size();
        }

        const auto ownTag = preset.tags.find (email);
        const auto ownRating = preset.ratings.find (email);
        juce::StringArray values{preset.hash,
                                 preset.parentHash,
                                 preset.name,
                                 authorOf (preset),
                                 preset.createdOn,
                                 communityTag,
                                 ownTag != preset.tags.end() ? ownTag->second : juce::String ("untagged"),
                                 juce::String (communityRating),
                                 juce::String (ownRating != preset.ratings.end() ? ownRating->second : 0),
                                 preset.verified ? "1" : "0",
                                 preset.version,
                                 preset.isPrivate ? "1" : "0"};
        for (auto& value : values)
            value = clean (value);
        lines.add (values.joinIntoString ("#"));
    }

    header = {"0", "table:users"};
    for (const auto* column : kUserColumns)
        header.add (column);
    lines.add (header.joinIntoString ("#"));
    for (const auto& user : users)
    {
        juce::StringArray values{user.name,       user.teaser,   user.imageHash, user.website,
                                 user.soundcloud, user.facebook, user.twitter};
        for (auto& value : values)
            value = clean (value);
        lines.add (values.joinIntoString ("#"));
    }
    return lines.joinIntoString ("\n");
}

// ---------------------------------------------------------------------------------------------
// Seeding and inspection

void ExchangeTestServer::injectFault (const FaultPlan& fault, int times)
{
    // A count of 0 adds nothing; any negative count becomes -1, a plan that never runs out. Plans
    // are tried in the order they were added.
    if (times == 0)
        return;
    const std::lock_guard<std::mutex> lock (mutex);
    faults.emplace_back (fault, times < 0 ? -1 : times);
}

void ExchangeTestServer::clearFaults()
{
    const std::lock_guard<std::mutex> lock (mutex);
    faults.clear();
}

void ExchangeTestServer::addAccount (const juce::String& email, const juce::String& userName, bool verified)
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Replaces any existing account for the address, and adds a user row when the name is new.
    accounts[email] = {email, userName, verified};
    if (userName.isNotEmpty() &&
        std::none_of (users.begin(), users.end(), [&] (const User& u) { return u.name == userName; }))
        users.push_back (User{userName, {}, {}, {}, {}, {}, {}});
}

std::optional<ExchangeTestServer::Account> ExchangeTestServer::getAccount (const juce::String& email) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (auto found = accounts.find (email); found != accounts.end())
        return found->second;
    return std::nullopt;
}

bool ExchangeTestServer::confirmEmail (const juce::String& email)
{
    const std::lock_guard<std::mutex> lock (mutex);
    const auto found = std::find_if (pending.begin(), pending.end(),
                                     [&] (const PendingConfirmation& p) { return p.email == email; });
    const bool wasPending = found != pending.end();
    if (wasPending)
        pending.erase (found);

    auto& account = accounts[email];
    account.email = email;
    // True when the address had a pending request or was not yet verified; confirming an address
    // with no account creates a verified account without a user name.
    const bool changed = wasPending || !account.verified;
    account.verified = true;
    return changed;
}

std::vector<ExchangeTestServer::PendingConfirmation> ExchangeTestServer::getPendingConfirmations() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return pending;
}

juce::String ExchangeTestServer::addPreset (Preset preset, const juce::MemoryBlock& fileBytes)
{
    // The hash is the MD5 hex of the file's base64url text, which new_preset uploads are checked
    // against.
    preset.hash = md5Hex (encodeBase64Url (fileBytes.getData(), fileBytes.getSize()));
    const std::lock_guard<std::mutex> lock (mutex);
    presetFiles[preset.hash] = fileBytes;
    presets.push_back (preset);
    return preset.hash;
}

std::optional<ExchangeTestServer::Preset> ExchangeTestServer::getPreset (const juce::String& hash) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& preset : presets)
        if (preset.hash == hash)
            return preset;
    return std::nullopt;
}

std::vector<ExchangeTestServer::Preset> ExchangeTestServer::getPresets() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return presets;
}

void ExchangeTestServer::setPresetVerified (const juce::String& hash, bool verified)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto& preset : presets)
        if (preset.hash == hash)
            preset.verified = verified;
}

void ExchangeTestServer::setTag (const juce::String& email, const juce::String& hash, const juce::String& tag)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto& preset : presets)
        if (preset.hash == hash)
            preset.tags[email] = tag;
}

void ExchangeTestServer::setRating (const juce::String& email, const juce::String& hash, int rating)
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (auto& preset : presets)
        if (preset.hash == hash)
            preset.ratings[email] = rating;
}

void ExchangeTestServer::addUser (const User& user)
{
    const std::lock_guard<std::mutex> lock (mutex);
    users.push_back (user);
}

std::optional<ExchangeTestServer::User> ExchangeTestServer::getUser (const juce::String& name) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    for (const auto& user : users)
        if (user.name == name)
            return user;
    return std::nullopt;
}

juce::String ExchangeTestServer::addPicture (const juce::MemoryBlock& pngBytes)
{
    // Pictures are hashed by their JUCE base64 text, the form set_user_info checks against.
    const auto hash = md5Hex (pngBytes.toBase64Encoding());
    const std::lock_guard<std::mutex> lock (mutex);
    pictureFiles[hash] = pngBytes;
    return hash;
}

std::optional<juce::MemoryBlock> ExchangeTestServer::getFile (const juce::String& hash) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // Preset files are looked up before pictures, as in get_files.
    if (auto preset = presetFiles.find (hash); preset != presetFiles.end())
        return preset->second;
    if (auto picture = pictureFiles.find (hash); picture != pictureFiles.end())
        return picture->second;
    return std::nullopt;
}

juce::String ExchangeTestServer::getCatalogue (const juce::String& email) const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return catalogueLocked (email);
}

std::vector<ExchangeTestServer::Record> ExchangeTestServer::getRecords() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return records;
}

int ExchangeTestServer::getNumRecords() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    return (int)records.size();
}

ExchangeTestServer::Record ExchangeTestServer::getLastRecord() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    // With no requests yet recorded, a default-constructed Record is returned.
    return records.empty() ? Record{} : records.back();
}

void ExchangeTestServer::clearRecords()
{
    const std::lock_guard<std::mutex> lock (mutex);
    records.clear();
}

} // namespace tw::test
