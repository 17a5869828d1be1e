// Push subjects: the shapes of the parameter, attribute and out-of-range pushes, and observers by
// connection id reached through real WebSocket clients of the running control API server.
#include "controlapi_testsupport/pushserverfixture.h"

#include "subject_info/parameterattributeinfo.h"
#include "subject_info/parameterinfo.h"
#include "subject_info/parameteroutofrangeinfo.h"
#include "subject_info/subjectinfo.h"

#include "caslogging.h"
#include "devicesbyguid.h"

#include "testsupport/linecapture.h"

#include <QThread>

#include <gtest/gtest.h>

#include <thread>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;
using namespace PushTest;

namespace {

const char* const NumberWarning =
    "Warning: Published subscription value type cannot be converted to specified format, value is provided as a string";

// Subjects used on the main thread while no server runs; their pushes caught from the signal.
class PushShapeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        ASSERT_FALSE(ControlApiServer::GetInstance().IsRunning());
        CASLogging::SetCasLogCallback(
            [this](CASLogging::LogLevel level, const std::string& message, const std::string&, int,
                   const std::string&) { log.Add(std::to_string(static_cast<int>(level)) + " " + message); });
    }
    void TearDown() override
    {
        SetDevicesByGuid(true);
        CASLogging::SetCasLogCallback({});
    }
    void Catch(SubjectInfo& subject)
    {
        QObject::connect(&subject, &SubjectInfo::valueChanged, &subject,
                         [this](const QJsonObject& push) { pushes.push_back(push); });
    }

    std::vector<QJsonObject> pushes;
    TestSupport::LineCapture log;
};

QJsonObject ValuePush(const QString& format, const QJsonValue& value, bool warning = false,
                      const QString& idKey = "deviceGuid")
{
    QJsonObject data{{"command", "PARAM_PUBLISH"},
                     {"publishType", "VALUE_CHANGE"},
                     {"format", format},
                     {"idInfo", QJsonObject{{idKey, "dev-1"}, {"path", "/Audio/Gain"}}},
                     {"value", value}};
    if (warning)
        data.insert("message", NumberWarning);
    return QJsonObject{{"topic", "PARAMETER"}, {"data", data}};
}

TEST_F(PushShapeTest, OnlyNumberAndNormPushNumbers)
{
    struct Case {
        QString format, text;
        QJsonValue value;
        bool warning;
    };
    const std::vector<Case> cases{
        {"number", "12.5", 12.5, false},  {"number", " 12.5 dB", 12.5, false},   {"number", "abc", "abc", true},
        {"number", "", "", true},         {"number", "-inf", "-inf", true},      {"norm", "0.25", 0.25, false},
        {"norm", "x0.25", "x0.25", true}, {"normalized", "0.25", "0.25", false}, {"string", "12", "12", false},
        {"variant", "3", "3", false},     {"default", "4", "4", false},
    };
    for (const Case& c : cases) {
        pushes.clear();
        ParameterInfo info(ParameterIdentifier("dev-1", "guid-1", "/Audio/Gain", c.format));
        Catch(info);
        info.OnParameterChanged("/Audio/Gain", c.text);
        ASSERT_EQ(pushes.size(), 1u) << c.format.toStdString();
        EXPECT_EQ(pushes[0], ValuePush(c.format, c.value, c.warning))
            << c.format.toStdString() << " " << c.text.toStdString();
    }
}

TEST_F(PushShapeTest, TheWarningStaysOnlyWithTheValueThatCausedIt)
{
    ParameterInfo info(ParameterIdentifier("dev-1", "guid-1", "/Audio/Gain", "number"));
    Catch(info);
    info.OnParameterChanged("/Audio/Gain", "12.5");
    info.OnParameterChanged("/Audio/Gain", "abc");
    info.OnParameterChanged("/Audio/Gain/Child", "13"); // the id info keeps the path it was built with
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[0], ValuePush("number", 12.5));
    EXPECT_EQ(pushes[1], ValuePush("number", "abc", true));
    EXPECT_EQ(pushes[2], ValuePush("number", 13));
    EXPECT_EQ(info.GetIdentifier().spare, "13");
    EXPECT_EQ(info.GetIdentifier().path, "/Audio/Gain/Child");
}

