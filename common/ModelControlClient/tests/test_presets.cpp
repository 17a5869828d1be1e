// The preset exchange of a matched pair over a bridge on fakes of the protocol library: the
// device's listing asked for, one request per differing preset in the direction under way, the
// go-online step once every request is answered; the bridge's view of each device's presets; the
// facade's listing and factory reset.

#include "client_test_support.h"
#include "facade_test_support.h"

#include <gtest/gtest.h>
#include <json/json.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace BridgeTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

const std::string Sim = "{sim-p}";
const std::string Net = "{net-p}";

// One exec the device received, in either argument form.
struct Exec {
    // Path, command and id are kept as received because Answer hands them back with the result, as
    // the reply callback expects them beside the outcome.
    std::string path, command, id;
    std::vector<std::string> arguments;           // ordered form
    std::map<std::string, std::string> namedArgs; // named form (preset commands)
    // Kept instead of being called on arrival, so a request stays pending until the test decides
    // when, and with what outcome, it is answered.
    Quenta::ExecResultCallback reply;
    void Answer(bool success, const std::string& result) const { reply(path, command, success, result, id); }
};

// A device listing answer: the kinds and the presets (type, group, name, checksum).
struct Listed {
    std::string type, group, name, checksum;
};
// Builds the JSON text a device sends back for a "complete" collection: an outer status, and under
// "presets" an object with types, metadata and its own "presets" array. The types matter apart
// from the presets: Listing({"Scene"}, {}) says that scenes were listed and there are none.
std::string Listing(const std::vector<std::string>& types, const std::vector<Listed>& presets)
{
    Json::Value collection(Json::objectValue);
    collection["collection"] = "complete";
    for (const auto& type : types)
        collection["types"].append(type);
    collection["metadata"].append("name");
    collection["metadata"].append("checksum");
    for (const Listed& preset : presets) {
        Json::Value entry(Json::objectValue);
        entry["type"] = preset.type;
        entry["name"] = preset.name;
        // A preset without a group gets no "group" member at all, rather than an empty one.
        if (!preset.group.empty())
            entry["group"] = preset.group;
        entry["checksum"] = preset.checksum;
        // The array comes into being with the first append, so a listing without presets has no
        // inner "presets" member, not an empty array.
        collection["presets"].append(entry);
    }
    Json::Value answer(Json::objectValue);
    answer["status"] = "Preset send success";
    answer["presets"] = collection;
    return Json::FastWriter().write(answer);
}

// Drives the facade and its bridge against a mocked speaker that records each exec and never
// answers by itself. A test triggers something, collects the requests with Take, answers them by
// hand, and pumps before it looks at the go-online state.
class PresetSync : public FacadeOnFakeBridge {
protected:
    PresetSync() : FacadeOnFakeBridge("malvent-presets", Net) {}

    void SetUp() override
    {
        StartFacade(FacadeGateway());
        ReplyAs("");
        // Exec has two overloads that differ in the type of their arguments; the typed matcher
        // picks the one meant, which a bare wildcard could not.
        ON_CALL(*speaker, Exec(_, _, ::testing::A<const std::vector<std::string>&>(), _, _))
            .WillByDefault([this](const char* path, const char* command, const std::vector<std::string>& arguments,
                                  const std::string& id, Quenta::ExecResultCallback reply) {
                // Take reads the same vector under this mutex, so an exec may arrive on a thread
                // other than the test's.
                std::lock_guard<std::mutex> lock(mutex);
                execs.push_back({path, command, id, arguments, {}, std::move(reply)});
            });
        ON_CALL(*speaker, Exec(_, _, ::testing::A<const std::map<std::string, std::string>&>(), _, _))
            .WillByDefault([this](const char* path, const char* command,
                                  const std::map<std::string, std::string>& arguments, const std::string& id,
                                  Quenta::ExecResultCallback reply) {
                std::lock_guard<std::mutex> lock(mutex);
                // The ordered form stays empty here, as the named form does above, so a test can
                // tell by the filled member how a command was sent.
                execs.push_back({path, command, id, {}, arguments, std::move(reply)});
            });
        ReportSpeaker();
        ASSERT_TRUE(
            facade.AddSimulatedDevice("Left", Sim, ClientTest::designFile("T4"), ClientTest::classFiles(), {}, {}));
    }

