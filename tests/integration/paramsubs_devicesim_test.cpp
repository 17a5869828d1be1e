// Parameter subscriptions on the device road: simulated loudspeakers on loopback, found and
// connected by the model control facade over the real driver, the facade in the control API
// server's model slot, and two WebSocket pages that subscribe a device parameter on the
// "PARAMETER" topic. A device-side change and a page's set both come back to every page as
// VALUE_CHANGE pushes through the server's tick; the last page to leave takes the device
// subscription away.

#include "topichandlers/paramsubscriptions.h"

#include "serveronsimulator.h"

#include "qlink/device/program_access.h"

#include "controlapi/parameters/parametersubscriptionengine.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <cmath>
#include <set>
#include <string>

namespace {

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

// Pushed gain and delay values are filtered out by the bridge before they are queued; the
// location is not.
constexpr const char* Location = "/configuration/device/location";

class ParamSubscriptionsOnDevices : public FacadeTest::ServerOnSimulatorFixture {
protected:
    ParamSubscriptionsOnDevices() : ServerOnSimulatorFixture("paramsubs_devicesim_tests", 2) {}

    void TearDown() override
    {
        a.reset();
        b.reset();
        ServerOnSimulatorFixture::TearDown();
    }
    // Stopping the server resets the handler: the tables are empty again.
    void AfterServerStop() override { EXPECT_EQ(ParamHandler::GetSubscriptions().ParameterInfoCount(), 0u); }

    void Send(TestClient& client, const QJsonObject& data)
    {
        client.Send(client.Request("PARAMETER", "r" + QString::number(++requests), data));
    }

    static QJsonObject Request(const char* command, const std::string& guid, const char* path)
    {
        return QJsonObject{{"command", command},
                           {"idInfo", QJsonObject{{"deviceGuid", QString::fromStdString(guid)}, {"path", path}}},
                           {"format", "string"}};
    }

    static std::vector<QString> Values(const TestClient& client)
    {
        std::vector<QString> values;
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (message.value("topic") == QLatin1String("PARAMETER") &&
                data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                data.value("idInfo").toObject().value("path") == QLatin1String(Location))
                values.push_back(data.value("value").toString());
        }
        return values;
    }
    static bool Last(const TestClient& client, const QString& value)
    {
        const auto values = Values(client);
        return !values.empty() && values.back() == value;
    }

    std::size_t Entries()
    {
        std::size_t count = 0;
        std::atomic<bool> done{false};
        ControlApiServer::GetInstance().PostToProcessingThread([&] {
            count = ParamHandler::GetSubscriptions().ParameterInfoCount();
            done = true;
        });
        EXPECT_TRUE(WaitForQt([&] { return done.load(); }));
        return count;
    }

    // The devices found and connected, and two pages on the server.
    void ConnectDevicesAndTwoPages()
    {
        ASSERT_NO_FATAL_FAILURE(DiscoverAndConnect());
        a = std::make_unique<TestClient>();
        b = std::make_unique<TestClient>();
        ASSERT_TRUE(a->Connect(serverPort));
        ASSERT_TRUE(b->Connect(serverPort));
    }

    std::unique_ptr<TestClient> a, b;
};

TEST_F(ParamSubscriptionsOnDevices, DeviceChangesAndSetsReachEveryPageSubscribedToTheDevice)
{
    ASSERT_NO_FATAL_FAILURE(ConnectDevicesAndTwoPages());

    const std::string guid = devices[0].guid;
    ASSERT_TRUE(simulator->SetValue(0, Location, "Front", "string"));
    Send(*a, Request("SUBSCRIBE_PARAMETER", guid, Location));
    Send(*b, Request("SUBSCRIBE_PARAMETER", guid, Location));
    // The device answers the subscription with its current value.
    ASSERT_TRUE(WaitForQt([&] { return Last(*a, "Front") && Last(*b, "Front"); }, std::chrono::seconds(20)))
        << Values(*a).size() << " " << Values(*b).size();
    EXPECT_EQ(Entries(), 1u);

    // A change on the device itself.
    ASSERT_TRUE(simulator->SetValue(0, Location, "Stage left", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Last(*a, "Stage left") && Last(*b, "Stage left"); }, std::chrono::seconds(20)));

    // A page's set goes to the device, which publishes it to every subscriber.
    QJsonObject set = Request("SET_PARAMETER", guid, Location);
    set.insert("value", "Balcony");
    Send(*b, set);
    ASSERT_TRUE(WaitForQt([&] { return Last(*a, "Balcony") && Last(*b, "Balcony"); }, std::chrono::seconds(20)));
    std::string text;
    ASSERT_TRUE(simulator->GetValue(0, Location, text, "string"));
    EXPECT_EQ(text, "Balcony");

    // The first page leaves; the other still follows the device.
    a->socket.close();
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 1u; }));
    ASSERT_TRUE(simulator->SetValue(0, Location, "Wing", "string"));
    ASSERT_TRUE(WaitForQt([&] { return Last(*b, "Wing"); }, std::chrono::seconds(20)));
    EXPECT_FALSE(Last(*a, "Wing"));

    // The last one leaves: the table and the engine are empty.
    Send(*b, Request("UNSUBSCRIBE_PARAMETER", guid, Location));
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 0u; }));
    int records = -1;
    std::atomic<bool> done{false};
    ControlApiServer::GetInstance().PostToProcessingThread([&] {
        records = ParameterSubscriptionEngine::GetInstance().RecordCount(QString::fromStdString(guid));
        done = true;
    });
    ASSERT_TRUE(WaitForQt([&] { return done.load(); }));
    EXPECT_EQ(records, 0);
}

