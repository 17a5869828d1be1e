// What a matched network device reports, written into its simulated device: before the pair is
// online only the followed paths, afterwards every path; preset versions, recalled presets and a
// changed fingerprint. Over a bridge on fakes of the protocol library, through the facade.

#include "client_test_support.h"
#include "facade_test_support.h"
#include "preset_answers.h"

#include <boost/asio/post.hpp>
#include <gtest/gtest.h>
#include <json/value.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace BridgeTest;
using ::testing::_;
using ::testing::NiceMock;
using ::testing::Return;

namespace {

const std::string Sim = "{sim-m}";
const std::string Net = "{net-m}";
const std::string Gain = "/Audio/User/Gain/Group 3/Actual Level";
const std::string NamePath = "/configuration/device/name";
const std::string LabelPath = "/configuration/device/label";
const std::string MeterPath = "/Meters/Input Level";
// The log line by which the tests count preset fetches.
const char* const SyncLine = "/Presets/Version changed; Synching presets...";

// Plays the network device: the callbacks handed to the mocked speaker are kept, and calling them
// later delivers reports as if the device had sent them. Each test starts with the pair matched
// but not online.
class Mirroring : public FacadeOnFakeBridge {
protected:
    Mirroring() : FacadeOnFakeBridge("malvent-mirroring", Net) {}

    // The order matters. The mock's answers must be in place before ReportSpeaker, because that
    // leads to the subscription whose callback is kept here. The simulated device has to exist
    // before it can be matched, and going online is left to each test.
    void SetUp() override
    {
        StartFacade(FacadeGateway());
        // Only reports with the fingerprint flag are recorded, so other differences between the
        // pair do not disturb the counts.
        facade.SetSubOnFingerPrintChange([this](const Veyra::CNetDeviceInfo& info, bool fingerprint, bool, bool) {
            if (fingerprint)
                fingerprintReports.push_back(info.guid);
        });

        ReplyAs("");
        ON_CALL(*speaker, SetSubscribeCallback(_)).WillByDefault([this](Quenta::ParamContainerCallback callback) {
            subscribeUpdate = std::move(callback);
        });
        ON_CALL(*speaker, SetPollCallback(_)).WillByDefault([this](Quenta::PollCallback callback) {
            // The meter test takes the same lock when it copies this callback out.
            std::lock_guard<std::mutex> lock(mutex);
            pollResult = std::move(callback);
        });
        AnswerPresetExchange(*speaker);
        ReportSpeaker();
        // Without a kept callback, Report would call an empty function.
        ASSERT_TRUE(subscribeUpdate);
        ASSERT_TRUE(facade.AddSimulatedDevice("Left", Sim, ClientTest::designFile("T4"), ClientTest::classFiles(),
                                              {MeterPath}, {}));
        ASSERT_TRUE(facade.MatchDevice(Sim, Net, true));
        Pump();
    }

    // The device reports values of one object, on the driver thread as the library would.
    void Report(const std::string& object, std::vector<std::pair<std::string, std::string>> values,
                const char* format = "variant")
    {
        Quenta::ContainerFormatValue set;
        for (const auto& [name, value] : values)
            set.AddContainer(name, value, format, false, false);
        Quenta::ObjectParamContainer tree;
        tree.AddContainers(object, set);
        // The lambda holds its own copy of the tree, so the posted call does not depend on this
        // frame. Pump follows, so that a test can check the effect as soon as Report returns.
        boost::asio::post(fake.io, [this, tree] { subscribeUpdate(tree); });
        Pump();
    }
    std::string SimValue(const std::string& path, const char* format = "variant")
    {
        std::string value;
        facade.Implementation().GetParameter(Sim, path, value, format);
        return value;
    }
    std::string RecordName()
    {
        const auto record = fake.bridge->FindDiscoveredDevice(Net);
        // A device without a record gives an empty name, which fails a comparison instead of
        // reading through nothing.
        return record ? record->name : std::string();
    }
    void GoOnline(bool alwaysPoll = false, bool receive = false)
    {
        EXPECT_TRUE(facade.GoOnline(Sim, receive, 50, 2000, alwaysPoll, 1));
        // The preset listing's answer, then the requests it leads to.
        Pump();
        Pump();
        Pump();
        // The bridge lists the pair as a match only once it is online. A failing ASSERT leaves
        // just this helper, and the calling test goes on.
        ASSERT_TRUE(fake.bridge->ContainsMatch(Net));
    }

