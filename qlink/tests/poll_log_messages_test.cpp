/*
 * Checks how the poll subscription and log messages are written as one line of text and read back
 * from it. A test either fills a message through SetParameter and the target calls and compares
 * the line it writes, or feeds a line to FromNetworkFormat and compares the result, the error text
 * and the stored parameters. The bool given to the write and read calls chooses the form: true is
 * a request, false a reply, whose word starts with @. Build gives the line of ToNetworkFormat with
 * a newline added. Tests that check log output create a LogCapture before the reading and then
 * search its lines.
 */
#include "log_capture.h"
#include "messages/log_messages.h"
#include "messages/subscribe_poll_worker.h"
#include "util/json_text.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace Quenta;

TEST(PollWrite, RequestAndReplyForms)
{
    SubscribePoll sp;
    sp.SetParameter(PARAM_NAME, "g");
    sp.SetParameter(PARAM_FORMAT, "number");
    sp.AddTargets({"/a/b", "/a/c"});
    // Members are written in alphabetical order, not in the order they were set: name was set
    // first here, yet format comes before it.
    EXPECT_EQ(sp.Build(true), "subscribepoll {\"format\":\"number\",\"name\":\"g\",\"targets\":[\"/a/b\",\"/a/c\"]}\n");
    // A reply without accepted targets writes the asked-for ones; with them, those.
    EXPECT_EQ(sp.ToNetworkFormat(false),
              "@subscribepoll {\"format\":\"number\",\"name\":\"g\",\"targets\":[\"/a/b\",\"/a/c\"]}");
    sp.AddReplyTarget(Json::Value("/a/b"));
    EXPECT_EQ(sp.ToNetworkFormat(false),
              "@subscribepoll {\"format\":\"number\",\"name\":\"g\",\"targets\":[\"/a/b\"]}");
    // An error takes over the reply body. Name, format and both target lists are still set at this
    // point, but the error is the one member written.
    sp.SetParameter(PARAM_ERROR, "No subscribable targets");
    EXPECT_EQ(sp.ToNetworkFormat(false), "@subscribepoll {\"error\":\"No subscribable targets\"}");

    UnsubscribePoll up;
    up.SetParameter(PARAM_NAME, "g");
    EXPECT_EQ(up.ToNetworkFormat(true), "unsubscribepoll {\"name\":\"g\"}");
    // With nothing set, the line is the bare word, without an empty object or a trailing blank.
    EXPECT_EQ(UnsubscribePoll().ToNetworkFormat(true), "unsubscribepoll");

    PollSubscription poll;
    poll.SetParameter(PARAM_NAME, "g");
    EXPECT_EQ(poll.ToNetworkFormat(true), "poll {\"name\":\"g\"}");
    poll.AddTarget(Json::Value(5));
    EXPECT_EQ(poll.ToNetworkFormat(false), "@poll {\"name\":\"g\",\"targets\":[5]}");
    // The call below has the same argument as the one before it, so this flag alone makes the
    // difference: the 5 added through AddTarget is no longer written and the targets member is
    // gone.
    poll.SetIsReply(true);
    EXPECT_EQ(poll.ToNetworkFormat(false), "@poll {\"name\":\"g\"}");
}

// The line is the compact JSON of its members, whatever their texts hold.
TEST(PollWrite, TextsAreWrittenAsCompactJsonWritesThem)
{
    // Empty text, quotes, backslash and slash, control bytes, valid UTF-8, and two bytes that are
    // not valid UTF-8. None of the texts holds a NUL, because they are passed on through c_str(),
    // which would end them there.
    const std::string texts[] = {"g", "", "a\"b\\c/d", "tab\there\x01\x1f", "caf\xc3\xa9 \xe2\x82\xac", "\xff\xfe"};
    for (const std::string& text : texts) {
        // The expected line is built with CompactJson instead of being spelled out, so the
        // message's writing is held to the same escaping, byte for byte.
        Json::Value body(Json::objectValue);
        body["name"] = text;
        PollSubscription poll;
        poll.SetParameter(PARAM_NAME, text.c_str());
        EXPECT_EQ(poll.Build(true), "poll " + CompactJson(body) + "\n") << text;

        SubscribePoll sp;
        sp.SetParameter(PARAM_NAME, text.c_str());
        sp.SetParameter(PARAM_FORMAT, text.c_str());
        sp.AddTargets({text, "/b"});
        // The body already holds the name from above, so it now grows to the three members of a
        // subscribepoll line.
        body["format"] = text;
        // Taken from the message itself: this compares how the list is written, not what
        // AddTargets stored.
        body["targets"] = sp.GetTargets();
        EXPECT_EQ(sp.ToNetworkFormat(true), "subscribepoll " + CompactJson(body)) << text;

        UnsubscribePoll up;
        up.SetParameter(PARAM_ERROR, text.c_str());
        Json::Value error(Json::objectValue);
        error["error"] = text;
        EXPECT_EQ(up.ToNetworkFormat(false), "@unsubscribepoll " + CompactJson(error)) << text;
    }
}

