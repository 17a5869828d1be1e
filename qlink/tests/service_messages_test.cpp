#include "log_capture.h"
#include "messages/device_state_messages.h"
#include "messages/exec_messages.h"
#include "messages/list_messages.h"
#include "messages/message_factory.h"
#include "storage/logrow.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

using namespace Quenta;

namespace {

// Reads a received line into the factory's class for its word, as the driver does.
std::unique_ptr<Message> Read(const std::string& line, std::string* error = nullptr)
{
    const bool reply = line[0] == '@';
    const std::string word = line.substr(reply ? 1 : 0, line.find_first_of(" ") - (reply ? 1 : 0));
    auto message = MessageFactory::Instance().Create(word);
    if (!message)
        return nullptr;
    std::string failure;
    if (!message->FromNetworkFormat(!reply, line, failure)) {
        if (error)
            *error = failure;
        return nullptr;
    }
    message->SetIsReply(reply);
    return message;
}

} // namespace

TEST(ExecMessage, RequestsAndAnswersInEveryArgumentForm)
{
    ExecCommand request;
    request.SetParameter(PARAM_PATH, "/");
    request.SetParameter(PARAM_COMMAND, "load");
    request.SetParameter(PARAM_REQUESTID, "7");
    request.SetParms(std::map<std::string, std::string>{{"name", "A"}});
    EXPECT_EQ(request.ToNetworkFormat(true),
              R"(exec {"arguments":{"name":"A"},"command":"load","path":"/","requestid":"7"})");

    ExecCommand answer;
    answer.SetParameter(PARAM_PATH, "/");
    answer.SetParameter(PARAM_COMMAND, "load");
    answer.SetParameter(PARAM_REQUESTID, "7");
    answer.SetParameter(PARAM_STATUS, "true");
    answer.SetParameter(PARAM_RESULT, "ok");
    EXPECT_EQ(answer.ToNetworkFormat(false),
              R"(@exec {"command":"load","path":"/","requestid":"7","result":"ok","status":"true"})");
    // A request never carries the answer's members; a structured result stays structured.
    EXPECT_EQ(answer.ToNetworkFormat(true), R"(exec {"command":"load","path":"/","requestid":"7"})");
    answer.SetParameter(PARAM_RESULT, R"({"gain":-3})");
    EXPECT_EQ(answer.ToNetworkFormat(false),
              R"(@exec {"command":"load","path":"/","requestid":"7","result":{"gain":-3},"status":"true"})");

    const struct {
        const char* line;
        size_t named, ordered;
        const char* text;
        const char* json;
    } cases[] = {
        {R"(exec {"command":"c","arguments":{"a":"1","b":2}})", 2, 0, "", ""},
        {R"(exec {"command":"c","arguments":["x",3,true]})", 0, 3, "", ""},
        {R"(exec {"command":"c","arguments":"plain"})", 0, 0, "plain", ""},
        {R"(exec {"command":"c","arguments":{"a":{"b":[1]}}})", 0, 0, "", R"({"a":{"b":[1]}})"},
        {R"(exec {"command":"c"})", 0, 0, "", ""},
    };
    for (const auto& c : cases) {
        auto message = Read(c.line);
        ASSERT_NE(message, nullptr) << c.line;
        EXPECT_EQ(message->GetNamedParms().size(), c.named) << c.line;
        EXPECT_EQ(message->GetOrderedParms().size(), c.ordered) << c.line;
        EXPECT_EQ(message->GetStrParms(), c.text) << c.line;
        const std::string json = message->GetJsonParms().isNull() ? "" : message->ToNetworkFormat(true);
        EXPECT_EQ(json.empty(), !*c.json) << c.line;
        EXPECT_NE(json.find(c.json), std::string::npos) << json;
    }
}

