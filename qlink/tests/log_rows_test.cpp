#include "log_capture.h"
#include "messages/log_messages.h"
#include "messages/object_param_container.h"
#include "service_loopback.h"
#include "services/subscription_service.h"
#include "storage/jsonmodel.h"
#include "storage_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace Quenta;
using ServiceTest::SocketPtr;
using TestSupport::WaitFor;

namespace {

const char* kDocument = R"({"audio": {".kind": "obj",
    "gain": {".kind": "param", ".type": "float", ".access": "rw", ".value": -6.5}}})";

LOGROW Row(uint64_t seqno, uint32_t priority, const std::string& event = "e")
{
    LOGROW row;
    row.seqno = seqno;
    row.time = 1000 + static_cast<int64_t>(seqno);
    row.priority = priority;
    row.category = "amp";
    row.event = event;
    return row;
}

// The rows the program's log handler received, per connection they came on.
class RowsSeen {
public:
    MessageHandler Handler()
    {
        return [this](MessageSignalData& data) {
            const Message* message = data.Command();
            if (message->GetIsReply())
                return;
            std::lock_guard<std::mutex> lock(mutex_);
            rows_[data.ConnHandle().get()].push_back(message->GetParamValue(PARAM_EVENT) + "#" +
                                                     message->GetParamValue(PARAM_SEQNO));
        };
    }
    std::vector<std::string> On(TcpSocket* connection)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return rows_[connection];
    }
    bool WaitFor(TcpSocket* connection, size_t count)
    {
        return TestSupport::WaitFor([&] { return On(connection).size() >= count; });
    }

private:
    std::mutex mutex_;
    std::map<TcpSocket*, std::vector<std::string>> rows_;
};

// A store whose event log refuses rows, or breaks.
class RefusingEvents : public JsonModel {
public:
    using JsonModel::JsonModel;
    using JsonModel::StoreEvent;
    bool StoreEvent(const std::string& json) override
    {
        if (json.find("\"boom\"") != std::string::npos)
            throw std::runtime_error("log full");
        return false;
    }
};

} // namespace

class LogRowsTest : public ServiceTest::ServiceLoopbackTest {
protected:
    void SetUp() override
    {
        ServiceLoopbackTest::SetUp();
        deviceService = std::make_unique<SubscriptionService>(&device, deviceStore);
        deviceService->GiveMessageMap(&device);
        controllerService = std::make_unique<SubscriptionService>(&controller, controllerStore);
        controllerService->GiveMessageMap(&controller);
        handler = controllerService->ConnectMessageHandler("log", seen.Handler());
    }

    // Follows the device's log from the connection and waits for the answer.
    void Follow(const SocketPtr& connection, int64_t mark, uint32_t priority)
    {
        const size_t before = Answers("@sublog");
        controllerService->SendSubLog(connection.get(), mark, priority, MessageForwardInfo());
        EXPECT_TRUE(WaitFor([&] { return Answers("@sublog") > before; }));
    }

    size_t Answers(const std::string& word)
    {
        size_t count = 0;
        for (const auto& received : controller.Messages())
            count += received.command == word ? 1 : 0;
        return count;
    }

    qlinktest::TempWorkDir dir;
    std::shared_ptr<JsonModel> deviceStore = std::make_shared<JsonModel>(std::string(kDocument));
    std::shared_ptr<JsonModel> controllerStore = std::make_shared<JsonModel>(std::string("{}"));
    std::unique_ptr<SubscriptionService> deviceService;
    std::unique_ptr<SubscriptionService> controllerService;
    RowsSeen seen;
    boost::signals2::scoped_connection handler;
};

