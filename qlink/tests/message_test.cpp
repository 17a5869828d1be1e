#include "messages/message.h"
#include "messages/message_factory.h"
#include "messages/message_map.h"

#include <gtest/gtest.h>

using namespace Quenta;

namespace {

// A command class relying on the default body writer and reader.
class Note : public Message {
public:
    Note() { DeclareParameters({PARAM_MESSAGE, PARAM_NAME, PARAM_PORT, PARAM_DATA}, false); }
    const char* CommandName() const override { return "note"; }
    using Message::FromNetworkParms;
    using Message::ToNetworkParms;

protected:
    std::unique_ptr<Message> Instantiate() const override { return std::make_unique<Note>(); }
};

// A command class with placeholders, as the classes that write their own body declare them.
class Placeheld : public Message {
public:
    Placeheld() { DeclareParameters({PARAM_ERROR, PARAM_CODE}, true); }
    const char* CommandName() const override { return "placeheld"; }

protected:
    std::unique_ptr<Message> Instantiate() const override { return std::make_unique<Placeheld>(); }
};

// A reader that reads its line's body twice, as a class reading it in two steps would.
class TwiceRead : public Message {
public:
    const char* CommandName() const override { return "twice"; }
    bool FromNetworkFormat(bool, const std::string& line, std::string& error) override
    {
        std::string body;
        Json::Value tree;
        const bool once = PullTree(line, body, tree, error);
        first = body + " " + tree.toStyledString();
        const bool again = PullTree(line, body, tree, error);
        second = body + " " + tree.toStyledString();
        return once && again;
    }
    std::string first;
    std::string second;

protected:
    std::unique_ptr<Message> Instantiate() const override { return std::make_unique<TwiceRead>(); }
};

} // namespace

TEST(MessageStore, AcceptedNamesOnly)
{
    Placeheld m;
    EXPECT_FALSE(m.SetParameter(PARAM_VALUE, "x"));
    EXPECT_FALSE(m.SetJsonParameter(PARAM_VALUE, Json::Value(1)));
    EXPECT_EQ(m.ParameterCount(), 2u);
    EXPECT_TRUE(m.SetParameter(PARAM_ERROR, nullptr));
    EXPECT_EQ(m.GetParameter(PARAM_ERROR), nullptr);
    EXPECT_EQ(m.ParameterCount(), 1u);
    EXPECT_TRUE(m.IsValidParameterName(PARAM_CODE));
    EXPECT_EQ(m.AllParameterNames(), (std::vector<Param>{PARAM_ERROR, PARAM_CODE}));
}

TEST(MessageStore, PlaceholdersReadAsUnset)
{
    Placeheld m;
    ASSERT_NE(m.GetParameter(PARAM_ERROR), nullptr);
    EXPECT_STREQ(m.GetParameter(PARAM_ERROR), "error");
    EXPECT_EQ(m.GetParamValue(PARAM_ERROR), "");
    m.SetParameter(PARAM_ERROR, "bad");
    EXPECT_EQ(m.GetParamValue(PARAM_ERROR), "bad");
    std::string error;
    EXPECT_TRUE(m.GetIsError(error));
    EXPECT_EQ(error, "bad");
    Note n;
    EXPECT_FALSE(n.GetIsError(error));
}

TEST(MessageStore, ValueTyping)
{
    Note m;
    m.SetParameter(PARAM_DATA, "[1, 2]");
    Json::Value v;
    m.GetJsonParameter(v, PARAM_DATA);
    ASSERT_TRUE(v.isArray());
    EXPECT_EQ(v.size(), 2u);
    EXPECT_STREQ(m.GetParameter(PARAM_DATA), "[1,2]");

    const char* scalars[] = {"12", "{bad", "true", "\"q\"", "word", ""};
    for (const char* text : scalars) {
        m.SetParameter(PARAM_DATA, text);
        m.GetJsonParameter(v, PARAM_DATA);
        EXPECT_TRUE(v.isString()) << text;
        EXPECT_EQ(v.asString(), text);
    }
    m.GetJsonParameter(v, PARAM_NAME);
    EXPECT_TRUE(v.isNull());

    m.SetJsonParameter(PARAM_PORT, Json::Value(5));
    EXPECT_STREQ(m.GetParameter(PARAM_PORT), "5");
    m.SetJsonParameter(PARAM_PORT, Json::Value());
    EXPECT_EQ(m.GetParameter(PARAM_PORT), nullptr);

    m.SetParameterDirect(PARAM_VALUE, nullptr);
    EXPECT_STREQ(m.GetParameter(PARAM_VALUE), "");
    Json::Value kept(7);
    m.GetJsonParameter(kept, PARAM_VALUE);
    EXPECT_EQ(kept, Json::Value(7));
}

