// The push leg end to end: real WebSocket clients subscribe device parameters through a test
// handler that keeps one ParameterInfo per subscription key (as the parameter handler will); values
// set through the model interface, on the model's own threads or through the parameter service,
// reach every subscribed page as VALUE_CHANGE pushes inside the tick's batch frame.
#include "controlapi_testsupport/pushserverfixture.h"

#include "handlers/handler_utils.h"
#include "subject_info/parameterinfo.h"

#include "parameters/parameterservice.h"
#include "parameters/parametersubscriptionengine.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <map>
#include <thread>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using namespace PushTest;

namespace {

// What the parameter handler does for SUBSCRIBE_PARAMETER, reduced to this test: one push subject
// per subscription key, every subscribing connection an observer, the engine told of the first and
// the last. Lives on the processing thread.
class Subscriptions {
public:
    bool Subscribe(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data)
    {
        const QString cmd = "SUBSCRIBE_PARAMETER";
        handler_utils::DeviceIdPair ids;
        QString path, format;
        if (!handler_utils::ParseIdPathAndFormat(ControlApiServer::GetInstance().GetModelInterface().get(), ids, path,
                                                 format, data, cmd, response))
            return true;
        const QString key = handler_utils::MakeAttributeKey(ids.first, path, format);
        auto found = subjects.find(key);
        if (found == subjects.end()) {
            auto subject = std::make_unique<ParameterInfo>(ParameterIdentifier(ids.first, ids.second, path, format));
            if (!ParameterSubscriptionEngine::GetInstance().AddSubscription(subject.get())) {
                response.status = 500;
                response.response.insert("message", "not subscribed");
                return true;
            }
            found = subjects.emplace(key, std::move(subject)).first;
        }
        found->second->RegisterObserver(
            info.connectionId, ControlApiServer::GetInstance().GetClientManager().GetClient(info.connectionId));
        response.status = 200;
        response.response = QJsonObject{{"command", "AT_SUBSCRIBE_PARAMETER"}};
        return true;
    }
    void Disconnected(const std::string& connectionId)
    {
        for (auto it = subjects.begin(); it != subjects.end();) {
            it->second->RemoveObserver(connectionId);
            if (it->second->ObserverCount() == 0 &&
                ParameterSubscriptionEngine::GetInstance().RemoveSubscription(it->second.get()))
                it = subjects.erase(it);
            else
                ++it;
        }
    }
    void Clear()
    {
        for (auto& [key, subject] : subjects) {
            subject->RemoveAllObservers();
            ParameterSubscriptionEngine::GetInstance().RemoveSubscription(subject.get());
        }
        subjects.clear();
    }
    std::map<QString, std::unique_ptr<ParameterInfo>> subjects;
};

class ParameterPushTest : public PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        Handler().Set([this](HandlerResponse& response, const MessageInfo& info,
                             const QJsonObject& data) { return subscriptions.Subscribe(response, info, data); },
                      [this](const std::string& id) { subscriptions.Disconnected(id); },
                      [this] { subscriptions.Clear(); });
        guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        model->AddDevice(guid.toStdString(), "Left", {{"/Audio/Gain", "-3.5"}, {"/Audio/Mute", "off"}});
        ASSERT_TRUE(StartServer());
    }
    void TearDown() override
    {
        OnProcessingThread([this] { subscriptions.Clear(); });
        PushServerTest::TearDown();
    }

    void Subscribe(TestClient& client, const QString& path, const QString& format)
    {
        client.Send(client.Request(
            "PUSHTEST", "sub " + path + " " + format,
            QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", path}}}, {"format", format}}));
    }
    // The VALUE_CHANGE pushes of a path, as (batch index, data).
    static std::vector<std::pair<int, QJsonObject>> ValueChanges(const TestClient& client, const QString& path)
    {
        std::vector<std::pair<int, QJsonObject>> found;
        const auto batches = client.Batches();
        for (int i = 0; i < static_cast<int>(batches.size()); ++i) {
            for (const QJsonValue& entry : batches[i].value("messages").toArray()) {
                const QJsonObject message = entry.toObject();
                const QJsonObject data = message.value("data").toObject();
                if (message.value("topic") == "PARAMETER" && data.value("publishType") == "VALUE_CHANGE" &&
                    data.value("idInfo").toObject().value("path") == path)
                    found.emplace_back(i, data);
            }
        }
        return found;
    }
    static std::vector<QJsonValue> Values(const TestClient& client, const QString& path)
    {
        std::vector<QJsonValue> values;
        for (const auto& [batch, data] : ValueChanges(client, path))
            values.push_back(data.value("value"));
        return values;
    }

    Subscriptions subscriptions;
    QString guid;
};

TEST_F(ParameterPushTest, SubscribedPagesGetValueChangesOfSimulatedDevicesInTheTicksBatch)
{
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    Subscribe(a, "/Audio/Gain", "number");
    // The subscription answers, and the current value follows at once.
    ASSERT_TRUE(WaitForQt([&] { return Values(a, "/Audio/Gain").size() == 1; }));
    EXPECT_EQ(Values(a, "/Audio/Gain")[0], QJsonValue(-3.5));

    // A change applied on the model's timer thread.
    std::thread modelTimer(
        [&] { EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/Audio/Gain", "-6", "number")); });
    modelTimer.join();
    ASSERT_TRUE(WaitForQt([&] { return Values(a, "/Audio/Gain").size() == 2; }));

    // The push as the page sees it: one message of a batch frame of this connection.
    const auto changes = ValueChanges(a, "/Audio/Gain");
    const QJsonObject batch = a.Batches()[changes[1].first];
    EXPECT_EQ(batch.value("connId").toString(), a.id);
    EXPECT_EQ(batch.value("type").toString(), "batched");
    QJsonObject push;
    for (const QJsonValue& entry : batch.value("messages").toArray())
        if (entry.toObject().value("data").toObject() == changes[1].second)
            push = entry.toObject();
    EXPECT_EQ(push,
              (QJsonObject{{"topic", "PARAMETER"},
                           {"connectionId", a.id},
                           {"data", QJsonObject{{"command", "PARAM_PUBLISH"},
                                                {"publishType", "VALUE_CHANGE"},
                                                {"format", "number"},
                                                {"idInfo", QJsonObject{{"deviceGuid", guid}, {"path", "/Audio/Gain"}}},
                                                {"value", -6}}}}));

    // A second page joins the same parameter: it starts with the current value, and the model
    // client still holds one subscription.
    Subscribe(b, "/Audio/Gain", "number");
    ASSERT_TRUE(WaitForQt([&] { return Values(b, "/Audio/Gain").size() == 1; }));
    EXPECT_EQ(Values(b, "/Audio/Gain")[0], QJsonValue(-6));
    EXPECT_EQ(model->SubscriptionCount(guid.toStdString()), 1);

    // Several changes in a row, from this thread and through the parameter service on the
    // processing thread, reach both pages in order.
    EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/Audio/Gain", "-7", "number"));
    EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/Audio/Gain", "-8", "number"));
    ASSERT_TRUE(OnProcessingThread(
        [&] { EXPECT_TRUE(ParameterService::GetInstance().SetNumberValue(guid.toStdString(), "/Audio/Gain", -9)); }));
    for (TestClient* page : {&a, &b})
        ASSERT_TRUE(WaitForQt(
            [&] { return Values(*page, "/Audio/Gain").size() >= 4u && Values(*page, "/Audio/Gain").back() == -9; }));
    EXPECT_EQ(Values(a, "/Audio/Gain"), (std::vector<QJsonValue>{-3.5, -6, -7, -8, -9}));
    EXPECT_EQ(Values(b, "/Audio/Gain"), (std::vector<QJsonValue>{-6, -7, -8, -9}));
}

TEST_F(ParameterPushTest, EachFormatIsItsOwnSubscriptionAndPagesThatLeaveStopIt)
{
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    Subscribe(a, "/Audio/Mute", "string");
    Subscribe(b, "/Audio/Mute", "string");
    Subscribe(b, "/Audio/Gain", "string");
    ASSERT_TRUE(
        WaitForQt([&] { return Values(b, "/Audio/Mute").size() == 1 && Values(b, "/Audio/Gain").size() == 1; }));
    EXPECT_EQ(Values(b, "/Audio/Gain")[0], QJsonValue("-3.5")); // the text, not a number
    EXPECT_EQ(model->SubscriptionCount(guid.toStdString()), 2);

    a.socket.close();
    ASSERT_TRUE(WaitForQt([&] { return a.closed; }));
    // A's pushes stop; b still hears the mute.
    int observers = -1;
    ASSERT_TRUE(WaitForQt([&] {
        OnProcessingThread([&] {
            const auto found =
                subscriptions.subjects.find(handler_utils::MakeAttributeKey(guid, "/Audio/Mute", "string"));
            observers = found == subscriptions.subjects.end() ? 0 : found->second->ObserverCount();
        });
        return observers == 1;
    }));
    EXPECT_TRUE(model->SetParameter(guid.toStdString(), "/Audio/Mute", "on", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Values(b, "/Audio/Mute").size() == 2; }));
    EXPECT_EQ(Values(b, "/Audio/Mute")[1], QJsonValue("on"));
    EXPECT_EQ(Values(a, "/Audio/Mute").size(), 1u);

    // The last page leaves: the engine gives both subscriptions back to the model client.
    b.socket.close();
    ASSERT_TRUE(WaitForQt([&] { return model->SubscriptionCount(guid.toStdString()) == 0; }));
}

TEST_F(ParameterPushTest, AnUnresolvableRequestGetsItsErrorReplyAndNoPush)
{
    TestClient a;
    ASSERT_TRUE(a.Connect(port));
    a.Send(
        a.Request("PUSHTEST", "bad", QJsonObject{{"idInfo", QJsonObject{{"deviceGuid", guid}}}, {"format", "number"}}));
    ASSERT_TRUE(a.WaitMessages(1));
    const QJsonObject reply = a.Messages()[0];
    EXPECT_EQ(reply.value("status").toInt(), 400);
    EXPECT_EQ(reply.value("data").toObject().value("message").toString(),
              "Error: SUBSCRIBE_PARAMETER request invalid, path field in idInfo must not be empty");
    EXPECT_EQ(model->SubscriptionCount(guid.toStdString()), 0);
}

} // namespace
