// The control API core over real WebSockets on loopback: envelope, dispatcher, batching, clients,
// the message processor's tick and its life cycle.
#include "coreharness.h"

#include "client.h"
#include "messageresponseexception.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

using namespace ControlApiTest;

namespace {

// Reads the nested object of an error reply, data.message. toObject() gives an empty object where
// a level is absent or of another type, so a reply of another shape fails the comparison instead
// of crashing. The "boom" reply, whose data.message is a plain string, comes out empty here, which
// is why its test compares data directly.
QJsonObject MessageOf(const QJsonObject& reply)
{
    return reply.value("data").toObject().value("message").toObject();
}

// gtest builds a new fixture for each test, so the handlers start with empty records. They are
// fixture members while the harness is a local of the test body: the harness goes first and joins
// its threads before the handlers its map points at are destroyed.
class CoreTest : public ::testing::Test {
protected:
    ScriptedHandler test{"TEST"};
    ScriptedHandler sync{"SYNC"};
    // Fills the response before it throws, so that a test can tell whether a half-built reply
    // leaks into the error.
    ScriptedHandler boom{"BOOM", [](HandlerResponse& response, const MessageInfo&, const QJsonObject&) -> bool {
                             response.response = QJsonObject{{"partial", true}};
                             throw std::runtime_error("boom");
                         }};
    // Takes the other exception path: this text ends up in an object beside "success": false, not
    // directly under "message" as a standard exception's does.
    ScriptedHandler refuse{"REFUSE", [](HandlerResponse&, const MessageInfo&, const QJsonObject&) -> bool {
                               throw MessageResponseException("Error: Invalid command X");
                           }};
    ScriptedHandler silent{"SILENT", [](HandlerResponse&, const MessageInfo&, const QJsonObject&) { return false; }};

    // The map holds plain pointers to the fixture's members. Its keys are upper case because the
    // dispatcher looks a topic up in upper case. Each call returns a new map, so a test may add
    // entries to it before handing it to the harness.
    HandlerMap Map()
    {
        return {{"TEST", &test}, {"SYNC", &sync}, {"BOOM", &boom}, {"REFUSE", &refuse}, {"SILENT", &silent}};
    }
};

TEST_F(CoreTest, GreetingIsTheFirstFrameAndIdsDiffer)
{
    CoreHarness core(Map());
    ASSERT_TRUE(core.listening);
    TestClient a, b;
    ASSERT_TRUE(a.Connect(core.port));
    ASSERT_TRUE(b.Connect(core.port));
    // The greeting is frame 0, so replies start at frames[1]. Comparing the whole key list also
    // rules out further fields beside connectionId.
    const QJsonObject greeting = ParseObject(a.frames.first());
    EXPECT_EQ(greeting.keys(), QStringList{"connectionId"});
    // Lower-case hex in groups of 8-4-4-4-12 with no braces; the default text form of a QUuid,
    // which has braces, would not match.
    EXPECT_TRUE(
        QRegularExpression("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$").match(a.id).hasMatch());
    EXPECT_NE(a.id, b.id);
    // Polled rather than read once, because the connections are served on the harness's WebSocket
    // thread, not on this one.
    EXPECT_TRUE(WaitForQt([&] { return core.clients.ClientCount() == 2; }));
}

// The checks run in the order connectionId present, topic present, commandId present, connectionId
// valid. The third case lacks both topic and commandId and is told about the topic. A field is
// echoed once its check is passed: the second case sends commandId "2", but is refused at the
// topic and gets an empty commandId back, while the last case gets both "TEST" and "5".
TEST_F(CoreTest, MissingEnvelopeFieldsAreRefusedInOrder)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    struct Case {
        QJsonObject request;
        QString text;
        QString topic;
        QString commandId;
    };
    const std::vector<Case> cases{
        {QJsonObject{{"topic", "TEST"}, {"commandId", "1"}}, "The command must have a connectionId field!", "", ""},
        {QJsonObject{{"connectionId", client.id}, {"commandId", "2"}}, "The command must have a topic field!", "", ""},
        {QJsonObject{{"connectionId", client.id}}, "The command must have a topic field!", "", ""},
        {QJsonObject{{"connectionId", client.id}, {"topic", "TEST"}}, "The command must have a command ID field!",
         "TEST", ""},
        {QJsonObject{{"connectionId", "not-a-connection"}, {"topic", "TEST"}, {"commandId", "5"}},
         "The connectionId is invalid!", "TEST", "5"},
    };
    // All requests leave before any reply is read, and the replies are matched to the cases by
    // index, so this also requires replies in the order of the requests.
    for (const auto& c : cases)
        client.Send(c.request);
    ASSERT_TRUE(client.WaitMessages(cases.size()));
    const auto replies = client.Messages();
    ASSERT_EQ(replies.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(replies[i].value("status").toInt(), 400);
        // Compared as a JSON value: toBool() would read false from a missing "success" as well.
        EXPECT_EQ(MessageOf(replies[i]).value("success"), QJsonValue(false));
        EXPECT_EQ(MessageOf(replies[i]).value("message").toString(), cases[i].text);
        EXPECT_EQ(replies[i].value("topic").toString(), cases[i].topic);
        EXPECT_EQ(replies[i].value("commandId").toString(), cases[i].commandId);
        // Holds for the last case too: the reply carries the id of the connection, not the
        // "not-a-connection" that was sent.
        EXPECT_EQ(replies[i].value("connectionId").toString(), client.id);
    }
    EXPECT_TRUE(test.Received().empty());
}

