// The main road over loopback: a controller driver finds a device driver by directed UDP,
// connects, reads, writes, subscribes and sees the publication come back, then disconnects.

#include "log_capture.h"
#include "messages/object_param_container.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <vector>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;
using TestSupport::WaitFor;

constexpr const char* kDeviceGuid = "6f1c2d3e-4a5b-4c6d-8e7f-0123456789ab";
constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";

Quenta::ObjectParamContainer Container(const char* path, const Json::Value& value = Json::Value())
{
    Json::Value entry(Json::objectValue);
    entry["path"] = path;
    if (!value.isNull())
        entry["value"] = value;
    return Quenta::ObjectParamContainer(entry);
}

// Every container a callback received, as JSON texts.
class Received {
public:
    void Add(const Quenta::ObjectParamContainer& container)
    {
        std::lock_guard<std::mutex> lock(mutex);
        texts.push_back(container.ToJson().toStyledString());
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.size();
    }
    std::string Last()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return texts.empty() ? std::string() : texts.back();
    }

private:
    std::mutex mutex;
    std::vector<std::string> texts;
};

// Runs one asynchronous step of a peer written here, bounded in time.
template <class Start>
bool Step(boost::asio::io_context& io, Start start)
{
    bool done = false;
    boost::system::error_code error;
    io.restart();
    start([&](const boost::system::error_code& result, auto&&...) {
        error = result;
        done = true;
    });
    io.run_for(std::chrono::seconds(5));
    return done && !error;
}

class DeviceEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { Quenta::DriverServiceFactories::SetDiscovery({}); }

    // Discovers the device by a disco request to its own address and port, then connects.
    std::shared_ptr<Quenta::DeviceImpl> DiscoverAndConnect(Node& controller, Node& device)
    {
        const auto service = controller.Discovery();
        if (!service)
            return nullptr;
        // Both nodes share one host here: the request asks for the reply on the controller's port.
        service->SetPort(std::to_string(controller.port));
        const auto address = boost::asio::ip::make_address("127.0.0.1");
        const std::string network = controller.driver->FindNetworkNameForAddress(address);
        auto next = std::chrono::steady_clock::now();
        WaitFor([&] {
            if (controller.Device("spk-1"))
                return true;
            if (std::chrono::steady_clock::now() >= next) {
                service->SendDiscoRequestTo(address, device.port, network);
                next += std::chrono::milliseconds(200);
            }
            return false;
        });
        auto handle = controller.Device("spk-1");
        if (!handle)
            return nullptr;
        handle->Connect(false);
        WaitFor([&] { return handle->IsConnected() && handle->GetNetState() == Quenta::NetStateConnected; });
        return handle;
    }

    qlinktest::TempWorkDir workDir;
};

TEST_F(DeviceEndToEnd, GetSetSubscribeAndPublishOverLoopback)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    ASSERT_TRUE(device.listening);
    ASSERT_TRUE(controller.listening);

    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not discovered";
    ASSERT_TRUE(handle->IsConnected());
    EXPECT_EQ(handle->GetDeviceValues().guid, kDeviceGuid);
    EXPECT_EQ(handle->GetNetState(), Quenta::NetStateConnected);

    // get: the reply reaches the handler given with the request.
    Received got;
    auto get = Container("/configuration/audio/gain");
    handle->GetParameter(
        get, [&](Quenta::ObjectParamContainer& reply) { got.Add(reply); }, false, "e2e");
    ASSERT_TRUE(WaitFor([&] { return got.Count() == 1; }));
    EXPECT_NE(got.Last().find("-6.5"), std::string::npos) << got.Last();

    // subscribe, then set: the device stores the value and publishes it back.
    Received subscribed, published, set;
    handle->SetSubscribeCallback([&](const Quenta::ObjectParamContainer& reply) { subscribed.Add(reply); });
    handle->SetPublishCallback([&](const Quenta::ObjectParamContainer& values) { published.Add(values); });
    auto subscription = Container("/configuration/audio/gain");
    handle->Subscribe(subscription);
    ASSERT_TRUE(WaitFor([&] { return subscribed.Count() == 1; }));

    auto change = Container("/configuration/audio/gain", -3.25);
    handle->SetParameter(
        change, [&](Quenta::ObjectParamContainer& reply) { set.Add(reply); }, false, "e2e");
    ASSERT_TRUE(WaitFor([&] { return set.Count() == 1 && published.Count() >= 1; }));
    EXPECT_NE(published.Last().find("-3.25"), std::string::npos) << published.Last();
    std::string stored;
    device.store->GetValueForPath("/configuration/audio/gain", "variant", stored);
    EXPECT_NE(stored.find("-3.25"), std::string::npos) << stored;
    EXPECT_GT(handle->GetAvgRoundTripTime(), 0.0);

    // disconnect: both sides let go, and nothing more is delivered.
    handle->Close();
    EXPECT_FALSE(handle->IsConnected());
    EXPECT_EQ(handle->GetNetState(), Quenta::NetStateDisconnected);
    const std::size_t before = published.Count();
    device.store->SetValueForPath("/configuration/audio/gain", "variant", "-1", false);
    handle->SetParameter(change);
    EXPECT_FALSE(WaitFor([&] { return published.Count() > before; }, std::chrono::milliseconds(300)));
}

