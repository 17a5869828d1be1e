// The discovery service's start from storage, its stop, the sources it accepts, the replies of
// the security words and the devices a router reports; over real loopback sockets.

#include "discovery_test_support.h"

#include "messages/list_messages.h"
#include "services/device_state_service.h"

#include <gtest/gtest.h>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

std::string Param(const std::string& value)
{
    return "{\".kind\":\"param\",\".type\":\"string\",\".value\":\"" + value + "\"}";
}

// A storage tree with the device branch given as members, and optionally a network branch.
std::string Document(const std::string& deviceMembers, const std::string& networkMembers = "")
{
    return "{\"configuration\":{\".kind\":\"obj\",\"device\":{\".kind\":\"obj\"" + deviceMembers +
           "},\"network\":{\".kind\":\"obj\"" + networkMembers + "}}}";
}

TEST_F(DiscoveryFixture, InitializeReadsItsSettingsFromStorage)
{
    LogCapture::Clear();
    Start(Document(
        ",\"protocolversion\":" + Param("") + ",\"guid\":" + Param("{0A1B2C3D-0000-4000-8000-000000000002}") +
            ",\"inclusions\":" + Param("a;redundant;b"),
        ",\"rules\":{\".kind\":\"obj\",\"connect\":{\".kind\":\"obj\",\"maxincoming\":" + Param("12x") + "}}"));
    EXPECT_EQ(service->GetMaxIncoming(), 12);
    EXPECT_TRUE(service->IsRedundant());
    EXPECT_TRUE(LogCapture::Has("DISC QN2002I Redundant Quenta is enabled"));
    EXPECT_TRUE(LogCapture::Has("DISC QN2001I Tavrin Quenta Protocol Version 1.16.1.26"));
    EXPECT_TRUE(service->IsOwnGuid("0a1b2c3d-0000-4000-8000-000000000002"));
    EXPECT_FALSE(service->IsOwnGuid(kOwnGuid));
    std::string version;
    EXPECT_EQ(storage->GetValueForPath("/configuration/device/protocolversion", "string", version),
              Quenta::IStorage::PathOk);
    EXPECT_EQ(version, "1.16.1.26");
    Json::Value mode;
    EXPECT_TRUE(service->GetDiscoReplyValues().GetValue("lo", Quenta::PARAM_MODE, mode));
    EXPECT_EQ(mode.asString(), "device");

    for (const char* inclusions : {"redundant2", "Redundant", "a;b"}) {
        LogCapture::Clear();
        Start(Document(",\"inclusions\":" + Param(inclusions)));
        EXPECT_FALSE(service->IsRedundant()) << inclusions;
        EXPECT_TRUE(LogCapture::Has("DISC QN2002I Redundant Quenta is disabled"));
    }
    // A GUID that is not one leaves the nil GUID, which then is our own.
    Start(Document(",\"guid\":" + Param("not a guid")));
    EXPECT_TRUE(service->IsOwnGuid("00000000-0000-0000-0000-000000000000"));
}

TEST_F(DiscoveryFixture, WithoutADriverNothingStarts)
{
    auto orphan = std::make_shared<Quenta::DiscoveryService>(nullptr, storage);
    orphan->Initialize();
    EXPECT_TRUE(LogCapture::Has("DISC QN2000E Discovery requires a driver and storage"));
    Quenta::MessageMap map;
    struct Receiver : Quenta::ICombineMessageSignalMaps {
        void CombineMessageSignalMap(const Quenta::MessageMapEntry& entry) override { words.push_back(entry.Word()); }
        std::vector<std::string> words;
    } receiver;
    orphan->GiveMessageMap(&receiver);
    EXPECT_TRUE(receiver.words.empty());
    EXPECT_FALSE(orphan->CloseMAC("02:00:00:00:00:01"));
    EXPECT_FALSE(orphan->IsLocalMac("02:00:00:00:00:01"));

    service->GiveMessageMap(&receiver);
    EXPECT_EQ(receiver.words, (std::vector<std::string>{"authenticate", "identify", "locate", "reboot",
                                                        "setverificationcode", "starttls"}));
    EXPECT_TRUE(service->HandlesCommand("goodbye"));
    EXPECT_TRUE(service->HandlesCommand("senddisco"));
    EXPECT_FALSE(service->HandlesCommand("disco"));
}

