// The send half over real loopback connections: lines to a device, to a redundant pair, folder
// requests and raw commands as requests, replies to copies that wait for them, UDP to a
// listened network, and the raw command split.

#include "driver/driver_service_set.h"
#include "driver/message_sender.h"
#include "driver/reply_record.h"
#include "driver_fixture.h"
#include "listener_sockets_fixture.h"

#include "messages/message_forward_info.h"
#include "transport/tcpsocketset.h"

using namespace ListenerTest;
using Quenta::MessageSender;

namespace {

class MessageSenderTest : public ListenerParts {
protected:
    // A client connection to the listener and the server side of it.
    std::shared_ptr<Quenta::TcpSocket> Connect(TestSupport::RawTcpClient& client)
    {
        EXPECT_TRUE(client.Connect(port));
        return sink.Accepted(connections++);
    }

    const uint16_t port = TestSupport::FreeLoopbackPort();
    bool opened = sockets.Open(LoopbackNetwork("127.0.0.1", port), "127.0.0.1", {});
    boost::asio::io_context driverIo;
    std::shared_ptr<Quenta::QuentaDriver> driver = std::make_shared<Quenta::QuentaDriver>(driverIo);
    std::shared_ptr<DriverTest::DiscoveryStandIn> discovery;
    Quenta::DriverServiceSet services{*driver,
                                      *driver,
                                      {[this](std::shared_ptr<Quenta::IStorage> storage) {
                                           discovery = std::make_shared<DriverTest::DiscoveryStandIn>(storage);
                                           return discovery;
                                       },
                                       {},
                                       {}}};
    Quenta::ReplyRecord replies;
    MessageSender sender{services, lists, sockets, replies};
    std::size_t connections = 0;
};

} // namespace

TEST_F(MessageSenderTest, LinesReachTheDeviceWithOrWithoutADiscoveryService)
{
    ASSERT_TRUE(opened);
    TestSupport::RawTcpClient client;
    const auto connection = Connect(client);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(sender.IsReliableTransport(connection.get()));
    EXPECT_FALSE(sender.IsReliableTransport(nullptr));

    // Refusals go out before there is a discovery service too.
    sender.SendToDevice(connection.get(), "@get {\"error\":\"Not authenticated\"}\n", false);
    EXPECT_TRUE(ReceivedText(client, "@get {\"error\":\"Not authenticated\"}\n"));
    services.InitDiscovery(std::make_shared<Quenta::JsonModel>(std::string(DriverTest::kTree)));
    sender.SendToDevice(connection.get(), "@poll {}\n", false);
    EXPECT_TRUE(ReceivedText(client, "@poll {}\n"));
    sender.SendToDevice(nullptr, "ignored\n", false);

    // Folder requests and raw commands go out as requests, the next once the last is answered.
    sender.SendNavigatorRequest("ls", connection.get(), nullptr, nullptr, "/configuration");
    EXPECT_TRUE(ReceivedText(client, "ls {\"path\":\"/configuration\"}"));
    sender.SendNavigatorRequest("cd", connection.get(), nullptr, nullptr, nullptr);
    ASSERT_TRUE(client.Send("@ls []\n"));
    sender.DispatchRawCommand(connection.get(), "get {\"path\":\"/configuration/audio/gain\"}",
                              Quenta::MessageForwardInfo(), {});
    EXPECT_TRUE(ReceivedText(client, "get {\"path\":\"/configuration/audio/gain\"}")) << client.Received();
    EXPECT_EQ(client.Received().find("cd "), std::string::npos);
}

TEST_F(MessageSenderTest, APairGetsTheLineOnItsPrimaryWithThePairsHeader)
{
    ASSERT_TRUE(opened);
    TestSupport::RawTcpClient first;
    const auto primary = Connect(first);
    auto set = std::make_shared<Quenta::TcpSocketSet>();
    set->SetPrimary(primary);
    MessageSender::SendToSocketSet(set, "@poll {}\n", false);
    EXPECT_TRUE(ReceivedText(first, "@poll {}\n"));
    MessageSender::SendToSocketSet(nullptr, "lost {}\n", true);

    // Folder requests to a pair carry the pair's header.
    Quenta::MessageForwardInfo header;
    ASSERT_TRUE(header.ReadHeader("[spk-2][ctl] ls"));
    sender.SendNavigatorRequest("rls", nullptr, set, &header, "/");
    EXPECT_TRUE(ReceivedText(first, "rls {\"path\":\"/\"}")) << first.Received();
    EXPECT_NE(first.Received().find("[spk-2][ctl]"), std::string::npos) << first.Received();
}

TEST_F(MessageSenderTest, ARecordedReplyReachesTheCopyThatWaitsForIt)
{
    ASSERT_TRUE(opened);
    TestSupport::RawTcpClient first, second;
    const auto one = Connect(first);
    const auto other = Connect(second);
    ASSERT_TRUE(one && other);
    std::string replay;
    EXPECT_FALSE(replies.SeenBefore("id-7", false, one, "one", replay));
    EXPECT_TRUE(replies.SeenBefore("id-7", false, other, "other", replay));
    sender.RecordReply("id-7", "@get {\"value\":1}\n");
    EXPECT_TRUE(ReceivedText(second, "@get {\"value\":1}\n"));
    EXPECT_EQ(first.Received(), "");
}

TEST_F(MessageSenderTest, UdpGoesOnlyToAListenedNetwork)
{
    ASSERT_TRUE(opened);
    UdpReceiver receiver;
    const auto loopback = boost::asio::ip::make_address("127.0.0.1");
    // Not yet published as a listened network: nothing goes out.
    sender.SendUdpTo("early {}\n", loopback, receiver.Port(), "lo");
    lists.EnumerateInterfaces();
    lists.AddListened(LoopbackNetwork("127.0.0.1", port));
    lists.PublishEndpoints();
    sender.SendUdpTo("locate {}\n", loopback, receiver.Port(), "lo");
    EXPECT_EQ(receiver.Next(), "locate {}\n");
}

TEST(MessageSenderRawCommand, SplitsWordAndJson)
{
    struct Case {
        const char* text;
        bool ok;
        const char* command;
        const char* json;
    };
    const Case cases[] = {
        {"@get {\"path\":\"/a\"}", true, "get", "{\"path\":\"/a\"}"},
        {"  @exec [1,2]\r\nrest", true, "exec", "[1,2]"},
        {"@poll", true, "poll", ""},
        {"get {}", false, "get", "{}"},
        {"", false, "", ""},
        {"{}", false, "", "{}"},
    };
    for (const auto& c : cases) {
        std::string command = "x", json = "y";
        EXPECT_EQ(MessageSender::ParseRawCommand(c.text, command, json), c.ok) << c.text;
        EXPECT_EQ(command, c.command) << c.text;
        EXPECT_EQ(json, c.json) << c.text;
    }
}
