// The device handle on its own: state rules, round trips, the authenticate token, the device
// filter and a finalized handle.

#include "device/device_impl.h"
#include "log_capture.h"
#include "messages/get_set_messages.h"
#include "messages/message_map.h"
#include "messages/object_param_container.h"
#include "transport/tcpsocket.h"
#include "util/base64.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ssl/context.hpp>
#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <vector>

namespace {

using namespace Quenta;

std::shared_ptr<DeviceImpl> MakeDevice(const std::string& name = "spk-1")
{
    DeviceInfo info(boost::asio::ip::make_address("127.0.0.2"), 4200);
    info.values.name = name;
    info.values.guid = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";
    return std::make_shared<DeviceImpl>(nullptr, info);
}

struct Transition {
    DeviceNetState from;
    DeviceNetState to;
    bool stored;
};

TEST(DeviceHandle, StateTransitionsFollowTheTable)
{
    const std::vector<Transition> cases = {
        {NetStateNone, NetStateConnected, true},
        {NetStateNone, NetStateDisconnected, false},
        {NetStateNew, NetStateLost, true},
        {NetStateConnected, NetStateUnresponsive, true},
        {NetStateConnected, NetStateConnecting, false},
        {NetStateUnresponsive, NetStateNew, false},
        {NetStateUnresponsive, NetStateConnected, true},
        {NetStateConnecting, NetStateLost, true},
        {NetStateDisconnected, NetStateConnecting, true},
        {NetStateLost, NetStateConnected, false},
    };
    for (const Transition& step : cases) {
        auto device = MakeDevice();
        // Walk to the starting state through allowed steps.
        const std::vector<DeviceNetState> road =
            step.from == NetStateLost           ? std::vector{NetStateNew, NetStateLost}
            : step.from == NetStateUnresponsive ? std::vector{NetStateConnected, NetStateUnresponsive}
            : step.from == NetStateDisconnected ? std::vector{NetStateConnected, NetStateDisconnected}
                                                : std::vector{step.from};
        for (DeviceNetState state : road)
            device->SetNetState(state);
        ASSERT_EQ(device->GetNetState(), step.from);
        std::vector<std::pair<int, int>> calls;
        device->SetStateCallback([&](DeviceNetState now, DeviceNetState old) { calls.emplace_back(now, old); });
        device->SetNetState(step.to);
        EXPECT_EQ(device->GetNetState(), step.stored ? step.to : step.from) << step.from << "->" << step.to;
        EXPECT_EQ(calls.size(), step.stored ? 1u : 0u) << step.from << "->" << step.to;
    }
}

TEST(DeviceHandle, NotificationStatesAreReportedButNotStored)
{
    auto device = MakeDevice();
    device->SetNetState(NetStateConnected);
    std::vector<std::pair<int, int>> calls;
    device->SetStateCallback([&](DeviceNetState now, DeviceNetState old) { calls.emplace_back(now, old); });
    device->SetNetState(NetStateDiscoUpdate);
    device->SetNetState(NetStateConnected);
    EXPECT_EQ(device->GetNetState(), NetStateConnected);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::make_pair(2, 3));
}

TEST(DeviceHandle, CloseSocketsMovesOnlyFromItsOwnStates)
{
    auto device = MakeDevice();
    device->SetNetState(NetStateConnected);
    device->SetNetState(NetStateUnresponsive);
    device->CloseSockets(true);
    EXPECT_EQ(device->GetNetState(), NetStateUnresponsive);
    device->CloseSockets(false);
    EXPECT_EQ(device->GetNetState(), NetStateDisconnected);
}

TEST(DeviceHandle, RoundTripStatistics)
{
    auto device = MakeDevice();
    device->AddRoundTripSample(0, 2500000); // 0.25 s
    EXPECT_DOUBLE_EQ(device->GetMinRoundTripTime(), 0.25);
    EXPECT_DOUBLE_EQ(device->GetMaxRoundTripTime(), 0.25);
    EXPECT_DOUBLE_EQ(device->GetAvgRoundTripTime(), 0.25);
    // A sample that ends before it starts is not counted and leaves the average alone.
    device->AddRoundTripSample(100, 50);
    EXPECT_EQ(device->GetRoundTripCount(), 1u);
    EXPECT_DOUBLE_EQ(device->GetAvgRoundTripTime(), 0.25);
    device->AddRoundTripSample(0, 7500000);
    EXPECT_DOUBLE_EQ(device->GetMinRoundTripTime(), 0.25);
    EXPECT_DOUBLE_EQ(device->GetMaxRoundTripTime(), 0.75);
    EXPECT_DOUBLE_EQ(device->GetAvgRoundTripTime(), 0.5);
}

