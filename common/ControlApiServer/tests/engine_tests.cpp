// The parameter subscription engine: one subscription per key at the source or the model client,
// values fanned out to every listener, late joiners, failures, bulk forms, bus events.
#include "parameterfixtures.h"

#include "modelcontract/formats/valueformats.h"
#include "parameters/parameterkeys.h"
#include "parameters/parametersubscriptionengine.h"

#include <QJsonArray>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using namespace ParameterTest;

namespace {

class EngineTest : public ParameterFixture {
protected:
    int Records(const std::string& guid) { return Engine().RecordCount(Q(guid)); }
};

TEST_F(EngineTest, TwoListenersOfOneKeyShareOneModelSubscription)
{
    RecordingListener first(device, "/gain", "number"), second(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&first));
    ASSERT_TRUE(Engine().AddSubscription(&second));
    EXPECT_EQ(model->subscribeCalls, 1);
    EXPECT_EQ(model->SubscriptionCount(device), 1);
    EXPECT_EQ(Records(device), 1);

    model->SetParameter(device, "/gain", "-6", "number");
    EXPECT_EQ(first.Values().back(), "-6.000000");
    EXPECT_EQ(second.Values().back(), "-6.000000");

    ASSERT_TRUE(Engine().RemoveSubscription(&first));
    EXPECT_EQ(model->unsubscribeCalls, 0);
    model->SetParameter(device, "/gain", "-7", "number");
    EXPECT_EQ(first.Values().back(), "-6.000000"); // gone
    EXPECT_EQ(second.Values().back(), "-7.000000");

    ASSERT_TRUE(Engine().RemoveSubscription(&second));
    EXPECT_EQ(model->unsubscribeCalls, 1);
    EXPECT_EQ(model->SubscriptionCount(device), 0);
    EXPECT_EQ(Records(device), 0);
}

// Two engines over one model client (the server's and a service's own) each hold a record of the
// same key: their handles differ, so that one letting go leaves the other's subscription fed.
TEST_F(EngineTest, RecordsOfTwoEnginesOverOneModelKeepTheirOwnHandles)
{
    ParameterSubscriptionEngine other{ParameterSourceRegistry::GetInstance(), slot, ControlApiServer::GetInstance(),
                                      InternalEventBus::GetInstance()};
    RecordingListener here(device, "/gain", "number"), there(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&here));
    ASSERT_TRUE(other.AddSubscription(&there));
    EXPECT_EQ(model->SubscriptionCount(device), 2);
    const auto mine = Engine().FindRecord(Q(device), here.GetIdentifier().key);
    const auto theirs = other.FindRecord(Q(device), there.GetIdentifier().key);
    ASSERT_TRUE(mine && theirs);
    EXPECT_NE(mine->GetHandle(), theirs->GetHandle());

    ASSERT_TRUE(other.RemoveSubscription(&there));
    EXPECT_EQ(model->SubscriptionCount(device), 1);
    const std::size_t seen = there.values.size();
    model->SetParameter(device, "/gain", "-6", "number");
    EXPECT_EQ(here.Values().back(), "-6.000000");
    EXPECT_EQ(there.values.size(), seen);
    ASSERT_TRUE(Engine().RemoveSubscription(&here));
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

// Many records of one device at the model client, each under its own handle: dropping them in
// any order leaves exactly the rest subscribed and fed.
TEST_F(EngineTest, EachRecordOfADeviceIsUnsubscribedUnderItsOwnHandle)
{
    const std::vector<std::string> paths = {"/gain", "/mute", "/name"};
    std::vector<std::unique_ptr<RecordingListener>> listeners;
    for (const std::string& path : paths)
        for (const char* format : {"number", "string"}) {
            listeners.push_back(std::make_unique<RecordingListener>(device, path, format));
            ASSERT_TRUE(Engine().AddSubscription(listeners.back().get()));
        }
    std::vector<QString> handles;
    for (const auto& listener : listeners)
        handles.push_back(Engine().FindRecord(Q(device), listener->GetIdentifier().key)->GetHandle());
    std::sort(handles.begin(), handles.end());
    EXPECT_EQ(std::adjacent_find(handles.begin(), handles.end()), handles.end());

    // The gain's records go first, then the name's: the mute's stay served throughout.
    for (const std::size_t gone : {std::size_t(1), std::size_t(0), std::size_t(5), std::size_t(4)})
        ASSERT_TRUE(Engine().RemoveSubscription(listeners[gone].get()));
    EXPECT_EQ(model->SubscriptionCount(device), 2);
    EXPECT_EQ(Records(device), 2);
    model->SetParameter(device, "/mute", "on", "string");
    EXPECT_EQ(listeners[3]->Values().back(), "on");
    ASSERT_TRUE(Engine().RemoveSubscription(listeners[2].get()));
    ASSERT_TRUE(Engine().RemoveSubscription(listeners[3].get()));
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

TEST_F(EngineTest, TwoListenersOfOneKeyShareOneSourceSubscription)
{
    RecordingListener first(FakeSourceId, "/venue/gain", "number"), second(FakeSourceId, "/venue/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&first));
    ASSERT_TRUE(Engine().AddSubscription(&second));
    ASSERT_EQ(Source().Count("sub"), 1);
    EXPECT_EQ(Source().calls[0].deviceId, FakeSourceId);
    EXPECT_EQ(Source().calls[0].format, ValueFormat::Number);
    EXPECT_EQ(model->subscribeCalls, 0);

    Source().Change("/venue/gain", ValueFormat::Number, "2.000000");
    EXPECT_EQ(first.Values(), std::vector<std::string>{"2.000000"});
    EXPECT_EQ(second.Values(), std::vector<std::string>{"2.000000"});

    ASSERT_TRUE(Engine().RemoveSubscription(&second));
    EXPECT_EQ(Source().Count("unsub"), 0);
    ASSERT_TRUE(Engine().RemoveSubscription(&first));
    EXPECT_EQ(Source().Count("unsub"), 1);
    EXPECT_EQ(model->unsubscribeCalls, 0); // the source took it
    EXPECT_EQ(Records(FakeSourceId), 0);
}

TEST_F(EngineTest, ALateJoinerGetsTheLastValueInsideAddSubscription)
{
    RecordingListener early(device, "/mute", "string");
    ASSERT_TRUE(Engine().AddSubscription(&early));
    // The model delivers the current value at once on subscription.
    EXPECT_EQ(early.Values(), std::vector<std::string>{"off"});
    model->SetParameter(device, "/mute", "on", "string");

    RecordingListener late(device, "/mute", "string");
    late.onChange = [&] { EXPECT_EQ(late.values.size(), 1u); };
    ASSERT_TRUE(Engine().AddSubscription(&late));
    ASSERT_EQ(late.values.size(), 1u); // delivered before AddSubscription returned
    EXPECT_EQ(late.values[0], (std::pair<std::string, std::string>{"/mute", "on"}));
    EXPECT_EQ(model->subscribeCalls, 1);

    // A source record without a value yet gives a new listener nothing until the first value.
    RecordingListener quiet(FakeSourceId, "/venue/name", "string");
    ASSERT_TRUE(Engine().AddSubscription(&quiet));
    EXPECT_TRUE(quiet.values.empty());
    Source().Change("/venue/name", ValueFormat::String, "Hall");
    EXPECT_EQ(quiet.Values(), std::vector<std::string>{"Hall"});

    for (ParameterListener* listener : std::initializer_list<ParameterListener*>{&early, &late, &quiet})
        EXPECT_TRUE(Engine().RemoveSubscription(listener));
}

TEST_F(EngineTest, OnePathInTwoFormatsIsTwoRecordsAndTwoSubscriptions)
{
    RecordingListener number(device, "/gain", "number"), text(device, "/gain", "string");
    ASSERT_TRUE(Engine().AddSubscription(&number));
    ASSERT_TRUE(Engine().AddSubscription(&text));
    EXPECT_EQ(Records(device), 2);
    EXPECT_EQ(model->SubscriptionCount(device), 2);
    model->SetParameter(device, "/gain", "1", "number");
    EXPECT_EQ(number.Values().back(), "1.000000");
    EXPECT_EQ(text.Values().back(), "1");
    EXPECT_TRUE(Engine().RemoveSubscription(&number));
    EXPECT_TRUE(Engine().RemoveSubscription(&text));
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

TEST_F(EngineTest, AFailedSubscriptionLeavesNothingBehind)
{
    // The model client refuses an unknown format; a source refuses; either throws.
    RecordingListener refusedByModel(device, "/gain", "percent");
    EXPECT_FALSE(Engine().AddSubscription(&refusedByModel));
    EXPECT_EQ(Records(device), 0);

    Source().refuseSubscribe = true;
    RecordingListener refusedBySource(FakeSourceId, "/venue/gain", "number");
    EXPECT_FALSE(Engine().AddSubscription(&refusedBySource));
    EXPECT_EQ(Records(FakeSourceId), 0);

    Source().refuseSubscribe = false;
    Source().throwOnSubscribe = true;
    EXPECT_THROW(Engine().AddSubscription(&refusedBySource), std::runtime_error);
    EXPECT_EQ(Records(FakeSourceId), 0);

    model->throwOnSubscribe = true;
    RecordingListener thrown(device, "/gain", "number");
    EXPECT_THROW(Engine().AddSubscription(&thrown), std::runtime_error);
    EXPECT_EQ(Records(device), 0);

    // The same key subscribes afresh afterwards.
    model->throwOnSubscribe = false;
    ASSERT_TRUE(Engine().AddSubscription(&thrown));
    EXPECT_EQ(thrown.Values(), std::vector<std::string>{"-3.500000"});
    EXPECT_TRUE(Engine().RemoveSubscription(&thrown));
}

TEST_F(EngineTest, RemovingAListenerThatWasNeverAddedChangesNothing)
{
    RecordingListener member(device, "/gain", "number"), stranger(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&member));
    EXPECT_TRUE(Engine().RemoveSubscription(&stranger));
    RecordingListener elsewhere(device, "/none", "number");
    EXPECT_TRUE(Engine().RemoveSubscription(&elsewhere));
    EXPECT_EQ(Records(device), 1);
    EXPECT_EQ(model->unsubscribeCalls, 0);
    model->SetParameter(device, "/gain", "0", "number");
    EXPECT_EQ(member.Values().back(), "0.000000");
    EXPECT_TRUE(Engine().RemoveSubscription(&member));
}

TEST_F(EngineTest, AFailedFinalUnsubscribeKeepsTheRecordForTheNextListener)
{
    // A GUID the model client neither simulates nor discovered: subscribing is accepted, but there
    // is nothing to unsubscribe.
    const std::string unknown = NewGuid();
    RecordingListener first(unknown, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&first));
    EXPECT_FALSE(Engine().RemoveSubscription(&first));
    ASSERT_EQ(Records(unknown), 1);
    EXPECT_EQ(Engine().FindRecord(Q(unknown), first.GetIdentifier().key)->ListenerCount(), 0);

    RecordingListener next(unknown, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&next));
    EXPECT_EQ(model->subscribeCalls, 1); // reused, not subscribed again
    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(unknown)));
    EXPECT_EQ(Records(unknown), 0);
}

