// The discovery words: goodbye, reboot, identify, locate and senddisco, sent and answered over
// real loopback connections and datagrams; and the list of devices a router answers with.

#include "discovery_test_support.h"

#include "messages/list_messages.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

class DiscoveryWordsTest : public DiscoveryFixture {
protected:
    void SetUp() override
    {
        DiscoveryFixture::SetUp();
        port = OpenDiscoverySocket();
        // The device side answers every request, so that our requests never wait on each other.
        serverSink.onMessage = [](TransportTest::RecordingSink::SocketPtr socket, const TransportTest::Received& r) {
            if (!r.reply)
                socket->SendData("@" + r.command + "\n", false);
        };
        std::tie(ours, device) = Connection();
    }

    // The device side sends a line; gives the lines it received back within the wait.
    std::vector<std::string> Exchange(const std::string& line, std::size_t expected = 1)
    {
        const std::size_t before = serverSink.MessageCount();
        const int routed = routing.Routed();
        device->SendData(line, line[0] != '@');
        EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > routed; }));
        if (expected > 0)
            EXPECT_TRUE(WaitUntil([&] { return serverSink.MessageCount() >= before + expected; }));
        else
            std::this_thread::sleep_for(100ms);
        const auto lines = DeviceLines();
        return std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end());
    }

    // A datagram from the peer; gives the answer (empty when none came).
    std::string Ask(UdpPeer& peer, const std::string& line)
    {
        const int routed = routing.Routed();
        peer.Send(line, port);
        EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > routed; }));
        std::string answer;
        peer.Receive(answer, 300ms);
        return answer;
    }

    uint16_t port = 0;
    std::shared_ptr<Quenta::TcpSocket> ours;
    std::shared_ptr<Quenta::TcpSocket> device;
};

TEST_F(DiscoveryWordsTest, GoodbyeCarriesItsReasonWordAndNeedsAConnection)
{
    const std::vector<std::string> expected = {
        "goodbye {\"reason\":\"keepalivetimeout\"}", "goodbye {\"reason\":\"keepaliveerror\"}",
        "goodbye {\"reason\":\"rebooting\"}",        "goodbye {\"reason\":\"busy\"}",
        "goodbye {\"reason\":\"shutdown\"}",         "goodbye {\"reason\":\"guidchanged\"}",
        "goodbye {\"reason\":\"ipchange\"}",         "goodbye",
    };
    Quenta::MessageForwardInfo header;
    for (int code = 1; code <= 8; ++code)
        service->SendGoodbye(ours, code, header);
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == expected.size(); }));
    EXPECT_EQ(DeviceLines(), expected);
    EXPECT_EQ(driver.Sent("ifconnected").back().line, "goodbye\n"); // no reason for an unknown code

    ours->Close();
    ASSERT_TRUE(WaitUntil([&] { return !ours->SocketIsConnected(); }));
    driver.ClearSent();
    service->SendGoodbye(ours, 5, header);
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(DiscoveryWordsTest, AGoodbyeRequestIsAnsweredAndClosesTheConnection)
{
    EXPECT_EQ(Exchange("goodbye {\"reason\":\"shutdown\"}\n"), std::vector<std::string>{"@goodbye"});
    EXPECT_TRUE(ours->CloseAfterSend());
    EXPECT_TRUE(WaitUntil([&] { return serverSink.Read(serverSink.closed) == 1; }));
}

TEST_F(DiscoveryWordsTest, WordsNotServedOverTcpGetAnErrorReply)
{
    EXPECT_EQ(Exchange("senddisco\n"),
              std::vector<std::string>{"@senddisco {\"error\":\"Request not supported over TCP\"}"});
    EXPECT_TRUE(Exchange("@senddisco\n", 0).empty());
    EXPECT_TRUE(Exchange("@goodbye\n", 0).empty());
}