    Quenta::ParamContainerCallback subscribeUpdate;
    Quenta::PollCallback pollResult;
    std::vector<std::string> fingerprintReports;
};

TEST_F(Mirroring, BeforeOnlineOnlyTheFollowedPathsReachTheModel)
{
    // The starting values come from the loaded design, so the test compares with what it read
    // beforehand and not with fixed numbers.
    const std::string gainBefore = SimValue(Gain, "number");
    const std::string labelBefore = SimValue(LabelPath);
    Report("/", {{"configuration/device/name", "Stage left"}});
    Report("/Audio/User/Gain/Group 3", {{"Actual Level", "-9"}}, "number");
    Report("/", {{"configuration/device/label", "Not followed"}});

    EXPECT_EQ(SimValue(NamePath), "Stage left"); // object "/" and parameter "configuration/device/name"
    // A followed name goes to two places: the simulated device and the bridge's record of the
    // discovered one.
    EXPECT_EQ(RecordName(), "Stage left");
    EXPECT_EQ(SimValue(Gain, "number"), gainBefore);
    EXPECT_EQ(SimValue(LabelPath), labelBefore);
    EXPECT_FALSE(log.Matching("This path is MatchedSubscribed: /configuration/device/name").empty());
}

TEST_F(Mirroring, ASubscribedPathIsFollowedBeforeOnline)
{
    // Setting the parameter on the bridge is what makes the gain followed; the same report without
    // it left the model unchanged in the test above.
    fake.bridge->SetParameterFormatted(Gain, "number");
    Report("/Audio/User/Gain/Group 3", {{"Actual Level", "-9"}}, "number");
    // Only the leading characters are compared, so decimals after the number do not matter.
    EXPECT_EQ(SimValue(Gain, "number").substr(0, 2), "-9");
}

TEST_F(Mirroring, OnlineEveryReportedPathReachesTheModel)
{
    GoOnline();
    // Gain and label are the two paths that were ignored before the pair was online.
    Report("/Audio/User/Gain/Group 3", {{"Actual Level", "-12"}}, "number");
    EXPECT_EQ(SimValue(Gain, "number").substr(0, 3), "-12");
    Report("/", {{"configuration/device/label", "Front fill"}});
    EXPECT_EQ(SimValue(LabelPath), "Front fill");
    const auto record = fake.bridge->FindDiscoveredDevice(Net);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->label, "Front fill");
}

TEST_F(Mirroring, AnUnmatchedDeviceIsOnlyQueued)
{
    // The subscription callback still delivers after the unmatching, but the value has no
    // simulated device to go to, and the path is not even looked up as followed.
    ASSERT_TRUE(facade.UnmatchDevice(Sim));
    Pump();
    const std::string before = SimValue(NamePath);
    Report("/", {{"configuration/device/name", "Elsewhere"}});
    EXPECT_EQ(SimValue(NamePath), before);
    EXPECT_TRUE(log.Matching("This path is MatchedSubscribed").empty());
}

TEST_F(Mirroring, APresetVersionStartsOneFetchPerNewTextOnlyWhileOnline)
{
    Report("/Presets", {{"Version", "7"}}); // followed, but not online: remembered, no fetch
    EXPECT_TRUE(log.Matching(SyncLine).empty());
    GoOnline();
    // Going online may log the line itself, so the count starts from here. Version 8 adds one, its
    // repetition none, and 9 one more, which makes before + 2.
    const auto before = log.Matching(SyncLine).size();
    Report("/Presets", {{"Version", "8"}});
    Report("/Presets", {{"Version", "8"}});
    EXPECT_EQ(log.Matching(SyncLine).size(), before + 1);
    Report("/Presets", {{"Version", "9"}});
    EXPECT_EQ(log.Matching(SyncLine).size(), before + 2);
    const auto record = fake.bridge->FindDiscoveredDevice(Net);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->presetVersion, "9");
}