TEST(MessageParameterTest, Forms)
{
    MessageParameter none;
    EXPECT_EQ(none.ParameterName(), PARAM_NONE);
    EXPECT_EQ(none.GetNumberOfValues(), 0u);
    EXPECT_STREQ(none.ParameterValue(3), "");
    MessageParameter list(PARAM_TARGETS, std::vector<std::string>{"a", "{\"x\": true}"});
    ASSERT_EQ(list.GetNumberOfValues(), 2u);
    EXPECT_STREQ(list.ParameterValue(0), "a");
    EXPECT_STREQ(list.ParameterValue(1), "{\"x\":true}");
    MessageParameter nullText(PARAM_NAME, static_cast<const char*>(nullptr));
    EXPECT_EQ(nullText.GetNumberOfValues(), 0u);
    MessageParameter number(PARAM_PORT, Json::Value(4197));
    EXPECT_STREQ(number.ParameterValue(0), "4197");
}

// The list a message keeps its parameters in: one per name whatever the order of the writes.
TEST(MessageParameterTest, ListKeepsOnePerNameInAnyOrder)
{
    ParameterList list;
    EXPECT_EQ(list.Find(PARAM_NAME), nullptr);
    list.Set(MessageParameter(PARAM_VALUE, "1"));
    list.Set(MessageParameter(PARAM_PATH, "/a"));
    list.Set(MessageParameter(PARAM_NAME, "n"));
    list.Set(MessageParameter(PARAM_PATH, "/b")); // replaces
    ASSERT_EQ(list.size(), 3u);
    ASSERT_NE(list.Find(PARAM_PATH), nullptr);
    EXPECT_STREQ(list.Find(PARAM_PATH)->ParameterValue(0), "/b");
    EXPECT_STREQ(list.Find(PARAM_VALUE)->ParameterValue(0), "1");
    list.Erase(PARAM_NAME);
    list.Erase(PARAM_ERROR); // absent: nothing happens
    EXPECT_EQ(list.size(), 2u);
    EXPECT_EQ(list.Find(PARAM_NAME), nullptr);
    EXPECT_STREQ(list.Find(PARAM_PATH)->ParameterValue(0), "/b");
}

TEST(MessageBody, DefaultWriter)
{
    Note m;
    EXPECT_EQ(m.Build(true), "note\n");
    EXPECT_EQ(m.Build(false), "@note\n");
    m.SetParameter(PARAM_MESSAGE, "hi");
    EXPECT_EQ(m.Build(true), "note {\"message\":\"hi\"}\n");
    m.SetParameter(PARAM_DATA, "[1,2]");
    m.SetParameter(PARAM_PORT, "5");
    EXPECT_EQ(m.ToNetworkFormat(false), "@note {\"data\":\"[1,2]\",\"message\":\"hi\",\"port\":\"5\"}");
}

TEST(MessageBody, BuildWithHeaderAdvancesTheCallersCounter)
{
    Note m;
    MessageForwardInfo header("dev", "host", "host");
    header.IsRedundant(true);
    EXPECT_EQ(m.Build(header, true), "1 [dev][host] note\n");
    EXPECT_EQ(m.Build(header, true), "2 [dev][host] note\n");
    MessageForwardInfo own;
    ASSERT_EQ(own.PullHeader("[x][y] note"), "note");
    m.SetMessageForwardInfo(own);
    EXPECT_EQ(m.Build(false), "[x][y] @note\n");
}

TEST(MessageBody, DefaultReader)
{
    Note m;
    std::string error;
    ASSERT_TRUE(m.FromNetworkFormat(true,
                                    "[a][b] note {\"name\":\"x\",\"port\":5,\"data\":[1],\"Message\":true,"
                                    "\"value\":1,\"nonsense\":2}",
                                    error));
    EXPECT_STREQ(m.GetParameter(PARAM_NAME), "x");
    EXPECT_STREQ(m.GetParameter(PARAM_PORT), "5");
    EXPECT_STREQ(m.GetParameter(PARAM_MESSAGE), "true");
    EXPECT_EQ(m.GetParameter(PARAM_DATA), nullptr);
    EXPECT_EQ(m.GetParameter(PARAM_VALUE), nullptr);
    EXPECT_TRUE(m.GetMessageForwardInfo().IsEmpty()); // the message's own header is untouched
}

