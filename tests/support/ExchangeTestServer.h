#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace tw::test
{

// A stand-in for the maker's exchange service, for tests: a small HTTP/1.1 server on 127.0.0.1
// (any free port) that speaks the exchange protocol. It decodes and checks every request itself
// (form fields crc1 and data; base64url, zlib, the closing zero byte, the MD5 check; product,
// version and system), keeps a community in memory (accounts, presets, users, files, pending
// e-mail confirmations), answers every action and can be told to misbehave.
//
// Replies: the text "status\nbody", the body form-encoded (letters, digits and "-._~" as they
// are, a space as "+", every other byte as %XX), sent as two lines: the base64url text of the
// zlib stream of the text and a zero byte, and the base64url text of the MD5 digest of the text.
//
// What each action does:
//   unlocked        "Yes" when the address is verified, else "No"
//   request_unlock  records a pending confirmation (address, subscribe word): "OK"; "Invalid"
//                   for an address without "@" and a dot after it
//   get_username    the account's user name, or "Unknown"
//   set_username    "Exists" when another account has the name, else sets it: "OK"
//   queue           applies the request kind (key0_<kind> = subject, keyN_<key> = value,
//                   file_data): new_preset (the hash must be the MD5 of file_data, parent_hash
//                   empty or another preset's hash), set_public
//                   (own preset), set_tag, set_rating, delete (own preset: removed, children moved
//                   to its parent; another's: hidden from this account), set_user_info (subject must be the
//                   account's user name; image_hash stores the picture of file_data, whose
//                   "_" stand for "+", and an empty image_hash needs the file_data of no
//                   bytes, "0."): "OK". It follows the exchange protocol as docs/exchange.md
//                   describes it and no further: it knows these six kinds and the presets it
//                   lists, nothing more, and any other kind gets
//                   "Error\nrequest kind '<kind>' is not accepted", and a change of a preset it
//                   does not list "Error\nunknown preset" (the presets the plug-in carries
//                   included, unless they were added)
//   get_db          the catalogue: a "presets" and a "users" section ("0#table:<name>#<columns>"
//                   headers, "#"-separated data lines; "#" and line breaks in values become
//                   spaces): every public preset and the account's own private ones, with the
//                   account's own tag and rating, the community's tag (the most frequent one)
//                   and rating (the average times 100)
//   get_files       one line per hash of "file_hashs": a preset's base64url text, a picture's
//                   framework base64 text with "_" for "+", an empty line for an unknown hash
//   get_request     the reply of a held request, or "HOLD" again while it is still held
// Every action but unlocked, request_unlock and get_request needs a verified address
// ("Error\nEmail address not verified."); a request that fails its checks gets
// "Error\nBad request: <reason>"; an unknown action "Error\nUnknown action.".
class ExchangeTestServer
{
public:
    enum class Fault
    {
        None,
        WrongCheck,     // the check line is the digest of another text
        ShortCheck,     // the check line decodes to 15 bytes
        LongCheck,      // the check line decodes to 17 bytes
        BadCompression, // the text line is base64url of bytes that are no zlib stream
        TruncatedText,  // the text line is cut in half; the check line is kept
        MissingCheck,   // only the text line is sent
        EmptyReply,     // a 200 reply without a body
        BlankLines,     // the two lines with empty lines before, between and after (a valid reply)
        SlowReply,      // waits delayMs, then replies normally
        StalledBody,    // sends the HTTP header, then waits delayMs before the body
        DropConnection, // reads the request and closes the connection without a reply
        CutBody,        // sends the header with the whole body's Content-Length, then half the body,
                        // then closes the connection
        OversizedLine,  // the text line is `size` base64url characters
        Bomb,           // a valid reply whose text is "OK\n" and then "A"s, `size` bytes in all
        Hold,           // applies the request and answers "HOLD\n<id>"; get_request with the id
                        // answers "HOLD" holdPolls more times, then gives the request's reply
        Error,          // answers "Error\n" + text (encoded); the request is not applied
        RawText,        // answers with the reply text `text` exactly as given; not applied
        Redirect,       // answers 302 with the Location `text`; not applied
    };

    struct FaultPlan
    {
        Fault kind = Fault::None;
        juce::String text;   // Error message, raw reply text or redirect target
        int delayMs = 0;     // SlowReply, StalledBody
        size_t size = 0;     // OversizedLine, Bomb
        int holdPolls = 0;   // Hold
        juce::String action; // applies only to requests of this action; empty: any request

        static FaultPlan of (Fault kind) { return withText (kind, {}); }
        static FaultPlan error (const juce::String& message) { return withText (Fault::Error, message); }
        static FaultPlan rawText (const juce::String& replyText)
        {
            return withText (Fault::RawText, replyText);
        }
        static FaultPlan redirect (const juce::String& location)
        {
            return withText (Fault::Redirect, location);
        }
        // SlowReply or StalledBody
        static FaultPlan delayed (Fault kind, int milliseconds)
        {
            auto plan = of (kind);
            plan.delayMs = milliseconds;
            return plan;
        }
        // OversizedLine or Bomb
        static FaultPlan sized (Fault kind, size_t bytes)
        {
            auto plan = of (kind);
            plan.size = bytes;
            return plan;
        }
        static FaultPlan hold (int morePolls)
        {
            auto plan = of (Fault::Hold);
            plan.holdPolls = morePolls;
            return plan;
        }
        FaultPlan forAction (const juce::String& actionName) const
        {
            auto plan = *this;
            plan.action = actionName;
            return plan;
        }

    private:
        static FaultPlan withText (Fault kind, const juce::String& faultText)
        {
            FaultPlan plan;
            plan.kind = kind;
            plan.text = faultText;
            return plan;
        }
    };

    struct Account
    {
        juce::String email;
        juce::String userName;
        bool verified = false;
    };

    struct PendingConfirmation
    {
        juce::String email;
        juce::String subscribe; // "yes" or "no"
    };

    struct Preset
    {
        juce::String hash;
        juce::String parentHash;
        juce::String name;
        juce::String ownerEmail; // empty for presets of seeded authors
        juce::String author;     // for presets without owner account; otherwise the owner's name
        juce::String createdOn;
        juce::String version{"1"};
        juce::String communityTag{"untagged"}; // used while no account has tagged it
        int communityRating = 0;               // used while no account has rated it
        bool isPrivate = false;
        bool verified = false;
        std::map<juce::String, juce::String> tags; // by account e-mail
        std::map<juce::String, int> ratings;       // by account e-mail
        std::set<juce::String> hiddenFor;          // account e-mails that deleted it
    };

    struct User
    {
        juce::String name, teaser, imageHash, website, soundcloud, facebook, twitter;
    };

    // One HTTP request as the server read and understood it.
    struct Record
    {
        juce::String method, path;     // the path as requested, with any query (which is ignored)
        juce::StringPairArray headers; // names compared without case
        juce::MemoryBlock body;        // the raw HTTP body
        std::vector<std::pair<juce::String, juce::String>> formFields; // body fields, in order
        juce::MemoryBlock payload;  // the inflated data field, with its closing zero byte
        juce::String parameterText; // the payload's text without the zero byte
        std::vector<std::pair<juce::String, juce::String>> fields; // its fields, in order, undecoded
        bool checkMatches = false;                                 // crc1 is the MD5 of the parameter text
        juce::String problem;                // why the request was refused; empty for a good request
        Fault fault = Fault::None;           // the fault applied to it
        bool applied = false;                // the community saw its action
        juce::String replyStatus, replyBody; // the reply meant for it, before any fault
        juce::String holdId;                 // the id a Hold fault answered instead

        juce::String action() const { return field ("action"); }
        juce::String email() const { return field ("email"); }
        // The first field of that name; empty when there is none.
        juce::String field (const juce::String& name) const;
        int countFields (const juce::String& name) const;
    };

    ExchangeTestServer();
    ~ExchangeTestServer(); // stops

    ExchangeTestServer (const ExchangeTestServer&) = delete;
    ExchangeTestServer& operator= (const ExchangeTestServer&) = delete;

    // Listens on 127.0.0.1 at a free port; false when no socket could be opened.
    bool start();
    // Closes the listening socket and every connection, ending slow replies, and joins the
    // server's threads.
    void stop();
    int getPort() const noexcept { return port; }
    // "http://127.0.0.1:<port>/connect/v1.py"
    juce::String getUrl() const;

    // What a request must name; defaults: this build's product, version and system.
    void setExpectedClient (const juce::String& product, const juce::String& version,
                            const juce::String& system);

    // Faults apply in the order they were injected, each to the next `times` requests that match
    // its action (times < 0: every one from now on).
    void injectFault (const FaultPlan& fault, int times = 1);
    void clearFaults();

    // ---- The community ----
    void addAccount (const juce::String& email, const juce::String& userName, bool verified = true);
    std::optional<Account> getAccount (const juce::String& email) const;
    // Verifies the address of a pending confirmation (or of a new account); true when one was pending.
    bool confirmEmail (const juce::String& email);
    std::vector<PendingConfirmation> getPendingConfirmations() const;

    // Stores a preset file; returns its hash (the MD5 hex of the base64url text of the bytes).
    // The preset itself is added with its hash filled in.
    juce::String addPreset (Preset preset, const juce::MemoryBlock& fileBytes);
    std::optional<Preset> getPreset (const juce::String& hash) const;
    std::vector<Preset> getPresets() const;
    void setPresetVerified (const juce::String& hash, bool verified);
    void setTag (const juce::String& email, const juce::String& hash, const juce::String& tag);
    void setRating (const juce::String& email, const juce::String& hash, int rating);

    void addUser (const User& user);
    std::optional<User> getUser (const juce::String& name) const;
    // Stores a picture; returns its image hash (the MD5 hex of the framework's base64 text).
    juce::String addPicture (const juce::MemoryBlock& pngBytes);
    std::optional<juce::MemoryBlock> getFile (const juce::String& hash) const;

    // The body of a get_db reply for an account.
    juce::String getCatalogue (const juce::String& email) const;

    // ---- What was asked ----
    std::vector<Record> getRecords() const;
    int getNumRecords() const;
    Record getLastRecord() const;
    void clearRecords();

    // ---- The protocol's codecs, the server's own (tests use them to build expectations) ----
    static juce::String encodeBase64Url (const void* data, size_t size);
    static std::optional<juce::MemoryBlock> decodeBase64Url (const juce::String& text);
    static juce::String formEncode (const juce::String& text);
    static juce::String md5Hex (const juce::String& text);
    // The two reply lines of a reply text.
    static std::pair<juce::String, juce::String> encodeReply (const juce::String& replyText);

private:
    struct Connection;
    struct Reply;

    void acceptLoop();
    void serve (Connection& connection);
    Record readRequest (Connection& connection, bool& ok);
    void decodeExchange (Record& record);
    FaultPlan takeFault (const juce::String& action);
    std::pair<juce::String, juce::String> answer (const Record& record);
    std::pair<juce::String, juce::String> answerQueue (const Record& record, const juce::String& email);
    juce::String catalogueLocked (const juce::String& email) const;
    juce::String authorOf (const Preset& preset) const;
    bool sleepUnlessStopping (int milliseconds) const;
    void sendAll (int socket, const void* data, size_t size) const;
    void sendReply (int socket, const juce::String& replyText, const FaultPlan& fault);
    juce::String bombLine (size_t size);
    void reapConnections (bool all);

    std::atomic<bool> stopping{false};
    int listenSocket = -1;
    int port = 0;
    std::thread acceptThread;

    std::mutex connectionsMutex;
    std::vector<std::unique_ptr<Connection>> connections;

    mutable std::mutex mutex; // guards everything below
    juce::String expectedProduct, expectedVersion, expectedSystem;
    std::vector<std::pair<FaultPlan, int>> faults;
    std::vector<Record> records;
    std::map<juce::String, Account> accounts;
    std::vector<PendingConfirmation> pending;
    std::vector<Preset> presets;
    std::vector<User> users;
    std::map<juce::String, juce::MemoryBlock> presetFiles;
    std::map<juce::String, juce::MemoryBlock> pictureFiles;
    struct HeldReply
    {
        juce::String status, body;
        int pollsLeft = 0;
    };
    std::map<juce::String, HeldReply> held;
    int nextHoldId = 1;
    std::map<size_t, juce::String> bombLines;
};

} // namespace tw::test
