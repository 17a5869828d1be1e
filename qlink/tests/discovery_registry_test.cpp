// Disco replies and the registry: the checks a reply passes, the keys a device is filed under,
// exclusions, lookups and the relay of state changes; over real loopback sockets.

#include "discovery_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace DiscoveryTest {
namespace {

using TransportTest::WaitUntil;

std::string NumberedGuid(int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

long Count(const std::vector<DeviceNetState>& states, DeviceNetState state)
{
    return std::count(states.begin(), states.end(), state);
}

class DiscoReplyTest : public DiscoveryFixture {
protected:
    void SetUp() override
    {
        DiscoveryFixture::SetUp();
        port = OpenDiscoverySocket();
    }

    // A UDP disco reply from the peer, handled before this returns.
    void Answer(UdpPeer& peer, const Json::Value& reply)
    {
        const int before = routing.Routed();
        peer.Send("@disco " + Quenta::CompactJson(reply) + "\n", port);
        ASSERT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
    }

    uint16_t port = 0;
};

TEST_F(DiscoReplyTest, EveryFormOfOneGuidFindsTheSameDevice)
{
    UdpPeer peer("127.0.0.2");
    for (const char* form : {"{5F2A8C1E-7B3D-4E9F-A1C2-3D4E5F607182}", "5f2a8c1e7b3d4e9fa1c23d4e5f607182",
                             "5F2A8C1E-7B3D-4E9F-A1C2-3D4E5F607182", kGuidA, "{5f2a8c1e7b3d4e9fa1c23d4e5f607182}"}) {
        SCOPED_TRACE(form);
        Answer(peer, Reply(form, "Left", "ab.cd", "127.0.0.2", 4400));
        ASSERT_EQ(driver.Created().size(), 1u);
    }
    const auto device = driver.Created()[0];
    EXPECT_EQ(service->GetDeviceByGuid(kGuidA), device);
    EXPECT_EQ(service->FindDevice("Left"), device);
    EXPECT_EQ(device->Guid(), kGuidA);
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateNew);
    EXPECT_TRUE(device->GetRegisteredAsDiscovered());
    ASSERT_EQ(device->Endpoints().size(), 1u);
    EXPECT_EQ(device->Endpoints()[0], (Quenta::Endpoint{"lo", Ip("127.0.0.2"), 4400}));
    EXPECT_FALSE(service->GetDeviceByGuid("{5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182}"));
    EXPECT_TRUE(LogCapture::Has("DISC QN2082I Discovered device added (Left)"));
}

TEST_F(DiscoReplyTest, GuidsInAnyOtherFormAreRefused)
{
    UdpPeer peer("127.0.0.2");
    for (const char* text : {"5f2a8c1e-7b3d4e9f-a1c2-3d4e5f607182", "5f2a8c1e7b3d-4e9f-a1c2-3d4e5f607182",
                             "{5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182}x", "5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182}",
                             "{5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", "5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f60718",
                             "5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f60718g", " 5f2a8c1e-7b3d-4e9f-a1c2-3d4e5f607182", ""}) {
        SCOPED_TRACE(text);
        LogCapture::Clear();
        Answer(peer, Reply(text, "Left", "ab.cd", "127.0.0.2", 4400));
        EXPECT_TRUE(
            LogCapture::Has(std::string("DISC QN2013I Invalid UUID in disco reply from 127.0.0.2 (") + text + ")"))
            << LogCapture::All();
    }
    Json::Value numeric = Reply("x", "Left", "ab.cd", "127.0.0.2", 4400);
    numeric["guid"] = 5;
    Answer(peer, numeric);
    EXPECT_TRUE(LogCapture::Has("DISC QN2012I No GUID in disco reply from (127.0.0.2)"));
    EXPECT_TRUE(driver.Created().empty());
}

TEST_F(DiscoReplyTest, OurOwnGuidIsIgnoredInAnyForm)
{
    UdpPeer peer("127.0.0.2");
    Answer(peer, Reply("{0A1B2C3D-0000-4000-8000-000000000001}", "Me", "ab.cd", "127.0.0.2", 4400));
    EXPECT_TRUE(LogCapture::Has("DISC QN2014I Ignoring disco reply with our GUID from (127.0.0.2)"));
    EXPECT_TRUE(driver.Created().empty());
}

TEST_F(DiscoReplyTest, NamesAndClassNamesAreChecked)
{
    UdpPeer peer("127.0.0.2");
    int n = 0;
    for (char c : std::string("$@#^&\"()[]\\/:;'<>{}|+=*%!`,?")) {
        SCOPED_TRACE(std::string(1, c));
        LogCapture::Clear();
        Answer(peer, Reply(NumberedGuid(++n), std::string("Main") + c + "L", "ab.cd", "127.0.0.2", 4400));
        EXPECT_TRUE(LogCapture::Has("DISC QN2017I Invalid name characters in disco reply from (127.0.0.2)"));
    }
    EXPECT_EQ(n, 28);
    EXPECT_TRUE(driver.Created().empty());

    const struct {
        Json::Value name;
        Json::Value className;
        const char* log;
    } refusals[] = {
        {Json::Value(Json::nullValue), "ab.cd", "QN2015I Missing name in disco reply from"},
        {Json::Value(7), "ab.cd", "QN2015I Missing name in disco reply from"},
        {Json::Value(""), "ab.cd", "QN2016I Empty name in disco rely from"},
        {Json::Value("Left"), Json::Value(Json::nullValue), "QN2018I Missing classname in disco reply from"},
        {Json::Value("Left"), Json::Value(""), "QN2019I Empty classname in disco reply from"},
    };
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.log);
        Json::Value reply = Reply(NumberedGuid(++n), "", "", "127.0.0.2", 4400);
        reply.removeMember("name");
        reply.removeMember("classname");
        if (!refusal.name.isNull())
            reply["name"] = refusal.name;
        if (!refusal.className.isNull())
            reply["classname"] = refusal.className;
        LogCapture::Clear();
        Answer(peer, reply);
        EXPECT_TRUE(LogCapture::Has(std::string("DISC ") + refusal.log + " (127.0.0.2)")) << LogCapture::All();
    }
    EXPECT_TRUE(driver.Created().empty());

    // Control characters would forge or hide log lines and page text; a name has a bound.
    for (const std::string& name : {std::string("Main\nQN2000I forged"), std::string("Tab\there"),
                                    std::string("Nul\0in", 6), std::string("Car\rriage"),
                                    std::string("Bidi \xe2\x80\xae"
                                                "tfel"),
                                    std::string(129, 'x')}) {
        SCOPED_TRACE(name.size());
        LogCapture::Clear();
        Answer(peer, Reply(NumberedGuid(++n), name, "ab.cd", "127.0.0.2", 4400));
        EXPECT_TRUE(LogCapture::Has("DISC QN2017I Invalid name characters in disco reply from (127.0.0.2)"));
    }
    EXPECT_TRUE(driver.Created().empty());

    for (const std::string& name : std::vector<std::string>{"Main L", "a.b-c_d~e", "Éclair 2", std::string(128, 'y')}) {
        Answer(peer, Reply(NumberedGuid(++n), name, "ab.cd", "127.0.0.2", 4400));
        EXPECT_TRUE(service->FindDevice(name)) << name;
    }
}