TEST_F(Mirroring, AChangedFingerprintIsReportedOnlyWhileOnline)
{
    // Differs from the application's fingerprint, yet brings neither a report nor a log line,
    // because the pair is not online.
    Report("/configuration/device", {{"fingerprint", "other"}});
    EXPECT_TRUE(fingerprintReports.empty());
    EXPECT_TRUE(log.Matching("onParameterChange FINGERPRINT MISMATCHED FOUND").empty());

    GoOnline();
    Report("/configuration/device", {{"fingerprint", "fp-1"}}); // the application's own: nothing
    EXPECT_TRUE(fingerprintReports.empty());
    Report("/configuration/device", {{"fingerprint", "stranger"}});
    // Comparing the whole list checks the device's guid and also that it was reported exactly
    // once.
    EXPECT_EQ(fingerprintReports, std::vector<std::string>{Net});
    EXPECT_EQ(log.Matching("onParameterChange FINGERPRINT MISMATCHED FOUND, appfingerprint: fp-1 newfingerprint: "
                           "stranger")
                  .size(),
              1u);
    EXPECT_FALSE(fake.bridge->ContainsMatch(Net));                        // the pair went offline
    EXPECT_EQ(SimValue("/configuration/device/fingerprint"), "stranger"); // and the value still went in
}

TEST_F(Mirroring, LastRecalledOfSystemOrSceneDoesNothing)
{
    GoOnline();
    // Online, an ordinary path would be written through, so an unchanged value shows that this one
    // is held back.
    const std::string before = SimValue("/Presets/System/Last recalled");
    Report("/Presets/System", {{"Last recalled", "Show"}});
    Report("/Presets/Scene", {{"Last recalled", "Show"}});
    EXPECT_EQ(SimValue("/Presets/System/Last recalled"), before);
}

TEST_F(Mirroring, LastRecalledLocalRecallsThatPresetInTheModel)
{
    auto& implementation = facade.Implementation();
    // The gain goes to -3 before the preset is made, so "Quiet" stores -3.
    ASSERT_TRUE(implementation.SetParameter(Sim, Gain, "-3", 1, true));
    GoOnline(false, true); // receiving: the device's recall is followed
    // Made once online: receiving takes the device's presets, which have none.
    ASSERT_TRUE(implementation.PresetAdd(Sim, "Quiet", Veyra::PresetType::Local, ""));
    // Moved away from the stored value, so that a recall is visible: the unknown "Loud" leaves
    // -20, and "Quiet" brings back -3.
    ASSERT_TRUE(implementation.SetParameter(Sim, Gain, "-20", 1, true));
    Report("/Presets/Local", {{"Last recalled", "Loud"}}); // no such preset
    EXPECT_EQ(SimValue(Gain, "number").substr(0, 3), "-20");
    Report("/Presets/Local", {{"Last recalled", "Quiet"}});
    EXPECT_EQ(SimValue(Gain, "number").substr(0, 2), "-3");
}

TEST_F(Mirroring, MetersFallBackToRestWhenTheDeviceDisconnects)
{
    std::string rest;
    // Read in the format SimValue uses by default, so the two texts can be compared at the end.
    ASSERT_TRUE(facade.Implementation().GetParameterDefault(Sim, MeterPath, rest, "variant"));
    GoOnline(true);
    Quenta::PollCallback result;
    {
        // The callback is copied out under the lock and called later without it.
        std::lock_guard<std::mutex> lock(mutex);
        result = pollResult;
    }
    ASSERT_TRUE(result);
    // One entry, for the single meter path the simulated device was added with. The group is named
    // after the device, here "{net-m}_meters".
    Json::Value values(Json::arrayValue);
    values.append("-7");
    boost::asio::post(fake.io, [result, values] { result((Net + "_meters").c_str(), values); });
    Pump();
    // The meter must have left its rest value first, otherwise the check after the disconnect
    // would prove nothing.
    ASSERT_EQ(SimValue(MeterPath).substr(0, 2), "-7");

    // Changed before the state is reported, so that code asking the speaker during the report gets
    // an answer that agrees with it.
    ON_CALL(*speaker, IsConnected()).WillByDefault(Return(false));
    fake.Report(speaker, Quenta::NetStateDisconnected);
    Pump();
    EXPECT_EQ(SimValue(MeterPath), rest);
    int period = 0;
    // Starts as true, so the final check passes only if PollGroupState wrote false.
    bool polling = true;
    ASSERT_TRUE(fake.bridge->PollGroupState(Net + "_meters", period, polling)); // kept, without its timer
    EXPECT_FALSE(polling);
}

} // namespace