TEST_F(CoreTest, AnotherLiveConnectionsIdIsInvalid)
{
    CoreHarness core(Map());
    TestClient a, b;
    ASSERT_TRUE(a.Connect(core.port));
    ASSERT_TRUE(b.Connect(core.port));
    // b must be registered before its id is used. Otherwise the refusal could come from an id the
    // server does not know yet, and would say nothing about a live id on the wrong connection.
    ASSERT_TRUE(WaitForQt([&] { return core.clients.HasClient(b.id.toStdString()); }));
    QJsonObject foreign = a.Request("TEST", "x");
    foreign["connectionId"] = b.id;
    a.Send(foreign);
    ASSERT_TRUE(a.WaitMessages(1));
    EXPECT_EQ(MessageOf(a.Messages()[0]).value("message").toString(), "The connectionId is invalid!");
    // The reply goes to the connection it came on, stamped with that connection's id.
    EXPECT_EQ(a.Messages()[0].value("connectionId").toString(), a.id);
    EXPECT_TRUE(test.Received().empty());
}

TEST_F(CoreTest, RoutingAndHandlerFailures)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    // The four requests take four routes: no handler, a standard exception, a
    // MessageResponseException and a normal reply. They go out as separate frames, and replies[0]
    // to replies[3] follow their order.
    client.Send(client.Request("foo", "1"));
    client.Send(client.Request("BOOM", "2"));
    client.Send(client.Request("REFUSE", "3"));
    client.Send(client.Request("sync", "4", QJsonObject{{"a", 1}}));
    ASSERT_TRUE(client.WaitMessages(4));
    const auto replies = client.Messages();

    EXPECT_EQ(replies[0].value("status").toInt(), 400);
    // The error names the topic as it was looked up, "FOO", while the reply's own topic field
    // keeps the "foo" that was sent.
    EXPECT_EQ(MessageOf(replies[0]).value("message").toString(), "Handler for topic FOO not found.");
    EXPECT_EQ(replies[0].value("topic").toString(), "foo");

    // A standard exception stands directly under "message"; what the handler had filled is gone.
    EXPECT_EQ(replies[1].value("status").toInt(), 400);
    // The whole data object is compared, so the "partial" key BOOM had set would fail the test if
    // it survived.
    EXPECT_EQ(replies[1].value("data").toObject(), (QJsonObject{{"message", "boom"}}));
    EXPECT_EQ(replies[1].value("commandId").toString(), "2");
    EXPECT_EQ(replies[1].value("topic").toString(), "BOOM");

    EXPECT_EQ(replies[2].value("status").toInt(), 400);
    EXPECT_EQ(MessageOf(replies[2]), (QJsonObject{{"success", false}, {"message", "Error: Invalid command X"}}));

    // Topics match in any case and are echoed as sent; no "AT_" is added by the dispatcher.
    EXPECT_EQ(replies[3].value("status").toInt(), 200);
    EXPECT_EQ(replies[3].value("topic").toString(), "sync");
    EXPECT_EQ(replies[3].value("data").toObject(),
              (QJsonObject{{"handler", "SYNC"}, {"topic", "sync"}, {"echo", QJsonObject{{"a", 1}}}}));

    // Both kinds of exception are logged as well as answered. In the second line "message" stands
    // before "success" because QJsonObject keeps its keys sorted, whatever order they were
    // inserted in.
    EXPECT_TRUE(core.log.Has("General exception thrown by handler: boom"));
    EXPECT_TRUE(core.log.Has(
        R"(Message Response exception thrown by handler: {"message":"Error: Invalid command X","success":false})"));
}