TEST_F(PushShapeTest, AttributeAndOutOfRangePushesHaveTheirShapes)
{
    ParameterAttributeInfo attributes("dev-1", "guid-1", "/Audio/Gain", "dev-1:/Audio/Gain");
    Catch(attributes);
    const QJsonObject range{{"min", -60}, {"max", 12}};
    attributes.OnAttributeChanged("range", range);
    ASSERT_EQ(pushes.size(), 1u);
    EXPECT_EQ(
        pushes[0],
        (QJsonObject{{"topic", "PARAMETER"},
                     {"data", QJsonObject{{"command", "PARAM_PUBLISH"},
                                          {"publishType", "ATTRIBUTE_CHANGE"},
                                          {"idInfo", QJsonObject{{"deviceGuid", "dev-1"}, {"path", "/Audio/Gain"}}},
                                          {"attribute", "range"},
                                          {"quentaInfo", range}}}}));

    pushes.clear();
    ParameterOutOfRangeInfo outOfRange;
    Catch(outOfRange);
    outOfRange.ProcessPublish(false, true);
    outOfRange.ProcessPublish(true, false);
    ASSERT_EQ(pushes.size(), 2u);
    const QJsonObject base{{"publishType", "CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE"}, {"command", "publish"}};
    QJsonObject first = base, second = base;
    first.insert("causedByEnableChange", false);
    second.insert("causedByEnableChange", true);
    second.insert("attemptedEnableValue", false);
    EXPECT_EQ(pushes[0], (QJsonObject{{"topic", "ACTION_GROUP"}, {"data", first}}));
    EXPECT_EQ(pushes[1], (QJsonObject{{"topic", "ACTION_GROUP"}, {"data", second}}));
    EXPECT_TRUE(log.Has("0 {\"data\":{\"attemptedEnableValue\":false,\"causedByEnableChange\":true,\"command\":"
                        "\"publish\",\"publishType\":\"CONTRIBUTION_GROUP_PARAMETER_OUT_OF_RANGE\"},\"topic\":"
                        "\"ACTION_GROUP\"}"));
}

TEST_F(PushShapeTest, DevicesNamedByNameAreNamedSoInThePushes)
{
    SetDevicesByGuid(false);
    ParameterInfo info(ParameterIdentifier("dev-1", "guid-1", "/Audio/Gain", "string"));
    ParameterAttributeInfo attributes("dev-1", "guid-1", "/Audio/Gain", "dev-1:/Audio/Gain");
    Catch(info);
    Catch(attributes);
    info.OnParameterChanged("/Audio/Gain", "x");
    attributes.OnAttributeChanged("range", {});
    ASSERT_EQ(pushes.size(), 2u);
    EXPECT_EQ(pushes[0], ValuePush("string", "x", false, "deviceName"));
    EXPECT_EQ(pushes[1].value("data").toObject().value("idInfo").toObject(),
              (QJsonObject{{"deviceName", "dev-1"}, {"path", "/Audio/Gain"}}));
}

// Observers through the running server.
class SubjectObserverTest : public PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        Handler().Set(Echo());
        ASSERT_TRUE(StartServer());
    }
    // A reply that leaves after whatever the earlier ticks pushed.
    static ScriptedHandler::Script Echo()
    {
        return [](HandlerResponse& response, const MessageInfo&, const QJsonObject& data) {
            response.status = 200;
            response.response = data;
            return true;
        };
    }
    // Waits until the client has the echo of a fresh request, so every push published before it
    // has arrived too.
    bool Fence(TestClient& client)
    {
        const QString marker = QString::number(++fences);
        client.Send(client.Request("PUSHTEST", "fence-" + marker, QJsonObject{{"fence", marker}}));
        return WaitForQt([&] {
            for (const QJsonObject& message : client.Messages())
                if (message.value("commandId").toString() == "fence-" + marker)
                    return true;
            return false;
        });
    }
    static std::vector<int> Numbers(const TestClient& client)
    {
        std::vector<int> numbers;
        for (const QJsonObject& push : Pushes(client, "TEST"))
            numbers.push_back(push.value("n").toInt());
        return numbers;
    }
    static QJsonObject Numbered(int n) { return QJsonObject{{"topic", "TEST"}, {"n", n}}; }

    int fences = 0;
};

TEST_F(SubjectObserverTest, OneConnectionRegisteredTwiceGetsEveryPushOnce)
{
    TestClient a;
    ASSERT_TRUE(a.Connect(port));
    SubjectInfo subject;
    int count = 0;
    ASSERT_TRUE(OnProcessingThread([&] {
        subject.RegisterObserver(a.id.toStdString(), ClientOf(a));
        subject.RegisterObserver(a.id.toStdString(), ClientOf(a));
        count = subject.ObserverCount();
        subject.Publish(Numbered(1));
    }));
    EXPECT_EQ(count, 1);
    ASSERT_TRUE(Fence(a));
    EXPECT_EQ(Numbers(a), std::vector<int>{1});
    const QJsonObject push = Pushes(a, "TEST").front();
    EXPECT_EQ(push.value("connectionId").toString(), a.id);
    ASSERT_TRUE(OnProcessingThread([&] { subject.RemoveAllObservers(); }));
}

