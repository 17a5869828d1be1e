#include "log_capture.h"
#include "messages/message_forward_info.h"
#include "util/json_text.h"
#include "util/secret_mask.h"

#include <gtest/gtest.h>
#include <json/writer.h>

#include <cmath>
#include <sstream>
#include <utility>

using Quenta::MessageForwardInfo;

namespace {

std::string Header(MessageForwardInfo& h)
{
    std::ostringstream out;
    h.PutMessageForwardHeader(out);
    return out.str();
}

} // namespace

TEST(MessageForwardInfoParse, BareCommand)
{
    MessageForwardInfo h;
    ASSERT_TRUE(h.Parse("get"));
    EXPECT_EQ(h.GetCommand(), "get");
    EXPECT_TRUE(h.GetId().empty());
    EXPECT_TRUE(h.GetParams().empty());
    EXPECT_TRUE(h.GetRoot().isNull());
    EXPECT_FALSE(h.IsRedundant());
    EXPECT_EQ(MessageForwardInfo().PullHeader("get"), "get");
}

TEST(MessageForwardInfoParse, EveryElementOfTheLine)
{
    const std::string line = "  12-AbC9  [x&y]  [z]  @set {\"a\":1}\r\n";
    MessageForwardInfo h;
    const std::string body = h.PullHeader(line);
    EXPECT_EQ(body, "@set {\"a\":1}");
    EXPECT_EQ(h.GetId(), "12");
    EXPECT_EQ(h.GetHash(), "AbC9");
    EXPECT_EQ(h.GetIdHash(), "12-AbC9");
    EXPECT_EQ(h.GetTargetPaths(), "x&y");
    EXPECT_EQ(h.GetSourcePaths(), "z");
    EXPECT_TRUE(h.IsReply());
    EXPECT_EQ(h.GetCommand(), "set");
    EXPECT_TRUE(h.IsRedundant());
    EXPECT_EQ(h.GetRoot()["a"].asInt(), 1);
    EXPECT_EQ(h.GetParams(), "{\"a\":1}\r"); // only spaces after the word are skipped, not the CR at the end
}

TEST(MessageForwardInfoParse, CounterWithoutHashIsReproduced)
{
    MessageForwardInfo h;
    ASSERT_TRUE(h.Parse("12 get"));
    EXPECT_TRUE(h.IsRedundant());
    EXPECT_EQ(Header(h), "12 ");
    MessageForwardInfo glued;
    ASSERT_TRUE(glued.Parse("7get"));
    EXPECT_EQ(glued.GetId(), "7");
    EXPECT_EQ(glued.GetCommand(), "get");
}

TEST(MessageForwardInfoParse, GrammarFaultsLogTheirCode)
{
    LogCapture capture;
    const struct {
        const char* line;
        const char* code;
    } cases[] = {
        {"12-g get", "QN5100E Invalid characters in sender hash"},
        {"12- get", "QN5100E Invalid characters in sender hash"},
        {"[a/b][c] get", "QN5103E Invalid characters in target header"},
        {"[abc", "QN5103E Invalid characters in target header"},
        {"[a][c/d] get", "QN5101E Invalid characters in source header"},
        {"[a][c get", "QN5101E Invalid characters in source header"},
        {"[a] x [c] get", "QN5102E Invalid characters after target header"},
        {"[a]get", "QN5102E Invalid characters after target header"},
        {"Get", "QN5105E Invalid characters in command"},
        {"[a][b] ", "QN5105E Invalid characters in command"},
        {"", "QN5105E Invalid characters in command"},
        {"   ", "QN5105E Invalid characters in command"},
        {"5 {\"a\":1}", "QN5105E Invalid characters in command"},
        {"get{", "QN5104E Invalid JSON parameters"},
        {"get {\"a\":}", "QN5104E Invalid JSON parameters"},
    };
    for (const auto& c : cases) {
        LogCapture::Clear();
        MessageForwardInfo h;
        EXPECT_FALSE(h.Parse(c.line)) << c.line;
        ASSERT_EQ(LogCapture::Lines().size(), 1u) << c.line;
        EXPECT_EQ(LogCapture::Lines()[0], std::string("MFWD ") + c.code + " (" + c.line + ")");
        if (*c.line) {
            EXPECT_EQ(MessageForwardInfo().PullHeader(c.line), "") << c.line;
        }
    }
}