TEST_F(DiscoReplyTest, MadeUpGuidsCannotGrowTheRegistryWithoutEnd)
{
    service->SetMaxDevices(3);
    UdpPeer peer("127.0.0.2");
    for (int n = 1; n <= 5; ++n)
        Answer(peer, Reply(NumberedGuid(n), "Speaker " + std::to_string(n), "ab.cd", "127.0.0.2", 4400));
    EXPECT_EQ(service->GetDeviceCount(), 3u);
    EXPECT_EQ(driver.Created().size(), 3u);
    EXPECT_TRUE(LogCapture::Has("DISC QN20F0W Device registry is full, not adding (Speaker 4)"));
    EXPECT_TRUE(LogCapture::Has("DISC QN2047E Unable to create instance for discovered device (Speaker 5)"));
    // A known device is still heard; one removed makes room again.
    Answer(peer, Reply(NumberedGuid(1), "Speaker 1", "ab.cd", "127.0.0.2", 4400));
    service->RemoveDeviceByGuid(NumberedGuid(2));
    Answer(peer, Reply(NumberedGuid(4), "Speaker 4", "ab.cd", "127.0.0.2", 4400));
    EXPECT_TRUE(service->GetDeviceByGuid(NumberedGuid(4)));
    EXPECT_EQ(service->GetDeviceCount(), 3u);
}