TEST_F(DiscoveryWordsTest, RebootRequestsOverTcpAreRefusedWithAReason)
{
    driver.AddNetwork({"eth0", Ip("10.1.2.3"), Ip("255.255.255.0"), 4300, "02:00:00:00:00:02"});
    int rebootCalls = 0;
    std::vector<Quenta::RebootRecord> records;
    struct Case {
        const char* request;
        int rebootCallback;  // -1 none, 0 refuses, 1 accepts
        int requestCallback; // -1 none, 0 refuses, 1 refuses with its own text, 2 accepts
        const char* reply;
    } cases[] = {
        {"reboot {}", -1, -1, "@reboot {\"error\":\"Not implemented\",\"mac\":\"\"}"},
        {"reboot {}", -1, 0, "@reboot {\"error\":\"Refused\",\"mac\":\"\"}"},
        {"reboot {}", -1, 1, "@reboot {\"error\":\"Busy with a show\",\"mac\":\"\"}"},
        {"reboot {}", -1, 2, "@reboot {\"mac\":\"\"}"},
        {"reboot {\"mac\":\"02:00:00:00:00:09\"}", 1, 2,
         "@reboot {\"error\":\"Unmatched MAC\",\"mac\":\"02:00:00:00:00:09\"}"},
        {"reboot {\"mac\":\"02:00:00:00:00:02\"}", 0, 2,
         "@reboot {\"error\":\"Refused\",\"mac\":\"02:00:00:00:00:02\"}"},
        {"reboot {\"mac\":\"02:00:00:00:00:02\"}", 1, -1, "@reboot {\"mac\":\"02:00:00:00:00:02\"}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        service->SetRebootCallback(c.rebootCallback < 0 ? Quenta::IDeviceList::RebootCallback()
                                                        : [&, ok = c.rebootCallback == 1](const std::string&, bool) {
                                                              ++rebootCalls;
                                                              return ok;
                                                          });
        service->SetRebootRequestCallback(c.requestCallback < 0
                                              ? Quenta::IDeviceList::RebootRequestCallback()
                                              : [&, kind = c.requestCallback](Quenta::RebootRecord& record) {
                                                    records.push_back(record);
                                                    if (kind == 1)
                                                        record.text = "Busy with a show";
                                                    return kind == 2;
                                                });
        const int callsBefore = rebootCalls;
        EXPECT_EQ(Exchange(std::string(c.request) + "\n"), std::vector<std::string>{c.reply});
        if (std::string(c.reply).find("Unmatched") != std::string::npos) {
            EXPECT_EQ(rebootCalls, callsBefore); // refused before any callback is asked
        }
    }
    ASSERT_FALSE(records.empty());
    EXPECT_FALSE(records[0].isReply);
}

TEST_F(DiscoveryWordsTest, RebootOverUdpIsAnsweredOnlyForOurMacAndNeverToOurselves)
{
    service->SetRebootRequestCallback([](Quenta::RebootRecord&) { return true; });
    UdpPeer peer("127.0.0.2");
    EXPECT_EQ(Ask(peer, "reboot {\"mac\":\"02:00:00:00:00:01\"}\n"), "@reboot {\"mac\":\"02:00:00:00:00:01\"}\n");
    EXPECT_EQ(Ask(peer, "reboot {\"mac\":\"02:00:00:00:00:07\"}\n"), "");
    driver.AddOwnEndpoint(Ip("127.0.0.2"), peer.Port());
    EXPECT_EQ(Ask(peer, "reboot {\"mac\":\"02:00:00:00:00:01\"}\n"), "");
    EXPECT_TRUE(LogCapture::Has("DISC QN2033I Ignoring own reboot requests"));
}

TEST_F(DiscoveryWordsTest, RebootRepliesReachBothCallbacks)
{
    std::vector<std::string> heard;
    service->SetRebootCallback([&](const std::string& mac, bool reply) {
        heard.push_back(mac + (reply ? " reply" : " request"));
        return true;
    });
    service->SetRebootRequestCallback([&](Quenta::RebootRecord& record) {
        heard.push_back(record.mac + " " + record.text + (record.isReply ? " reply" : " request"));
        return true;
    });
    Exchange("@reboot {\"error\":\"Refused\",\"mac\":\"02:00:00:00:00:05\"}\n", 0);
    EXPECT_EQ(heard, (std::vector<std::string>{"02:00:00:00:00:05 reply", "02:00:00:00:00:05 Refused reply"}));
}