TEST_F(DiscoveryFixture, TheDhcpSettingOfAnInterfaceIsFoundByItsName)
{
    auto entry = [](const std::string& name, const std::string& dhcp) {
        return "{\".kind\":\"obj\",\"name\":" + Param(name) + ",\"ipv4\":{\".kind\":\"obj\",\"dhcp\":" + Param(dhcp) +
               "}}";
    };
    Start(Document("", ",\"interface\":{\".kind\":\"obj\",\".size\":" + Param("3") +
                           ",\"1\":" + entry("eth1", "Static") + ",\"2\":" + entry("eth0", "DHCP") +
                           ",\"3\":" + entry("eth0", "Static") + "}"));
    std::string text;
    EXPECT_TRUE(service->GetInterfaceDhcpSetting("eth0:avahi", text));
    EXPECT_EQ(text, "DHCP");
    EXPECT_TRUE(service->GetInterfaceDhcpSetting("eth1", text));
    EXPECT_EQ(text, "Static");
    EXPECT_FALSE(service->GetInterfaceDhcpSetting("wlan0", text));
}

TEST_F(DiscoveryFixture, DatagramsFromOurselvesOrFromNoNetworkOfOursAreNotAnswered)
{
    const uint16_t port = OpenDiscoverySocket();
    // The network's own address and port: a free one, since tests running beside this one may hold
    // any fixed port.
    UdpPeer self("127.0.0.1");
    driver.ChangeNetwork([&](HostNetwork& network) {
        network.mask = Ip("255.255.255.0"); // 127.0.0.0/24
        network.port = self.Port();
    });
    auto ask = [&](UdpPeer& peer) {
        const int before = routing.Routed();
        peer.Send("identify {}\n", port);
        EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
        std::string answer;
        peer.Receive(answer, 300ms);
        return answer;
    };
    UdpPeer outside("127.0.1.2");
    UdpPeer neighbour("127.0.0.2");
    EXPECT_EQ(ask(self), "");
    EXPECT_EQ(ask(outside), "");
    EXPECT_NE(ask(neighbour), "");
}

TEST_F(DiscoveryFixture, StopTellsTheListenersOfConnectedDevicesTheyAreLost)
{
    auto [ours, device] = Connection();
    DiscoReplyOver(device, Reply(kGuidA, "Left", "ab.cd", "127.0.0.1", device->GetLocalPort()));
    ASSERT_TRUE(service->GetDeviceForConnection(ours) != nullptr);
    std::vector<std::pair<DeviceNetState, DeviceNetState>> heard;
    service->AddStateListener([&](Quenta::DiscoveryDeviceHandle, DeviceNetState state, DeviceNetState old) {
        heard.emplace_back(state, old);
    });
    auto incoming = Connection().first;
    service->AddIncomingConnection(incoming);

    service->Stop();
    service->Stop(); // once only
    EXPECT_EQ(heard, (std::vector<std::pair<DeviceNetState, DeviceNetState>>{
                         {Quenta::NetStateLost, Quenta::NetStateConnected}}));
    const auto known = driver.Created().at(0);
    EXPECT_EQ(known->Calls(), (std::vector<std::string>{"Close", "Finalize"}));
    EXPECT_EQ(service->GetConnectionCount(), 0u);
    EXPECT_TRUE(WaitUntil([&] { return !incoming->SocketIsOpen(); }));

    // Stopped: replies and requests are no longer handled.
    Quenta::Packet packet;
    packet.source = ours.get();
    packet.line.Parse("@disco " + Quenta::CompactJson(Reply(NumberedGuidFor(3), "X", "ab.cd", "127.0.0.1", 1)));
    service->HandleDiscoReply(packet);
    EXPECT_EQ(driver.Created().size(), 1u);
}

