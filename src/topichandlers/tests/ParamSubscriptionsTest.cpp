// The parameter subscriptions over loopback: real WebSocket clients send the four subscription
// commands (and sets) to the "PARAMETER" topic, whose handler hands them to the subscription
// bookkeeping under test, with the real subscription engine and push subjects behind it and the
// in-memory model (or a parameter source) in front of the devices. Checks the shared
// entries and their observers, the engine subscriptions and the model's, the pushes each
// connection receives, disconnects, resets, failures and the entries that failures leave behind.
#include "controlapi/parameters/parameterservice.h"
#include "controlapi_testsupport/pushserverfixture.h"
#include "modelclient_testsupport/implmodel.h"

#include "controlapi/handlers/handler_utils.h"
#include "controlapi/subject_info/parameterattributeinfo.h"
#include "controlapi/subject_info/parameterinfo.h"
#include "param_handler.h"
#include "paramsubscriptions.h"

#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

using ControlApiTest::TestClient;
using ControlApiTest::WaitForQt;

namespace {

// Runs the subscription path end to end: a client's request goes through the server to the
// handler, which keeps one shared entry per device, path and format, and value changes come back
// to the client as pushes. Tests send requests, call Settle to know they were handled, then
// compare the tables, the engine's records and the model's own counts, which have to agree. The
// handler, engine and attribute source outlive each test, so TearDown checks that the tables are
// empty again. Tables belong to the processing thread, and while the server runs they are read
// through Read. The last part repeats the path on real device models.
const QString Guid = "9d3c1a52-7c1e-4b8e-a1f0-2b6c5d9e0a11";
const QString Other = "0c8f3f7e-55a2-4d7b-9e5d-8a1b2c3d4e5f";
// SetUp announces this device as discovered without adding it as a device of the model, so a
// subscription to it takes the network preparation first.
const QString Net = "f3e2d1c0-1111-4222-8333-944455556666";
// SetUp gives this GUID to no device, so requests for it are refused until a test adds one.
const QString Unknown = "00000000-dead-4bee-8000-000000000000";
// Served by the test's own parameter source, as the venue model is in the program.
const QString Sourced = "7a7a7a7a-0000-4000-8000-0000000000aa";

// A parameter source with attributes: what the venue model is to the handler.
class AttributeSource final : public IParameterSource {
public:
    using IParameterSource::SubscribeParameter;
    using IParameterSource::UnsubscribeParameter;
    // The callbacks are copied while the lock is held and run after it is released. The mutex is
    // not recursive, so a callback that subscribed or unsubscribed from inside would otherwise
    // block on itself. The GUID is ignored because this source stands for a single device.
    bool SetParameter(std::string, std::string path, int32_t, std::string value) override
    {
        std::vector<ValueCallback> targets;
        {
            std::lock_guard<std::mutex> guard(lock);
            // The map is keyed by path and format, so one set reaches the subscription of every
            // format of that path, each with the same text.
            for (const auto& [key, callback] : values)
                if (key.first == path)
                    targets.push_back(callback);
        }
        for (const auto& callback : targets)
            callback(path, value);
        return true;
    }
    std::string GetParameter(std::string, std::string, int32_t) override { return "0"; }
    bool SubscribeParameter(std::string, std::string path, int32_t format, const ValueCallback& callback) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Subscribing the same path and format again replaces the callback, so ValueCount gives
        // distinct subscriptions and not the number of calls.
        values[{path, format}] = callback;
        return true;
    }
    bool UnsubscribeParameter(std::string, std::string path, int32_t format) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Removing something that was not subscribed returns false, which the caller sees as a
        // failed removal.
        return values.erase({path, format}) == 1;
    }
    bool BumpParameter(std::string, std::string, int32_t) override { return false; }
    bool GetAttributeInfo(std::string, std::string, QJsonObject&) override { return false; }
    bool SubscribeAttributes(std::string, std::string path, const AttributeCallback& callback) override
    {
        std::lock_guard<std::mutex> guard(lock);
        // Attributes have no format, so the path alone is the key and a later subscription to the
        // path takes over from the earlier one.
        attributes[path] = callback;
        return true;
    }
    bool UnsubscribeAttributes(std::string, std::string path) override
    {
        // The refusal comes before the map is touched, so the subscription stays and keeps feeding
        // its callback, as with a source that could not let go.
        if (refuseAttributeRemoval)
            return false;
        std::lock_guard<std::mutex> guard(lock);
        return attributes.erase(path) == 1;
    }
    // Atomic because the test thread flips it while requests are handled on the processing thread.
    std::atomic<bool> refuseAttributeRemoval{false};
    void ChangeAttribute(const std::string& path, const QString& name, const QJsonObject& attribute)
    {
        // Same pattern as in SetParameter: copy under the lock, call outside it. A path without a
        // subscription is passed over silently, so a test that expects a push has to subscribe
        // first.
        AttributeCallback callback;
        {
            std::lock_guard<std::mutex> guard(lock);
            const auto found = attributes.find(path);
            if (found == attributes.end())
                return;
            callback = found->second;
        }
        callback(name, attribute);
    }
    std::size_t ValueCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return values.size();
    }
    std::size_t AttributeCount()
    {
        std::lock_guard<std::mutex> guard(lock);
        return attributes.size();
    }
    virtual ~AttributeSource() = default;

private:
    std::mutex lock;
    // The key is path and format code; the lock guards both maps.
    std::map<std::pair<std::string, int32_t>, ValueCallback> values;
    std::map<std::string, AttributeCallback> attributes;
};

AttributeSource& Source()
{
    // The registry is handed a plain pointer, so the source is a function static that lives as
    // long as the process. The second static makes the registration happen on the first call and
    // not again in later tests.
    static AttributeSource source;
    static const bool registered = [] {
        RegisterParameterSource(Sourced.toStdString(), &source);
        return true;
    }();
    (void)registered;
    return source;
}

// The in-memory model with a refusable single unsubscribe and a record of the network
// subscriptions the bookkeeping prepares.
class SubscriptionModel : public ControlApiTest::CountingModel {
public:
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override
    {
        // Refuses single removals without telling the base class, so the subscription stays
        // counted in the model. Bulk removals are not overridden here and go through even while
        // this is set.
        if (failUnsubscribe)
            return false;
        return CountingModel::UnsubscribeParameter(guid, handle);
    }
    bool SubscribeNetworkParameter(const std::string& guid, const std::string& path,
                                   const std::string& formatName) override
    {
        // The lock comes from the base class. The list is written while requests are handled and
        // read from the test thread, which is why NetworkSubscriptions returns a copy.
        std::lock_guard<std::mutex> guard(lock);
        networkSubscriptions.push_back(guid + "|" + path + "|" + formatName);
        return true;
    }
    std::vector<std::string> NetworkSubscriptions()
    {
        std::lock_guard<std::mutex> guard(lock);
        return networkSubscriptions;
    }
    std::atomic<bool> failUnsubscribe{false};

private:
    std::vector<std::string> networkSubscriptions;
};