TEST(MessageBody, MalformedBodies)
{
    const struct {
        const char* line;
        bool ok;
        const char* error;
    } cases[] = {
        {"note", true, ""},
        {"note {\"name\":", false, "Error while parsing json"},
        {"note [1,2]", false, Message::kBodyNotObject},
        {"note 5", true, ""},
        {"note \"text\"", true, ""},
        {"NOTE {\"name\":\"x\"}", false, Message::kInvalidLine},
        {"[a][b/c] note {}", false, Message::kInvalidLine},
        {"note {\"name\":{\"deep\":[1]}}", true, ""},
    };
    for (const auto& c : cases) {
        Note m;
        std::string error;
        EXPECT_EQ(m.FromNetworkFormat(true, c.line, error), c.ok) << c.line;
        EXPECT_EQ(error, c.error) << c.line;
        EXPECT_EQ(m.ParameterCount(), 0u) << c.line;
    }
    Note deep;
    std::string error;
    EXPECT_FALSE(deep.FromNetworkFormat(true, "note " + std::string(3000, '{'), error));
    EXPECT_EQ(error, "Error while parsing json");
    EXPECT_FALSE(
        deep.FromNetworkFormat(true, "note {\"a\":" + std::string(3000, '[') + std::string(3000, ']') + "}", error));
}

TEST(MessageBody, ParseJson)
{
    Note m;
    Json::Value v;
    std::string error;
    EXPECT_TRUE(m.ParseJson("note", v, error));
    EXPECT_TRUE(v.isObject() && v.empty());
    EXPECT_TRUE(m.ParseJson("note x [1] trailing", v, error));
    EXPECT_TRUE(v.isArray());
    EXPECT_FALSE(m.ParseJson("note {", v, error));
    EXPECT_EQ(error, "Error while parsing json");
}

TEST(MessageArguments, NamedAndOrderedExcludeEachOther)
{
    Note m;
    EXPECT_TRUE(m.AddParameter("a"));
    EXPECT_FALSE(m.AddParameter("n", "v"));
    EXPECT_FALSE(m.AddParameter(nullptr));
    Note n;
    EXPECT_TRUE(n.AddParameter("n", "v"));
    EXPECT_FALSE(n.AddParameter("a"));
    EXPECT_FALSE(n.AddParameter("n", nullptr));
    EXPECT_TRUE(n.AddParameter("n", "w"));
    EXPECT_EQ(n.GetNamedParms().at("n"), "w");
}

TEST(MessageArguments, WrittenUnderArguments)
{
    Json::Value out(Json::objectValue);
    Note none;
    none.ToNetworkParms(out);
    EXPECT_FALSE(out.isMember("arguments"));

    Note ordered;
    ordered.AddParameter("a");
    ordered.AddParameter("b");
    ordered.ToNetworkParms(out);
    EXPECT_EQ(out["arguments"], Json::Value([] {
                  Json::Value a;
                  a.append("a");
                  a.append("b");
                  return a;
              }()));

    Note text;
    text.SetParms(std::string("not json"));
    EXPECT_EQ(text.GetStrParms(), "not json");
    Json::Value t(Json::objectValue);
    text.ToNetworkParms(t);
    EXPECT_EQ(t["arguments"], Json::Value("not json"));

    Note json;
    json.SetParms(std::string("{\"k\":[1]}"));
    EXPECT_TRUE(json.GetJsonParms().isObject());
    Json::Value j(Json::objectValue);
    json.ToNetworkParms(j);
    EXPECT_EQ(j["arguments"]["k"][0].asInt(), 1);
}

TEST(MessageArguments, ReadFromArguments)
{
    Json::Value mixed(Json::objectValue);
    mixed["plain"] = "p";
    mixed["list"] = Json::Value(Json::arrayValue);
    Note n;
    EXPECT_TRUE(n.FromNetworkParms(mixed));
    EXPECT_TRUE(n.GetNamedParms().empty());
    EXPECT_EQ(n.GetJsonParms(), mixed);

    Json::Value array(Json::arrayValue);
    array.append("a");
    array.append(2);
    array.append(Json::Value(Json::objectValue));
    array.append(true);
    Note o;
    EXPECT_FALSE(o.FromNetworkParms(array)); // a nested element is refused, the others are read
    EXPECT_EQ(o.GetOrderedParms(), (std::vector<std::string>{"a", "2", "true"}));

    Note s;
    EXPECT_TRUE(s.FromNetworkParms(Json::Value(12)));
    EXPECT_EQ(s.GetStrParms(), "12");
    Note e;
    EXPECT_TRUE(e.FromNetworkParms(Json::Value(Json::objectValue)));
    EXPECT_TRUE(e.FromNetworkParms(Json::Value()));
    EXPECT_TRUE(e.GetJsonParms().isNull());
}