TEST_F(LogRowsTest, RowsFromAPeerAreStoredAndAcknowledged)
{
    const SocketPtr connection = Connect().first;
    Follow(connection, 0, 0);
    controllerService->SendLogRow(connection.get(), Row(77, 3, "clip"), MessageForwardInfo());
    ASSERT_TRUE(WaitFor([&] { return Answers("@log") == 1; }));
    EXPECT_EQ(controller.Messages().back().params, "{}");
    std::vector<std::string> stored;
    deviceStore->RetrieveEvents(-5, 0, stored);
    ASSERT_EQ(stored.size(), 1u);
    LOGROW row;
    ASSERT_TRUE(row.from_json(stored[0]));
    EXPECT_EQ(row.event, "clip");
    EXPECT_EQ(row.priority, 3u);
    EXPECT_EQ(row.time, 1077);
    EXPECT_EQ(row.category, "amp");
    // A stored row is not sent on to this node's own log subscribers.
    deviceService->PublishLogRow(Row(1, 0, "marker"));
    ASSERT_TRUE(seen.WaitFor(connection.get(), 1));
    EXPECT_EQ(seen.On(connection.get()), std::vector<std::string>{"marker#1"});
}

TEST(LogRowsStorage, ARowTheStorageCannotKeepIsStillAcknowledged)
{
    LogCapture capture;
    qlinktest::TempWorkDir dir;
    ServiceTest::LoopbackDispatcher dispatcher;
    SubscriptionService refusing(&dispatcher, std::make_shared<RefusingEvents>(std::string("{}")));
    SubscriptionService without(&dispatcher, nullptr);
    const auto deliver = [](SubscriptionService& service, const LOGROW& row) {
        auto message = std::make_unique<LogRow>();
        message->SetParameter(PARAM_SEQNO, std::to_string(row.seqno).c_str());
        message->SetParameter(PARAM_TIME, "not a number");
        message->SetParameter(PARAM_PRIORITY, "99999999999");
        message->SetParameter(PARAM_CATEGORY, row.category.c_str());
        message->SetParameter(PARAM_EVENT, row.event.c_str());
        MessageSignalData record(nullptr, nullptr, true, "", std::move(message));
        service.OnSignal(record);
    };
    deliver(refusing, Row(1, 1, "refused"));
    deliver(refusing, Row(2, 1, "boom"));
    deliver(without, Row(3, 1, "lost"));
    EXPECT_EQ(dispatcher.Sent(), std::vector<std::string>(3, "@log {}\n"));
    const std::string log = LogCapture::All();
    for (const char* expected : {"SUBS QN6504E StoreEvent() failed", "SUBS QN6505E StoreEvent error (log full)",
                                 "SUBS QN6506E StoreEvent no storage"})
        EXPECT_NE(log.find(expected), std::string::npos) << expected << "\n" << log;
}

TEST_F(LogRowsTest, AReplayGoesToTheNewSubscriberAlone)
{
    for (uint64_t i = 1; i <= 25; ++i)
        ASSERT_TRUE(deviceStore->StoreEvent(Row(i, static_cast<uint32_t>(i % 5), "stored").to_json()));
    const SocketPtr first = Connect().first;
    const SocketPtr second = Connect().first;
    const SocketPtr third = Connect().first;
    const SocketPtr fourth = Connect().first;
    Follow(first, 0, 0); // no replay
    Follow(second, -10, 0);
    ASSERT_TRUE(seen.WaitFor(second.get(), 10));
    Follow(third, -30, 0);
    ASSERT_TRUE(seen.WaitFor(third.get(), 25));
    Follow(fourth, 20, 3); // from seqno 20, priorities 3 and 4: 23, 24
    ASSERT_TRUE(seen.WaitFor(fourth.get(), 2));

    // A row published now reaches every subscriber after what was replayed to it.
    deviceService->PublishLogRow(Row(100, 4, "live"));
    for (const auto& connection : {first, second, third, fourth})
        ASSERT_TRUE(WaitFor([&] {
            const auto rows = seen.On(connection.get());
            return !rows.empty() && rows.back() == "live#100";
        }));
    EXPECT_EQ(seen.On(first.get()), std::vector<std::string>{"live#100"});
    const auto secondRows = seen.On(second.get());
    ASSERT_EQ(secondRows.size(), 11u);
    EXPECT_EQ(secondRows.front(), "stored#16");
    EXPECT_EQ(secondRows[9], "stored#25");
    EXPECT_EQ(seen.On(third.get()).size(), 26u);
    EXPECT_EQ(seen.On(fourth.get()), (std::vector<std::string>{"stored#23", "stored#24", "live#100"}));
}