TEST_F(EngineTest, BulkSubscriptionReportsTheUnknownDeviceAndSubscribesTheRest)
{
    const std::string unknown = NewGuid();
    RecordingListener gain(device, "/gain", "number"), mute(device, "/mute", "string");
    RecordingListener lost(unknown, "/gain", "number");
    RecordingListener venue(FakeSourceId, "/venue/gain", "number");
    QJsonArray errors;
    ASSERT_TRUE(Engine().SubscribeParameters({&gain, &lost, &mute, &venue}, errors));
    EXPECT_EQ(model->bulkSubscribeCalls, 1);
    EXPECT_EQ(model->subscribeCalls, 0);
    EXPECT_EQ(Source().Count("sub"), 1); // sources one by one

    ASSERT_EQ(errors.size(), 1);
    const QJsonObject error = errors[0].toObject();
    EXPECT_EQ(error.value("guid").toString(), Q(unknown));
    EXPECT_EQ(error.value("path").toString(), "/gain");
    EXPECT_EQ(error.value("format").toString(), "number");
    EXPECT_EQ(
        error.value("message").toString(),
        Q("Error occurred while subscribing parameters, VeyraClient failed to subscribe to " + unknown + ", /gain"));
    EXPECT_TRUE(log.Has("2 Error occurred while subscribing parameters"));
    EXPECT_EQ(gain.Values(), std::vector<std::string>{"-3.500000"});
    EXPECT_EQ(mute.Values(), std::vector<std::string>{"off"});
    EXPECT_EQ(Records(unknown), 1); // kept: the caller keeps its listener

    // Listeners whose records exist already call nothing.
    RecordingListener again(device, "/gain", "number");
    QJsonArray none;
    ASSERT_TRUE(Engine().SubscribeParameters({&again}, none));
    EXPECT_TRUE(none.isEmpty());
    EXPECT_EQ(model->bulkSubscribeCalls, 1);
    EXPECT_EQ(again.Values(), std::vector<std::string>{"-3.500000"});

    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(unknown)));
}

TEST_F(EngineTest, ABulkCallThatFailsOrThrowsIsReportedAsSpecified)
{
    RecordingListener gain(device, "/gain", "number");
    QJsonArray errors;
    model->failBulkSubscribe = true;
    EXPECT_FALSE(Engine().SubscribeParameters({&gain}, errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_TRUE(log.Has("0 ParamSubEng SubParams Veyra bulk sub failed"));
    EXPECT_EQ(Records(device), 1); // the listener stays filed

    model->failBulkSubscribe = false;
    model->throwOnSubscribe = true;
    RecordingListener mute(device, "/mute", "string");
    EXPECT_TRUE(Engine().SubscribeParameters({&mute}, errors));
    EXPECT_TRUE(log.Has("0 ParamSubEng SubParams caught exception: model bulk subscribe failed"));
    // Taken as a result: the request the model never flagged is an error entry.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toObject().value("path").toString(), "/mute");
}

TEST_F(EngineTest, BulkRemovalReportsEveryHandleWhenTheModelClientFails)
{
    RecordingListener gainA(device, "/gain", "number"), gainB(device, "/gain", "number");
    RecordingListener mute(device, "/mute", "string");
    ASSERT_TRUE(Engine().AddSubscription(&gainA));
    ASSERT_TRUE(Engine().AddSubscription(&gainB));
    ASSERT_TRUE(Engine().AddSubscription(&mute));

    model->failBulkUnsubscribe = true;
    std::vector<QString> removed;
    QJsonArray errors;
    // gainA is not the last of its record: reported removed; mute's handle fails.
    EXPECT_TRUE(Engine().RemoveSubscriptions({&gainA, &mute}, removed, errors));
    EXPECT_EQ(removed, std::vector<QString>{gainA.GetIdentifier().key});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toObject(), (QJsonObject{{"guid", Q(device)}, {"path", "/mute"}, {"format", "string"}}));
    EXPECT_EQ(Records(device), 2);

    // Nothing removable at all: false.
    removed.clear();
    errors = QJsonArray();
    EXPECT_FALSE(Engine().RemoveSubscriptions({&mute}, removed, errors));
    EXPECT_EQ(errors.size(), 1);

    model->failBulkUnsubscribe = false;
    removed.clear();
    errors = QJsonArray();
    EXPECT_TRUE(Engine().RemoveSubscriptions({&gainB, &mute}, removed, errors));
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(removed.size(), 2u);
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 0);
    EXPECT_EQ(model->unsubscribeCalls, 0);
}

