// The keep-alive of a device handle: a "disco" on its connected link (an unencrypted one needs
// no authenticate), and for each missing piece the warning that names it, with the pass cleared.

#include "device/device_keep_alive.h"
#include "device/device_links.h"
#include "device_channel_support.h"
#include "log_capture.h"
#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"
#include "transport/tcpsocket.h"

#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

namespace {

using DeviceTest::Node;
using DeviceTest::OfflineChannel;
using DeviceTest::Tree;
using Quenta::AuthenticationPass;
using Quenta::DeviceKeepAlive;
using Quenta::DeviceLinks;
using TestSupport::WaitFor;

// The next line the peer reads, or what came before the deadline.
std::string NextLine(boost::asio::ip::tcp::socket& peer)
{
    std::string text;
    peer.non_blocking(true);
    WaitFor([&] {
        char byte = 0;
        boost::system::error_code error;
        while (peer.read_some(boost::asio::buffer(&byte, 1), error) == 1 && !error) {
            if (byte == '\n')
                return true;
            text += byte;
        }
        return false;
    });
    return text;
}

TEST(DeviceKeepAlive, EachMissingPieceIsNamedAndThePassCleared)
{
    LogCapture log(Quenta::LogLevel::Debug);
    OfflineChannel channel;
    DeviceLinks links(nullptr, false);
    DeviceKeepAlive keepAlive(nullptr, channel, links);
    AuthenticationPass pass{"code", "", true, 5};
    keepAlive.Send(pass, nullptr);
    EXPECT_FALSE(pass.flag);
    EXPECT_EQ(pass.counter, 0u);
    EXPECT_TRUE(LogCapture::Has("QN6660W Driver is not avaliable"));

    qlinktest::TempWorkDir dir;
    Node controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    DeviceLinks dropped(controller.driver.get(), false);
    dropped.Drop();
    DeviceKeepAlive noSet(controller.driver.get(), channel, dropped);
    noSet.Send(pass, nullptr);
    EXPECT_TRUE(LogCapture::Has("QN6662W No socket set"));
}

TEST(DeviceKeepAlive, AConnectedPlainLinkGetsADisco)
{
    LogCapture log(Quenta::LogLevel::Debug);
    qlinktest::TempWorkDir dir;
    Node controller(Tree("ctl-1", "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"), "127.0.0.1");
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor device(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    OfflineChannel channel;
    channel.values.name = "left";
    DeviceLinks links(controller.driver.get(), false);
    const auto primary = links.Prepare(false).first;
    ASSERT_TRUE(primary);
    std::atomic<bool> connected{false};
    primary->Connect(
        boost::asio::ip::make_address("127.0.0.1"), device.local_endpoint().port(), "",
        [&](std::shared_ptr<Quenta::TcpSocket>, const boost::system::error_code& error) { connected = !error; });
    boost::asio::ip::tcp::socket accepted(io);
    device.accept(accepted);
    ASSERT_TRUE(WaitFor([&] { return connected.load() && primary->SocketIsConnected(); }));

    DeviceKeepAlive keepAlive(controller.driver.get(), channel, links);
    AuthenticationPass pass{"code", "", true, 5};
    keepAlive.Send(pass, nullptr);
    const std::string line = NextLine(accepted);
    EXPECT_EQ(line.rfind("disco ", 0), 0u) << line << LogCapture::All();
    EXPECT_EQ(pass.counter, 0u);
    EXPECT_TRUE(LogCapture::Has("QN6664I Sending keep-alive disco on primary to left"));

    // The one-connection form knows the link for the primary.
    LogCapture::Clear();
    keepAlive.Send("code", primary);
    EXPECT_TRUE(LogCapture::Has("QN6664I Sending keep-alive disco on primary to left"));
    links.Drop();
}

} // namespace