TEST_F(DeviceEndToEnd, AuthenticatedGetSetSubscribeAndPublishOverTls)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    Node controller(Tree("ctl-1", kControllerGuid), "127.0.0.1");
    ASSERT_TRUE(device.listening);
    ASSERT_TRUE(controller.listening);
    const auto handle = DiscoverAndConnect(controller, device);
    ASSERT_TRUE(handle) << "the device was not discovered";

    // The device's driver answers "starttls"; both sides then speak TLS on the same connection.
    handle->StartTls();
    ASSERT_TRUE(WaitFor([&] { return handle->IsEncrypted(); }));
    const auto connection = handle->GetConnectedSocket();
    ASSERT_TRUE(connection);
    EXPECT_EQ(connection->GetState(), Quenta::TcpSocket::Tls);
    // Once TLS is up the handle authenticates itself to the device.
    ASSERT_TRUE(WaitFor([&] { return connection->IsAuthenticated(); }));

    Received got, set, subscribed, published;
    handle->SetSubscribeCallback([&](const Quenta::ObjectParamContainer& reply) { subscribed.Add(reply); });
    handle->SetPublishCallback([&](const Quenta::ObjectParamContainer& values) { published.Add(values); });
    auto subscription = Container("/configuration/audio/gain");
    handle->Subscribe(subscription);
    ASSERT_TRUE(WaitFor([&] { return subscribed.Count() == 1; }));

    auto get = Container("/configuration/audio/gain");
    handle->GetParameter(
        get, [&](Quenta::ObjectParamContainer& reply) { got.Add(reply); }, false, "tls");
    ASSERT_TRUE(WaitFor([&] { return got.Count() == 1; }));
    EXPECT_NE(got.Last().find("-6.5"), std::string::npos) << got.Last();

    auto change = Container("/configuration/audio/gain", -3.25);
    handle->SetParameter(
        change, [&](Quenta::ObjectParamContainer& reply) { set.Add(reply); }, false, "tls");
    ASSERT_TRUE(WaitFor([&] { return set.Count() == 1 && published.Count() >= 1; }));
    EXPECT_NE(published.Last().find("-3.25"), std::string::npos) << published.Last();
    std::string stored;
    device.store->GetValueForPath("/configuration/audio/gain", "variant", stored);
    EXPECT_NE(stored.find("-3.25"), std::string::npos) << stored;
    handle->Close();
    EXPECT_FALSE(handle->IsConnected());
}

} // namespace

// A peer may send "starttls" right behind another request: the device answers both in the
// clear, in order, and only then takes the connection into TLS.
TEST_F(DeviceEndToEnd, StartTlsRightBehindAnotherRequestStillSwitchesToTls)
{
    Node device(Tree("spk-1", kDeviceGuid), "127.0.0.1");
    ASSERT_TRUE(device.listening);

    namespace asio = boost::asio;
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), device.port});
    const std::string both = "get {\"path\":\"/configuration/audio/gain\"}\nstarttls {}\n";
    asio::write(socket, asio::buffer(both));

    std::string clear;
    ASSERT_TRUE(Step(
        io, [&](auto handler) { asio::async_read_until(socket, asio::dynamic_buffer(clear), "@starttls", handler); }))
        << "no answer to starttls; read so far: " << clear.c_str();
    ASSERT_TRUE(
        Step(io, [&](auto handler) { asio::async_read_until(socket, asio::dynamic_buffer(clear), "\n", handler); }));
    EXPECT_EQ(clear.rfind("@get ", 0), 0u) << clear;
    EXPECT_LT(clear.find("@get "), clear.find("@starttls"));

    asio::ssl::context context(asio::ssl::context::tls_client);
    context.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket&> tls(socket, context);
    ASSERT_TRUE(Step(io, [&](auto handler) { tls.async_handshake(asio::ssl::stream_base::client, handler); }))
        << "the TLS handshake did not complete";

    const std::string get = "get {\"path\":\"/configuration/audio/gain\"}\n";
    ASSERT_TRUE(Step(io, [&](auto handler) { asio::async_write(tls, asio::buffer(get), handler); }));
    std::string secured;
    ASSERT_TRUE(
        Step(io, [&](auto handler) { asio::async_read_until(tls, asio::dynamic_buffer(secured), "\n", handler); }));
    EXPECT_EQ(secured.rfind("@get ", 0), 0u) << secured;
}