    // The execs received since the last call.
    std::vector<Exec> Take()
    {
        // Drained before the lock is taken: an exec arriving during the drain locks the same
        // non-recursive mutex and could not be recorded while this function held it.
        fake.Drain();
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Exec> taken;
        // The swap leaves the recording empty, so each exec is handed out once and a count after
        // the next Take covers new requests alone.
        taken.swap(execs);
        return taken;
    }
    bool Online()
    {
        // Stays false if the callback is not run, so a device that is not found reads as offline.
        bool online = false;
        facade.Implementation().WithSimInfo(Sim, [&](Veyra::CSimDeviceInfo& info) { online = info.online; });
        return online;
    }
    std::shared_ptr<Veyra::CDiscoveredDevice> Record() { return fake.bridge->FindDiscoveredDevice(Net); }
    // The kind is a number as in the go-online mask: in these tests 1 goes with "Local", 2 with
    // "Speaker" and 4 with "Scene".
    std::vector<std::string> SimPresets(int kind)
    {
        std::vector<std::string> names;
        // A missing list and an empty one both give an empty vector here; a test that must tell
        // them apart has to ask PresetList itself.
        if (const auto list = facade.PresetList(Sim, kind))
            for (const auto& preset : *list)
                names.push_back(preset.name);
        return names;
    }
    // Same reading for the matched device: the names come from what the bridge has learned from
    // listings and command answers, not from asking the device now.
    std::vector<std::string> DevicePresets(int kind)
    {
        std::vector<std::string> names;
        if (const auto list = facade.PresetList(Net, kind))
            for (const auto& preset : *list)
                names.push_back(preset.name);
        return names;
    }
    // Matched, then taken online in the direction asked; returns the listing request.
    Exec GoOnline(bool receive, int kinds)
    {
        // EXPECT rather than ASSERT, since a fatal assertion returns without a value and this
        // function must return an Exec.
        EXPECT_TRUE(facade.MatchDevice(Sim, Net, true));
        Pump();
        // Throws away what matching sent, so that the requests counted below come from going
        // online.
        Take();
        EXPECT_TRUE(facade.GoOnline(Sim, receive, 50, 2000, false, kinds));
        Pump();
        std::vector<Exec> sent;
        // Going online may send other execs too; those on "/Presets" alone belong to the exchange.
        for (const Exec& exec : Take())
            if (exec.path == "/Presets")
                sent.push_back(exec);
        EXPECT_EQ(sent.size(), 1u);
        // The count above does not stop the function on failure, so the empty case is handled
        // here: front() on an empty vector would be undefined.
        return sent.empty() ? Exec{} : sent.front();
    }

    std::vector<Exec> execs;
};

TEST_F(PresetSync, SystemPresetsAloneSendNothingAndTheGoOnlineWaits)
{
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    Take();
    // Kind 8 by itself leads to no listing request, so no answer can arrive to complete the step:
    // the pending flag stays set and the pair stays offline even after pumping.
    EXPECT_TRUE(facade.GoOnline(Sim, false, 50, 2000, false, 8));
    Pump();
    for (const Exec& exec : Take())
        EXPECT_NE(exec.path, "/Presets") << exec.command;
    EXPECT_TRUE(Record()->goOnlinePending);
    EXPECT_FALSE(Online());
}

TEST_F(PresetSync, NothingDifferingCompletesTheGoOnlineAtOnce)
{
    // Direction false is the push to the device, and kind 4 must turn into the single type "Scene"
    // in the request.
    const Exec listing = GoOnline(false, 4);
    EXPECT_EQ(listing.command, "send");
    ASSERT_EQ(listing.arguments.size(), 1u);
    Json::Value request;
    ASSERT_TRUE(Json::Reader().parse(listing.arguments[0], request));
    EXPECT_EQ(request["collection"].asString(), "complete");
    Json::Value scene(Json::arrayValue);
    scene.append("Scene");
    EXPECT_EQ(request["types"], scene);
    EXPECT_EQ(request["metadata"].size(), 2u);
    // A request for the complete collection names no presets; the partial ones in the tests below
    // do.
    EXPECT_FALSE(request.isMember("presets"));
    // The listing is still unanswered, and going online has to wait for it.
    EXPECT_FALSE(Online());

    // Neither side has a scene, so the comparison yields no request and the answer to the listing
    // itself is what lets the pair go online.
    listing.Answer(true, Listing({"Scene"}, {}));
    Pump();
    for (const Exec& exec : Take())
        EXPECT_NE(exec.path, "/Presets") << exec.command;
    EXPECT_TRUE(Online());
    EXPECT_FALSE(Record()->goOnlinePending);
    EXPECT_EQ(fake.bridge->PendingPresetRequestCount(Net), 0u);
}

