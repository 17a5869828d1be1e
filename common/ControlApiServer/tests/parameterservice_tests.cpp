// The parameter service: reads, sets and subscriptions routed to a source or the model client,
// failures as results and log lines, the bulk set and the typed helpers.
#include "parameterfixtures.h"

#include "modelcontract/formats/valueformats.h"
#include "parameters/parameterservice.h"
#include "parameters/parametersubscriptionengine.h"

#include <gtest/gtest.h>

#include <optional>

using namespace ParameterTest;

namespace {

// Each test drives the fixture's own service and then checks what came out at the far end: the
// calls the fake source recorded, the values the in-memory model holds, and the captured log and
// function names. An id registered as a source goes to that source, and the device guid goes to
// the model behind the slot. Setup gives every test an emptied source and a new device, so
// recorded calls and values start from nothing. Values arrive on the thread that sets them, so
// callback results can be checked straight after a set without waiting.
class ParameterServiceTest : public ParameterFixture {};

TEST_F(ParameterServiceTest, ReadsAndSetsGoToTheSourceOrTheModelClient)
{
    Source().values["/venue/name"] = "Hall";
    const ParameterReadResult fromSource = Service().GetParameter(FakeSourceId, "/venue/name", "string");
    EXPECT_TRUE(fromSource.succeeded);
    EXPECT_EQ(fromSource.value, "Hall");
    EXPECT_EQ(Source().calls.back().format, ValueFormat::String);

    const ParameterReadResult fromModel = Service().GetParameter(device, "/gain", "number");
    EXPECT_TRUE(fromModel.succeeded);
    // The model stores "-3.5". Reading it as "number" gives the text form with six decimals, so
    // the result differs from the stored string.
    EXPECT_EQ(fromModel.value, "-3.500000");
    EXPECT_TRUE(fromModel.error.empty());

    EXPECT_TRUE(Service().SetParameter(FakeSourceId, "/venue/name", "string", "Arena"));
    EXPECT_EQ(Source().values["/venue/name"], "Arena");
    EXPECT_TRUE(Service().SetParameter(device, "/name", "string", "Right"));
    EXPECT_EQ(model->Value(device, "/name"), "Right");
    EXPECT_TRUE(Service().HasParameterSource(FakeSourceId));
    // The device guid has no registered source, which is why the reads and sets above went to the
    // model.
    EXPECT_FALSE(Service().HasParameterSource(device));
}

TEST_F(ParameterServiceTest, AnEmptyValueFromASourceIsAValue)
{
    // The fake source returns an empty string for a path it does not hold and does not throw. The
    // service therefore reports success, and only the integer conversion below fails.
    const ParameterReadResult read = Service().GetParameter(FakeSourceId, "/venue/missing", "string");
    EXPECT_TRUE(read.succeeded);
    EXPECT_EQ(read.value, "");
    EXPECT_EQ(Service().GetAsInteger(FakeSourceId, "/venue/missing"), std::nullopt);
    // The two spaces after the colon are correct: the empty value stands between them.
    EXPECT_TRUE(log.Has(std::string("2 Failed to convert parameter value to integer:  for ") + FakeSourceId +
                        ":/venue/missing"));
}

TEST_F(ParameterServiceTest, FailuresAreResultsAndWarnings)
{
    const std::string at = std::string(" for ") + FakeSourceId + ":/p";
    struct Case {
        FakeSource::Failure failure;
        std::string text;
    };
    // The fake source throws its parameter exception with the failure "refused", but the service
    // reports the exception's what() text. That text says "Set" even when the failed call was a
    // read.
    for (const Case& c : {Case{FakeSource::Failure::Parameter, "Parameter exception: Unable to Set parameter" + at},
                          Case{FakeSource::Failure::Standard, "Exception in parameter source: source broke" + at}}) {
        Source().throwOnGet = c.failure;
        Source().throwOnSet = c.failure;
        log.Clear();
        const ParameterReadResult read = Service().GetParameter(FakeSourceId, "/p", "string");
        EXPECT_FALSE(read.succeeded);
        EXPECT_EQ(read.error, c.failure == FakeSource::Failure::Parameter ? "Unable to Set parameter" : "source broke");
        EXPECT_FALSE(Service().SetParameter(FakeSourceId, "/p", "string", "x"));
        // One warning comes from the read and one from the set. The log is cleared on each turn,
        // so the count covers this case alone.
        EXPECT_EQ(log.Count("2 " + c.text), 2u) << c.text;
    }
    // The fake source throws before it looks at refuseSet, so the exceptions must be off for the
    // plain refusal to be reached.
    Source().throwOnGet = Source().throwOnSet = FakeSource::Failure::None;
    Source().refuseSet = true;
    EXPECT_FALSE(Service().SetParameter(FakeSourceId, "/p", "string", "x"));
    EXPECT_TRUE(log.Has(std::string("2 Parameter source failed to set parameter: ") + FakeSourceId + ":/p"));

    const ParameterReadResult missing = Service().GetParameter(device, "/nothing", "number");
    EXPECT_FALSE(missing.succeeded);
    EXPECT_EQ(missing.error, "VeyraClient failed to get parameter");
    EXPECT_TRUE(log.Has("2 VeyraClient failed to get parameter: " + device + ":/nothing"));
    EXPECT_FALSE(Service().SetParameter(device, "/nothing", "number", "1"));
    EXPECT_TRUE(log.Has("2 VeyraClient failed to set parameter: " + device + ":/nothing"));

    // This one flag makes both the read and the write below throw, each with its own message.
    model->throwOnRead = true;
    const ParameterReadResult thrown = Service().GetParameter(device, "/gain", "number");
    EXPECT_FALSE(thrown.succeeded);
    EXPECT_EQ(thrown.error, "model read failed");
    EXPECT_TRUE(log.Has("2 VeyraClient exception: model read failed for " + device + ":/gain"));
    EXPECT_FALSE(Service().SetParameter(device, "/gain", "number", "1"));
    EXPECT_TRUE(log.Has("2 VeyraClient exception: model write failed for " + device + ":/gain"));
    EXPECT_TRUE(functions.Has("ParameterService::GetParameter"));
    EXPECT_TRUE(functions.Has("ParameterService::SetParameter"));
}

TEST_F(ParameterServiceTest, WithoutAModelInterfaceEveryDeviceCallFails)
{
    // The service looks into the slot when it is called, as the fixture fills the slot only after
    // building the service. Emptying it here destroys the model, so the raw pointer is cleared
    // with it.
    slot.reset();
    model = nullptr;
    EXPECT_FALSE(Service().GetParameter(device, "/gain", "number").succeeded);
    EXPECT_FALSE(Service().SetParameter(device, "/gain", "number", "1"));
    EXPECT_TRUE(Service().SubscribeParameter(device, "/gain", "number", [](std::string, std::string) {}).empty());
}

TEST_F(ParameterServiceTest, SetParametersSplitsAtTheFirstColonAndReportsKeysWithoutOneAndRefusedWrites)
{
    // "a" is a source of this test process; ":x" names the empty device id, which no source serves.
    static const bool registered = [] {
        RegisterParameterSource("a", &Source());
        return true;
    }();
    (void)registered;
    // Each entry is key, value, format. "a:b:c" splits into device "a" and path "b:c", so later
    // colons stay in the path.
    const std::vector<ParameterSetEntry> entries{
        {"a:b:c", "1", "number"}, {"nocolon", "2", "number"}, {":x", "3", "string"}, {"a:d", "4", "norm"}};
    try {
        Service().SetParameters(ParameterSourceRegistry::GetInstance(), entries);
        FAIL() << "no ParameterException";
    } catch (const ParameterException& failure) {
        // ":x" reaches the logging source of the empty id, which refuses it.
        EXPECT_EQ(failure.GetFailures(), (std::vector<std::string>{"missing guid in Set Parameters.", ""}));
        // The text stays the same however many entries failed; the details are only in
        // GetFailures().
        EXPECT_STREQ(failure.what(), "Unable to Set parameter");
    }
    // An assertion that stops the test, because the lines below index the first two recorded
    // calls.
    ASSERT_EQ(Source().Count("set"), 2); // every entry was processed before the throw
    EXPECT_EQ(Source().calls[0].deviceId, "a");
    EXPECT_EQ(Source().calls[0].path, "b:c");
    EXPECT_EQ(Source().calls[0].value, "1");
    EXPECT_EQ(Source().calls[1].path, "d");
    EXPECT_EQ(Source().calls[1].format, 0); // "norm" is not a name of the value-format table
    EXPECT_TRUE(log.Has("0 LPS* logging set"));

    Source().calls.clear();
    EXPECT_NO_THROW(Service().SetParameters(ParameterSourceRegistry::GetInstance(), {{"a:e", "5", "string"}}));
    EXPECT_EQ(Source().Count("set"), 1);

    // A write its source refuses is reported under its device id, in entry order.
    Source().refuseSet = true;
    // Here the refused write comes before the key without a colon, and the list must keep that
    // order. Both kinds of failure share one list and are not grouped by kind.
    try {
        Service().SetParameters(ParameterSourceRegistry::GetInstance(), {{"a:f", "6", "string"}, {"nocolon", "", ""}});
        FAIL() << "no ParameterException";
    } catch (const ParameterException& failure) {
        EXPECT_EQ(failure.GetFailures(), (std::vector<std::string>{"a", "missing guid in Set Parameters."}));
    }
}

TEST_F(ParameterServiceTest, GetAsIntegerRoundsHalvesAwayFromZeroAndRefusesWhatIsNoInteger)
{
    struct Case {
        std::string stored;
        std::optional<int32_t> expected;
    };
    // Text after the leading number is ignored, so "12 dB" gives 12, and leading blanks are
    // skipped. 3000000000 is above the int32_t maximum of 2147483647 and is refused, while
    // -2147483648 is exactly the minimum and is accepted. "1e999" is too large even for a double.
    const std::vector<Case> cases{{"2.5", 3},
                                  {"-2.5", -3},
                                  {"12 dB", 12},
                                  {"abc", std::nullopt},
                                  {"3000000000", std::nullopt},
                                  {"-2147483648", INT32_MIN},
                                  {"  7", 7},
                                  {"1e999", std::nullopt}};
    for (const Case& c : cases) {
        // Adding the same guid again replaces the stored value, so one device serves every case.
        model->AddDevice(device, "speaker", {{"/value", c.stored}});
        log.Clear();
        EXPECT_EQ(Service().GetAsInteger(device, "/value"), c.expected) << c.stored;
        // The warning must appear exactly when there is no result, so a successful conversion that
        // logs one fails too.
        EXPECT_EQ(log.Has("2 Failed to convert parameter value to integer: "), !c.expected.has_value()) << c.stored;
    }
    EXPECT_TRUE(functions.Has("ParameterService::GetAsInteger"));
    model->AddDevice(device, "speaker", {{"/value", "abc"}});
    EXPECT_EQ(Service().GetAsNumber(device, "/value"), std::nullopt);
    EXPECT_TRUE(log.Has("2 Failed to convert parameter value to double: abc for " + device + ":/value"));
    model->AddDevice(device, "speaker", {{"/value", "-12.25"}});
    EXPECT_EQ(Service().GetAsNumber(device, "/value"), -12.25);
    EXPECT_EQ(Service().GetAsInteger(device, "/absent"), std::nullopt); // a failed read
}

TEST_F(ParameterServiceTest, TypedSettersWriteTheirTextForms)
{
    // Both paths must exist before the setters run, because the model refuses a write to a path it
    // lacks, as "/absent" shows below.
    model->AddDevice(device, "speaker", {{"/value", ""}, {"/text", ""}});
    ASSERT_TRUE(Service().SetNumberValue(device, "/value", 12.5));
    EXPECT_EQ(model->Value(device, "/value"), "12.500000");
    ASSERT_TRUE(Service().SetIntegerValue(device, "/value", -7));
    EXPECT_EQ(model->Value(device, "/value"), "-7");
    ASSERT_TRUE(Service().SetStringValue(device, "/text", "12 dB"));
    EXPECT_EQ(Service().GetStringValue(device, "/text"), "12 dB");
    // A failed read gives the empty string, so a caller of this helper cannot tell it from a
    // stored empty value.
    EXPECT_EQ(Service().GetStringValue(device, "/absent"), "");
    EXPECT_FALSE(Service().SetNumberValue(device, "/absent", 1));

    Source().calls.clear();
    ASSERT_TRUE(Service().SetNumberValue(FakeSourceId, "/venue/x", -3));
    EXPECT_EQ(Source().calls.back().value, "-3.000000");
    EXPECT_EQ(Source().calls.back().format, ValueFormat::Number);
    ASSERT_TRUE(Service().SetStringValue(FakeSourceId, "/venue/y", "on"));
    EXPECT_EQ(Source().calls.back().format, ValueFormat::String);
}

TEST_F(ParameterServiceTest, SubscriptionsShareOneEngineRecordAndLeaveNothingWhenGone)
{
    std::vector<std::string> first, second;
    const std::string a = Service().SubscribeParameter(device, "/gain", "number",
                                                       [&](std::string, std::string value) { first.push_back(value); });
    const std::string b = Service().SubscribeParameter(
        device, "/gain", "number", [&](std::string, std::string value) { second.push_back(value); });
    // 36 characters is the length of a guid written with hyphens and without braces.
    ASSERT_EQ(a.size(), 36u);
    ASSERT_EQ(b.size(), 36u);
    EXPECT_NE(a, b);
    // The second subscription joins the engine's existing record, so the model is asked to
    // subscribe only once for both.
    EXPECT_EQ(model->subscribeCalls, 1);
    EXPECT_EQ(Engine().RecordCount(Q(device)), 1);
    EXPECT_EQ(first, std::vector<std::string>{"-3.500000"});
    EXPECT_EQ(second, std::vector<std::string>{"-3.500000"}); // the last value, at once

    model->SetParameter(device, "/gain", "1", "number");
    EXPECT_EQ(second.back(), "1.000000");

    EXPECT_TRUE(Service().UnsubscribeParameter(a));
    EXPECT_TRUE(Service().UnsubscribeParameter(b));
    EXPECT_EQ(Engine().RecordCount(Q(device)), 0);
    EXPECT_EQ(model->SubscriptionCount(device), 0);

    for (const std::string& gone : {a, std::string()}) {
        // For the empty handle the expected text is just the start of the line logged for the
        // first handle. Without clearing, that earlier line could satisfy the check.
        log.Clear();
        EXPECT_FALSE(Service().UnsubscribeParameter(gone));
        EXPECT_TRUE(log.Has("2 ParameterService: No subscription found with handle: " + gone));
    }
}

TEST_F(ParameterServiceTest, FailedSubscriptionsGiveAnEmptyIdAndKeepNothing)
{
    // The count is taken first and compared at the end, so the test does not depend on what it was
    // before.
    const std::size_t held = Service().SubscriptionCount();
    // Device and path are the ones that subscribe successfully elsewhere; only the format name
    // "percent" causes the refusal.
    EXPECT_EQ(Service().SubscribeParameter(device, "/gain", "percent", [](std::string, std::string) {}), "");
    EXPECT_TRUE(log.Has("2 ParameterService: Failed to subscribe parameter: " + device + ":/gain"));
    model->throwOnSubscribe = true;
    EXPECT_EQ(Service().SubscribeParameter(device, "/gain", "number", [](std::string, std::string) {}), "");
    EXPECT_TRUE(
        log.Has("2 Exception in SubscribeParameter (callback): model subscribe failed for " + device + ":/gain"));
    EXPECT_EQ(Service().SubscriptionCount(), held);
    EXPECT_EQ(Engine().RecordCount(Q(device)), 0);
}

TEST_F(ParameterServiceTest, AFailedUnsubscribeKeepsTheSubscriptionForALaterTry)
{
    const std::string unknown = NewGuid(); // subscribed, but the model client never holds it
    // Subscribing to a device the model does not know still yields an id. The failure shows only
    // when the subscription is ended.
    const std::string id = Service().SubscribeParameter(unknown, "/gain", "number", [](std::string, std::string) {});
    ASSERT_FALSE(id.empty());
    EXPECT_FALSE(Service().UnsubscribeParameter(id));
    EXPECT_TRUE(log.Has("2 ParameterService: Failed to unsubscribe parameter with handle: " + id));
    // The device goes (its records with it): now the retry succeeds.
    InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Q(unknown)));
    // Success here proves that the failed attempt kept the id, since an id no longer held gives
    // false.
    EXPECT_TRUE(Service().UnsubscribeParameter(id));
}

