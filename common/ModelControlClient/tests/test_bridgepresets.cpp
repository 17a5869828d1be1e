// The preset exchange on its own, over a small host that keeps device records the way the bridge
// does: preset commands and their answers, the listing a device sends, the requests of an
// exchange that a pending go-online waits for, and the exchange given up when they never come.

#include "bridge_test_support.h"

#include "bridge/bridgepresets.h"
#include "bridge/matchedmodels.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using Veyra::BridgePresets;
using Veyra::CDiscoveredDevice;
using Veyra::DeviceMatchInfo;

// The owner's side: records by GUID, every exec asked, posted work kept unrun.
class Host : public Veyra::PresetHost {
public:
    std::shared_ptr<CDiscoveredDevice> PresetRecord(const std::string& guid) override
    {
        const auto found = records.find(guid);
        return found == records.end() ? nullptr : found->second;
    }
    bool PresetMatch(const std::string& guid, DeviceMatchInfo& match) override
    {
        const auto found = matches.find(guid);
        if (found == matches.end())
            return false;
        match = found->second;
        return true;
    }
    bool PresetPaired(const std::string& guid) override { return running && matches.count(guid) > 0; }
    bool PresetOnline(const std::string& guid) override { return matches.count(guid) && matches[guid].online; }
    bool PresetDriverRunning() override { return running; }
    bool PresetExec(const std::string& guid, const std::string& path, const std::string& command,
                    const std::string& argument, const std::string& requestId) override
    {
        if (!running)
            return false;
        execs.push_back(guid + " " + path + " " + command + (requestId.empty() ? "" : " #"));
        arguments.push_back(argument);
        return true;
    }
    bool PresetPost(std::function<void(Quenta::IQuentaDriver&)> work) override
    {
        if (!running)
            return false;
        posted.push_back(std::move(work));
        return true;
    }
    std::shared_ptr<Quenta::IDevice> PresetDevice(const std::string&) override { return nullptr; }
    void PresetExecAnswer(const std::string&, const std::string&, const std::string&, bool, const std::string&,
                          const std::string&) override
    {}
    void PresetSyncComplete(const std::string& guid) override { completed.push_back(guid); }
    void PresetSyncFailed(const std::string& guid) override { failed.push_back(guid); }
    void PresetWatch(const std::string& guid, std::int64_t delayMs) override { watched[guid] = delayMs; }
    void PresetUnwatch(const std::string& guid) override { watched.erase(guid); }

    CDiscoveredDevice& Add(const std::string& guid)
    {
        records[guid] = std::make_shared<CDiscoveredDevice>(guid);
        return *records[guid];
    }

    bool running = true;
    std::map<std::string, std::shared_ptr<CDiscoveredDevice>> records;
    std::map<std::string, DeviceMatchInfo> matches;
    std::vector<std::string> execs;
    std::vector<std::string> arguments;
    std::vector<std::function<void(Quenta::IQuentaDriver&)>> posted;
    std::vector<std::string> completed;
    std::vector<std::string> failed;
    std::map<std::string, std::int64_t> watched; // GUID -> the delay last asked for
};

// The application's side of a pair: `differing` presets of every kind to send or to fetch.
class Models : public Veyra::IMatchedModels {
public:
    bool WithSimInfo(const std::string&, const std::function<void(Veyra::CSimDeviceInfo&)>&) override { return false; }
    std::string GetConfigurationPath(const std::string&) override { return {}; }
    bool HasMeterSubscriptions(const std::string&) override { return false; }
    bool HasSensorSubscriptions(const std::string&) override { return false; }
    void StartAppConnectionStatusTimer(const std::string&, bool, bool) override {}
    bool ForEachParameterValue(const std::string&, const ValueVisitor&) override { return false; }
    bool GetParameter(const std::string&, const std::string&, std::string&, const std::string&) override
    {
        return false;
    }
    bool GetParameterDefault(const std::string&, const std::string&, std::string&, const std::string&) override
    {
        return false;
    }
    bool SetParameterByFormatName(const std::string&, const std::string&, const std::string&, const std::string&,
                                  bool) override
    {
        return false;
    }
    bool SetDeviceValues(const std::string&, const Veyra::ParameterRequests&) override { return false; }
    bool SetValuesFromDevice(const std::string&, const Veyra::ParameterRequests&) override { return false; }
    bool PresetRecall(const std::string&, const std::string&, std::int32_t, const std::string&) override
    {
        return false;
    }
    bool PresetReceive(const std::string&, const std::string&) override { return true; }
    bool GetPresetGroup(const std::string&, std::int32_t, std::vector<Veyra::PresetInfo>&) override { return false; }
    bool GetPresetGroups(const std::string&, std::map<std::int32_t, std::vector<Veyra::PresetInfo>>&) override
    {
        return false;
    }
    bool GetPresetList(const std::string&, std::int32_t, const Veyra::PresetEntries*,
                       std::vector<std::string>& requests) override
    {
        requests.assign(differing, "{}");
        return true;
    }
    bool GetPresetListWithCollection(const std::string&, std::int32_t, const Veyra::PresetEntries*,
                                     std::vector<std::string>& collections, std::vector<Veyra::PresetKey>&) override
    {
        collections.assign(differing, "{}");
        return true;
    }

