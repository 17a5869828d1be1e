#include "log_capture.h"
#include "messages/device_state_messages.h"
#include "service_loopback.h"
#include "services/device_state_service.h"
#include "services/idevice_state.h"
#include "services/list_command_router.h"
#include "transport/udpsocket.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace Quenta;
using ServiceTest::SocketPtr;
using TestSupport::WaitFor;

namespace {

constexpr const char* kLocalMac = "00:1a:2b:3c:4d:5e";

// The host's side: fixed answers, and a record of the network changes it was asked for.
class HostState : public IDeviceState {
public:
    std::string GetDeviceState() override { return "ready"; }
    std::string GetPresetPath() override { return presetPath; }
    bool SetNetworkSettings(std::string& ip, std::string& subnetmask, std::string& gateway, std::string& mac,
                            bool& dhcp) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        changes.push_back(ip + "|" + subnetmask + "|" + gateway + "|" + mac + "|" + (dhcp ? "dhcp" : "static"));
        return accept;
    }
    bool FirmwareUpdate(std::string& error, std::string) override
    {
        error = "Firmware update not supported";
        return false;
    }
    std::vector<std::string> Changes()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return changes;
    }

    std::string presetPath;
    std::atomic<bool> accept{true};

private:
    std::mutex mutex;
    std::vector<std::string> changes;
};

} // namespace

class DeviceStateTest : public ServiceTest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ServiceLoopbackTest::SetUp();
        // The node under test answers on the controller's connections, so that a raw peer can
        // write any line to it; the device side answers the controller's requests.
        for (auto* side : {&controller, &device}) {
            routers.push_back(std::make_unique<ListCommandRouter>(side));
            routers.back()->GiveMessageMap(side);
            services.push_back(std::make_unique<DeviceStateService>(side, &host));
            services.back()->GiveMessageMap(side);
            routers.back()->RegisterListHandler("presets", services.back().get());
        }
        controller.localMacs.insert(kLocalMac);
    }

    DeviceStateService& Node() { return *services[0]; }

    HostState host;
    std::vector<std::unique_ptr<ListCommandRouter>> routers;
    std::vector<std::unique_ptr<DeviceStateService>> services;
};

TEST_F(DeviceStateTest, StateAndPresetInfoAreAnsweredOnTheAskingConnection)
{
    std::atomic<int> replies{0};
    const auto seen = Node().ConnectMessageHandler("getdevicestate", [&](MessageSignalData& data) {
        if (data.Command()->GetIsReply())
            ++replies;
    });
    const auto [connection, accepted] = Connect();
    Node().RequestDeviceState(connection.get());
    ASSERT_TRUE(WaitFor([&] { return replies.load() == 1; }));
    EXPECT_EQ(device.Messages().back().command, "getdevicestate");
    EXPECT_EQ(device.Messages().back().params, "");
    EXPECT_EQ(controller.Messages().back().command, "@getdevicestate");
    EXPECT_EQ(controller.Messages().back().params, R"({"devicestate":"ready"})");

    Node().RequestPresetInfo(connection.get());
    ASSERT_TRUE(WaitFor([&] { return controller.MessageCount() == 2; }));
    EXPECT_EQ(controller.Messages().back().params, R"({"isdirty":"false","path":""})");

    // The preset list reaches the service through the router and gets no answer: once the
    // device has handled it, the next line from the device is a request of its own.
    Node().RequestPresetList(connection.get());
    ASSERT_TRUE(WaitFor([&] { return device.MessageCount() == 3; }));
    EXPECT_EQ(device.Messages()[2].params, R"({"command":"presets"})");
    services[1]->RequestDeviceState(accepted.get());
    ASSERT_TRUE(WaitFor([&] { return controller.MessageCount() == 3; }));
    EXPECT_EQ(controller.Messages()[2].command, "getdevicestate");
    EXPECT_EQ(device.Unrouted(), 0);
}

