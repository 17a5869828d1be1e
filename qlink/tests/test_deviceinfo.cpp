// DeviceInfo: reading disco replies member by member, the refusals and where they stop a read,
// the changed mark, the text form, and descriptions given as message parameters.

#include "messages/message_forward_info.h"
#include "messages/message_parameter.h"
#include "runtime_test_support.h"
#include "transport/deviceinfo.h"
#include "util/json_text.h"
#include "util/uuid_text.h"

#include <gtest/gtest.h>

#include <boost/uuid/uuid.hpp>

using qlinktest::LogRecorder;
using Quenta::DeviceInfo;
namespace asio = boost::asio;

namespace {

Json::Value Parse(const std::string& text)
{
    Json::Value value;
    EXPECT_TRUE(Quenta::ParseJsonText(text.data(), text.data() + text.size(), value)) << text;
    return value;
}

DeviceInfo Fresh()
{
    return DeviceInfo(boost::uuids::uuid{});
}

} // namespace

TEST(DeviceInfo, ADefaultRecordRendersItsDerivedTexts)
{
    DeviceInfo info = Fresh();
    info.BuildReplyText();
    EXPECT_EQ(info.replyText,
              "\"classname\":\"\",\"container\":\"\",\"descriptorversion\":\"\",\"devicestate\":\"\","
              "\"dhcp\":\"DHCP\",\"exclusions\":\"\",\"family\":\"\",\"fingerprint\":\"\",\"gateway\":\"0.0.0.0\","
              "\"guid\":\"00000000-0000-0000-0000-000000000000\",\"inclusions\":\"\",\"ip\":\"0.0.0.0\","
              "\"label\":\"\",\"locating\":false,\"location\":\"\",\"mac\":\"\",\"manufacturer\":\"\","
              "\"mode\":\"\",\"model\":\"\",\"name\":\"\",\"port\":0,\"protocolversion\":\"\","
              "\"serialnumber\":\"\",\"subnetmask\":\"0.0.0.0\",\"version\":\"\"");
    EXPECT_EQ(info.LogModuleName(), "DNFO");
}

TEST(DeviceInfo, ARecordMadeFromAnAddressKnowsOnlyThat)
{
    const DeviceInfo info(asio::ip::make_address("192.168.1.7"), 4197);
    EXPECT_EQ(info.values.ip, "192.168.1.7");
    EXPECT_EQ(info.values.port, 4197);
    EXPECT_EQ(info.ip, asio::ip::make_address("192.168.1.7"));
    EXPECT_EQ(info.guid, boost::uuids::uuid{});
    EXPECT_TRUE(info.subnetmask.is_unspecified());
}

TEST(DeviceInfo, ReadsEveryMemberOfAReply)
{
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({
        "classname": "speaker", "container": "c1", "descriptorversion": "7", "devicelisttime": "1700000000",
        "devicestate": "ok", "dhcp": "Static", "exclusions": "x", "family": "Odalin", "fingerprint": "ab12",
        "gateway": "192.168.1.1", "guid": "{0123ABCD-4567-89AB-CDEF-0123456789AB}", "inclusions": "one",
        "ip": "192.168.1.20", "label": "Left", "locating": "TRUE", "location": "Stage", "mac": "00-1A-2B-3C-4D-5E",
        "manufacturer": "Tavrin", "mode": "router", "model": "O12", "name": "Main L", "port": "4197",
        "protocolversion": "1.8.0.0", "replyport": 4300, "serialnumber": "SN1", "subnetmask": "255.255.255.0",
        "version": "2.1", "unknownkey": "ignored"})")));
    const auto& v = info.values;
    EXPECT_EQ(v.classname, "speaker");
    EXPECT_EQ(v.devicelisttime, 1700000000);
    EXPECT_FALSE(v.dhcp);
    EXPECT_TRUE(v.locating);
    EXPECT_EQ(v.mac, "00-1A-2B-3C-4D-5E") << "stored as received";
    EXPECT_EQ(v.port, 4197);
    EXPECT_EQ(v.replyport, 4300) << "a JSON number reads as its text";
    EXPECT_EQ(v.guid, "0123abcd-4567-89ab-cdef-0123456789ab");
    EXPECT_EQ(v.ip, "192.168.1.20");
    EXPECT_EQ(v.gateway, "192.168.1.1");
    EXPECT_EQ(v.subnetmask, "255.255.255.0");
    EXPECT_EQ(v.mode, "router");
    EXPECT_FALSE(info.legacyProtocol);
    EXPECT_TRUE(info.changed);
    EXPECT_NE(info.replyText.find("\"name\":\"Main L\""), std::string::npos);
    EXPECT_NE(info.replyText.find("\"dhcp\":\"Static\""), std::string::npos);
}