// A caller that does not read the failures gets no entries built, and the records end as for one
// that does: the failed handle's record kept, the others gone.
TEST_F(EngineTest, BulkRemovalWithoutAnErrorListEndsAsWithOne)
{
    for (const bool failing : {true, false}) {
        SCOPED_TRACE(failing ? "model client fails" : "model client removes");
        RecordingListener gainA(device, "/gain", "number"), gainB(device, "/gain", "number");
        RecordingListener mute(device, "/mute", "string");
        ASSERT_TRUE(Engine().AddSubscription(&gainA));
        ASSERT_TRUE(Engine().AddSubscription(&gainB));
        ASSERT_TRUE(Engine().AddSubscription(&mute));
        model->failBulkUnsubscribe = failing;
        std::vector<QString> removed;
        EXPECT_TRUE(Engine().RemoveSubscriptions({&gainA, &mute}, removed, nullptr));
        std::vector<QString> expected;
        expected.push_back(gainA.GetIdentifier().key);
        if (!failing)
            expected.push_back(mute.GetIdentifier().key);
        EXPECT_EQ(removed, expected);
        EXPECT_EQ(Records(device), failing ? 2 : 1);

        model->failBulkUnsubscribe = false;
        removed.clear();
        QJsonArray errors;
        Engine().RemoveSubscriptions({&gainB, &mute}, removed, errors);
        EXPECT_TRUE(errors.isEmpty());
        EXPECT_EQ(Records(device), 0);
        EXPECT_EQ(model->SubscriptionCount(device), 0);
    }
}

TEST_F(EngineTest, BulkRemovalReportsTheHandlesTheModelClientCouldNotRemove)
{
    const std::string unknown = NewGuid();
    RecordingListener gain(device, "/gain", "number"), stray(unknown, "/gain", "number");
    RecordingListener venue(FakeSourceId, "/venue/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&gain));
    ASSERT_TRUE(Engine().AddSubscription(&stray)); // never held by the model client
    ASSERT_TRUE(Engine().AddSubscription(&venue));
    Source().refuseUnsubscribe = true;

    // The model client removes the gain's handle, fails the stray one and answers false.
    std::vector<QString> removed;
    QJsonArray errors;
    EXPECT_TRUE(Engine().RemoveSubscriptions({&gain, &stray, &venue}, removed, errors));
    EXPECT_EQ(removed, std::vector<QString>{gain.GetIdentifier().key});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0].toObject(), (QJsonObject{{"guid", Q(unknown)}, {"path", "/gain"}, {"format", "number"}}));
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(Records(unknown), 1);      // kept after the failure
    EXPECT_EQ(Records(FakeSourceId), 1); // the refusing source keeps it, unreported

    // A new listener of the gain subscribes afresh and is fed.
    RecordingListener again(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&again));
    model->SetParameter(device, "/gain", "2", "number");
    EXPECT_EQ(again.Values().back(), "2.000000");
    EXPECT_TRUE(Engine().RemoveSubscription(&again));
    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(unknown)));
}

// Dropping listeners together ends where removing them one by one ends: the same listeners
// failed, the same records left (with the same listener counts), the same subscriptions at the
// model client; only the model client's unsubscribes come in one call. Dropped in two calls inside
// an unsubscribe batch, they end there too, the model client asked once, when the batch ends.
TEST_F(EngineTest, DroppingListenersTogetherEndsAsRemovingThemOneByOne)
{
    const std::string unknown = NewGuid(); // never held by the model client: its unsubscribe fails
    struct Spec {
        char where; // 'd' the device, 'u' the unknown GUID, 's' the source
        const char* path;
        const char* format;
        bool subscribed; // false: a stray listener of the key, never added
    };
    struct Case {
        const char* name;
        std::vector<Spec> listeners;
        std::vector<int> dropped; // indices into listeners, in the order handed over
        bool sourceRefuses;
    };
    const std::vector<Case> cases = {
        {"every record emptied",
         {{'d', "/gain", "number", true}, {'d', "/mute", "string", true}, {'d', "/name", "string", true}},
         {0, 1, 2},
         false},
        {"a shared record kept, an unknown device failing",
         {{'d', "/gain", "number", true}, {'d', "/gain", "number", true}, {'u', "/gain", "number", true}},
         {0, 2},
         false},
        {"a refusing source falls back to the model client",
         {{'s', "/venue/gain", "number", true}, {'d', "/gain", "number", true}},
         {0, 1},
         true},
        {"a taking source and two formats of a path",
         {{'s', "/venue/gain", "number", true}, {'d', "/gain", "number", true}, {'d', "/gain", "string", true}},
         {1, 0, 2},
         false},
        {"a listener named twice and a stray one",
         {{'d', "/gain", "number", true}, {'d', "/gain", "number", false}, {'u', "/mute", "string", true}},
         {0, 0, 1, 2, 2},
         false},
    };
    const auto guidOf = [&](char where) {
        return where == 'd' ? device : where == 'u' ? unknown : std::string(FakeSourceId);
    };
    struct End {
        std::vector<int> failed;
        std::vector<int> records;   // per GUID: device, unknown, source
        std::vector<int> listeners; // per listener: its key's record's count, -1 without one
        int modelSubscriptions = 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        End ends[3];
        for (const int way : {0, 1, 2}) { // one by one, together, together in a batch
            const bool together = way == 1;
            ParameterSubscriptionEngine local(ParameterSourceRegistry::GetInstance(), slot,
                                              ControlApiServer::GetInstance(), InternalEventBus::GetInstance());
            Source().Reset();
            Source().refuseUnsubscribe = c.sourceRefuses;
            std::vector<std::unique_ptr<RecordingListener>> listeners;
            for (const Spec& spec : c.listeners) {
                listeners.push_back(std::make_unique<RecordingListener>(guidOf(spec.where), spec.path, spec.format));
                if (spec.subscribed) {
                    ASSERT_TRUE(local.AddSubscription(listeners.back().get()));
                }
            }
            const int singleCalls = model->unsubscribeCalls;
            const int bulkCalls = model->bulkUnsubscribeCalls;
            End& end = ends[way];
            if (way == 2) {
                const int modelSubscriptions = model->SubscriptionCount(device);
                {
                    ParameterSubscriptionEngine::UnsubscribeBatch batch(local);
                    const std::size_t half = c.dropped.size() / 2;
                    for (const auto& [from, to] : {std::pair{std::size_t{0}, half}, {half, c.dropped.size()}}) {
                        std::vector<ParameterListener*> handed, failed;
                        for (std::size_t i = from; i < to; ++i)
                            handed.push_back(listeners[c.dropped[i]].get());
                        local.DropSubscriptions(handed, failed);
                        EXPECT_TRUE(failed.empty());
                    }
                    EXPECT_EQ(model->bulkUnsubscribeCalls, bulkCalls);
                    EXPECT_EQ(model->SubscriptionCount(device), modelSubscriptions);
                }
                EXPECT_LE(model->bulkUnsubscribeCalls, bulkCalls + 1);
                EXPECT_EQ(model->unsubscribeCalls, singleCalls);
            } else if (together) {
                std::vector<ParameterListener*> handed, failed;
                for (int i : c.dropped)
                    handed.push_back(listeners[i].get());
                local.DropSubscriptions(handed, failed);
                for (const ParameterListener* listener : failed)
                    for (std::size_t i = 0; i < listeners.size(); ++i)
                        if (listeners[i].get() == listener)
                            end.failed.push_back(static_cast<int>(i));
                EXPECT_EQ(model->unsubscribeCalls, singleCalls);
            } else {
                for (int i : c.dropped)
                    if (!local.RemoveSubscription(listeners[i].get()))
                        end.failed.push_back(i);
            }
            for (const std::string& guid : {device, unknown, std::string(FakeSourceId)})
                end.records.push_back(local.RecordCount(Q(guid)));
            for (const auto& listener : listeners) {
                const auto record =
                    local.FindRecord(listener->GetIdentifier().deviceGuid, listener->GetIdentifier().key);
                end.listeners.push_back(record ? record->ListenerCount() : -1);
            }
            end.modelSubscriptions = model->SubscriptionCount(device);
            // What is still subscribed leaves with the engine's devices.
            for (const auto& listener : listeners)
                local.RemoveSubscription(listener.get());
            for (const std::string& guid : {device, unknown, std::string(FakeSourceId)})
                InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(guid)));
        }
        EXPECT_EQ(ends[0].failed, ends[1].failed);
        for (const int way : {1, 2}) {
            SCOPED_TRACE(way);
            EXPECT_EQ(ends[0].records, ends[way].records);
            EXPECT_EQ(ends[0].listeners, ends[way].listeners);
            EXPECT_EQ(ends[0].modelSubscriptions, ends[way].modelSubscriptions);
        }
    }
}

