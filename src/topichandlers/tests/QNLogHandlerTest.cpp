// The device event-log topic "QNLOG" and the no-op topic "SYNC" over a WebSocket on loopback,
// through the real dispatcher, with the server's event log in a temporary "qnlog.db": levels,
// pause and resume, catalogue events, listing, deleting and marking by (sender, sequence number)
// with 64-bit sequence numbers, ids that are SQL text, and the QNLOG_ONLOG pushes of rows stored on
// other threads.
#include "controlapi_testsupport/pushserverfixture.h"

#include "controlapi/subject_info/qnloginfo.h"
#include "qnloghandler.h"
#include "synchandler.h"

#include "devicelogstore/logstore/logstore.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <thread>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

namespace {

const std::string SenderA = "a1a1a1a1-0000-4000-8000-000000000001";
const std::string SenderB = "b2b2b2b2-0000-4000-8000-000000000002";
constexpr int64_t Big = 3000000000LL; // above 2^31

QJsonObject Id(const std::string& sender, int64_t seq)
{
    return QJsonObject{{"senderGuid", QString::fromStdString(sender)}, {"seqNumber", static_cast<qint64>(seq)}};
}

class QNLogHandlerTest : public PushTest::PushServerTest {
protected:
    void SetUp() override
    {
        PushServerTest::SetUp();
        QNLogHandler::GetInstance().Initialize(ControlApiServer::GetInstance());
        SyncHandler::GetInstance().Initialize(ControlApiServer::GetInstance());
        // The fixture hands the server a recording stand-in; here the real handler.
        Server().SetQNLogHandler(&QNLogHandler::GetInstance());
        ASSERT_TRUE(StartServer());
        store = Server().GetLogStore();
        ASSERT_TRUE(store);
        ASSERT_NO_FATAL_FAILURE(ConnectTwoClients());
    }
    void TearDown() override
    {
        DropClients();
        store.reset();
        PushServerTest::TearDown();
    }

    QJsonObject Ask(const QString& topic, const QJsonObject& data, TestClient* client = nullptr)
    {
        TestClient& via = client ? *client : *a;
        const QString id = "q" + QString::number(++requests);
        via.Send(via.Request(topic, id, data));
        QJsonObject reply;
        EXPECT_TRUE(WaitForQt([&] {
            for (const QJsonObject& message : via.Messages())
                if (message.value("commandId") == id) {
                    reply = message.value("data").toObject();
                    reply.insert("status", message.value("status"));
                    return true;
                }
            return false;
        }));
        return reply;
    }
    QJsonObject Log(const QJsonObject& data, TestClient* client = nullptr) { return Ask("QNLOG", data, client); }
    static int Status(const QJsonObject& reply) { return reply.value("status").toInt(); }
    static std::string Message(const QJsonObject& reply) { return reply.value("message").toString().toStdString(); }

    void StoreDeviceRow(const std::string& sender, uint64_t seq, const std::string& event)
    {
        store->StoreDeviceEntry(Veyra::DeviceLogEntry{sender, seq, 1700000000, 3, "Device", event});
    }
    // (sender, seq, new) of every stored item, as GETALLITEMS lists them.
    std::vector<std::tuple<std::string, int64_t, bool>> Items()
    {
        std::vector<std::tuple<std::string, int64_t, bool>> items;
        const QJsonObject reply = Log({{"command", "QNLOG_GETALLITEMS"}});
        EXPECT_EQ(Status(reply), 200);
        for (const QJsonValue& value : reply.value("itemList").toArray()) {
            const QJsonObject item = value.toObject();
            items.emplace_back(item.value("senderGuid").toString().toStdString(), item.value("seqNumber").toInteger(),
                               item.value("new").toBool());
        }
        return items;
    }
    // The QNLOG_ONLOG pushes a client received.
    static std::vector<QJsonObject> OnLog(const TestClient& client)
    {
        std::vector<QJsonObject> items;
        for (const QJsonObject& message : PushTest::Pushes(client, "QNLOG")) {
            const QJsonObject data = message.value("data").toObject();
            if (data.value("publishType") == QLatin1String("QNLOG_ONLOG") && data.value("command") == "publish")
                items.push_back(data.value("item").toObject());
        }
        return items;
    }

