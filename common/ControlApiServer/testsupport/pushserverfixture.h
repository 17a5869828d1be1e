#pragma once
// The control API server under test for the push subjects and handler utilities: started on a
// free loopback port with an in-memory model in its model slot, a test handler under the topic
// "PUSHTEST" whose behaviour each test scripts, and work run on the processing thread on demand.

#include "serverharness.h"
#include "testsupport/qttestapp.h"

#include "controlapi/client.h"
#include "controlapi/controlapiserver.h"
#include "controlapi/messagehandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace PushTest {

// Registered once: the server keeps its topic map for the life of the process.
class ScriptedHandler : public MessageHandler {
public:
    using Script = std::function<bool(HandlerResponse&, const MessageInfo&, const QJsonObject&)>;
    using Disconnect = std::function<void(const std::string&)>;

    bool ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data) override
    {
        Script current;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = script;
        }
        return current ? current(response, info, data) : false;
    }
    void ClientDisconnected(std::string connectionId) override
    {
        Disconnect current;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = disconnect;
        }
        if (current)
            current(connectionId);
    }
    void Reset() override
    {
        std::function<void()> current;
        {
            std::lock_guard<std::mutex> guard(lock);
            current = reset;
        }
        if (current)
            current();
    }
    void Set(Script s, Disconnect d = {}, std::function<void()> r = {})
    {
        std::lock_guard<std::mutex> guard(lock);
        script = std::move(s);
        disconnect = std::move(d);
        reset = std::move(r);
    }

private:
    std::mutex lock;
    Script script;
    Disconnect disconnect;
    std::function<void()> reset;
};

// A scripted handler registered under another topic once per process (the server keeps its
// topic map), which each test points at the handler under test.
inline ScriptedHandler& TopicHandler(const char* topic)
{
    static std::mutex lock;
    static std::map<std::string, std::unique_ptr<ScriptedHandler>> handlers;
    std::lock_guard<std::mutex> guard(lock);
    std::unique_ptr<ScriptedHandler>& handler = handlers[topic];
    if (!handler) {
        handler = std::make_unique<ScriptedHandler>();
        ControlApiServer::GetInstance().RegisterHandler(topic, handler.get());
    }
    return *handler;
}

// Every request, disconnect and reset of the scripted topic goes to the handler.
inline void RouteTo(ScriptedHandler& topic, MessageHandler& handler)
{
    topic.Set([&handler](HandlerResponse& response, const MessageInfo& info,
                         const QJsonObject& data) { return handler.ProcessMessage(response, info, data); },
              [&handler](const std::string& id) { handler.ClientDisconnected(id); }, [&handler] { handler.Reset(); });
}

inline ScriptedHandler& Handler()
{
    static ScriptedHandler handler;
    static const bool registered = [] {
        ControlApiServer::GetInstance().RegisterHandler("PUSHTEST", &handler);
        return true;
    }();
    (void)registered;
    return handler;
}

class PushServerTest : public ControlApiTest::ServerTest {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        Handler();
        ServerTest::SetUp();
    }
    void TearDown() override
    {
        ServerTest::TearDown();
        Handler().Set({});
    }

    // Runs the task on the processing thread at the next tick and waits for it to end. A task
    // slower than a minute (a sanitizer build on a loaded machine) fails the call, but is still
    // waited for: tasks capture the caller's locals by reference.
    bool OnProcessingThread(std::function<void()> task)
    {
        auto done = std::make_shared<std::atomic<bool>>(false);
        Server().PostToProcessingThread([task = std::move(task), done] {
            task();
            *done = true;
        });
        if (ControlApiTest::WaitForQt([&] { return done->load(); }, std::chrono::minutes(1)))
            return true;
        ControlApiTest::WaitForQt([&] { return done->load(); }, std::chrono::minutes(2));
        return false;
    }

    std::shared_ptr<Client> ClientOf(const ControlApiTest::TestClient& client)
    {
        return Server().GetClientManager().GetClient(client.id.toStdString());
    }

    // Two page connections for the tests that need a second user beside the first.
    void ConnectTwoClients()
    {
        a = std::make_unique<ControlApiTest::TestClient>();
        b = std::make_unique<ControlApiTest::TestClient>();
        ASSERT_TRUE(a->Connect(port));
        ASSERT_TRUE(b->Connect(port));
    }
    void DropClients()
    {
        a.reset();
        b.reset();
    }

    std::unique_ptr<ControlApiTest::TestClient> a, b;
};

// The pushes of a test client (messages that are not replies) whose data has the update type:
// their "data", in arrival order.
inline std::vector<QJsonObject> UpdatesOf(const ControlApiTest::TestClient& client, const QString& updateType)
{
    std::vector<QJsonObject> updates;
    for (const QJsonObject& message : client.Messages()) {
        const QJsonObject data = message.value("data").toObject();
        if (!message.contains("commandId") && data.value("updateType") == updateType)
            updates.push_back(data);
    }
    return updates;
}

// Sends one request on the client and waits for its reply: the reply's "data" with "status" copied
// in, empty when none came within the limit.
inline QJsonObject AskFor(ControlApiTest::TestClient& client, const char* topic, const QString& id,
                          const QJsonObject& data, std::chrono::milliseconds limit = std::chrono::seconds(10))
{
    client.Send(client.Request(topic, id, data));
    QJsonObject reply;
    ControlApiTest::WaitForQt(
        [&] {
            for (const QJsonObject& message : client.Messages())
                if (message.value("commandId") == id) {
                    reply = message.value("data").toObject();
                    reply.insert("status", message.value("status"));
                    return true;
                }
            return false;
        },
        limit);
    return reply;
}

// The messages of a test client that carry the given topic.
inline std::vector<QJsonObject> Pushes(const ControlApiTest::TestClient& client, const QString& topic)
{
    std::vector<QJsonObject> pushes;
    for (const QJsonObject& message : client.Messages())
        if (message.value("topic").toString() == topic)
            pushes.push_back(message);
    return pushes;
}

} // namespace PushTest