TEST_F(CoreTest, DataThatIsNoObjectReachesTheHandlerEmptyAndNumericIdsReadEmpty)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    // Undefined stands for a request sent without any "data" field; the others are present but of
    // the wrong type. All four have to reach the handler as an empty object.
    const std::vector<QJsonValue> data{QJsonValue(QJsonValue::Undefined), QJsonArray{1, 2}, QJsonValue("text"),
                                       QJsonValue(QJsonValue::Null)};
    for (std::size_t i = 0; i < data.size(); ++i) {
        // The numeric commandId 7 counts as present, so the request is not refused, but it is read
        // as a string and therefore echoed as "" instead of 7.
        QJsonObject request{{"connectionId", client.id}, {"topic", "TEST"}, {"commandId", 7}};
        if (!data[i].isUndefined())
            request["data"] = data[i];
        client.Send(request);
    }
    ASSERT_TRUE(client.WaitMessages(data.size()));
    for (const auto& reply : client.Messages()) {
        EXPECT_EQ(reply.value("status").toInt(), 200);
        EXPECT_EQ(reply.value("commandId"), QJsonValue(""));
    }
    for (const auto& received : test.Received())
        EXPECT_TRUE(received.isEmpty());
}

TEST_F(CoreTest, BatchesOneFrameInOneFrameOut)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    const QJsonArray three{client.Request("TEST", "a"), client.Request("TEST", "b"), client.Request("TEST", "c")};
    client.Send(QJsonObject{{"type", "batched"}, {"messages", three}});
    // Counts messages, not frames: the three replies arrive inside a single frame, which the batch
    // count below checks.
    ASSERT_TRUE(client.WaitMessages(3));
    ASSERT_EQ(client.Batches().size(), 1u);
    const QJsonObject batch = client.Batches()[0];
    EXPECT_EQ(batch.value("type").toString(), "batched");
    EXPECT_EQ(batch.value("connId").toString(), client.id);
    QStringList ids;
    for (const auto& reply : client.Messages()) {
        ids << reply.value("commandId").toString();
        EXPECT_EQ(reply.value("connectionId").toString(), client.id);
    }
    // Order inside the batch follows the order of the requests.
    EXPECT_EQ(ids, (QStringList{"a", "b", "c"}));
    // Outgoing frames are compact JSON: no blank or line break outside the strings.
    EXPECT_TRUE(client.frames[1].startsWith("{\"connId\":\"" + client.id + "\",\"messages\":[{\""));
    EXPECT_FALSE(client.frames[1].contains('\n'));
    // Searches for a quote, a colon and a blank, the sequence that indented JSON writes after a
    // key.
    EXPECT_FALSE(client.frames[1].contains("\": "));
}

