// The "DEVICE_DISCOVERY" topic against simulated loudspeakers on loopback: the control API server
// with the model control facade in its model slot, the bridge running the real protocol driver,
// the device discovery handler registered as at start-up, and a page-like WebSocket client. The
// host's interfaces are listed, a listener on 127.0.0.1 is reported, the devices found there are
// pushed and listed, and identify and network requests arrive at them.

#include "controlapi/subject_info/discoveryinfo.h"
#include "topichandlers/device_discovery_handler.h"

#include "serveronsimulator.h"

#include "qlink/device/program_access.h"
#include "qlink/driver/driver_services.h"

#include "controlapi_testsupport/serverharness.h"

#include <QJsonArray>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <net/if.h>
#include <set>
#include <string>
#include <vector>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using FacadeTest::Message;
using FacadeTest::Status;

constexpr const char* Topic = "DEVICE_DISCOVERY";

// The names of the host's network interfaces.
std::set<std::string> HostInterfaceNames()
{
    std::set<std::string> names;
    if (struct if_nameindex* all = if_nameindex()) {
        for (struct if_nameindex* entry = all; entry->if_index != 0; ++entry)
            names.insert(entry->if_name);
        if_freenameindex(all);
    }
    return names;
}

// Whether this host can join the protocol's IPv6 discovery group as the driver's listeners do;
// the reason when not.
bool CanJoinIpv6DiscoveryGroup(std::string& why)
{
    boost::asio::io_context io;
    boost::asio::ip::udp::socket probe(io);
    boost::system::error_code error;
    probe.open(boost::asio::ip::udp::v6(), error);
    if (!error)
        probe.set_option(boost::asio::ip::multicast::join_group(boost::asio::ip::make_address_v6("ff12::1"), 0), error);
    if (!error)
        probe.bind({boost::asio::ip::make_address_v6("::1"), 0}, error);
    why = error.message();
    return !error;
}

std::vector<QJsonObject> Pushes(const TestClient& client, const char* publishType)
{
    std::vector<QJsonObject> pushes;
    for (const QJsonObject& message : client.Messages())
        if (message.value("topic").toString() == Topic &&
            message.value("data").toObject().value("publishType") == QLatin1String(publishType))
            pushes.push_back(message.value("data").toObject());
    return pushes;
}

// What goes out to the protocol's UDP port on this host: a socket on the any-address that shares
// the port with the driver's own.
class PortListener {
public:
    explicit PortListener(std::uint16_t port) : udp(io)
    {
        boost::system::error_code error;
        udp.open(boost::asio::ip::udp::v4(), error);
        if (!error)
            udp.set_option(boost::asio::socket_base::reuse_address(true), error);
        if (!error) {
            const int on = 1;
            ::setsockopt(udp.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
            udp.bind({boost::asio::ip::address_v4::any(), port}, error);
        }
        if (!error)
            udp.non_blocking(true, error);
        bound = !error;
        why = error.message();
    }
    // The datagrams received so far, appended to `lines`.
    void Drain(std::vector<std::string>& lines)
    {
        char buffer[4096];
        boost::asio::ip::udp::endpoint from;
        boost::system::error_code error;
        for (;;) {
            const std::size_t size = udp.receive_from(boost::asio::buffer(buffer), from, 0, error);
            if (error)
                return;
            lines.emplace_back(buffer, size);
        }
    }

    bool bound = false;
    std::string why;

private:
    boost::asio::io_context io;
    boost::asio::ip::udp::socket udp;
};

class DiscoveryOnSimulator : public FacadeTest::HarnessOnSimulatorFixture {
protected:
    void SetUp() override
    {
        FacadeTest::EnsureApp("discovery_devicesim_tests");
        ServerTest::SetUp();
        if (HasFatalFailure())
            return;
        DeviceSim::Options options;
        options.count = 2;
        options.workFolder = (temp / "sim").string();
        // Devices of this process's own: the locate and set-IP broadcasts below reach the
        // simulators of every test process on the host.
        options.guidSeed = static_cast<std::uint64_t>(::getpid()) * 4 + 2;
        ASSERT_NO_FATAL_FAILURE(PutFacadeInServer(options));
        // As at start-up: registered, and the discovery callback installed, before the server starts.
        DeviceDiscoveryHandler& handler = DeviceDiscoveryHandler::GetInstance();
        ASSERT_TRUE(handler.Initialize(ControlApiServer::GetInstance()));
        ASSERT_TRUE(StartServer());
        ASSERT_TRUE(bridge->IsRunning());
        // One facade per run in the program; here one per test, so the callbacks follow it.
        ASSERT_TRUE(handler.SetupIdentifySubscribe());
        ASSERT_TRUE(handler.SetupListenerSubscribe());
        ASSERT_NO_FATAL_FAILURE(OpenPage());
    }