TEST_F(DiscoveryWordsTest, IdentifyIsAnsweredWithOurIdentity)
{
    service->GetDiscoReplyValues().OnStorageChanged("/configuration/device/name", "Controller");
    UdpPeer peer("127.0.0.2");
    const std::string answer = std::string("@identify {\"guid\":\"") + kOwnGuid +
                               "\",\"ip\":\"127.0.0.1\",\"mac\":\"02:00:00:00:00:01\",\"name\":\"Controller\","
                               "\"port\":4300}\n";
    EXPECT_EQ(Ask(peer, "identify {\"name\":\"Someone\"}\n"), answer);

    std::vector<Quenta::DeviceIdentity> asked;
    service->SetIdentifyCallback([&](Quenta::DeviceIdentity& identity) {
        asked.push_back(identity);
        return false;
    });
    EXPECT_EQ(Ask(peer, "identify {\"ip\":\"127.0.0.9\",\"port\":\"4400\"}\n"), "");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].address, Ip("127.0.0.9"));
    EXPECT_EQ(asked[0].port, 4400);
    EXPECT_FALSE(asked[0].isReply);
    // Over TCP the answer goes out whatever the callback says.
    const auto lines = Exchange("identify {}\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0] + "\n", answer);
}

TEST_F(DiscoveryWordsTest, LocateOverUdpMustNameThisNode)
{
    service->GetDiscoReplyValues().OnStorageChanged("/configuration/device/name", "Controller");
    UdpPeer peer("127.0.0.2");
    const std::string foreign = "5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182";
    EXPECT_EQ(Ask(peer, "locate {\"guid\":\"" + foreign + "\",\"mac\":\"02:00:00:00:00:01\"}\n"), "");
    EXPECT_EQ(Ask(peer, "locate {}\n"), "");
    EXPECT_EQ(Ask(peer, "locate {\"name\":\"Other\"}\n"), "");
    // The answer carries this node's identity, the network the request came in on and the timeout.
    EXPECT_EQ(Ask(peer, "locate {\"mac\":\"02:00:00:00:00:01\",\"timeout\":30}\n"),
              std::string("@locate {\"guid\":\"") + kOwnGuid +
                  "\",\"ip\":\"127.0.0.1\",\"mac\":\"02:00:00:00:00:01\",\"name\":\"Controller\",\"port\":4300,"
                  "\"timeout\":30}\n");
    EXPECT_EQ(Ask(peer, "locate {\"guid\":\"{0A1B2C3D-0000-4000-8000-000000000001}\"}\n").find("timeout"),
              std::string::npos);
    EXPECT_NE(Ask(peer, "locate {\"name\":\"Controller\"}\n"), "");
}

TEST_F(DiscoveryWordsTest, LocateAndIdentifyRepliesReachTheirCallbacks)
{
    std::vector<Quenta::LocateInfo> located;
    service->SetLocateCallback([&](Quenta::LocateInfo& info) {
        located.push_back(info);
        return true;
    });
    Exchange("@locate {\"guid\":\"g\",\"ip\":\"127.0.0.5\",\"port\":4400,\"timeout\":10}\n", 0);
    ASSERT_EQ(located.size(), 1u);
    EXPECT_TRUE(located[0].isReply);
    EXPECT_EQ(located[0].timeout, "10");
    EXPECT_EQ(located[0].address, Ip("127.0.0.5"));
    EXPECT_EQ(located[0].port, 4400);
}