TEST_F(DeviceStateTest, AnswersCarryNoRoutingHeaderAndRepliesAreLeftToOthers)
{
    host.presetPath = "/presets/show.json";
    std::atomic<int> setIpReplies{0};
    Node().AddMessageHandler("setip", [&](MessageSignalData& data) {
        if (data.Command()->GetIsReply())
            ++setIpReplies;
    });
    TransportTest::RawPeer peer(peerTls);
    ConnectToPeer(peer);
    std::string line;
    ASSERT_TRUE(peer.Write("[spk][ctl] getdevicestate\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@getdevicestate {"devicestate":"ready"})");
    ASSERT_TRUE(peer.Write("[spk][ctl] getpresetinfo {\"isdirty\":\"true\"}\n"));
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@getpresetinfo {"isdirty":"false","path":"/presets/show.json"})");
    EXPECT_EQ(AnswerTo(peer, R"(@setip {"mac":"00:1a:2b:3c:4d:5e","dhcp":true})"), "none");
    EXPECT_EQ(setIpReplies.load(), 1);
    EXPECT_EQ(AnswerTo(peer, R"(@getdevicestate {"devicestate":"x"})"), "none");
    EXPECT_TRUE(host.Changes().empty());
}

TEST_F(DeviceStateTest, SetIpOverTcpIsAnsweredForLocalAndForeignMacs)
{
    LogCapture capture;
    TransportTest::RawPeer peer(peerTls);
    ConnectToPeer(peer);
    const struct {
        const char* request;
        bool accept;
        const char* answer; // "none" for no answer
    } cases[] = {
        {R"(setip {"mac":"00-1A-2B-3C-4D-5E","ipv4":"10.0.0.5","ip":"10.9.9.9","subnetmask":"255.0.0.0",)"
         R"("gateway":"10.0.0.1","dhcp":false})",
         true,
         R"(@setip {"dhcp":false,"gateway":"10.0.0.1","ipv4":"10.0.0.5","mac":"00:1a:2b:3c:4d:5e",)"
         R"("subnetmask":"255.0.0.0"})"},
        // The same settings again: acted on once only.
        {R"(setip {"mac":"00:1a:2b:3c:4d:5e","ipv4":"10.0.0.5","subnetmask":"255.0.0.0","gateway":"10.0.0.1"})", true,
         "none"},
        {R"(setip {"mac":"00:1a:2b:3c:4d:5e","ip":"fe80::5","dhcp":true})", false,
         R"(@setip {"dhcp":true,"error":"Unable to update network settings","ipv6":"fe80::5",)"
         R"("mac":"00:1a:2b:3c:4d:5e"})"},
        {R"(setip {"mac":"00:00:00:00:00:01","ipv4":"10.0.0.6"})", true,
         R"(@setip {"dhcp":false,"error":"Unknown MAC address","ipv4":"10.0.0.6","mac":"00:00:00:00:00:01"})"},
        {R"(setip {"mac":"not-a-mac","ipv4":"10.0.0.7"})", true,
         R"(@setip {"dhcp":false,"error":"Unknown MAC address","ipv4":"10.0.0.7"})"},
    };
    for (const auto& c : cases) {
        host.accept = c.accept;
        EXPECT_EQ(AnswerTo(peer, c.request), c.answer) << c.request;
    }
    EXPECT_EQ(host.Changes(), (std::vector<std::string>{"10.0.0.5|255.0.0.0|10.0.0.1|00:1a:2b:3c:4d:5e|static",
                                                        "fe80::5|||00:1a:2b:3c:4d:5e|dhcp"}));
    const std::string log = LogCapture::All();
    for (const char* expected :
         {"DEVS QN5800I SetIP request received", "DEVS QN5800I SetIP mac 00:1a:2b:3c:4d:5e ip 10.0.0.5",
          "DEVS QN5803I SetIP invoking storage model", "DEVS QN5804I SetIP return from storage model: (success)",
          "DEVS QN5804I SetIP return from storage model: (fail)"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
}

TEST_F(DeviceStateTest, SetIpIgnoresTheInitialSettingsAndThisNodeItself)
{
    TransportTest::RawPeer peer(peerTls);
    ConnectToPeer(peer);
    EXPECT_EQ(AnswerTo(peer, R"(setip {"dhcp":false})"), "none");
    // Lines this node sent to itself: the connection's far end is one of its own listeners.
    const auto self = peer.Socket().local_endpoint();
    {
        std::lock_guard<std::mutex> lock(controller.mutex);
        controller.ownEndpoints.insert({self.address().to_string(), self.port()});
    }
    EXPECT_EQ(AnswerTo(peer, R"(setip {"mac":"00:1a:2b:3c:4d:5e","ipv4":"10.0.0.8"})"), "none");
    EXPECT_TRUE(host.Changes().empty());
}

TEST_F(DeviceStateTest, SetIpByDatagramIsAnsweredToItsSenderOnlyForThisNode)
{
    namespace asio = boost::asio;
    using udp = asio::ip::udp;
    auto datagrams = std::make_shared<UdpSocket>(io, 4197);
    datagrams->Subscribe(&controller);
    ASSERT_TRUE(datagrams->BindTo(asio::ip::make_address("127.0.0.1"), 0, ""));
    const udp::endpoint node = datagrams->GetBasicSocket().local_endpoint();
    asio::io_context peerIo;
    udp::socket sender(peerIo, udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    sender.non_blocking(true);

    // Meant for another node: no answer at all. For this node: the host is asked (this path has
    // no authentication) and the answer goes back to the datagram's sender.
    sender.send_to(asio::buffer(std::string(R"(setip {"mac":"00:00:00:00:00:02","ipv4":"10.0.0.9"})"
                                            "\n")),
                   node);
    sender.send_to(asio::buffer(std::string(R"(setip {"mac":"00:1a:2b:3c:4d:5e","ipv4":"10.0.0.10"})"
                                            "\n")),
                   node);
    std::string answer(2048, '\0');
    size_t size = 0;
    udp::endpoint from;
    ASSERT_TRUE(WaitFor([&] {
        boost::system::error_code error;
        size = sender.receive_from(asio::buffer(answer), from, 0, error);
        return !error;
    }));
    EXPECT_EQ(answer.substr(0, size), "@setip {\"dhcp\":false,\"ipv4\":\"10.0.0.10\",\"mac\":\"00:1a:2b:3c:4d:5e\"}\n");
    EXPECT_EQ(from, node);
    EXPECT_EQ(host.Changes(), std::vector<std::string>{"10.0.0.10|||00:1a:2b:3c:4d:5e|static"});
    EXPECT_EQ(controller.ToSender().size(), 1u) << "the other node's request got nothing";
    // The count goes up once the delivery returns, which may be after its answer has arrived.
    EXPECT_TRUE(WaitFor([&] { return controller.Delivered() == 2u; })) << controller.Delivered();
    datagrams->Close();
}

TEST_F(DeviceStateTest, SetIpRequestsGoToOneConnectionOrToEveryInterface)
{
    TransportTest::RawPeer peer(peerTls);
    const SocketPtr connection = ConnectToPeer(peer);
    NetworkSettings settings;
    settings.mac = "00-1A-2B-3C-4D-5E";
    settings.ip = "192.168.0.7";
    settings.dhcp = true;
    Node().SendSetIp(connection.get(), settings);
    std::string line;
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(setip {"dhcp":true,"ipv4":"192.168.0.7","mac":"00:1a:2b:3c:4d:5e"})");
    Node().BroadcastSetIp(settings);
    EXPECT_EQ(controller.Sent().back(), line + "\n");
    settings.success = false;
    Node().SendSetIpReply(connection.get(), settings);
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@setip {"dhcp":true,"error":"Unable to update network settings","ipv4":"192.168.0.7",)"
                    R"("mac":"00:1a:2b:3c:4d:5e"})");
    Node().SendPresetInfo(connection.get(), true);
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, R"(@getpresetinfo {"isdirty":"true","path":""})");
    Node().SendPresetList(connection.get());
    ASSERT_TRUE(peer.ReadLine(line));
    EXPECT_EQ(line, "@list");
}

TEST(DeviceStateSettings, OnlyANewSetOfSettingsIsStored)
{
    NetworkSettings stored;
    NetworkSettings incoming;
    EXPECT_FALSE(DeviceStateService::StoreNetworkSettings(incoming, stored));
    incoming.gateway = "g";
    incoming.success = true;
    incoming.error = "kept out";
    EXPECT_TRUE(DeviceStateService::StoreNetworkSettings(incoming, stored));
    EXPECT_EQ(stored.gateway, "g");
    EXPECT_TRUE(stored.success);
    EXPECT_TRUE(stored.error.empty());
    incoming.success = false;
    EXPECT_FALSE(DeviceStateService::StoreNetworkSettings(incoming, stored)) << "the outcome is not compared";
    incoming.dhcp = true;
    EXPECT_TRUE(DeviceStateService::StoreNetworkSettings(incoming, stored));
}