TEST_F(PresetSync, APushSendsWhatDiffersDeletesWhatOnlyTheDeviceHasAndFailedAnswersEndTheirRequests)
{
    ASSERT_TRUE(facade.PresetNew(Sim, "Warm", 1, "")); // simulated side only: not online yet
    // Taken before going online, because the number of these presets is the number of transfers
    // expected later; the list may hold more than "Warm".
    const std::vector<std::string> local = SimPresets(1);
    ASSERT_NE(std::find(local.begin(), local.end(), "Warm"), local.end());

    const Exec listing = GoOnline(false, 1);
    // The device reports a single preset that the simulated side lacks, so each local preset has
    // to be sent and "Stale" has to be deleted.
    listing.Answer(true, Listing({"Local"}, {{"Local", "", "Stale", "c2Vlbg=="}}));
    Pump();
    const std::vector<Exec> requests = Take();
    std::size_t receives = 0;
    bool warmSent = false;
    bool staleDeleted = false;
    for (const Exec& exec : requests) {
        ASSERT_EQ(exec.path, "/Presets");
        // Commands are named from the device's side: "receive" makes it take a preset in, "send"
        // makes it hand one out.
        if (exec.command == "receive") {
            ++receives;
            ASSERT_EQ(exec.arguments.size(), 1u);
            Json::Value collection;
            ASSERT_TRUE(Json::Reader().parse(exec.arguments[0], collection));
            EXPECT_EQ(collection["collection"].asString(), "partial");
            // The "text" member shows that the preset's content travels with the request, not just
            // its name.
            for (const auto& preset : collection["presets"])
                warmSent = warmSent || (preset["name"].asString() == "Warm" && preset.isMember("text"));
        } else {
            EXPECT_EQ(exec.command, "delete");
            // Assigned, not accumulated, so the last delete seen decides. The at() calls throw if
            // the delete came in the ordered form, which would fail the test.
            staleDeleted = exec.namedArgs.at("preset name") == "Stale" && exec.namedArgs.at("preset type") == "Local";
        }
    }
    EXPECT_TRUE(warmSent);
    EXPECT_TRUE(staleDeleted);
    EXPECT_EQ(receives, local.size());
    // One pending entry per exec sent: with "Warm" as the sole local preset that would be one
    // receive and one delete, so 2, falling to 1 and then 0 in the loop below.
    ASSERT_EQ(fake.bridge->PendingPresetRequestCount(Net), requests.size());

    // Every answer ends its request, failed ones too; the last one takes the pair online.
    for (std::size_t i = 0; i < requests.size(); ++i) {
        // Checked before each answer, the last one included: the pair must not go online while a
        // single request is open.
        EXPECT_FALSE(Online());
        requests[i].Answer(false, "refused");
        EXPECT_EQ(fake.bridge->PendingPresetRequestCount(Net), requests.size() - i - 1);
    }
    Pump();
    EXPECT_TRUE(Online());
    EXPECT_EQ(fake.bridge->PendingPresetCommandCount(), 0u);
}

TEST_F(PresetSync, AFetchAsksForWhatTheDeviceHoldsAndDropsWhatOnlyTheSimulatedDeviceHas)
{
    ASSERT_TRUE(facade.PresetNew(Sim, "Warm", 1, ""));
    const Exec listing = GoOnline(true, 1);
    // Still present after the listing was asked for: a fetch must not delete anything before it
    // knows what the device holds.
    auto names = SimPresets(1);
    ASSERT_NE(std::find(names.begin(), names.end(), "Warm"), names.end());
    listing.Answer(true, Listing({"Local"}, {{"Local", "", "Remote", "c2Vlbg=="}}));
    Pump();
    const std::vector<Exec> requests = Take();
    // "Remote" is the one transfer. Dropping "Warm" happens on the simulated side and sends the
    // device nothing.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].command, "send");
    Json::Value request;
    ASSERT_TRUE(Json::Reader().parse(requests[0].arguments.at(0), request));
    EXPECT_EQ(request["collection"].asString(), "partial");
    ASSERT_EQ(request["presets"].size(), 1u);
    EXPECT_EQ(request["presets"][0]["name"].asString(), "Remote");
    // The device does not hold it: deleted on the simulated side.
    names = SimPresets(1);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Warm"), names.end());
    // The bridge's view follows the listing, so "Remote" shows up although its content has not
    // arrived.
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"Remote"});

    EXPECT_FALSE(Online());
    // A refused fetch ends its request like a successful one, so the pair still goes online,
    // without that preset's content.
    requests[0].Answer(false, "no such preset");
    Pump();
    EXPECT_TRUE(Online());
}