TEST_F(DiscoveryFixture, SecurityRepliesSetTheConnectionsFlags)
{
    auto [ours, device] = Connection();
    DiscoReplyOver(device, Reply(kGuidA, "Left", "ab.cd", "127.0.0.1", device->GetLocalPort()));
    ASSERT_TRUE(service->GetDeviceForConnection(ours) != nullptr);
    const auto known = driver.Created().at(0);
    auto send = [&, d = device](const std::string& line) {
        const int before = routing.Routed();
        d->SendData(line, false);
        EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
    };
    std::vector<std::string> errors;
    service->SetAuthenticateReplyCallback([&](Quenta::AuthenticateParams& params) { errors.push_back(params.error); });

    send("@authenticate {\"error\":\"unknown command\"}\n");
    EXPECT_TRUE(ours->IsTavrinAuthenticated());
    EXPECT_TRUE(ours->IsAuthenticated());
    EXPECT_TRUE(ours->MustAuthenticate());
    send("@authenticate {\"error\":\"Not authenticated\"}\n");
    EXPECT_FALSE(ours->IsAuthenticated());
    EXPECT_FALSE(ours->IsTavrinAuthenticated());
    EXPECT_EQ(errors, (std::vector<std::string>{"unknown command", "Not authenticated"}));
    EXPECT_TRUE(known->Calls().empty()); // not a controller: no fresh disco asked for
    service->SetController(true);
    send("@authenticate {}\n");
    EXPECT_TRUE(ours->IsTavrinAuthenticated());
    EXPECT_EQ(known->Calls(), std::vector<std::string>{"RequestDiscoReply"});

    known->pendingAccessCode = "bmV3";
    std::vector<std::string> confirmed;
    service->SetVerificationCodeReplyCallback(
        [&](Quenta::VerificationCodeParams& params) { confirmed.push_back(params.newCode + "|" + params.error); });
    send("@setverificationcode {\"error\":\"Wrong code\",\"new\":\"bmV3\"}\n");
    EXPECT_EQ(known->GetAccessCode(), "");
    send("@setverificationcode {\"new\":\"bmV3\"}\n");
    EXPECT_EQ(known->GetAccessCode(), "bmV3");
    EXPECT_EQ(confirmed, (std::vector<std::string>{"bmV3|Wrong code", "bmV3|"}));

    ours->SetState(Quenta::TcpSocket::Authentication);
    send("@starttls {\"error\":\"not provisioned\"}\n");
    EXPECT_EQ(ours->GetState(), Quenta::TcpSocket::Tcp);
}

