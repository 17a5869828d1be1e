#pragma once
// A test over simulated loudspeakers of one shipped type ("sim-0", "sim-1", ...), built from the
// project's files behind the model interface and followed through the model client's own
// subscription engine, with the action groups' clock under the test's control. Tear-down removes
// every action group and the model.

#include "actiongroups/actiongroupclock.h"
#include "actiongroups/actiongroupexecutor.h"

#include "controlapi/controlapiserver.h"

#include "amptables.h"
#include "capabilitytestsupport.h"
#include "followingmodel.h"
#include "testsupport/qttestapp.h"
#include "testsupport/tempfolder.h"
#include "wiredservices.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace VenueServicesTest {

class LoudspeakersTest : public ::testing::Test {
protected:
    explicit LoudspeakersTest(int speakers) : speakers(speakers) { InstallWiredServices(); }

    void SetUp() override
    {
        CoreTest::EnsureGuiApp();
        ActionGroupClock::Set([this] { return now; });
        auto owned = std::make_unique<FollowingModel>();
        model = owned.get();
        ControlApiServer::GetInstance().SetModelInterface(std::move(owned));
        model->SetModelStorageRoot((temp.Path() / "storage").string());
        const AmpTables tables(CapabilityTest::LoadLibraryRoot(CapabilityTest::ShippedLibraryPath()));
        const SpeakerModelFiles files = tables.GetByDeviceName("POINT-MODEL-A");
        std::vector<std::pair<std::string, std::string>> pairs;
        for (int i = 0; i < speakers; ++i)
            pairs.push_back({"SPK-" + std::to_string(i), Guid(i).toStdString()});
        std::vector<std::string> failed;
        ASSERT_TRUE(model->AddSimulatedDevice(pairs, files.designFile, files.objectFiles, {}, {}, failed));
        ASSERT_TRUE(failed.empty());
    }
    void TearDown() override
    {
        model->held.clear();
        executor().RemoveAllActionGroups();
        ControlApiServer::GetInstance().SetModelInterface(nullptr);
        ActionGroupClock::Set({});
    }

    static ActionGroupExecutor& executor() { return ActionGroupExecutor::GetInstance(); }
    static QString Guid(int i) { return "sim-" + QString::number(i); }

    const int speakers;
    int64_t now = 1'000'000;
    TestSupport::TempFolder temp;
    FollowingModel* model = nullptr;
};

} // namespace VenueServicesTest