// The handler under test, registered under "PARAMETER" once: the server keeps its topic map for
// the life of the process.
ParamHandler& Handler()
{
    // The static initializer calls Initialize at the first use, and later tests get the handler
    // that is already wired to the registry, engine, service and event bus. Whatever one test
    // leaves in it would be seen by the next.
    static const bool initialized = [] {
        ParamHandler::GetInstance().Initialize(ControlApiServer::GetInstance(),
                                               {ParameterSourceRegistry::GetInstance(),
                                                ParameterSubscriptionEngine::GetInstance(),
                                                ParameterService::GetInstance(), InternalEventBus::GetInstance()});
        return true;
    }();
    (void)initialized;
    return ParamHandler::GetInstance();
}

ParamSubscriptions& Tables()
{
    // Gives the bookkeeping without any locking. While the server runs, call it from the
    // processing thread, as Entries and Observers do through Read.
    return ParamHandler::GetSubscriptions();
}

QJsonObject IdInfo(const QString& guid, const QString& path)
{
    return QJsonObject{{"deviceGuid", guid}, {"path", path}};
}

QJsonObject Single(const char* command, const QString& guid, const QString& path, const QString& format)
{
    // Carries no value field, so a test that wants a SET_PARAMETER inserts "value" into the result
    // before sending it.
    return QJsonObject{{"command", command}, {"idInfo", IdInfo(guid, path)}, {"format", format}};
}

QJsonObject Bulk(const char* command, const std::vector<std::pair<QString, QString>>& parameters,
                 const QString& format = "string")
{
    // One format holds for the whole list. Where keys of different formats have to go into one
    // request, the list is built by hand, as in the test of all orders below.
    QJsonArray list;
    for (const auto& [guid, path] : parameters)
        list.append(QJsonObject{{"idInfo", IdInfo(guid, path)}, {"format", format}});
    return QJsonObject{{"command", command}, {"parameters", list}};
}

// The VALUE_CHANGE pushes a client received for one path, as (format, value) pairs.
std::vector<std::pair<QString, QJsonValue>> Values(const TestClient& client, const QString& path)
{
    // Keeps the order of arrival, so back() is the newest value. The device is not part of the
    // filter: pushes for the same path of two devices are counted together, which the bulk tests
    // use to wait for one value from each.
    std::vector<std::pair<QString, QJsonValue>> values;
    for (const QJsonObject& message : PushTest::Pushes(client, "PARAMETER")) {
        const QJsonObject data = message.value("data").toObject();
        if (data.value("publishType") == QLatin1String("VALUE_CHANGE") &&
            data.value("idInfo").toObject().value("path").toString() == path)
            values.emplace_back(data.value("format").toString(), data.value("value"));
    }
    return values;
}

class ParamSubscriptionsTest : public PushTest::PushServerTest {
protected:
    // The model has to be in place before the server starts, and the clients connect last.
    // Ownership goes to the server; subModel and model are plain pointers to the same object and
    // hold only as long as the server keeps it.
    void SetUp() override
    {
        PushServerTest::SetUp();
        Handler();
        Source();
        auto owned = std::make_unique<SubscriptionModel>();
        subModel = owned.get();
        model = owned.get();
        Server().SetModelInterface(std::move(owned));
        // These values are what a new subscriber gets first, so "-6" is the first push for /gain
        // and a later set is the second.
        subModel->AddDevice(Guid.toStdString(), "SPK-1", {{"/gain", "-6"}, {"/mute", "off"}, {"/name", "left"}});
        subModel->AddDevice(Other.toStdString(), "SPK-2", {{"/gain", "0"}});
        Veyra::CNetDeviceInfo network(Net.toStdString());
        network.name = "NET-1";
        network.connected = true;
        subModel->AddDiscoveredDevice(network);
        ASSERT_TRUE(StartServer());
        ASSERT_NO_FATAL_FAILURE(ConnectTwoClients());
    }
    void TearDown() override
    {
        DropClients();
        // Stopping resets the handler: nothing of one test reaches the next.
        PushServerTest::TearDown();
        // Read directly and not through Read, since the server has been stopped by now.
        EXPECT_EQ(Tables().ParameterInfoCount(), 0u);
        EXPECT_EQ(Tables().AttributeInfoCount(), 0u);
    }

    void Send(TestClient& client, const QJsonObject& data)
    {
        // The counter is shared with Settle, so each request of a test has its own command id.
        client.Send(client.Request("PARAMETER", "c" + QString::number(++requests), data));
    }
    // Waits until every request sent so far on the open connections has been handled: each
    // connection's requests are handled in order, so the answer to a last read follows them.
    bool Settle()
    {
        for (TestClient* client : {a.get(), b.get()}) {
            // A closed connection would never answer and the wait would run out, so it is skipped.
            // With both clients gone, Settle returns true without having waited for anything.
            if (!client || client->closed || client->socket.state() != QAbstractSocket::ConnectedState)
                continue;
            // The id is new for each call, so the answer to an earlier ping still in the client's
            // messages cannot end this wait too soon.
            const QString id = "ping" + QString::number(++requests);
            client->Send(client->Request(
                "PARAMETER", id,
                QJsonObject{{"command", "GET_PARAMETER"}, {"idInfo", IdInfo(Guid, "/gain")}, {"format", "string"}}));
            if (!WaitForQt([&] {
                    for (const QJsonObject& message : client->Messages())
                        if (message.value("commandId") == id)
                            return true;
                    return false;
                }))
                return false;
        }
        return true;
    }
    // Runs on the processing thread and hands back what it computed.
    template <class F>
    auto Read(F f)
    {
        // Starts from a default value, so a call that could not run marks the test as failed and
        // returns zero or an empty text instead of something undefined. The result type has to be
        // default constructible for this.
        decltype(f()) result{};
        EXPECT_TRUE(OnProcessingThread([&] { result = f(); }));
        return result;
    }
    std::size_t Entries()
    {
        return Read([] { return Tables().ParameterInfoCount(); });
    }
    std::size_t AttributeEntries()
    {
        return Read([] { return Tables().AttributeInfoCount(); });
    }
    int Observers(const QString& key)
    {
        return Read([key] {
            ParameterInfo* subject = Tables().FindParameterInfo(key);
            // Returns -1 when there is no entry at all, to tell that apart from 0, an entry that
            // is still held but has nobody left.
            return subject ? subject->ObserverCount() : -1;
        });
    }
    int EngineRecords(const QString& guid)
    {
        return Read([guid] { return ParameterSubscriptionEngine::GetInstance().RecordCount(guid); });
    }
    void Set(const QString& guid, const QString& path, const std::string& value)
    {
        // Writes straight to the model and bypasses the handler, as if the device had changed by
        // itself. The pushes then come from the model's subscription alone.
        ASSERT_TRUE(subModel->SetParameter(guid.toStdString(), path.toStdString(), value, "string"));
    }
    static QString Key(const QString& guid, const QString& path, const QString& format)
    {
        // Has to match the key the tables use, GUID, path and format joined by colons, such as
        // "<guid>:/gain:string". A different form would make every lookup return no entry.
        return guid + ":" + path + ":" + format;
    }