// A flood of made-up GUIDs fills the registry, yet a device that answers this side's own
// directed request takes the place of the oldest one never connected.
TEST_F(DiscoReplyTest, AFullRegistryMakesRoomForADeviceThatAnsweredARequest)
{
    service->SetMaxDevices(3);
    UdpPeer flood("127.0.0.2");
    for (int n = 1; n <= 3; ++n)
        Answer(flood, Reply(NumberedGuid(n), "Fake " + std::to_string(n), "ab.cd", "127.0.0.2", 4400));
    // One of them connected: it is never the one dropped.
    driver.Created().at(0)->SetNetState(Quenta::NetStateConnected);

    UdpPeer real("127.0.0.3");
    Answer(real, Reply(NumberedGuid(10), "Real", "ab.cd", "127.0.0.3", 4400));
    EXPECT_FALSE(service->GetDeviceByGuid(NumberedGuid(10))) << "nobody asked it";

    service->SendDiscoRequestTo(Ip("127.0.0.3"), 4400, "");
    Answer(real, Reply(NumberedGuid(10), "Real", "ab.cd", "127.0.0.3", 4400));
    EXPECT_TRUE(service->GetDeviceByGuid(NumberedGuid(10)));
    EXPECT_EQ(service->GetDeviceCount(), 3u);
    EXPECT_TRUE(service->GetDeviceByGuid(NumberedGuid(1))) << "the connected one stays";
    EXPECT_FALSE(service->GetDeviceByGuid(NumberedGuid(2))) << "the oldest never connected goes";
    EXPECT_TRUE(service->GetDeviceByGuid(NumberedGuid(3)));
    EXPECT_TRUE(LogCapture::Has("QN2063I Device registry is full: " + NumberedGuid(2)));

    // The flood itself still finds no room.
    Answer(flood, Reply(NumberedGuid(11), "Fake 11", "ab.cd", "127.0.0.2", 4400));
    EXPECT_FALSE(service->GetDeviceByGuid(NumberedGuid(11)));
}

// Whoever finds a new device may connect to it at once: its endpoint is known before the
// registry files it and tells its listeners.
TEST_F(DiscoReplyTest, ANewDeviceKnowsItsEndpointBeforeAnyoneCanFindIt)
{
    UdpPeer peer("127.0.0.2");
    Answer(peer, Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400));
    ASSERT_EQ(driver.Created().size(), 1u);
    EXPECT_EQ(driver.Created()[0]->Requested().at(0), Quenta::NetStateNew);
    EXPECT_EQ(driver.Created()[0]->EndpointsAtFirstState(), 1u);
}

TEST_F(DiscoReplyTest, TheEndpointComesFromIpThenIpv4ThenIpv6)
{
    UdpPeer peer("127.0.0.2");
    Json::Value reply = Reply(kGuidA, "Left", "ab.cd", "", 4400);
    reply.removeMember("ip");
    reply["ipv4"] = "127.0.0.7";
    Answer(peer, reply);
    ASSERT_EQ(driver.Created().size(), 1u);
    EXPECT_EQ(driver.Created()[0]->Endpoints().at(0).address, Ip("127.0.0.7"));

    const struct {
        const char* ip;
        const char* ipv4;
        Json::Value port;
        const char* error;
    } failures[] = {
        {"127.0.0.300", "127.0.0.7", Json::Value(4400), "Invalid IP address"},
        {nullptr, "::1", Json::Value(4400), "Invalid IPv4 address"},
        {nullptr, nullptr, Json::Value(4400), "No IP address"},
        {"127.0.0.8", nullptr, Json::Value(Json::nullValue), "No port number"},
        {"127.0.0.8", nullptr, Json::Value("x"), ""},
    };
    int n = 0;
    for (const auto& failure : failures) {
        SCOPED_TRACE(failure.error);
        Json::Value bad = Reply(NumberedGuid(++n), "Right", "ab.cd", "", 4400);
        bad.removeMember("ip");
        if (failure.ip)
            bad["ip"] = failure.ip;
        if (failure.ipv4)
            bad["ipv4"] = failure.ipv4;
        if (failure.port.isNull())
            bad.removeMember("port");
        else
            bad["port"] = failure.port;
        LogCapture::Clear();
        Answer(peer, bad);
        EXPECT_TRUE(
            LogCapture::Has(std::string("DISC QN2022I Unable to retrieve remote info for (Right): ") + failure.error))
            << LogCapture::All();
    }
    EXPECT_TRUE(LogCapture::Has("DISC QN2044W Port param error (Invalid port value x)"));
    EXPECT_EQ(driver.Created().size(), 1u);
}

