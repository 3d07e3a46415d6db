/*
 * Tests WebAccess against a local ExchangeTestServer that records every request it receives and
 * can be told to answer with injected faults. Each fixture starts the server and builds a
 * WebAccess from shortened settings that point at it. Calls run on a worker thread through
 * onWorker, because a request made on the message thread returns Aborted. Assertions check the
 * reply's status and body, the server's records (method, path, form fields, decoded parameter
 * text) and the messages a MessageLog collects from the dispatcher. Faults are queued with a
 * count, where -1 means every exchange, and reset clears faults, records and messages between the
 * phases of one test.
 */
#include "presets/exchange/WebAccess.h"

#include "common/TextAlphabets.h"
#include "core/events/EventDispatcher.h"
#include "presets/PresetTestSupport.h"
#include "presets/WebTestSupport.h"
#include "support/ExchangeTestServer.h"

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace tw
{
namespace
{

using test::ExchangeTestServer;
using test::MessageLog;
using test::waitUntil;
using Fault = ExchangeTestServer::Fault;
using Plan = ExchangeTestServer::FaultPlan;

// The texts a user sees when a request gives up.
const juce::String kNoConnection{
    "Error\nUnable to connect to server.\n\nPlease make sure that your Internet connection is running and "
    "that the plugin is not blocked by a firewall (such as Avira's \"Web Protection\" feature)."};
const juce::String kTimeout{
    "Error\nTimeout with receiving data from the server.\n\nPlease try again in some minutes or contact "
    "Quorvinta support."};
const juce::String kBroken{
    "Error\nData from server is corrupt.\n\nPlease try again or contact Quorvinta support."};
const juce::String kUnknown{
    "Error\nReceived unknown message from server.\n\nPlease try again or contact Quorvinta support."};
// Tells apart a reply cut short after its header from a time-out (no data) and from a broken reply
// (data that fails its checks).
const juce::String kIncomplete{
    "Error\nThe reply from the server was incomplete: the connection closed before "
    "all of it arrived.\n\nPlease try again or contact Quorvinta support."};
const juce::String kTooLarge{
    "Error\nThe reply from the server is too large.\n\nPlease try again or contact Quorvinta support."};

// Expected after the request's own fields and the email in every decoded parameter text checked
// below.
const juce::String kCommonFields{"&product=Tarnwhistler3&version=3.3.2&system=linux"};

// Tests run on the message thread, where the web access refuses to work.
template <typename Fn> auto onWorker (Fn&& fn)
{
    // Uses std::optional so the result type needs no default constructor. The worker fills it, and
    // join() finishes that write before it is read. The lambda captures by reference, which is
    // sound because the thread is joined before fn and result go out of scope.
    std::optional<decltype (fn())> result;
    std::thread worker ([&] { result.emplace (fn()); });
    worker.join();
    return *result;
}

class WebAccessConcurrent : public ::testing::Test
{
protected:
    // ASSERT_TRUE stops the test here if the server cannot start, so no test body runs against a
    // dead address.
    void SetUp() override { ASSERT_TRUE (server.start()); }

    // The product's rules with every wait shortened.
    WebAccessSettings fastSettings() const { return test::fastWebSettings (server.getUrl()); }

    // Called between phases of one test so that counts such as getNumRecords() and the message log
    // start again from zero.
    void reset()
    {
        server.clearFaults();
        server.clearRecords();
        // Takes and discards the collected messages, so a later get() sees only the messages of
        // the next phase.
        messages.take();
    }

    ExchangeTestServer server;
    EventDispatcherAudio dispatcher;
    // Constructed after dispatcher because members initialise in declaration order, and the log
    // attaches to the dispatcher.
    MessageLog messages{dispatcher};
};

// ---------------------------------------------------------------------------------------------
// The request as the service receives it

TEST_F (WebAccessConcurrent, RequestHasTheDescribedFormAndPayload)
{
    WebAccess web (dispatcher, fastSettings());
    const juce::String address{"someone+tag@example.org"};

    // call() with a name and an address yields the fields action=unlocked and email, checked in
    // the parameter text below.
    const auto reply = onWorker ([&] { return web.call ("unlocked", address); });
    EXPECT_EQ (reply.status, WebResult::Ok);
    EXPECT_EQ (reply.body, "No");

    const auto record = server.getLastRecord();
    EXPECT_EQ (record.method, "POST");
    EXPECT_EQ (record.path, "/connect/v1.py");
    EXPECT_EQ (record.headers["Content-Type"], "application/x-www-form-urlencoded");
    // The declared length must equal the body the server actually read.
    EXPECT_EQ (record.headers["Content-Length"].getLargeIntValue(), (juce::int64)record.body.getSize());
    EXPECT_TRUE (record.problem.isEmpty()) << record.problem;

    ASSERT_EQ (record.formFields.size(), 2u);
    EXPECT_EQ (record.formFields[0].first, "crc1");
    EXPECT_EQ (record.formFields[1].first, "data");
    // 22 characters without '=' is a 16-byte check in unpadded base64: 16 × 8 = 128 bits, and 128
    // / 6 rounds up to 22.
    EXPECT_EQ (record.formFields[0].second.length(), 22);
    EXPECT_FALSE (record.formFields[0].second.containsChar ('='));
    // The server recomputed the check over the payload and it agreed with crc1.
    EXPECT_TRUE (record.checkMatches);

    // A zlib stream at the highest compression level: header bytes 0x78 0xDA.
    const auto compressed = ExchangeTestServer::decodeBase64Url (record.formFields[1].second);
    ASSERT_TRUE (compressed.has_value());
    ASSERT_GE (compressed->getSize(), 2u);
    EXPECT_EQ ((uint8_t)(*compressed)[0], 0x78);
    EXPECT_EQ ((uint8_t)(*compressed)[1], 0xDA);

    // The parameter text and exactly one zero byte after it; a "+" in the address stays.
    EXPECT_EQ (record.parameterText, "action=unlocked&email=" + address + kCommonFields);
    // The payload is the UTF-8 parameter text plus a single terminating zero byte, hence the + 1.
    EXPECT_EQ (record.payload.getSize(), record.parameterText.getNumBytesAsUTF8() + 1);
    ASSERT_GT (record.payload.getSize(), 0u);
    EXPECT_EQ (record.payload[record.payload.getSize() - 1], 0);

    // The reply follows server state: after confirmation, the same call answers "Yes" instead of
    // "No".
    server.confirmEmail (address);
    EXPECT_EQ (onWorker ([&] { return web.call ("unlocked", address); }).body, "Yes");
}

// One row of the query parsing table: the query handed to exchange(), the address, and the
// parameter text expected before kCommonFields.
struct QueryCase
{
    const char* query;
    const char* email;
    const char* expectedBeforeCommonFields;
};

class QueryTextConcurrent : public WebAccessConcurrent, public ::testing::WithParamInterface<QueryCase>
{
};

TEST_P (QueryTextConcurrent, ArrivesAsTheParsedFields)
{
    WebAccess web (dispatcher, fastSettings());
    const auto& c = GetParam();
    // Only the record matters here, so the reply is discarded. The email is appended after the
    // parsed fields.
    onWorker ([&] { return web.exchange (juce::String::fromUTF8 (c.query), c.email); });
    EXPECT_EQ (server.getLastRecord().parameterText,
               juce::String::fromUTF8 (c.expectedBeforeCommonFields) + kCommonFields);
}

INSTANTIATE_TEST_SUITE_P (
    Queries, QueryTextConcurrent,
    ::testing::Values (
        // "+" becomes a space and %41 the letter A; the address is taken as it is.
        QueryCase{"?action=get_files&file_hashs=a+b%41", "x+y@example.org",
                  "action=get_files&file_hashs=a bA&email=x+y@example.org"},
        // Parts without "=" after a name are not sent.
        QueryCase{"?action=unlocked&junk&=nameless&x=1", "a@b.org", "action=unlocked&x=1&email=a@b.org"},
        // A "%" without two hex digits stays; "#" is an ordinary character; repeats stay in order.
        QueryCase{"?action=x&v=50%&w=%zz#frag&v=a=b", "a@b.org",
                  "action=x&v=50%&w=%zz#frag&v=a=b&email=a@b.org"},
        // Escapes of UTF-8 bytes give the character.
        QueryCase{"?action=x&name=%C3%A9t%C3%A9", "a@b.org", "action=x&name=\xc3\xa9t\xc3\xa9&email=a@b.org"},
        // Nothing before a "?" is a field.
        QueryCase{"action=x", "a@b.org", "email=a@b.org"}));

// Extra name/value pairs given to call() go between the action and the email, and their values are
// not decoded or split.
TEST_F (WebAccessConcurrent, CallDeliversValuesWithReservedCharactersUnchanged)
{
    server.addAccount ("me@example.org", "Old Name");
    WebAccess web (dispatcher, fastSettings());

    // Mixes "%", "+", a space, "#" and a non-ASCII character, each of which query decoding would
    // alter or cut.
    const auto wanted = juce::String::fromUTF8 ("50%+ #1 caf\xc3\xa9");
    const auto reply =
        onWorker ([&] { return web.call ("set_username", "me@example.org", "username", wanted); });
    EXPECT_EQ (reply.status, WebResult::Ok);
    EXPECT_EQ (server.getLastRecord().parameterText,
               "action=set_username&username=" + wanted + "&email=me@example.org" + kCommonFields);
    // The server stored the exact name, so the value survived encoding and decoding end to end.
    EXPECT_EQ (server.getAccount ("me@example.org")->userName, wanted);

    // "&" and "=" reach the parameter text as they are, not as further fields of the query.
    onWorker ([&] { return web.call ("set_username", "me@example.org", "username", "a&b=c", "x", "1"); });
    EXPECT_EQ (server.getLastRecord().parameterText,
               "action=set_username&username=a&b=c&x=1&email=me@example.org" + kCommonFields);
}

// ---------------------------------------------------------------------------------------------
// Statuses and faults

struct ReplyCase
{
    // exchanges is the number of requests the server must have seen, where 8 is the full retry
    // budget. message is the one expected user message, or null for none.
    const char* name;
    const char* replyText;
    WebResult status;
    const char* body;
    int exchanges;
    const juce::String* message; // null: none
};

// The user message for the Error case: the decoded body after an "Error" line.
const juce::String kErrorWithSpaces{"Error\nbad thing here"};

class ReplyTextConcurrent : public WebAccessConcurrent, public ::testing::WithParamInterface<ReplyCase>
{
};

TEST_P (ReplyTextConcurrent, GivesStatusBodyRetriesAndMessage)
{
    const auto& c = GetParam();
    // -1 makes every exchange answer with this raw text, so a retried case runs through the whole
    // budget.
    server.injectFault (Plan::rawText (c.replyText), -1);
    WebAccess web (dispatcher, fastSettings());

    const auto reply = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (reply.status, c.status);
    // A broken reply's body is not compared, because the table gives none for it.
    if (c.status != WebResult::AnswerBroken)
    {
        EXPECT_EQ (reply.body, juce::String::fromUTF8 (c.body));
    }
    EXPECT_EQ (server.getNumRecords(), c.exchanges);
    if (c.message != nullptr)
    {
        EXPECT_EQ (messages.get(), juce::StringArray (*c.message));
    }
    else
    {
        EXPECT_TRUE (messages.get().isEmpty());
    }
}

// "OK" and "Error" end after one exchange. A lower-case status, a body that is not valid UTF-8 and
// a body with a zero byte are retried eight times and then reported. Bodies are form-decoded, so
// "hello+world%21" becomes "hello world!".
INSTANTIATE_TEST_SUITE_P (
    Replies, ReplyTextConcurrent,
    ::testing::Values (
        ReplyCase{"OkWithBody", "OK\nhello+world%21", WebResult::Ok, "hello world!", 1, nullptr},
        ReplyCase{"OkWithoutLineBreak", "OK", WebResult::Ok, "", 1, nullptr},
        ReplyCase{"OkWithLines", "OK\na%0Ab\nc", WebResult::Ok, "a\nb\nc", 1, nullptr},
        ReplyCase{"Error", "Error\nbad+thing%20here", WebResult::Error, "bad thing here", 1,
                  &kErrorWithSpaces},
        ReplyCase{"LowerCaseStatus", "ok\nfine", WebResult::UnknownStatus, "fine", 8, &kUnknown},
        ReplyCase{"BodyNotText", "OK\n%FF%FE", WebResult::AnswerBroken, "", 8, &kBroken},
        ReplyCase{"BodyWithZeroByte", "OK\na%00b", WebResult::AnswerBroken, "", 8, &kBroken}),
    [] (const auto& info) { return std::string (info.param.name); });

struct FaultCase
{
    const char* name;
    ExchangeTestServer::FaultPlan fault;
    WebResult status;
    const juce::String* message;
};

class FaultConcurrent : public WebAccessConcurrent, public ::testing::WithParamInterface<FaultCase>
{
};

// A fault that persists uses up the budget (eight exchanges) and shows its message once; a fault
// that happens once is retried and leaves no trace.
TEST_P (FaultConcurrent, PersistentFailsWithMessageOnceRecovers)
{
    const auto& c = GetParam();
    auto settings = fastSettings();
    // Sets the reply text limit to 1 MiB (1 << 20 = 1,048,576 bytes) for this test's faults.
    settings.maxReplyTextBytes = size_t{1} << 20;
    WebAccess web (dispatcher, settings);

    server.injectFault (c.fault, -1);
    const auto failed = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (failed.status, c.status);
    // Eight records show that each fault kind is retried until the shared budget is gone.
    EXPECT_EQ (server.getNumRecords(), 8);
    EXPECT_EQ (messages.get(), juce::StringArray (*c.message));

    reset();
    // The fault now hits only the first exchange, so the second exchange succeeds: two records and
    // no message.
    server.injectFault (c.fault, 1);
    const auto recovered = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (recovered.status, WebResult::Ok);
    EXPECT_EQ (recovered.body, "No");
    EXPECT_EQ (server.getNumRecords(), 2);
    EXPECT_TRUE (messages.get().isEmpty());
}

// Every fault maps to one status and one message. A drop or refused redirect reads as no
// connection, an empty reply as a time-out, and any failed check, length or decompression as a
// broken reply.
INSTANTIATE_TEST_SUITE_P (
    Faults, FaultConcurrent,
    ::testing::Values (
        FaultCase{"DroppedConnection", Plan::of (Fault::DropConnection), WebResult::NoConnection,
                  &kNoConnection},
        FaultCase{"EmptyReply", Plan::of (Fault::EmptyReply), WebResult::Timeout, &kTimeout},
        FaultCase{"WrongCheck", Plan::of (Fault::WrongCheck), WebResult::AnswerBroken, &kBroken},
        FaultCase{"CheckOf15Bytes", Plan::of (Fault::ShortCheck), WebResult::AnswerBroken, &kBroken},
        FaultCase{"CheckOf17Bytes", Plan::of (Fault::LongCheck), WebResult::AnswerBroken, &kBroken},
        FaultCase{"BadCompression", Plan::of (Fault::BadCompression), WebResult::AnswerBroken, &kBroken},
        FaultCase{"TruncatedTextLine", Plan::of (Fault::TruncatedText), WebResult::AnswerBroken, &kBroken},
        FaultCase{"MissingCheckLine", Plan::of (Fault::MissingCheck), WebResult::AnswerBroken, &kBroken},
        // The connection worked: the header came with the whole length, then half the body.
        FaultCase{"CutMidway", Plan::of (Fault::CutBody), WebResult::Incomplete, &kIncomplete},
        FaultCase{"UnknownStatus", Plan::rawText ("WAIT\n"), WebResult::UnknownStatus, &kUnknown},
        // Redirects to plain http elsewhere, or to another scheme, are not followed.
        FaultCase{"RedirectToPlainHttp", Plan::redirect ("http://192.0.2.1/connect/v1.py"),
                  WebResult::NoConnection, &kNoConnection},
        FaultCase{"RedirectToFtp", Plan::redirect ("ftp://127.0.0.1/connect/v1.py"), WebResult::NoConnection,
                  &kNoConnection}),
    [] (const auto& info) { return std::string (info.param.name); });

// A reply larger than the client takes would be as large the next time: it is not asked for
// again. The quiet form leaves the message (and the refusal's) to its caller.
TEST_F (WebAccessConcurrent, ATooLargeReplyIsNotAskedForAgain)
{
    // With a 1 MiB limit, both the 4 MiB line and the 2 MiB decompressed bomb exceed it.
    auto settings = fastSettings();
    settings.maxReplyTextBytes = size_t{1} << 20;
    WebAccess web (dispatcher, settings);

    for (const auto& plan :
         {Plan::sized (Fault::OversizedLine, size_t{4} << 20), Plan::sized (Fault::Bomb, size_t{2} << 20)})
    {
        reset();
        server.injectFault (plan, -1);
        const auto loud = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
        EXPECT_EQ (loud.status, WebResult::TooLarge);
        // One record: TooLarge is given up at once instead of retried.
        EXPECT_EQ (server.getNumRecords(), 1);
        EXPECT_EQ (messages.get(), juce::StringArray (kTooLarge));

        reset();
        server.injectFault (plan, -1);
        // requestQuietly returns the same status but leaves the dispatcher without any message.
        const auto quiet = onWorker ([&] { return web.requestQuietly ("?action=unlocked", "a@b.org"); });
        EXPECT_EQ (quiet.status, WebResult::TooLarge);
        EXPECT_EQ (server.getNumRecords(), 1);
        EXPECT_TRUE (messages.get().isEmpty());
    }

    reset();
    // An Error answer through the quiet form also posts nothing. Its text is left in the body for
    // the caller.
    server.injectFault (Plan::error ("Too many files."), 1);
    const auto refused = onWorker ([&] { return web.requestQuietly ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (refused.status, WebResult::Error);
    EXPECT_EQ (refused.body, "Too many files.");
    EXPECT_TRUE (messages.get().isEmpty());
}

TEST_F (WebAccessConcurrent, ServiceErrorShowsItsTextAtOnce)
{
    // The text comes back exactly in both body and message, "+" and "%" included. The single
    // record shows that an Error is not retried.
    server.injectFault (Plan::error ("Account+locked, 100% sure"), -1);
    WebAccess web (dispatcher, fastSettings());

    const auto reply = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (reply.status, WebResult::Error);
    EXPECT_EQ (reply.body, "Account+locked, 100% sure");
    EXPECT_EQ (server.getNumRecords(), 1);
    EXPECT_EQ (messages.get(), juce::StringArray ("Error\nAccount+locked, 100% sure"));
}

TEST_F (WebAccessConcurrent, ValidRepliesInOtherShapesAreRead)
{
    WebAccess web (dispatcher, fastSettings());
    // Blank lines around the reply, and a reply delayed by 300 ms, are both still read as the
    // normal "No". The fault kind is streamed into failures to name the failing shape.
    for (const auto& shape : {Plan::of (Fault::BlankLines), Plan::delayed (Fault::SlowReply, 300)})
    {
        reset();
        server.injectFault (shape, 1);
        const auto reply = onWorker ([&] { return web.exchange ("?action=unlocked", "a@b.org"); });
        EXPECT_EQ (reply.status, WebResult::Ok) << (int)shape.kind;
        EXPECT_EQ (reply.body, "No") << (int)shape.kind;
    }
}

// The server took the request and sent nothing back within the time-out: that is a time-out,
// and the user is told so, not that no connection could be made.
TEST_F (WebAccessConcurrent, AReplyThatNeverArrivesIsATimeOut)
{
    auto settings = fastSettings();
    settings.timeOutMs = 1000;
    // A budget of 0 permits a single exchange, so the time-out itself is what the caller and the
    // user see.
    settings.retryBudget = 0;
    WebAccess web (dispatcher, settings);
    // The HTTP client measures the time-out as too slow a transfer, averaged over a few
    // seconds that include the quick upload: the reply stays away well beyond that.
    server.injectFault (Plan::delayed (Fault::SlowReply, 15000), 1);

    const auto reply = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (reply.status, WebResult::Timeout);
    EXPECT_EQ (server.getNumRecords(), 1);
    EXPECT_EQ (messages.get(), juce::StringArray (kTimeout));
}

TEST_F (WebAccessConcurrent, RedirectOnLoopbackPostsTheFormAgain)
{
    WebAccess web (dispatcher, fastSettings());
    const auto elsewhere = server.getUrl() + "?moved=1";
    // Covers a relative location on the same server and an absolute one; each is followed once.
    for (const auto& location : {juce::String ("/connect/v1.py?moved=1"), elsewhere})
    {
        reset();
        server.injectFault (Plan::redirect (location), 1);
        const auto reply = onWorker ([&] { return web.exchange ("?action=unlocked", "a@b.org"); });
        EXPECT_EQ (reply.status, WebResult::Ok);

        const auto records = server.getRecords();
        ASSERT_EQ (records.size(), 2u);
        EXPECT_EQ (records[1].path, "/connect/v1.py?moved=1");
        EXPECT_EQ (records[1].method, "POST");
        // The redirected request is a POST again, with the same form body, at the new path.
        EXPECT_EQ (records[1].body, records[0].body);
    }

    // A chain longer than five redirects is not followed to its end.
    reset();
    // A redirect on every answer: six records are the first request and five followed redirects,
    // after which it reports no connection.
    server.injectFault (Plan::redirect (elsewhere), -1);
    EXPECT_EQ (onWorker ([&] { return web.exchange ("?action=unlocked", "a@b.org"); }).status,
               WebResult::NoConnection);
    EXPECT_EQ (server.getNumRecords(), 6);
}

TEST_F (WebAccessConcurrent, StalledReplyEndsAtTheTimeOutAndIsRetried)
{
    auto settings = fastSettings();
    // The body stalls for 4 s against a 1 s time-out. The first exchange ends at the time-out and
    // the retry, which gets no fault, succeeds.
    settings.timeOutMs = 1000;
    WebAccess web (dispatcher, settings);
    server.injectFault (Plan::delayed (Fault::StalledBody, 4000), 1);

    const auto reply = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (reply.status, WebResult::Ok);
    EXPECT_EQ (server.getNumRecords(), 2);
    EXPECT_TRUE (messages.get().isEmpty());
}

TEST_F (WebAccessConcurrent, FailuresOfDifferentKindsShareOneBudget)
{
    // 3 + 2 + 3 = 8 failures of three kinds exhaust the budget of eight. The status and message
    // that result are those of the last kind, WrongCheck.
    server.injectFault (Plan::of (Fault::DropConnection), 3);
    server.injectFault (Plan::of (Fault::EmptyReply), 2);
    server.injectFault (Plan::of (Fault::WrongCheck), 3);
    WebAccess web (dispatcher, fastSettings());

    const auto reply = onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (reply.status, WebResult::AnswerBroken);
    EXPECT_EQ (server.getNumRecords(), 8);
    EXPECT_EQ (messages.get(), juce::StringArray (kBroken));
}

TEST_F (WebAccessConcurrent, HeldRequestIsPolledAndRestartsTheBudget)
{
    // Seven failures, a hold, seven failed polls: without the fresh budget the request would have
    // given up long before the eighth poll answers.
    server.injectFault (Plan::of (Fault::DropConnection), 7);
    // The hold answer makes the client poll the held request, and the poll starts a fresh budget
    // of eight.
    server.injectFault (Plan::hold (2), 1);
    server.injectFault (Plan::of (Fault::DropConnection), 7);
    WebAccess web (dispatcher, fastSettings());

    const auto reply = onWorker ([&] { return web.request ("?action=unlocked", "held@example.org"); });
    EXPECT_EQ (reply.status, WebResult::Ok);
    EXPECT_EQ (reply.body, "No");
    EXPECT_TRUE (messages.get().isEmpty());

    const auto records = server.getRecords();
    // 7 failures, the held request, 7 failed polls, two HOLD answers and the final reply: 18
    // records.
    ASSERT_EQ (records.size(), 7u + 1u + 7u + 3u); // two more HOLD answers before the reply
    // Record 7 is the original request that was put on hold. Every later record is a poll that
    // carries its id and the same address.
    const auto heldId = records[7].holdId;
    EXPECT_EQ (records[7].action(), "unlocked");
    EXPECT_TRUE (heldId.isNotEmpty());
    for (size_t i = 8; i < records.size(); ++i)
    {
        EXPECT_EQ (records[i].action(), "get_request");
        EXPECT_EQ (records[i].field ("request_id"), heldId);
        EXPECT_EQ (records[i].email(), "held@example.org");
    }
}

TEST_F (WebAccessConcurrent, DecompressionBombIsRefused)
{
    WebAccessSettings settings = fastSettings();
    // The product's own limit replaces the fast settings' one, so the refusal below is the one
    // users meet.
    settings.maxReplyTextBytes = WebAccessSettings{}.maxReplyTextBytes; // the product's limit
    // The server compresses the 100 MB text before its first byte: on a busy machine, or under a
    // sanitizer, that takes longer than the tests' usual time-out. Slowness is no fault here.
    settings.timeOutMs = 120000;
    WebAccess web (dispatcher, settings);

    // The same construction, small, is a valid reply: the refusal is the size.
    server.injectFault (Plan::sized (Fault::Bomb, 1000), 1);
    const auto small = onWorker ([&] { return web.exchange ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (small.status, WebResult::Ok);
    // The small bomb decompresses to a normal body, which shows the construction itself is
    // readable.
    EXPECT_EQ (small.body, juce::String::repeatedString ("A", 997));

    // 100,000,000 bytes of decompressed text are refused as TooLarge with an empty body, without
    // holding the whole text as the reply.
    server.injectFault (Plan::sized (Fault::Bomb, size_t{100} * 1000 * 1000), 1);
    const auto bomb = onWorker ([&] { return web.exchange ("?action=unlocked", "a@b.org"); });
    EXPECT_EQ (bomb.status, WebResult::TooLarge);
    EXPECT_TRUE (bomb.body.isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Abort and threads

TEST_F (WebAccessConcurrent, AbortEndsAHoldWaitWithoutMessage)
{
    auto settings = fastSettings();
    settings.holdWaitMs = 10000;
    // A 20 ms wait slice lets abort() be noticed within a slice, well inside the 10 s hold wait.
    settings.waitSliceMs = 20;
    WebAccess web (dispatcher, settings);
    server.injectFault (Plan::hold (0), 1);

    std::optional<WebReply> reply;
    std::thread worker ([&] { reply = web.request ("?action=unlocked", "a@b.org"); });
    // Waits up to 5 s until the server has the request, then gives the worker 50 ms to enter the
    // hold wait before aborting.
    ASSERT_TRUE (waitUntil ([&] { return server.getNumRecords() == 1; }, 5000));
    juce::Thread::sleep (50);
    const auto abortedAt = juce::Time::getMillisecondCounter();
    web.abort();
    worker.join();

    // Well under the 10 s hold wait, and still Aborted with no message and no further request.
    EXPECT_LT (juce::Time::getMillisecondCounter() - abortedAt, 2000u); // the hold wait was 10 s
    EXPECT_EQ (reply->status, WebResult::Aborted);
    EXPECT_EQ (server.getNumRecords(), 1);
    EXPECT_TRUE (messages.get().isEmpty());
}

TEST_F (WebAccessConcurrent, AbortEndsASlowReplyInFlight)
{
    for (const auto kind : {Fault::SlowReply, Fault::StalledBody})
    {
        reset();
        auto settings = fastSettings();
        // A 30 s time-out ensures the 20 s delay is ended by abort(), not by the time-out.
        settings.timeOutMs = 30000;
        WebAccess web (dispatcher, settings);
        server.injectFault (Plan::delayed (kind, 20000), 1);

        std::optional<WebReply> reply;
        std::thread worker ([&] { reply = web.request ("?action=unlocked", "a@b.org"); });
        ASSERT_TRUE (waitUntil ([&] { return server.getNumRecords() == 1; }, 5000));
        juce::Thread::sleep (100);
        const auto abortedAt = juce::Time::getMillisecondCounter();
        web.abort();
        worker.join();

        EXPECT_LT (juce::Time::getMillisecondCounter() - abortedAt, 5000u)
            << (int)kind; // the reply took 20 s
        EXPECT_EQ (reply->status, WebResult::Aborted);
        EXPECT_TRUE (messages.get().isEmpty());

        // Once aborted, nothing more is sent.
        EXPECT_EQ (onWorker ([&] { return web.request ("?action=unlocked", "a@b.org"); }).status,
                   WebResult::Aborted);
        // Still one record: after abort() the second request returned without reaching the server.
        EXPECT_EQ (server.getNumRecords(), 1);
    }
}

TEST_F (WebAccessConcurrent, NoRequestRunsOnTheMessageThread)
{
    // The test body itself runs on the message thread, so the request is refused as Aborted before
    // anything is sent.
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    WebAccess web (dispatcher, fastSettings());
    EXPECT_EQ (web.request ("?action=unlocked", "a@b.org").status, WebResult::Aborted);
    EXPECT_EQ (server.getNumRecords(), 0);
    EXPECT_TRUE (messages.get().isEmpty());
}

// ---------------------------------------------------------------------------------------------
// Addresses

TEST (WebAccessAddresses, OnlySecureOrLoopbackAddressesAreUsed)
{
    const std::pair<const char*, bool> addresses[] = {
        {"https://example.com/connect/v1.py", true},
        {"HTTPS://example.com:8443/connect/v1.py", true},
        {"http://127.0.0.1:8080/connect/v1.py", true},
        {"http://127.255.0.1/connect/v1.py", true},
        {"http://localhost/connect/v1.py", true},
        {"http://[::1]:80/connect/v1.py", true},
        {"http://example.com/connect/v1.py", false},
        {"http://127.0.0.1.example.com/connect/v1.py", false},
        {"http://user@127.0.0.1@example.com/connect/v1.py", false},
        {"http://128.0.0.1/connect/v1.py", false},
        {"ftp://127.0.0.1/connect/v1.py", false},
        {"file:///etc/passwd", false},
        {"https://exa mple.com/", false},
        {"https://example.com/\r\nHost: other", false},
        {"example.com/connect/v1.py", false},
    };
    for (const auto& [address, allowed] : addresses)
        EXPECT_EQ (WebAccess::isAllowedAddress (address), allowed) << address;

    // https may move to another https host but not down to http, even on loopback. Loopback may
    // move to another loopback name but not to an outside http host.
    EXPECT_TRUE (WebAccess::isAllowedRedirect ("https://a.example/x", "https://b.example/y"));
    EXPECT_FALSE (WebAccess::isAllowedRedirect ("https://a.example/x", "http://127.0.0.1/y"));
    EXPECT_FALSE (WebAccess::isAllowedRedirect ("https://a.example/x", "http://a.example/x"));
    EXPECT_TRUE (WebAccess::isAllowedRedirect ("http://127.0.0.1:5/x", "http://localhost:6/y"));
    EXPECT_FALSE (WebAccess::isAllowedRedirect ("http://127.0.0.1:5/x", "http://example.com/y"));
}

TEST (WebAccessAddresses, LocationsResolveAgainstTheCurrentAddress)
{
    // An absolute location is kept. "//host" takes the current scheme. "/path" keeps scheme, host
    // and port. A bare name replaces the last path segment, and the current query is dropped.
    const juce::String from{"https://a.example:8443/connect/v1.py?x=1"};
    EXPECT_EQ (WebAccess::resolveLocation (from, "https://b.example/z"), "https://b.example/z");
    EXPECT_EQ (WebAccess::resolveLocation (from, "//b.example/z"), "https://b.example/z");
    EXPECT_EQ (WebAccess::resolveLocation (from, "/other/v2.py"), "https://a.example:8443/other/v2.py");
    EXPECT_EQ (WebAccess::resolveLocation (from, "v2.py"), "https://a.example:8443/connect/v2.py");
}

// ---------------------------------------------------------------------------------------------
// A preset's file on its way to the service and back

// Every byte value of a file published with the product's encoding arrives as it was (the server
// decodes it with its own codec), and the file fetched back decodes to the same bytes.
TEST_F (WebAccessConcurrent, APresetFileOfEveryByteValueTravelsIntactBothWays)
{
    server.addAccount ("me@example.org", "Maker");
    WebAccess web (dispatcher, fastSettings());

    juce::MemoryBlock fileBytes;
    // 3000 bytes of (i × 7) mod 256. Because 7 is odd, any 256 consecutive i give every byte value
    // once.
    for (int i = 0; i < 3000; ++i)
    {
        const auto byte = (uint8_t)(i * 7);
        fileBytes.append (&byte, 1);
    }
    const auto fileData = base64UrlEncode (fileBytes);
    // The MD5 of the encoded text is the key the upload names and the server stores the file
    // under.
    const auto hash = ExchangeTestServer::md5Hex (fileData);

    const auto upload =
        "?action=queue&key0_new_preset=" + hash +
        "&key1_created_on=2024-05-01&key2_name=First&key3_parent_hash=&key4_version=1&file_data=" + fileData;
    ASSERT_EQ (onWorker ([&] { return web.request (upload, "me@example.org"); }).status, WebResult::Ok);
    const auto stored = server.getFile (hash);
    ASSERT_TRUE (stored.has_value());
    // The server decoded the uploaded text back to the original bytes.
    EXPECT_EQ (*stored, fileBytes);

    const auto files =
        onWorker ([&] { return web.call ("get_files", "me@example.org", "file_hashs", hash); });
    ASSERT_EQ (files.status, WebResult::Ok);
    juce::StringArray lines;
    lines.addLines (files.body);
    ASSERT_FALSE (lines.isEmpty());
    // The first line of the get_files body is the stored file, and it decodes to the same bytes.
    EXPECT_EQ (base64UrlDecode (lines[0]), fileBytes);
    EXPECT_TRUE (messages.get().isEmpty());
}

} // namespace
} // namespace tw
