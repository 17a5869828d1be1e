#pragma once
// Simulated loudspeakers on loopback and a model control facade whose bridge runs the real driver:
// found by a disco to their 127.0.0.x addresses and connected on the bridge's own. The rig is
// shared by every test of the facade against the simulator; the fixture, with two loudspeakers, by
// the tests of the facade, the developer console, pairing and presets.

#include "devicesim/simulator.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"

#include "testsupport/freeport.h"
#include "testsupport/processworkfolder.h"
#include "testsupport/tempfolder.h"
#include "testsupport/waitfor.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace FacadeTest {

// The loudspeakers of one test on loopback, the bridge that runs the real driver towards them, and
// what the facade's discovery callback has reported of them. A base of the fixtures that put a
// facade on the bridge, with or without the control API server around it.
class SimulatorRig {
protected:
    // The driver's own discovery service, then the simulator started.
    void StartSimulator(const DeviceSim::Options& options)
    {
        Quenta::DriverServiceFactories::SetDiscovery({});
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(simulator->Start(error)) << error;
        devices = simulator->Devices();
    }

    void MakeBridge()
    {
        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
    }

    // The program's gateway identity, with no autoconnect classes: every device found is
    // connected.
    static bool ConfigureGateway(veyraInterface& facade)
    {
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = kGatewayGuid;
        configuration.className = "Malvent.Gateway";
        return facade.Configure(configuration);
    }
    // The facade's discovery reports, kept in `seen`.
    void FollowDiscovery(veyraInterface& facade)
    {
        facade.SubscribeDiscovery([this](const Veyra::CNetDeviceInfo& info, bool connected) {
            std::lock_guard<std::mutex> lock(mutex);
            seen[info.guid] = connected;
        });
    }

    // A disco to each device's own address and port, on the driver thread; the replies come to
    // the bridge's listener on `own`.
    void SendDirectedDisco(std::uint16_t own)
    {
        const auto targets = devices;
        bridge->PostedCall([targets, own](Quenta::IQuentaDriver& driver) {
            const auto service = Quenta::DiscoveryServiceOf(driver);
            auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
            if (!service || !library)
                return;
            service->SetPort(std::to_string(own));
            const auto loopback = boost::asio::ip::make_address("127.0.0.1");
            const std::string network = library->FindNetworkNameForAddress(loopback);
            for (const auto& device : targets)
                service->SendDiscoRequestTo(boost::asio::ip::make_address(device.address), device.port, network);
        });
    }