TEST_F(LogRowsTest, ASubscribersLevelSelectsTheRowsItGets)
{
    const SocketPtr all = Connect().first;
    const SocketPtr some = Connect().first;
    Follow(all, 0, 0);
    Follow(some, 0, 2);
    controllerService->SendSubLog(some.get(), 0, 5, MessageForwardInfo());
    ASSERT_TRUE(WaitFor([&] { return Answers("@sublog") == 3; }));
    EXPECT_EQ(controller.Messages().back().params, R"({"error":"Invalid priority"})");
    for (uint32_t priority = 0; priority <= 4; ++priority)
        deviceService->PublishLogRow(Row(priority, priority, "p"));
    deviceService->PublishLogRowText("no row here");
    deviceService->PublishLogRowText(R"(stored {"seqno":9,"priority":4,"event":"text"})");
    ASSERT_TRUE(seen.WaitFor(all.get(), 6));
    ASSERT_TRUE(seen.WaitFor(some.get(), 4));
    EXPECT_EQ(seen.On(all.get()), (std::vector<std::string>{"p#0", "p#1", "p#2", "p#3", "p#4", "text#9"}));
    EXPECT_EQ(seen.On(some.get()), (std::vector<std::string>{"p#2", "p#3", "p#4", "text#9"}))
        << "a refused change of level leaves the earlier one";

    // Unfollowing, also by a connection that never followed, is answered.
    controllerService->SendUnsubLog(some.get(), MessageForwardInfo());
    controllerService->SendUnsubLog(some.get(), MessageForwardInfo());
    ASSERT_TRUE(WaitFor([&] { return Answers("@unsublog") == 2; }));
    EXPECT_EQ(OnIo([&] { return deviceService->TableCounts().logSubscribers; }), 1u);
}

TEST_F(LogRowsTest, PublicationsFromManyThreadsAtOnce)
{
    const auto [one, oneDevice] = Connect();
    const auto [two, twoDevice] = Connect();
    Follow(one, 0, 0);
    Follow(two, 0, 0);
    std::atomic<int> publications{0};
    const auto publishHandler = controllerService->ConnectMessageHandler("publish", [&](MessageSignalData& data) {
        if (!data.Command()->GetIsReply())
            ++publications;
    });
    ContainerFormatValue gain;
    gain.AddContainer("gain", "number", 0, false);
    ObjectParamContainer tree;
    tree.AddContainers("/audio", gain);
    controllerService->SendMultiSubscribe(one.get(), tree, MessageForwardInfo());
    ASSERT_TRUE(WaitFor([&] { return Answers("@subscribe") == 1; }));

    constexpr int kRowThreads = 4;
    constexpr int kRows = 50;
    constexpr int kChangeThreads = 2;
    constexpr int kChanges = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kRowThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRows; ++i)
                deviceService->PublishLogRow(Row(static_cast<uint64_t>(i), 1, "t" + std::to_string(t)));
        });
    for (int t = 0; t < kChangeThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kChanges; ++i)
                deviceService->ValueChanged("/audio/gain", "number", "-6.5", "float", true);
        });
    for (auto& thread : threads)
        thread.join();

    for (TcpSocket* connection : {one.get(), two.get()}) {
        ASSERT_TRUE(seen.WaitFor(connection, kRowThreads * kRows));
        // Each thread's rows arrive in the order it published them.
        std::map<std::string, int> next;
        for (const std::string& row : seen.On(connection)) {
            const std::string thread = row.substr(0, row.find('#'));
            EXPECT_EQ(row, thread + "#" + std::to_string(next[thread]++));
        }
    }
    ASSERT_TRUE(WaitFor([&] { return publications.load() == kChangeThreads * kChanges; }));
}