TEST_F(CoreTest, OnlyAnArrayOfMessagesMakesABatch)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    // An object "messages" is one request, lacking the envelope.
    client.Send(QJsonObject{{"type", "batched"}, {"messages", client.Request("TEST", "inner")}});
    // Elements that are not objects become empty requests.
    client.Send(QJsonObject{{"type", "batched"}, {"messages", QJsonArray{5, client.Request("TEST", "ok")}}});
    // A request may carry any "type".
    QJsonObject typed = client.Request("TEST", "typed");
    // "type" matters together with an array under "messages"; here it is an ordinary extra field
    // and the request is served.
    typed["type"] = "single";
    client.Send(typed);
    // Three frames give four replies: one for the object form, two for the array (the 5 and "ok")
    // and one for "typed".
    ASSERT_TRUE(client.WaitMessages(4));
    const auto replies = client.Messages();
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_EQ(MessageOf(replies[0]).value("message").toString(), "The command must have a connectionId field!");
    EXPECT_EQ(MessageOf(replies[1]).value("message").toString(), "The command must have a connectionId field!");
    EXPECT_EQ(replies[2].value("commandId").toString(), "ok");
    EXPECT_EQ(replies[3].value("commandId").toString(), "typed");
    // "ok" and "typed" arrived. "inner" was not unpacked from the object form, and the element 5
    // was refused before any handler.
    EXPECT_EQ(test.Received().size(), 2u);
}

TEST_F(CoreTest, FramesThatAreNoJsonObjectAreMalformed)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    // Some of these are valid JSON and still refused, because the top level must be an object: the
    // array and the bare 42. The others are plain text, an object cut off inside a string, an
    // empty frame and arrays nested 2000 deep.
    const QStringList frames{"[1, 2, 3]", "not json", R"({"connectionId": "x", "topic": "TE)",
                             "",          "42",       QString(2000, '[') + QString(2000, ']')};
    for (const auto& frame : frames)
        client.Send(frame);
    ASSERT_TRUE(client.WaitMessages(frames.size()));
    for (const auto& reply : client.Messages()) {
        // The whole reply is compared, so it must have no topic or commandId, as none could be
        // read. The text stands directly under "message", without the "success" object of the
        // envelope refusals.
        EXPECT_EQ(reply,
                  (QJsonObject{{"data", QJsonObject{{"message", "Error: Json malformed, command cannot be processed"}}},
                               {"status", 400},
                               {"connectionId", client.id}}));
    }
    // The connection still serves afterwards.
    client.Send(client.Request("TEST", "after"));
    ASSERT_TRUE(client.WaitMessages(frames.size() + 1));
    EXPECT_EQ(client.Messages().back().value("status").toInt(), 200);
}

TEST_F(CoreTest, AHandlerReturningFalseSendsNothing)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    client.Send(
        QJsonObject{{"type", "batched"},
                    {"messages", QJsonArray{client.Request("SILENT", "quiet"), client.Request("TEST", "loud")}}});
    // Two requests went in and one reply comes out: the silent one leaves no placeholder in the
    // batch.
    ASSERT_TRUE(client.WaitMessages(1));
    client.Send(client.Request("SILENT", "quiet again"));
    // Acts as a marker. Replies keep the order of the requests, so once "loud again" is here, a
    // reply to the silent request before it would have arrived as well.
    client.Send(client.Request("TEST", "loud again"));
    ASSERT_TRUE(client.WaitMessages(2));
    QStringList ids;
    for (const auto& reply : client.Messages())
        ids << reply.value("commandId").toString();
    EXPECT_EQ(ids, (QStringList{"loud", "loud again"}));
    // Both silent requests did reach their handler, so the missing replies come from its return
    // value and not from a lost request.
    EXPECT_EQ(silent.Received().size(), 2u);
}