TEST(MessageCopy, CopiesEveryField)
{
    Note m;
    m.SetParameter(PARAM_NAME, "x");
    m.SetIsReply(true);
    m.SetRawMessage("raw");
    m.AddParameter("k", "v");
    Note c(m);
    EXPECT_STREQ(c.GetParameter(PARAM_NAME), "x");
    EXPECT_TRUE(c.GetIsReply());
    EXPECT_EQ(c.GetRawMessage(), "raw");
    EXPECT_EQ(c.GetNamedParms().at("k"), "v");
    auto fresh = m.MakeInstance();
    EXPECT_STREQ(fresh->CommandName(), "note");
    EXPECT_EQ(fresh->ParameterCount(), 0u);
}

TEST(MessageMapTest, FindAndInsert)
{
    MessageSignal getSignal, setSignal, other;
    MessageMap map;
    map.Insert(MessageMapEntry("SET", &setSignal, [] { return std::make_unique<Note>(); }));
    map.Insert(MessageMapEntry("get", &getSignal, nullptr));
    EXPECT_EQ(map.Find("set").Signal(), &setSignal);
    EXPECT_EQ(map.Find("@GET").Signal(), &getSignal);
    EXPECT_TRUE(map.Find("get ").IsEmpty());
    EXPECT_TRUE(map.Find("@@get").IsEmpty());
    EXPECT_TRUE(map.Find(nullptr).IsEmpty());
    EXPECT_EQ(map.Find("nothing").Creator(), nullptr);
    map.Insert(MessageMapEntry("set", &other, nullptr));
    EXPECT_EQ(map.Find("set").Signal(), &other);
    EXPECT_EQ(map.Find("set").Creator(), nullptr);
    const auto entries = map.Entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Word(), "get");
    EXPECT_EQ(entries[1].Word(), "set");
}

namespace {

class Combiner : public ICombineMessageSignalMaps {
public:
    void CombineMessageSignalMap(const MessageMapEntry& entry) override { CombineEntry(combined, entry); }
    MessageMap combined;
};

} // namespace

TEST(MessageMapTest, FirstServiceToRegisterAWordKeepsIt)
{
    MessageSignal first, second;
    MessageMap a, b;
    a.Insert(MessageMapEntry("get", &first, nullptr));
    b.Insert(MessageMapEntry("get", &second, nullptr));
    b.Insert(MessageMapEntry("poll", &second, nullptr));
    Combiner driver;
    GiveEntriesTo(a, &driver);
    GiveEntriesTo(b, &driver);
    GiveEntriesTo(b, nullptr);
    EXPECT_EQ(driver.combined.Find("get").Signal(), &first);
    EXPECT_EQ(driver.combined.Find("poll").Signal(), &second);

    int delivered = 0;
    first.Connect([&](MessageSignalData& data) { delivered += data.IsReliableTransport() ? 1 : 100; });
    MessageSignalData data(nullptr, nullptr, true, "", std::make_unique<Note>());
    driver.combined.Find("@get").Signal()->Emit(data);
    EXPECT_EQ(delivered, 1);
}

namespace {

int g_destroyed = 0;
class Counted : public Note {
public:
    ~Counted() override { ++g_destroyed; }
};

} // namespace

TEST(MessageSignalDataTest, OwnsAndReplacesItsMessage)
{
    g_destroyed = 0;
    {
        int source = 0;
        MessageSignalData data(&source, nullptr, false, "ignored", std::make_unique<Counted>());
        EXPECT_EQ(data.Source(), &source);
        EXPECT_FALSE(data.IsReliableTransport());
        EXPECT_EQ(data.ConnHandle(), nullptr);
        EXPECT_FALSE(data.Duplicate());
        data.SetDuplicate(true);
        EXPECT_TRUE(data.Duplicate());
        data.ReplaceCommand(std::make_unique<Counted>());
        EXPECT_EQ(g_destroyed, 1);
        EXPECT_STREQ(data.Command()->CommandName(), "note");
    }
    EXPECT_EQ(g_destroyed, 2);
}

