// The receive half over real loopback connections and datagram packets: misroutes and refusals
// answered, datagrams gated, known words dispatched, unknown words echoed, and nothing routed
// after the shut-down.

#include "discovery/discovery_driver.h"
#include "driver/packet_router.h"
#include "driver/reply_record.h"
#include "driver_fixture.h"
#include "listener_sockets_fixture.h"

#include "messages/message.h"
#include "messages/message_factory.h"
#include "messages/subscribe_poll_worker.h"

using namespace ListenerTest;

namespace {

class PacketRouterTest : public ListenerParts {
protected:
    Quenta::PacketRouter::Hooks Hooks()
    {
        return {[this] { return withDiscovery ? discovery : nullptr; },
                [this](Quenta::Socket*, const std::string& line, bool) {
                    std::lock_guard<std::mutex> lock(mutex);
                    sent.push_back(line);
                },
                [this](Quenta::Socket*, Quenta::Message& message, bool request) {
                    std::lock_guard<std::mutex> lock(mutex);
                    sent.push_back(message.Build(request));
                },
                [this](Quenta::MessageSignalData& data, const std::string& word) {
                    std::lock_guard<std::mutex> lock(mutex);
                    dispatched.push_back(word + (data.IsReliableTransport() ? " tcp" : " udp"));
                    const Quenta::Message* message = data.Command();
                    read.push_back(message ? Written(*message) : std::string());
                    return claim;
                },
                [](const std::string& mac) { return mac == "00:11:22:33:44:55"; },
                [this](bool reply, const std::string& text) {
                    std::lock_guard<std::mutex> lock(mutex);
                    unknown.push_back((reply ? "reply " : "request ") + text);
                }};
    }

    // A message as it writes itself back, with a poll answer's values (which its reply form leaves out).
    static std::string Written(const Quenta::Message& message)
    {
        std::string text = message.ToNetworkFormat(!message.GetIsReply());
        if (const auto* poll = dynamic_cast<const Quenta::SubscribePollWorker*>(&message))
            text += " " + poll->ReplyTargets().toStyledString();
        return text;
    }

    Quenta::Packet Datagram(const std::string& line)
    {
        Quenta::Packet packet;
        EXPECT_TRUE(packet.line.ReadHeader(line)) << line;
        packet.isReply = packet.line.IsReply();
        return packet;
    }
    Quenta::Packet OverTcp(const std::string& line)
    {
        Quenta::Packet packet = Datagram(line);
        packet.overTcp = true;
        packet.connection = connection;
        packet.source = connection.get();
        packet.sourceHandle = connection;
        return packet;
    }
    void Route(Quenta::Packet packet) { router.HandlePacket(packet); }

    const uint16_t port = TestSupport::FreeLoopbackPort();
    std::shared_ptr<DriverTest::DiscoveryStandIn> discovery = std::make_shared<DriverTest::DiscoveryStandIn>(
        std::make_shared<Quenta::JsonModel>(std::string(DriverTest::kTree)));
    bool withDiscovery = true;
    bool claim = true;
    std::mutex mutex;
    std::vector<std::string> sent, dispatched, unknown;
    std::vector<std::string> read; // each dispatched message as it writes itself back
    Quenta::ReplyRecord replies;
    Quenta::PacketRouter router{replies, finalized, Hooks()};
    TestSupport::RawTcpClient client;
    std::shared_ptr<Quenta::TcpSocket> connection = [this] {
        EXPECT_TRUE(sockets.Open(LoopbackNetwork("127.0.0.1", port), "127.0.0.1", {}));
        EXPECT_TRUE(client.Connect(port));
        return sink.Accepted(0);
    }();
};

} // namespace

TEST_F(PacketRouterTest, LinesForThisNodeAreDispatchedAndOthersAnswered)
{
    ASSERT_TRUE(connection);
    Route(OverTcp("getdevicestate\n"));
    Route(OverTcp("[spk-1][ctl] cd {\"path\":\"/\"}\n"));
    EXPECT_EQ(dispatched, (std::vector<std::string>{"getdevicestate tcp", "cd tcp"}));
    EXPECT_TRUE(sent.empty());

    // Nobody took it, another node's target, an unknown word: each gets its answer.
    claim = false;
    Route(OverTcp("identify {}\n"));
    Route(OverTcp("[elsewhere][ctl] getdevicestate\n"));
    Route(OverTcp("frobnicate {\"a\":1}\n"));
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "@identify {\"error\":\"No message signal data\"}\n",
                        "[ctl][elsewhere] @getdevicestate {\"error\":\"Message is misrouted\"}\n",
                        "@frobnicate {\"a\":1}\n",
                    }));
    EXPECT_EQ(unknown, (std::vector<std::string>{"request frobnicate {\"a\":1}"}));

    // Unknown replies reach the reply hook and are not answered.
    Route(OverTcp("@frobnicate {\"b\":2}\n"));
    EXPECT_EQ(unknown.back(), "reply @frobnicate {\"b\":2}");
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(PacketRouterTest, DatagramsArePassedOnlyWithTheirWords)
{
    Route(Datagram("disco {}\n"));
    EXPECT_EQ(discovery->DiscoLines(), (std::vector<std::string>{"udp disco {}"}));
    Route(Datagram("getdevicestate\n"));
    Route(Datagram("reboot {\"mac\":\"66:77:88:99:aa:bb\"}\n"));
    EXPECT_TRUE(dispatched.empty());
    Route(Datagram("reboot {\"mac\":\"00:11:22:33:44:55\"}\n"));
    EXPECT_EQ(dispatched, (std::vector<std::string>{"reboot udp"}));
    // Refused datagrams are never answered.
    EXPECT_TRUE(sent.empty());
}