    QJsonObject Ask(const QJsonObject& data)
    {
        return FacadeTest::AskPage(*page, Topic, "r" + QString::number(++requests), data);
    }

    // The latest DISCOVERY push of each device.
    std::map<std::string, QJsonObject> LatestDiscovery()
    {
        std::map<std::string, QJsonObject> latest;
        for (const QJsonObject& push : Pushes(*page, "DISCOVERY"))
            latest[push.value("guid").toString().toStdString()] = push;
        return latest;
    }
};

TEST_F(DiscoveryOnSimulator, AListenerOnLoopbackFindsTheSimulatedDevices)
{
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_ADD_REMOVE_LISTENER"}})), 200);
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_DISCOVERY"}})), 200);
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_IDENTIFY"}})), 200);

    // A listener on 127.0.0.1: the driver reports it on its own thread, the page gets LISTENER.
    const std::uint16_t listenerPort = TestSupport::FreeLoopbackPort();
    QJsonObject reply = Ask({{"command", "ADD_INTERFACE"},
                             {"ip", "127.0.0.1"},
                             {"port", listenerPort},
                             {"subnet", "255.0.0.0"},
                             {"dhcp", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    ASSERT_TRUE(WaitForQt([&] {
        for (const QJsonObject& push : Pushes(*page, "LISTENER"))
            if (push.value("ip") == QLatin1String("127.0.0.1") && push.value("port").toInt() == listenerPort &&
                push.value("isAdded") == QJsonValue(true))
                return true;
        return false;
    })) << "no LISTENER push for the listener on 127.0.0.1";

    // The host's interfaces as the protocol driver reads them (it enumerates them when a listener
    // is added and on its maintenance pass).
    reply = Ask({{"command", "LIST_INTERFACES"}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    const QJsonArray interfaces = reply.value("interfaces").toArray();
    ASSERT_FALSE(interfaces.isEmpty());
    bool loopback = false;
    for (const QJsonValue& entry : interfaces)
        loopback = loopback || entry.toObject().value("_ipv4") == QLatin1String("127.0.0.1");
    EXPECT_TRUE(loopback);
    if (HostInterfaceNames() == std::set<std::string>{"lo"}) {
        for (const QJsonValue& entry : interfaces)
            EXPECT_EQ(entry.toObject().value("_name").toString().toStdString(), "lo");
    } else {
        std::cout << "This host has interfaces besides lo (not the test namespace): only the loopback entry is "
                     "checked\n";
    }

    // A MAC that no host interface has: the driver refuses, no adapter event.
    reply = Ask({{"command", "ADD_INTERFACE_BY_MAC"}, {"port", listenerPort}, {"mac", "0A:BB:CC:DD:EE:FF"}});
    EXPECT_EQ(Status(reply), 500);
    EXPECT_EQ(Message(reply), "Error: VeyraClient failed to return ADD_INTERFACE_BY_MAC request");

    // The devices answer a disco on the listener and are connected: DISCOVERY pushes for each.
    const bool connected =
        DiscoUntil([](const auto& done, std::chrono::seconds limit) { return WaitForQt(done, limit); }, listenerPort,
                   [&] {
                       const auto latest = LatestDiscovery();
                       for (const auto& device : devices) {
                           const auto found = latest.find(device.guid);
                           if (found == latest.end() || found->second.value("connected") != QJsonValue(true))
                               return false;
                       }
                       return true;
                   });
    ASSERT_TRUE(connected) << "no DISCOVERY push of a connected device for every simulated device";
    const auto latest = LatestDiscovery();
    for (const auto& device : devices) {
        const QJsonObject& push = latest.at(device.guid);
        EXPECT_EQ(push.value("name").toString().toStdString(), device.name);
        EXPECT_EQ(push.value("ip").toString().toStdString(), device.address);
        EXPECT_EQ(push.value("discovered"), QJsonValue(true));
        EXPECT_EQ(push.value("netState").toInt(), 2);
        EXPECT_EQ(push.value("command").toString().toStdString(), "publish");
    }

    // The discovered devices listed, as the pushes showed them.
    reply = Ask({{"command", "GET_DISCOVERED"}});
    ASSERT_EQ(Status(reply), 200);
    std::map<std::string, QJsonObject> listed;
    for (const QJsonValue& entry : reply.value("deviceList").toArray())
        listed[entry.toObject().value("guid").toString().toStdString()] = entry.toObject();
    ASSERT_EQ(listed.size(), devices.size());
    for (const auto& device : devices) {
        ASSERT_TRUE(listed.count(device.guid)) << device.guid;
        const QJsonObject& entry = listed.at(device.guid);
        EXPECT_EQ(entry.value("name").toString().toStdString(), device.name);
        EXPECT_EQ(entry.value("ip").toString().toStdString(), device.address);
        EXPECT_EQ(entry.value("connected"), QJsonValue(true));
        for (auto it = entry.begin(); it != entry.end(); ++it)
            if (it.key() != "netState" && it.key() != "deviceState") {
                EXPECT_EQ(it.value(), latest.at(device.guid).value(it.key())) << it.key().toStdString();
            }
    }

    // Each connected device's identify notice.
    ASSERT_TRUE(WaitForQt([&] { return Pushes(*page, "IDENTIFY").size() >= devices.size(); }));
    for (const QJsonObject& push : Pushes(*page, "IDENTIFY")) {
        const std::string timeout = push.value("timeout").toString().toStdString();
        EXPECT_TRUE(timeout == "0" || timeout == "3600") << timeout;
        EXPECT_EQ(push.value("isLocate"), QJsonValue(false));
    }

    // Identify and network requests go out for a discovered device, with its GUID and the given
    // time-out and settings, and arrive at it: the simulator hears the protocol's port and hands
    // them to its devices; the named one answers.
    std::string why;
    ASSERT_TRUE(simulator->HearsBroadcasts(why)) << why;
    PortListener wire(4197);
    if (!wire.bound)
        std::cout << "The protocol's UDP port cannot be shared here (" << wire.why
                  << "): the requests are not followed onto the wire\n";
    const DeviceSim::DeviceInfo& target = devices[0];
    reply = Ask({{"command", "LOCATE"}, {"physicalId", QString::fromStdString(target.guid)}, {"timeout", 30}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "LOCATE issued successfully");
    const auto locatePush = [&](QJsonObject& out) {
        for (const QJsonObject& push : Pushes(*page, "IDENTIFY"))
            if (push.value("isLocate") == QJsonValue(true) &&
                push.value("guid").toString().toStdString() == target.guid) {
                out = push;
                return true;
            }
        return false;
    };
    QJsonObject identify;
    EXPECT_TRUE(WaitForQt([&] { return locatePush(identify); })) << "no IDENTIFY push of the locate answer";
    EXPECT_EQ(identify.value("timeout").toString().toStdString(), "30");
    EXPECT_EQ(simulator->LocateRequests(0), std::vector<std::string>{"30"});
    EXPECT_TRUE(simulator->LocateRequests(1).empty());

    reply = Ask({{"command", "SET_NETWORK_INFO"},
                 {"guid", QString::fromStdString(target.guid)},
                 {"mac", QString::fromStdString(target.mac)},
                 {"ip", "127.0.0.60"},
                 {"subnetMask", "255.0.0.0"},
                 {"gateway", "127.0.0.1"},
                 {"dhcp", false}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "SetNetworkInfo request successful");
    EXPECT_TRUE(WaitForQt([&] { return !simulator->SetIpRequests(0).empty(); }))
        << "the set-IP request did not reach the device";
    const auto requests = simulator->SetIpRequests(0);
    if (!requests.empty()) {
        EXPECT_EQ(requests[0].mac, target.mac);
        EXPECT_EQ(requests[0].ip, "127.0.0.60");
        EXPECT_EQ(requests[0].subnetMask, "255.0.0.0");
        EXPECT_FALSE(requests[0].dhcp);
    }
    EXPECT_TRUE(simulator->SetIpRequests(1).empty());
    if (wire.bound) {
        std::vector<std::string> lines;
        auto seen = [&](const std::string& word, const std::vector<std::string>& parts) {
            for (const std::string& line : lines) {
                bool all = line.find(word) != std::string::npos;
                for (const std::string& part : parts)
                    all = all && line.find(part) != std::string::npos;
                if (all)
                    return true;
            }
            return false;
        };
        EXPECT_TRUE(WaitForQt([&] {
            wire.Drain(lines);
            return seen("locate", {"\"guid\":\"" + target.guid + "\"", "\"timeout\":30"}) &&
                   seen("setip", {"\"mac\":\"" + target.mac + "\"", "\"ipv4\":\"127.0.0.60\"", "\"dhcp\":false"});
        })) <<
            [&] {
                std::string all;
                for (const std::string& line : lines)
                    all += line + "\n";
                return all;
            }();
    }

    // The listener removed: LISTENER with isAdded false.
    reply = Ask({{"command", "REMOVE_INTERFACE"}, {"ip", "127.0.0.1"}, {"port", listenerPort}});
    EXPECT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(WaitForQt([&] {
        for (const QJsonObject& push : Pushes(*page, "LISTENER"))
            if (push.value("port").toInt() == listenerPort && push.value("isAdded") == QJsonValue(false))
                return true;
        return false;
    })) << "no LISTENER push for the removed listener";
}

TEST_F(DiscoveryOnSimulator, AListenerOnIpv6LoopbackIsReportedWhereMulticastIsCarried)
{
    std::string why;
    if (!CanJoinIpv6DiscoveryGroup(why))
        GTEST_SKIP() << "IPv6 multicast cannot be carried in this network namespace (joining ff12::1 on ::1: " << why
                     << "), so no IPv6 discovery listener can exist here; the IPv6 listener is not tested";
    EXPECT_EQ(Status(Ask({{"command", "SUBSCRIBE_ADD_REMOVE_LISTENER"}})), 200);
    const std::uint16_t listenerPort = TestSupport::FreeLoopbackPort();
    const QJsonObject reply =
        Ask({{"command", "ADD_INTERFACE"}, {"ip", "::1"}, {"port", listenerPort}, {"subnet", ""}, {"dhcp", false}});
    ASSERT_EQ(Status(reply), 200) << Message(reply);
    EXPECT_TRUE(WaitForQt([&] {
        for (const QJsonObject& push : Pushes(*page, "LISTENER"))
            if (push.value("ip") == QLatin1String("::1") && push.value("port").toInt() == listenerPort &&
                push.value("isAdded") == QJsonValue(true))
                return true;
        return false;
    })) << "no LISTENER push for the listener on ::1";
}

} // namespace
