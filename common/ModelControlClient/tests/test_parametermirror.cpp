// The mirror of a matched device's reports on its own, into a real simulated loudspeaker: before
// the pair is online only the followed paths, afterwards every path; the record follows the name
// and label, and a changed fingerprint or preset version goes to the host.

#include "bridge/parametermirror.h"

#include "impl_test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

const std::string Sim = "{sim-p}";
const std::string Net = "{net-p}";
const std::string Gain = "/Audio/User/Gain/Group 3/Actual Level";

class Host : public Veyra::MirrorHost {
public:
    bool MirrorRunning() override { return running; }
    std::shared_ptr<Veyra::CDiscoveredDevice> MirrorRecord(const std::string& guid) override
    {
        return guid == Net ? record : nullptr;
    }
    bool MirrorMatch(const std::string& guid, Veyra::DeviceMatchInfo& found) override
    {
        if (guid != Net || !matched)
            return false;
        found = match;
        return true;
    }
    bool MirrorPaired(const std::string& guid) override { return running && guid == Net && matched; }
    bool MirrorFollowed(const std::string& path) override { return followed.count(path) > 0; }
    bool MirrorPolled(const std::string& guid, const std::string& path) override
    {
        return guid == Net && polled.count(path) > 0;
    }
    void MirrorFingerprintChanged(const std::string& guid) override { events.push_back("fingerprint " + guid); }
    void MirrorPresetsChanged(const std::string& guid, int kinds) override
    {
        events.push_back("presets " + guid + " " + std::to_string(kinds));
    }

    bool running = true;
    bool matched = true;
    std::shared_ptr<Veyra::CDiscoveredDevice> record = std::make_shared<Veyra::CDiscoveredDevice>(Net);
    Veyra::DeviceMatchInfo match;
    std::set<std::string> followed;
    std::set<std::string> polled;
    std::vector<std::string> events;
};

Quenta::ObjectParamContainer Tree(const std::string& object, const std::map<std::string, std::string>& values,
                                  const char* format = "variant")
{
    Quenta::ContainerFormatValue set;
    for (const auto& [name, value] : values)
        set.AddContainer(name, value, format, false, false);
    Quenta::ObjectParamContainer tree;
    tree.AddContainers(object, set);
    return tree;
}

// The same values as a device's push hands them on.
Veyra::PublishedValues Pushed(const std::string& object, const std::map<std::string, std::string>& values,
                              const char* format = "variant")
{
    Veyra::PublishedValues pushed;
    pushed.objects.push_back({object, {}});
    for (const auto& [name, value] : values)
        pushed.objects.back().values.push_back({name, format, value});
    return pushed;
}

class MirrorTest : public ImplTest::ImplFixture {
protected:
    void SetUp() override
    {
        ImplFixture::SetUp();
        ASSERT_TRUE(add("Left", Sim));
        host.match.simulatedGuid = Sim;
        host.match.owner = impl.get();
        host.match.matchFingerprint = "fp-1";
        host.match.presetKinds = 3;
        // Its loudspeaker connected, as a pair's is once taken online.
        impl->WithSimInfo(Sim, [](Veyra::CSimDeviceInfo& info) { info.connected = true; });
    }

    // The change (a gain of -20, as a tree or pushed) reaches the model only from the matched
    // device while the driver runs; `before` is the gain until it does.
    template <class Change>
    void expectOnlyTheRunningMatchedDeviceMirrors(const Change& change, const std::string& before)
    {
        mirror.Mirror("{other}", change);
        host.matched = false;
        mirror.Mirror(Net, change);
        host.matched = true;
        host.running = false;
        mirror.Mirror(Net, change);
        EXPECT_EQ(read(Sim, Gain, "number"), before);
        host.running = true;
        mirror.Mirror(Net, change);
        EXPECT_EQ(read(Sim, Gain, "number").substr(0, 3), "-20");
    }

    Host host;
    Veyra::ParameterMirror mirror{host};
};