    std::shared_ptr<Veyra::LogStore> store;
    int requests = 0;
};

TEST_F(QNLogHandlerTest, ItemsAreListedClearedAndMarkedByTheirIds)
{
    StoreDeviceRow(SenderA, 1, "first");
    StoreDeviceRow(SenderA, static_cast<uint64_t>(Big), "big");
    StoreDeviceRow(SenderB, 7, "other");
    using Row = std::tuple<std::string, int64_t, bool>;
    ASSERT_EQ(Items(), (std::vector<Row>{{SenderA, 1, true}, {SenderA, Big, true}, {SenderB, 7, true}}));

    const QJsonObject listed = Log({{"command", "QNLOG_GETALLITEMS"}});
    EXPECT_EQ(Message(listed), "GetAllItems executed successfully");
    const QJsonObject first = listed.value("itemList").toArray().at(0).toObject();
    EXPECT_EQ(first.value("event").toString(), "first");
    EXPECT_EQ(first.value("category").toString(), "Device");
    EXPECT_TRUE(first.value("timeReceived").toInteger() > 0);
    EXPECT_EQ(first.keys().size(), 9);

    QJsonObject reply = Log({{"command", "QNLOG_MARKASREAD"}, {"ids", QJsonArray{Id(SenderA, Big)}}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "MarkAsRead executed successfully");
    EXPECT_EQ(reply.value("command").toString(), "AT_QNLOG_MARKASREAD");
    EXPECT_EQ(Items(), (std::vector<Row>{{SenderA, 1, true}, {SenderA, Big, false}, {SenderB, 7, true}}));
    Log({{"command", "QNLOG_MARKASREAD"}, {"ids", QJsonArray{Id(SenderA, Big)}}, {"unread", true}});
    EXPECT_EQ(Items(), (std::vector<Row>{{SenderA, 1, true}, {SenderA, Big, true}, {SenderB, 7, true}}));
    Log({{"command", "QNLOG_MARKASREAD"}});
    EXPECT_EQ(Items(), (std::vector<Row>{{SenderA, 1, false}, {SenderA, Big, false}, {SenderB, 7, false}}));
    Log({{"command", "QNLOG_MARKASREAD"}, {"unread", true}});
    EXPECT_EQ(Items(), (std::vector<Row>{{SenderA, 1, true}, {SenderA, Big, true}, {SenderB, 7, true}}));

    // An empty list selects nothing; a missing one everything.
    reply = Log({{"command", "QNLOG_CLEARLOGS"}, {"ids", QJsonArray{}}});
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "ClearLogs executed successfully");
    EXPECT_EQ(Items().size(), 3u);
    Log({{"command", "QNLOG_CLEARLOGS"}, {"ids", QJsonArray{Id(SenderA, Big), Id(SenderB, 1)}}});
    EXPECT_EQ(Items(), (std::vector<Row>{{SenderA, 1, true}, {SenderB, 7, true}}));
    Log({{"command", "QNLOG_CLEARLOGS"}});
    EXPECT_TRUE(Items().empty());
    EXPECT_EQ(Log({{"command", "QNLOG_GETALLITEMS"}}).value("itemList"), QJsonValue(QJsonArray{}));
}

TEST_F(QNLogHandlerTest, SenderGuidsThatAreSqlTextTouchNoRow)
{
    StoreDeviceRow(SenderA, 1, "first");
    StoreDeviceRow(SenderB, 1, "second");
    for (const char* sender : {"' OR 1=1 --", "\" OR \"\"=\"", "x'); DELETE FROM LogTbl; --"}) {
        const QJsonArray ids{QJsonObject{{"senderGuid", sender}, {"seqNumber", 1}}};
        EXPECT_EQ(Status(Log({{"command", "QNLOG_MARKASREAD"}, {"ids", ids}})), 200);
        EXPECT_EQ(Status(Log({{"command", "QNLOG_CLEARLOGS"}, {"ids", ids}})), 200);
    }
    using Row = std::tuple<std::string, int64_t, bool>;
    EXPECT_EQ(Items(), (std::vector<Row>{{SenderA, 1, true}, {SenderB, 1, true}}));
    EXPECT_EQ(ControlApiTest::ReadLogTable(Database()).size(), 2u);
}

TEST_F(QNLogHandlerTest, APausedLogStoresNoCatalogueEventAndAResumedOnePushesIt)
{
    EXPECT_EQ(Message(Log({{"command", "QNLOG_SUBSCRIBE_ONLOG"}})), "OnLog subscribed - " + a->id.toStdString());
    const QJsonObject push{{"command", "QNLOG_PUSH"},
                           {"errorCode", 5005},
                           {"parameters", QJsonArray{QJsonObject{{"key", "[QNID]"}, {"value", "SPK-7"}}}}};

    const int pauses = logManager->pauses, resumes = logManager->resumes;
    EXPECT_EQ(Message(Log({{"command", "QNLOG_PAUSE"}})), "Pause executed successfully");
    EXPECT_EQ(logManager->pauses, pauses + 1);
    QJsonObject reply = Log(push);
    EXPECT_EQ(Status(reply), 200);
    EXPECT_EQ(Message(reply), "Push executed successfully");
    EXPECT_TRUE(ControlApiTest::ReadLogTable(Database()).empty());

    EXPECT_EQ(Message(Log({{"command", "QNLOG_RESUME"}})), "Resume executed successfully");
    EXPECT_EQ(logManager->resumes, resumes + 1);
    EXPECT_EQ(Status(Log(push)), 200);
    const auto rows = ControlApiTest::ReadLogTable(Database());
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].event, "Fingerprint Conflict Detected on SPK-7 - SYN 5005");
    EXPECT_EQ(rows[0].category, "Sync");
    ASSERT_TRUE(WaitForQt([&] { return OnLog(*a).size() == 1; }));
    const QJsonObject item = OnLog(*a).front();
    EXPECT_EQ(item.value("event").toString(), "Fingerprint Conflict Detected on SPK-7 - SYN 5005");
    EXPECT_EQ(item.value("qnid").toString(), "Malvent");
    EXPECT_TRUE(item.value("new").toBool());

    // A code the catalogue lacks stores and pushes nothing; b never subscribed.
    EXPECT_EQ(Status(Log({{"command", "QNLOG_PUSH"}, {"errorCode", 987654}})), 200);
    EXPECT_EQ(Status(Log({{"command", "QNLOG_PUSH"}, {"errorCode", "5005"}})), 200); // not a number: code 0
    EXPECT_EQ(ControlApiTest::ReadLogTable(Database()).size(), 1u);
    ASSERT_TRUE(OnProcessingThread([] {}));
    EXPECT_EQ(OnLog(*a).size(), 1u);
    EXPECT_TRUE(OnLog(*b).empty());
}