TEST_F(DiscoveryWordsTest, SendersBuildTheirLines)
{
    Quenta::LocateInfo locate;
    locate.guid = kGuidA;
    locate.timeout = "30";
    service->BroadcastLocate(locate);
    service->SendLocateTo(Ip("127.0.0.2"), 4197, locate);
    Quenta::DeviceIdentity identity;
    identity.name = "Left";
    service->BroadcastIdentify(identity);
    service->BroadcastReboot("02:00:00:00:00:05");
    const auto all = driver.Sent("all");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].line, std::string("locate {\"guid\":\"") + kGuidA + "\",\"timeout\":30}\n");
    EXPECT_EQ(all[1].line, "identify {\"ip\":\"0.0.0.0\",\"name\":\"Left\",\"port\":0}\n");
    EXPECT_EQ(all[2].line, "reboot {\"mac\":\"02:00:00:00:00:05\"}\n");
    for (const auto& line : all)
        EXPECT_EQ(line.port, 4197);
    service->SendIdentifyTo(Ip("127.0.0.3"), 4198, identity);
    const auto to = driver.Sent("to");
    ASSERT_EQ(to.size(), 2u);
    const struct {
        const std::string& line;
        Address address;
        uint16_t port;
    } toOne[] = {{all[0].line, Ip("127.0.0.2"), 4197}, {all[1].line, Ip("127.0.0.3"), 4198}};
    for (std::size_t i = 0; i < to.size(); ++i) {
        EXPECT_EQ(to[i].line, toOne[i].line) << i;
        EXPECT_EQ(to[i].address, toOne[i].address) << i;
        EXPECT_EQ(to[i].port, toOne[i].port) << i;
        EXPECT_EQ(to[i].interfaceName, "") << i;
    }

    // Over the connection, each word in the order sent, with and without a forward header.
    Quenta::MessageForwardInfo header;
    service->SendReboot(ours, "02:00:00:00:00:05", header);
    service->SendLocate(ours, header, locate);
    service->SendIdentify(ours, header, identity);
    service->SendReboot(ours, "02:00:00:00:00:06");
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 4; }));
    const auto lines = DeviceLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "reboot {\"mac\":\"02:00:00:00:00:05\"}");
    EXPECT_EQ(lines[1].rfind("locate {", 0), 0u) << lines[1];
    EXPECT_NE(lines[1].find(kGuidA), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2].rfind("identify {", 0), 0u) << lines[2];
    EXPECT_NE(lines[2].find("\"name\":\"Left\""), std::string::npos) << lines[2];
    EXPECT_EQ(lines[3], "reboot {\"mac\":\"02:00:00:00:00:06\"}");
    // No connection: nothing goes anywhere.
    const std::size_t data = driver.Sent("data").size(), messages = driver.Sent("message").size();
    service->SendLocate(nullptr, header, locate);
    service->SendIdentify(nullptr, header, identity);
    service->SendReboot(nullptr, "02:00:00:00:00:05");
    EXPECT_EQ(driver.Sent("data").size(), data);
    EXPECT_EQ(driver.Sent("message").size(), messages);
}

TEST_F(DiscoveryWordsTest, SendDiscoIsServedByControllersOnly)
{
    UdpPeer peer("127.0.0.2");
    EXPECT_EQ(Ask(peer, "senddisco\n"), "");
    service->SetController(true);
    const std::string request = Ask(peer, "senddisco\n");
    EXPECT_EQ(request.rfind("disco {\"params\":[", 0), 0u) << request;

    driver.ClearSent();
    service->SendSendDisco();
    ASSERT_EQ(driver.Sent("all").size(), 1u);
    EXPECT_EQ(driver.Sent("all")[0].line, "senddisco {}\n");
    EXPECT_TRUE(driver.Sent("frame").empty());
    service->SendSendDiscoTo(Ip("127.0.0.2"), 4197); // no target set: nothing
    EXPECT_TRUE(driver.Sent("frame").empty());
    service->SetSendDiscoTargetAddress(Ip("127.0.0.5"), 4198);
    service->SendSendDisco();
    ASSERT_EQ(driver.Sent("frame").size(), 1u);
    EXPECT_EQ(driver.Sent("frame")[0].address, Ip("127.0.0.5"));
    EXPECT_EQ(driver.Sent("frame")[0].port, 4198);
    service->Stop();
    driver.ClearSent();
    service->SendSendDisco();
    EXPECT_TRUE(driver.Sent().empty());
}

TEST_F(DiscoveryWordsTest, ADiscoveredRequestListsEveryKnownDevice)
{
    auto ask = [&] {
        Quenta::MessageSignalData data(ours.get(), ours, true, "list",
                                       std::make_unique<Quenta::ListCommandDiscovered>());
        service->OnMessageSignal(data);
    };
    ask();
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 1; }));
    EXPECT_EQ(DeviceLines()[0], "@list {\"endpoints\":[]}");

    UdpPeer peer("127.0.0.2");
    peer.Send("@disco " + Quenta::CompactJson(Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400)) + "\n", port);
    // Listed once the registry has taken it in whole (it says so last).
    ASSERT_TRUE(WaitUntil([&] { return LogCapture::Has("DISC QN2082I Discovered device added (Left)"); }));
    ask();
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 2; }));
    const std::string line = DeviceLines()[1];
    EXPECT_EQ(line.rfind("@list {\"endpoints\":[{", 0), 0u) << line;
    EXPECT_NE(line.find(std::string("\"guid\":\"") + kGuidA + "\""), std::string::npos) << line;
}

} // namespace
} // namespace DiscoveryTest