TEST_F(MirrorTest, BeforeOnlineOnlyTheFollowedPathsReachTheModel)
{
    const std::string gainBefore = read(Sim, Gain, "number");
    const std::string labelPath = impl->GetConfigurationPath(Sim) + "/device/label";
    const std::string labelBefore = read(Sim, labelPath);
    mirror.Mirror(Net, Tree("/", {{"configuration/device/name", "Stage left"}}));
    mirror.Mirror(Net, Tree("/Audio/User/Gain/Group 3", {{"Actual Level", "-9"}}, "number"));
    mirror.Mirror(Net, Tree("/", {{"configuration/device/label", "Not followed"}}));
    EXPECT_EQ(read(Sim, "/configuration/device/name"), "Stage left");
    EXPECT_EQ(host.record->name, "Stage left");
    EXPECT_EQ(read(Sim, Gain, "number"), gainBefore);
    EXPECT_EQ(read(Sim, labelPath), labelBefore);

    host.followed.insert(Gain); // a path the program subscribed to
    mirror.Mirror(Net, Tree("/Audio/User/Gain/Group 3", {{"Actual Level", "-9"}}, "number"));
    EXPECT_EQ(read(Sim, Gain, "number").substr(0, 2), "-9");
    EXPECT_TRUE(host.events.empty());
}

// An online pair's loudspeaker that is back and not yet taken online again reports its old values
// (its subscriptions made anew): going online sends it the model, so they must not overwrite the
// model first. A changed fingerprint is still told.
TEST_F(MirrorTest, AnOnlinePairsLoudspeakerNotYetBackOnlineOverwritesNothing)
{
    host.match.online = true;
    impl->WithSimInfo(Sim, [](Veyra::CSimDeviceInfo& info) { info.connected = false; });
    const std::string labelPath = impl->GetConfigurationPath(Sim) + "/device/label";
    const std::string gainBefore = read(Sim, Gain, "number");
    const std::string labelBefore = read(Sim, labelPath);
    mirror.Mirror(Net, Tree("/Audio/User/Gain/Group 3", {{"Actual Level", "-20"}}, "number"));
    mirror.Mirror(Net, Pushed("/Audio/User/Gain/Group 3", {{"Actual Level", "-20"}}, "number"));
    mirror.Mirror(Net, Tree("/", {{"configuration/device/label", "Old label"}}));
    mirror.Mirror(Net, Tree("/Presets", {{"Version", "4"}}));
    mirror.Mirror(Net, Tree("/", {{"configuration/device/fingerprint", "fp-2"}}));
    EXPECT_EQ(read(Sim, Gain, "number"), gainBefore);
    EXPECT_EQ(read(Sim, labelPath), labelBefore);
    EXPECT_EQ(host.record->label, "");
    EXPECT_EQ(host.record->presetVersion, "");
    EXPECT_EQ(host.events, (std::vector<std::string>{"fingerprint " + Net}));

    // Taken online again: its reports are the model's once more.
    impl->WithSimInfo(Sim, [](Veyra::CSimDeviceInfo& info) { info.connected = true; });
    mirror.Mirror(Net, Tree("/Audio/User/Gain/Group 3", {{"Actual Level", "-20"}}, "number"));
    EXPECT_EQ(read(Sim, Gain, "number").substr(0, 3), "-20");
}

TEST_F(MirrorTest, OnlineEveryPathReachesTheModelAndChangesGoToTheHost)
{
    host.match.online = true;
    mirror.Mirror(Net, Tree("/", {{"configuration/device/label", "Front fill"}}));
    EXPECT_EQ(read(Sim, impl->GetConfigurationPath(Sim) + "/device/label"), "Front fill");
    EXPECT_EQ(host.record->label, "Front fill");

    mirror.Mirror(Net, Tree("/", {{"configuration/device/fingerprint", "fp-1"}}));
    mirror.Mirror(Net, Tree("/", {{"configuration/device/fingerprint", "fp-2"}}));
    mirror.Mirror(Net, Tree("/Presets", {{"Version", "4"}}));
    mirror.Mirror(Net, Tree("/Presets", {{"Version", "4"}})); // unchanged: no second fetch
    EXPECT_EQ(host.record->presetVersion, "4");
    EXPECT_EQ(host.events, (std::vector<std::string>{"fingerprint " + Net, "presets " + Net + " 3"}));
}

