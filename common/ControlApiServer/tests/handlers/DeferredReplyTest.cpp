// A reply a handler sends after its ProcessMessage returned false: it reaches the request that
// asked, with the envelope the dispatcher gives every reply, while the connection's and the other
// connections' requests are served meanwhile; a connection that has gone gets nothing.
#include "controlapi_testsupport/pushserverfixture.h"

#include "clientmanager.h"
#include "deferredreply.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

class DeferredReplyTest : public PushTest::PushServerTest {
protected:
    // Starts the server, connects clients a and b, and installs a handler with two behaviours:
    // "LATER" is kept unanswered, and any other command is answered at once.
    void SetUp() override
    {
        PushServerTest::SetUp();
        ASSERT_TRUE(StartServer());
        ASSERT_NO_FATAL_FAILURE(ConnectTwoClients());
        PushTest::Handler().Set([this](HandlerResponse& response, const MessageInfo& info, const QJsonObject& data) {
            if (data.value("command") == QLatin1String("LATER")) {
                // Keeps what is needed to answer later: the client manager and the request's
                // message info. There is one slot, so a second "LATER" would replace the request
                // held before it.
                held.emplace(Server().GetClientManager(), info);
                return false;
            }
            // The status is left alone, so the reply goes out with the response's default, which
            // the tests see as 200.
            response.response.insert("command", "AT_NOW");
            return true;
        });
    }
    void TearDown() override
    {
        // The clients go before the base fixture takes the server down.
        DropClients();
        PushServerTest::TearDown();
    }

    // Looks through everything the client has received so far without waiting, so a false result
    // means only "not yet".
    static bool Answered(const ControlApiTest::TestClient& client, const QString& commandId)
    {
        for (const QJsonObject& message : client.Messages())
            if (message.value("commandId") == commandId)
                return true;
        return false;
    }

    // Filled by the handler there, which is why the test bodies read it and send through it only
    // inside OnProcessingThread.
    std::optional<DeferredReply> held; // the processing thread's
};

TEST_F(DeferredReplyTest, AReplySentLaterReachesItsRequestWhileOtherRequestsAreServed)
{
    a->Send(a->Request("PUSHTEST", "later-1", {{"command", "LATER"}}));
    // The held request blocks nobody: another connection's request and its own are answered.
    EXPECT_EQ(b->Ask("PUSHTEST", "now-b", {{"command", "NOW"}}).value("status").toInt(), 200);
    // This request follows "later-1" on the same connection. Its answer shows that the held
    // request has already been through the handler, so the held reply can be used below without a
    // wait.
    EXPECT_EQ(a->Ask("PUSHTEST", "now-a", {{"command", "NOW"}}).value("status").toInt(), 200);
    EXPECT_FALSE(Answered(*a, "later-1"));

    bool sent = false;
    ASSERT_TRUE(OnProcessingThread([&] {
        // A fatal assertion inside the lambda leaves only the lambda. In that case sent stays
        // false and the check after the block fails too.
        ASSERT_TRUE(held.has_value());
        EXPECT_EQ(held->Info().commandId, "later-1");
        HandlerResponse response;
        // A status other than the default shows that the deferred response's own status reaches
        // the client.
        response.status = 206;
        response.response.insert("command", "AT_LATER");
        response.response.insert("message", "done in the end");
        sent = held->Send(response);
    }));
    EXPECT_TRUE(sent);
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return Answered(*a, "later-1"); }));
    for (const QJsonObject& message : a->Messages()) {
        if (message.value("commandId") != QLatin1String("later-1"))
            continue;
        EXPECT_EQ(message.value("status").toInt(), 206);
        EXPECT_EQ(message.value("topic").toString(), "PUSHTEST");
        EXPECT_EQ(message.value("connectionId").toString(), a->id);
        // The whole data object is compared, so a member added on the way would fail as well as a
        // lost one.
        EXPECT_EQ(message.value("data").toObject(),
                  (QJsonObject{{"command", "AT_LATER"}, {"message", "done in the end"}}));
    }
    EXPECT_FALSE(Answered(*b, "later-1"));
}

TEST_F(DeferredReplyTest, AConnectionThatHasGoneGetsNothing)
{
    a->Send(a->Request("PUSHTEST", "later-2", {{"command", "LATER"}}));
    // No later request on this connection proves that the handler has run, so the held reply is
    // polled for. The flag is read on the processing thread and handed back through a local.
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] {
        bool holding = false;
        OnProcessingThread([&] { holding = held.has_value(); });
        return holding;
    }));
    // The id is copied first because the next line destroys the client it is read from.
    const std::string gone = a->id.toStdString();
    a.reset();
    // Closing the client takes effect in the server some time later. Without this wait the send
    // could still find the connection and report success.
    ASSERT_TRUE(ControlApiTest::WaitForQt([&] { return !Server().GetClientManager().HasClient(gone); }));
    // Starts as true, so the false checked below can only come from Send.
    bool sent = true;
    ASSERT_TRUE(OnProcessingThread([&] { sent = held->Send(HandlerResponse{}); }));
    EXPECT_FALSE(sent);
    // The failed send leaves the server working: the other connection still gets its answer.
    EXPECT_EQ(b->Ask("PUSHTEST", "now-b", {{"command", "NOW"}}).value("status").toInt(), 200);
}

} // namespace