    std::size_t differing = 2;
};

std::vector<std::string> Names(const BridgePresets& presets, const std::string& guid, int kind)
{
    std::vector<Veyra::PresetInfo> list;
    std::vector<std::string> names;
    if (presets.DevicePresetList(guid, kind, list))
        for (const auto& info : list)
            names.push_back(info.group + "/" + info.name);
    return names;
}

TEST(BridgePresets, CommandAnswersEndTheirCommandAndKeepTheViewOfTheDevice)
{
    Host host;
    host.Add("{n}");
    BridgePresets presets(host);
    const int local = Veyra::PresetType::Local;

    host.running = false;
    EXPECT_TRUE(presets.SendCommand("{n}", "new", "Warm", local, "G", "").empty());
    EXPECT_EQ(presets.PendingCommandCount(), 0u);
    host.running = true;

    const std::string created = presets.SendCommand("{n}", "new", "Warm", local, "G", "");
    ASSERT_EQ(created.size(), 36u);
    EXPECT_EQ(presets.PendingCommandCount(), 1u);
    presets.OnExecResult("{n}", "/Presets", "new", true, R"({"status":"ok","version":"7"})", created);
    EXPECT_EQ(presets.PendingCommandCount(), 0u);
    EXPECT_EQ(host.records["{n}"]->presetVersion, "7");
    EXPECT_EQ(Names(presets, "{n}", local), (std::vector<std::string>{"G/Warm"}));

    const std::string renamed = presets.SendCommand("{n}", "rename", "Warm", local, "G", "Hot");
    presets.OnExecResult("{n}", "/Presets", "rename", true, R"({"version":"8"})", renamed);
    EXPECT_EQ(Names(presets, "{n}", local), (std::vector<std::string>{"G/Hot"}));

    // A failed answer ends its command and changes nothing.
    const std::string failed = presets.SendCommand("{n}", "delete", "Hot", local, "G", "");
    presets.OnExecResult("{n}", "/Presets", "delete", false, "refused", failed);
    EXPECT_EQ(presets.PendingCommandCount(), 0u);
    EXPECT_EQ(Names(presets, "{n}", local), (std::vector<std::string>{"G/Hot"}));

    // A version the device should never send is not read; the command still ends.
    const std::string odd = presets.SendCommand("{n}", "delete", "Hot", local, "G", "");
    presets.OnExecResult("{n}", "/Presets", "delete", true, R"({"version":")" + std::string(300, 'v') + R"("})", odd);
    EXPECT_EQ(presets.PendingCommandCount(), 0u);
    EXPECT_EQ(host.records["{n}"]->presetVersion, "8");
    EXPECT_EQ(Names(presets, "{n}", local), (std::vector<std::string>{"G/Hot"}));

    const std::string removed = presets.SendCommand("{n}", "delete", "Hot", local, "G", "");
    presets.OnExecResult("{n}", "/Presets", "delete", true, R"({"version":"9"})", removed);
    EXPECT_TRUE(Names(presets, "{n}", local).empty());
    EXPECT_EQ(host.posted.size(), 5u); // one exec posted per command sent
}

