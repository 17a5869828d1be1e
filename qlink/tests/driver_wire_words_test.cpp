// Words a real driver answers on an accepted connection, checked byte for byte by a raw client
// over loopback: "goodbye" and "senddisco" belong to the discovery service, a "list" of presets
// gets no answer.

#include "qlink_testsupport/device_loopback.h"
#include "storage_test_support.h"

#include "testsupport/rawtcpclient.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using DeviceTest::Node;
using DeviceTest::Tree;
using TestSupport::RawTcpClient;
using TestSupport::WaitFor;

class DriverWireWords : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(node.listening);
        ASSERT_TRUE(client.Connect(node.port));
    }

    // The first whole line received after `from` bytes; empty when none comes in time.
    std::string LineAfter(std::size_t from)
    {
        WaitFor([&] {
            client.Poll();
            return client.Received().find('\n', from) != std::string::npos || client.ClosedByPeer();
        });
        const std::size_t end = client.Received().find('\n', from);
        return end == std::string::npos ? std::string() : client.Received().substr(from, end - from);
    }

    qlinktest::TempWorkDir dir;
    Node node{Tree("spk-1", "5b2f0c1e-8d3a-4c6b-9e7f-1a2b3c4d5e6f"), "127.0.0.1"};
    RawTcpClient client;
};

TEST_F(DriverWireWords, GoodbyeIsAnsweredInReplyFormAndTheConnectionCloses)
{
    ASSERT_TRUE(client.Send("goodbye {\"reason\":\"shutdown\"}\n"));
    ASSERT_TRUE(client.WaitClosed()) << client.Received();
    EXPECT_EQ(client.Received(), "@goodbye\n");
}

TEST_F(DriverWireWords, SendDiscoOverTcpIsRefusedByTheDiscoveryService)
{
    ASSERT_TRUE(client.Send("senddisco\n"));
    EXPECT_EQ(LineAfter(0), R"(@senddisco {"error":"Request not supported over TCP"})");
    // The connection stays open for the next request.
    const std::size_t seen = client.Received().size();
    ASSERT_TRUE(client.Send("getdevicestate\n"));
    EXPECT_EQ(LineAfter(seen), R"(@getdevicestate {"devicestate":"devicestate"})");
}

TEST_F(DriverWireWords, AListOfPresetsGetsNoAnswer)
{
    ASSERT_TRUE(client.Send("list {\"command\":\"presets\"}\ngetdevicestate\n"));
    // The first line back answers the second request: the list went unanswered.
    EXPECT_EQ(LineAfter(0), R"(@getdevicestate {"devicestate":"devicestate"})");
    EXPECT_FALSE(client.ClosedByPeer());
}

} // namespace