TEST_F(DiscoReplyTest, AKnownDeviceReportsChangesAndIsRediscovered)
{
    UdpPeer peer("127.0.0.2");
    Answer(peer, Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400));
    const auto device = driver.Created().at(0);
    Answer(peer, Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400));
    EXPECT_EQ(Count(device->Requested(), Quenta::NetStateDiscoUpdate), 0);

    Json::Value changed = Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400);
    changed["label"] = "stage left";
    changed["protocolversion"] = "1.16.0.1";
    Answer(peer, changed);
    EXPECT_EQ(Count(device->Requested(), Quenta::NetStateDiscoUpdate), 1);
    EXPECT_TRUE(LogCapture::Has(std::string("DISC QN2026I Device disco update ") + kGuidA + " 1.16.0.1"));
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateNew); // reported, not stored

    device->SetNetState(Quenta::NetStateDisconnected);
    driver.lazy = true;
    Answer(peer, changed);
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateDisconnected);
    driver.lazy = false;
    Answer(peer, changed);
    EXPECT_EQ(device->GetNetState(), Quenta::NetStateNew);
    EXPECT_TRUE(LogCapture::Has("DISC QN2027I Rediscovered device (Left)"));
    EXPECT_EQ(driver.Created().size(), 1u);

    // Renamed: found under the new name only, and the old one does not pile up in the index.
    Answer(peer, Reply(kGuidA, "Right", "ab.cd", "127.0.0.2", 4400));
    EXPECT_EQ(service->FindDevice("Right"), device);
    EXPECT_FALSE(service->FindDevice("Left"));
}

// A reply that claims a connected device's GUID from another address is an impostor: the
// device keeps its endpoints and nothing new is connected.
TEST_F(DiscoReplyTest, AnImpostorReplyLeavesAConnectedDeviceAlone)
{
    auto [ours, device] = Connection();
    const uint16_t devicePort = device->GetLocalPort();
    DiscoReplyOver(device, Reply(kGuidA, "Left", "ab.cd", "127.0.0.1", devicePort));
    const auto known = driver.Created().at(0);
    ASSERT_TRUE(known->IsPrimaryConnected());
    const auto endpoints = known->Endpoints();

    UdpPeer impostor("127.0.0.2");
    Json::Value claim = Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400);
    claim["label"] = "taken over";
    Answer(impostor, claim);
    EXPECT_EQ(known->Endpoints(), endpoints);
    EXPECT_NE(known->GetDeviceInfo().values.label, "taken over");
    EXPECT_EQ(driver.Created().size(), 1u);
    EXPECT_TRUE(LogCapture::Has("DISC QN2061I Disco reply from 127.0.0.2 claims connected device " +
                                std::string(kGuidA) + ": ignored"))
        << LogCapture::All();

    // From the device's own address the same reply is heard.
    UdpPeer itself("127.0.0.1");
    Answer(itself, claim);
    EXPECT_EQ(known->GetDeviceInfo().values.label, "taken over");
}

