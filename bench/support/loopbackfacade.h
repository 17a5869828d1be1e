#pragma once
// The program's road to simulated loudspeakers for the benches that drive it: the model control
// facade over its bridge and the library's driver, configured as the program's controller and
// listening on a free loopback port, and the devices connected by discovery requests sent straight
// to them. Made, pumped and destroyed on the benchmark's thread.

#include "qlink_testsupport/device_loopback.h"

#include "modelclient/bridge/quentadriverinterface.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct LoopbackFacade {
    using Targets = std::vector<std::pair<boost::asio::ip::address, std::uint16_t>>;

    explicit LoopbackFacade(const std::string& controllerGuid)
    {
        Quenta::DriverServiceFactories::SetDiscovery({});
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        facade = std::make_unique<veyraInterface>(*bridge);
        // The facade sets the verbosity of its settings when it is made.
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = controllerGuid;
        configuration.className = "Malvent.Gateway";
        facade->Configure(configuration);
        facade->Start(0);
        port = DeviceTest::FreePort("127.0.0.1");
        facade->AddInterface("127.0.0.1", port);
    }
    ~LoopbackFacade()
    {
        facade->DisconnectAllEndpoints();
        facade->Stop();
        facade.reset();
        bridge.reset();
    }
    LoopbackFacade(const LoopbackFacade&) = delete;
    LoopbackFacade& operator=(const LoopbackFacade&) = delete;

    // The queues pumped once, as the processing thread pumps them, then a millisecond's rest.
    void Tick()
    {
        facade->ProcessMeterQueue();
        facade->ProcessResponseQueue();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Discovery requests to every target every 2 s, pumping between them, until every one is
    // connected or the deadline passes; how many are connected.
    std::size_t ConnectAll(const Targets& targets, std::chrono::steady_clock::time_point deadline)
    {
        auto nextRound = std::chrono::steady_clock::now();
        std::size_t connected = 0;
        while (connected < targets.size() && std::chrono::steady_clock::now() < deadline) {
            if (std::chrono::steady_clock::now() >= nextRound) {
                bridge->PostedCall([targets, listening = port](Quenta::IQuentaDriver& driver) {
                    const auto service = Quenta::DiscoveryServiceOf(driver);
                    auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
                    if (!service || !library)
                        return;
                    service->SetPort(std::to_string(listening));
                    service->SendDiscoRequestsTo(
                        targets, library->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1")));
                });
                nextRound = std::chrono::steady_clock::now() + std::chrono::seconds(2);
            }
            for (int i = 0; i < 50; ++i)
                Tick();
            std::vector<Veyra::CNetDeviceInfo> found;
            facade->GetDiscoveredDevices(found);
            connected = 0;
            for (const auto& device : found)
                connected += device.connected ? 1 : 0;
        }
        return connected;
    }

    boost::asio::io_context io;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::unique_ptr<veyraInterface> facade;
    std::uint16_t port = 0;
};