// A device's answer nested past the JSON reader's depth is refused as unreadable: the reader
// throws there, and nothing may leave the device's callback.
TEST(BridgePresets, AnAnswerNestedTooDeepIsRefusedNotThrown)
{
    Host host;
    host.Add("{n}").presetVersion = "7";
    BridgePresets presets(host);
    const std::string nested = std::string(5000, '[') + std::string(5000, ']');
    const std::string created = presets.SendCommand("{n}", "new", "Warm", Veyra::PresetType::Local, "G", "");
    ASSERT_FALSE(created.empty());
    EXPECT_NO_THROW(
        presets.OnExecResult("{n}", "/Presets", "new", true, R"({"version":"8","x":)" + nested + "}", created));
    EXPECT_EQ(presets.PendingCommandCount(), 0u);
    EXPECT_EQ(host.records["{n}"]->presetVersion, "7");
    EXPECT_NO_THROW(presets.Receive("{n}", true, R"({"presets":)" + nested + "}"));
    EXPECT_TRUE(Names(presets, "{n}", Veyra::PresetType::Local).empty());
}

TEST(BridgePresets, ASyncAsksForTheListingOfTheKindsThatTravel)
{
    Host host;
    host.Add("{n}");
    BridgePresets presets(host);
    EXPECT_FALSE(presets.Sync("{n}", Veyra::PresetType::System, 1)); // system presets alone: nothing
    EXPECT_TRUE(host.execs.empty());
    ASSERT_TRUE(presets.Sync("{n}", Veyra::PresetType::Local | Veyra::PresetType::Scene, 1));
    EXPECT_TRUE(host.records["{n}"]->fetchPresetsPending);
    EXPECT_FALSE(host.records["{n}"]->pushPresetsPending);
    ASSERT_EQ(host.execs, (std::vector<std::string>{"{n} /Presets send"}));
    Json::Value request;
    ASSERT_TRUE(Json::Reader().parse(host.arguments.front(), request));
    EXPECT_NE(host.arguments.front().find(Veyra::PresetInfo::PresetTypeName(Veyra::PresetType::Local)),
              std::string::npos);
    host.running = false;
    EXPECT_FALSE(presets.Sync("{n}", Veyra::PresetType::Local, 0));
}

std::string Listing(const std::vector<std::pair<std::string, std::string>>& entries)
{
    Json::Value presets(Json::objectValue);
    presets["collection"] = "complete";
    presets["types"].append(Veyra::PresetInfo::PresetTypeName(Veyra::PresetType::Local));
    presets["metadata"].append("name");
    presets["metadata"].append("checksum");
    presets["presets"] = Json::Value(Json::arrayValue);
    for (const auto& [group, name] : entries) {
        Json::Value entry(Json::objectValue);
        entry["type"] = Veyra::PresetInfo::PresetTypeName(Veyra::PresetType::Local);
        if (!group.empty())
            entry["group"] = group;
        entry["name"] = name;
        entry["checksum"] = "c-" + name;
        presets["presets"].append(entry);
    }
    Json::Value answer(Json::objectValue);
    answer["presets"] = presets;
    return Json::FastWriter().write(answer);
}

TEST(BridgePresets, AListingFillsTheViewAndNamesTheStorageRefusesAreSkipped)
{
    Host host;
    host.Add("{n}");
    BridgePresets presets(host);
    const int local = Veyra::PresetType::Local;
    presets.Receive("{n}", true, Listing({{"", "One"}, {"", "bad/name"}, {"", "Two"}}));
    EXPECT_EQ(Names(presets, "{n}", local), (std::vector<std::string>{"/One", "/Two"}));
    Veyra::PresetEntries entries;
    EXPECT_TRUE(presets.CollectionOf("{n}", entries));
    EXPECT_EQ(entries.size(), 2u);

    // What is not a listing, or a failed answer, leaves the last good view in place.
    for (const auto& [success, text] : std::vector<std::pair<bool, std::string>>{
             {true, "not json"}, {true, R"({"status":"ok"})"}, {false, Listing({{"", "Gone"}})}})
        presets.Receive("{n}", success, text);
    EXPECT_EQ(Names(presets, "{n}", local), (std::vector<std::string>{"/One", "/Two"}));
    EXPECT_FALSE(presets.CollectionOf("{unknown}", entries));
}