TEST_F(DiscoReplyTest, ExcludedRepliesRemoveADeviceOnlyFiledUnderTheirSender)
{
    Start(StorageDocument(kOwnGuid, "Controller", "ab.cd"));
    UdpPeer filed("127.0.0.3");
    UdpPeer otherPort("127.0.0.3");
    service->ConnectToEndpoint(Ip("127.0.0.3"), filed.Port());
    ASSERT_EQ(driver.Created().size(), 1u);
    const auto device = driver.Created()[0];
    EXPECT_EQ(device->Calls(), std::vector<std::string>{"Connect"});
    EXPECT_EQ(device->Endpoints().at(0), (Quenta::Endpoint{"lo", Ip("127.0.0.3"), filed.Port()}));

    // A class-name rule matches by prefix.
    const Json::Value excluded = Reply(kGuidA, "Left", "ab.cd.speaker", "127.0.0.3", 4400);
    Answer(otherPort, excluded);
    EXPECT_TRUE(
        LogCapture::Has(std::string("DISC QN2020I Disco exclusion found for (ab.cd.speaker:Left:") + kGuidA + ")"));
    EXPECT_EQ(service->GetDeviceByEndpoint(Ip("127.0.0.3"), filed.Port()), device);
    EXPECT_EQ(driver.Created().size(), 1u); // never created

    Answer(filed, excluded);
    EXPECT_FALSE(service->GetDeviceByEndpoint(Ip("127.0.0.3"), filed.Port()));
    EXPECT_EQ(device->Calls().back(), "Finalize");
    EXPECT_EQ(driver.Created().size(), 1u);

    Answer(filed, Reply(NumberedGuid(1), "Right", "xy.speaker", "127.0.0.3", 4400));
    EXPECT_TRUE(LogCapture::Has(std::string("DISC QN2021I No disco exclusion found for (xy.speaker:Right:") +
                                NumberedGuid(1) + ")"));
    EXPECT_EQ(driver.Created().size(), 2u);
}

TEST_F(DiscoReplyTest, NewRulesCloseTheDevicesTheyNameExactly)
{
    UdpPeer peer("127.0.0.2");
    Answer(peer, Reply(NumberedGuid(1), "One", "ab.cd", "127.0.0.2", 4401));
    Answer(peer, Reply(NumberedGuid(2), "Two", "ab.cd.x", "127.0.0.2", 4402));
    Answer(peer, Reply(NumberedGuid(3), "Three", "zz", "127.0.0.2", 4403));
    const auto created = driver.Created();
    ASSERT_EQ(created.size(), 3u);
    service->ApplyExclusions(Quenta::NetworkRuleExclusionHandler::ClassName, {"ab.cd"});
    service->ApplyExclusions(Quenta::NetworkRuleExclusionHandler::Guid, {NumberedGuid(3)});
    service->ApplyExclusions(7, {"zz"});
    EXPECT_EQ(created[0]->Calls(), std::vector<std::string>{"Close"});
    EXPECT_TRUE(created[1]->Calls().empty());
    EXPECT_EQ(created[2]->Calls(), std::vector<std::string>{"Close"});
    EXPECT_EQ(service->GetDeviceByGuid(NumberedGuid(1)), created[0]); // closed, still known
}

TEST_F(DiscoReplyTest, LookupsAndRemoval)
{
    UdpPeer peer("127.0.0.2");
    service->ConnectToEndpoint(Ip("127.0.0.2"), peer.Port());
    EXPECT_FALSE(service->GetDeviceByEndpoint(Ip("127.0.0.2"), peer.Port() + 1));
    Answer(peer, Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400));
    const auto device = driver.Created().at(0);
    EXPECT_EQ(driver.Created().size(), 1u); // found by its endpoint, filed under its GUID
    EXPECT_EQ(service->GetDeviceByGuid(kGuidA), device);
    EXPECT_EQ(service->FindDevice("Left"), device);
    EXPECT_FALSE(service->FindDevice(""));

    service->SetWantsConnection(kGuidA, true);
    service->SetWantsConnection(NumberedGuid(9), true); // not registered: ignored
    service->RemoveDeviceByGuid(kGuidA);
    EXPECT_FALSE(service->GetDeviceByGuid(kGuidA));
    EXPECT_FALSE(service->FindDevice("Left"));
    EXPECT_FALSE(service->GetDeviceByEndpoint(Ip("127.0.0.2"), peer.Port()));
    EXPECT_EQ(device->Calls().back(), "Finalize");
    int visited = 0;
    service->ForEachDevice([&](Quenta::DiscoveryDeviceHandle) { ++visited; });
    EXPECT_EQ(visited, 0);
}