// A model client that fails the whole call keeps every record it held, each listener reported.
TEST_F(EngineTest, DroppingListenersWhenTheModelClientFailsKeepsTheirRecords)
{
    RecordingListener gain(device, "/gain", "number"), mute(device, "/mute", "string"), also(device, "/gain", "number");
    for (RecordingListener* listener : {&gain, &mute, &also})
        ASSERT_TRUE(Engine().AddSubscription(listener));
    model->failBulkUnsubscribe = true;
    std::vector<ParameterListener*> failed;
    Engine().DropSubscriptions({&gain, &mute, &also}, failed);
    EXPECT_EQ(failed, (std::vector<ParameterListener*>{&mute, &also}));
    EXPECT_EQ(Records(device), 2);
    EXPECT_EQ(model->SubscriptionCount(device), 2);

    // The next listener of a kept key joins its record, which is still fed.
    model->failBulkUnsubscribe = false;
    RecordingListener next(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&next));
    EXPECT_EQ(model->subscribeCalls, 2);
    model->SetParameter(device, "/gain", "1", "number");
    EXPECT_EQ(next.Values().back(), "1.000000");
    failed.clear();
    Engine().DropSubscriptions({&next, &mute}, failed);
    EXPECT_TRUE(failed.empty());
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

// Inside an unsubscribe batch the listeners leave at once and get no more values, but the model
// client is asked only when the batch ends, once for every record left empty; a record joined
// again meanwhile stays subscribed and fed, one whose unsubscribe fails stays without listeners.
TEST_F(EngineTest, AnUnsubscribeBatchAsksTheModelClientOnceAtItsEnd)
{
    const std::string unknown = NewGuid(); // its unsubscribe fails
    RecordingListener gain(device, "/gain", "number"), mute(device, "/mute", "string");
    RecordingListener name(device, "/name", "string"), stray(unknown, "/gain", "number");
    for (RecordingListener* listener : {&gain, &mute, &name, &stray})
        ASSERT_TRUE(Engine().AddSubscription(listener));
    const int bulkCalls = model->bulkUnsubscribeCalls;
    RecordingListener rejoined(device, "/name", "string");
    {
        ParameterSubscriptionEngine::UnsubscribeBatch outer(Engine());
        std::vector<QString> removed;
        {
            ParameterSubscriptionEngine::UnsubscribeBatch inner(Engine());
            Engine().RemoveSubscriptions({&gain, &stray}, removed, nullptr);
            Engine().RemoveSubscriptions({&mute, &name, &gain}, removed, nullptr);
        }
        EXPECT_TRUE(removed.empty()); // nothing complete yet
        EXPECT_EQ(model->bulkUnsubscribeCalls, bulkCalls);
        EXPECT_EQ(model->SubscriptionCount(device), 3);
        const std::size_t heard = gain.values.size();
        model->SetParameter(device, "/gain", "-1", "number");
        EXPECT_EQ(gain.values.size(), heard); // left at once
        ASSERT_TRUE(Engine().AddSubscription(&rejoined));
        EXPECT_EQ(model->subscribeCalls, 4); // joined the waiting record
    }
    EXPECT_EQ(model->bulkUnsubscribeCalls, bulkCalls + 1);
    EXPECT_EQ(model->SubscriptionCount(device), 1);
    EXPECT_EQ(Records(device), 1);
    EXPECT_EQ(Records(unknown), 1);
    EXPECT_EQ(Engine().FindRecord(Q(unknown), stray.GetIdentifier().key)->ListenerCount(), 0);
    model->SetParameter(device, "/name", "Right", "string");
    EXPECT_EQ(rejoined.Values().back(), "Right");

    // A caller that reads the failures is answered at once, batch or not.
    {
        ParameterSubscriptionEngine::UnsubscribeBatch batch(Engine());
        std::vector<QString> removed;
        QJsonArray errors;
        EXPECT_TRUE(Engine().RemoveSubscriptions({&rejoined}, removed, errors));
        EXPECT_EQ(removed, std::vector<QString>{rejoined.GetIdentifier().key});
        EXPECT_EQ(model->SubscriptionCount(device), 0);
    }
    EXPECT_EQ(Records(device), 0);
    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(unknown)));
}