TEST_F(ParameterServiceTest, ACallbackMayEndItsOwnSubscription)
{
    std::string id;
    int calls = 0;
    // The callback already runs inside this call, before id is assigned. The value is then "off",
    // so the branch that uses id is not taken until the set to "on" below.
    id = Service().SubscribeParameter(device, "/mute", "string", [&](std::string, std::string value) {
        ++calls;
        if (value == "on") {
            EXPECT_TRUE(Service().UnsubscribeParameter(id));
        }
    });
    ASSERT_FALSE(id.empty());
    model->SetParameter(device, "/mute", "on", "string");
    // This change must not reach the callback, which ended its subscription on "on"; a third call
    // would show that it was still attached.
    model->SetParameter(device, "/mute", "off", "string");
    EXPECT_EQ(calls, 2); // the current value, then "on"
    EXPECT_EQ(model->SubscriptionCount(device), 0);
}

TEST(CallbackParameterListenerTest, AnEmptyCallbackIsAProgrammingError)
{
    ParameterService::CallbackParameterListener listener(ParameterIdentifier("d", "d", "/p", "number"), {});
    // The listener calls its std::function without testing it and lets the exception out to
    // whoever reported the change.
    EXPECT_THROW(listener.OnParameterChanged("/p", "1"), std::bad_function_call);
}

} // namespace