TEST(DeviceInfo, ParametersOfOtherMessagesAreLoggedAndIgnored)
{
    LogRecorder log(Quenta::LogLevel::Warning);
    DeviceInfo info = Fresh();
    EXPECT_TRUE(info.ReadDiscoReply(Parse(R"({"code":"1","state":"x","time":"5","name":"n","notaparam":"y"})")));
    EXPECT_EQ(log.Count("DNFO QN5908W Unknown disco parameter"), 3u);
    EXPECT_TRUE(log.Has("QN5908W Unknown disco parameter (code)"));
    EXPECT_FALSE(log.Has("notaparam"));
    EXPECT_EQ(info.values.name, "n");
}

TEST(DeviceInfo, ArrayAndObjectValuesAreSkippedNotFatal)
{
    LogRecorder log(Quenta::LogLevel::Warning);
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(
        Parse(R"({"classname":["a","b"],"label":{"x":1},"name":"kept","version":"3","other":[1]})")));
    EXPECT_EQ(info.values.classname, "");
    EXPECT_EQ(info.values.label, "");
    EXPECT_EQ(info.values.name, "kept");
    EXPECT_EQ(info.values.version, "3");
    EXPECT_EQ(log.Count("QN5909W Disco parameter without a text value skipped"), 2u);
}

TEST(DeviceInfo, RefusedValuesEndTheRead)
{
    struct Case {
        const char* reply;
        const char* log; // "" when the refusal is silent
    };
    const Case cases[] = {
        {R"({"name":"a&b"})", "QN5906W Invalid device name (a&b)"},
        {R"({"port":"0"})", ""},
        {R"({"port":"70000"})", ""},
        {R"({"port":"-4"})", ""},
        {R"({"port":"abc"})", ""},
        {R"({"replyport":"65536"})", ""},
        {R"({"protocolversion":"1.8"})", "QN5907W Invalid protocol version (1.8)"},
        {R"({"protocolversion":"1.8.0.0.1"})", "QN5907W Invalid protocol version"},
        {R"({"protocolversion":"1.a.0.0"})", "QN5907W Invalid protocol version"},
        {R"({"guid":"0123ABCD-4567-89AB-CDEF0123456789AB"})", "QN5905W Invalid GUID in disco reply"},
        {R"({"guid":"xyz"})", "QN5905W Invalid GUID in disco reply (xyz)"},
        {R"({"ip":""})", "QN5900I Invalid IP in disco reply"},
        {R"({"ip":"300.1.1.1"})", "QN5900I Invalid IP in disco reply (300.1.1.1)"},
        {R"({"gateway":"nope"})", "QN5902I Invalid gateway in disco reply (nope)"},
        {R"({"subnetmask":"1.2.3"})", "QN5901I Invalid subnetmask in disco reply (1.2.3)"},
        {R"({"devicelisttime":"soon"})", "QN5903W Invalid argument for device list time (soon)"},
        {R"({"devicelisttime":"99999999999999999999"})", "QN5904W Device list time out of range for time_t"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        LogRecorder log(Quenta::LogLevel::Debug);
        DeviceInfo info = Fresh();
        EXPECT_FALSE(info.ReadDiscoReply(Parse(c.reply)));
        EXPECT_TRUE(info.replyText.empty()) << "no text is built for a refused reply";
        if (*c.log)
            EXPECT_TRUE(log.Has(c.log));
        else
            EXPECT_EQ(log.Count("DNFO"), 0u);
    }
}

TEST(DeviceInfo, AnAmpersandInTheNameStopsTheMembersAfterIt)
{
    DeviceInfo info = Fresh();
    EXPECT_FALSE(info.ReadDiscoReply(Parse(R"({"classname":"c","name":"x&y","port":"5","protocolversion":"1.0.0.0",
                                              "replyport":"6","serialnumber":"s","subnetmask":"255.0.0.0",
                                              "version":"v"})")));
    EXPECT_EQ(info.values.classname, "c");
    EXPECT_EQ(info.values.name, "x&y") << "the refused text itself stays";
    EXPECT_EQ(info.values.port, 0);
    EXPECT_EQ(info.values.protocolversion, "");
    EXPECT_EQ(info.values.replyport, 0);
    EXPECT_EQ(info.values.serialnumber, "");
    EXPECT_TRUE(info.subnetmask.is_unspecified());
    EXPECT_EQ(info.values.version, "");
}

TEST(DeviceInfo, ARefusedAddressBecomesTheZeroAddress)
{
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"ip":"10.0.0.5","gateway":"10.0.0.1"})")));
    EXPECT_FALSE(info.ReadDiscoReply(Parse(R"({"ip":""})")));
    EXPECT_EQ(info.ip, asio::ip::make_address("0.0.0.0"));
    // An empty gateway or mask is accepted and keeps the earlier value.
    EXPECT_TRUE(info.ReadDiscoReply(Parse(R"({"gateway":"","subnetmask":""})")));
    EXPECT_EQ(info.gateway, asio::ip::make_address("10.0.0.1"));
}