TEST_F(CoreTest, PushesLeaveWithTheRepliesAndCarryTheClientsId)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    // Runs on the processing thread while the request is being handled. The push is sent before
    // the handler returns, which puts it ahead of the reply.
    test.script = [&](HandlerResponse& response, const MessageInfo& info, const QJsonObject&) {
        // GetClient returns null for an id that is not registered, hence the check before use.
        if (auto target = core.clients.GetClient(info.connectionId))
            target->SendData(QJsonObject{{"topic", "PUSH"}, {"connectionId", "someone else"}});
        response.response = QJsonObject{{"command", "AT_X"}};
        return true;
    };
    client.Send(client.Request("TEST", "1"));
    ASSERT_TRUE(client.WaitMessages(2));
    // The push and the reply share one frame.
    ASSERT_EQ(client.Batches().size(), 1u);
    const auto messages = client.Messages();
    EXPECT_EQ(messages[0].value("topic").toString(), "PUSH");
    // The "someone else" given by the script has been replaced by the receiving client's id.
    EXPECT_EQ(messages[0].value("connectionId").toString(), client.id);
    EXPECT_EQ(messages[1].value("commandId").toString(), "1");
}

TEST_F(CoreTest, TicksRunWithoutClients)
{
    CoreHarness core(Map());
    // More than three steps of each kind show that ticks repeat; a single tick would give one.
    EXPECT_TRUE(WaitForQt(
        [&] { return core.model.meterSteps > 3 && core.model.responseSteps > 3 && core.actionGroups.steps > 3; }));
}

TEST_F(CoreTest, PostedTasksRunInOrderBeforeTheTicksDispatch)
{
    CoreHarness core(Map(), /*ticking*/ false);
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    // Without this wait GetClient below could return null, as the client may not be registered
    // yet.
    ASSERT_TRUE(WaitForQt([&] { return core.clients.HasClient(client.id.toStdString()); }));
    auto self = core.clients.GetClient(client.id.toStdString());
    std::vector<std::string> order; // touched only on the processing thread
    std::mutex orderLock;
    test.script = [&](HandlerResponse&, const MessageInfo&, const QJsonObject&) {
        std::lock_guard<std::mutex> guard(orderLock);
        order.push_back("request");
        return true;
    };
    client.Send(client.Request("TEST", "1"));
    // With no ticks running, the request stays queued. It is known to be in the queue before the
    // tasks are posted, so "first", "second", "request" can come only from the order inside the
    // tick, not from the order of arrival.
    ASSERT_TRUE(WaitForQt([&] { return self->QueuedRequests() == 1; }));
    // The name is captured by value because the loop variable has moved on by the time the task
    // runs; the locals captured by reference stay alive, as the pause below is waited for.
    for (const char* name : {"first", "second"})
        core.tasks.Post([&, name] {
            std::lock_guard<std::mutex> guard(orderLock);
            order.push_back(name);
        });
    ASSERT_TRUE(core.Invoke("pause", core.pausedCount));
    std::lock_guard<std::mutex> guard(orderLock);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second", "request"}));
}

TEST_F(CoreTest, PauseRunsOneLastTick)
{
    CoreHarness core(Map(), /*ticking*/ false);
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    ASSERT_TRUE(WaitForQt([&] { return core.clients.HasClient(client.id.toStdString()); }));
    auto self = core.clients.GetClient(client.id.toStdString());
    client.Send(client.Request("TEST", "before pause"));
    ASSERT_TRUE(WaitForQt([&] { return self->QueuedRequests() == 1; }));
    // Confirms that no tick has run yet, so the steps counted after the pause belong to the pause
    // itself.
    EXPECT_EQ(core.model.meterSteps, 0);

    ASSERT_TRUE(core.Invoke("pause", core.pausedCount));
    // Exactly one step of each kind, and the queued request is answered by that same tick.
    EXPECT_EQ(core.model.meterSteps, 1);
    EXPECT_EQ(core.model.responseSteps, 1);
    EXPECT_EQ(core.actionGroups.steps, 1);
    ASSERT_TRUE(client.WaitMessages(1));
    EXPECT_EQ(client.Messages()[0].value("commandId").toString(), "before pause");

    // Resume sets the ticks going although this harness never called start.
    ASSERT_TRUE(core.Invoke("resume", core.resumedCount));
    EXPECT_TRUE(WaitForQt([&] { return core.model.meterSteps > 3; }));
}