TEST_F(PacketRouterTest, WithoutDiscoveryOnlyTcpGetsAnAnswerAndAfterTheShutDownNothingDoes)
{
    withDiscovery = false;
    Route(Datagram("disco {}\n"));
    EXPECT_TRUE(sent.empty());
    Route(OverTcp("getdevicestate\n"));
    EXPECT_EQ(sent, (std::vector<std::string>{"@getdevicestate {\"error\":\"No discovery service\"}\n"}));

    withDiscovery = true;
    finalized = true;
    Route(OverTcp("getdevicestate\n"));
    Route(OverTcp("frobnicate {}\n"));
    Route(Datagram("disco {}\n"));
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_TRUE(dispatched.empty());
    EXPECT_TRUE(discovery->DiscoLines().empty());
}

TEST_F(PacketRouterTest, ErrorRepliesGoOnlyToRequests)
{
    Quenta::Packet request = OverTcp("get {}\n");
    router.SendErrorReply(request, "get", "Broken", request.line);
    Quenta::Packet reply = OverTcp("@get {}\n");
    router.SendErrorReply(reply, "get", "Broken", reply.line);
    EXPECT_EQ(sent, (std::vector<std::string>{"@get {\"error\":\"Broken\"}\n"}));
    EXPECT_TRUE(Quenta::PacketRouter::CreateMessage("ls"));
    EXPECT_FALSE(Quenta::PacketRouter::CreateMessage("frobnicate"));
}

// A dispatched message has read its line from the header the socket read: what it holds is what a
// fresh read of the line gives, for a poll answer, publications (of a path no one knows among
// them) and a reply with an error; a body its class refuses is answered with the class's error.
TEST_F(PacketRouterTest, ADispatchedMessageHoldsWhatAFreshReadOfItsLineGives)
{
    ASSERT_TRUE(connection);
    const std::vector<std::string> lines = {
        "[spk-1][ctl] @poll {\"format\":\"variant\",\"name\":\"g_meters\",\"targets\":[-12.5,230,\"x\",true]}\n",
        "publish {\"path\":\"/No/Such/Path\",\"value\":\"x\",\"format\":\"variant\"}\n",
        "publish [{\"path\":\"/a\",\"value\":1.5e300},{\"path\":\"/b\",\"value\":{\"c\":{\"value\":2}}}]\n",
        "@get {\"path\":\"/a\",\"error\":\"Invalid path\"}\n",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        Route(OverTcp(line));
        Quenta::MessageForwardInfo header;
        ASSERT_TRUE(header.ReadHeader(line));
        const std::string text = (header.IsReply() ? "@" : "") + header.GetCommand() + " " + header.GetParamsText();
        auto fresh = Quenta::MessageFactory::Instance().Create(header.GetCommand());
        ASSERT_NE(fresh, nullptr);
        std::string error;
        ASSERT_TRUE(fresh->FromNetworkFormat(!header.IsReply(), text, error)) << error;
        fresh->SetIsReply(header.IsReply());
        ASSERT_FALSE(read.empty());
        // The dispatched one carries the line's header in front.
        const std::string expected = Written(*fresh);
        ASSERT_GE(read.back().size(), expected.size());
        EXPECT_EQ(read.back().substr(read.back().size() - expected.size()), expected);
    }
    EXPECT_EQ(read.size(), lines.size());
    EXPECT_TRUE(sent.empty());

    Route(OverTcp("poll {\"format\":\"variant\"}\n"));
    Route(OverTcp("publish {\"value\":1}\n"));
    EXPECT_EQ(read.size(), lines.size()); // neither was dispatched
    EXPECT_EQ(sent, (std::vector<std::string>{"@poll {\"error\":\"required name parameter is missing\"}\n",
                                              "@publish {\"error\":\"Path is required if no error\"}\n"}));
}
