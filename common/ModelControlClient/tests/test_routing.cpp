// Where each parameter call goes: the simulated model, the network device it mirrors, or a pure
// network device; and the meter and sensor poll groups that subscriptions start and stop.

#include "impl_test_support.h"

#include "clientlog/clientlog.h"

namespace {

using namespace Veyra;
using ClientTest::LogCapture;
using ImplTest::Call;
using ImplTest::ImplFixture;

constexpr const char* Gain = "/Audio/User/Gain/Group 3/Actual Level";
constexpr const char* Mute = "/Audio/User/Gain/Mute";
constexpr const char* Meter = "/Meters/Input Level";
constexpr const char* Sensor = "/Meters/Limiter Ch-1";

class RoutingTest : public ImplFixture {
protected:
    void SetUp() override
    {
        ImplFixture::SetUp();
        ASSERT_TRUE(add("Sim", "SIM", "T4", {Meter}, {Sensor, Meter}));
        bridge.clear();
    }
    std::string gain() { return read("SIM", Gain, "number"); }
};

TEST_F(RoutingTest, AnUnpairedSimulatedDeviceIsWrittenInItsModel)
{
    EXPECT_TRUE(impl->SetParameter("SIM", Gain, "-6", 1, false));
    EXPECT_EQ(gain(), "-6.000000");
    EXPECT_TRUE(bridge.calls().empty());
}

TEST_F(RoutingTest, AMirroringDeviceSendsWritesToItsMatchedDeviceOnly)
{
    const std::string before = gain();
    setPairing("SIM", "NET-1", true, true);
    EXPECT_TRUE(impl->SetParameter("SIM", Gain, "-6", 1, false));
    EXPECT_EQ(gain(), before);
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"SetValues", {"NET-1", Gain, "1", "-6"}}}));

    // A value from the device goes into the model only.
    bridge.clear();
    EXPECT_TRUE(impl->SetParameterByFormatName("SIM", Gain, "-9", "NUMBER", true));
    EXPECT_EQ(gain(), "-9.000000");
    EXPECT_TRUE(bridge.calls().empty());

    // Lists and steps follow the same rule.
    const ParameterRequests requests = {{"number", "-3", Gain}, {"variant", "1", Mute}};
    EXPECT_TRUE(impl->SetDeviceValues("SIM", requests));
    EXPECT_TRUE(impl->BumpParamBySteps("SIM", Gain, 2));
    EXPECT_EQ(gain(), "-9.000000");
    EXPECT_EQ(
        bridge.calls(),
        (std::vector<Call>{{"SetValue", {"NET-1", std::string(Gain) + "=-3:number", std::string(Mute) + "=1:variant"}},
                           {"BumpParamBySteps", {"NET-1", Gain, "2"}}}));

    // The driver not running: nothing posted, false passed on.
    bridge.running = false;
    EXPECT_FALSE(impl->SetParameter("SIM", Gain, "-6", 1, false));
}

TEST_F(RoutingTest, OnlineButNotConnectedWritesTheModel)
{
    for (const auto& [online, connected] : {std::pair{true, false}, std::pair{false, true}}) {
        setPairing("SIM", "NET-1", online, connected);
        EXPECT_TRUE(impl->SetParameter("SIM", Gain, "-4", 1, false));
        EXPECT_EQ(gain(), "-4.000000");
        EXPECT_TRUE(impl->BumpParamBySteps("SIM", Gain, 1));
        EXPECT_NE(gain(), "-4.000000");
    }
    EXPECT_TRUE(bridge.calls().empty());
}

TEST_F(RoutingTest, APureNetworkDeviceGetsRequestsThroughTheBridge)
{
    std::string value = "untouched";
    EXPECT_TRUE(impl->GetParameter("NET-2", Gain, value, "number"));
    EXPECT_EQ(value, "untouched");
    ParameterRequests reads = {{"number", "", Gain}};
    EXPECT_TRUE(impl->GetParameterValues("NET-2", reads));
    EXPECT_TRUE(impl->SetParameter("NET-2", Gain, "-1", 1, false));
    EXPECT_TRUE(impl->SetDeviceValues("NET-2", {{"string", "x", Mute}}));
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"GetParameter", {"NET-2", Gain, "number"}},
                                                 {"GetParameterValue", {"NET-2", Gain}},
                                                 {"SetValues", {"NET-2", Gain, "1", "-1"}},
                                                 {"SetValue", {"NET-2", std::string(Mute) + "=x:string"}}}));

    // Stepping and the simulated-only reads are refused.
    LogCapture log;
    bool isDefault = false;
    double number = 0;
    ParameterProperties properties;
    EXPECT_FALSE(impl->BumpParamBySteps("NET-2", Gain, 1));
    EXPECT_TRUE(log.has(ClientLog::Verbosity::Info,
                        " veyraInterfaceImpl::BumpParamBySteps GUID: NET-2 Param:" + std::string(Gain) + " Steps1"));
    EXPECT_FALSE(impl->GetParameterDefault("NET-2", Gain, value, "number"));
    EXPECT_FALSE(impl->IsParameterDefault("NET-2", Gain, isDefault));
    EXPECT_FALSE(impl->ConvertValueToNumber("NET-2", Gain, "-3", number));
    EXPECT_FALSE(impl->GetParameterInfo("NET-2", Gain, properties));
    EXPECT_FALSE(impl->SubscribeParameter(
        "NET-2", "h", [](std::string, std::string) {}, Gain, 1));

    // Without a bridge nothing reaches a network device.
    impl->SetBridge(nullptr);
    EXPECT_FALSE(impl->SetParameter("NET-2", Gain, "-1", 1, false));
    EXPECT_FALSE(impl->GetParameter("NET-2", Gain, value, "number"));
}