TEST_F(CoreTest, ADisconnectWhilePausedCompletesItsHandshake)
{
    CoreHarness core(Map());
    TestClient client;
    ASSERT_TRUE(client.Connect(core.port));
    const std::string id = client.id.toStdString();
    ASSERT_TRUE(WaitForQt([&] { return core.clients.HasClient(id); }));
    ASSERT_TRUE(core.Invoke("pause", core.pausedCount));
    // The count is stable from here on, since the pause has been answered. Finding it unchanged
    // below shows that the disconnect was completed without a tick.
    const int ticks = core.model.meterSteps;

    client.socket.close();
    ASSERT_TRUE(WaitForQt([&] { return !core.clients.HasClient(id); }));
    // Every handler is told exactly once, including those to which this client never sent a
    // request.
    for (auto* handler : {&test, &sync, &boom, &refuse, &silent})
        EXPECT_EQ(handler->Disconnected(), std::vector<std::string>{id});
    EXPECT_EQ(core.model.meterSteps, ticks);
    EXPECT_TRUE(core.log.Has("Client cleanup complete, tearing down disconnected socket and client " + id));
    // Polled, because the client object may go later than its entry in the client manager.
    EXPECT_TRUE(WaitForQt([&] { return core.log.Has("Client destroyed " + id); }));
}

TEST_F(CoreTest, StopRunsALastTickThenResetsEveryHandlerOnceInTopicOrder)
{
    std::vector<std::string> events;
    ScriptedHandler a{"A"}, b{"B"}, c{"C"};
    for (auto* h : {&a, &b, &c})
        h->events = &events; // resets all run on the processing thread, one after another
    // One handler under two topics is reset twice.
    CoreHarness core(HandlerMap{{"C", &c}, {"A", &a}, {"B", &b}, {"Z", &a}});
    // Handlers are reset by map key, A, B, C, Z, whatever the order of the initializer. Z points
    // at handler a, hence the second "reset A" at the end.
    ASSERT_TRUE(core.Invoke("stop", core.stoppedCount));
    EXPECT_EQ(events, (std::vector<std::string>{"reset A", "reset B", "reset C", "reset A"}));
    const int ticks = core.model.meterSteps;
    // At least one, not exactly one: this harness ticks from the start, so ticks may have run
    // before the stop.
    EXPECT_GE(ticks, 1);
    EXPECT_LT(core.log.IndexOf("CAS Resetting message handlers"), core.log.IndexOf("CAS Handler Reset completed"));
}