TEST(MessageForwardInfoParse, ABareNumberIsValidJson)
{
    MessageForwardInfo h;
    ASSERT_TRUE(h.Parse("get 5"));
    EXPECT_EQ(h.GetRoot().asInt(), 5);
}

TEST(MessageForwardInfoParse, DeepNestingFailsWithoutCrashing)
{
    LogCapture capture;
    const std::string line = "get " + std::string(5000, '[') + std::string(5000, ']');
    MessageForwardInfo h;
    EXPECT_FALSE(h.Parse(line));
    ASSERT_FALSE(LogCapture::Lines().empty());
    EXPECT_NE(LogCapture::Lines()[0].find("QN5104E"), std::string::npos);
}

TEST(MessageForwardInfoParse, SecretsNeverReachTheLog)
{
    LogCapture capture;
    MessageForwardInfo h;
    EXPECT_FALSE(h.Parse("[a]x[b] setverificationcode {\"current\":\"b2xk\",\"new\":\"bmV3\"}"));
    EXPECT_FALSE(h.Parse("authenticate {\"code\":\"c2VjcmV0\""));
    const std::string all = LogCapture::All();
    EXPECT_EQ(all.find("b2xk"), std::string::npos) << all;
    EXPECT_EQ(all.find("bmV3"), std::string::npos) << all;
    EXPECT_EQ(all.find("c2VjcmV0"), std::string::npos) << all;
    EXPECT_NE(all.find("\"code\":\"***\""), std::string::npos) << all;
}

// A peer's refused line can be as long as the framing allows; the log line stays short, shows
// the start of it and marks the cut.
TEST(MessageForwardInfoParse, ALongRefusedLineIsLoggedAsAnExcerpt)
{
    LogCapture capture;
    const std::string line = "authenticate {\"code\":\"c2VjcmV0\",\"pad\":\"" + std::string(1 << 20, 'x') + "\"";
    MessageForwardInfo h;
    EXPECT_FALSE(h.Parse(line));
    ASSERT_EQ(LogCapture::Lines().size(), 1u);
    const std::string logged = LogCapture::Lines()[0];
    const std::string start = "MFWD QN5104E Invalid JSON parameters (authenticate {\"code\":\"***\",\"pad\":\"xxx";
    EXPECT_EQ(logged.substr(0, start.size()), start);
    EXPECT_EQ(logged.substr(logged.size() - 5), "x...)");
    EXPECT_LE(logged.size(), Quenta::kLoggedLineLimit + 64);
    EXPECT_EQ(h.GetParams().size(), line.size() - std::string("authenticate ").size());
}

TEST(MessageForwardInfoParse, KeepsWhatTheLineLacks)
{
    MessageForwardInfo h;
    ASSERT_TRUE(h.Parse("3-ab [t][s] @get {\"x\":1}"));
    ASSERT_TRUE(h.Parse("set"));
    EXPECT_EQ(h.GetId(), "3");
    EXPECT_EQ(h.GetCommand(), "set");
    EXPECT_FALSE(h.IsReply());
    EXPECT_EQ(h.GetParams(), "");
}

TEST(MessageForwardInfoWrite, RouteIsReversedForThisDevice)
{
    MessageForwardInfo toX("x", "y", "x");
    EXPECT_EQ(Header(toX), "[y][x] ");
    MessageForwardInfo toOther("x", "y", "w");
    EXPECT_EQ(Header(toOther), "[x][y] ");
    MessageForwardInfo oneSided("x", "", "w");
    EXPECT_EQ(Header(oneSided), "");
}