TEST(DeviceInfo, AddressesMayBeIpv6WithAZone)
{
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"ip":"fe80::1%1","gateway":"::1"})")));
    EXPECT_TRUE(info.ip.is_v6());
    EXPECT_EQ(info.ip.to_v6().scope_id(), 1u);
    EXPECT_EQ(info.values.gateway, "::1");
}

TEST(DeviceInfo, ReadingFlagsAndWords)
{
    struct Case {
        const char* reply;
        bool dhcp;
        bool locating;
    };
    const Case cases[] = {
        {R"({"dhcp":0})", true, false},         {R"({"dhcp":1})", false, false},
        {R"({"dhcp":"DHCP"})", true, false},    {R"({"dhcp":"false"})", false, false},
        {R"({"dhcp":true})", true, false},      {R"({"locating":"True"})", true, true},
        {R"({"locating":"yes"})", true, false}, {R"({"locating":true})", true, true},
    };
    for (const Case& c : cases) {
        DeviceInfo info = Fresh();
        ASSERT_TRUE(info.ReadDiscoReply(Parse(c.reply))) << c.reply;
        EXPECT_EQ(info.values.dhcp, c.dhcp) << c.reply;
        EXPECT_EQ(info.values.locating, c.locating) << c.reply;
    }
    // A word that is neither leaves the earlier setting.
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"dhcp":"static"})")));
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"dhcp":"yes"})")));
    EXPECT_FALSE(info.values.dhcp);
}

TEST(DeviceInfo, TheRedundantWordFollowsTheLatestInclusions)
{
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"inclusions":"alpha|redundant|beta"})")));
    EXPECT_TRUE(info.values.redundant);
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"inclusions":"alpha|redundants"})")));
    EXPECT_FALSE(info.values.redundant);
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"inclusions":"redundant"})")));
    EXPECT_TRUE(info.values.redundant);
}

TEST(DeviceInfo, LegacyProtocolBelowOnePointEight)
{
    const std::pair<const char*, bool> cases[] = {
        {"1.7.0.3", true}, {"0.9.9.9", true}, {"1.8.0.0", false}, {"2.0.0.0", false}, {"01.07.0.0", true},
    };
    for (const auto& [version, legacy] : cases) {
        DeviceInfo info = Fresh();
        ASSERT_TRUE(info.ReadDiscoReply(Parse(std::string("{\"protocolversion\":\"") + version + "\"}")));
        EXPECT_EQ(info.legacyProtocol, legacy) << version;
    }
    // A very long version text is read without trouble.
    DeviceInfo info = Fresh();
    const std::string digits(100000, '9');
    EXPECT_TRUE(info.ReadDiscoReply(Parse("{\"protocolversion\":\"" + digits + ".1.1.1\"}")));
    EXPECT_FALSE(info.legacyProtocol);
}

TEST(DeviceInfo, ChangedFollowsTheDescriptionAndTheMacRule)
{
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"mac":"aa","ip":"10.0.0.1","name":"n"})")));
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"mac":"aa","ip":"10.0.0.1","name":"n"})")));
    EXPECT_FALSE(info.changed) << "the same reply again";
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"mac":"bb"})")));
    EXPECT_FALSE(info.changed) << "a MAC alone does not count";
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"mac":"cc","ip":"10.0.0.2"})")));
    EXPECT_FALSE(info.changed) << "while the MAC differs, the network members are not compared";
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"ip":"10.0.0.3"})")));
    EXPECT_TRUE(info.changed) << "the same MAC and another address";
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"guid":"00112233445566778899aabbccddeeff","devicelisttime":"5"})")));
    EXPECT_FALSE(info.changed) << "the GUID and the list time never count";
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"replyport":"4300"})")));
    EXPECT_TRUE(info.changed);
}

TEST(DeviceInfo, ARepliesThatIsNoObjectChangesNothing)
{
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(Parse(R"({"name":"n"})")));
    const std::string text = info.replyText;
    EXPECT_FALSE(info.ReadDiscoReply(Parse(R"([{"name":"m"}])")));
    EXPECT_FALSE(info.ReadDiscoReply(Parse(R"("name")")));
    EXPECT_EQ(info.values.name, "n");
    EXPECT_EQ(info.replyText, text);
}

TEST(DeviceInfo, ReadsTheParametersOfAReceivedLine)
{
    Quenta::MessageForwardInfo header;
    ASSERT_FALSE(header.PullHeader("@disco {\"name\":\"Sub 1\",\"ip\":\"10.2.3.4\",\"port\":\"4197\"}\n").empty());
    DeviceInfo info = Fresh();
    ASSERT_TRUE(info.ReadDiscoReply(header));
    EXPECT_EQ(info.values.name, "Sub 1");
    EXPECT_EQ(info.values.ip, "10.2.3.4");
}