TEST_F(MirrorTest, FailedEntriesUnmatchedDevicesAndAStoppedDriverMirrorNothing)
{
    host.match.online = true;
    const std::string before = read(Sim, Gain, "number");
    auto failed = Tree("/Audio/User/Gain/Group 3", {{"Actual Level", "-20"}}, "number");
    for (auto& [object, sets] : failed.objects)
        for (auto& set : sets)
            for (auto& [name, pairs] : set.parameters)
                for (auto& pair : pairs)
                    pair.error = "refused";
    mirror.Mirror(Net, failed);
    EXPECT_EQ(read(Sim, Gain, "number"), before);

    expectOnlyTheRunningMatchedDeviceMirrors(Tree("/Audio/User/Gain/Group 3", {{"Actual Level", "-20"}}, "number"),
                                             before);
}

// Pushed values take the tree's road through the mirror: followed paths before online, every path
// after, the record and the host's events; nothing for an unmatched device or a stopped driver.
TEST_F(MirrorTest, PushedValuesAreMirroredAsTheirTreeIs)
{
    const std::string labelPath = impl->GetConfigurationPath(Sim) + "/device/label";
    const std::string labelBefore = read(Sim, labelPath);
    mirror.Mirror(Net, Pushed("/", {{"configuration/device/name", "Stage left"}}));
    mirror.Mirror(Net, Pushed("/", {{"configuration/device/label", "Not followed"}}));
    EXPECT_EQ(read(Sim, "/configuration/device/name"), "Stage left");
    EXPECT_EQ(host.record->name, "Stage left");
    EXPECT_EQ(read(Sim, labelPath), labelBefore);

    host.match.online = true;
    mirror.Mirror(Net, Pushed("/Audio/User/Gain/Group 3", {{"Actual Level", "-9"}}, "number"));
    EXPECT_EQ(read(Sim, Gain, "number").substr(0, 2), "-9");
    mirror.Mirror(Net, Pushed("/", {{"configuration/device/label", "Front fill"}}));
    EXPECT_EQ(read(Sim, labelPath), "Front fill");
    EXPECT_EQ(host.record->label, "Front fill");
    mirror.Mirror(Net, Pushed("/", {{"configuration/device/fingerprint", "fp-2"}}));
    mirror.Mirror(Net, Pushed("/Presets", {{"Version", "5"}}));
    EXPECT_EQ(host.record->presetVersion, "5");
    EXPECT_EQ(host.events, (std::vector<std::string>{"fingerprint " + Net, "presets " + Net + " 3"}));

    expectOnlyTheRunningMatchedDeviceMirrors(Pushed("/Audio/User/Gain/Group 3", {{"Actual Level", "-20"}}, "number"),
                                             read(Sim, Gain, "number"));
}

// A meter the device's poll group reads comes by poll alone: the same meter pushed unasked (a
// subscription of the whole device carries it too) would be a second source, out of step with
// the polls. What the push carries beside it is mirrored.
TEST_F(MirrorTest, APushedValueOfAPolledPathIsLeftToThePoll)
{
    host.match.online = true;
    const std::string meter = "/Meters/Input Level";
    const std::string before = read(Sim, meter, "number");
    host.polled = {meter};
    mirror.Mirror(Net, Pushed("/Meters", {{"Input Level", "-12"}, {"Output Level Ch-1", "-7"}}, "number"));
    EXPECT_EQ(read(Sim, meter, "number"), before);
    EXPECT_EQ(read(Sim, "/Meters/Output Level Ch-1", "number").substr(0, 2), "-7");
    // Polled for another device only: this one's push is its meter's source.
    host.polled.clear();
    mirror.Mirror(Net, Pushed("/Meters", {{"Input Level", "-12"}}, "number"));
    EXPECT_EQ(read(Sim, meter, "number").substr(0, 3), "-12");
}

// What the device did not show (a write-only or locked value comes back without one) leaves the
// model's value as it is.
TEST_F(MirrorTest, AnEntryWithoutAValueMirrorsNothing)
{
    host.match.online = true;
    const std::string labelPath = impl->GetConfigurationPath(Sim) + "/device/label";
    mirror.Mirror(Net, Tree("/", {{"configuration/device/label", "Front fill"}}));
    ASSERT_EQ(read(Sim, labelPath), "Front fill");
    Quenta::ContainerFormatValue hidden;
    hidden.parameters["configuration/device/label"].emplace_back("variant", "string", Json::Value(), false);
    Quenta::ObjectParamContainer tree;
    tree.AddContainers("/", hidden);
    mirror.Mirror(Net, tree);
    EXPECT_EQ(read(Sim, labelPath), "Front fill");
    EXPECT_EQ(host.record->label, "Front fill");
}

} // namespace