// Reads each line into a new message of the class that its word stands for, then checks the
// result, the error text and, where a code is given, the log line. The same body can pass in one
// form and fail in the other: {"targets":[]} without a name is refused as a request and accepted
// as a reply.
TEST(PollRead, Failures)
{
    // Error texts are compared in full, so a change of wording in the library has to be made here
    // too. A row with a null code checks nothing about the log.
    const struct {
        const char* word;
        bool request;
        const char* line;
        const char* error; // "" when the reading succeeds
        const char* code;
    } cases[] = {
        {"subscribepoll", true, "subscribepoll {\"targets\":[]}", "required name parameter is missing", "QN5404E"},
        {"subscribepoll", false, "@subscribepoll {\"targets\":[]}", "", nullptr},
        {"poll", false, "@poll {\"error\":\"gone\"}", "", nullptr},
        {"poll", true, "poll {}", "required name parameter is missing", "QN5404E"},
        {"poll", true, "poll {\"name\":5}", "name is not a string", "QN5405E"},
        {"poll", true, "poll {\"name\":[\"g\"]}", "name is not a string", "QN5405E"},
        {"poll", true, "poll {\"name\":\"\"}", "name string is empty", "QN5406E"},
        {"poll", true, "poll {\"name\":\"g\",\"format\":1}", "format is not a string", "QN5408E"},
        {"poll", true, "poll {\"name\":\"g\",\"format\":\"Number\"}", "format value is unknown", "QN5409E"},
        {"subscribepoll", true, "subscribepoll {\"name\":\"g\"}", "required targets parameter is missing", "QN5410E"},
        {"poll", false, "@poll {\"name\":\"g\"}", "required targets parameter is missing", "QN5410E"},
        {"poll", true, "poll {\"name\":\"g\"}", "", nullptr},
        {"subscribepoll", true, "subscribepoll {\"name\":\"g\",\"targets\":{\"a\":1}}", "targets must be an arry",
         "QN5411E"},
        {"subscribepoll", false, "@subscribepoll {\"name\":\"g\",\"targets\":5}",
         "targets must be an arry or an object", "QN5411E"},
        {"poll", true, "poll {\"name\":", "Error while parsing json", "QN5400E"},
        {"poll", true, "poll [1]", Message::kBodyNotObject, "QN5400E"},
        {"poll", true, "POLL {}", Message::kInvalidLine, "QN5400E"},
        {"poll", false, "@poll {\"error\":[1]}", "error param is not a string", "QN5401E"},
        {"unsubscribepoll", true, "unsubscribepoll", "", nullptr},
    };
    for (const auto& c : cases) {
        LogCapture capture;
        std::unique_ptr<SubscribePollWorker> m;
        // The word is a char pointer, so it is made a string to compare the text and not the
        // address. A word that matches neither name, here unsubscribepoll, falls through to the
        // last class.
        if (std::string(c.word) == "subscribepoll")
            m = std::make_unique<SubscribePoll>();
        else if (std::string(c.word) == "poll")
            m = std::make_unique<PollSubscription>();
        else
            m = std::make_unique<UnsubscribePoll>();
        std::string error;
        const bool ok = m->FromNetworkFormat(c.request, c.line, error);
        // An empty expected error stands for success, so one column gives both the result and the
        // text. The next check also makes sure that a successful reading leaves the error empty.
        EXPECT_EQ(ok, *c.error == '\0') << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        if (c.code) {
            // For the row with "name":5 this gives "PSUB QN5405E poll request name is not a
            // string".
            const std::string expected =
                std::string("PSUB ") + c.code + " " + c.word + (c.request ? " request " : " reply ") + c.error;
            bool found = false;
            // Searching backwards from position 0 can match only at the start of the line, so this
            // is a starts-with test. The logged line may go on after the error text.
            for (const auto& line : LogCapture::Lines())
                found = found || line.rfind(expected, 0) == 0;
            EXPECT_TRUE(found) << c.line << "\n" << LogCapture::All();
        }
    }
}

