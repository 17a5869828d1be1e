// The router that hands a received line to the device handles it belongs to: by connection and
// header source, one check per line once a connection is known, whatever the number of handles,
// with the handles' own rules (own links, a named source, the router's link) unchanged.

#include "device/device_impl.h"
#include "device/device_line_router.h"
#include "messages/get_set_messages.h"
#include "messages/message_map.h"
#include "services/service_base.h"
#include "transport/tcpsocket.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using namespace Quenta;

// A service with one word, "set", whose signal the test raises as the driver would.
class OneWordService : public IServiceBaseImpl<IServiceBase> {
public:
    OneWordService()
    {
        MapWord("set", signal, [] { return std::make_unique<MultiSetValue>(); });
    }
    MessageSignal signal;
};

class LineRouter : public ::testing::Test {
protected:
    LineRouter() : tls(boost::asio::ssl::context::tls) {}

    std::shared_ptr<DeviceImpl> AddDevice(const std::string& name, const std::string& mode = "")
    {
        DeviceInfo info(boost::asio::ip::make_address("127.0.0.2"), 4200);
        info.values.name = name;
        info.values.mode = mode;
        info.values.guid = "6f1c2d3e-4a5b-4c6d-8e7f-" + std::string(12 - std::min<std::size_t>(12, name.size()), '0') +
                           name.substr(0, 12);
        auto device = std::make_shared<DeviceImpl>(nullptr, info);
        connections.push_back(
            router.Attach(service, "set", device, [this, name](MessageSignalData&) { ++received[name]; }));
        devices.push_back(device);
        return device;
    }
    std::shared_ptr<TcpSocket> NewSocket() { return std::make_shared<TcpSocket>(io, tls, true, 4200, false); }
    // Devices "spk-0" … on a link each, in the order of the links returned.
    std::vector<std::shared_ptr<TcpSocket>> AddDevicesOnLinksOfTheirOwn(int count)
    {
        std::vector<std::shared_ptr<TcpSocket>> sockets;
        for (int i = 0; i < count; ++i) {
            auto device = AddDevice("spk-" + std::to_string(i));
            sockets.push_back(NewSocket());
            device->AdoptSocket(sockets.back());
        }
        return sockets;
    }
    void Send(const std::shared_ptr<TcpSocket>& from, const std::string& source = "")
    {
        auto message = std::make_unique<MultiSetValue>();
        MessageForwardInfo header;
        if (!source.empty())
            header.SetSourcePaths(source);
        message->SetMessageForwardInfo(header);
        MessageSignalData data(from.get(), from, from != nullptr, "set", std::move(message));
        service.signal.Emit(data);
    }
    int Total() const
    {
        int sum = 0;
        for (const auto& [name, count] : received)
            sum += count;
        return sum;
    }

    boost::asio::io_context io;
    boost::asio::ssl::context tls;
    OneWordService service;
    DeviceLineRouter router;
    std::vector<std::shared_ptr<DeviceImpl>> devices;
    std::vector<boost::signals2::connection> connections;
    std::map<std::string, int> received;
};

TEST_F(LineRouter, EachLineReachesItsOwnDeviceWithOneCheckOnceTheConnectionIsKnown)
{
    constexpr int kDevices = 300;
    const std::vector<std::shared_ptr<TcpSocket>> sockets = AddDevicesOnLinksOfTheirOwn(kDevices);
    // The service's word carries one slot for all of them.
    EXPECT_EQ(service.signal.SlotCount(), 1u);
    for (const auto& socket : sockets)
        Send(socket);
    ASSERT_EQ(Total(), kDevices);
    const uint64_t checks = router.OwnerChecks();
    const uint64_t scans = router.FullScans();
    EXPECT_EQ(scans, static_cast<uint64_t>(kDevices));

    constexpr int kRounds = 10;
    for (int round = 0; round < kRounds; ++round)
        for (const auto& socket : sockets)
            Send(socket);
    for (int i = 0; i < kDevices; ++i)
        EXPECT_EQ(received["spk-" + std::to_string(i)], kRounds + 1) << i;
    EXPECT_EQ(router.FullScans(), scans);
    EXPECT_EQ(router.OwnerChecks() - checks, static_cast<uint64_t>(kRounds * kDevices));
}