TEST(ExecMessage, AnswersAreReadWithTheirStatusResultAndError)
{
    LogCapture capture;
    auto answer = Read(R"(@exec {"command":"c","status":"true","result":[1,2],"error":"e","requestid":9})");
    ASSERT_NE(answer, nullptr);
    EXPECT_STREQ(answer->GetParameter(PARAM_STATUS), "true");
    EXPECT_STREQ(answer->GetParameter(PARAM_RESULT), "[1,2]");
    EXPECT_STREQ(answer->GetParameter(PARAM_ERROR), "e");
    EXPECT_EQ(answer->GetParameter(PARAM_REQUESTID), nullptr) << "only strings are taken";
    // The same members in a request are not the request's.
    auto request = Read(R"(exec {"command":"c","status":"true","result":"r","error":"e"})");
    ASSERT_NE(request, nullptr);
    EXPECT_EQ(request->GetParameter(PARAM_STATUS), nullptr);
    EXPECT_EQ(request->GetParameter(PARAM_RESULT), nullptr);
    EXPECT_EQ(request->GetParameter(PARAM_ERROR), nullptr);

    std::string error;
    EXPECT_EQ(Read(R"(exec {"command":)", &error), nullptr);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(Read(R"(exec [1,2])", &error), nullptr);
    EXPECT_EQ(error, Message::kBodyNotObject);
}

TEST(PlainAnswerMessages, WriteTheirParametersAsStrings)
{
    GetPreset preset;
    preset.SetParameter(PARAM_PATH, "");
    preset.SetParameter(PARAM_ISDIRTY, "false");
    EXPECT_EQ(preset.Build(false), "@getpresetinfo {\"isdirty\":\"false\",\"path\":\"\"}\n");
    EXPECT_EQ(GetPreset().Build(true), "getpresetinfo\n");
    GetDeviceState state;
    state.SetParameter(PARAM_DEVICESTATE, "devicestate");
    EXPECT_EQ(state.Build(false), "@getdevicestate {\"devicestate\":\"devicestate\"}\n");
    ErrorReply error;
    error.SetParameter(PARAM_MESSAGE, "Unrecognized list option.");
    EXPECT_EQ(error.Build(false), "@error {\"message\":\"Unrecognized list option.\"}\n");
    EXPECT_FALSE(error.SetParameter(PARAM_ERROR, "x"));
    cancelPutFile cancel;
    cancel.SetParameter(PARAM_ERROR, "disk full");
    EXPECT_EQ(cancel.Build(false), "@cancelputfile {\"error\":\"disk full\"}\n");
    for (const char* word : {"exec", "error", "getpresetinfo", "cancelputfile", "getdevicestate", "setip", "list"})
        EXPECT_TRUE(MessageFactory::Instance().Knows(word)) << word;
}

TEST(SetIpMessage, SettingsAreWrittenAfterTheirForm)
{
    const struct {
        NetworkSettings settings;
        bool request;
        const char* line;
    } cases[] = {
        {{"192.168.1.20", "255.255.255.0", "192.168.1.1", "00-1A-2b-3C-4d-5E", "", false, true},
         true,
         R"(setip {"dhcp":false,"gateway":"192.168.1.1","ipv4":"192.168.1.20","mac":"00:1a:2b:3c:4d:5e",)"
         R"("subnetmask":"255.255.255.0"})"},
        {{"fe80::1", "", "", "not a mac", "", true, true}, true, R"(setip {"dhcp":true,"ipv6":"fe80::1"})"},
        {{"no address", "", "", "", "", false, true}, true, R"(setip {"dhcp":false})"},
        {{"", "", "", "", "", false, false},
         false,
         R"(@setip {"dhcp":false,"error":"Unable to update network settings"})"},
        {{"", "", "", "", "Unknown MAC address", false, false},
         false,
         R"(@setip {"dhcp":false,"error":"Unknown MAC address"})"},
        // The error goes only into a failed reply.
        {{"", "", "", "", "Unknown MAC address", false, false}, true, R"(setip {"dhcp":false})"},
    };
    for (const auto& c : cases) {
        SetIP message;
        WriteNetworkSettings(c.settings, c.request, message);
        EXPECT_EQ(message.ToNetworkFormat(c.request), c.line);
    }
}