// One page follows a loudspeaker's band gain as text, another as a number: a write in either
// format reaches both, each in its own (the loudspeaker publishes no gain changes; the program
// reads the value back in every format followed).
TEST_F(ParamSubscriptionsOnDevices, AWriteInOneFormatReachesTheSubscribersOfEveryFormat)
{
    constexpr const char* Gain = "/Audio/User/Gain/Group 4/Actual Level";
    ASSERT_NO_FATAL_FAILURE(ConnectDevicesAndTwoPages());
    const std::string guid = devices[0].guid;
    const auto request = [&](const char* command, const char* format) {
        QJsonObject data = Request(command, guid, Gain);
        data.insert("format", format);
        return data;
    };
    // The last value pushed to the client, as a number; NaN before any.
    const auto last = [&](const TestClient& client) {
        double value = std::nan("");
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (data.value("publishType") != QLatin1String("VALUE_CHANGE") ||
                data.value("idInfo").toObject().value("path") != QLatin1String(Gain))
                continue;
            const QJsonValue pushed = data.value("value");
            try {
                value = pushed.isDouble() ? pushed.toDouble() : std::stod(pushed.toString().toStdString());
            } catch (const std::exception&) {
                value = std::nan("");
            }
        }
        return value;
    };
    const auto holds = [](double value, double wanted) {
        return !std::isnan(value) && std::fabs(value - wanted) < 0.01;
    };
    // Which form each page got: text for one, a number for the other.
    const auto kinds = [&](const TestClient& client) {
        std::set<std::string> seen;
        for (const QJsonObject& message : client.Messages()) {
            const QJsonObject data = message.value("data").toObject();
            if (data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
                data.value("idInfo").toObject().value("path") == QLatin1String(Gain))
                seen.insert(data.value("value").isDouble() ? "number" : "text");
        }
        return seen;
    };

    ASSERT_TRUE(simulator->SetValue(0, Gain, "-9", "number"));
    Send(*a, request("SUBSCRIBE_PARAMETER", "string"));
    Send(*b, request("SUBSCRIBE_PARAMETER", "number"));
    ASSERT_TRUE(WaitForQt([&] { return holds(last(*a), -9) && holds(last(*b), -9); }, std::chrono::seconds(20)));

    struct Write {
        TestClient* writer;
        const char* format;
        QJsonValue value;
        double expected;
    };
    const Write writes[] = {
        {a.get(), "number", -6.0, -6}, {b.get(), "string", "-3", -3}, {b.get(), "number", -12.5, -12.5}};
    for (const Write& write : writes) {
        QJsonObject set = request("SET_PARAMETER", write.format);
        set.insert("value", write.value);
        Send(*write.writer, set);
        EXPECT_TRUE(WaitForQt([&] { return holds(last(*a), write.expected) && holds(last(*b), write.expected); },
                              std::chrono::seconds(20)))
            << write.format << " " << write.expected << ": text page " << last(*a) << ", number page " << last(*b);
    }
    EXPECT_EQ(kinds(*a), std::set<std::string>{"text"});
    EXPECT_EQ(kinds(*b), std::set<std::string>{"number"});
    std::string held;
    ASSERT_TRUE(simulator->GetValue(0, Gain, held, "number"));
    EXPECT_NEAR(std::stod(held), -12.5, 0.01);
}

} // namespace