// A device that connects among many asks the router once about each pair it already knew, not
// every device again: a line of a known connection then costs the checks of its owner and of the
// handles attached since, and only the newcomer's own first line asks every handle.
TEST_F(LineRouter, ADeviceAttachedLaterIsAskedWithoutAskingEveryDeviceAgain)
{
    constexpr int kDevices = 200;
    const std::vector<std::shared_ptr<TcpSocket>> sockets = AddDevicesOnLinksOfTheirOwn(kDevices);
    for (const auto& socket : sockets)
        Send(socket);
    ASSERT_EQ(Total(), kDevices);

    // A newcomer with a link of its own, and one that shares the first device's link.
    auto newcomer = AddDevice("late-1");
    const auto newLink = NewSocket();
    newcomer->AdoptSocket(newLink);
    auto sharer = AddDevice("late-2");
    sharer->AdoptSocket(sockets[0]);
    const uint64_t scans = router.FullScans();
    uint64_t checks = router.OwnerChecks();
    for (const auto& socket : sockets)
        Send(socket);
    EXPECT_EQ(router.FullScans(), scans);
    EXPECT_EQ(router.OwnerChecks() - checks, static_cast<uint64_t>(kDevices * 3));
    EXPECT_EQ(received["late-2"], 1); // the shared link's line reaches both of its devices
    EXPECT_EQ(received["spk-0"], 2);
    EXPECT_EQ(received["late-1"], 0);

    // Asked once: the next round costs one check a line again (two on the shared link).
    checks = router.OwnerChecks();
    for (const auto& socket : sockets)
        Send(socket);
    EXPECT_EQ(router.OwnerChecks() - checks, static_cast<uint64_t>(kDevices + 1));
    EXPECT_EQ(received["late-2"], 2);
    for (int i = 1; i < kDevices; ++i)
        EXPECT_EQ(received["spk-" + std::to_string(i)], 3) << i;

    Send(newLink);
    EXPECT_EQ(received["late-1"], 1);
    EXPECT_EQ(router.FullScans(), scans + 1);
}

TEST_F(LineRouter, HeadersAndLinksFollowTheDevicesOwnRules)
{
    auto hub = AddDevice("hub", "router");
    auto routed = AddDevice("spk-1");
    auto other = AddDevice("spk-2");
    const auto hubLink = NewSocket();
    const auto otherLink = NewSocket();
    const auto stranger = NewSocket();
    hub->AdoptSocket(hubLink);
    other->AdoptSocket(otherLink);
    routed->SetRouter(hub);

    struct Case {
        const char* what;
        std::shared_ptr<TcpSocket> from;
        std::string source;
        std::map<std::string, int> expected;
    };
    const std::vector<Case> cases = {
        {"no header on the hub's link", hubLink, "", {{"hub", 1}}},
        {"a routed device's line through its router", hubLink, "spk-1", {{"spk-1", 1}}},
        {"the hub naming itself", hubLink, "hub", {{"hub", 1}}},
        {"a device's own link naming it", otherLink, "spk-2", {{"spk-2", 1}}},
        {"a link naming another device", otherLink, "spk-1", {}},
        {"a stranger's link", stranger, "", {}},
        {"a stranger naming a device", stranger, "spk-2", {}},
        {"a datagram", nullptr, "", {}},
    };
    for (int pass = 0; pass < 2; ++pass) // the second pass goes through what the first learnt
        for (const Case& sample : cases) {
            SCOPED_TRACE(std::string(sample.what) + (pass ? " (known)" : ""));
            received.clear();
            Send(sample.from, sample.source);
            std::map<std::string, int> got;
            for (const auto& [name, count] : received)
                if (count)
                    got[name] = count;
            EXPECT_EQ(got, sample.expected);
        }
}

TEST_F(LineRouter, ALinkThatChangesHandsReachesItsNewDevice)
{
    auto first = AddDevice("spk-1");
    auto second = AddDevice("spk-2");
    const auto link = NewSocket();
    first->AdoptSocket(link);
    Send(link);
    EXPECT_EQ(received["spk-1"], 1);

    first->AdoptSocket(NewSocket());
    second->AdoptSocket(link);
    Send(link);
    EXPECT_EQ(received["spk-1"], 1);
    EXPECT_EQ(received["spk-2"], 1);

    // A device attached later is asked too.
    second->AdoptSocket(NewSocket());
    auto third = AddDevice("spk-3");
    third->AdoptSocket(link);
    Send(link);
    EXPECT_EQ(received["spk-3"], 1);
    EXPECT_EQ(Total(), 3);
}

TEST_F(LineRouter, ADisconnectedHandlerOrAGoneDeviceGetsNothing)
{
    auto kept = AddDevice("spk-1");
    auto dropped = AddDevice("spk-2");
    const auto keptLink = NewSocket();
    const auto droppedLink = NewSocket();
    kept->AdoptSocket(keptLink);
    dropped->AdoptSocket(droppedLink);
    Send(keptLink);
    Send(droppedLink);
    ASSERT_EQ(Total(), 2);

    connections[1].disconnect();
    Send(droppedLink);
    Send(keptLink);
    EXPECT_EQ(received["spk-2"], 1);
    EXPECT_EQ(received["spk-1"], 2);

    // The router holds its devices weakly: one released by everyone else is not asked.
    const uint64_t checks = router.OwnerChecks();
    connections[0].disconnect();
    devices.clear();
    kept.reset();
    Send(keptLink);
    EXPECT_EQ(received["spk-1"], 2);
    EXPECT_EQ(router.OwnerChecks(), checks);
}

TEST_F(LineRouter, AWordTheServiceDoesNotServeAttachesNothing)
{
    auto device = std::make_shared<DeviceImpl>(nullptr, DeviceInfo(boost::asio::ip::make_address("127.0.0.2"), 1));
    const auto connection = router.Attach(service, "nosuchword", device, [](MessageSignalData&) {});
    EXPECT_FALSE(connection.connected());
    EXPECT_EQ(service.signal.SlotCount(), 0u);
}

} // namespace