    SubscriptionModel* subModel = nullptr;
    int requests = 0;
};

TEST_F(ParamSubscriptionsTest, TwoConnectionsShareOneEntryAndTheLastOneTakesTheSubscriptionAway)
{
    // Cleared first, so the later check for "Error:" covers this test's requests and not the
    // setup.
    log.Clear();
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string")); // once is enough
    Send(*b, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entries(), 1u);
    // Three requests give two observers: a's second one finds a already attached. The engine and
    // the model see a single subscription for all three.
    EXPECT_EQ(Observers(Key(Guid, "/gain", "string")), 2);
    EXPECT_EQ(EngineRecords(Guid), 1);
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 1);
    EXPECT_EQ(subModel->subscribeCalls, 1);
    EXPECT_EQ(AttributeEntries(), 0u); // a model device has no attribute subjects
    EXPECT_FALSE(log.Has("Error:"));

    // Both got the current value on subscribing; a set reaches both.
    Set(Guid, "/gain", "-3");
    // Two values each: "-6" on subscribing and "-3" from the set.
    ASSERT_TRUE(WaitForQt([&] { return Values(*a, "/gain").size() == 2 && Values(*b, "/gain").size() == 2; }));
    EXPECT_EQ(Values(*a, "/gain").back().second, QJsonValue("-3"));
    EXPECT_EQ(Values(*b, "/gain").back().second, QJsonValue("-3"));

    // The first to leave leaves the subscription in place for the other.
    Send(*a, Single("UNSUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Observers(Key(Guid, "/gain", "string")), 1);
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 1);
    Set(Guid, "/gain", "-9");
    ASSERT_TRUE(WaitForQt([&] { return Values(*b, "/gain").size() == 3; }));
    // b's third value shows that the set has gone out. Settling afterwards gives a push sent to a
    // by mistake the chance to arrive before a's count is checked.
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Values(*a, "/gain").size(), 2u);

    // The last one takes it off the engine and the model.
    Send(*b, Single("UNSUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(EngineRecords(Guid), 0);
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 0);
}

TEST_F(ParamSubscriptionsTest, ASetFromOnePagePushesTheValueToEverySubscriber)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/mute", "string"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Guid, "/mute", "string"));
    ASSERT_TRUE(Settle());
    QJsonObject set = Single("SET_PARAMETER", Guid, "/mute", "string");
    set.insert("value", "on");
    Send(*a, set);
    // Returns a null value while nothing has arrived. The wait compares the newest value and not a
    // count, because the value given on subscribing, "off", comes before the "on" of the set.
    const auto last = [](const TestClient& client) {
        const auto values = Values(client, "/mute");
        return values.empty() ? QJsonValue() : values.back().second;
    };
    ASSERT_TRUE(WaitForQt([&] { return last(*a) == QJsonValue("on") && last(*b) == QJsonValue("on"); }));
    EXPECT_EQ(subModel->Value(Guid.toStdString(), "/mute"), "on");
}

// A device deleted and created again under its GUID: the subscribers follow the new device, and
// one who comes in between is never given the deleted device's last value.
TEST_F(ParamSubscriptionsTest, SubscribersFollowADeviceCreatedAgainUnderItsGuid)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/mute", "string"));
    ASSERT_TRUE(Settle());
    QJsonObject set = Single("SET_PARAMETER", Guid, "/mute", "string");
    set.insert("value", "on");
    Send(*a, set);
    const auto last = [](const TestClient& client) {
        const auto values = Values(client, "/mute");
        return values.empty() ? QJsonValue() : values.back().second;
    };
    ASSERT_TRUE(WaitForQt([&] { return last(*a) == QJsonValue("on"); }));

    // Deleting the device and publishing the event happen in one run on the processing thread, so
    // no request can be handled between the two.
    ASSERT_TRUE(OnProcessingThread([&] {
        subModel->DeleteSimulatedDevice({Guid.toStdString()}, false);
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Guid));
    }));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Guid, "/mute", "string"));
    ASSERT_TRUE(Settle());
    // a's entry outlives the device and b joins it, but there is no current value to hand out.
    // Passing on the remembered "on" would show b the state of a device that no longer exists.
    EXPECT_TRUE(Values(*b, "/mute").empty()) << "the deleted device's value was handed out";

    ASSERT_TRUE(OnProcessingThread([&] {
        // "fresh" occurs nowhere in the old device, so seeing it proves that the subscription was
        // made again on the new one.
        subModel->AddDevice(Guid.toStdString(), "SPK-1", {{"/mute", "fresh"}});
        InternalEventBus::GetInstance().Publish(DeviceCreatedEvent(Guid));
    }));
    ASSERT_TRUE(WaitForQt([&] { return last(*a) == QJsonValue("fresh") && last(*b) == QJsonValue("fresh"); }));
    set.insert("value", "loud");
    Send(*b, set);
    ASSERT_TRUE(WaitForQt([&] { return last(*a) == QJsonValue("loud") && last(*b) == QJsonValue("loud"); }));
    // Goes through everything b received, not just the newest value, so a stale "on" that was
    // quickly overwritten would still be caught.
    for (const auto& [format, value] : Values(*b, "/mute"))
        EXPECT_NE(value, QJsonValue("on"));
    EXPECT_EQ(EngineRecords(Guid), 1);
}

TEST_F(ParamSubscriptionsTest, EachFormatOfOneParameterPushesItsOwnForm)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "number"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entries(), 2u);
    // The format is part of the key, so one parameter in two formats makes two entries and two
    // subscriptions at the model, and each set is delivered once in each form.
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 2);
    Set(Guid, "/gain", "2.5");
    ASSERT_TRUE(WaitForQt([&] { return Values(*a, "/gain").size() == 2 && Values(*b, "/gain").size() == 2; }));
    for (const auto& [format, value] : Values(*a, "/gain")) {
        EXPECT_EQ(format, "number");
        EXPECT_TRUE(value.isDouble());
    }
    for (const auto& [format, value] : Values(*b, "/gain")) {
        EXPECT_EQ(format, "string");
        EXPECT_TRUE(value.isString());
    }
    EXPECT_EQ(Values(*a, "/gain").back().second.toDouble(), 2.5);
    EXPECT_EQ(Values(*b, "/gain").back().second, QJsonValue("2.5"));
}