TEST_F(DiscoReplyTest, AVisitorMayLookUpAndRemoveTheDevicesItVisits)
{
    UdpPeer left("127.0.0.2");
    UdpPeer right("127.0.0.3");
    Answer(left, Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400));
    Answer(right, Reply(NumberedGuid(2), "Right", "ab.ce", "127.0.0.3", 4400));
    ASSERT_EQ(driver.Created().size(), 2u);
    // The visitor runs without the registry's lock: looking a device up or removing it from
    // inside neither blocks nor skips the rest of the walk.
    int visited = 0;
    service->ForEachDevice([&](Quenta::DiscoveryDeviceHandle device) {
        ++visited;
        EXPECT_TRUE(service->FindDevice("Left") || service->FindDevice("Right"));
        service->RemoveDevice(device);
    });
    EXPECT_EQ(visited, 2);
    EXPECT_FALSE(service->GetDeviceByGuid(kGuidA));
    EXPECT_FALSE(service->GetDeviceByGuid(NumberedGuid(2)));
}

TEST_F(DiscoReplyTest, StateChangesReachTheMatchingListenersThroughTheIoContext)
{
    std::vector<std::string> heard;
    service->AddStateListener(
        [&](Quenta::DiscoveryDeviceHandle, DeviceNetState state) { heard.push_back("any " + std::to_string(state)); });
    service->AddStateListener(kGuidA, [&](Quenta::DiscoveryDeviceHandle, DeviceNetState state, DeviceNetState old) {
        heard.push_back("A " + std::to_string(state) + " from " + std::to_string(old));
    });
    service->AddStateListener(NumberedGuid(5), [&](Quenta::DiscoveryDeviceHandle, DeviceNetState state) {
        heard.push_back("other " + std::to_string(state));
    });
    UdpPeer peer("127.0.0.2");
    Answer(peer, Reply(kGuidA, "Left", "ab.cd", "127.0.0.2", 4400));
    EXPECT_TRUE(heard.empty()); // not before the driver's context runs it
    EXPECT_EQ(driver.RunPosted(), 1u);
    EXPECT_EQ(heard, (std::vector<std::string>{"any 1", "A 1 from 0"}));

    service->RemoveStateListeners("");
    driver.Created()[0]->SetNetState(Quenta::NetStateConnected);
    driver.RunPosted();
    EXPECT_EQ(heard.back(), "A 3 from 1");
    EXPECT_EQ(heard.size(), 3u);

    service->Stop();
    driver.Created()[0]->SetNetState(Quenta::NetStateDisconnected);
    EXPECT_EQ(driver.RunPosted(), 0u);
}

TEST_F(DiscoveryFixture, AnIncomingConnectionsFirstReplyAddsAConnectedDevice)
{
    auto [ours, device] = Connection();
    const uint16_t devicePort = device->GetLocalPort();
    DiscoReplyOver(device, Reply(kGuidA, "Left", "ab.cd", "127.0.0.1", devicePort));
    ASSERT_TRUE(service->GetDeviceForConnection(ours) != nullptr);
    const auto known = driver.Created().at(0);
    EXPECT_EQ(known->GetNetState(), Quenta::NetStateConnected);
    EXPECT_EQ(known->GetPrimarySocket(), ours);
    EXPECT_TRUE(known->GetWantsConnections());
    EXPECT_EQ(service->GetDeviceByEndpoint(Ip("127.0.0.1"), devicePort), known);
    EXPECT_EQ(service->GetDeviceByGuid(kGuidA), known);
    EXPECT_FALSE(service->FindDevice("Left")); // a connected device is not filed by name
    EXPECT_TRUE(LogCapture::Has("DISC QN2024I Adding the already connected end point (Left)"));
    EXPECT_TRUE(LogCapture::Has("DISC QN2084I Connected device added (Left)"));
}