TEST(MessageForwardInfoWrite, CounterRisesPerHeaderObject)
{
    MessageForwardInfo h;
    h.IsRedundant(true);
    EXPECT_EQ(Header(h), "1 ");
    EXPECT_EQ(Header(h), "2 ");
    MessageForwardInfo copy(h);
    EXPECT_EQ(Header(copy), "3 ");
    EXPECT_EQ(Header(h), "3 ");

    MessageForwardInfo hashed;
    hashed.IsRedundant(true);
    ASSERT_TRUE(hashed.Parse("get"));
    hashed.SetHash("guid");
    EXPECT_EQ(hashed.GetHash().size(), 4u);
    EXPECT_EQ(Header(hashed), "1-" + hashed.GetHash() + " ");

    MessageForwardInfo received;
    ASSERT_TRUE(received.Parse("7-1f3a get"));
    EXPECT_EQ(Header(received), "7-1f3a ");
    EXPECT_EQ(Header(received), "7-1f3a ");
}

TEST(MessageForwardInfoWrite, PutHeaderAddsMarkerAndWord)
{
    MessageForwardInfo h("a&b", "c", "");
    std::ostringstream request, reply;
    h.PutHeader(request, true, "get");
    h.PutHeader(reply, false, "get");
    EXPECT_EQ(request.str(), "[a&b][c] get ");
    EXPECT_EQ(reply.str(), "[a&b][c] @get ");
}

TEST(MessageForwardInfoWrite, SetHashIsTheDigestPrefix)
{
    MessageForwardInfo h;
    h.SetHash("abc");
    EXPECT_EQ(h.GetHash(), "ba78");
}

TEST(MessageForwardInfoRouting, TransitionAndReverse)
{
    MessageForwardInfo h("q&r", "p", "");
    std::string next;
    ASSERT_TRUE(h.TransitionTargetToSource(next));
    EXPECT_EQ(next, "r");
    EXPECT_EQ(h.GetTargetPaths(), "r");
    EXPECT_EQ(h.GetSourcePaths(), "q&p");
    EXPECT_FALSE(h.TransitionTargetToSource(next));
    EXPECT_EQ(h.GetTargetPaths(), "r");

    MessageForwardInfo r("q&r", "p", "");
    r.ReversePaths();
    EXPECT_EQ(r.GetTargetPaths(), "p");
    EXPECT_EQ(r.GetSourcePaths(), "q&r");
    EXPECT_EQ(r.ImmediateDestination(), "p");
    EXPECT_EQ(r.GetSource(), "r");
    EXPECT_FALSE(r.IsEmpty());
    EXPECT_TRUE(MessageForwardInfo().IsEmpty());
    EXPECT_EQ(MessageForwardInfo().FinalDestination(), "");
}

TEST(MessageForwardInfoRouting, SplitPaths)
{
    MessageForwardInfo h;
    h.SetTargetPaths("a&&b&");
    EXPECT_EQ(h.GetTargetPaths(), "a&&b");
    EXPECT_EQ(h.ImmediateDestination(), "a");
    EXPECT_EQ(h.FinalDestination(), "b");
    h.SetTargetPaths(" a & b ");
    EXPECT_EQ(h.GetTargetPaths(), "a&b");
    h.SetTargetPaths("&a");
    EXPECT_EQ(h.ImmediateDestination(), "");
    h.SetTargetPaths("");
    EXPECT_TRUE(h.IsEmpty());
}

TEST(MessageForwardInfoRouting, ParsedHeaderRoundTrips)
{
    MessageForwardInfo h;
    ASSERT_EQ(h.PullHeader("[b&c][a] get"), "get");
    EXPECT_EQ(Header(h), "[b&c][a] ");
    std::string next;
    h.TransitionTargetToSource(next);
    EXPECT_EQ(Header(h), "[c][b&a] ");
}

