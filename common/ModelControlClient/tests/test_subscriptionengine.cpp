// The subscription engine: registration per GUID, path and format, removal, meter and sensor path
// sets, delivery of model changes and of published texts.

#include "client_test_support.h"

#include "modelcontract/formats/valueformats.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace Veyra;
using ClientTest::ClientModelTest;
using Calls = std::vector<std::pair<std::string, std::string>>;

constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";

struct Recorder {
    Calls calls;
    veyraClientSubscriptionEngine::Callback callback()
    {
        return [this](std::string path, std::string value) { calls.emplace_back(path, value); };
    }
};

TEST(SubscriptionEngine, PublishReachesTheSubscribersOfThatFormat)
{
    veyraClientSubscriptionEngine engine;
    Recorder number, text, variant;
    engine.Subscribe("G", "a", "/p", Veyra::ValueFormat::Number, number.callback());
    engine.Subscribe("G", "b", "/p", Veyra::ValueFormat::String, text.callback());
    engine.Subscribe("G", "c", "/p", Veyra::ValueFormat::Variant, variant.callback());

    const std::pair<const char*, Recorder*> cases[] = {
        {"Variant", &variant}, {"default", &text}, {"STRING", &text}, {"number", &number}};
    for (const auto& [format, who] : cases) {
        for (Recorder* r : {&number, &text, &variant})
            r->calls.clear();
        engine.Publish("G", "/p", format, "v");
        EXPECT_EQ(who->calls, (Calls{{"/p", "v"}})) << format;
        for (Recorder* r : {&number, &text, &variant})
            if (r != who) {
                EXPECT_TRUE(r->calls.empty()) << format;
            }
    }
    for (Recorder* r : {&number, &text, &variant})
        r->calls.clear();
    engine.Publish("G", "/p", "normalized", "v");
    engine.Publish("G", "/q", "number", "v");
    engine.Publish("H", "/p", "number", "v");
    EXPECT_TRUE(number.calls.empty() && text.calls.empty() && variant.calls.empty());
}

TEST(SubscriptionEngine, AMaskAddsOneSubscriptionPerFormatBit)
{
    veyraClientSubscriptionEngine engine;
    Recorder r;
    EXPECT_TRUE(engine.Subscribe("G", "h", "/p", 0, r.callback()));
    EXPECT_EQ(engine.CountSubscriptions("G"), 0u);
    EXPECT_TRUE(engine.Subscribe("G", "h", "/p", 6 | 0x100, r.callback()));
    EXPECT_EQ(engine.CountSubscriptions("G"), 2u);
    EXPECT_TRUE(engine.Subscribe("G", "h", "/p", 15, r.callback()));
    EXPECT_EQ(engine.CountSubscriptions("G"), 6u);
}

TEST(SubscriptionEngine, UnsubscribeRemovesEveryEntryOfTheHandle)
{
    veyraClientSubscriptionEngine engine;
    Recorder r;
    engine.Subscribe("G", "twice", "/p", Veyra::ValueFormat::Number, r.callback());
    engine.Subscribe("G", "twice", "/p", Veyra::ValueFormat::Number, r.callback());
    engine.Subscribe("G", "other", "/p", Veyra::ValueFormat::Number, r.callback());
    engine.Subscribe("G", "twice", "/q", Veyra::ValueFormat::String, r.callback());
    EXPECT_TRUE(engine.Unsubscribe("G", "twice"));
    EXPECT_EQ(engine.CountSubscriptions("G"), 1u);
    engine.Publish("G", "/p", "number", "1");
    EXPECT_EQ(r.calls.size(), 1u);
    EXPECT_FALSE(engine.Unsubscribe("G", "twice"));
    EXPECT_FALSE(engine.Unsubscribe("None", "twice"));
    EXPECT_TRUE(engine.Unsubscribe("G", "other"));
    EXPECT_EQ(engine.CountSubscriptions("G"), 0u);
    EXPECT_FALSE(engine.Unsubscribe("G", "other"));
}

