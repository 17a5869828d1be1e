// The venue's offline clean-up against two simulated loudspeakers over TLS on loopback: both are
// paired with simulated devices of the program and online; closing the venue switches each one's
// app-connection watchdog off and leaves the pairs matched and online.

#include "venuestructure/Structure/veyrasyncservice.h"

#include "facadesimulator.h"
#include "t4classfiles.h"

#include "controlapi/controlapiserver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr const char* kWatchdog = "/configuration/device/appconnectionstatustimer";

class OfflineCleanupOnSimulator : public FacadeTest::FacadeOnSimulatorFixture {
protected:
    void SetUp() override
    {
        guidSeed = 1770;
        FacadeTest::FacadeOnSimulatorFixture::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_NO_FATAL_FAILURE(DiscoverAndAutoconnect());
        StartTlsOnEveryDevice();
        ASSERT_TRUE(PumpUntil([this] { return EncryptedCount() == devices.size(); }))
            << "the devices did not switch to TLS";
    }

    void TearDown() override
    {
        // Back from the server's slot: the fixture stops the facade before its bridge goes.
        std::unique_ptr<IModelInterface>& slot = ControlApiServer::GetInstance().GetModelInterface();
        if (!facade && slot)
            facade.reset(static_cast<veyraInterface*>(slot.release()));
        FacadeTest::FacadeOnSimulatorFixture::TearDown();
    }

    bool Online(veyraInterface& model, const std::string& sim)
    {
        bool value = false;
        model.Implementation().WithSimInfo(sim, [&](Veyra::CSimDeviceInfo& info) { value = info.online; });
        return value;
    }

    bool WatchdogIs(veyraInterface& model, std::size_t device, const std::string& wanted)
    {
        std::string text;
        return PumpFacadeUntil(
            model, [&] { return simulator->GetValue(device, kWatchdog, text, "string") && text == wanted; },
            std::chrono::seconds(20));
    }
};

TEST_F(OfflineCleanupOnSimulator, ClosingTheVenueStopsEveryWatchdogAndKeepsThePairsOnline)
{
    facade->SetModelStorageRoot((folder / "models").string());
    const std::vector<std::string> sims{"{sim-left}", "{sim-right}"};
    for (std::size_t i = 0; i < sims.size(); ++i) {
        ASSERT_TRUE(facade->AddSimulatedDevice("Speaker " + std::to_string(i), sims[i],
                                               std::string(DEVICESIM_RESOURCES_DIR) +
                                                   "/DefinitionFiles/OdalinDesignFiles/OdalinDesign_T4.xml",
                                               DeviceSimTest::ClassFiles(), {}, {}));
        ASSERT_TRUE(facade->MatchDevice(sims[i], devices[i].guid, true));
        ASSERT_TRUE(facade->GoOnline(sims[i], false, 50, 2000, false, 1));
    }
    for (std::size_t i = 0; i < sims.size(); ++i) {
        ASSERT_TRUE(PumpUntil([&] { return Online(*facade, sims[i]); })) << sims[i];
        ASSERT_TRUE(WatchdogIs(*facade, i, "30")) << sims[i];
    }

    // The facade in the server's model slot, as at start-up.
    veyraInterface& model = *facade;
    ControlApiServer::GetInstance().SetModelInterface(std::move(facade));
    VeyraSyncService sync(ControlApiServer::GetInstance().GetModelInterface());
    sync.GoOfflineCleanupAll();

    for (std::size_t i = 0; i < sims.size(); ++i) {
        EXPECT_TRUE(WatchdogIs(model, i, "0")) << sims[i];
        EXPECT_TRUE(Online(model, sims[i])) << sims[i];
        EXPECT_TRUE(bridge->ContainsMatch(devices[i].guid)) << sims[i];
    }
}

} // namespace