// The batch's end takes each record it unsubscribed out of its device's table, whether the device
// loses most of its records, a few, or all; the records kept stay subscribed and fed, and a device
// whose unsubscribes fail keeps its records.
TEST_F(EngineTest, AnUnsubscribeBatchTakesOutExactlyTheRecordsItUnsubscribed)
{
    struct Case {
        int parameters, dropped;
    };
    const Case cases[] = {{12, 11}, {12, 1}, {4, 4}, {9, 5}, {17, 2}};
    struct Device {
        std::string guid;
        std::vector<std::unique_ptr<RecordingListener>> listeners;
        int dropped = 0;
    };
    std::vector<Device> devices;
    for (const Case& c : cases) {
        Device& each = devices.emplace_back();
        each.guid = NewGuid();
        each.dropped = c.dropped;
        std::map<std::string, std::string> parameters;
        for (int p = 0; p < c.parameters; ++p)
            parameters.emplace("/p" + std::to_string(p), std::to_string(p));
        model->AddDevice(each.guid, "speaker-" + each.guid.substr(0, 8), parameters);
        for (int p = 0; p < c.parameters; ++p) {
            each.listeners.push_back(
                std::make_unique<RecordingListener>(each.guid, "/p" + std::to_string(p), "string"));
            ASSERT_TRUE(Engine().AddSubscription(each.listeners.back().get()));
        }
    }
    const std::string unknown = NewGuid(); // its unsubscribe fails
    RecordingListener stray(unknown, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&stray));
    {
        ParameterSubscriptionEngine::UnsubscribeBatch batch(Engine());
        // Every other listener of a device first, from the last, then the rest: the order of a
        // device's records in the batch is not the order of its table.
        std::vector<ParameterListener*> leaving{&stray};
        for (Device& each : devices) {
            std::vector<ParameterListener*> mine;
            for (int p = static_cast<int>(each.listeners.size()) - 1; p >= 0; p -= 2)
                mine.push_back(each.listeners[p].get());
            for (int p = static_cast<int>(each.listeners.size()) - 2; p >= 0; p -= 2)
                mine.push_back(each.listeners[p].get());
            leaving.insert(leaving.end(), mine.begin(), mine.begin() + each.dropped);
        }
        std::vector<ParameterListener*> failed;
        Engine().DropSubscriptions(leaving, failed);
        EXPECT_TRUE(failed.empty());
    }
    EXPECT_EQ(Records(unknown), 1);
    for (Device& each : devices) {
        const int kept = static_cast<int>(each.listeners.size()) - each.dropped;
        EXPECT_EQ(Records(each.guid), kept) << each.listeners.size() << " less " << each.dropped;
        EXPECT_EQ(model->SubscriptionCount(each.guid), kept);
        for (const auto& listener : each.listeners) {
            const std::string path = listener->GetIdentifier().path.toStdString();
            const bool subscribed = Engine().FindRecord(Q(each.guid), listener->GetIdentifier().key) != nullptr;
            const std::size_t heard = listener->values.size();
            model->SetParameter(each.guid, path, "changed", "string");
            EXPECT_EQ(listener->values.size(), heard + (subscribed ? 1 : 0)) << path;
        }
        // The rest leave one by one; each device's table empties and goes.
        for (const auto& listener : each.listeners) {
            if (Engine().FindRecord(Q(each.guid), listener->GetIdentifier().key)) {
                ASSERT_TRUE(Engine().RemoveSubscription(listener.get()));
            }
        }
        EXPECT_EQ(Records(each.guid), 0);
        EXPECT_EQ(model->SubscriptionCount(each.guid), 0);
    }
    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(unknown)));
    for (const Device& each : devices)
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(each.guid)));
}

// Inside a subscribe batch the listeners join their records at once and the model client is asked
// for the new ones when the batch ends, in one call; a removal meanwhile hands over what waits
// first, and a caller that reads the failures is answered at once.
TEST_F(EngineTest, ASubscribeBatchAsksTheModelClientOnceAtItsEnd)
{
    RecordingListener gain(device, "/gain", "number"), alsoGain(device, "/gain", "number");
    RecordingListener mute(device, "/mute", "string"), name(device, "/name", "string");
    const int bulkCalls = model->bulkSubscribeCalls;
    {
        ParameterSubscriptionEngine::SubscribeBatch outer(Engine());
        {
            ParameterSubscriptionEngine::SubscribeBatch inner(Engine());
            EXPECT_TRUE(Engine().SubscribeParameters({&gain, &mute}, nullptr));
            EXPECT_TRUE(Engine().SubscribeParameters({&alsoGain}, nullptr));
        }
        EXPECT_EQ(model->bulkSubscribeCalls, bulkCalls);
        EXPECT_EQ(model->SubscriptionCount(device), 0);
        EXPECT_EQ(Records(device), 2);
        EXPECT_EQ(Engine().FindRecord(Q(device), gain.GetIdentifier().key)->ListenerCount(), 2);
        QJsonArray errors;
        EXPECT_TRUE(Engine().SubscribeParameters({&name}, errors));
        EXPECT_EQ(model->bulkSubscribeCalls, bulkCalls + 1);
        EXPECT_EQ(model->SubscriptionCount(device), 1);
    }
    EXPECT_EQ(model->bulkSubscribeCalls, bulkCalls + 2);
    EXPECT_EQ(model->SubscriptionCount(device), 3);
    model->SetParameter(device, "/gain", "-2", "number");
    EXPECT_EQ(gain.Values().back(), "-2.000000");
    EXPECT_EQ(alsoGain.Values().back(), "-2.000000");

    // Removed inside a batch: subscribed first, then let go of.
    RecordingListener level(device, "/gain", "string");
    {
        ParameterSubscriptionEngine::SubscribeBatch batch(Engine());
        EXPECT_TRUE(Engine().SubscribeParameters({&level}, nullptr));
        EXPECT_EQ(model->SubscriptionCount(device), 3);
        EXPECT_TRUE(Engine().RemoveSubscription(&level));
        EXPECT_EQ(model->SubscriptionCount(device), 3);
        EXPECT_EQ(model->bulkSubscribeCalls, bulkCalls + 3);
    }
    EXPECT_EQ(model->bulkSubscribeCalls, bulkCalls + 3);
    for (RecordingListener* listener : {&gain, &alsoGain, &mute, &name})
        EXPECT_TRUE(Engine().RemoveSubscription(listener));
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

TEST_F(EngineTest, DeviceAndParameterDeletionsDropTheirRecords)
{
    RecordingListener gain(device, "/gain", "number"), mute(device, "/mute", "string");
    RecordingAttributeListener attributes(device, "/gain");
    ASSERT_TRUE(Engine().AddSubscription(&gain));
    ASSERT_TRUE(Engine().AddSubscription(&mute));
    ASSERT_TRUE(Engine().AddAttributeSubscription(&attributes));

    // A parameter deletion names the key exactly: another format of the path stays.
    InternalEventBus::GetInstance().Publish(
        ParameterDeletedEvent(ParameterIdentifier(Q(device), Q(device), "/gain", "string")));
    EXPECT_EQ(Records(device), 2);
    EXPECT_EQ(Engine().AttributeRecordCount(Q(device)), 0); // the attribute key is device id:path
    InternalEventBus::GetInstance().Publish(
        ParameterDeletedEvent(ParameterIdentifier(Q(device), Q(device), "/gain", "number")));
    EXPECT_EQ(Records(device), 1);

    const int unsubscribes = model->unsubscribeCalls;
    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(device)));
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(model->unsubscribeCalls, unsubscribes); // nobody is called
    EXPECT_TRUE(Engine().RemoveSubscription(&mute));

    // The model client may still call the dropped record's callback: nobody hears it.
    const auto heard = mute.values.size();
    model->SetParameter(device, "/mute", "on", "string");
    EXPECT_EQ(mute.values.size(), heard);
}