TEST_F(RoutingTest, ListOperationsRecordFailuresAndGoOn)
{
    ParameterRequests none;
    EXPECT_FALSE(impl->GetParameterValues("SIM", none));
    ParameterRequests reads = {{"number", "", "/No/Such"}, {"number", "", Gain}};
    EXPECT_TRUE(impl->GetParameterValues("SIM", reads));
    EXPECT_EQ(reads[0].value, "");
    EXPECT_FALSE(reads[1].value.empty());
    reads = {{"number", "", Gain}, {"number", "", "/No/Such"}};
    EXPECT_FALSE(impl->GetParameterValues("SIM", reads));

    // A bad entry of a model write does not fail the list.
    EXPECT_TRUE(impl->SetDeviceValues("SIM", {{"number", "-2", "/No/Such"}, {"number", "-5", Gain}}));
    EXPECT_EQ(gain(), "-5.000000");

    std::vector<std::string> failed{"stale"};
    bridge.running = false;
    EXPECT_FALSE(impl->SetParameters({"SIM", "NET-1", "SIM"}, Gain, "-7", 1, false, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{"NET-1"});
    EXPECT_EQ(gain(), "-7.000000");
    EXPECT_FALSE(impl->BumpParamsBySteps({"NET-1", "SIM"}, Gain, 1, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{"NET-1"});
    EXPECT_FALSE(
        impl->SetDevicesValues({{"NET-1", {{"number", "-1", Gain}}}, {"SIM", {{"number", "-8", Gain}}}}, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{"NET-1"});
    EXPECT_EQ(gain(), "-8.000000");
}

TEST_F(RoutingTest, FormatNamesAreCheckedBeforeAnythingIsWritten)
{
    setPairing("SIM", "NET-1", true, true);
    LogCapture log;
    EXPECT_FALSE(impl->SetParameterByFormatName("SIM", Gain, "-6", "decibel", false));
    EXPECT_TRUE(log.hasError("Invalid Format, Path=" + std::string(Gain) + ", Value=-6, Format:decibel"));
    EXPECT_TRUE(bridge.calls().empty());
    EXPECT_TRUE(impl->SetParameterByFormatName("SIM", Mute, "1", "VARIANT", false));
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"SetValues", {"NET-1", Mute, "8", "1"}}}));
}

TEST_F(RoutingTest, ReadsOfTheModel)
{
    std::string value;
    EXPECT_TRUE(impl->GetParameterDefault("SIM", Mute, value, "string"));
    bool isDefault = false;
    EXPECT_TRUE(impl->IsParameterDefault("SIM", Mute, isDefault));
    EXPECT_TRUE(isDefault);
    double number = 0;
    EXPECT_TRUE(impl->ConvertValueToNumber("SIM", Gain, "-12", number));
    EXPECT_DOUBLE_EQ(number, -12.0);
    ParameterProperties properties;
    EXPECT_TRUE(impl->GetParameterInfo("SIM", Gain, properties));
    EXPECT_EQ(properties.name, "Actual Level");
    std::map<std::string, ParameterRequests> many = {{"SIM", {{"number", "", Gain}}},
                                                     {"NET-1", {{"number", "", Gain}}}};
    EXPECT_TRUE(impl->GetParametersValues(many));
    EXPECT_FALSE(many["SIM"][0].value.empty());
}