TEST(SetIpMessage, ReceivedSettingsAreReadIntoTheRecord)
{
    const struct {
        const char* line;
        NetworkSettings expected;
    } cases[] = {
        {R"(setip {"mac":"00-1A-2B-3C-4D-5E","ipv4":"10.0.0.2","ip":"10.9.9.9","dhcp":true,"gateway":"g",)"
         R"("subnetmask":"m"})",
         {"10.0.0.2", "m", "g", "00:1a:2b:3c:4d:5e", "", true, true}},
        {R"(setip {"ipv6":"::1","ip":"10.9.9.9","dhcp":"TRUE"})", {"::1", "", "", "", "", false, true}},
        {R"(setip {"ip":"10.9.9.9","mac":"zz"})", {"10.9.9.9", "", "", "", "", false, true}},
        {R"(@setip {"mac":"00:1a:2b:3c:4d:5e","error":"Unknown MAC address"})",
         {"", "", "", "00:1a:2b:3c:4d:5e", "", false, false}},
    };
    for (const auto& c : cases) {
        auto message = Read(c.line);
        ASSERT_NE(message, nullptr) << c.line;
        NetworkSettings read;
        read.error = "left over";
        ReadSetIpReply(*message, read);
        EXPECT_EQ(read.ip, c.expected.ip) << c.line;
        EXPECT_EQ(read.mac, c.expected.mac) << c.line;
        EXPECT_EQ(read.gateway, c.expected.gateway) << c.line;
        EXPECT_EQ(read.subnetmask, c.expected.subnetmask) << c.line;
        EXPECT_EQ(read.dhcp, c.expected.dhcp) << c.line;
        EXPECT_EQ(read.success, c.expected.success) << c.line;
        EXPECT_TRUE(read.error.empty()) << c.line;
    }
}

TEST(ListMessages, ListCommandNeedsANameAndKeepsItsText)
{
    std::string error;
    for (const char* line : {"list", "list {}", R"(list {"command":""})", R"(list {"command":5})"}) {
        EXPECT_EQ(Read(line, &error), nullptr) << line;
        EXPECT_EQ(error, "Missing list command name.") << line;
    }
    auto list = Read(R"(@list {"command":"publishers","error":"no","/a":"variant"})");
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->GetParameter(PARAM_COMMAND), "publishers");
    EXPECT_STREQ(list->GetParameter(PARAM_ERROR), "no");
    EXPECT_EQ(list->ToNetworkFormat(false), R"(@list {"/a":"variant","command":"publishers","error":"no"})");
    ListCommand fresh;
    fresh.SetParameter(PARAM_COMMAND, "presets");
    EXPECT_EQ(fresh.ToNetworkFormat(true), R"(list {"command":"presets"})");
}

TEST(ListMessages, DiscoveredEndpointsTravelWithTheirPortAsANumber)
{
    ListCommandDiscovered discovered;
    std::string error;
    ASSERT_TRUE(discovered.FromNetworkFormat(
        false,
        R"(@list {"command":"discovered","endpoints":[{"guid":"g1","port":4200,"nothing":"x","label":{"a":1},)"
        R"("NAME":"n"},{"dhcp":true},7]})",
        error))
        << error;
    ASSERT_EQ(discovered.endpoints.size(), 3u);
    ASSERT_EQ(discovered.endpoints[0].size(), 3u); // guid, name, port: in the class's order
    EXPECT_EQ(discovered.endpoints[0][0].ParameterName(), PARAM_GUID);
    EXPECT_EQ(discovered.endpoints[0][1].ParameterName(), PARAM_NAME);
    EXPECT_STREQ(discovered.endpoints[0][2].ParameterValue(0), "4200");
    EXPECT_STREQ(discovered.endpoints[1][0].ParameterValue(0), "true");
    EXPECT_TRUE(discovered.endpoints[2].empty());
    EXPECT_EQ(discovered.ToNetworkFormat(false), R"(@list {"command":"discovered","endpoints":[{"guid":"g1",)"
                                                 R"("name":"n","port":4200},{"dhcp":"true"},{}]})");
    EXPECT_EQ(ListCommandDiscovered().ToNetworkFormat(true), R"(list {"command":"discovered","endpoints":[]})");

    ListCommandDiscovered request;
    EXPECT_TRUE(request.FromNetworkFormat(true, R"(list {"command":"discovered","endpoints":5})", error));
    ListCommandDiscovered bad;
    EXPECT_FALSE(bad.FromNetworkFormat(false, R"(@list {"command":"discovered","endpoints":5})", error));
    EXPECT_EQ(error, "endpoints is not array");
    std::string many = R"(@list {"command":"discovered","endpoints":[)";
    for (size_t i = 0; i <= ListCommandDiscovered::kMaxEndpoints; ++i)
        many += i ? ",{}" : "{}";
    many += "]}";
    ListCommandDiscovered tooMany;
    EXPECT_FALSE(tooMany.FromNetworkFormat(false, many, error));
    EXPECT_TRUE(tooMany.endpoints.empty());
}