TEST_F(DiscoveryFixture, ARoutersListAddsTheDevicesBehindIt)
{
    auto [ours, device] = Connection();
    Json::Value routerReply = Reply(kGuidA, "Hub", "ab.hub", "127.0.0.1", device->GetLocalPort());
    routerReply["mode"] = "router";
    device->SendData("@disco " + Quenta::CompactJson(routerReply) + "\n", false);
    // A router's first reply over TCP asks it for its list.
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 1; }));
    EXPECT_EQ(DeviceLines()[0], "list {\"command\":\"discovered\"}");
    const auto router = driver.Created().at(0);

    auto endpoint = [](const std::string& guid, const std::string& name, const char* state = nullptr) {
        Json::Value entry = Reply(guid, name, "ab.cd", "10.0.0.5", 4197);
        if (state)
            entry["devicestate"] = state;
        return entry;
    };
    Json::Value endpoints(Json::arrayValue);
    endpoints.append(endpoint("{" + NumberedGuidFor(1) + "}", "Behind"));
    endpoints.append(endpoint(kGuidA, "Router again"));
    endpoints.append(endpoint(kOwnGuid, "Ourselves"));
    endpoints.append(endpoint(NumberedGuidFor(2), "a/b"));
    endpoints.append(endpoint(NumberedGuidFor(3), "Gone", "Unavailable"));
    endpoints.append(endpoint("not-a-guid", "Bad"));
    Json::Value body(Json::objectValue);
    body["command"] = "discovered";
    body["endpoints"] = endpoints;
    auto list = std::make_unique<Quenta::ListCommandDiscovered>();
    std::string error;
    ASSERT_TRUE(list->FromNetworkFormat(false, "@list " + Quenta::CompactJson(body), error)) << error;
    list->SetIsReply(true);
    Quenta::MessageSignalData data(ours.get(), ours, true, "@list", std::move(list));
    service->OnMessageSignal(data);

    ASSERT_EQ(driver.Created().size(), 2u);
    const auto behind = driver.Created()[1];
    EXPECT_EQ(service->GetDeviceByGuid(NumberedGuidFor(1)), behind);
    EXPECT_EQ(behind->GetRouterName(), "Hub");
    EXPECT_EQ(behind->GetNetState(), Quenta::NetStateNew);
    EXPECT_TRUE(LogCapture::Has("DISC QN2083I Proxied device added (Behind)"));
    EXPECT_FALSE(service->GetDeviceByGuid(NumberedGuidFor(2)));
    EXPECT_FALSE(service->GetDeviceByGuid(NumberedGuidFor(3)));

    // Reported as unavailable later: no longer reached through the router.
    Json::Value later(Json::arrayValue);
    later.append(endpoint(NumberedGuidFor(1), "Behind", "Unavailable"));
    body["endpoints"] = later;
    auto second = std::make_unique<Quenta::ListCommandDiscovered>();
    ASSERT_TRUE(second->FromNetworkFormat(false, "@list " + Quenta::CompactJson(body), error));
    second->SetIsReply(true);
    Quenta::MessageSignalData again(ours.get(), ours, true, "@list", std::move(second));
    service->OnMessageSignal(again);
    EXPECT_EQ(behind->GetRouterName(), "");
    EXPECT_EQ(behind->GetNetState(), Quenta::NetStateDisconnected);
    EXPECT_EQ(router->Calls(), std::vector<std::string>{});
}

} // namespace
} // namespace DiscoveryTest

namespace DiscoveryTest {
namespace {

TEST_F(DiscoveryFixture, SetIpRepliesReachTheCallbackAndRequestsGoThroughTheDeviceStateService)
{
    Quenta::DeviceStateService deviceState(&driver, nullptr);
    deviceState.GiveMessageMap(&routing);
    driver.deviceState = &deviceState;
    std::vector<Quenta::NetworkSettings> heard;
    service->SetSetIpCallback([&](Quenta::NetworkSettings& settings) { heard.push_back(settings); });
    service->SetSetIpCallback([&](Quenta::NetworkSettings& settings) { heard.push_back(settings); }); // subscribed once

    auto [ours, device] = Connection();
    const int before = routing.Routed();
    device->SendData("@setip {\"dhcp\":true,\"ipv4\":\"10.0.0.9\",\"mac\":\"02:00:00:00:00:05\"}\n", false);
    ASSERT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].ip, "10.0.0.9");
    EXPECT_EQ(heard[0].mac, "02:00:00:00:00:05");
    EXPECT_TRUE(heard[0].dhcp);
    EXPECT_TRUE(heard[0].success);

    Quenta::NetworkSettings settings;
    settings.mac = "02:00:00:00:00:05";
    settings.ip = "10.0.0.10";
    driver.ClearSent();
    service->SendSetIp(settings);
    service->SendSetIpOn(ours, settings);
    const auto sent = driver.Sent("message");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].socket, nullptr);
    EXPECT_EQ(sent[1].socket, ours.get());
    EXPECT_EQ(sent[0].line.rfind("setip {", 0), 0u) << sent[0].line;
    service->SetSetIpCallback(nullptr);
    device->SendData("@setip {\"ipv4\":\"10.0.0.11\"}\n", false);
    ASSERT_TRUE(WaitUntil([&] { return routing.Routed() > before + 1; }));
    EXPECT_EQ(heard.size(), 1u);
    driver.deviceState = nullptr;
}

} // namespace
} // namespace DiscoveryTest