TEST_F(PresetSync, AllInTheListingClearsEveryKindAndTheFetchGoesOnForKindsNotAskedFor)
{
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    ASSERT_TRUE(fake.bridge->SyncPresets(Net, 1, 1)); // Local only is asked for
    auto listing = Take();
    ASSERT_EQ(listing.size(), 1u);
    // The answer covers more than was asked for: scenes are taken into the view as well, because
    // the answer's types name them.
    listing[0].Answer(true, Listing({"Local", "Scene"}, {{"Local", "", "L1", "YQ=="}, {"Scene", "G", "S1", "Yg=="}}));
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"L1"});
    EXPECT_EQ(DevicePresets(4), std::vector<std::string>{"S1"});
    const auto first = Take();
    ASSERT_EQ(first.size(), 2u); // L1 and S1 fetched

    // The two fetches above were never answered; a new listing can be asked for all the same.
    ASSERT_TRUE(fake.bridge->SyncPresets(Net, 1, 1));
    listing = Take();
    ASSERT_EQ(listing.size(), 1u);
    // "all" stands for each kind, so L1 disappears though "Local" is not named and no local preset
    // is listed, while S2 replaces S1.
    listing[0].Answer(true, Listing({"all"}, {{"Speaker", "", "Sp", "Yw=="}, {"Scene", "G", "S2", "ZA=="}}));
    EXPECT_TRUE(DevicePresets(1).empty());
    EXPECT_EQ(DevicePresets(4), std::vector<std::string>{"S2"});
    EXPECT_EQ(DevicePresets(2), std::vector<std::string>{"Sp"});
    // Scene presets are fetched although only Local was asked for (the simulated device's
    // speaker presets are protected: it has no listing of them to compare).
    std::vector<std::string> fetched;
    // The at(0) below requires the ordered form and throws for an exec without arguments, so a
    // stray named command would fail the test.
    for (const Exec& exec : Take()) {
        Json::Value request;
        ASSERT_TRUE(Json::Reader().parse(exec.arguments.at(0), request));
        for (const auto& preset : request["presets"])
            fetched.push_back(preset["type"].asString() + "/" + preset["name"].asString());
    }
    EXPECT_EQ(fetched, std::vector<std::string>{"Scene/S2"});
}

TEST_F(PresetSync, DevicePresetsWithNamesTheStorageRefusesAreSkipped)
{
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    ASSERT_TRUE(fake.bridge->SyncPresets(Net, 1, 1));
    auto listing = Take();
    ASSERT_EQ(listing.size(), 1u);
    // Three of the four are refused, each for another reason: a name of 300 characters, ".." as a
    // group, and a backslash in a name. One bad entry must not cost the good one beside it.
    listing[0].Answer(true, Listing({"Local", "Scene"}, {{"Local", "", "Good", "YQ=="},
                                                         {"Local", "", std::string(300, 'n'), "Yg=="},
                                                         {"Scene", "..", "Up", "Yw=="},
                                                         {"Scene", "G", "a\\b", "ZA=="}}));
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"Good"});
    EXPECT_TRUE(DevicePresets(4).empty());
    // One log entry for each skipped preset, so a refusal leaves a trace.
    EXPECT_EQ(log.Matching("Preset from device " + Net + " skipped").size(), 3u);

    // A listing longer than a collection may be is refused whole; the last one stays.
    std::vector<Listed> many;
    // The <= is deliberate: counting from 0 it gives MaxCollectionPresets + 1 entries, one more
    // than is accepted.
    for (std::size_t i = 0; i <= Veyra::MaxCollectionPresets; ++i)
        many.push_back({"Local", "", "P" + std::to_string(i), "YQ=="});
    ASSERT_TRUE(fake.bridge->SyncPresets(Net, 1, 1));
    listing = Take();
    ASSERT_FALSE(listing.empty());
    // The back is answered because a fetch set off by the first listing may not have been taken
    // yet and would come ahead of this listing request.
    listing.back().Answer(true, Listing({"Local"}, many));
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"Good"});
}

