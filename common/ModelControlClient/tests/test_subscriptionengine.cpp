// The subscription engine: registration per GUID, path and format, removal, meter and sensor path
// sets, delivery of model changes and of published texts.

#include "client_test_support.h"

#include "client/modelpaths.h"
#include "client/valuetext.h"
#include "modelcontract/formats/valueformats.h"
#include "subscriptions/veyraclientsubscriptionengine.h"

#include "veyra/objects/modelobject.h"
#include "veyra/parameters/parameterbase.h"
#include "veyra/values/modeladdress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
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

// What the engine must hold after a run of subscribes, unsubscribes and device removals, kept the
// plain way: every (GUID, handle, path, format) in the order it came.
struct Reference {
    struct Entry {
        std::string guid, handle, path;
        std::uint32_t format;
    };
    std::vector<Entry> entries;
    std::map<std::string, std::set<std::string>> meters;

    void subscribe(const std::string& guid, const std::string& handle, const std::string& path, std::uint32_t mask)
    {
        for (std::uint32_t bit : {Veyra::ValueFormat::Number, Veyra::ValueFormat::String, Veyra::ValueFormat::Norm,
                                  Veyra::ValueFormat::Variant})
            if (mask & bit)
                entries.push_back({guid, handle, path, bit});
    }
    bool unsubscribe(const std::string& guid, const std::string& handle)
    {
        const auto before = entries.size();
        std::erase_if(entries, [&](const Entry& e) { return e.guid == guid && e.handle == handle; });
        dropIdleMeters(guid);
        return entries.size() != before;
    }
    void removeGuid(const std::string& guid)
    {
        std::erase_if(entries, [&](const Entry& e) { return e.guid == guid; });
        dropIdleMeters(guid);
    }
    void dropIdleMeters(const std::string& guid)
    {
        std::erase_if(meters[guid], [&](const std::string& path) { return formats(guid, path) == 0; });
    }
    std::uint32_t formats(const std::string& guid, const std::string& path) const
    {
        std::uint32_t mask = 0;
        for (const Entry& e : entries)
            if (e.guid == guid && e.path == path)
                mask |= e.format;
        return mask;
    }
    std::size_t count(const std::string& guid) const
    {
        return static_cast<std::size_t>(
            std::count_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.guid == guid; }));
    }
    // Handles told of a published value, in the order they subscribed.
    std::vector<std::string> told(const std::string& guid, const std::string& path, std::uint32_t format) const
    {
        std::vector<std::string> handles;
        for (const Entry& e : entries)
            if (e.guid == guid && e.path == path && e.format == format)
                handles.push_back(e.handle);
        return handles;
    }
};