// The go-online waits for the exchange's requests: each answer, failed or not, ends one, and
// the last one (or none to send at all) lets it go on.
TEST(BridgePresets, ThePendingGoOnlineGoesOnWhenTheLastRequestIsAnswered)
{
    Host host;
    auto& record = host.Add("{n}");
    host.matches["{n}"] = DeviceMatchInfo{};
    BridgePresets presets(host);
    record.goOnlinePending = true;
    record.fetchPresetsPending = true;
    presets.Continue("{n}", Veyra::PresetType::Local); // no simulated device: nothing to ask
    EXPECT_FALSE(record.fetchPresetsPending);
    EXPECT_EQ(host.completed, (std::vector<std::string>{"{n}"}));

    host.completed.clear();
    record.pendingPresetRequests = {"r1", "r2"};
    presets.OnExecResult("{n}", "/Presets", "receive", false, "", "r1");
    EXPECT_EQ(presets.PendingRequestCount("{n}"), 1u);
    EXPECT_TRUE(host.completed.empty());
    presets.OnExecResult("{n}", "/Presets", "other", true, "", "unknown");
    presets.OnExecResult("{n}", "/Presets", "receive", true, "", "r2");
    EXPECT_EQ(presets.PendingRequestCount("{n}"), 0u);
    EXPECT_EQ(host.completed, (std::vector<std::string>{"{n}"}));
}

} // namespace

namespace {

// A pair whose go-online waits for its exchange, on a clock the test moves.
struct PendingPair {
    PendingPair()
    {
        auto& added = host.Add(guid);
        added.goOnlinePending = true;
        DeviceMatchInfo match;
        match.owner = &models;
        host.matches[guid] = match;
        presets.SetClock([this] { return now; });
        presets.SetSyncTimeout(timeout);
    }
    CDiscoveredDevice& record() { return *host.records[guid]; }
    // The requests the exchange waits for, by identifier.
    std::vector<std::string> pending() { return record().pendingPresetRequests; }
    // The device's listing arrives, and the exchange sends what differs.
    void listed() { presets.Receive(guid, true, Listing({})); }
    void answer(const std::string& id)
    {
        presets.OnExecResult(guid, "/Presets", "receive", true, R"({"status":"ok","version":"2"})", id);
    }

