#include "messages/deviceidentity.h"
#include "messages/discovery_messages.h"
#include "messages/message_factory.h"
#include "messages/security_messages.h"
#include "transport/devicenetstate.h"
#include "transport/discoverygroup.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

using namespace Quenta;

TEST(DiscoveryMessages, FreshMessagesWriteEmptyBodies)
{
    Identify identify;
    EXPECT_EQ(identify.ToNetworkFormat(true), "identify {}");
    EXPECT_EQ(identify.ToNetworkFormat(false), "@identify {}");
    EXPECT_EQ(identify.Build(true), "identify {}\n");
    EXPECT_EQ(Locate().ToNetworkFormat(true), "locate {}");
    EXPECT_EQ(SendDiscoMsg().ToNetworkFormat(true), "senddisco {}");
    EXPECT_EQ(ListDiscovered().ToNetworkFormat(true), "list {\"command\":\"command\"}")
        << "the command is always written, whatever it holds";
}

TEST(DiscoveryMessages, IdentifyWritesSetMembersInKeyOrder)
{
    Identify identify;
    identify.SetParameter(PARAM_PORT, "4197");
    identify.SetParameter(PARAM_GUID, "a1");
    identify.SetParameter(PARAM_NAME, "name"); // its own name: unset
    identify.SetParameter(PARAM_MAC, "");      // empty: unset
    EXPECT_EQ(identify.ToNetworkFormat(true), R"(identify {"guid":"a1","port":4197})");
}

TEST(DiscoveryMessages, PortAndTimeoutConversions)
{
    struct Case {
        const char* text;
        const char* member; // JSON member text, or nullptr when left out
    };
    const Case ports[] = {
        {"4197", "\"port\":4197"}, {"+80", "\"port\":80"}, {"-1", "\"port\":65535"}, {"65535", "\"port\":65535"},
        {"65536", nullptr},        {"12a", nullptr},       {"abc", nullptr},         {"-", nullptr},
        {"0", "\"port\":0"}};
    for (const auto& c : ports) {
        Identify identify;
        identify.SetParameter(PARAM_PORT, c.text);
        const std::string line = identify.ToNetworkFormat(true);
        if (c.member) {
            EXPECT_EQ(line, std::string("identify {") + c.member + "}") << c.text;
        } else {
            EXPECT_EQ(line, "identify {}") << c.text;
        }
    }
    const Case timeouts[] = {{"30", "\"timeout\":30"}, {"-5", nullptr},
                             {"+7", "\"timeout\":7"},  {"2147483647", "\"timeout\":2147483647"},
                             {"2147483648", nullptr},  {"3s", nullptr}};
    for (const auto& c : timeouts) {
        Locate locate;
        locate.SetParameter(PARAM_TIMEOUT, c.text);
        const std::string line = locate.ToNetworkFormat(false);
        if (c.member) {
            EXPECT_EQ(line, std::string("@locate {") + c.member + "}") << c.text;
        } else {
            EXPECT_EQ(line, "@locate {}") << c.text;
        }
    }
}

TEST(DiscoveryMessages, SendDiscoLeavesOutServiceLikeTexts)
{
    SendDiscoMsg msg;
    msg.SetParameter(PARAM_SERVICE, "services");
    EXPECT_EQ(msg.ToNetworkFormat(true), "senddisco {}");
    msg.SetParameter(PARAM_SERVICE, "dante");
    EXPECT_EQ(msg.ToNetworkFormat(true), R"(senddisco {"service":"dante"})");
    ListDiscovered list;
    list.SetParameter(PARAM_COMMAND, "discovered");
    EXPECT_EQ(list.ToNetworkFormat(true), R"(list {"command":"discovered"})");
}

TEST(DiscoveryMessages, ReadingTakesOnlyUsableMembers)
{
    Identify identify;
    std::string error;
    ASSERT_TRUE(identify.FromNetworkFormat(true, R"(identify {"guid":"","port":4197,"mac":5,"name":"spk"})", error));
    EXPECT_STREQ(identify.GetParameter(PARAM_GUID), "guid") << "an empty text leaves the placeholder";
    EXPECT_STREQ(identify.GetParameter(PARAM_PORT), "4197");
    EXPECT_STREQ(identify.GetParameter(PARAM_MAC), "mac");
    EXPECT_STREQ(identify.GetParameter(PARAM_NAME), "spk");

    const char* ignored[] = {R"(locate {"port":1.5,"timeout":true})", R"(locate {"port":18446744073709551615})",
                             R"(locate {"port":[1]})", "locate [1,2]", "locate"};
    for (const char* line : ignored) {
        Locate locate;
        ASSERT_TRUE(locate.FromNetworkFormat(true, line, error)) << line;
        EXPECT_STREQ(locate.GetParameter(PARAM_PORT), "port") << line;
        EXPECT_STREQ(locate.GetParameter(PARAM_TIMEOUT), "timeout") << line;
    }
    Locate locate;
    ASSERT_TRUE(locate.FromNetworkFormat(true, R"(@locate {"port":"80","timeout":-3})", error));
    EXPECT_STREQ(locate.GetParameter(PARAM_PORT), "80");
    EXPECT_STREQ(locate.GetParameter(PARAM_TIMEOUT), "-3");
    EXPECT_EQ(locate.ToNetworkFormat(true), R"(locate {"port":80})");

    Identify broken;
    error.clear();
    EXPECT_FALSE(broken.FromNetworkFormat(true, R"(identify {"guid":)", error));
    EXPECT_FALSE(error.empty());
    EXPECT_STREQ(broken.GetParameter(PARAM_GUID), "guid");
}