// A push carries a catalogue event's placeholders: a 10 MB value, or too many of them, is refused
// and nothing is stored; a value at the limit is stored.
TEST_F(QNLogHandlerTest, AnOversizedPushIsRefusedAndStoresNothing)
{
    const auto push = [](const QString& value, int count = 1) {
        QJsonArray parameters;
        for (int i = 0; i < count; ++i)
            parameters.append(QJsonObject{{"key", "[QNID]"}, {"value", value}});
        return QJsonObject{{"command", "QNLOG_PUSH"}, {"errorCode", 5005}, {"parameters", parameters}};
    };
    QJsonObject reply = Log(push(QString(10 * 1024 * 1024, QChar('v'))));
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: Push keys and values take at most 1024 characters");
    reply = Log(push("SPK-7", QNLogHandler::MaxPushParameters + 1));
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: Push takes at most 32 parameters");
    EXPECT_TRUE(ControlApiTest::ReadLogTable(Database()).empty());

    EXPECT_EQ(Status(Log(push(QString(QNLogHandler::MaxPushTextLength, QChar('v'))))), 200);
    EXPECT_EQ(ControlApiTest::ReadLogTable(Database()).size(), 1u);
}

TEST_F(QNLogHandlerTest, RowsStoredOnOtherThreadsReachOnlyTheSubscribers)
{
    Log({{"command", "QNLOG_SUBSCRIBE_ONLOG"}}, a.get());
    Log({{"command", "QNLOG_SUBSCRIBE_ONLOG"}}, b.get());
    EXPECT_EQ(Message(Log({{"command", "QNLOG_UNSUBSCRIBE_ONLOG"}}, b.get())),
              "OnLog unsubscribed - " + b->id.toStdString());
    std::thread worker([&] {
        for (uint64_t seq = 1; seq <= 20; ++seq)
            StoreDeviceRow(SenderA, seq, "row " + std::to_string(seq));
    });
    worker.join();
    ASSERT_TRUE(WaitForQt([&] { return OnLog(*a).size() == 20; }));
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(OnLog(*a)[static_cast<std::size_t>(i)].value("seqNumber").toInteger(), i + 1);
    EXPECT_TRUE(OnLog(*b).empty());
    EXPECT_TRUE(log.Has("0 QNLogInfo::ProcessPublish: Emitted to 1 subscribers"));

    // A closed connection leaves the publisher; a reset empties it.
    a->socket.close();
    const auto observers = [this] {
        int count = -1;
        EXPECT_TRUE(OnProcessingThread([&] { count = QNLogHandler::GetInstance().GetPublisher()->ObserverCount(); }));
        return count;
    };
    ASSERT_TRUE(WaitForQt([&] { return observers() == 0; }));
    Log({{"command", "QNLOG_SUBSCRIBE_ONLOG"}}, b.get());
    EXPECT_EQ(observers(), 1);
    ASSERT_TRUE(OnProcessingThread([] { QNLogHandler::GetInstance().Reset(); }));
    EXPECT_EQ(observers(), 0);
}

