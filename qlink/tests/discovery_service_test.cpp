// The discovery service over real loopback sockets, with recording stand-ins for the driver and
// the device objects.

#include "discovery_test_support.h"

#include "discovery/disco_messages.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

// ---------------------------------------------------------------- reading port values

TEST(DiscoveryPortValue, AcceptsWholePortsAndNamesEveryRefusal)
{
    struct Case {
        Json::Value value;
        int port; // 0: refused
        const char* error;
    } cases[] = {
        {Json::Value(0), 0, "Port value out of range: 0.000000"},
        {Json::Value(70000), 0, "Port value out of range: 70000.000000"},
        {Json::Value(-1), 0, "Port value out of range: -1.000000"},
        {Json::Value(12.5), 0, "Non-integral port value: 12.500000"},
        {Json::Value(true), 0, "Invalid port value: true"},
        {Json::Value(Json::nullValue), 0, "Invalid port value: null"},
        {Json::Value(Json::arrayValue), 0, "Invalid port value: []"},
        {Json::Value(""), 0, "Invalid port value "},
        {Json::Value("abc"), 0, "Invalid port value abc"},
        {Json::Value("1e999"), 0, "Port value out of range 1e999"},
        {Json::Value("nan"), 0, "Non-integral port value: nan"},
        {Json::Value("4200"), 4200, ""},
        {Json::Value(" 4200"), 4200, ""},
        {Json::Value("+4200"), 4200, ""},
        {Json::Value("4200abc"), 4200, ""},
        {Json::Value("0x1068"), 4200, ""},
        {Json::Value(4200.0), 4200, ""},
        {Json::Value(65535), 65535, ""},
        {Json::Value(1), 1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Quenta::CompactJson(c.value));
        uint16_t port = 7;
        std::string error;
        const bool ok = Quenta::DiscoveryService::ParsePortValue(c.value, port, error);
        EXPECT_EQ(ok, c.port != 0);
        if (ok)
            EXPECT_EQ(port, c.port);
        else
            EXPECT_EQ(error, c.error);
    }
}

// ---------------------------------------------------------------- settings

TEST_F(DiscoveryFixture, PeriodSettersKeepTheirLimits)
{
    EXPECT_EQ(service->SetDiscoInterval(0), 23000);
    EXPECT_EQ(service->DiscoIntervalMilliseconds(), 2000);
    EXPECT_EQ(service->DiscoIntervalSeconds(), 0);
    service->SetDiscoInterval(1);
    EXPECT_EQ(service->DiscoIntervalMilliseconds(), 2000);
    EXPECT_EQ(service->DiscoIntervalSeconds(), 2);
    EXPECT_EQ(service->SetDiscoInterval(90000), 2000);
    EXPECT_EQ(service->DiscoIntervalSeconds(), 60);
    service->SetKeepAliveDiscoInterval(2500);
    EXPECT_EQ(service->KeepAliveIntervalSeconds(), 2);
    service->SetLockStepTimeout(1000);
    EXPECT_EQ(service->LockStepTimeoutMilliseconds(), 5000);
    EXPECT_EQ(service->LockStepTimeoutSeconds(), 5);
    service->SetReplyTimeout(3000);
    EXPECT_EQ(service->SetReplyTimeout(0), 3000);
    EXPECT_EQ(service->GetReplyTimeout(), 0);
    EXPECT_EQ(service->ReplyTimeoutSeconds(), 0);
}

TEST_F(DiscoveryFixture, PortTextsAndModes)
{
    for (const auto& [text, port] : std::vector<std::pair<std::string, uint16_t>>{
             {"0", 4197}, {"65536", 4197}, {"abc", 4197}, {"0x1066", 4198}, {"5000", 5000}}) {
        service->SetPort(text);
        EXPECT_EQ(service->GetPort(), port) << text;
    }
    service->SetPort("4197");

    EXPECT_FALSE(service->SetMode("Controller"));
    EXPECT_FALSE(service->IsController());
    EXPECT_TRUE(driver.Sent("all").empty());
    EXPECT_TRUE(service->SetMode("router"));
    EXPECT_TRUE(service->IsController());
    EXPECT_TRUE(service->IsRouter());
    ASSERT_EQ(driver.Sent("all").size(), 1u); // one disco request, from a device turned controller
    EXPECT_EQ(driver.Sent("all")[0].port, 4197);
    EXPECT_EQ(driver.Sent("all")[0].line.rfind("disco {\"params\":[\"classname\",", 0), 0u);
    EXPECT_TRUE(service->SetMode("controller"));
    EXPECT_EQ(driver.Sent("all").size(), 1u); // already a controller
}