// A data block in the compact form is taken without building its tree; every other body, and a
// block in any other shape, is still checked as JSON and refused when it is none.
TEST(MessageForwardInfoParse, CompactBlocksSkipTheTreeOtherBodiesDoNot)
{
    const std::string payload(4096, 'Q');
    struct Case {
        std::string line;
        bool ok;
        bool tree;
    };
    const Case cases[] = {
        {"block {\"blockno\":7,\"data\":\"" + payload + "==\"}", true, false},
        {"[dev][ctl] @block {\"blockno\":7,\"data\":\"QUJD\"}\r\n", true, false},
        {"block {\"blockno\":7,\"data\":\"QUJD\"} ", true, false},
        {"set {\"blockno\":7,\"data\":\"QUJD\"}", true, true},
        {"@block {\"blockno\":3}", true, true},
        {"block { \"blockno\" : 7, \"data\" : \"QUJD\" }", true, true},
        {"block {\"blockno\":7,\"data\":\"QUJD", false, false},
        {"block {\"blockno\":7,\"data\":\"QU\\\"JD\"}", true, true},
        {"block {\"blockno\":,\"data\":\"QUJD\"}", false, false},
        {"block {\"blockno\":7,\"data\":\"QUJD\"", false, false},
    };
    for (const Case& c : cases) {
        const LogCapture quiet;
        MessageForwardInfo h;
        h.GetRoot() = "stale";
        EXPECT_EQ(h.ReadHeader(c.line), c.ok) << c.line.substr(0, 60);
        if (!c.ok)
            continue;
        EXPECT_EQ(h.GetRoot().isObject(), c.tree) << c.line.substr(0, 60);
        EXPECT_FALSE(h.GetRoot().isString()) << c.line.substr(0, 60);
        EXPECT_EQ(h.GetParamsText().front(), '{') << c.line.substr(0, 60);
    }
    MessageForwardInfo routed;
    ASSERT_TRUE(routed.ReadHeader("[dev][ctl] @block {\"blockno\":7,\"data\":\"QUJD\"}"));
    EXPECT_EQ(routed.GetTargetPaths(), "dev");
    EXPECT_EQ(routed.GetSourcePaths(), "ctl");
    EXPECT_TRUE(routed.IsReply());
    EXPECT_EQ(routed.GetCommand(), "block");
    EXPECT_EQ(routed.GetParamsText(), "{\"blockno\":7,\"data\":\"QUJD\"}");
}

// A body taken as surely valid has its tree read later: what the line is accepted as, and the
// tree it gives, stay those of the JSON reader, for plain bodies and for every form the quick
// check leaves to the reader.
TEST(MessageForwardInfoParse, DeferredTreesMatchTheReader)
{
    const std::string deep = std::string(80, '[') + std::string(80, ']');
    const std::string bodies[] = {
        "{\"path\":\"/device/name\",\"value\":\"speaker\"}",
        "[1,-2.5,0,true,false,null,\"a\\\"b\\\\c\\/d\\n\"]",
        " { \"a\" : { \"b\" : [ ] , \"c\" : { } } }\r",
        "5",
        "\"text\"",
        "123456789012345678",
        "12345678901234567890123",
        "[-23.521440029144287,0.45000000000000001,-0.0,100.5]",
        "0.1234567890123456789012345678901234567",
        "-0.12345678901234567890123456789012345678",
        "123456789012345678.5",
        "1234567890123456789.5",
        "1e400",
        "1E5",
        "012",
        "{\"a\":1,}",
        "[1,2,]",
        "{\"a\":1} // note",
        "/* note */ {\"a\":1}",
        "{\"a\":\"\\u00e9\"}",
        "{\"a\":\"\\ud800\"}",
        "{\"a\":\"tab\there\"}",
        "{\"a\":\"bad\\q\"}",
        "{\"a\":1}x",
        "{\"a\" 1}",
        "{'a':1}",
        "{\"a\":tru}",
        "[1 2]",
        "-",
        "1.",
        deep,
    };
    for (const std::string& body : bodies) {
        Json::Value expected;
        const bool valid = Quenta::ParseJsonText(body.data(), body.data() + body.size(), expected);
        const LogCapture quiet;
        MessageForwardInfo h;
        EXPECT_EQ(h.ReadHeader("set " + body), valid) << body;
        if (valid) {
            EXPECT_EQ(h.GetRoot(), expected) << body;
            EXPECT_EQ(std::as_const(h).GetRoot(), expected) << body;
        }
    }
    EXPECT_TRUE(Quenta::IsPlainJson("{\"path\":\"/device/name\",\"value\":[1,-2.5,true,null]}"));
    // A device's doubles ("%.17g") are plain: a publication's tree is read once, when asked for.
    EXPECT_TRUE(Quenta::IsPlainJson("[{\"path\":\"/Meters/Input Level\",\"value\":-23.521440029144287}]"));
    EXPECT_FALSE(Quenta::IsPlainJson("1234567890123456789.5"));
    EXPECT_FALSE(Quenta::IsPlainJson("0." + std::string(60, '1')));
    EXPECT_FALSE(Quenta::IsPlainJson(deep));
    EXPECT_FALSE(Quenta::IsPlainJson("{\"a\":1,}"));
}