TEST(DeviceHandle, AuthenticateTokenIsFreshAndVerifiable)
{
    const std::string a = DeviceImpl::BuildAuthenticateToken("1234", "Tavrin");
    const std::string b = DeviceImpl::BuildAuthenticateToken("1234", "Tavrin");
    ASSERT_EQ(a.size(), 128u);
    std::size_t count = a.size();
    const std::string raw = Base64::Decode(a, count).substr(0, 96);
    count = b.size();
    const std::string other = Base64::Decode(b, count).substr(0, 96);
    for (std::size_t part = 0; part < 3; ++part)
        EXPECT_NE(raw.substr(part * 32, 32), other.substr(part * 32, 32)) << "part " << part;
    // The checker's view: first = SHA-256(maker + random), second = SHA-256(code + first + random).
    const std::string random = raw.substr(64, 32);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const std::string firstInput = "Tavrin" + random;
    SHA256(reinterpret_cast<const unsigned char*>(firstInput.data()), firstInput.size(), digest);
    EXPECT_EQ(raw.substr(32, 32), std::string(reinterpret_cast<char*>(digest), 32));
    const std::string secondInput = "1234" + raw.substr(32, 32) + random;
    SHA256(reinterpret_cast<const unsigned char*>(secondInput.data()), secondInput.size(), digest);
    EXPECT_EQ(raw.substr(0, 32), std::string(reinterpret_cast<char*>(digest), 32));
}

class DeviceFilter : public ::testing::Test {
protected:
    DeviceFilter() : tls(boost::asio::ssl::context::tls)
    {
        own = std::make_shared<TcpSocket>(io, tls, true, 4200, false);
        stranger = std::make_shared<TcpSocket>(io, tls, true, 4200, false);
        device->AdoptSocket(own);
    }
    bool Delivered(const std::shared_ptr<TcpSocket>& from, const std::string& source)
    {
        auto message = std::make_unique<MultiSetValue>();
        MessageForwardInfo header;
        if (!source.empty())
            header.SetSourcePaths(source);
        message->SetMessageForwardInfo(header);
        MessageSignalData data(from.get(), from, true, "set", std::move(message));
        return device->IsMessageForDevice(data);
    }
    boost::asio::io_context io;
    boost::asio::ssl::context tls;
    std::shared_ptr<DeviceImpl> device = MakeDevice();
    std::shared_ptr<TcpSocket> own, stranger;
};

TEST_F(DeviceFilter, OwnLinksOnlyAndHeadersMustNameTheDevice)
{
    EXPECT_TRUE(Delivered(own, ""));
    EXPECT_FALSE(Delivered(stranger, ""));
    EXPECT_TRUE(Delivered(own, "spk-1"));
    EXPECT_FALSE(Delivered(own, "spk-2"));
    // A peer cannot speak for another device by naming it in the header.
    EXPECT_FALSE(Delivered(stranger, "spk-1"));
}

TEST(DeviceHandle, FinalizedHandleIsInert)
{
    LogCapture log(LogLevel::Debug);
    auto device = MakeDevice();
    bool called = false;
    device->SetStateCallback([&](DeviceNetState, DeviceNetState) { called = true; });
    device->Finalize();
    EXPECT_FALSE(device->HasSocketSet());
    EXPECT_EQ(device->GetSocket(), nullptr);
    EXPECT_TRUE(LogCapture::Has("QN66A4I Device is finalized"));
    device->Connect(true);
    EXPECT_TRUE(LogCapture::Has("QN6606I Device is finalized"));
    bool replied = false;
    ObjectParamContainer tree;
    device->SetParameter(
        tree, [&](ObjectParamContainer&) { replied = true; }, false, "");
    EXPECT_TRUE(LogCapture::Has("QN6681I Device is finalized"));
    device->SetNetState(NetStateConnected);
    EXPECT_FALSE(called);
    EXPECT_FALSE(replied);
}

TEST(DeviceHandle, EndpointsAreBoundedKeepingTheLatest)
{
    DeviceInfo info(boost::asio::ip::make_address("127.0.0.2"), 0);
    auto device = std::make_shared<DeviceImpl>(nullptr, info);
    for (uint16_t port = 1; port <= 20; ++port)
        device->AddEndpoint(Endpoint{"lo", boost::asio::ip::make_address("127.0.0.2"), port});
    device->AddEndpoint(Endpoint{"lo", boost::asio::ip::make_address("127.0.0.2"), 20}); // known: no change
    EXPECT_EQ(device->GetEndpointCount(), 8u);
    std::vector<uint16_t> ports;
    device->ForEachEndpoint([&](const Endpoint& endpoint) { ports.push_back(endpoint.port); });
    EXPECT_EQ(ports, (std::vector<uint16_t>{13, 14, 15, 16, 17, 18, 19, 20}));
}

TEST(DeviceHandle, WantsConnectionsLogsOncePerChange)
{
    LogCapture log(LogLevel::Debug);
    DeviceInfo info(boost::asio::ip::make_address("127.0.0.2"), 0);
    info.values.ip.clear();
    auto device = std::make_shared<DeviceImpl>(nullptr, info);
    EXPECT_FALSE(device->ExchangeWantsConnections(true));
    EXPECT_TRUE(device->ExchangeWantsConnections(true));
    const auto lines = LogCapture::Lines();
    const auto count = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("QN6601I wantsConnections set to true for end point") != std::string::npos;
    });
    EXPECT_EQ(count, 1);
}

} // namespace