TEST_F(ParamSubscriptionsTest, DisconnectAndResetLeaveEmptyTables)
{
    Send(*a, Bulk("SUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Guid, "/mute"}, {Sourced, "/level"}}));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Guid, "/mute", "string"));
    ASSERT_TRUE(Settle());
    // Four subscriptions make three entries, because /mute is shared. The attribute subject exists
    // for the sourced device alone.
    EXPECT_EQ(Entries(), 3u);
    EXPECT_EQ(AttributeEntries(), 1u); // the sourced device only
    EXPECT_EQ(Source().AttributeCount(), 1u);
    EXPECT_EQ(Source().ValueCount(), 1u);

    a->socket.close();
    // The close is handled some time later on the server, so the test waits for the result. What a
    // alone held, /gain and /level, goes, and /mute stays because b still observes it.
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 1u; }));
    EXPECT_EQ(Observers(Key(Guid, "/mute", "string")), 1); // still b's
    EXPECT_EQ(AttributeEntries(), 0u);
    EXPECT_EQ(Source().AttributeCount(), 0u);
    EXPECT_EQ(Source().ValueCount(), 0u);
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 1);

    Send(*b, Single("SUBSCRIBE_PARAMETER", Sourced, "/level", "number"));
    ASSERT_TRUE(Settle());
    // /mute, which b still holds, and the new /level.
    EXPECT_EQ(Entries(), 2u);
    EXPECT_EQ(AttributeEntries(), 1u);
    // Reset runs on the processing thread, as request handling does, and with b still connected:
    // the tables are emptied although no connection has left.
    ASSERT_TRUE(OnProcessingThread([] { Handler().Reset(); }));
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(AttributeEntries(), 0u);
    EXPECT_EQ(EngineRecords(Guid), 0);
    EXPECT_EQ(EngineRecords(Sourced), 0);
    EXPECT_EQ(subModel->TotalSubscriptions(), 0);
    EXPECT_EQ(Source().AttributeCount(), 0u);
    EXPECT_TRUE(log.Has("0 Resetting ParamHandler"));
}

TEST_F(ParamSubscriptionsTest, SourcedDevicesPushAttributesToEveryObserver)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Sourced, "/level", "number"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Sourced, "/level", "number"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(AttributeEntries(), 1u);
    // The venue model reports on the processing thread.
    ASSERT_TRUE(OnProcessingThread([] { Source().ChangeAttribute("/level", "_max", QJsonObject{{"_max", "12"}}); }));
    // Called from the test thread, unlike the attribute change before it, so the value reaches the
    // push path from a foreign thread. The format code 1 is ignored by this source.
    Source().SetParameter(Sourced.toStdString(), "/level", 1, "3");
    const auto attributes = [](const TestClient& client) {
        int count = 0;
        for (const QJsonObject& message : PushTest::Pushes(client, "PARAMETER"))
            count += message.value("data").toObject().value("publishType") == QLatin1String("ATTRIBUTE_CHANGE");
        return count;
    };
    // Two connections share one attribute subject, and each gets the change exactly once.
    ASSERT_TRUE(WaitForQt([&] { return attributes(*a) == 1 && attributes(*b) == 1; }));
    ASSERT_TRUE(WaitForQt([&] { return !Values(*a, "/level").empty() && !Values(*b, "/level").empty(); }));
    EXPECT_EQ(Values(*a, "/level").back().second.toDouble(), 3.0);
}

TEST_F(ParamSubscriptionsTest, AnAttributeEntryLeftBehindFeedsItsNextObserverAndGoesAtTheNextDisconnect)
{
    const auto attributes = [](const TestClient& client) {
        int count = 0;
        for (const QJsonObject& message : PushTest::Pushes(client, "PARAMETER"))
            count += message.value("data").toObject().value("publishType") == QLatin1String("ATTRIBUTE_CHANGE");
        return count;
    };
    Send(*a, Single("SUBSCRIBE_PARAMETER", Sourced, "/trim", "number"));
    ASSERT_TRUE(Settle());
    // The refusal is on just while the unsubscribe is handled; Settle makes sure that it has been
    // handled before the switch goes back.
    Source().refuseAttributeRemoval = true;
    Send(*a, Single("UNSUBSCRIBE_PARAMETER", Sourced, "/trim", "number"));
    ASSERT_TRUE(Settle());
    Source().refuseAttributeRemoval = false;
    EXPECT_TRUE(log.Has("2 Error: Failed to unsubscribe from parameter attributes " +
                        Key(Sourced, "/trim", "number").toStdString()));
    // The entry stays, because the source still holds its callback and dropping the entry would
    // leave that callback without an owner in the tables.
    EXPECT_EQ(AttributeEntries(), 1u);

    Send(*b, Single("SUBSCRIBE_PARAMETER", Sourced, "/trim", "number"));
    ASSERT_TRUE(Settle());
    ASSERT_TRUE(OnProcessingThread([] { Source().ChangeAttribute("/trim", "_min", QJsonObject{{"_min", "-6"}}); }));
    ASSERT_TRUE(WaitForQt([&] { return attributes(*b) == 1; }));
    // a was detached although the removal failed, so the kept entry feeds its new observer and not
    // the one who left.
    EXPECT_EQ(attributes(*a), 0);

    b->socket.close();
    ASSERT_TRUE(WaitForQt([&] { return AttributeEntries() == 0u; }));
    EXPECT_EQ(Source().AttributeCount(), 0u);
}

