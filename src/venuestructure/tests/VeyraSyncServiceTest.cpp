// The offline clean-up before a venue closes, on an in-memory model in the slot the service of each
// case is handed: the device count is logged, the model's own walk is called also with no devices,
// and a model that throws (or is missing) costs one warning and nothing else.
#include "Structure/veyrasyncservice.h"

#include "controlapi_testsupport/memorymodel.h"

#include "venue_testsupport/venuetestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

using VenueTest::LogDelta;

namespace {

constexpr const char* Failure = "VeyraSyncService: Failed to cleanup devices during shutdown: ";

class VeyraSyncServiceTest : public VenueTest::VenueFixture {
protected:
    void SetUp() override
    {
        VenueFixture::SetUp();
        auto owned = std::make_unique<ControlApiTest::MemoryModel>();
        model = owned.get();
        modelSlot = std::move(owned);
    }
    int OfflineCalls()
    {
        const auto calls = model->Calls();
        return static_cast<int>(std::count(calls.begin(), calls.end(), "GoOfflineAll()"));
    }

    ControlApiTest::MemoryModel* model = nullptr;
    std::unique_ptr<IModelInterface> modelSlot;
    VeyraSyncService sync{modelSlot};
};

TEST_F(VeyraSyncServiceTest, CountsTheDevicesAndAsksTheModelToGoOfflineEvenWithNone)
{
    const struct {
        int devices;
        const char* logged;
    } cases[] = {
        {0, "VeyraSyncService: Cleaning up 0 devices before shutdown"},
        {2, "VeyraSyncService: Cleaning up 2 devices before shutdown"},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < c.devices; ++i)
            model->AddDevice("speaker-" + std::to_string(i), "Speaker " + std::to_string(i), {});
        const int before = OfflineCalls();
        const LogDelta counted(c.logged, 'D');
        const LogDelta failed(Failure);
        sync.GoOfflineCleanupAll();
        EXPECT_EQ(OfflineCalls() - before, 1) << c.devices;
        EXPECT_EQ(counted.Count(), 1) << c.devices;
        EXPECT_EQ(failed.Count(), 0) << c.devices;
    }
}

TEST_F(VeyraSyncServiceTest, AFailingModelIsOneWarningAndTheCallerCarriesOn)
{
    const struct {
        const char* name;
        std::atomic<bool> ControlApiTest::MemoryModel::*flag;
        const char* warning;
    } cases[] = {
        {"device list", &ControlApiTest::MemoryModel::throwOnDeviceLists, "simulated list failed"},
        {"offline walk", &ControlApiTest::MemoryModel::throwOnPairing, "going offline failed"},
    };
    model->AddDevice("speaker-1", "Speaker 1", {});
    for (const auto& c : cases) {
        (model->*c.flag) = true;
        const LogDelta warned(std::string(Failure) + c.warning, 'W');
        const LogDelta anyError("VeyraSyncService", 'E');
        EXPECT_NO_THROW(sync.GoOfflineCleanupAll()) << c.name;
        EXPECT_EQ(warned.Count(), 1) << c.name;
        EXPECT_EQ(anyError.Count(), 0) << c.name;
        (model->*c.flag) = false;
    }

    // Without a model in the slot there is nothing to walk: one warning, no crash.
    modelSlot.reset();
    model = nullptr;
    const LogDelta missing(std::string(Failure) + "no model interface", 'W');
    sync.GoOfflineCleanupAll();
    EXPECT_EQ(missing.Count(), 1);
}

} // namespace