TEST(MessageFactoryTest, KnowsTheWordsOfThisLibrary)
{
    const char* words[] = {"get",  "set", "subscribe", "unsubscribe", "publish", "subscribepoll", "unsubscribepoll",
                           "poll", "log", "sublog",    "unsublog"};
    for (const char* word : words) {
        auto message = MessageFactory::Instance().Create(word);
        ASSERT_NE(message, nullptr) << word;
        EXPECT_STREQ(message->CommandName(), word);
        EXPECT_STREQ(message->MakeInstance()->CommandName(), word);
    }
    EXPECT_EQ(MessageFactory::Instance().Create("GET"), nullptr);
    EXPECT_EQ(MessageFactory::Instance().Create("@get"), nullptr);
    EXPECT_EQ(MessageFactory::Instance().Create("nothing"), nullptr);
    EXPECT_FALSE(MessageFactory::Instance().Register("get", [] { return std::make_unique<Note>(); }));
    EXPECT_STREQ(MessageFactory::Instance().Create("get")->CommandName(), "get");
}

// The socket reads each line's header (and checks its JSON) before the router hands the rest on;
// a message then takes what was read instead of reading it again. Whatever the body, the outcome
// is the one of reading the rebuilt text afresh: the same result, error and parameters, and the
// same line written back.
TEST(MessageBody, AReceivedLineReadsAsItsTextWould)
{
    const struct {
        const char* line;
        bool handedOn; // the socket's header read accepts it
    } cases[] = {
        {"@poll {\"name\":\"g_meters\",\"targets\":[{\"path\":\"/Meters/Input Level\",\"value\":-12.5},"
         "{\"path\":\"/Amplifier/Mains Voltage\",\"value\":230}]}",
         true},
        {"[ctl][dev1] @poll {\"name\":\"g\",\"targets\":[]}\r", true},
        {"@poll {\"name\":\"g\",\"targets\":[{\"path\":\"/a\",\"value\":1.5e300}]}   ", true},
        {"@poll {\"name\":\"g\",\"name\":\"h\",\"targets\":[{\"path\":\"/a\",\"value\":\"x\"}]}", true},
        {"@poll {\"error\":\"no such group\"}", true},
        {"@poll {\"targets\":[]}", true},
        {"@poll [{\"name\":\"g\"}]", true},
        {"@poll \"g{x\"", true},
        {"@poll 5", true},
        {"@poll", true},
        {"@poll {\"name\":", false},
        {"12-ab09 publish {\"path\":\"/Meters/Input Level\",\"value\":-3.25,\"format\":\"variant\"}", true},
        {"publish {\"path\":\"/No/Such/Path\",\"value\":\"x\"}", true},
        {"publish [{\"path\":\"/a\",\"value\":1},{\"path\":\"/b\",\"value\":{\"x\":{\"value\":2}}}]", true},
        {"publish [1]", true},
        {"@publish {}", true},
        {"@get {\"path\":\"/a\",\"value\":1,\"format\":\"string\"}", true},
        {"subscribepoll {\"name\":\"n\",\"targets\":[\"/a\",\"/b\"]}", true},
        {"@subscribepoll {\"name\":\"n\",\"targets\":{\"a\":1}}", true},
        {"log {\"name\":\"x\"}", true},
        {"PUBLISH {}", false},
    };
    for (const auto& c : cases) {
        MessageForwardInfo header;
        ASSERT_EQ(header.ReadHeader(c.line), c.handedOn) << c.line;
        if (!c.handedOn)
            continue;
        const std::string word = header.GetCommand();
        std::string text = (header.IsReply() ? "@" : "") + word + " " + header.GetParamsText();
        const bool request = !header.IsReply();
        auto received = MessageFactory::Instance().Create(word);
        auto fresh = MessageFactory::Instance().Create(word);
        ASSERT_TRUE(received && fresh) << c.line;
        std::string receivedError;
        std::string freshError;
        const bool read = received->FromReceivedLine(request, header, text, receivedError);
        EXPECT_EQ(read, fresh->FromNetworkFormat(request, text, freshError)) << c.line;
        EXPECT_EQ(receivedError, freshError) << c.line;
        EXPECT_EQ(received->ToNetworkFormat(request), fresh->ToNetworkFormat(request)) << c.line;
        EXPECT_EQ(received->ToNetworkFormat(!request), fresh->ToNetworkFormat(!request)) << c.line;
        // Only while the call runs is the header the message's, and its tree is taken once: a
        // reader that reads the line twice gets the same body both times.
        if (read) {
            auto twice = std::make_unique<TwiceRead>();
            MessageForwardInfo again;
            ASSERT_TRUE(again.ReadHeader(c.line));
            std::string twiceError;
            EXPECT_TRUE(twice->FromReceivedLine(request, again, text, twiceError)) << c.line;
            EXPECT_EQ(twice->first, twice->second) << c.line;
        }
        std::string again;
        EXPECT_EQ(received->FromNetworkFormat(request, text, again), read) << c.line;
        EXPECT_EQ(again, freshError) << c.line;
    }
}