TEST_F(DiscoveryFixture, DiscoRequestListsTheParametersAndAReplyPortOnlyOffTheDefault)
{
    const std::string names = "\"classname\",\"container\",\"descriptorversion\",\"devicelisttime\",\"devicestate\","
                              "\"dhcp\",\"exclusions\",\"family\",\"fingerprint\",\"gateway\",\"guid\",\"inclusions\","
                              "\"ip\",\"label\",\"locating\",\"location\",\"mac\",\"manufacturer\",\"mode\",\"model\","
                              "\"name\",\"port\",\"protocolversion\",\"serialnumber\",\"subnetmask\",\"version\"";
    EXPECT_EQ(service->BuildDiscoRequest(), "disco {\"params\":[" + names + "]}\n");
    service->SetPort("5000");
    EXPECT_EQ(service->BuildDiscoRequest(), "disco {\"params\":[" + names + "],\"replyport\":5000}\n");
}

// ---------------------------------------------------------------- answering disco requests

class DiscoRequestTest : public DiscoveryFixture {
protected:
    void SetUp() override
    {
        DiscoveryFixture::SetUp();
        port = OpenDiscoverySocket();
        service->GetDiscoReplyValues().OnNetworkValueChanged("lo", "/configuration/network/interface/1/port", "4300");
        service->GetDiscoReplyValues().OnNetworkValueChanged("lo", "/configuration/network/interface/1/mac",
                                                             "02:00:00:00:00:01");
    }

    // Sends the request from the peer and gives what came back (empty when nothing came).
    std::string Ask(UdpPeer& peer, const std::string& request)
    {
        const int before = routing.Routed();
        peer.Send(request, port);
        EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
        std::string reply;
        peer.Receive(reply, 300ms);
        return reply;
    }

    uint16_t port = 0;
};

TEST_F(DiscoRequestTest, ReplyPortsThatAreNoPortAreNotAnswered)
{
    UdpPeer peer("127.0.0.2");
    const std::pair<const char*, const char*> cases[] = {
        {"0", "Port value out of range: 0.000000"},
        {"70000", "Port value out of range: 70000.000000"},
        {"12.5", "Non-integral port value: 12.500000"},
        {"true", "Invalid port value: true"},
        {"\"\"", "Invalid port value "},
        {"\"abc\"", "Invalid port value abc"},
    };
    for (const auto& [replyPort, error] : cases) {
        SCOPED_TRACE(replyPort);
        LogCapture::Clear();
        EXPECT_EQ(Ask(peer, std::string("disco {\"params\":[\"guid\"],\"replyport\":") + replyPort + "}\n"), "");
        EXPECT_TRUE(LogCapture::Has(std::string("DISC QN2042E Reply port error (") + error + ")")) << LogCapture::All();
    }
    EXPECT_TRUE(driver.Sent("to").empty());
}

TEST_F(DiscoRequestTest, ReplyPortTextsThatBeginWithTheNumberAreAnsweredThere)
{
    UdpPeer peer("127.0.0.2");
    const std::string own = std::to_string(peer.Port());
    for (const std::string& replyPort : std::vector<std::string>{
             "\"" + own + "\"", "\" " + own + "\"", "\"+" + own + "\"", "\"" + own + "abc\"", own + ".0"}) {
        SCOPED_TRACE(replyPort);
        EXPECT_EQ(Ask(peer, "disco {\"params\":[\"guid\",\"bogus\",\"port\",\"locating\"],\"replyport\":" + replyPort +
                                "}\n"),
                  std::string("@disco {\"guid\":\"") + kOwnGuid + "\",\"port\":4300}\n");
    }
}