// The quick reader of plain bodies gives the JSON reader's tree to the last type and bit: whole
// numbers as signed integers, numbers with a point as doubles (their sign of zero included), the
// last of a repeated member, strings with their escapes. What it does not take goes to the reader.
TEST(MessageForwardInfoParse, PlainBodiesReadAsTheReaderReadsThem)
{
    const std::string bodies[] = {
        "[{\"path\":\"/Meters/Input Level\",\"value\":-23.521440029144287,\"format\":\"number\"}]",
        "{\"a\":1,\"a\":{\"b\":[2,3]},\"c\":{\"d\":1},\"c\":[]}",
        "[0,-0,-0.0,0.5,123456789012345678,-123456789012345678,4294967296,2147483648,-2147483649]",
        "[0.1,0.30000000000000004,1.7976931348623157,0.000000000000000000000000000000000001]",
        "[\"\",\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\",\"caf\xc3\xa9\"]",
        " { \"x\" : [ true , false , null ] } ",
        "\"only\"",
        "-7",
        "{\"u\":\"\\u00e9\"}",
        "[1e5]",
        "[\"" + std::string(300, 'x') + "\",\"ab\\ncd\",\"\\\"\",\"x\\\\\",\"\"]",
        "{\"a long member name, no escapes\":\"and a long text without any of them\"}",
    };
    for (const std::string& body : bodies) {
        Json::Value expected;
        ASSERT_TRUE(Quenta::ParseJsonText(body.data(), body.data() + body.size(), expected)) << body;
        Json::Value quick;
        ASSERT_TRUE(Quenta::ParsePlainJson(body, quick)) << body;
        EXPECT_EQ(quick, expected) << body;
        EXPECT_EQ(Json::writeString(Json::StreamWriterBuilder(), quick),
                  Json::writeString(Json::StreamWriterBuilder(), expected))
            << body;
    }
    Json::Value zero;
    ASSERT_TRUE(Quenta::ParsePlainJson("[-0.0,-0]", zero));
    EXPECT_TRUE(zero[0].isDouble() && std::signbit(zero[0].asDouble()));
    EXPECT_TRUE(zero[1].type() == Json::intValue);
    // Not plain: the reader's verdict, whichever it is.
    for (const char* other : {"{\"a\":1,}", "{\"a\":}", "[1 2]", "[\"a\x01b\"]", "[\"abc", "{\"a\":\"b}"}) {
        Json::Value byReader;
        Json::Value quick;
        const std::string_view text(other);
        EXPECT_EQ(Quenta::ParsePlainJson(text, quick),
                  Quenta::ParseJsonText(text.data(), text.data() + text.size(), byReader))
            << other;
    }
}

// A header read again keeps the tree of the body it had when the second read does not read one.
TEST(MessageForwardInfoParse, ATreeOwedIsThatOfItsOwnBody)
{
    MessageForwardInfo h;
    ASSERT_TRUE(h.ReadHeader("set {\"a\":1}"));
    ASSERT_TRUE(h.ReadHeaderFields("get {\"b\":2}"));
    EXPECT_EQ(h.GetRoot()["a"].asInt(), 1);
    EXPECT_EQ(h.GetParamsText(), "{\"b\":2}");
    MessageForwardInfo copy = h;
    ASSERT_TRUE(copy.ReadHeader("set {\"c\":3}"));
    MessageForwardInfo later = copy;
    EXPECT_EQ(later.GetRoot()["c"].asInt(), 3);
    EXPECT_EQ(h.GetRoot()["a"].asInt(), 1);
}