TEST_F(SubjectObserverTest, RemovedObserversHearNothingMore)
{
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    SubjectInfo subject;
    bool emptyForUnknown = false, bFound = false;
    ASSERT_TRUE(OnProcessingThread([&] {
        subject.RegisterObserver(a.id.toStdString(), ClientOf(a));
        subject.RegisterObserver(b.id.toStdString(), ClientOf(b));
        subject.Publish(Numbered(1));
        subject.RemoveObserver(a.id.toStdString());
        subject.RemoveObserver("nobody");
        emptyForUnknown = !subject.GetObserver(a.id.toStdString()) && !subject.GetObserver("nobody");
        bFound = subject.GetObserver(b.id.toStdString()) == ClientOf(b);
        subject.Publish(Numbered(2));
        subject.RemoveAllObservers();
        subject.RemoveAllObservers();
        subject.Publish(Numbered(3));
    }));
    EXPECT_TRUE(emptyForUnknown);
    EXPECT_TRUE(bFound);
    ASSERT_TRUE(Fence(a));
    ASSERT_TRUE(Fence(b));
    EXPECT_EQ(Numbers(a), std::vector<int>{1});
    EXPECT_EQ(Numbers(b), (std::vector<int>{1, 2}));
}

TEST_F(SubjectObserverTest, SendToObserversResendsTheLastPublishedMessage)
{
    TestClient a;
    ASSERT_TRUE(a.Connect(port));
    SubjectInfo subject;
    ASSERT_TRUE(OnProcessingThread([&] {
        subject.RegisterObserver(a.id.toStdString(), ClientOf(a));
        subject.SendToObservers(); // nothing published yet: the empty object
    }));
    ASSERT_TRUE(Fence(a));
    ASSERT_EQ(a.Messages().size(), 2u);
    EXPECT_EQ(a.Messages()[0], (QJsonObject{{"connectionId", a.id}}));
    ASSERT_TRUE(OnProcessingThread([&] {
        subject.Publish(Numbered(7));
        subject.SendToObservers();
        subject.RemoveAllObservers();
    }));
    ASSERT_TRUE(Fence(a));
    EXPECT_EQ(Numbers(a), (std::vector<int>{7, 7}));
}

TEST_F(SubjectObserverTest, AParameterObserverStartsWithTheCurrentValue)
{
    TestClient early, late;
    ASSERT_TRUE(early.Connect(port));
    ASSERT_TRUE(late.Connect(port));
    ParameterInfo info(ParameterIdentifier("dev-1", "dev-1", "/Audio/Gain", "number"));
    ASSERT_TRUE(OnProcessingThread([&] { info.RegisterObserver(early.id.toStdString(), ClientOf(early)); }));
    ASSERT_TRUE(Fence(early));
    EXPECT_TRUE(Pushes(early, "PARAMETER").empty()); // no value yet, nothing at registration

    ASSERT_TRUE(OnProcessingThread([&] {
        info.OnParameterChanged("/Audio/Gain", "-2");
        info.RegisterObserver(late.id.toStdString(), ClientOf(late));
    }));
    ASSERT_TRUE(Fence(early));
    ASSERT_TRUE(Fence(late));
    ASSERT_EQ(Pushes(early, "PARAMETER").size(), 1u);
    ASSERT_EQ(Pushes(late, "PARAMETER").size(), 1u);
    EXPECT_EQ(Pushes(late, "PARAMETER")[0].value("data").toObject().value("value").toDouble(), -2.0);
    ASSERT_TRUE(OnProcessingThread([&] { info.RemoveAllObservers(); }));
}

TEST_F(SubjectObserverTest, ObserversLeaveWhenTheirConnectionCloses)
{
    TestClient a, b;
    ASSERT_TRUE(a.Connect(port));
    ASSERT_TRUE(b.Connect(port));
    // Held by the handler's hook too: connections that close after the test body still find it.
    auto subject = std::make_shared<SubjectInfo>();
    auto observers = std::make_shared<std::atomic<int>>(-1);
    Handler().Set(Echo(), [subject, observers](const std::string& connectionId) {
        subject->RemoveObserver(connectionId);
        *observers = subject->ObserverCount();
    });
    std::weak_ptr<Client> aClient;
    ASSERT_TRUE(OnProcessingThread([&] {
        aClient = ClientOf(a);
        subject->RegisterObserver(a.id.toStdString(), ClientOf(a));
        subject->RegisterObserver(b.id.toStdString(), ClientOf(b));
    }));
    a.socket.close();
    ASSERT_TRUE(WaitForQt([&] { return *observers == 1; }));
    // The subject let the closed connection's client go.
    ASSERT_TRUE(WaitForQt([&] { return aClient.expired(); }));
    ASSERT_TRUE(OnProcessingThread([&] { subject->Publish(Numbered(5)); }));
    ASSERT_TRUE(Fence(b));
    EXPECT_EQ(Numbers(b), std::vector<int>{5});
}

