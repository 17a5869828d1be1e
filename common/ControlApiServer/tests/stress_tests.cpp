// Clients connecting, sending and dropping while the processor ticks and other threads post work;
// run under ThreadSanitizer (build-tsan) as well as in the normal suite.
#include "coreharness.h"

#include "client.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <thread>

using namespace ControlApiTest;

namespace {

TEST(ControlApiStressTest, ClientsComeAndGoDuringTicks)
{
    ScriptedHandler test{"TEST"};
    ScriptedHandler pushing{"PUSH"};
    CoreHarness core(HandlerMap{{"TEST", &test}, {"PUSH", &pushing}});
    ASSERT_TRUE(core.listening);
    pushing.script = [&](HandlerResponse& response, const MessageInfo& info, const QJsonObject&) {
        if (auto client = core.clients.GetClient(info.connectionId))
            client->SendData(QJsonObject{{"topic", "PUSH"}});
        response.response = QJsonObject{{"pushed", true}};
        return true;
    };

    std::atomic<bool> done{false};
    std::atomic<int> tasksRun{0};
    std::thread poster([&] {
        while (!done) {
            core.tasks.Post([&] { ++tasksRun; });
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    constexpr int Rounds = 12;
    constexpr int PerRound = 5;
    std::set<std::string> ids;
    int answered = 0;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<std::unique_ptr<TestClient>> clients;
        for (int i = 0; i < PerRound; ++i) {
            clients.push_back(std::make_unique<TestClient>());
            ASSERT_TRUE(clients.back()->Connect(core.port));
            ids.insert(clients.back()->id.toStdString());
        }
        for (auto& client : clients) {
            client->Send(
                QJsonObject{{"type", "batched"},
                            {"messages", QJsonArray{client->Request("TEST", "a"), client->Request("PUSH", "b")}}});
            client->Send(client->Request("test", "c"));
        }
        // Drop some at once, in both ways, while their requests may be in flight.
        clients[0]->socket.close();
        clients[1]->socket.abort();
        for (int i = 2; i < PerRound; ++i) {
            ASSERT_TRUE(clients[i]->WaitMessages(4));
            ++answered;
        }
        clients[2]->socket.abort();
        for (int i = 3; i < PerRound; ++i)
            clients[i]->socket.close();
        ASSERT_TRUE(WaitForQt([&] {
            for (auto& client : clients)
                if (client->socket.state() != QAbstractSocket::UnconnectedState)
                    return false;
            return true;
        }));
    }
    ASSERT_TRUE(WaitForQt([&] { return core.clients.ClientCount() == 0; }));
    done = true;
    poster.join();

    // Every connection's handshake reached the handlers exactly once.
    const auto told = test.Disconnected();
    EXPECT_EQ(std::set<std::string>(told.begin(), told.end()), ids);
    EXPECT_EQ(told.size(), ids.size());
    EXPECT_EQ(answered, Rounds * (PerRound - 2));
    EXPECT_GT(tasksRun, 0);
    // Aborted connections report socket errors: each is its own disconnect, never the server's fault.
    EXPECT_EQ(core.criticalErrors, 0);
}

} // namespace