TEST(DeviceInfo, TextsAreEscapedAsJsonStrings)
{
    DeviceInfo info = Fresh();
    info.values.name = "a\"b\\c\nd\x01 é";
    info.values.port = 4197; // port 0 and an empty protocol version are refused on reading
    info.values.protocolversion = "2.0.0.0";
    info.BuildReplyText();
    EXPECT_NE(info.replyText.find(R"("name":"a\"b\\c\nd\u0001 é")"), std::string::npos) << info.replyText;
    // The members read back as the same texts.
    DeviceInfo back = Fresh();
    ASSERT_TRUE(back.ReadDiscoReply(Parse("{" + info.replyText + "}")));
    EXPECT_EQ(back.values.name, info.values.name);
    EXPECT_EQ(back.replyText, info.replyText);
}

TEST(DeviceInfo, ReadingADescriptionGivenAsMessageParameters)
{
    using Quenta::MessageParameter;
    DeviceInfo info = Fresh();
    const std::vector<MessageParameter> parameters = {
        MessageParameter(Quenta::PARAM_NAME, "Fill 3"),
        MessageParameter(Quenta::PARAM_IP, "10.9.8.7"),
        MessageParameter(Quenta::PARAM_PORT, "70001"), // no range test: cut to 16 bits
        MessageParameter(Quenta::PARAM_DHCP, "yes"),
        MessageParameter(Quenta::PARAM_LOCATING, "TRUE"),
        MessageParameter(Quenta::PARAM_GUID, "00112233445566778899aabbccddeeff"),
        MessageParameter(Quenta::PARAM_INCLUSIONS, "redundant"),
        MessageParameter(Quenta::PARAM_GATEWAY, "bad"),
        MessageParameter(Quenta::PARAM_DEVICELISTTIME, "12abc"),
    };
    ASSERT_TRUE(info.ReadParameters(parameters));
    EXPECT_EQ(info.values.name, "Fill 3");
    EXPECT_EQ(info.values.ip, "10.9.8.7");
    EXPECT_EQ(info.values.port, static_cast<uint16_t>(70001));
    EXPECT_FALSE(info.values.dhcp);
    EXPECT_FALSE(info.values.locating) << "only the exact word true";
    EXPECT_EQ(info.guid, boost::uuids::uuid{}) << "the GUID is not taken from parameters";
    EXPECT_FALSE(info.values.redundant);
    EXPECT_TRUE(info.gateway.is_unspecified());
    EXPECT_EQ(info.values.devicelisttime, 12);
    EXPECT_FALSE(info.replyText.empty());

    DeviceInfo noName = Fresh();
    EXPECT_FALSE(
        noName.ReadParameters({MessageParameter(Quenta::PARAM_IP, "10.0.0.1"), MessageParameter(Quenta::PARAM_NAME, ""),
                               MessageParameter(Quenta::PARAM_MODEL, "after")}));
    EXPECT_EQ(noName.values.model, "") << "an empty name ends the read";
    DeviceInfo noAddress = Fresh();
    EXPECT_FALSE(noAddress.ReadParameters({MessageParameter(Quenta::PARAM_NAME, "x")}));
    EXPECT_TRUE(noAddress.replyText.empty());
}

TEST(UuidText, AcceptsTheFourSpellingsOfOneGuid)
{
    boost::uuids::uuid expected{};
    ASSERT_TRUE(Quenta::ParseUuidText("0123abcd-4567-89ab-cdef-0123456789ab", expected));
    for (const char* text : {"0123ABCD-4567-89AB-CDEF-0123456789AB", "{0123abcd-4567-89ab-cdef-0123456789ab}",
                             "0123abcd456789abcdef0123456789ab", "{0123ABCD456789ABCDEF0123456789AB}"}) {
        boost::uuids::uuid id{};
        ASSERT_TRUE(Quenta::ParseUuidText(text, id)) << text;
        EXPECT_EQ(id, expected) << text;
    }
    for (const char* text : {"", "{}", "0123abcd-456789ab-cdef-0123456789ab", "0123abcd-4567-89ab-cdef-0123456789a",
                             "0123abcd-4567-89ab-cdef-0123456789abc", "{0123abcd456789abcdef0123456789ab",
                             "0123abcg456789abcdef0123456789ab", "0123abcd-4567-89ab-cdef+0123456789ab"}) {
        boost::uuids::uuid id = expected;
        EXPECT_FALSE(Quenta::ParseUuidText(text, id)) << text;
        EXPECT_EQ(id, expected) << "unchanged on refusal";
    }
    EXPECT_EQ(Quenta::UuidText(expected), "0123abcd-4567-89ab-cdef-0123456789ab");
}