TEST_F(DiscoRequestTest, TheReplyObjectFollowsTheRequestsParameterRoot)
{
    UdpPeer peer("127.0.0.2");
    // Without a reply port the answer goes to 4197: read what was handed to the driver.
    const struct {
        const char* request;
        const char* reply;
    } cases[] = {
        {"disco {}\n", "@disco {}\n"},
        {"disco {\"params\":\"guid\"}\n", "@disco {}\n"},
        {"disco {\"params\":[1,[\"guid\"],\"nosuch\"]}\n", "@disco {}\n"},
        {"disco\n", "@disco\n"},
        {"disco {\"params\":[\"name\",\"protocolversion\",\"mac\"]}\n",
         "@disco {\"mac\":\"02:00:00:00:00:01\",\"name\":\"Controller\",\"protocolversion\":\"1.16.1.26\"}\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        driver.ClearSent();
        const int before = routing.Routed();
        peer.Send(c.request, port);
        ASSERT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
        const auto sent = driver.Sent("to");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].line, c.reply);
        EXPECT_EQ(sent[0].address, Ip("127.0.0.2"));
        EXPECT_EQ(sent[0].port, 4197);
        EXPECT_EQ(sent[0].interfaceName, "lo");
    }
}

TEST_F(DiscoRequestTest, OwnRequestsAndSilencedNodesAreNotAnswered)
{
    UdpPeer self("127.0.0.2");
    UdpPeer other("127.0.0.3");
    driver.AddOwnEndpoint(Ip("127.0.0.2"), self.Port());
    const std::string request = "disco {\"params\":[\"guid\"],\"replyport\":";
    EXPECT_EQ(Ask(self, request + std::to_string(self.Port()) + "}\n"), "");
    EXPECT_EQ(Ask(other, request + std::to_string(other.Port()) + "}\n"),
              std::string("@disco {\"guid\":\"") + kOwnGuid + "\"}\n");

    service->SetAnswerUdpDisco(false);
    EXPECT_EQ(Ask(other, request + std::to_string(other.Port()) + "}\n"), "");
}

TEST_F(DiscoRequestTest, AControllerAsksBackBeforeItAnswersAnotherReplyPort)
{
    service->SetController(true);
    driver.ClearSent();
    UdpPeer peer("127.0.0.2");
    std::string first, second;
    const int before = routing.Routed();
    peer.Send("disco {\"params\":[\"guid\"],\"replyport\":" + std::to_string(peer.Port()) + "}\n", port);
    ASSERT_TRUE(peer.Receive(first));
    ASSERT_TRUE(peer.Receive(second));
    EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
    EXPECT_EQ(first.rfind("disco {\"params\":[", 0), 0u);
    EXPECT_EQ(second, std::string("@disco {\"guid\":\"") + kOwnGuid + "\"}\n");
}

TEST_F(DiscoRequestTest, NoListenerOnTheInterfaceMeansNoReply)
{
    driver.ChangeNetwork([](HostNetwork& network) { network.port = 0; });
    UdpPeer peer("127.0.0.2");
    EXPECT_EQ(Ask(peer, "disco {\"params\":[\"guid\"],\"replyport\":" + std::to_string(peer.Port()) + "}\n"), "");
    EXPECT_TRUE(LogCapture::Has("QN2041I No listener on interface (lo)"));
}

TEST_F(DiscoveryFixture, ARequestOverTcpIsAnsweredOnItsConnectionWhateverTheUdpSwitchSays)
{
    service->SetAnswerUdpDisco(false);
    auto [ours, device] = Connection();
    device->SendData("disco {\"params\":[\"guid\",\"name\"]}\n", true);
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 1; }));
    EXPECT_EQ(DeviceLines()[0], std::string("@disco {\"guid\":\"") + kOwnGuid + "\",\"name\":\"Controller\"}");
    const auto records = driver.Sent("record");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].socket, ours.get());
}

} // namespace
} // namespace DiscoveryTest