TEST_F(EngineTest, AttributesFollowTheSourceAndDevicesWithoutOneSubscribeNothing)
{
    RecordingAttributeListener first(FakeSourceId, "/venue/gain"), second(FakeSourceId, "/venue/gain");
    EXPECT_TRUE(Engine().AddAttributeSubscription(&first));
    EXPECT_TRUE(Engine().AddAttributeSubscription(&second));
    EXPECT_EQ(Source().Count("attrsub"), 1);
    const QJsonObject range{{"min", -60}, {"max", 12}};
    Source().ChangeAttribute("/venue/gain", "range", range);
    ASSERT_EQ(first.reports.size(), 1u);
    EXPECT_EQ(first.reports[0], (std::pair<QString, QJsonObject>{"range", range}));
    EXPECT_EQ(second.reports.size(), 1u);

    EXPECT_TRUE(Engine().RemoveAttributeSubscription(&first));
    Source().refuseAttributeUnsubscribe = true;
    EXPECT_FALSE(Engine().RemoveAttributeSubscription(&second));
    EXPECT_EQ(Engine().AttributeRecordCount(Q(FakeSourceId)), 1);
    Source().refuseAttributeUnsubscribe = false;
    EXPECT_TRUE(Engine().RemoveAttributeSubscription(&second));
    EXPECT_EQ(Engine().AttributeRecordCount(Q(FakeSourceId)), 0);

    RecordingAttributeListener onDevice(device, "/gain");
    EXPECT_TRUE(Engine().AddAttributeSubscription(&onDevice));
    EXPECT_EQ(Engine().AttributeRecordCount(Q(device)), 1);
    EXPECT_EQ(model->subscribeCalls, 0);
    EXPECT_TRUE(Engine().RemoveAttributeSubscription(&onDevice));
    EXPECT_EQ(Engine().AttributeRecordCount(Q(device)), 0);
}

TEST_F(EngineTest, AListenerMayLeaveOrRemoveOthersWhileAValueIsDelivered)
{
    auto leaving = std::make_unique<RecordingListener>(device, "/gain", "number");
    auto removed = std::make_unique<RecordingListener>(device, "/gain", "number");
    RecordingListener staying(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(leaving.get()));
    ASSERT_TRUE(Engine().AddSubscription(removed.get()));
    ASSERT_TRUE(Engine().AddSubscription(&staying));
    // Whichever is told first takes the other two out and destroys them.
    bool done = false;
    const auto takeOut = [&] {
        if (done)
            return;
        done = true;
        Engine().RemoveSubscription(removed.get());
        Engine().RemoveSubscription(leaving.get());
        removed.reset();
        leaving.reset();
    };
    leaving->onChange = takeOut;
    removed->onChange = takeOut;
    staying.onChange = takeOut;
    model->SetParameter(device, "/gain", "4", "number");
    EXPECT_TRUE(done);
    EXPECT_EQ(staying.Values().back(), "4.000000");
    EXPECT_TRUE(Engine().RemoveSubscription(&staying));
    EXPECT_EQ(Records(device), 0);
}

TEST_F(EngineTest, AListenerJoiningDuringADeliveryGetsThatValueOnce)
{
    RecordingListener host(device, "/gain", "number"), guest(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&host));
    host.onChange = [&] {
        if (host.values.size() == 2) {
            EXPECT_TRUE(Engine().AddSubscription(&guest));
        }
    };
    model->SetParameter(device, "/gain", "9", "number");
    EXPECT_EQ(guest.Values(), std::vector<std::string>{"9.000000"});
    // A value set again from inside a delivery supersedes the one being delivered.
    host.onChange = [&] {
        if (host.values.size() == 3)
            model->SetParameter(device, "/gain", "10", "number");
    };
    model->SetParameter(device, "/gain", "8", "number");
    EXPECT_EQ(host.Values(), (std::vector<std::string>{"-3.500000", "9.000000", "8.000000", "10.000000"}));
    // The newer value reached the guest inside; the older one does not come after it.
    EXPECT_EQ(guest.Values(), (std::vector<std::string>{"9.000000", "10.000000"}));
    EXPECT_EQ(Engine().FindRecord(Q(device), host.GetIdentifier().key)->GetIdentifier().spare, "10.000000");
    host.onChange = nullptr;
    EXPECT_TRUE(Engine().RemoveSubscription(&host));
    EXPECT_TRUE(Engine().RemoveSubscription(&guest));
}

// A listener is taken out through the record it joined, wherever the tables have moved it since:
// the tables grow (and rehash) after the listeners joined, listeners leave one by one and in bulk,
// in another order than they came, and each record's last one unsubscribes it.
TEST_F(EngineTest, ListenersLeaveTheirRecordsAfterTheTablesGrew)
{
    std::vector<std::string> devices{device};
    const auto addDevices = [&](int count) {
        for (int i = 0; i < count; ++i) {
            devices.push_back(NewGuid());
            model->AddDevice(devices.back(), "speaker-" + std::to_string(devices.size()),
                             {{"/gain", "0"}, {"/mute", "off"}, {"/name", "Left"}});
        }
    };
    const auto listenersOf = [](const std::string& guid) {
        std::vector<std::unique_ptr<RecordingListener>> made;
        for (const char* path : {"/gain", "/mute", "/name"})
            for (int i = 0; i < 3; ++i)
                made.push_back(std::make_unique<RecordingListener>(guid, path, "string"));
        return made;
    };
    addDevices(3);
    std::vector<std::unique_ptr<RecordingListener>> early;
    for (const std::string& guid : devices)
        for (auto& listener : listenersOf(guid)) {
            ASSERT_TRUE(Engine().AddSubscription(listener.get()));
            early.push_back(std::move(listener));
        }
    // Far more devices and keys than when the first listeners joined.
    addDevices(60);
    std::vector<std::unique_ptr<RecordingListener>> late;
    std::vector<ParameterListener*> bulk;
    for (std::size_t d = 4; d < devices.size(); ++d)
        for (auto& listener : listenersOf(devices[d])) {
            bulk.push_back(listener.get());
            late.push_back(std::move(listener));
        }
    QJsonArray failures;
    ASSERT_TRUE(Engine().SubscribeParameters(bulk, failures));
    ASSERT_TRUE(failures.isEmpty());
    EXPECT_EQ(Records(devices[0]), 3);

    // Of each key's three early listeners the first leaves alone, then the last in bulk.
    for (std::size_t i = 0; i < early.size(); i += 3)
        ASSERT_TRUE(Engine().RemoveSubscription(early[i].get()));
    std::vector<ParameterListener*> leaving;
    for (std::size_t i = 2; i < early.size(); i += 3)
        leaving.push_back(early[i].get());
    std::vector<QString> removedKeys;
    EXPECT_TRUE(Engine().RemoveSubscriptions(leaving, removedKeys, failures));
    EXPECT_EQ(removedKeys.size(), leaving.size());
    EXPECT_EQ(model->unsubscribeCalls, 0);
    EXPECT_EQ(Records(devices[1]), 3);

    // The middle one, moved within its record, still hears its parameter; those gone do not.
    model->SetParameter(devices[1], "/mute", "on", "string");
    for (std::size_t i = 0; i < early.size(); ++i) {
        const auto& listener = *early[i];
        const bool hears = i % 3 == 1 && listener.GetIdentifier().deviceGuid == Q(devices[1]) &&
                           listener.GetIdentifier().path == "/mute";
        EXPECT_EQ(!listener.Values().empty() && listener.Values().back() == "on", hears) << i;
    }

    // The last of each record unsubscribes it: one by one here, in bulk for the late ones, which
    // leave in the reverse of their order.
    for (std::size_t i = 1; i < early.size(); i += 3)
        ASSERT_TRUE(Engine().RemoveSubscription(early[i].get()));
    EXPECT_EQ(model->unsubscribeCalls, static_cast<int>(early.size() / 3));
    std::reverse(bulk.begin(), bulk.end());
    removedKeys.clear();
    EXPECT_TRUE(Engine().RemoveSubscriptions(bulk, removedKeys, failures));
    EXPECT_TRUE(failures.isEmpty());
    EXPECT_EQ(removedKeys.size(), bulk.size());
    for (const std::string& guid : devices) {
        EXPECT_EQ(Records(guid), 0);
        EXPECT_EQ(model->SubscriptionCount(guid), 0);
    }
    // Removing them again changes nothing.
    for (const auto& listener : early)
        EXPECT_TRUE(Engine().RemoveSubscription(listener.get()));
    EXPECT_EQ(model->unsubscribeCalls, static_cast<int>(early.size() / 3));
    for (std::size_t d = 1; d < devices.size(); ++d)
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(devices[d])));
}