// A number as the error is logged with the W form of QN5401 and kept as the text "5". The array in
// the table above gets the E form of the same code and ends the reading.
TEST(PollRead, ErrorMemberWarningsDoNotStopTheReading)
{
    LogCapture capture;
    PollSubscription poll;
    std::string error;
    ASSERT_TRUE(poll.FromNetworkFormat(true, "poll {\"error\":5,\"name\":\"g\"}", error));
    EXPECT_STREQ(poll.GetParameter(PARAM_ERROR), "5");
    const auto lines = LogCapture::Lines();
    ASSERT_EQ(lines.size(), 2u);
    // The order is part of the check: the member's type is reported first, then its presence in a
    // request, with the value in brackets.
    EXPECT_EQ(lines[0], "PSUB QN5401W poll request error param is not a string");
    EXPECT_EQ(lines[1], "PSUB QN5403W poll request should not contain an error param (5)");
    // Drops the two lines above, so that the comparison below sees just what the reply logs.
    LogCapture::Clear();
    // An empty error is warned about and the reading still succeeds, although this reply has
    // neither a name nor targets.
    ASSERT_TRUE(poll.FromNetworkFormat(false, "@poll {\"error\":\"\"}", error));
    EXPECT_EQ(LogCapture::Lines(), std::vector<std::string>{"PSUB QN5402W poll reply error param is an empty string"});
}

TEST(PollRead, TargetsAndFormats)
{
    std::string error;
    SubscribePoll sp;
    ASSERT_TRUE(sp.FromNetworkFormat(
        true, "subscribepoll {\"format\":\"default\",\"name\":\"g\",\"targets\":[\"/a\",\"/b\"]}", error));
    // The reader stores the format "default" under the name "variant".
    EXPECT_STREQ(sp.GetParameter(PARAM_FORMAT), "variant");
    Json::Value reply;
    // No reply target was added, so the list asked for is given instead, as when the reply form is
    // written.
    sp.GetReplyTargets(reply);
    EXPECT_EQ(CompactJson(reply), "[\"/a\",\"/b\"]");
    EXPECT_EQ(CompactJson(sp.GetTargets()), "[\"/a\",\"/b\"]");

    PollSubscription poll;
    // A reply may carry an object in place of a list. It is kept as it is, not wrapped in an
    // array.
    ASSERT_TRUE(poll.FromNetworkFormat(false, "@poll {\"name\":\"g\",\"targets\":{\"/a\":1}}", error));
    poll.GetReplyTargets(reply);
    EXPECT_EQ(CompactJson(reply), "{\"/a\":1}");
    ASSERT_TRUE(poll.FromNetworkFormat(true, "poll {\"name\":\"g\",\"targets\":[1]}", error));
    EXPECT_TRUE(poll.GetTargets().isNull()); // a poll request's targets are ignored

    UnsubscribePoll up;
    ASSERT_TRUE(up.FromNetworkFormat(true, "unsubscribepoll {\"name\":\"g\",\"format\":\"number\"}", error));
    EXPECT_EQ(up.GetParameter(PARAM_FORMAT), nullptr); // not accepted by this class
}

// An answer's values are the tree the JSON reader makes of them, whether the body is read by the
// plain reading (the common case) or handed to the reader (exponents, escapes, long numbers,
// whatever else); one message read again holds only the last answer's values.
TEST(PollRead, AnAnswersValuesAreTheReadersTree)
{
    const char* const targets[] = {
        "[0.5123,-0.0,0,-7,1.0,\"x\",true,null]",
        "[1e21,2.5E-3,\"\\u00e9\",12345678901234567890,-0.30000000000000004]",
        "[[1,2],{\"b\":1,\"a\":[null]},{\"a\":1,\"a\":2}]",
        "[ 1 , 2 ]",
        "[1,]", // the reader allows a trailing comma
        "{\"/a\":1.5}",
        "\"whole\"",
        "[]",
    };
    // One message serves every pass, so leftovers would show: the first row has eight values, the
    // second five.
    PollSubscription poll;
    for (const char* text : targets) {
        const std::string line = std::string("@poll {\"name\":\"g\",\"targets\":") + text + "}";
        std::string error;
        ASSERT_TRUE(poll.FromNetworkFormat(false, line, error)) << line << ": " << error;
        Json::Value expected;
        ASSERT_TRUE(ParseJsonText(text, text + std::strlen(text), expected));
        // For the "[]" row the reader gives an empty array while the message holds null, so
        // without this step the type comparison would fail.
        if (expected.isArray() && expected.empty())
            expected = Json::Value(); // no values: the lists stay empty
        const Json::Value& read = poll.ReplyTargets();
        EXPECT_EQ(read, expected) << line;
        EXPECT_EQ(CompactJson(read), CompactJson(expected)) << line;
        EXPECT_EQ(read.type(), expected.type()) << line;
        // Checks the type of each element too, since 1 and 1.0 are equal as numbers but differ in
        // JSON type. The isArray test keeps the object row out of the loop: JsonCpp does not allow
        // an object to be indexed by position.
        for (Json::ArrayIndex i = 0; expected.isArray() && i < expected.size(); ++i)
            EXPECT_EQ(read[i].type(), expected[i].type()) << line << " [" << i << "]";
        Json::Value copied;
        poll.GetReplyTargets(copied);
        EXPECT_EQ(copied, read) << line;
    }
    std::string error;
    // Broken lists must fail too, whichever way they are read: the first lacks a comma, the second
    // is cut off before its closing bracket.
    EXPECT_FALSE(poll.FromNetworkFormat(false, "@poll {\"name\":\"g\",\"targets\":[1 2]}", error));
    EXPECT_EQ(error, "Error while parsing json");
    EXPECT_FALSE(poll.FromNetworkFormat(false, "@poll {\"name\":\"g\",\"targets\":[0.5", error));
    EXPECT_EQ(error, "Error while parsing json");
}