TEST(DiscoveryMessages, FillRecordsAndRoundTripThroughTheFactory)
{
    DeviceIdentity identity;
    identity.guid = "0f0e";
    identity.mac = "00:11:22:33:44:55";
    identity.name = "left";
    identity.address = boost::asio::ip::make_address("fe80::1");
    identity.port = 0;
    Identify identify;
    identify.FillIdentity(identity, true);
    EXPECT_TRUE(identify.GetIsReply());
    const std::string line = identify.ToNetworkFormat(false);
    EXPECT_EQ(line, R"(@identify {"guid":"0f0e","ip":"fe80::1","mac":"00:11:22:33:44:55","name":"left","port":0})");

    auto created = MessageFactory::Instance().Create("identify");
    ASSERT_TRUE(created);
    EXPECT_STREQ(created->CommandName(), "identify");
    std::string error;
    ASSERT_TRUE(created->FromNetworkFormat(true, line, error));
    EXPECT_EQ(created->ToNetworkFormat(false), line);

    Locate locate;
    LocateInfo info;
    info.guid = "g";
    info.timeout = "30";
    locate.FillLocate(info, false);
    info.timeout.clear();
    locate.FillLocate(info, false);
    EXPECT_EQ(locate.ToNetworkFormat(true), R"(locate {"guid":"g","timeout":30})")
        << "an empty timeout keeps the earlier one";
    for (const char* word : {"senddisco", "locate", "authenticate", "starttls", "setverificationcode"}) {
        auto made = MessageFactory::Instance().Create(word);
        ASSERT_TRUE(made) << word;
        EXPECT_STREQ(made->CommandName(), word);
    }
}

TEST(SecurityMessages, ExactTexts)
{
    EXPECT_EQ(StartTLS().ToNetworkFormat(true), "starttls {}");
    EXPECT_EQ(StartTLS().ToNetworkFormat(false), "@starttls {}");
    EXPECT_EQ(Authenticate().ToNetworkFormat(false), "@authenticate {}");
    EXPECT_EQ(SetVerificationCode().ToNetworkFormat(false), "@setverificationcode {}");
    EXPECT_EQ(SetVerificationCode().ToNetworkFormat(true), R"(setverificationcode {"new":null})");

    SetVerificationCode change;
    change.SetParameter(PARAM_NEW, "bmV3");
    change.SetParameter(PARAM_CURRENT, "Y3Vy");
    change.SetParameter(PARAM_ERROR, "ignored in a request");
    EXPECT_EQ(change.ToNetworkFormat(true), R"(setverificationcode {"current":"Y3Vy","new":"bmV3"})");
    EXPECT_EQ(change.ToNetworkFormat(false), R"(@setverificationcode {"error":"ignored in a request"})");

    Authenticate auth;
    auth.SetParameter(PARAM_ERROR, "Authentication failed");
    auth.SetParameter(PARAM_CODE, "QUJD");
    EXPECT_EQ(auth.ToNetworkFormat(true), R"(authenticate {"code":"QUJD","error":"Authentication failed"})");
    StartTLS tls;
    tls.SetParameter(PARAM_ERROR, "No certificate");
    EXPECT_EQ(tls.ToNetworkFormat(false), R"(@starttls {"error":"No certificate"})");
}

TEST(SecurityMessages, ReadingTakesNonEmptyStringsOnly)
{
    struct Case {
        const char* line;
        const char* code;
    };
    const Case cases[] = {
        {R"(authenticate {"code":12})", "code"},   {R"(authenticate {"code":""})", "code"},
        {R"(authenticate {"code":null})", "code"}, {R"(authenticate {"code":"QUJD"})", "QUJD"},
        {R"(authenticate {"other":"x"})", "code"}, {"authenticate", "code"},
    };
    for (const auto& c : cases) {
        Authenticate auth;
        std::string error;
        ASSERT_TRUE(auth.FromNetworkFormat(true, c.line, error)) << c.line;
        EXPECT_STREQ(auth.GetParameter(PARAM_CODE), c.code) << c.line;
    }
    SetVerificationCode change;
    std::string error;
    ASSERT_TRUE(change.FromNetworkFormat(true, R"(setverificationcode {"current":"YQ==","new":null})", error));
    EXPECT_EQ(change.GetParamValue(PARAM_CURRENT), "YQ==");
    EXPECT_EQ(change.GetParamValue(PARAM_NEW), "");
    EXPECT_FALSE(change.FromNetworkFormat(true, R"(setverificationcode {"current":)", error));
    StartTLS tls;
    EXPECT_FALSE(tls.FromNetworkFormat(false, "@starttls {broken", error));
}

TEST(HostNetwork, StateNamesAndDiscoveryGroup)
{
    EXPECT_STREQ(DeviceNetStateNames.at(NetStateNew), "New");
    EXPECT_STREQ(DeviceNetStateNames.at(NetStateConnected), "Connected");
    EXPECT_STREQ(DeviceNetStateNames.at(NetStateDisconnected), "Disconnected");
    EXPECT_STREQ(DeviceNetStateNames.at(NetStateLost), "Lost");
    EXPECT_STREQ(DeviceNetStateNames.at(NetStateUnresponsive), "Unresponsive");
    EXPECT_STREQ(DeviceNetStateNames.at(NetStateConnecting), "Connecting");
    for (auto unnamed : {NetStateNone, NetStateDiscoUpdate, NetStateDescriptorWanted})
        EXPECT_EQ(DeviceNetStateNames.count(unnamed), 0u);
    EXPECT_EQ(IPv6DiscoveryGroup().to_string(), "ff12::1");
    EXPECT_TRUE(IPv6DiscoveryGroup().is_multicast());
    EXPECT_EQ(&IPv6DiscoveryGroup(), &IPv6DiscoveryGroup());
}