// A listener whose record was dropped (its device or parameter deleted) and whose key has a new
// record since leaves that new record alone, whichever way it is removed.
TEST_F(EngineTest, AListenerOfADroppedRecordLeavesTheNewRecordOfItsKeyAlone)
{
    for (const bool bulk : {false, true}) {
        for (const bool wholeDevice : {false, true}) {
            SCOPED_TRACE(std::string(bulk ? "bulk" : "single") + (wholeDevice ? ", device" : ", parameter"));
            RecordingListener old(device, "/gain", "number");
            ASSERT_TRUE(Engine().AddSubscription(&old));
            if (wholeDevice)
                InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(device)));
            else
                InternalEventBus::GetInstance().Publish(ParameterDeletedEvent(old.GetIdentifier()));
            EXPECT_EQ(Records(device), 0);
            // The dropped record's subscription stays with the model client: nobody is called.
            const int held = model->SubscriptionCount(device);

            RecordingListener fresh(device, "/gain", "number");
            ASSERT_TRUE(Engine().AddSubscription(&fresh));
            const int unsubscribes = model->unsubscribeCalls, bulkUnsubscribes = model->bulkUnsubscribeCalls;
            if (bulk) {
                std::vector<QString> removedKeys;
                QJsonArray errors;
                EXPECT_TRUE(Engine().RemoveSubscriptions({&old}, removedKeys, errors));
                EXPECT_EQ(removedKeys, std::vector<QString>{old.GetIdentifier().key});
                EXPECT_TRUE(errors.isEmpty());
            } else {
                EXPECT_TRUE(Engine().RemoveSubscription(&old));
            }
            EXPECT_EQ(model->unsubscribeCalls, unsubscribes);
            EXPECT_EQ(model->bulkUnsubscribeCalls, bulkUnsubscribes);
            EXPECT_EQ(Engine().FindRecord(Q(device), fresh.GetIdentifier().key)->ListenerCount(), 1);

            // The old listener may join again, as a second listener of the new record.
            ASSERT_TRUE(Engine().AddSubscription(&old));
            EXPECT_EQ(Engine().FindRecord(Q(device), fresh.GetIdentifier().key)->ListenerCount(), 2);
            const auto heardBefore = old.values.size();
            model->SetParameter(device, "/gain", "-1", "number");
            EXPECT_EQ(fresh.Values().back(), "-1.000000");
            EXPECT_EQ(old.values.size(), heardBefore + 1);
            ASSERT_TRUE(Engine().RemoveSubscription(&old));
            ASSERT_TRUE(Engine().RemoveSubscription(&fresh));
            EXPECT_EQ(Records(device), 0);
            EXPECT_EQ(model->SubscriptionCount(device), held);
        }
    }
}

// A listener that leaves during a delivery and joins again in it is in the record once.
TEST_F(EngineTest, AListenerLeavingAndJoiningDuringADeliveryIsInTheRecordOnce)
{
    RecordingListener host(device, "/gain", "number"), guest(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&guest));
    ASSERT_TRUE(Engine().AddSubscription(&host));
    host.onChange = [&] {
        host.onChange = nullptr;
        EXPECT_TRUE(Engine().RemoveSubscription(&guest));
        EXPECT_TRUE(Engine().AddSubscription(&guest));
        EXPECT_TRUE(Engine().AddSubscription(&guest));
    };
    model->SetParameter(device, "/gain", "5", "number");
    const auto record = Engine().FindRecord(Q(device), host.GetIdentifier().key);
    EXPECT_EQ(record->ListenerCount(), 2);
    const auto heard = guest.values.size();
    model->SetParameter(device, "/gain", "6", "number");
    EXPECT_EQ(guest.values.size(), heard + 1);
    EXPECT_TRUE(Engine().RemoveSubscription(&guest));
    EXPECT_EQ(record->ListenerCount(), 1);
    EXPECT_TRUE(Engine().RemoveSubscription(&host));
    EXPECT_EQ(Records(device), 0);
}

// A device's records leave by each road of removal, the last one alone after the device's others
// went: the device's table goes with it, a second removal touches nothing, and the key subscribes
// afresh afterwards, the old listener joining the new record like any other.
TEST_F(EngineTest, TheLastRecordOfADeviceLeavesAloneAndItsKeySubscribesAfresh)
{
    enum class Road { One, Bulk, Drop, Abandon };
    const auto remove = [this](Road road, ParameterListener* listener) {
        std::vector<QString> removedKeys;
        QJsonArray errors;
        std::vector<ParameterListener*> failed;
        switch (road) {
        case Road::One:
            return Engine().RemoveSubscription(listener);
        case Road::Bulk:
            Engine().RemoveSubscriptions({listener}, removedKeys, errors);
            return errors.isEmpty() && removedKeys.size() == 1;
        case Road::Drop:
            Engine().DropSubscriptions({listener}, failed);
            return failed.empty();
        case Road::Abandon:
            Engine().AbandonSubscription(listener);
            return true;
        }
        return false;
    };
    for (const Road road : {Road::One, Road::Bulk, Road::Drop, Road::Abandon}) {
        SCOPED_TRACE(static_cast<int>(road));
        RecordingListener gain(device, "/gain", "number"), mute(device, "/mute", "string");
        RecordingListener name(device, "/name", "string");
        for (RecordingListener* listener : {&gain, &mute, &name})
            ASSERT_TRUE(Engine().AddSubscription(listener));
        const int subscribes = model->subscribeCalls;
        EXPECT_TRUE(remove(road, &mute));
        EXPECT_TRUE(remove(road, &name));
        EXPECT_EQ(Records(device), 1);
        EXPECT_EQ(model->SubscriptionCount(device), 1);
        EXPECT_TRUE(remove(road, &gain));
        EXPECT_EQ(Records(device), 0);
        EXPECT_EQ(model->SubscriptionCount(device), 0);
        EXPECT_TRUE(remove(road, &gain));
        const auto heard = mute.values.size();
        model->SetParameter(device, "/mute", "on", "string");
        EXPECT_EQ(mute.values.size(), heard);

        RecordingListener again(device, "/gain", "number");
        ASSERT_TRUE(Engine().AddSubscription(&again));
        ASSERT_TRUE(Engine().AddSubscription(&gain));
        EXPECT_EQ(model->subscribeCalls, subscribes + 1);
        EXPECT_EQ(Records(device), 1);
        EXPECT_EQ(Engine().FindRecord(Q(device), gain.GetIdentifier().key)->ListenerCount(), 2);
        model->SetParameter(device, "/gain", "-9", "number");
        EXPECT_EQ(again.Values().back(), "-9.000000");
        EXPECT_EQ(gain.Values().back(), "-9.000000");
        EXPECT_TRUE(remove(road, &again));
        EXPECT_TRUE(remove(road, &gain));
        EXPECT_EQ(Records(device), 0);
        EXPECT_EQ(model->SubscriptionCount(device), 0);
    }
}