TEST_F(QNLogHandlerTest, AConnectionTheServerDoesNotKnowIsAnsweredAndNotRegistered)
{
    HandlerResponse response;
    int observers = -1;
    ASSERT_TRUE(OnProcessingThread([&] {
        QNLogHandler& handler = QNLogHandler::GetInstance();
        handler.ProcessMessage(response, MessageInfo{"nobody", "QNLOG"},
                               QJsonObject{{"command", "QNLOG_SUBSCRIBE_ONLOG"}});
        observers = handler.GetPublisher()->ObserverCount();
    }));
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.response.value("message").toString(), "OnLog subscribed - nobody");
    EXPECT_EQ(observers, 0);
}

TEST_F(QNLogHandlerTest, TheLevelIsTheNumberAtTheStartOfTheText)
{
    struct Case {
        QJsonValue level;
        int expected;
    };
    for (const Case& c : std::vector<Case>{
             {"3", 3}, {"  -2x", -2}, {"+7", 7}, {"abc", 0}, {"", 0}, {3, 0}, {"99999999999", 2147483647}}) {
        logManager->level = 12345;
        const QJsonObject reply = Log({{"command", "QNLOG_SETLOGLEVEL"}, {"loglevel", c.level}});
        EXPECT_EQ(Status(reply), 200);
        EXPECT_EQ(Message(reply), "SetLoggingLevel executed successfully");
        EXPECT_EQ(logManager->level, c.expected) << c.level.toVariant().toString().toStdString();
    }
    const QJsonObject reply = Log({{"command", "QNLOG_SETLOGLEVEL"}});
    EXPECT_EQ(Status(reply), 400);
    EXPECT_EQ(Message(reply), "Error: SetLoggingLevel request invalid, loglevel field must not be empty");
}