TEST(ListMessages, PublishersListEachPathWithItsFormats)
{
    ListPublishers list;
    EXPECT_EQ(list.ToNetworkFormat(false), R"(@list {"command":"publishers"})");
    list.AddPublisher("/a", "");
    list.AddPublisher("/b", "number");
    list.AddPublisher("/b", nullptr);
    list.AddPublisher(nullptr, "number");
    EXPECT_EQ(list.ToNetworkFormat(false),
              R"(@list {"/a":"variant","/b":["number","variant"],"command":"publishers"})");

    ListPublishers read;
    std::string error;
    ASSERT_TRUE(read.FromNetworkFormat(
        false, R"(@list {"command":"publishers","/a":null,"/b":["x",{},"y"],"/c":{},"/d":3})", error));
    EXPECT_EQ(read.publishers.size(), 3u);
    EXPECT_EQ(read.publishers["/a"], std::vector<std::string>{"variant"});
    EXPECT_EQ(read.publishers["/b"], (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(read.publishers["/d"], std::vector<std::string>{"3"});
    EXPECT_FALSE(read.FromNetworkFormat(false, R"(@list {"command":"discovered"})", error));
    EXPECT_EQ(error, "Missing list command name: publishers");
}

TEST(LogRowRecord, JsonFormRoundTrips)
{
    LOGROW row;
    row.seqno = 7;
    row.time = 42;
    row.priority = 3;
    row.category = "c";
    row.event = "e";
    EXPECT_EQ(row.to_json(), R"({"category":"c","event":"e","priority":3,"seqno":7,"time":42})");
    LOGROW back;
    ASSERT_TRUE(back.from_json(row.to_json()));
    EXPECT_EQ(back.to_json(), row.to_json());

    row.time = -5;
    EXPECT_NE(row.to_json().find("\"time\":18446744073709551611"), std::string::npos);
    ASSERT_TRUE(back.from_json(row.to_json()));
    EXPECT_EQ(back.time, -5);

    LOGROW moved(std::move(row));
    EXPECT_EQ(moved.category, "c");
    EXPECT_TRUE(row.category.empty());
    EXPECT_TRUE(row.event.empty());
}

TEST(LogRowRecord, ReadingIsTolerantInFrontAndStrictInside)
{
    LOGROW row;
    ASSERT_TRUE(row.from_json(R"(stored: {"seqno":5,"event":"x"})"));
    EXPECT_EQ(row.seqno, 5u);
    EXPECT_EQ(row.event, "x");
    ASSERT_TRUE(row.from_json("{}"));
    EXPECT_EQ(row.to_json(), R"({"category":"","event":"","priority":0,"seqno":0,"time":0})");

    row.seqno = 9;
    for (const char* bad : {"no object here", R"({"seqno":)", R"({"seqno":-1})", R"({"seqno":"5"})",
                            R"({"priority":4294967296})", R"({"time":1.5})", R"({"category":{}})", R"({"event":3})"})
        EXPECT_FALSE(row.from_json(bad)) << bad;
    EXPECT_EQ(row.seqno, 9u) << "a refused text leaves the row as it was";
}