TEST_F(PresetSync, CommandAnswersKeepTheBridgesViewOfTheDevice)
{
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    // Runs one command through to its successful answer. The fatal assertion inside leaves just
    // this lambda, so the test goes on after it.
    const auto command = [&](const char* what, const std::string& name, const std::string& newName,
                             const std::string& answer) {
        EXPECT_FALSE(fake.bridge->SendPresetCommand(Net, what, name, 1, "", newName).empty());
        const auto sent = Take();
        ASSERT_EQ(sent.size(), 1u);
        sent[0].Answer(true, answer);
    };
    command("new", "A", "", R"({"status":"Preset new success","version":"3"})");
    command("new", "A", "", R"({"status":"Preset new success","version":"4"})");
    command("new", "B", "", R"({"status":"Preset new success","version":"5"})");
    // Entries are not merged by name: two successful "new" answers for "A" leave two of them in
    // the view.
    EXPECT_EQ(DevicePresets(1), (std::vector<std::string>{"A", "A", "B"}));
    EXPECT_EQ(Record()->presetVersion, "5");
    // A rename of a preset the bridge does not list changes nothing.
    command("rename", "Z", "Y", R"({"status":"Preset rename success","version":"6"})");
    EXPECT_EQ(DevicePresets(1), (std::vector<std::string>{"A", "A", "B"}));
    command("rename", "B", "C", R"({"status":"Preset rename success","version":"7"})");
    EXPECT_EQ(DevicePresets(1), (std::vector<std::string>{"A", "A", "C"}));
    // A delete removes every matching entry.
    command("delete", "A", "", R"({"status":"Preset delete success","version":"8"})");
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"C"});
    // An answer without a string version changes nothing but still ends the command.
    command("delete", "C", "", R"({"status":"Preset delete success","version":9})");
    // The version is the number 9 here, not a string, so the answer is not taken as a success and
    // "C" stays listed.
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"C"});
    // Nor does a version longer than a version may be.
    command("new", "D", "", R"({"status":"Preset new success","version":")" + std::string(300, '9') + "\"}");
    EXPECT_EQ(DevicePresets(1), std::vector<std::string>{"C"});
    // The version of the last accepted answer, the delete of "A"; neither the numeric 9 nor the
    // 300-digit one replaced it.
    EXPECT_EQ(Record()->presetVersion, "8");
    EXPECT_EQ(fake.bridge->PendingPresetCommandCount(), 0u);
    // Asked of the facade directly, since DevicePresets would turn a missing list into an empty
    // one.
    EXPECT_FALSE(facade.PresetList("{nobody}", 1).has_value());
}

TEST_F(PresetSync, AFactoryResetClearsThePairedPresetsAndFetchesWhatTheDeviceHoldsAfterIt)
{
    ASSERT_TRUE(facade.PresetNew(Sim, "Warm", 1, ""));
    ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
    Pump();
    Take();
    EXPECT_TRUE(facade.PresetFactoryreset(Net));
    // Read before the reset exec has been answered: the paired presets are cleared when the reset
    // is asked for, not when the device confirms it.
    auto names = SimPresets(1);
    EXPECT_EQ(std::find(names.begin(), names.end(), "Warm"), names.end());
    auto sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/");
    EXPECT_EQ(sent[0].command, "reset");
    EXPECT_EQ(sent[0].arguments, std::vector<std::string>{""});
    // The successful answer sets off the listing request checked next; asked for earlier, it could
    // still show presets from before the reset.
    sent[0].Answer(true, R"({"status":"Factory reset success"})");
    sent = Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/Presets");
    EXPECT_EQ(sent[0].command, "send");
    // That listing is unanswered, so the fetch still counts as pending.
    EXPECT_TRUE(Record()->fetchPresetsPending);

    // Not running: nothing is sent.
    facade.Stop();
    EXPECT_FALSE(facade.PresetFactoryreset("{nobody}"));
    // Net was reachable a moment ago, so the refusal here comes from the stop and not from an
    // unknown device.
    EXPECT_FALSE(facade.SendExecCommand(Net, "/", "checksum", "fnv1a"));
}

} // namespace