TEST_F(DiscoReplyTest, AReplyWithAnotherGuidOnAKnownConnectionSaysGoodbye)
{
    auto [ours, device] = Connection();
    const uint16_t devicePort = device->GetLocalPort();
    // Found over UDP first; its connection becomes known with its first reply over TCP.
    UdpPeer peer("127.0.0.1");
    Answer(peer, Reply(kGuidA, "Left", "ab.cd", "127.0.0.1", devicePort));
    const auto known = driver.Created().at(0);
    auto sendOverTcp = [&, d = device](const std::string& guid) {
        const int before = routing.Routed();
        d->SendData("@disco " + Quenta::CompactJson(Reply(guid, "Left", "ab.cd", "127.0.0.1", devicePort)) + "\n",
                    false);
        EXPECT_TRUE(WaitUntil([&] { return routing.Routed() > before; }));
    };
    sendOverTcp(kGuidA);
    EXPECT_EQ(service->GetDeviceForConnection(ours), known);

    const std::string other = NumberedGuid(2);
    sendOverTcp(other);
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 1; }));
    EXPECT_EQ(DeviceLines()[0], "goodbye {\"reason\":\"guidchanged\"}");
    EXPECT_TRUE(LogCapture::Has("DISC QN2023W GUID (" + other + ") from device (Left) at 127.0.0.1" +
                                " is unmatched and should be (" + kGuidA + ")"));
    EXPECT_FALSE(service->GetDeviceByGuid(other));
    EXPECT_EQ(driver.Created().size(), 1u);
    EXPECT_TRUE(ours->CloseAfterSend()); // the connection closes once the goodbye is written
}

TEST_F(DiscoveryFixture, AnErrorInAKeepAliveReplySaysGoodbye)
{
    auto [ours, device] = Connection();
    device->SendData("@disco {\"error\":\"busy\"}\n", false);
    ASSERT_TRUE(WaitUntil([&] { return serverSink.MessageCount() == 1; }));
    EXPECT_EQ(DeviceLines()[0], "goodbye {\"reason\":\"keepaliveerror\"}");
    EXPECT_TRUE(LogCapture::Has("DISC QN2011I Error reported in disco reply from 127.0.0.1 (busy)"));
    EXPECT_TRUE(ours->CloseAfterSend());
}

TEST_F(DiscoveryFixture, RequestTimesAndAddressesOfConnections)
{
    auto [ours, device] = Connection();
    DiscoReplyOver(device, Reply(kGuidA, "Left", "ab.cd", "127.0.0.1", device->GetLocalPort()));
    ASSERT_TRUE(service->GetDeviceForConnection(ours) != nullptr);
    const auto known = driver.Created().at(0);
    service->NoteTcpRequestTime(ours, 100);
    service->NoteTcpRequestTime(ours, 105);
    known->SetNetState(Quenta::NetStateUnresponsive);
    service->ReleasePendingRequest(ours);
    EXPECT_EQ(known->GetNetState(), Quenta::NetStateConnected);

    auto [second, device2] = Connection();
    EXPECT_FALSE(service->GetDeviceForConnection(second));
    service->AddIncomingConnection(ours);
    service->AddIncomingConnection(second);
    std::vector<std::shared_ptr<Quenta::TcpSocket>> same;
    service->ConnectionsFromSameAddress(ours, same);
    EXPECT_EQ(same.size(), 2u); // one host, two ports
    EXPECT_EQ(service->GetConnectionCount(), 2u);
}

TEST_F(DiscoveryFixture, CloseMacWithoutAddressesAndListIntersections)
{
    EXPECT_TRUE(service->CloseMAC("02:00:00:00:00:99"));
    EXPECT_TRUE(LogCapture::Has("DISC QN2031I No addresses found on MAC (02:00:00:00:00:99)"));
    EXPECT_EQ(driver.Notes().back(), "RemoveInterface 02:00:00:00:00:99");
    EXPECT_FALSE(Quenta::DiscoveryService::IntersectLists({}, {"a"}));
    EXPECT_FALSE(Quenta::DiscoveryService::IntersectLists({"a"}, {}));
    EXPECT_FALSE(Quenta::DiscoveryService::IntersectLists({"a", "b"}, {"A", "c"}));
    EXPECT_TRUE(Quenta::DiscoveryService::IntersectLists({"a", "b"}, {"c", "b"}));
}

} // namespace
} // namespace DiscoveryTest