TEST(PollRead, LoggedBodiesAreMasked)
{
    LogCapture capture;
    PollSubscription poll;
    std::string error;
    // The number as name makes the reading fail, and a failure is logged. The value of the code
    // member must not turn up in that output.
    EXPECT_FALSE(poll.FromNetworkFormat(true, "poll {\"code\":\"c2VjcmV0\",\"name\":5}", error));
    EXPECT_EQ(LogCapture::All().find("c2VjcmV0"), std::string::npos) << LogCapture::All();
}

TEST(PollRoundTrip, SubscribePollRequest)
{
    SubscribePoll sp;
    sp.SetParameter(PARAM_NAME, "meters");
    // The format "norm" is accepted and kept by the reader, which the comparison of whole lines
    // below relies on.
    sp.SetParameter(PARAM_FORMAT, "norm");
    sp.AddTargets({"/dev/meter/a", "/dev/meter/b"});
    const std::string line = sp.Build(true);
    SubscribePoll read;
    std::string error;
    ASSERT_TRUE(read.FromNetworkFormat(true, line, error)) << error;
    EXPECT_EQ(read.Build(true), line);
}

TEST(LogRowTest, WritesAndReads)
{
    LogRow row;
    row.SetParameter(PARAM_SEQNO, "17");
    row.SetParameter(PARAM_TIME, "1700000000");
    row.SetParameter(PARAM_PRIORITY, "3");
    row.SetParameter(PARAM_CATEGORY, "amp");
    // The event is still missing, so the row writes nothing, not even its word, and Build leaves a
    // lone newline.
    EXPECT_EQ(row.ToNetworkFormat(true), "");
    EXPECT_EQ(row.Build(true), "\n");
    row.SetParameter(PARAM_EVENT, "overheat");
    const std::string line = row.Build(true);
    EXPECT_EQ(
        line,
        "log "
        "{\"category\":\"amp\",\"event\":\"overheat\",\"priority\":\"3\",\"seqno\":\"17\",\"time\":\"1700000000\"}\n");
    // The reply form carries none of the row's members, although all five are set.
    EXPECT_EQ(row.ToNetworkFormat(false), "@log {}");

    LogRow read;
    std::string error;
    ASSERT_TRUE(read.FromNetworkFormat(true, line, error));
    EXPECT_EQ(read.Build(true), line);
    LogRow numbers;
    // Numbers are accepted as well as strings and are kept as text, so seqno 17 is read back as
    // "17".
    ASSERT_TRUE(numbers.FromNetworkFormat(
        true, "log {\"seqno\":17,\"time\":5,\"priority\":1,\"category\":\"c\",\"event\":\"e\"}", error));
    EXPECT_STREQ(numbers.GetParameter(PARAM_SEQNO), "17");
}