    // Directed discos every 300 ms until `done` holds, for at most `limit`; `wait` is the waiting
    // loop that runs the facade's queues or Qt's events.
    template <typename Wait>
    bool DiscoUntil(Wait&& wait, std::uint16_t own, const std::function<bool()>& done,
                    std::chrono::seconds limit = std::chrono::seconds(30))
    {
        auto next = std::chrono::steady_clock::now();
        return wait(
            [&] {
                if (std::chrono::steady_clock::now() >= next) {
                    SendDirectedDisco(own);
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                return done();
            },
            limit);
    }

    bool Connected(const std::string& guid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = seen.find(guid);
        return found != seen.end() && found->second;
    }
    bool AllConnected()
    {
        for (const auto& device : devices)
            if (!Connected(device.guid))
                return false;
        return true;
    }

    // The processing thread's tick, as the control API server runs it, until `done` holds.
    static bool PumpFacadeUntil(veyraInterface& facade, const std::function<bool()>& done, std::chrono::seconds limit)
    {
        return TestSupport::WaitFor(
            [&] {
                facade.ProcessMeterQueue();
                facade.ProcessResponseQueue();
                return done();
            },
            limit);
    }

    // How many of the simulated devices the bridge's driver holds over TLS (asked on its thread).
    std::size_t EncryptedCount()
    {
        auto answer = std::make_shared<std::promise<std::size_t>>();
        auto result = answer->get_future();
        const auto targets = devices;
        if (!bridge->PostedCall([targets, answer](Quenta::IQuentaDriver& driver) {
                std::size_t count = 0;
                if (const auto service = Quenta::DiscoveryServiceOf(driver))
                    for (const auto& device : targets)
                        if (const auto handle = Quenta::DeviceOf(service->GetDeviceByGuid(device.guid)))
                            count += handle->IsEncrypted() ? 1 : 0;
                answer->set_value(count);
            }))
            return 0;
        return result.wait_for(std::chrono::seconds(10)) == std::future_status::ready ? result.get() : 0;
    }

    // Each device handle asks its connection to switch to TLS ("starttls"), on the driver's thread.
    void StartTlsOnEveryDevice()
    {
        const auto targets = devices;
        bridge->PostedCall([targets](Quenta::IQuentaDriver& driver) {
            if (const auto service = Quenta::DiscoveryServiceOf(driver))
                for (const auto& device : targets)
                    if (const auto handle = Quenta::DeviceOf(service->GetDeviceByGuid(device.guid)))
                        handle->StartTls();
        });
    }

    static constexpr const char* kGatewayGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
    boost::asio::io_context io;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::mutex mutex;
    std::map<std::string, bool> seen;
};

class FacadeOnSimulatorFixture : public TestSupport::WorkingFolderTest, public SimulatorRig {
protected:
    void SetUp() override
    {
        TestSupport::WorkingFolderTest::SetUp();
        DeviceSim::Options options;
        options.count = 2;
        options.workFolder = (folder / "sim").string();
        options.guidSeed = guidSeed;
        SimulatorOptions(options);
        ASSERT_NO_FATAL_FAILURE(StartSimulator(options));
        MakeBridge();
        ASSERT_NO_FATAL_FAILURE(BeforeFacade());
        facade = std::make_unique<veyraInterface>(*bridge);
        ASSERT_TRUE(ConfigureGateway(*facade));
        FollowDiscovery(*facade);
        // Set before the driver runs, as the program's start-up does: locate answers still arrive.
        facade->SetOnIdentify([this](const Veyra::xLocateInfo& info, bool isLocate) {
            std::lock_guard<std::mutex> lock(mutex);
            identified.emplace_back(info, isLocate);
        });
        facade->Start(0);
        ASSERT_TRUE(bridge->IsRunning());
        port = TestSupport::FreeLoopbackPort();
        ASSERT_TRUE(facade->AddInterface("127.0.0.1", port));
    }

    void TearDown() override
    {
        if (facade) {
            facade->DisconnectAllEndpoints();
            facade->Stop();
        }
        AfterFacadeStop();
        facade.reset();
        bridge.reset();
        simulator.reset();
        TestSupport::WorkingFolderTest::TearDown();
    }
    // What a test builds on the bridge before the facade is made, and takes down once the facade
    // has stopped.
    virtual void BeforeFacade() {}
    // What a test changes of the loudspeakers before they start (count, faults, class name).
    virtual void SimulatorOptions(DeviceSim::Options&) {}
    virtual void AfterFacadeStop() {}

    bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20))
    {
        return PumpFacadeUntil(*facade, done, limit);
    }

    void DiscoverAndAutoconnect()
    {
        ASSERT_TRUE(DiscoUntil([this](const auto& done, std::chrono::seconds limit) { return PumpUntil(done, limit); },
                               port, [this] { return AllConnected(); }))
            << "the bridge did not find and connect every device";
    }

    // Set before SetUp: the simulator's GUID seed. Broadcasts reach the simulators of every test
    // process on the host, so tests that send them take a seed of their own.
    std::uint64_t guidSeed = 1;
    std::unique_ptr<veyraInterface> facade;
    std::uint16_t port = 0;
    std::vector<std::pair<Veyra::xLocateInfo, bool>> identified; // (report, is a locate answer)
};

} // namespace FacadeTest