TEST(SubscriptionEngine, WhatItHoldsAfterAnyOrderOfSubscribesAndRemovalsIsWhatWasLeft)
{
    // Steps: "s guid handle path mask", "u guid handle", "U guid handle..." (several handles in one
    // call), "r guid" (the device gone), "p guid path format" (a value published, its subscribers
    // told).
    std::vector<std::vector<std::string>> cases = {
        // A handle on many paths leaves all of them; another handle on one of them stays.
        {"s G a /1 1", "s G a /2 1", "s G a /3 4", "s G b /2 1", "u G a"},
        // One handle in several formats of a path and twice on one format.
        {"s G a /1 15", "s G a /1 1", "s G b /1 4", "u G a", "u G a", "u G b"},
        // The same handle under two GUIDs: removed under one only.
        {"s G a /1 1", "s H a /1 1", "s H a /2 2", "u G a", "s G a /2 8"},
        // Unsubscribed, then subscribed again under the same handle on other paths.
        {"s G a /1 1", "u G a", "s G a /2 4", "s G a /1 2", "u G b", "u G a"},
        // A device removed with its handles; the handles come back afterwards.
        {"s G a /1 1", "s G b /2 4", "r G", "u G a", "s G b /3 1", "u G b", "s G a /1 1"},
        // A mask of no known bit places nothing and leaves no trace to remove.
        {"s G a /1 256", "u G a", "s G a /1 0", "s G b /1 1", "u G a"},
        // Many handles interleaved over few paths, removed in another order than they came.
        {"s G h1 /1 1", "s G h2 /1 1", "s G h3 /2 4", "s G h1 /2 4", "s G h4 /1 5", "u G h2", "s G h2 /3 2", "u G h4",
         "u G h1", "s G h5 /1 1", "u G h3", "u G h2"},
        // Several handles in one call: unknown ones and repeats among them, the device emptied
        // before the list ends, a device that has none, and the handles subscribed again after.
        {"s G a /1 1", "s G b /1 4", "s G c /2 1", "s G a /3 2", "U G zz a c", "U G b a", "U H a", "s G a /1 1", "U G",
         "U G a"},
        // One call keeps the handles it does not name and the other device's.
        {"s G a /1 1", "s G b /2 1", "s H a /1 1", "s G c /3 8", "U G c a", "u G b", "u H a"},
        // A device emptied or removed while it is the last one found, by each road, then
        // subscribed again, directly and after the other device.
        {"s G a /1 1", "s G b /2 1", "u G a", "u G b", "s G c /1 4", "p G /1 string", "s H d /1 1", "s G e /3 1", "r G",
         "s G f /2 2", "p G /2 norm", "U G f", "s G g /1 1", "p G /1 number"},
        {"s H a /1 1", "p H /1 number", "u H a", "s H b /2 1", "p G /2 number", "s H c /2 1", "U H b c", "s H a /3 8",
         "p H /3 variant"},
    };
    // Runs of random steps over two devices, few handles and paths: the last device found is
    // emptied, removed and made again in every order.
    std::mt19937 random(138);
    const char* const ops[] = {"s", "s", "s", "u", "U", "r", "p"};
    const char* const formatNames[] = {"number", "string", "norm", "variant"};
    for (int run = 0; run < 40; ++run) {
        std::vector<std::string> steps;
        for (int n = 0; n < 30; ++n) {
            const std::string op = ops[random() % std::size(ops)];
            const std::string guid = random() % 2 ? "G" : "H";
            const std::string handle = std::string(1, static_cast<char>('a' + random() % 3));
            const std::string path = "/" + std::to_string(1 + random() % 3);
            if (op == "s")
                steps.push_back("s " + guid + " " + handle + " " + path + " " + std::to_string(1 + random() % 15));
            else if (op == "u")
                steps.push_back("u " + guid + " " + handle);
            else if (op == "U")
                steps.push_back("U " + guid + " " + handle + " " +
                                std::string(1, static_cast<char>('a' + random() % 3)));
            else if (op == "r")
                steps.push_back("r " + guid);
            else
                steps.push_back("p " + guid + " " + path + " " + formatNames[random() % 4]);
        }
        cases.push_back(std::move(steps));
    }
    const std::vector<std::string> guids = {"G", "H"};
    const std::vector<std::string> paths = {"/1", "/2", "/3"};
    for (std::size_t c = 0; c < cases.size(); ++c) {
        veyraClientSubscriptionEngine engine;
        Reference reference;
        std::vector<std::string> told;
        for (const std::string& line : cases[c]) {
            std::istringstream step(line);
            std::string op, guid, handle, path;
            std::uint32_t mask = 0;
            step >> op >> guid;
            if (op == "s") {
                step >> handle >> path >> mask;
                engine.Subscribe(guid, handle, path, mask,
                                 [&told, handle](std::string, std::string) { told.push_back(handle); });
                reference.subscribe(guid, handle, path, mask);
                // As the facade does: a path with a subscription is noted as polled.
                if (reference.formats(guid, path) != 0) {
                    engine.AddMeterPath(guid, path);
                    reference.meters[guid].insert(path);
                }
            } else if (op == "u") {
                step >> handle;
                EXPECT_EQ(engine.Unsubscribe(guid, handle), reference.unsubscribe(guid, handle))
                    << "case " << c << ", " << line;
            } else if (op == "U") {
                std::vector<std::string> handles, expectedMissing;
                while (step >> handle)
                    handles.push_back(handle);
                for (const std::string& h : handles)
                    if (!reference.unsubscribe(guid, h))
                        expectedMissing.push_back(h);
                std::vector<std::string> missing{"kept"};
                EXPECT_EQ(engine.Unsubscribe(guid, handles, &missing), expectedMissing.empty())
                    << "case " << c << ", " << line;
                expectedMissing.insert(expectedMissing.begin(), "kept");
                EXPECT_EQ(missing, expectedMissing) << "case " << c << ", " << line;
            } else if (op == "p") {
                std::string format;
                step >> path >> format;
                told.clear();
                engine.Publish(guid, path, format, "v");
                EXPECT_EQ(told, reference.told(guid, path, Veyra::ParseValueFormat(format)))
                    << "case " << c << ", " << line;
            } else {
                engine.RemoveGuid(guid);
                reference.removeGuid(guid);
            }
            for (const std::string& g : guids) {
                ASSERT_EQ(engine.CountSubscriptions(g), reference.count(g)) << "case " << c << ", " << line;
                for (const std::string& p : paths)
                    ASSERT_EQ(engine.SubscribedFormats(g, p), reference.formats(g, p))
                        << "case " << c << ", " << line << ", " << g << p;
            }
        }
        for (const std::string& g : guids) {
            for (const std::string& p : paths) {
                for (const char* format : {"number", "string", "norm", "variant"}) {
                    told.clear();
                    engine.Publish(g, p, format, "v");
                    EXPECT_EQ(told, reference.told(g, p, Veyra::ParseValueFormat(format)))
                        << "case " << c << ", " << g << p << " " << format;
                }
            }
            EXPECT_EQ(engine.HasMeterSubscriptions(g), !reference.meters[g].empty()) << "case " << c << ", " << g;
        }
    }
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

// Every subscriber of a path hears each change, in the order they came, the one that joins from
// inside a callback from the next change on; a callback given once serves each format of its mask.
TEST_F(ClientModelTest, ModelChangesReachEverySubscriberOfThePathInTheOrderTheyCame)
{
    veyraClient& client = load("B2", "GUID-E");
    ParameterBase* gain = client.FindParameter(Gain);
    ASSERT_NE(gain, nullptr);
    ASSERT_TRUE(gain->hasOwnName());
    veyraClientSubscriptionEngine engine;
    std::vector<std::string> order;
    Recorder late;
    const auto named = [&](std::string who) {
        return [&order, who](std::string path, std::string value) { order.push_back(who + " " + path + " " + value); };
    };
    engine.Subscribe("GUID-E", "a", Gain, Veyra::ValueFormat::Number, named("a"));
    bool joined = false;
    engine.Subscribe("GUID-E", "joins", Gain, Veyra::ValueFormat::Number, [&](std::string, std::string) {
        if (!std::exchange(joined, true))
            engine.Subscribe("GUID-E", "late", Gain, Veyra::ValueFormat::Number, late.callback());
    });
    engine.Subscribe("GUID-E", "b", Gain, Veyra::ValueFormat::Number | Veyra::ValueFormat::String, named("b"));

    gain->setNumeric(-6.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    const std::string path = Gain;
    EXPECT_EQ(order, (std::vector<std::string>{"a " + path + " -6.000000", "b " + path + " -6.000000",
                                               "b " + path + " -6.00 dB"}));
    EXPECT_TRUE(late.calls.empty());

    order.clear();
    gain->setNumeric(-3.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    EXPECT_EQ(order, (std::vector<std::string>{"a " + path + " -3.000000", "b " + path + " -3.000000",
                                               "b " + path + " -3.00 dB"}));
    EXPECT_EQ(late.calls, (Calls{{Gain, "-3.000000"}}));

    // The handle of both formats leaves whole; the others stay.
    order.clear();
    EXPECT_TRUE(engine.Unsubscribe("GUID-E", "b"));
    gain->setNumeric(-4.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    EXPECT_EQ(order, (std::vector<std::string>{"a " + path + " -4.000000"}));
    EXPECT_EQ(late.calls.size(), 2u);
}

// A callback that removes subscriptions of the path it hears: the others of its format's list hear
// the change under way, a format whose list it emptied does not, and the next change reaches only
// what is left; a callback that removes the device's last subscription ends the delivery.
TEST_F(ClientModelTest, ACallbackMayRemoveSubscriptionsOfThePathBeingDelivered)
{
    veyraClient& client = load("B2", "GUID-E");
    ParameterBase* gain = client.FindParameter(Gain);
    ASSERT_NE(gain, nullptr);
    veyraClientSubscriptionEngine engine;
    Recorder same, text, last;
    bool removes = true;
    engine.Subscribe("GUID-E", "a", Gain, Veyra::ValueFormat::Number, [&](std::string, std::string) {
        if (std::exchange(removes, false)) {
            EXPECT_TRUE(engine.Unsubscribe("GUID-E", "b"));
            EXPECT_TRUE(engine.Unsubscribe("GUID-E", "t"));
        }
    });
    engine.Subscribe("GUID-E", "b", Gain, Veyra::ValueFormat::Number, same.callback());
    engine.Subscribe("GUID-E", "t", Gain, Veyra::ValueFormat::String, text.callback());
    gain->setNumeric(-6.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    EXPECT_EQ(same.calls, (Calls{{Gain, "-6.000000"}}));
    EXPECT_TRUE(text.calls.empty());
    EXPECT_EQ(engine.CountSubscriptions("GUID-E"), 1u);

    gain->setNumeric(-3.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    EXPECT_EQ(same.calls.size(), 1u);

    // The device's last subscription leaves from inside its own delivery.
    EXPECT_TRUE(engine.Unsubscribe("GUID-E", "a"));
    engine.Subscribe("GUID-E", "x", Gain, Veyra::ValueFormat::Number | Veyra::ValueFormat::String,
                     [&](std::string path, std::string value) {
                         last.calls.emplace_back(path, value);
                         engine.Unsubscribe("GUID-E", "x");
                     });
    gain->setNumeric(-4.0, internalCaller, false, false);
    engine.OnParameterChanged("GUID-E", gain);
    EXPECT_EQ(last.calls, (Calls{{Gain, "-4.000000"}}));
    EXPECT_EQ(engine.CountSubscriptions("GUID-E"), 0u);
}

// Two paths ending in the same name, taken away and given back in turns: a change reaches the
// subscribers of its own path whatever the other path's subscriptions did before.
TEST_F(ClientModelTest, ModelChangesFollowThePathsSubscribedNowWhenTheirNamesAreShared)
{
    veyraClient& client = load("B2", "GUID-E");
    constexpr const char* Other = "/Audio/User/Gain/Group 2/Actual Level";
    ParameterBase* gain = client.FindParameter(Gain);
    ParameterBase* other = client.FindParameter(Other);
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(other, nullptr);
    veyraClientSubscriptionEngine engine;
    Recorder r;
    const auto changed = [&](ParameterBase* parameter) {
        r.calls.clear();
        engine.OnParameterChanged("GUID-E", parameter);
        std::set<std::string> paths;
        for (const auto& call : r.calls)
            paths.insert(call.first);
        return paths;
    };
    using Paths = std::set<std::string>;

    engine.Subscribe("GUID-E", "a", Gain, Veyra::ValueFormat::Number, r.callback());
    engine.Subscribe("GUID-E", "b", Other, Veyra::ValueFormat::Number, r.callback());
    engine.Subscribe("GUID-E", "c", Other, Veyra::ValueFormat::String, r.callback());
    EXPECT_EQ(changed(gain), Paths{Gain});
    EXPECT_EQ(changed(other), Paths{Other});

    // One of the other path's two handles goes: both paths still deliver.
    EXPECT_TRUE(engine.Unsubscribe("GUID-E", "b"));
    EXPECT_EQ(changed(gain), Paths{Gain});
    EXPECT_EQ(changed(other), Paths{Other});

    // The other path goes whole: only it stops.
    EXPECT_TRUE(engine.Unsubscribe("GUID-E", "c"));
    EXPECT_EQ(changed(gain), Paths{Gain});
    EXPECT_TRUE(changed(other).empty());

    // The device's last path goes, and then a subscription comes back.
    EXPECT_TRUE(engine.Unsubscribe("GUID-E", "a"));
    EXPECT_TRUE(changed(gain).empty());
    engine.Subscribe("GUID-E", "d", Other, Veyra::ValueFormat::Number, r.callback());
    EXPECT_TRUE(changed(gain).empty());
    EXPECT_EQ(changed(other), Paths{Other});

    // A GUID removed whole forgets its paths; subscribing again starts afresh.
    engine.RemoveGuid("GUID-E");
    EXPECT_TRUE(changed(other).empty());
    engine.Subscribe("GUID-E", "e", Gain, Veyra::ValueFormat::Number, r.callback());
    EXPECT_EQ(changed(gain), Paths{Gain});
    EXPECT_TRUE(changed(other).empty());
}

// Every parameter of a device changed, under each table of subscriptions: it reaches the
// subscribers of its own path, and only them, whatever other subscribed paths share its name or its
// owner's name and its own; the same after subscriptions are taken away, after its owner is renamed
// and for the parameters of the device loaded again.
TEST_F(ClientModelTest, EveryParameterChangeReachesTheSubscribersOfItsOwnPathOnly)
{
    const std::string guid = "GUID-T";
    veyraClient& client = load("B2", guid);
    const auto table = ModelPathTable::of(*client.getMainObject());
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < table->parameterCount(); ++i)
        paths.push_back(table->parameterPath(i));
    ASSERT_GT(paths.size(), 100u);

    // The paths grouped by their last segment, and by their last two.
    const auto tailOf = [](const std::string& path, int segments) {
        std::size_t start = path.size();
        for (int n = 0; n < segments && start != std::string::npos && start > 0; ++n)
            start = path.rfind('/', start - 1);
        return start == std::string::npos ? path : path.substr(start);
    };
    std::map<std::string, std::vector<std::string>> byLeaf, byTwo;
    for (const std::string& path : paths) {
        byLeaf[tailOf(path, 1)].push_back(path);
        byTwo[tailOf(path, 2)].push_back(path);
    }
    // One path of each name (or pair of names) that several paths end in: the others are what a
    // filter by segments could confuse with it.
    const auto oneOfEachShared = [](const std::map<std::string, std::vector<std::string>>& groups) {
        std::vector<std::string> chosen;
        for (const auto& [tail, group] : groups)
            if (group.size() > 1)
                chosen.push_back(group[group.size() / 2]);
        return chosen;
    };
    const std::vector<std::string> sharedLeaves = oneOfEachShared(byLeaf);
    const std::vector<std::string> sharedTwo = oneOfEachShared(byTwo);
    ASSERT_FALSE(sharedLeaves.empty());
    ASSERT_FALSE(sharedTwo.empty());
    std::vector<std::string> even, odd, topLevel;
    for (std::size_t i = 0; i < paths.size(); ++i)
        (i % 2 ? odd : even).push_back(paths[i]);
    // The main object's own parameters: "/name", no owner's segment before the name.
    for (const std::string& path : paths)
        if (path.rfind('/') == 0)
            topLevel.push_back(path);

    // Each parameter of the model changed in turn, with the subscribed paths: the paths that were
    // subscribed but not heard (a readable value), and those heard that should not have been.
    struct Outcome {
        std::vector<std::string> dropped, stray;
    };
    const auto parametersOf = [&](veyraClient& model) {
        std::vector<ParameterBase*> parameters;
        for (const std::string& path : paths) {
            parameters.push_back(model.FindParameter(path));
            EXPECT_NE(parameters.back(), nullptr) << path;
        }
        return parameters;
    };
    const std::vector<ParameterBase*> parameters = parametersOf(client);
    const auto changeEach = [&](const std::vector<ParameterBase*>& changed, veyraClientSubscriptionEngine& engine,
                                Recorder& r, const std::set<std::string>& subscribed) {
        Outcome outcome;
        for (ParameterBase* parameter : changed) {
            if (!parameter)
                continue;
            const std::string path = parameter->getPath();
            r.calls.clear();
            engine.OnParameterChanged(guid, parameter);
            std::string text;
            bool readable = true;
            try {
                FormatParameterValue(*parameter, Veyra::ValueFormat::String, text);
            } catch (const std::exception&) {
                readable = false;
            }
            const bool heard = !r.calls.empty();
            const bool wanted = subscribed.count(path) > 0;
            if (wanted && readable && !heard)
                outcome.dropped.push_back(path);
            else if (heard && (!wanted || r.calls.size() != 1 || r.calls[0] != std::make_pair(path, text)))
                outcome.stray.push_back(path);
        }
        return outcome;
    };
    using Paths = std::vector<std::string>;

    struct Case {
        const char* name;
        const Paths& subscribed;
        const Paths& takenAway; // subscribed as well, then unsubscribed
    };
    const Paths none;
    const Case cases[] = {
        {"every path", paths, none},
        {"one path of each shared name", sharedLeaves, none},
        {"one path of each shared pair of names", sharedTwo, none},
        {"every other path", even, none},
        {"the main object's own parameters", topLevel, none},
        {"every path, every other one taken away", even, odd},
        {"every path taken away", none, paths},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        veyraClientSubscriptionEngine engine;
        Recorder r;
        for (const std::string& path : c.takenAway)
            engine.Subscribe(guid, "t" + path, path, Veyra::ValueFormat::Number, r.callback());
        for (const std::string& path : c.subscribed)
            engine.Subscribe(guid, "s" + path, path, Veyra::ValueFormat::String, r.callback());
        for (const std::string& path : c.takenAway)
            EXPECT_TRUE(engine.Unsubscribe(guid, "t" + path));
        const Outcome outcome = changeEach(parameters, engine, r, {c.subscribed.begin(), c.subscribed.end()});
        EXPECT_EQ(outcome.dropped, Paths{});
        EXPECT_EQ(outcome.stray, Paths{});
    }

    // The gain's group renamed: its parameters are heard at the paths they have now, not at the old.
    veyraClientSubscriptionEngine engine;
    Recorder r;
    for (const std::string& path : sharedTwo)
        engine.Subscribe(guid, "s" + path, path, Veyra::ValueFormat::String, r.callback());
    const std::string renamed = "/Audio/User/Gain/Renamed/Actual Level";
    engine.Subscribe(guid, "renamed", renamed, Veyra::ValueFormat::String, r.callback());
    engine.Subscribe(guid, "old", Gain, Veyra::ValueFormat::String, r.callback());
    std::set<std::string> subscribed(sharedTwo.begin(), sharedTwo.end());
    subscribed.insert({renamed, Gain});
    ParameterBase* gain = client.FindParameter(Gain);
    ASSERT_NE(gain, nullptr);
    ModelObject* group = gain->getOwner();
    group->getParent()->renameObject(group->getInstanceName(), "Renamed");
    ASSERT_EQ(gain->getPath(), renamed);
    {
        SCOPED_TRACE("a group renamed");
        const Outcome outcome = changeEach(parameters, engine, r, subscribed);
        EXPECT_EQ(outcome.dropped, Paths{});
        EXPECT_EQ(outcome.stray, Paths{});
        r.calls.clear();
        engine.OnParameterChanged(guid, gain);
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].first, renamed);
    }
    // The device loaded again (new objects, the paths as first named): the same subscriptions hear
    // its parameters.
    {
        SCOPED_TRACE("the device loaded again");
        veyraClient& again = load("B2", guid);
        const Outcome outcome = changeEach(parametersOf(again), engine, r, subscribed);
        EXPECT_EQ(outcome.dropped, Paths{});
        EXPECT_EQ(outcome.stray, Paths{});
        r.calls.clear();
        engine.OnParameterChanged(guid, again.FindParameter(Gain));
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_EQ(r.calls[0].first, Gain);
    }
}

} // namespace