// A save reads a whole device in one call: what it gives is what a read per path gives, a
// parameter at its default left out.
TEST_F(RoutingTest, ADevicesValuesUnlessDefaultAreThePerPathReads)
{
    ASSERT_TRUE(impl->SetParameter("SIM", Gain, "-6", 1, false));
    const std::vector<std::string> paths{Mute, Gain, "/No/Such", Gain};
    const auto perPath = [&](const std::string& guid) {
        std::vector<std::optional<std::string>> values;
        for (const std::string& path : paths) {
            bool isDefault = false;
            if (impl->IsParameterDefault(guid, path, isDefault) && isDefault) {
                values.emplace_back();
                continue;
            }
            std::string value;
            impl->GetParameter(guid, path, value, "variant");
            values.emplace_back(value);
        }
        return values;
    };
    std::vector<std::optional<std::string>> values{std::string("stale")};
    impl->GetValuesUnlessDefault("SIM", paths, "variant", values);
    const std::vector<std::optional<std::string>> expected{std::nullopt, "-6", "", "-6"};
    EXPECT_EQ(values, expected);
    EXPECT_EQ(perPath("SIM"), expected);
    EXPECT_TRUE(bridge.calls().empty());

    // A device the model does not hold: every path read, through the bridge, as one read would.
    impl->GetValuesUnlessDefault("NET-2", paths, "variant", values);
    EXPECT_EQ(values, (std::vector<std::optional<std::string>>(paths.size(), std::string())));
    const auto bulkCalls = bridge.calls();
    bridge.clear();
    EXPECT_EQ(perPath("NET-2"), values);
    EXPECT_EQ(bulkCalls, bridge.calls());
    EXPECT_EQ(bulkCalls.size(), paths.size());

    impl->GetValuesUnlessDefault("SIM", {}, "variant", values);
    EXPECT_TRUE(values.empty());
}

TEST_F(RoutingTest, AMeterSubscriptionWhileOfflineWaitsForTheDeviceToGoOnline)
{
    std::vector<std::string> values;
    ASSERT_TRUE(impl->SubscribeParameter(
        "SIM", "h1", [&](std::string, std::string value) { values.push_back(value); }, Meter, 8));
    EXPECT_TRUE(impl->HasMeterSubscriptions("SIM"));
    // A path in both lists counts as a meter path only.
    EXPECT_FALSE(impl->HasSensorSubscriptions("SIM"));
    EXPECT_TRUE(bridge.calls().empty());
    // Meters are sensors: no value is handed over at once.
    EXPECT_TRUE(values.empty());
}

TEST_F(RoutingTest, SubscriptionsStartAndStopThePollGroupsOfAnOnlineDevice)
{
    setPairing("SIM", "NET-1", true, false);
    std::vector<std::string> gains;
    ASSERT_TRUE(impl->SubscribeParameter(
        "SIM", "h1", [](std::string, std::string) {}, Meter, 8));
    ASSERT_TRUE(impl->SubscribeParameter(
        "SIM", "h2", [](std::string, std::string) {}, Sensor, 8));
    ASSERT_TRUE(impl->SubscribeParameter(
        "SIM", "h2", [&](std::string, std::string value) { gains.push_back(value); }, Gain, 1));
    EXPECT_EQ(gains.size(), 1u); // the current value at once
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"StartGroupPoll", {"NET-1", "_meters", "50"}},
                                                 {"StartGroupPoll", {"NET-1", "_sensors", "2000"}}}));

    // h2 held the only sensor subscription; both groups are looked at, the meters still have one.
    bridge.clear();
    EXPECT_TRUE(impl->UnsubscribeParameter("SIM", "h2"));
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"StopGroupPoll", {"NET-1", "_sensors"}}}));
    EXPECT_TRUE(impl->HasMeterSubscriptions("SIM"));
    EXPECT_FALSE(impl->HasSensorSubscriptions("SIM"));
    // Later model changes no longer reach h2.
    ASSERT_TRUE(impl->SetParameter("SIM", Gain, "-3", 1, false));
    EXPECT_EQ(gains.size(), 1u);

    bridge.clear();
    EXPECT_TRUE(impl->UnsubscribeParameter("SIM", "h1"));
    EXPECT_EQ(bridge.calls(),
              (std::vector<Call>{{"StopGroupPoll", {"NET-1", "_meters"}}, {"StopGroupPoll", {"NET-1", "_sensors"}}}));
    EXPECT_FALSE(impl->UnsubscribeParameter("SIM", "h1"));
}

TEST_F(RoutingTest, AnotherHandleKeepsThePathPolled)
{
    setPairing("SIM", "NET-1", true, true);
    ASSERT_TRUE(impl->SubscribeParameter(
        "SIM", "a", [](std::string, std::string) {}, Meter, 8));
    ASSERT_TRUE(impl->SubscribeParameter(
        "SIM", "b", [](std::string, std::string) {}, Meter, 1));
    bridge.clear();
    std::vector<std::string> failed{"stale"};
    EXPECT_FALSE(impl->UnsubscribeParameters({{"SIM", {"a", "zz"}}}, &failed));
    EXPECT_EQ(failed, std::vector<std::string>{"zz"});
    EXPECT_TRUE(impl->HasMeterSubscriptions("SIM"));
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"StopGroupPoll", {"NET-1", "_sensors"}}}));
}