TEST(LogRowTest, Failures)
{
    // The parameters are checked in the order seqno, time, priority, category, event, and the
    // first one that is missing or of a wrong type ends the reading. What was stored before stays:
    // the first row fails on the priority, yet its seqno is still "1" afterwards. A null counts as
    // missing. The last row shows that a reply may have a body that is not an object.
    const struct {
        bool request;
        const char* line;
        const char* error;
        const char* storedSeqno;
    } cases[] = {
        {true, "log {\"seqno\":1,\"time\":2,\"category\":\"c\",\"event\":\"e\"}", "Priority is required.", "1"},
        {true, "log {\"time\":2}", "Seqno is required.", nullptr},
        {true, "log {\"seqno\":null}", "Seqno is required.", nullptr},
        {true, "log {\"seqno\":1}", "Time is required.", "1"},
        {true, "log {\"seqno\":1,\"time\":2,\"priority\":3}", "Category is required.", "1"},
        {true, "log {\"seqno\":1,\"time\":2,\"priority\":3,\"category\":\"c\"}", "Event is required.", "1"},
        {true, "log {\"seqno\":[1]}", "Seqno must be a number or a string.", nullptr},
        {true, "log {\"seqno\":1,\"time\":{\"t\":2}}", "Time must be a number or a string.", "1"},
        {true, "log [1]", Message::kBodyNotObject, nullptr},
        {true, "log {", "Error while parsing json", nullptr},
        {true, "Log {}", Message::kInvalidLine, nullptr},
        {false, "@log [1]", "", nullptr},
    };
    for (const auto& c : cases) {
        LogRow row;
        std::string error;
        EXPECT_EQ(row.FromNetworkFormat(c.request, c.line, error), *c.error == '\0') << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        if (c.storedSeqno) {
            EXPECT_STREQ(row.GetParameter(PARAM_SEQNO), c.storedSeqno) << c.line;
        } else {
            EXPECT_EQ(row.GetParameter(PARAM_SEQNO), nullptr) << c.line;
        }
    }
}

TEST(SubLogTest, WritesIntegersAndReadsBack)
{
    SubLog sub;
    // Without parameters this message still writes an empty object, unlike unsublog, which writes
    // its word alone.
    EXPECT_EQ(sub.Build(true), "sublog {}\n");
    sub.SetParameter(PARAM_MARK, "0");
    sub.SetParameter(PARAM_PRIORITY, "3");
    // Mark and priority are set as text but written as JSON integers, without quotes. A mark of 0
    // is a value like others and is not left out.
    EXPECT_EQ(sub.ToNetworkFormat(true), "sublog {\"mark\":0,\"priority\":3}");
    sub.SetParameter(PARAM_MARK, "-100");
    // An empty error does not count as one: the reply below still writes mark and priority and has
    // no error member.
    sub.SetParameter(PARAM_ERROR, "");
    EXPECT_EQ(sub.ToNetworkFormat(false), "@sublog {\"mark\":-100,\"priority\":3}");
    SubLog read;
    std::string error;
    ASSERT_TRUE(read.FromNetworkFormat(true, sub.Build(true), error));
    EXPECT_STREQ(read.GetParameter(PARAM_MARK), "-100");
    EXPECT_STREQ(read.GetParameter(PARAM_PRIORITY), "3");
    SubLog bad;
    EXPECT_FALSE(bad.FromNetworkFormat(true, "sublog [1]", error));
    EXPECT_EQ(error, Message::kBodyNotObject);
}

TEST(UnsubLogTest, BaseBody)
{
    UnsubLog un;
    EXPECT_EQ(un.Build(true), "unsublog\n");
    un.SetParameter(PARAM_ERROR, "not subscribed");
    EXPECT_EQ(un.Build(false), "@unsublog {\"error\":\"not subscribed\"}\n");
    UnsubLog read;
    std::string error;
    ASSERT_TRUE(read.FromNetworkFormat(false, "@unsublog {\"error\":\"not subscribed\"}", error));
    EXPECT_STREQ(read.GetParameter(PARAM_ERROR), "not subscribed");
}

// Reading a reply can leave an object where the message otherwise keeps a list, and JsonCpp throws
// when a value is appended to an object. The object has to become the first element of an array
// before the new target is added.
TEST(PollTargets, AppendingAfterAnObjectListDoesNotThrow)
{
    PollSubscription poll;
    std::string error;
    ASSERT_TRUE(poll.FromNetworkFormat(false, "@poll {\"name\":\"g\",\"targets\":{\"/a\":1}}", error));
    ASSERT_NO_THROW(poll.AddReplyTarget(Json::Value("/b")));
    // Goes to the list of asked-for targets, so "/b" appears just once in the reply targets below.
    ASSERT_NO_THROW(poll.AddTarget(Json::Value("/b")));
    Json::Value reply;
    poll.GetReplyTargets(reply);
    EXPECT_EQ(CompactJson(reply), "[{\"/a\":1},\"/b\"]");
}