TEST_F(SubjectObserverTest, PushesRaisedWhileAnsweringFollowTheReplyInItsFrame)
{
    TestClient a;
    ASSERT_TRUE(a.Connect(port));
    auto subject = std::make_shared<SubjectInfo>();
    ASSERT_TRUE(OnProcessingThread([&] { subject->RegisterObserver(a.id.toStdString(), ClientOf(a)); }));
    Handler().Set([subject](HandlerResponse& response, const MessageInfo&, const QJsonObject& data) {
        for (int n = 1; n <= 3; ++n)
            subject->Publish(Numbered(n));
        response.status = 200;
        response.response = data;
        return true;
    });
    a.Send(a.Request("PUSHTEST", "ask"));
    ASSERT_TRUE(WaitForQt([&] { return Numbers(a).size() == 3; }));
    Handler().Set(Echo());
    // One frame: the reply, then the pushes in the order they were published.
    std::vector<QString> order;
    for (const QJsonObject& batch : a.Batches()) {
        const QJsonArray messages = batch.value("messages").toArray();
        if (messages.isEmpty() || messages[0].toObject().value("commandId").toString() != "ask")
            continue;
        for (const QJsonValue& message : messages) {
            const QJsonObject object = message.toObject();
            order.push_back(object.contains("commandId") ? object.value("commandId").toString()
                                                         : QString::number(object.value("n").toInt()));
            EXPECT_EQ(object.value("connectionId").toString(), a.id);
        }
    }
    EXPECT_EQ(order, (std::vector<QString>{"ask", "1", "2", "3"}));
    ASSERT_TRUE(OnProcessingThread([&] { subject->RemoveAllObservers(); }));
}

TEST_F(SubjectObserverTest, AClientWhosePushesPileUpIsDroppedAndTheOthersKeepTheirs)
{
    TestSupport::LineCapture warnings;
    CASLogging::SetCasLogCallback([&warnings](CASLogging::LogLevel, const std::string& message, const std::string&, int,
                                              const std::string&) { warnings.Add(message); });
    TestClient flooded, calm;
    ASSERT_TRUE(flooded.Connect(port));
    ASSERT_TRUE(calm.Connect(port));
    SubjectInfo flood, quiet;
    // Twice the bound in one task: a batch taken part-way still leaves more than the bound behind.
    ASSERT_TRUE(OnProcessingThread([&] {
        flood.RegisterObserver(flooded.id.toStdString(), ClientOf(flooded));
        quiet.RegisterObserver(calm.id.toStdString(), ClientOf(calm));
        for (int n = 0; n <= 2 * Client::MaxQueuedPushes; ++n)
            flood.Publish(Numbered(n));
        quiet.Publish(Numbered(1));
    }));
    ASSERT_TRUE(WaitForQt([&] { return flooded.closed; }));
    EXPECT_TRUE(warnings.Has(std::to_string(Client::MaxQueuedPushes) + " pushes waited for one batch"));
    ASSERT_TRUE(Fence(calm));
    EXPECT_EQ(Numbers(calm), std::vector<int>{1});
    ASSERT_TRUE(OnProcessingThread([&] {
        flood.RemoveAllObservers();
        quiet.RemoveAllObservers();
    }));
    CASLogging::SetCasLogCallback({});
}

TEST_F(SubjectObserverTest, APublishFromAnotherThreadLeavesFromTheProcessingThread)
{
    TestClient a;
    ASSERT_TRUE(a.Connect(port));
    SubjectInfo subject;
    std::atomic<QThread*> processing{nullptr}, emitted{nullptr};
    QObject::connect(
        &subject, &SubjectInfo::valueChanged, &subject, [&](const QJsonObject&) { emitted = QThread::currentThread(); },
        Qt::DirectConnection);
    ASSERT_TRUE(OnProcessingThread([&] {
        processing = QThread::currentThread();
        subject.RegisterObserver(a.id.toStdString(), ClientOf(a));
    }));
    std::thread reporter([&] { subject.Publish(Numbered(9)); });
    reporter.join();
    ASSERT_TRUE(WaitForQt([&] { return Numbers(a) == std::vector<int>{9}; }));
    EXPECT_EQ(emitted.load(), processing.load());
    ASSERT_TRUE(OnProcessingThread([&] { subject.RemoveAllObservers(); }));
}

} // namespace