// Whatever order two connections subscribe, unsubscribe (one by one and in bulk) and drop in,
// with the model refusing removals for a while, every entry has exactly the observers the plain
// rule gives, and the engine and the model hold one subscription per entry: an entry has the
// connections that subscribed it and have not left; the last to leave takes it away unless the
// model refuses, and an entry left without observers goes at the next disconnect of any connection.
TEST_F(ParamSubscriptionsTest, EveryOrderOfSubscribesRemovalsAndDropsLeavesWhatThePlainRuleGives)
{
    // Steps: "<a|b> sub|unsub|bulksub|bulkunsub <key>...", "<a|b> drop" (it comes back as a new
    // connection), "fail on|off" (the model refuses single removals). Keys: g, m, n for /gain,
    // /mute, /name of one device and o for /gain of another, each with s (string) or n (number).
    const std::vector<std::vector<std::string>> cases = {
        {"a sub gs ms", "b sub gs", "a drop", "b unsub gs"},
        {"a bulksub gs gn ms os", "b bulksub gs os", "b bulkunsub gs", "a drop", "b drop"},
        {"a sub gs", "a unsub gs", "a sub gs", "b sub gs ns", "b drop", "a bulkunsub gs ns"},
        {"a sub gs", "fail on", "a unsub gs", "b drop", "fail off", "a drop"},
        {"a sub gs ms", "b sub ms", "fail on", "a drop", "fail off", "b sub gs", "b drop"},
        {"a bulksub gs ms ns os", "b sub ms", "a bulkunsub ms ns", "b bulksub ns gn", "a drop", "b unsub ns", "b drop"},
        {"a sub os", "b sub os", "b sub os", "a unsub gs os", "fail on", "b drop", "a sub os", "fail off", "a drop"},
    };
    const std::map<char, std::pair<QString, QString>> parameters = {
        {'g', {Guid, "/gain"}}, {'m', {Guid, "/mute"}}, {'n', {Guid, "/name"}}, {'o', {Other, "/gain"}}};
    const auto format = [](const std::string& key) { return QString(key[1] == 's' ? "string" : "number"); };
    std::vector<std::string> universe;
    for (const auto& [letter, parameter] : parameters)
        for (const char* f : {"s", "n"})
            universe.push_back(std::string(1, letter) + f);
    // The map gives gs before gn, but a std::map of keys, as `expected` is, puts gn before gs.
    // Without the sort the two texts would differ for equal content.
    std::sort(universe.begin(), universe.end()); // in the order of `expected` below
    const auto keyOf = [&](const std::string& key) {
        const auto& [guid, path] = parameters.at(key[0]);
        return Key(guid, path, format(key));
    };

    for (std::size_t c = 0; c < cases.size(); ++c) {
        // key -> the connections observing it ("-" for an entry with none).
        std::map<std::string, std::set<char>> expected;
        bool failing = false;
        // The plain rule for one unsubscribe. Erasing someone who is not in the set does nothing,
        // so an entry that is already without observers goes when anyone at all unsubscribes it,
        // unless removals are refused.
        const auto leave = [&](char who, const std::string& key) {
            const auto entry = expected.find(key);
            if (entry == expected.end())
                return;
            entry->second.erase(who);
            if (entry->second.empty() && !failing)
                expected.erase(entry);
        };
        // What the tables hold: "<key>=<observers>" for every entry, and whether the engine and the
        // model hold one subscription per entry.
        const auto actual = [&] {
            // Everything is gathered in a single run on the processing thread, so tables, engine
            // and model are seen at one moment and no request can change one of them in between.
            return Read([&] {
                std::string held;
                int perGuid = 0, perOther = 0;
                for (const std::string& key : universe) {
                    ParameterInfo* subject = Tables().FindParameterInfo(keyOf(key));
                    if (!subject)
                        continue;
                    (parameters.at(key[0]).first == Guid ? perGuid : perOther) += 1;
                    held += key + "=";
                    if (subject->GetObserver(a->id.toStdString()))
                        held += "a";
                    if (subject->GetObserver(b->id.toStdString()))
                        held += "b";
                    // Letters and count are both written: "gs=b2" would show an observer that is
                    // neither of the current connections, such as one left from a dropped
                    // connection, which the letters alone would hide.
                    held += std::to_string(subject->ObserverCount()) + " ";
                }
                ParameterSubscriptionEngine& engine = ParameterSubscriptionEngine::GetInstance();
                // An entry kept after a refusal counts here as well, because the model still holds
                // its subscription. The remark ends up in the text, so the comparison fails and
                // prints the reason.
                if (engine.RecordCount(Guid) != perGuid || engine.RecordCount(Other) != perOther ||
                    subModel->SubscriptionCount(Guid.toStdString()) != perGuid ||
                    subModel->SubscriptionCount(Other.toStdString()) != perOther)
                    held += "(engine or model apart)";
                return held;
            });
        };
        // Builds the same form as actual(): keys in sorted order, and a before b because the set
        // is ordered. One text comparison then covers all entries.
        const auto wanted = [&] {
            std::string held;
            for (const auto& [key, who] : expected) {
                held += key + "=";
                for (char w : who)
                    held += w;
                held += std::to_string(who.size()) + " ";
            }
            return held;
        };

        for (const std::string& line : cases[c]) {
            std::istringstream step(line);
            std::string first, op;
            step >> first >> op;
            if (first == "fail") {
                failing = op == "on";
                // The switch takes effect at once and needs no settling, since each earlier step
                // has already been handled before the loop moves on.
                subModel->failUnsubscribe = failing;
                continue;
            }
            const char who = first[0];
            // A reference to the owning pointer, so a drop can put the new connection in the place
            // of the old one and the later steps use it.
            std::unique_ptr<TestClient>& client = who == 'a' ? a : b;
            if (op == "drop") {
                client->socket.close();
                // A disconnect does more than remove its own observer: it also sweeps entries that
                // had none before. Hence the loop visits all entries and not just those this
                // connection observed.
                for (auto entry = expected.begin(); entry != expected.end();) {
                    entry->second.erase(who);
                    entry = entry->second.empty() && !failing ? expected.erase(entry) : std::next(entry);
                }
                // The tables may already match when the dropped connection had nothing, so the
                // wait also asks that the server no longer knows the client. Otherwise the next
                // step could start before the disconnect was handled. The old client object has to
                // live until then, because its id is used here.
                ASSERT_TRUE(WaitForQt([&] {
                    return Server().GetClientManager().GetClient(client->id.toStdString()) == nullptr &&
                           actual() == wanted();
                })) << "case "
                    << c << ", " << line << ": " << actual() << "instead of " << wanted();
                client = std::make_unique<TestClient>();
                ASSERT_TRUE(client->Connect(port));
                continue;
            }
            std::vector<std::string> keys;
            for (std::string key; step >> key;)
                keys.push_back(key);
            // Single commands go out as one request per key, the bulk ones as one request with a
            // list in which each key brings its own format.
            if (op == "sub" || op == "unsub") {
                for (const std::string& key : keys) {
                    const auto& [guid, path] = parameters.at(key[0]);
                    Send(*client, Single(op == "sub" ? "SUBSCRIBE_PARAMETER" : "UNSUBSCRIBE_PARAMETER", guid, path,
                                         format(key)));
                }
            } else {
                QJsonArray list;
                for (const std::string& key : keys) {
                    const auto& [guid, path] = parameters.at(key[0]);
                    list.append(QJsonObject{{"idInfo", IdInfo(guid, path)}, {"format", format(key)}});
                }
                Send(*client,
                     QJsonObject{{"command", op == "bulksub" ? "SUBSCRIBE_PARAMETERS" : "UNSUBSCRIBE_PARAMETERS"},
                                 {"parameters", list}});
            }
            // The expectation follows the request key by key, whether it was sent singly or in
            // bulk, so both ways have to end in the same tables.
            for (const std::string& key : keys) {
                if (op == "sub" || op == "bulksub")
                    expected[key].insert(who);
                else
                    leave(who, key);
            }
            ASSERT_TRUE(Settle());
            ASSERT_EQ(actual(), wanted()) << "case " << c << ", " << line;
        }
        // Nothing of one case reaches the next.
        subModel->failUnsubscribe = false;
        // The two connections stay open from case to case; the reset alone takes their
        // subscriptions away.
        ASSERT_TRUE(OnProcessingThread([] { Handler().Reset(); }));
        ASSERT_EQ(Entries(), 0u) << "case " << c;
    }
}