TEST_F(RoutingTest, BulkSubscriptionsTakeSimulatedDevicesAndOfferTheRestToTheBridge)
{
    setPairing("SIM", "NET-1", true, true);
    std::vector<std::string> delivered;
    const ValueCallback keep = [&](std::string path, std::string) { delivered.push_back(path); };
    BulkSubscriptionRequests requests;
    requests["SIM"] = {{"h", keep, Meter, "variant", false},
                       {"h", keep, Gain, "number", false},
                       {"h", keep, Sensor, "variant", false}};
    requests["NET-2"] = {{"h", keep, Gain, "number", true}};
    EXPECT_TRUE(impl->SubscribeParameters(requests));
    for (const auto& request : requests["SIM"])
        EXPECT_TRUE(request.subscribed) << request.path;
    EXPECT_TRUE(requests["NET-2"][0].subscribed); // untouched
    EXPECT_EQ(delivered, std::vector<std::string>{Gain});
    // Each group started once, after the device's requests.
    EXPECT_EQ(bridge.calls(), (std::vector<Call>{{"StartGroupPoll", {"NET-1", "_meters", "50"}},
                                                 {"StartGroupPoll", {"NET-1", "_sensors", "2000"}}}));
}

// Subscribers of one parameter taken in one bulk call: each gets the value at once and then every
// change, in order, through the callback its request carried; one that leaves stops alone.
TEST_F(RoutingTest, BulkSubscribersOfOneParameterEachGetTheFirstValueAndEveryChange)
{
    using Calls = std::vector<std::pair<std::string, std::string>>;
    Calls a, b, text;
    const auto recorder = [](Calls& calls) {
        return [&calls](std::string path, std::string value) { calls.emplace_back(path, value); };
    };
    const std::string first = read("SIM", Gain, "number");
    const std::string firstText = read("SIM", Gain, "string");
    BulkSubscriptionRequests requests;
    requests["SIM"] = {{"a", recorder(a), Gain, "number", false},
                       {"b", recorder(b), Gain, "number", false},
                       {"t", recorder(text), Gain, "string", false}};
    EXPECT_TRUE(impl->SubscribeParameters(requests));
    for (const auto& request : requests["SIM"])
        EXPECT_TRUE(request.subscribed) << request.handle;
    EXPECT_EQ(a, (Calls{{Gain, first}}));
    EXPECT_EQ(b, (Calls{{Gain, first}}));
    EXPECT_EQ(text, (Calls{{Gain, firstText}}));

    ASSERT_TRUE(impl->SetParameter("SIM", Gain, "-6", 1, false));
    ASSERT_TRUE(impl->SetParameter("SIM", Gain, "-3", 1, false));
    const Calls changes{{Gain, first}, {Gain, "-6.000000"}, {Gain, "-3.000000"}};
    EXPECT_EQ(a, changes);
    EXPECT_EQ(b, changes);
    EXPECT_EQ(text, (Calls{{Gain, firstText}, {Gain, "-6.00 dB"}, {Gain, "-3.00 dB"}}));

    EXPECT_TRUE(impl->UnsubscribeParameter("SIM", "a"));
    ASSERT_TRUE(impl->SetParameter("SIM", Gain, "-4", 1, false));
    EXPECT_EQ(a, changes);
    EXPECT_EQ(b.back(), (std::pair<std::string, std::string>{Gain, "-4.000000"}));
    EXPECT_EQ(text.back(), (std::pair<std::string, std::string>{Gain, "-4.00 dB"}));
    EXPECT_EQ(b.size(), 4u);
    EXPECT_EQ(text.size(), 4u);
}

TEST_F(RoutingTest, WithoutAnEngineSubscriptionsFail)
{
    impl->SetSubscriptionEngine(nullptr);
    BulkSubscriptionRequests requests;
    requests["SIM"] = {{"h", [](std::string, std::string) {}, Gain, "number", false}};
    EXPECT_FALSE(impl->SubscribeParameter(
        "SIM", "h", [](std::string, std::string) {}, Gain, 1));
    EXPECT_FALSE(impl->SubscribeParameters(requests));
    EXPECT_FALSE(requests["SIM"][0].subscribed);
    EXPECT_FALSE(impl->UnsubscribeParameter("SIM", "h"));
    EXPECT_FALSE(impl->HasMeterSubscriptions("SIM"));
    EXPECT_FALSE(impl->DumpSubscriptions());
    impl->SetSubscriptionEngine(&engine);
    EXPECT_TRUE(impl->DumpSubscriptionsOf("SIM"));
}

} // namespace
