// The preset exchange on its own, over a small host that keeps device records the way the bridge
// does: preset commands and their answers, the listing a device sends, and the requests of an
// exchange that a pending go-online waits for.

#include "bridge/bridgepresets.h"

#include "qlink/device/idevice.h"
#include "qlink/driver/iquenta_driver.h"

#include <gtest/gtest.h>

#include <json/json.h>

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