// A record waiting for an unsubscribe batch's end while its device is deleted and followed again:
// the batch releases its handle at the model client and leaves the device's new table, with the
// new record of the same key, alone.
TEST_F(EngineTest, ARecordWaitingWhileItsDeviceIsDeletedAndFollowedAgainLeavesTheNewTableAlone)
{
    RecordingListener gain(device, "/gain", "number"), mute(device, "/mute", "string");
    ASSERT_TRUE(Engine().AddSubscription(&gain));
    ASSERT_TRUE(Engine().AddSubscription(&mute));
    RecordingListener again(device, "/gain", "number"), name(device, "/name", "string");
    {
        ParameterSubscriptionEngine::UnsubscribeBatch batch(Engine());
        std::vector<QString> removedKeys;
        EXPECT_FALSE(Engine().RemoveSubscriptions({&gain}, removedKeys, nullptr));
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(device)));
        EXPECT_EQ(Records(device), 0);
        ASSERT_TRUE(Engine().AddSubscription(&again));
        ASSERT_TRUE(Engine().AddSubscription(&name));
        EXPECT_EQ(Records(device), 2);
        // The deleted device's two records are still held by the model client.
        EXPECT_EQ(model->SubscriptionCount(device), 4);
    }
    EXPECT_EQ(model->SubscriptionCount(device), 3);
    EXPECT_EQ(Records(device), 2);
    const auto record = Engine().FindRecord(Q(device), again.GetIdentifier().key);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->ListenerCount(), 1);
    model->SetParameter(device, "/gain", "2", "number");
    EXPECT_EQ(again.Values().back(), "2.000000");

    EXPECT_TRUE(Engine().RemoveSubscription(&name));
    EXPECT_TRUE(Engine().RemoveSubscription(&again));
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 1); // the deleted record of /mute, never released
    EXPECT_TRUE(Engine().RemoveSubscription(&mute));
    EXPECT_EQ(model->SubscriptionCount(device), 1);
}

// A bulk subscribe that goes from device to device and back, in which a listener told the last
// value on joining ends its device's subscriptions (and so hands over what a batch kept): the
// device's later listeners of the same call are in a table of their own again, and every new
// record is subscribed and fed; at once and inside a subscribe batch.
TEST_F(EngineTest, ABulkSubscribeAcrossManyDevicesOutlivesADeviceEmptiedDuringIt)
{
    std::vector<std::string> devices{device};
    for (int i = 0; i < 11; ++i) {
        devices.push_back(NewGuid());
        model->AddDevice(devices.back(), "speaker-" + std::to_string(i),
                         {{"/gain", "0"}, {"/mute", "off"}, {"/name", "Left"}});
    }
    for (const bool batched : {false, true}) {
        SCOPED_TRACE(batched ? "in a batch" : "at once");
        RecordingListener early(device, "/gain", "number"), joiner(device, "/gain", "number");
        ASSERT_TRUE(Engine().AddSubscription(&early));
        joiner.onChange = [&] {
            joiner.onChange = nullptr;
            EXPECT_TRUE(Engine().RemoveSubscription(&early));
            EXPECT_TRUE(Engine().RemoveSubscription(&joiner));
            EXPECT_EQ(Records(device), 0);
        };
        std::vector<std::unique_ptr<RecordingListener>> listeners;
        std::vector<ParameterListener*> bulk;
        const auto add = [&](const std::string& guid, const char* path, const char* format) {
            listeners.push_back(std::make_unique<RecordingListener>(guid, path, format));
            bulk.push_back(listeners.back().get());
        };
        // A new record of the second device, the joiner, the second device again, then the
        // first, then the rest path by path, and the second device once more.
        add(devices[1], "/mute", "string");
        bulk.push_back(&joiner);
        add(devices[1], "/name", "string");
        add(device, "/mute", "string");
        add(device, "/name", "string");
        for (const char* path : {"/mute", "/name"})
            for (std::size_t d = 2; d < devices.size(); ++d)
                add(devices[d], path, "string");
        add(devices[1], "/gain", "string");
        QJsonArray failures;
        if (batched) {
            ParameterSubscriptionEngine::SubscribeBatch batch(Engine());
            EXPECT_TRUE(Engine().SubscribeParameters(bulk, nullptr));
        } else {
            EXPECT_TRUE(Engine().SubscribeParameters(bulk, failures));
        }
        EXPECT_TRUE(failures.isEmpty());
        EXPECT_EQ(joiner.values.size(), 1u);
        for (const std::string& guid : devices) {
            const int expected = guid == devices[1] ? 3 : 2;
            EXPECT_EQ(Records(guid), expected);
            EXPECT_EQ(model->SubscriptionCount(guid), expected);
        }
        for (const std::string& guid : devices)
            model->SetParameter(guid, "/name", "Right", "string");
        for (const auto& listener : listeners) {
            const bool named = listener->GetIdentifier().path == "/name";
            ASSERT_FALSE(listener->Values().empty()) << listener->GetIdentifier().key.toStdString();
            EXPECT_EQ(listener->Values().back() == "Right", named) << listener->GetIdentifier().key.toStdString();
        }
        std::vector<QString> removedKeys;
        std::vector<ParameterListener*> leaving(listeners.size());
        std::transform(listeners.begin(), listeners.end(), leaving.begin(), [](const auto& l) { return l.get(); });
        EXPECT_TRUE(Engine().RemoveSubscriptions(leaving, removedKeys, failures));
        EXPECT_EQ(removedKeys.size(), leaving.size());
        for (const std::string& guid : devices) {
            EXPECT_EQ(Records(guid), 0);
            EXPECT_EQ(model->SubscriptionCount(guid), 0);
        }
    }
    for (std::size_t d = 1; d < devices.size(); ++d)
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(devices[d])));
}

// A listener told the last value on joining may end the record's subscription there and still
// read what it was told.
TEST_F(EngineTest, AListenerToldTheLastValueOnJoiningMayEndTheSubscription)
{
    struct Ending : RecordingListener {
        using RecordingListener::RecordingListener;
        void OnParameterChanged(const QString& path, const QString& value) override
        {
            if (const auto run = std::exchange(end, nullptr))
                run();
            told.emplace_back(path.toStdString(), value.toStdString());
        }
        std::function<void()> end;
        std::vector<std::pair<std::string, std::string>> told;
    };
    RecordingListener early(device, "/gain", "number");
    ASSERT_TRUE(Engine().AddSubscription(&early));
    Ending late(device, "/gain", "number");
    late.end = [&] {
        EXPECT_TRUE(Engine().RemoveSubscription(&early));
        EXPECT_TRUE(Engine().RemoveSubscription(&late));
    };
    ASSERT_TRUE(Engine().AddSubscription(&late));
    EXPECT_EQ(late.told, (std::vector<std::pair<std::string, std::string>>{{"/gain", "-3.500000"}}));
    EXPECT_EQ(Records(device), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

TEST(ParameterKeysTest, KeysJoinTheirPartsWithColons)
{
    EXPECT_EQ(handler_utils::MakeParameterKey("dev", "/a/b"), "dev:/a/b");
    EXPECT_EQ(handler_utils::MakeAttributeKey("dev", "/a", "number"), "dev:/a:number");
    EXPECT_EQ(handler_utils::MakeAttributeKey("", "/a", ""), ":/a:");
    EXPECT_EQ(ParameterIdentifier("dev", "guid", "/a", "number").key,
              handler_utils::MakeAttributeKey("dev", "/a", "number"));
}

} // namespace
