// TcpSocketSet with real client sockets connected to peers on loopback: which members a line,
// a goodbye and the state queries reach, and how members are made, adopted and closed.

#include "transport/tcpsocketset.h"
#include "transport_fixture.h"

#include "testsupport/waitfor.h"

#include <future>

using namespace TransportTest;
using Quenta::TcpSocket;
using Quenta::TcpSocketSet;
using TestSupport::WaitFor;

namespace {

class TcpSocketSetTest : public SocketFixture {
protected:
    void TearDown() override
    {
        for (auto& set : sets)
            set->Close();
        SocketFixture::TearDown();
    }

    std::shared_ptr<TcpSocketSet> NewSet()
    {
        sets.push_back(std::make_shared<TcpSocketSet>());
        return sets.back();
    }

    // Connects a member to a peer written here and waits until both ends have it.
    void ConnectTo(const std::shared_ptr<TcpSocket>& socket, RawPeer& peer)
    {
        const auto endpoint = peer.Listen();
        socket->Connect(endpoint.address(), endpoint.port(), "", nullptr);
        ASSERT_TRUE(peer.Accept());
        ASSERT_TRUE(WaitFor([&] { return socket->SocketIsConnected(); }));
    }

    // The first line the peer reads after the set's fan-out, when a line written straight to
    // the member afterwards arrives first the fan-out skipped it.
    static std::string FirstLine(RawPeer& peer)
    {
        std::string line;
        return peer.ReadLine(line) ? line : "(nothing)";
    }

    // Returns once the I/O thread has finished what it was doing (the one thread runs
    // completions in turn, so a handler posted now runs after the current one).
    void Settle()
    {
        std::promise<void> done;
        asio::post(io, [&] { done.set_value(); });
        done.get_future().wait();
    }

    std::vector<std::shared_ptr<TcpSocketSet>> sets;
};

} // namespace

TEST_F(TcpSocketSetTest, LinesGoToEachConnectedMemberThatTakesPart)
{
    struct Case {
        bool primaryConnected, secondaryConnected, redundant;
        bool primaryGets, secondaryGets;
    };
    const Case cases[] = {
        {true, true, false, true, false}, {true, true, true, true, true},   {false, true, false, false, false},
        {false, true, true, false, true}, {true, false, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primaryConnected << c.secondaryConnected << c.redundant);
        auto set = NewSet();
        set->SetRedundant(c.redundant);
        RawPeer first(peerTls), second(peerTls);
        auto primary = set->CreatePrimary(io, clientTls);
        auto secondary = set->CreateSecondary(io, clientTls);
        if (c.primaryConnected)
            ConnectTo(primary, first);
        if (c.secondaryConnected)
            ConnectTo(secondary, second);
        EXPECT_EQ(set->IsConnected(), c.primaryGets || c.secondaryGets);
        EXPECT_EQ(set->IsOpen(), c.primaryGets || c.secondaryGets);

        set->SendData("@get {\"from\":\"set\"}\n", false);
        // A line written straight to each connected member marks where the fan-out would be.
        if (c.primaryConnected) {
            primary->SendData("@mark\n", false);
            EXPECT_EQ(FirstLine(first), c.primaryGets ? "@get {\"from\":\"set\"}" : "@mark");
        }
        if (c.secondaryConnected) {
            secondary->SendData("@mark\n", false);
            EXPECT_EQ(FirstLine(second), c.secondaryGets ? "@get {\"from\":\"set\"}" : "@mark");
        }
        set->Close();
    }
}

TEST_F(TcpSocketSetTest, GoodbyeReachesEveryConnectedMemberOfARedundantSet)
{
    auto set = NewSet();
    set->SetRedundant(true);
    RawPeer first(peerTls), second(peerTls);
    ConnectTo(set->CreatePrimary(io, clientTls), first);
    ConnectTo(set->CreateSecondary(io, clientTls), second);
    set->SendGoodbye();
    EXPECT_EQ(FirstLine(first), "goodbye {\"reason\":\"shutdown\"}");
    EXPECT_EQ(FirstLine(second), "goodbye {\"reason\":\"shutdown\"}");
}