TEST_F(QNLogHandlerTest, UnknownCommandsOfBothTopicsAreRefused)
{
    struct Case {
        QString topic;
        QJsonObject data;
        int status;
        QString command, message;
    };
    const std::vector<Case> cases{
        {"QNLOG", {{"command", "QNLOG_NOPE"}}, 400, "AT_QNLOG_NOPE", "Error: Invalid command QNLOG_NOPE"},
        {"QNLOG", {}, 400, "AT_", "Error: Invalid command "},
        {"SYNC", {{"command", "SYNC_NOP"}}, 200, "AT_SYNC_NOP", "Sync NOP reached"},
        {"SYNC", {{"command", "sync_nop"}}, 400, "AT_sync_nop", "Error: Invalid command sync_nop"},
        {"SYNC", {}, 400, "AT_", "Error: Invalid command "},
        {"SYNC", {{"command", 5}}, 400, "AT_", "Error: Invalid command "},
    };
    for (const Case& c : cases) {
        const QJsonObject reply = Ask(c.topic, c.data);
        EXPECT_EQ(Status(reply), c.status) << c.command.toStdString();
        EXPECT_EQ(reply.value("command").toString(), c.command);
        EXPECT_EQ(reply.value("message").toString(), c.message);
    }
}

TEST(QNLogIds, SequenceNumbersAreReadAsWholeNumbersOf64Bits)
{
    const QJsonArray ids{Id(SenderA, 1),
                         Id(SenderA, Big),
                         Id(SenderA, 9007199254740992LL), // 2^53
                         Id(SenderA, -4),
                         QJsonObject{{"senderGuid", "x"}, {"seqNumber", 1.5}},
                         QJsonObject{{"senderGuid", "x"}, {"seqNumber", "7"}},
                         QJsonObject{{"senderGuid", 3}},
                         QJsonValue(42)};
    const auto keys = QNLogHandler::ParseIds(QJsonObject{{"ids", ids}});
    ASSERT_TRUE(keys.has_value());
    std::vector<std::pair<std::string, int64_t>> read;
    for (const auto& key : *keys)
        read.emplace_back(key.senderGuid, key.seqNum);
    EXPECT_EQ(read, (std::vector<std::pair<std::string, int64_t>>{{SenderA, 1},
                                                                  {SenderA, Big},
                                                                  {SenderA, 9007199254740992LL},
                                                                  {SenderA, -4},
                                                                  {"x", 0},
                                                                  {"x", 0},
                                                                  {"", 0},
                                                                  {"", 0}}));
    // Read from request text, as the server parses it.
    const auto parsed = QNLogHandler::ParseIds(
        QJsonDocument::fromJson(R"({"ids":[{"senderGuid":"s","seqNumber":4294967297}]})").object());
    ASSERT_TRUE(parsed && parsed->size() == 1);
    EXPECT_EQ(parsed->front().seqNum, 4294967297LL);
    EXPECT_FALSE(QNLogHandler::ParseIds(QJsonObject{}).has_value());
    EXPECT_FALSE(QNLogHandler::ParseIds(QJsonObject{{"ids", "all"}}).has_value());
}

TEST(QNLogWithoutStore, ListingClearingAndMarkingAnswer500)
{
    QNLogHandler& handler = QNLogHandler::GetInstance();
    handler.SetLogStore(nullptr);
    for (const char* command : {"QNLOG_CLEARLOGS", "QNLOG_MARKASREAD", "QNLOG_GETALLITEMS"}) {
        HandlerResponse response;
        EXPECT_TRUE(handler.ProcessMessage(response, MessageInfo{"c", "QNLOG"}, QJsonObject{{"command", command}}));
        EXPECT_EQ(response.status, 500) << command;
        EXPECT_EQ(response.response.value("message").toString(), "Error: LogStore is not set");
    }
}

} // namespace