TEST_F(ParamSubscriptionsTest, AFailedRemovalIsRetriedAtTheNextDisconnect)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    subModel->failUnsubscribe = true;
    Send(*a, Single("UNSUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(log.Has("0 Error: Failed to unsubscribe from parameter guid: " + Guid.toStdString() +
                        ", path: /gain, format: string"));
    // After a refusal the entry stays without observers, as the record that the model still has a
    // subscription to be taken off.
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(Observers(Key(Guid, "/gain", "string")), 0);

    // Still refused at b's disconnect: logged, kept.
    b->socket.close();
    ASSERT_TRUE(WaitForQt([&] {
        return log.Has("2 Error: Unable to unsubscribe from parameter " + Key(Guid, "/gain", "string").toStdString() +
                       " on client disconnect");
    }));
    EXPECT_EQ(Entries(), 1u);

    // Taken at the next disconnect.
    subModel->failUnsubscribe = false;
    // A third connection that never sends a request is enough: the retry hangs on any disconnect
    // and not on who subscribed.
    TestClient c;
    ASSERT_TRUE(c.Connect(port));
    c.socket.close();
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 0u; }));
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 0);
    EXPECT_EQ(EngineRecords(Guid), 0);
}

TEST_F(ParamSubscriptionsTest, AnUnsubscribeOfAnEntryWithoutObserversRemovesIt)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    subModel->failUnsubscribe = true;
    Send(*a, Single("UNSUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    subModel->failUnsubscribe = false;
    ASSERT_EQ(Entries(), 1u);
    // b never subscribed it; the entry has nobody left, so it goes now.
    Send(*b, Single("UNSUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(subModel->SubscriptionCount(Guid.toStdString()), 0);
    // A key nobody subscribed changes nothing and logs nothing.
    log.Clear();
    // With no entry under that key there is nothing to remove, and this is not treated as an
    // error.
    Send(*b, Single("UNSUBSCRIBE_PARAMETER", Guid, "/never", "string"));
    ASSERT_TRUE(Settle());
    EXPECT_FALSE(log.Has("Error"));
}

TEST_F(ParamSubscriptionsTest, AResetEmptiesTheTablesEvenWhenARemovalFails)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Other, "/gain", "string"));
    ASSERT_TRUE(Settle());
    subModel->failUnsubscribe = true;
    // Unlike an unsubscribe, a reset does not keep what the model refuses to give up: it logs the
    // failure and drops the entry together with the engine's record.
    ASSERT_TRUE(OnProcessingThread([] { Handler().Reset(); }));
    EXPECT_TRUE(log.Has("0 Error: ParamHandler Reset failure: Unable to unsubscribe from parameter: " +
                        Guid.toStdString() + ", /gain, string"));
    EXPECT_EQ(Entries(), 0u);
    // The engine keeps no record that a later subscriber would join without being fed.
    EXPECT_EQ(EngineRecords(Guid), 0);
    subModel->failUnsubscribe = false;
    // The new subscription has to be made from scratch. Waiting for "-20" as the newest value
    // proves that it is really fed and does not merely exist in the tables.
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    Set(Guid, "/gain", "-20");
    ASSERT_TRUE(WaitForQt([&] {
        const auto values = Values(*a, "/gain");
        return !values.empty() && values.back().second == QJsonValue("-20");
    }));
}