TEST(SubscriptionEngine, MeterAndSensorSetsFollowTheirPathsSubscriptions)
{
    veyraClientSubscriptionEngine engine;
    Recorder r;
    EXPECT_FALSE(engine.HasMeterSubscriptions("G"));
    EXPECT_FALSE(engine.HasSensorSubscriptions("G"));
    engine.Subscribe("G", "m", "/meter", Veyra::ValueFormat::Number, r.callback());
    engine.AddMeterPath("G", "/meter");
    engine.Subscribe("G", "s", "/sensor", Veyra::ValueFormat::Number, r.callback());
    engine.AddSensorPath("G", "/sensor");
    EXPECT_TRUE(engine.HasMeterSubscriptions("G"));
    EXPECT_TRUE(engine.HasSensorSubscriptions("G"));
    EXPECT_FALSE(engine.HasMeterSubscriptions("H"));

    engine.Unsubscribe("G", "m");
    EXPECT_FALSE(engine.HasMeterSubscriptions("G"));
    EXPECT_TRUE(engine.HasSensorSubscriptions("G"));
    engine.RemoveGuid("G");
    EXPECT_FALSE(engine.HasSensorSubscriptions("G"));
    EXPECT_EQ(engine.CountSubscriptions("G"), 0u);
}

TEST(SubscriptionEngine, ACallbackMayAddSubscriptionsWhileItIsCalled)
{
    veyraClientSubscriptionEngine engine;
    Recorder late;
    int calls = 0;
    engine.Subscribe("G", "h", "/p", Veyra::ValueFormat::Number, [&](std::string, std::string) {
        ++calls;
        for (int i = 0; i < 50; ++i)
            engine.Subscribe("G", "late", "/p", Veyra::ValueFormat::Number | Veyra::ValueFormat::Variant,
                             late.callback());
    });
    engine.Publish("G", "/p", "number", "1");
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(late.calls.empty());
    EXPECT_EQ(engine.CountSubscriptions("G"), 101u);
}

TEST(SubscriptionEngine, DumpsListEverySubscription)
{
    veyraClientSubscriptionEngine engine;
    Recorder r;
    engine.Subscribe("G", "handle-1", "/p", Veyra::ValueFormat::Norm, r.callback());
    ClientTest::LogCapture log(Veyra::ClientLog::Verbosity::Info);
    EXPECT_TRUE(engine.DumpAll());
    EXPECT_TRUE(log.has(0, "Subscription List..."));
    EXPECT_TRUE(log.has(0, "GUID: G"));
    EXPECT_TRUE(log.has(0, "\t PATH: /p"));
    EXPECT_TRUE(log.has(0, "\t\t norm, Handle=handle-1, Callback="));
    EXPECT_TRUE(engine.DumpGuid("unknown"));
    EXPECT_TRUE(log.has(0, "Subscription List for GUID: unknown"));
}

TEST_F(ClientModelTest, ModelChangesAreFormattedPerSubscribedFormat)
{
    veyraClient& client = load("B2", "GUID-E");
    ParameterBase* gain = client.FindParameter(Gain);
    ASSERT_NE(gain, nullptr);
    veyraClientSubscriptionEngine engine;
    Recorder r;
    engine.Subscribe("GUID-E", "h", Gain, 15, r.callback());
    gain->setNumeric(-6.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    std::vector<std::string> values;
    for (const auto& call : r.calls) {
        EXPECT_EQ(call.first, Gain);
        values.push_back(call.second);
    }
    std::sort(values.begin(), values.end());
    EXPECT_EQ(values, (std::vector<std::string>{"-6", "-6.00 dB", "-6.000000", "0.475000"}));

    // Nobody subscribed to that device or that path: nothing happens.
    r.calls.clear();
    engine.OnParameterChanged("GUID-OTHER", gain);
    engine.OnParameterChanged("GUID-E", client.FindParameter("/Audio/User/Gain/Mute"));
    EXPECT_TRUE(r.calls.empty());

    // A value the model will not show does not reach the subscriber and does not throw.
    gain->setFlags(gain->getFlags(false) | 0x40, false);
    EXPECT_NO_THROW(engine.OnParameterChanged("GUID-E", gain));
    EXPECT_TRUE(r.calls.empty());
}

} // namespace
