// The "disco" line form (requests list names, replies carry typed values) and the store of this
// node's own disco values over a real storage tree.

#include "discovery/disco_messages.h"
#include "discovery/disco_reply_values.h"
#include "storage/jsonmodel.h"

#include <gtest/gtest.h>

#include <memory>

using Quenta::Disco;
using Quenta::DiscoReplyValues;

namespace {

// Reads the line as the given kind and writes it again the same way; "refused: <error>" when
// the reader refuses it.
std::string RoundTrip(bool request, const std::string& line)
{
    Disco disco;
    std::string error;
    if (!disco.FromNetworkFormat(request, line, error))
        return "refused: " + error;
    return disco.ToNetworkFormat(request);
}

TEST(DiscoLines, RequestsAndRepliesReadAndWriteBack)
{
    struct Case {
        bool request;
        const char* line;
        const char* written;
    };
    const Case cases[] = {
        {true, R"(disco {"params":[]})", R"(disco {"params":[]})"},
        {true, R"(disco {"params":["name","guid","nonsense",["x"],{"y":1},7],"replyport":4300})",
         R"(disco {"params":["guid","name"],"replyport":4300})"},
        // A requested "replyport" carries an empty value, written as null.
        {true, R"(disco {"params":["replyport"]})", R"(disco {"params":[],"replyport":null})"},
        // The forward header is split off (the driver keeps it apart).
        {true, R"([a][b] disco {"params":["port"]})", R"(disco {"params":["port"]})"},
        {true, R"(disco {"replyport":4300})", "refused: "},
        {true, R"(disco {"params":"name"})", "refused: "},
        {true, R"(disco {"params":)", "refused: Error while parsing json"},
        {false, R"(@disco {"port":"4197","devicelisttime":17,"locating":"true","name":"spk","dhcp":true})",
         R"(@disco {"devicelisttime":17,"dhcp":"true","locating":true,"name":"spk","port":4197})"},
        // Names that are no disco value, and values with no text form, are dropped.
        {false, R"(@disco {"params":["x"],"model":{"a":1},"version":[1],"label":null,"mode":"router"})",
         R"(@disco {"label":"","mode":"router"})"},
        {false, R"(@disco ["name"])", "refused: JSON parameters must be an object"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RoundTrip(c.request, c.line), c.written) << c.line;
}

TEST(DiscoLines, ADefaultRequestListsEveryNameOnce)
{
    Disco request;
    for (Quenta::Param name : Disco::RequestParameterNames())
        request.SetParameter(name, "");
    Json::Value body;
    std::string error;
    Disco read;
    ASSERT_TRUE(read.FromNetworkFormat(true, request.ToNetworkFormat(true), error));
    EXPECT_EQ(read.ParameterCount(), Disco::RequestParameterNames().size());
    EXPECT_EQ(read.ToNetworkFormat(true), request.ToNetworkFormat(true));
    EXPECT_EQ(request.ToNetworkFormat(true).find("replyport"), std::string::npos);
}

class DiscoValues : public ::testing::Test {
protected:
    std::shared_ptr<Quenta::JsonModel> storage = std::make_shared<Quenta::JsonModel>(std::string(R"({
      "version": {".kind": "param", ".type": "string", ".value": "2.1"},
      "configuration": {".kind": "obj", "device": {".kind": "obj",
        "name": {".kind": "param", ".type": "string", ".value": "spk-1"},
        "locating": {".kind": "param", ".type": "string", ".value": "TRUE"},
        "serialnumber": {".kind": "param", ".type": "int", ".value": 1234}}}})"));
    DiscoReplyValues values;

    Json::Value Get(const std::string& key, Quenta::Param parameter)
    {
        Json::Value value;
        if (!values.GetValue(key, parameter, value))
            return Json::Value("absent");
        return value;
    }
};

TEST_F(DiscoValues, AnswersFromTheStorageAndItsChanges)
{
    EXPECT_EQ(Get("lo", Quenta::PARAM_PROTOCOLVERSION), Json::Value("1.16.1.26")) << "even with nothing stored";
    values.SetStorage(storage);
    EXPECT_EQ(values.GetName(), "spk-1");
    EXPECT_EQ(Get("lo", Quenta::PARAM_DESCRIPTORVERSION), Json::Value("2.1"));
    EXPECT_EQ(Get("lo", Quenta::PARAM_SERIALNUMBER).asInt(), 1234);
    EXPECT_EQ(Get("lo", Quenta::PARAM_LOCATING), Json::Value(false)) << "only the exact text true";
    EXPECT_EQ(Get("lo", Quenta::PARAM_MODEL), Json::Value("absent"));
    EXPECT_EQ(values.GetGuid(), "");

    values.OnStorageChanged("/configuration/device/name", "renamed");
    values.OnStorageChanged("/configuration/other/guid", "g");
    values.OnStorageChanged("/configuration/device/locating", "true");
    EXPECT_EQ(values.GetName(), "renamed");
    EXPECT_EQ(values.GetGuid(), "");
    EXPECT_EQ(Get("lo", Quenta::PARAM_LOCATING), Json::Value(true));

    values.OnNetworkValueChanged("lo", "/configuration/network/interface/1/port", "4300x");
    values.OnNetworkValueChanged("eth0", "/configuration/network/interface/2/port", "none");
    values.OnNetworkValueChanged("lo", "/configuration/network/interface/1/ip", "127.0.0.1");
    EXPECT_EQ(Get("lo", Quenta::PARAM_PORT).asInt(), 4300);
    EXPECT_EQ(Get("eth0", Quenta::PARAM_PORT).asInt(), 0) << "no leading digits";
    EXPECT_EQ(Get("lo", Quenta::PARAM_IP), Json::Value("127.0.0.1"));
    EXPECT_EQ(Get("eth0", Quenta::PARAM_IP), Json::Value("absent"));
}

} // namespace