TEST_F(ParamSubscriptionsTest, ASubscriberOfAnEntryLeftBehindReceivesPushes)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    subModel->failUnsubscribe = true;
    Send(*a, Single("UNSUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    subModel->failUnsubscribe = false;
    ASSERT_EQ(Entries(), 1u);

    // b joins the entry that the refused removal left and nothing new is registered for it, so the
    // push depends on the old subscription still being connected to the entry.
    Send(*b, Single("SUBSCRIBE_PARAMETER", Guid, "/gain", "string"));
    ASSERT_TRUE(Settle());
    Set(Guid, "/gain", "-1");
    ASSERT_TRUE(WaitForQt([&] {
        const auto values = Values(*b, "/gain");
        return !values.empty() && values.back().second == QJsonValue("-1");
    }));
}

TEST_F(ParamSubscriptionsTest, ABulkSubscriptionWithOneUnknownGuidRegistersTheOthersInOneCall)
{
    Send(*a, Bulk("SUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Unknown, "/gain"}, {Other, "/gain"}}));
    ASSERT_TRUE(Settle());
    // The two known devices go to the model in one bulk call and not as two single ones; the
    // unknown one is sorted out beforehand and does not spoil the others.
    EXPECT_EQ(subModel->bulkSubscribeCalls, 1);
    EXPECT_EQ(subModel->subscribeCalls, 0);
    EXPECT_EQ(subModel->TotalSubscriptions(), 2);
    EXPECT_TRUE(log.Has("2 Error occurred in SUBSCRIBE_PARAMETERS, Unrecognized guid " + Unknown.toStdString() +
                        " detected while subscribing to /gain"));
    EXPECT_TRUE(
        log.Has("2 Error occurred in SUBSCRIBE_PARAMETERS: Failed to subscribe some of the parameters specified"));
    EXPECT_EQ(Entries(), 2u); // the unknown device's subject is not kept
    // Both devices have the same path, so this is one first value from each of them.
    ASSERT_TRUE(WaitForQt([&] { return Values(*a, "/gain").size() == 2; }));

    // All unknown: nothing goes to the engine.
    Send(*b, Bulk("SUBSCRIBE_PARAMETERS", {{Unknown, "/a"}, {Unknown, "/b"}}));
    ASSERT_TRUE(Settle());
    // Still 1 from the request before: with no usable parameter the bulk call is left out, and not
    // made with an empty list.
    EXPECT_EQ(subModel->bulkSubscribeCalls, 1);
    EXPECT_TRUE(
        log.Has("2 Error occurred in SUBSCRIBE_PARAMETERS: Failed to subscribe to any of the parameters specified"));

    // Subscribed elsewhere already: observers only, no engine call, no summary.
    log.Clear();
    // The first device is listed twice on purpose. b is attached to it once, so the count below is
    // 2 and not 3.
    Send(*b, Bulk("SUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Other, "/gain"}, {Guid, "/gain"}}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(subModel->bulkSubscribeCalls, 1);
    EXPECT_EQ(Observers(Key(Guid, "/gain", "string")), 2);
    EXPECT_FALSE(log.Has("Failed to subscribe"));

    // Bulk removal: a's leave keeps b's, b's takes them away.
    Send(*a, Bulk("UNSUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Other, "/gain"}, {Unknown, "/x"}}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entries(), 2u);
    // a's leave did not go to the model because b still observes both entries. b's leave empties
    // both and takes them away in a single call.
    EXPECT_EQ(subModel->bulkUnsubscribeCalls, 0);
    Send(*b, Bulk("UNSUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Other, "/gain"}}));
    ASSERT_TRUE(Settle());
    EXPECT_EQ(Entries(), 0u);
    EXPECT_EQ(subModel->bulkUnsubscribeCalls, 1);
    EXPECT_EQ(subModel->TotalSubscriptions(), 0);
}

TEST_F(ParamSubscriptionsTest, AFailedRegistrationLeavesNoEntrySoTheNextSubscriberRegistersAfresh)
{
    struct Case {
        const char* what;
        // breakIt runs before the failing request and mendIt after it. The unknown device and the
        // refused format fail by themselves, so their breakIt is empty.
        std::function<void()> breakIt, mendIt;
        QString guid, format;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"unknown device", [] {},
         [&] {
             subModel->AddDevice(Unknown.toStdString(), "LATE", {{"/gain", "1"}});
         },
         Unknown, "string", "2 Error: Guid " + Unknown.toStdString() + " is not recognized"},
        {"engine refusal", [] {}, [] {}, Guid, "percent", "2 Error: VeyraClient failed to subscribe"},
        {"exception", [&] { subModel->throwOnSubscribe = true; }, [&] { subModel->throwOnSubscribe = false; }, Other,
         "string", "2 Error: SUBSCRIBE_PARAMETER failed, internal exception thrown: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        c.breakIt();
        Send(*a, Single("SUBSCRIBE_PARAMETER", c.guid, "/gain", c.format));
        ASSERT_TRUE(Settle());
        EXPECT_TRUE(log.Has(c.logged));
        // An entry left from a failed registration would make the next subscriber join it as an
        // observer, with no subscription behind it to feed the pushes.
        EXPECT_EQ(Entries(), 0u);
        EXPECT_EQ(EngineRecords(c.guid), 0);
        c.mendIt();
        if (c.format == "percent")
            continue; // never valid
        // The other connection subscribes now, so success cannot come from something the failed
        // request left behind for a.
        Send(*b, Single("SUBSCRIBE_PARAMETER", c.guid, "/gain", c.format));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Entries(), 1u);
        ASSERT_TRUE(WaitForQt([&] { return !Values(*b, "/gain").empty(); }));
        // Leaves the tables empty for the next row, which expects no entries after its own
        // failure.
        Send(*b, Single("UNSUBSCRIBE_PARAMETER", c.guid, "/gain", c.format));
        ASSERT_TRUE(Settle());
        EXPECT_EQ(Entries(), 0u);
    }
}

TEST_F(ParamSubscriptionsTest, AFailedBulkCallLeavesNoEntries)
{
    subModel->failBulkSubscribe = true;
    Send(*a, Bulk("SUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Other, "/gain"}, {Sourced, "/level"}}));
    ASSERT_TRUE(Settle());
    EXPECT_TRUE(log.Has("2 Error: VeyraClient failed to bulk subscribe"));
    // The bulk call to the model covers the model's devices; the sourced device is subscribed at
    // its own source and so is untouched by the failure.
    EXPECT_EQ(Entries(), 1u); // the sourced one was subscribed at its source
    EXPECT_EQ(EngineRecords(Guid), 0);
    EXPECT_EQ(EngineRecords(Other), 0);

    subModel->failBulkSubscribe = false;
    Send(*b, Bulk("SUBSCRIBE_PARAMETERS", {{Guid, "/gain"}, {Other, "/gain"}}));
    ASSERT_TRUE(Settle());
    // The sourced entry of a plus the two that b registers now. Had the failed call left entries,
    // b would have joined them and the model would hold no subscription.
    EXPECT_EQ(Entries(), 3u);
    EXPECT_EQ(subModel->TotalSubscriptions(), 2);
    ASSERT_TRUE(WaitForQt([&] { return Values(*b, "/gain").size() == 2; }));
}

TEST_F(ParamSubscriptionsTest, ANetworkDeviceIsPreparedOnceBeforeItsFirstRegistration)
{
    Send(*a, Single("SUBSCRIBE_PARAMETER", Net, "/gain", "number"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", Net, "/gain", "number"));
    ASSERT_TRUE(Settle());
    // Compares the whole list, so a second preparation for b would show as an extra line. b joins
    // the entry that a's request made.
    EXPECT_EQ(subModel->NetworkSubscriptions(), std::vector<std::string>{Net.toStdString() + "|/gain|number"});
    EXPECT_EQ(Observers(Key(Net, "/gain", "number")), 2);
    EXPECT_EQ(EngineRecords(Net), 1);
}

TEST_F(ParamSubscriptionsTest, AConnectionTheServerDoesNotKnowGetsAnEntryTheNextDisconnectRemoves)
{
    ASSERT_TRUE(OnProcessingThread([] {
        // Calls the handler directly, because a connection unknown to the server cannot send a
        // request. This is the state when a client goes away while its subscription is still being
        // handled.
        Handler().RegisterParameterInfo(MessageInfo{"nobody", "PARAMETER"}, {Guid, Guid}, "string", "/gain",
                                        "SUBSCRIBE_PARAMETER");
        // An empty connection id attaches nothing and keeps nothing.
        Handler().RegisterParameterInfo(MessageInfo{"", "PARAMETER"}, {Guid, Guid}, "string", "/mute",
                                        "SUBSCRIBE_PARAMETER");
    }));
    EXPECT_TRUE(log.Has("2 Error: Subscription failed: Client connection invalid"));
    // The entry is the one for /gain. The parameter is registered before the missing connection is
    // noticed, so engine record and entry stay with no observer.
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(Observers(Key(Guid, "/gain", "string")), 0);
    EXPECT_EQ(EngineRecords(Guid), 1);
    // a never subscribed anything here; its disconnect sweeps the leftover entry like any other
    // without observers.
    a->socket.close();
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 0u; }));
    EXPECT_EQ(subModel->TotalSubscriptions(), 0);
}

} // namespace

namespace {

// The model client's implementation with real T4 loudspeakers built from the project's files; its
// subscriptions feed the values the models apply.
class ImplSubscriptionModel : public CoreTest::ImplModel {
public:
    bool SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                            const std::string& path, const std::string& formatName) override
    {
        // The interface passes the format by name, the implementation takes a code. A name that
        // gives the same code as "invalid" is refused before the implementation is asked, so it
        // never gets a subscription with an unusable format.
        const std::uint32_t code = Veyra::ParseValueFormat(formatName);
        return code != Veyra::ParseValueFormat("invalid") &&
               impl->SubscribeParameter(guid, handle, callback, path, code);
    }
    bool SubscribeParameters(BulkSubscriptionRequests& requests) override
    {
        return impl->SubscribeParameters(requests);
    }
    bool UnsubscribeParameter(const std::string& guid, const std::string& handle) override
    {
        return impl->UnsubscribeParameter(guid, handle);
    }
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handles,
                               std::vector<std::string>& failed) override
    {
        // Cleared first, so the caller sees the failures of this call alone, even when it hands in
        // a list already in use.
        failed.clear();
        return impl->UnsubscribeParameters(handles, &failed);
    }
};

constexpr const char* Level = "/Audio/User/Gain/Group 3/Actual Level";
const std::string SpeakerA = "3b1f5c2a-0d6e-4f57-9a38-1c2d3e4f5a01";
const std::string SpeakerB = "3b1f5c2a-0d6e-4f57-9a38-1c2d3e4f5a02";

class ParamSubscriptionsOnModels : public ParamSubscriptionsTest {
protected:
    void SetUp() override
    {
        // Calls the base of the parent class and skips the parent's own SetUp, which would install
        // the in-memory model. subModel therefore stays null, and Set, which uses it, must not be
        // called in these tests. TearDown is inherited and still checks for empty tables.
        PushTest::PushServerTest::SetUp();
        Handler();
        auto owned = std::make_unique<ImplSubscriptionModel>();
        real = owned.get();
        model = owned.get();
        Server().SetModelInterface(std::move(owned));
        // The models' storage goes under the test's temporary directory, so a run leaves nothing
        // in the real storage place.
        real->SetModelStorageRoot((temp / "storage").string());
        const std::string files = std::string(MALVENT_RESOURCES_DIR) + "/DefinitionFiles/";
        std::vector<std::string> classes;
        for (const char* file :
             {"QuentaInterfaceDefinitionFiles/QuentaConfiguration.xml",
              "QuentaInterfaceDefinitionFiles/QuentaPresets.xml", "OdalinDefinitionFiles/OdalinGroupEQ.xml",
              "OdalinDefinitionFiles/OdalinDelay.xml", "OdalinDefinitionFiles/OdalinGain.xml",
              "OdalinDefinitionFiles/OdalinAudio.xml", "OdalinDefinitionFiles/OdalinSpeaker.xml",
              "OdalinDefinitionFiles/OdalinSystem.xml", "OdalinDefinitionFiles/OdalinLoudspeaker.xml"})
            classes.push_back(files + file);
        std::vector<std::string> failed;
        ASSERT_TRUE(real->AddSimulatedDevice({{"SPK-A", SpeakerA}, {"SPK-B", SpeakerB}},
                                             files + "OdalinDesignFiles/OdalinDesign_T4.xml", classes, {}, {}, failed));
        // Taken before any client connects. Adding a device already makes subscriptions of the
        // model client's own, and these counts are what ModelSubscriptions takes off later.
        ownA = real->engine.CountSubscriptions(SpeakerA);
        ownB = real->engine.CountSubscriptions(SpeakerB);
        ASSERT_TRUE(StartServer());
        ASSERT_NO_FATAL_FAILURE(ConnectTwoClients());
    }
    // The model client's subscriptions of the device beyond its own (the device record follows
    // some of its values).
    std::size_t ModelSubscriptions(const std::string& guid)
    {
        // Relies on the device's own subscriptions staying the same during the test. Any GUID
        // other than SpeakerA is treated as SpeakerB.
        return real->engine.CountSubscriptions(guid) - (guid == SpeakerA ? ownA : ownB);
    }

    ImplSubscriptionModel* real = nullptr;
    std::size_t ownA = 0, ownB = 0;
};

TEST_F(ParamSubscriptionsOnModels, SetsOnARealModelReachEverySubscriberInItsFormat)
{
    const QString guidA = QString::fromStdString(SpeakerA), guidB = QString::fromStdString(SpeakerB);
    Send(*a, Single("SUBSCRIBE_PARAMETER", guidA, Level, "number"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", guidA, Level, "number"));
    Send(*b, Single("SUBSCRIBE_PARAMETER", guidA, Level, "string"));
    Send(*a, Bulk("SUBSCRIBE_PARAMETERS", {{guidB, Level}, {QString::fromStdString(Unknown.toStdString()), Level}},
                  "number"));
    ASSERT_TRUE(Settle());
    // The number form of A, shared by both connections, the text form of A for b, and the number
    // form of B for a. The unknown device in the bulk request adds none.
    EXPECT_EQ(Entries(), 3u);
    EXPECT_EQ(ModelSubscriptions(SpeakerA), 2u); // one per format
    EXPECT_EQ(ModelSubscriptions(SpeakerB), 1u);

    QJsonObject set = Single("SET_PARAMETER", guidA, Level, "number");
    set.insert("value", -4.5);
    Send(*a, set);
    // Searches all pushes and not just the newest, since a real model may send further values
    // after the one expected.
    const auto has = [](const TestClient& client, const QString& format, const QJsonValue& value) {
        for (const auto& [f, v] : Values(client, Level))
            if (f == format && v == value)
                return true;
        return false;
    };
    ASSERT_TRUE(WaitForQt([&] { return has(*a, "number", -4.5) && has(*b, "number", -4.5); }));
    // Compares the start of the text, because the text form may go on after the digits.
    ASSERT_TRUE(WaitForQt([&] {
        for (const auto& [f, v] : Values(*b, Level))
            if (f == "string" && v.toString().startsWith("-4.5"))
                return true;
        return false;
    }));
    for (const auto& [format, value] : Values(*a, Level))
        EXPECT_EQ(format, "number"); // a never subscribed the text form

    // The device's own change goes out the same way.
    ASSERT_TRUE(real->SetParameter(SpeakerB, Level, "-2", "number"));
    ASSERT_TRUE(WaitForQt([&] { return has(*a, "number", -2.0); }));

    a->socket.close();
    // The number form of A survives because b observes it too. Only B's entry was a's alone, and
    // its subscription disappears from the model with it.
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 2u; }));
    EXPECT_EQ(ModelSubscriptions(SpeakerA), 2u);
    EXPECT_EQ(ModelSubscriptions(SpeakerB), 0u);
    b->socket.close();
    ASSERT_TRUE(WaitForQt([&] { return Entries() == 0u; }));
    // Zero beyond the device's own subscriptions: the last disconnect took away what the clients
    // had added and left the rest in place.
    EXPECT_EQ(ModelSubscriptions(SpeakerA), 0u);
}

} // namespace