TEST_F(CoreTest, StoppingTheServerClosesClientsWith1001AndTellsNoHandler)
{
    CoreHarness core(Map());
    TestClient a, b;
    ASSERT_TRUE(a.Connect(core.port));
    ASSERT_TRUE(b.Connect(core.port));
    // Both must be registered first, so that the server has two clients to close when it stops.
    ASSERT_TRUE(WaitForQt([&] { return core.clients.ClientCount() == 2; }));
    ASSERT_TRUE(core.StopServer());
    ASSERT_TRUE(WaitForQt([&] { return a.closed && b.closed; }));
    EXPECT_EQ(a.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(b.closeCode, QWebSocketProtocol::CloseCodeGoingAway);
    EXPECT_EQ(core.clients.ClientCount(), 0u);
    // Unlike a client that leaves by itself, one closed by the server's stop is not reported to
    // the handlers.
    EXPECT_TRUE(test.Disconnected().empty());
    EXPECT_EQ(core.criticalErrors, 0);
}

TEST_F(CoreTest, AHandlerWaitingInANestedLoopHoldsDispatchAndDisconnectsBack)
{
    // Both flags are atomic because the handler runs on the processing thread and the test sets
    // and reads them from its own.
    std::atomic<bool> inside{false};
    std::atomic<bool> release{false};
    ScriptedHandler waiting{"WAIT", [&](HandlerResponse& response, const MessageInfo&, const QJsonObject&) {
                                inside = true;
                                // As a dialog shown from a handler would: the processing thread's
                                // event loop keeps running, so ticks nest.
                                QEventLoop loop;
                                QTimer poll;
                                // The test cannot quit a loop that lives on another thread's stack
                                // directly, so a timer inside that loop looks at the flag every
                                // millisecond.
                                QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                                    if (release)
                                        loop.quit();
                                });
                                poll.start(1);
                                loop.exec();
                                response.response = QJsonObject{{"waited", true}};
                                return true;
                            }};
    // The extra handler has to be in the map before the harness is built from it.
    HandlerMap map = Map();
    map["WAIT"] = &waiting;
    CoreHarness core(map);
    TestClient a, b;
    ASSERT_TRUE(a.Connect(core.port));
    ASSERT_TRUE(b.Connect(core.port));
    const std::string bId = b.id.toStdString();
    ASSERT_TRUE(WaitForQt([&] { return core.clients.HasClient(bId); }));

    a.Send(a.Request("WAIT", "w"));
    // Only from here is the handler known to be inside its loop; the request, the task and the
    // disconnect that follow therefore all arrive while it waits.
    ASSERT_TRUE(WaitForQt([&] { return inside.load(); }));
    b.Send(b.Request("TEST", "held"));
    std::atomic<bool> taskRan{false};
    core.tasks.Post([&] { taskRan = true; });
    const int before = core.model.meterSteps;
    // Nested ticks go on with the device steps but dispatch nothing and run no posted task.
    ASSERT_TRUE(WaitForQt([&] { return core.model.meterSteps > before + 5; }));
    b.socket.close();
    ASSERT_TRUE(WaitForQt([&] { return b.closed; }));
    // A second stretch of more than five ticks, counted after b has closed, gives the disconnect
    // the same chance to slip through as the request and the task had.
    const int later = core.model.meterSteps;
    ASSERT_TRUE(WaitForQt([&] { return core.model.meterSteps > later + 5; }));
    EXPECT_TRUE(test.Received().empty());
    EXPECT_FALSE(taskRan);
    EXPECT_TRUE(test.Disconnected().empty());

    release = true;
    ASSERT_TRUE(a.WaitMessages(1));
    EXPECT_EQ(a.Messages()[0].value("data").toObject().value("waited"), QJsonValue(true));
    // Once the handler returns, what was held back is made up for: the posted task runs and b is
    // removed, with its disconnect reported once.
    EXPECT_TRUE(WaitForQt([&] { return taskRan.load() && !core.clients.HasClient(bId); }));
    EXPECT_EQ(test.Disconnected(), std::vector<std::string>{bId});
}

TEST(ClientManagerTest, ASecondClientUnderOneIdReplacesTheFirst)
{
    ClientManager manager;
    // The manager is tested alone, so the clients are created with null for everything but the id.
    // Both share one id, and the comparison below tells them apart by pointer.
    auto first = Client::Create(nullptr, "id", nullptr, nullptr);
    auto second = Client::Create(nullptr, "id", nullptr, nullptr);
    manager.RegisterClient("id", first);
    manager.RegisterClient("id", second);
    EXPECT_EQ(manager.ClientCount(), 1u);
    EXPECT_EQ(manager.GetClient("id"), second);
    EXPECT_FALSE(manager.HasClient("other"));
    EXPECT_EQ(manager.GetClient("other"), nullptr);
    manager.RemoveClient("id");
    // The second removal finds nothing under the id and has to be harmless.
    manager.RemoveClient("id");
    EXPECT_FALSE(manager.HasClient("id"));
}

} // namespace