TEST_F(TcpSocketSetTest, MembersAreMadeOnceAndAnewAfterClosing)
{
    auto set = NewSet();
    EXPECT_FALSE(set->IsOpen());
    EXPECT_FALSE(set->IsConnected());
    auto primary = set->CreatePrimary(io, clientTls);
    EXPECT_EQ(set->CreatePrimary(io, clientTls), primary);
    EXPECT_EQ(set->GetPrimary(), primary);
    EXPECT_TRUE(set->Holds(primary.get()));
    EXPECT_FALSE(set->Holds(nullptr));
    EXPECT_TRUE(primary->IsClient());
    EXPECT_EQ(primary->Port(), 4197);

    RawPeer peer(peerTls);
    ConnectTo(primary, peer);
    set->ClosePrimary();
    EXPECT_EQ(set->GetPrimary(), nullptr);
    EXPECT_FALSE(set->Holds(primary.get()));
    // The close is handed to the socket's I/O thread; the set lets go of it at once.
    EXPECT_TRUE(WaitUntil([&] { return !primary->SocketIsOpen(); }));
    EXPECT_TRUE(peer.SeesEnd());
    auto fresh = set->CreatePrimary(io, clientTls);
    EXPECT_NE(fresh, primary);

    // An adopted socket replaces the primary without closing the one it replaces.
    RawPeer other(peerTls);
    ConnectTo(fresh, other);
    auto adopted = std::make_shared<TcpSocket>(io, clientTls, true, 4197, false);
    set->SetPrimary(adopted);
    EXPECT_EQ(set->GetPrimary(), adopted);
    EXPECT_TRUE(set->Holds(adopted.get()));
    EXPECT_FALSE(set->Holds(fresh.get()));
    EXPECT_TRUE(fresh->SocketIsConnected());
    fresh->Close();

    auto secondary = set->CreateSecondary(io, clientTls);
    EXPECT_TRUE(set->Holds(secondary.get()));
    EXPECT_TRUE(set->Holds(adopted.get()));
    set->Close();
    EXPECT_FALSE(set->Holds(secondary.get()));
    EXPECT_FALSE(set->Holds(adopted.get()));
    EXPECT_EQ(set->GetPrimary(), nullptr);
    EXPECT_EQ(set->GetSecondary(), nullptr);
}

TEST_F(TcpSocketSetTest, TheSinkReachesSocketsMadeBeforeAndAfterIt)
{
    auto set = NewSet();
    RawPeer first(peerTls), second(peerTls);
    auto primary = set->CreatePrimary(io, clientTls);
    ConnectTo(primary, first);
    Settle(); // the connect completion has told whatever sink the socket had
    EXPECT_EQ(clientSink.Read(clientSink.connected), 0) << "made before the set had a sink";

    set->SetSink(&clientSink);
    ASSERT_TRUE(first.Write("@get {\"to\":\"primary\"}\n"));
    ASSERT_TRUE(WaitFor([&] { return clientSink.MessageCount() == 1; }));
    ConnectTo(set->CreateSecondary(io, clientTls), second);
    EXPECT_TRUE(WaitFor([&] { return clientSink.Read(clientSink.connected) == 1; }));
}

TEST_F(TcpSocketSetTest, TheRedundantFlagChangesTheFanOutButNotTheSockets)
{
    auto set = NewSet();
    set->SetRedundant(true);
    auto primary = set->CreatePrimary(io, clientTls);
    auto secondary = set->CreateSecondary(io, clientTls);
    EXPECT_TRUE(primary->IsRedundant());
    set->SetRedundant(false);
    EXPECT_FALSE(set->IsRedundant());
    EXPECT_TRUE(secondary->IsRedundant()) << "the sockets keep the flag they were made with";

    RawPeer second(peerTls);
    ConnectTo(secondary, second);
    EXPECT_FALSE(set->IsConnected());
    set->SetRedundant(true);
    EXPECT_TRUE(set->IsConnected());
}

TEST_F(TcpSocketSetTest, EncryptedOnlyWhenEveryMemberTakingPartIsInTls)
{
    auto set = NewSet();
    EXPECT_TRUE(set->IsEncrypted()) << "a set without sockets";
    auto primary = set->CreatePrimary(io, clientTls);
    EXPECT_FALSE(set->IsEncrypted());
    primary->SetState(TcpSocket::Tls);
    EXPECT_TRUE(set->IsEncrypted());
    auto secondary = set->CreateSecondary(io, clientTls);
    EXPECT_TRUE(set->IsEncrypted()) << "the secondary takes no part while the set is not redundant";
    set->SetRedundant(true);
    EXPECT_FALSE(set->IsEncrypted());
    secondary->SetState(TcpSocket::Tls);
    EXPECT_TRUE(set->IsEncrypted());
}