    const std::string guid = "{n}";
    const unsigned timeout = 1000;
    std::int64_t now = 50000;
    Host host;
    Models models;
    BridgePresets presets{host};
};

// An exchange that hears nothing for its time-out is given up, whatever it still waits for:
// nothing stays pending or watched, the go-online that waited fails (it never completes), and
// the warning names the device and what never came. Each answer in time moves the deadline on;
// answers that come after it find nothing to end.
TEST(BridgePresets, AnExchangeThatHearsNothingForItsTimeOutIsGivenUpAndItsGoOnlineFails)
{
    const struct {
        const char* name;
        bool listed;         // the device's listing came
        std::size_t answers; // of the two requests sent
        const char* missing;
    } cases[] = {
        {"the listing never comes", false, 0, "its preset list never came"},
        {"no request is answered", true, 0, "2 of its preset requests went unanswered"},
        {"one of two requests is answered", true, 1, "1 of its preset requests went unanswered"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BridgeTest::LogLines log;
        PendingPair pair;
        ASSERT_TRUE(pair.presets.Sync(pair.guid, Veyra::PresetType::Local, 0));
        EXPECT_EQ(pair.host.watched[pair.guid], 1000);
        std::vector<std::string> sent;
        if (c.listed) {
            pair.now += 900;
            pair.listed();
            sent = pair.pending();
            ASSERT_EQ(sent.size(), 2u);
            for (std::size_t i = 0; i < c.answers; ++i) {
                pair.now += 900;
                pair.answer(sent[i]);
            }
        }
        // Short of the deadline that the last answer set: the exchange goes on.
        pair.now += 999;
        EXPECT_EQ(pair.presets.ExpireSync(pair.guid), 1);
        EXPECT_TRUE(pair.host.failed.empty());
        pair.now += 1;
        EXPECT_EQ(pair.presets.ExpireSync(pair.guid), 0);

        EXPECT_EQ(pair.host.failed, std::vector<std::string>{pair.guid});
        EXPECT_TRUE(pair.host.completed.empty());
        EXPECT_EQ(pair.presets.PendingRequestCount(pair.guid), 0u);
        EXPECT_FALSE(pair.record().pushPresetsPending);
        EXPECT_FALSE(pair.record().fetchPresetsPending);
        EXPECT_EQ(pair.record().presetSyncDeadline, 0);
        EXPECT_FALSE(pair.host.watched.count(pair.guid));
        const auto warnings = log.Matching("PresetSync [Net:{n}] given up: no answer for 1000 ms, ");
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings.front().find(c.missing), std::string::npos) << warnings.front();

        // What comes late ends nothing and sends nothing.
        const std::size_t execs = pair.host.execs.size();
        for (const std::string& id : sent)
            pair.answer(id);
        pair.listed();
        EXPECT_TRUE(pair.host.completed.empty());
        EXPECT_EQ(pair.host.execs.size(), execs);
        EXPECT_EQ(pair.presets.PendingRequestCount(pair.guid), 0u);
        EXPECT_FALSE(pair.host.watched.count(pair.guid));
    }
}

TEST(BridgePresets, TheTimeOutSettingTakesWholeMillisecondsWithinItsRange)
{
    const auto& setting = BridgePresets::SyncTimeoutSetting;
    const struct {
        const char* text;
        bool taken;
        unsigned milliseconds;
    } cases[] = {{"", true, 30000},        {" 1000\t", true, 1000},    {"600000", true, 600000}, {"999", false, 30000},
                 {"600001", false, 30000}, {"99999999", false, 30000}, {"5 s", false, 30000},    {"-1", false, 30000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unsigned milliseconds = 0;
        std::string error;
        EXPECT_EQ(setting.Parse(c.text, milliseconds, error), c.taken);
        EXPECT_EQ(milliseconds, c.milliseconds);
        EXPECT_EQ(error.empty(), c.taken);
    }
}

// An exchange that gets all its answers in time finishes: the watch ends and the go-online goes on.
TEST(BridgePresets, AnExchangeAnsweredInTimeEndsItsWatchAndItsGoOnlineGoesOn)
{
    PendingPair pair;
    ASSERT_TRUE(pair.presets.Sync(pair.guid, Veyra::PresetType::Local, 0));
    pair.listed();
    for (const std::string& id : pair.pending()) {
        pair.now += 999;
        pair.answer(id);
    }
    EXPECT_EQ(pair.host.completed, std::vector<std::string>{pair.guid});
    EXPECT_FALSE(pair.host.watched.count(pair.guid));
    pair.now += 5000;
    EXPECT_EQ(pair.presets.ExpireSync(pair.guid), 0);
    EXPECT_TRUE(pair.host.failed.empty());
}

// A link that ends takes its answers with it: the exchange is given up at once, once. A device
// with no exchange under way hears nothing of it.
TEST(BridgePresets, AnExchangeWhoseLinkEndsIsGivenUpAtOnce)
{
    BridgeTest::LogLines log;
    PendingPair pair;
    pair.presets.AbandonSync(pair.guid, "its link ended");
    EXPECT_TRUE(log.Matching("PresetSync").empty());
    EXPECT_TRUE(pair.host.failed.empty());

    ASSERT_TRUE(pair.presets.Sync(pair.guid, Veyra::PresetType::Local, 0));
    pair.listed();
    ASSERT_EQ(pair.pending().size(), 2u);
    pair.presets.AbandonSync(pair.guid, "its link ended");
    pair.presets.AbandonSync(pair.guid, "its link ended");
    EXPECT_EQ(pair.host.failed, std::vector<std::string>{pair.guid});
    EXPECT_EQ(pair.presets.PendingRequestCount(pair.guid), 0u);
    EXPECT_FALSE(pair.host.watched.count(pair.guid));
    EXPECT_EQ(
        log.Matching("PresetSync [Net:{n}] given up: its link ended, 2 of its preset requests went unanswered").size(),
        1u);
}

// More differing presets than one exchange carries: nothing of them is sent and the go-online
// fails, rather than going online with presets left out.
TEST(BridgePresets, AnExchangePastItsRequestCapSendsNothingAndItsGoOnlineFails)
{
    for (const int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        PendingPair pair;
        pair.models.differing = BridgePresets::MaxSyncRequests + 1;
        ASSERT_TRUE(pair.presets.Sync(pair.guid, Veyra::PresetType::Local, direction));
        pair.listed();
        EXPECT_EQ(pair.host.execs, (std::vector<std::string>{"{n} /Presets send"})); // the listing alone
        EXPECT_EQ(pair.host.failed, std::vector<std::string>{pair.guid});
        EXPECT_TRUE(pair.host.completed.empty());
        EXPECT_EQ(pair.presets.PendingRequestCount(pair.guid), 0u);

        // At the cap, all of them go.
        PendingPair full;
        full.models.differing = BridgePresets::MaxSyncRequests;
        ASSERT_TRUE(full.presets.Sync(full.guid, Veyra::PresetType::Local, direction));
        full.listed();
        EXPECT_EQ(full.presets.PendingRequestCount(full.guid), BridgePresets::MaxSyncRequests);
        EXPECT_TRUE(full.host.failed.empty());
    }
}

} // namespace
