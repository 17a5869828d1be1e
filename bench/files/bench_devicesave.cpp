// The recovery copy sent to ten simulated loudspeakers on loopback: BM_CopyToTenDevices queues the
// ten devices in the device save coordinator and sends (archive and manifest, one transmission of
// ten) through the model facade and the bridge, until every device has answered both files.
// Baseline, in the same run over the same connections: BM_PlainQlinkPut, the same two files to the
// same ten devices with one QueuePutFile of the driver's file transfer service.
// Run: build/bench/files/bench_devicesave

#include "devicesim/simulator.h"
#include "files/SaveLoadCoordinator/devicesavecoordinator.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/services/ifile_transfer_service.h"

#include "support/qtbenchmain.h"
#include "testsupport/waitfor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// Sets the simulator's device count, the number of answers AllAnswered waits for and the items
// reported per iteration, so all three change together.
constexpr int DeviceCount = 10;
// 65,536 bytes, so one iteration carries 655,360 archive bytes to the ten devices, plus ten small
// manifests.
constexpr std::size_t ArchiveBytes = 64 * 1024;

// Binding to port 0 makes the system pick an unused port, which is then read back. The acceptor
// closes on return, leaving the number free for the facade to listen on.
std::uint16_t FreePort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// Ten loudspeakers, a facade connected to all of them, the local copy and the coordinator over
// them; made once for the run.
struct Rig : IDeviceFileTransfers {
    std::filesystem::path folder;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    // Declared before the bridge, which is given this same object, so that it is destroyed after
    // it.
    boost::asio::io_context io;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::unique_ptr<veyraInterface> facade;
    std::unique_ptr<DeviceSaveCoordinator> coordinator;
    // Raised by the callbacks from Counting() and read by AllAnswered. They are atomic so that the
    // counts hold whichever thread a callback runs on.
    std::atomic<int> answered{0};
    std::atomic<int> failed{0};
    // Stays false when the simulator does not start or a device does not connect in time. Both
    // benchmarks check it before they touch the coordinator or the bridge, which may be null then.
    bool ready = false;

    // Made on first use, ended by main (the facade must go before the process-wide registries).
    static std::unique_ptr<Rig>& Holder()
    {
        static std::unique_ptr<Rig> rig;
        return rig;
    }
    static Rig& Get()
    {
        if (!Holder())
            Holder() = std::make_unique<Rig>();
        return *Holder();
    }
    // Resetting an empty holder does nothing, so this also works when no benchmark asked for a
    // Rig.
    static void End() { Holder().reset(); }
    Rig()
    {
        Quenta::DriverServiceFactories::SetDiscovery({});
        // The process id keeps two runs at the same time out of each other's folders.
        folder = std::filesystem::temp_directory_path() / ("bench-devicesave-" + std::to_string(::getpid()));
        DeviceSim::Options options;
        options.count = DeviceCount;
        options.workFolder = (folder / "sim").string();
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        // Leaving here keeps bridge, facade and coordinator null and ready false; the destructor
        // allows for that by testing facade.
        if (!simulator->Start(error))
            return;
        devices = simulator->Devices();
        // Below each device's own folder this repeats /mnt/data/storage, the directory that
        // BM_PlainQlinkPut names as its target.
        for (const auto& device : devices)
            std::filesystem::create_directories(std::filesystem::path(device.folder) / "files/mnt/data/storage");
        const std::filesystem::path data = folder / "data";
        std::filesystem::create_directories(data);
        std::string archive(ArchiveBytes, '\0');
        // The fixed seed gives the same archive in every run, and each byte is the low eight bits
        // of one random number, so the content hardly compresses.
        std::mt19937 random(7);
        for (char& byte : archive)
            byte = static_cast<char>(random());
        // The stream is a temporary, closed at the end of the statement, so the whole file is
        // written before anything below can read it.
        std::ofstream(data / "recovery.zip", std::ios::binary) << archive;
        std::ofstream(data / "MalvManifest.json", std::ios::binary)
            << R"({"fileversion":"1.8","format":".malv","name":"Bench","timestamp":1})";

        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        facade = std::make_unique<veyraInterface>(*bridge);
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
        configuration.className = "Malvent.Gateway";
        facade->Configure(configuration);
        facade->Start(0);
        const std::uint16_t port = FreePort();
        facade->AddInterface("127.0.0.1", port);
        // Blocks until all devices are connected or the time is up, so connecting is never part of
        // a measured iteration.
        ready = ConnectAll(port);
        // The Rig passes itself as the transfer interface, so the coordinator's sends come back
        // through PutFiles below and are counted there.
        coordinator = std::make_unique<DeviceSaveCoordinator>(QString::fromStdString(data.string()),
                                                              QString::fromStdString((data / "SaveCache").string()),
                                                              nullptr, this);
    }
    ~Rig()
    {
        // Taken down in reverse order of use: the coordinator calls into this Rig and its facade,
        // the facade works on the bridge, and the bridge talks to the simulated devices. The
        // folder goes last, once nothing uses its files.
        coordinator.reset();
        if (facade) {
            facade->DisconnectAllEndpoints();
            facade->Stop();
        }
        facade.reset();
        bridge.reset();
        simulator.reset();
        std::error_code ignored;
        // The overload with an error code does not throw when removal fails, which matters inside
        // a destructor.
        std::filesystem::remove_all(folder, ignored);
    }

    // Works off the facade's queues on the calling thread. Both waits, ConnectAll and AllAnswered,
    // call it on each pass.
    void Tick()
    {
        facade->ProcessMeterQueue();
        facade->ProcessResponseQueue();
    }
    std::size_t ConnectedCount()
    {
        std::vector<Veyra::CNetDeviceInfo> found;
        facade->GetDiscoveredDevices(found);
        std::size_t connected = 0;
        // A device that is discovered but not yet connected adds nothing, so the count reaches ten
        // only when all are usable.
        for (const auto& device : found)
            connected += device.connected ? 1 : 0;
        return connected;
    }
    // Directed discos every 300 ms until every device is connected.
    bool ConnectAll(std::uint16_t own)
    {
        // Starting at the present moment makes the first pass send at once instead of after 300
        // ms.
        auto next = std::chrono::steady_clock::now();
        return TestSupport::WaitFor(
            [&] {
                Tick();
                if (ConnectedCount() == devices.size())
                    return true;
                if (std::chrono::steady_clock::now() < next)
                    return false;
                next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                // The posted call may run after this pass has returned, so it gets its own copy of
                // the list and of the port.
                const auto targets = devices;
                bridge->PostedCall([targets, own](Quenta::IQuentaDriver& driver) {
                    const auto service = Quenta::DiscoveryServiceOf(driver);
                    // The network name lookup is called on the concrete driver class. If the cast
                    // or the service is missing, nothing is sent and the next round tries again.
                    auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
                    if (!service || !library)
                        return;
                    service->SetPort(std::to_string(own));
                    const std::string network =
                        library->FindNetworkNameForAddress(boost::asio::ip::make_address("127.0.0.1"));
                    for (const auto& device : targets)
                        service->SendDiscoRequestTo(boost::asio::ip::make_address(device.address), device.port,
                                                    network);
                });
                return false;
            },
            std::chrono::seconds(60));
    }
    // Counts one answer per call, whether it succeeded or not, so that a failed transfer ends the
    // wait early instead of running into the time limit.
    FileCallback Counting()
    {
        return [this](bool success, const std::string&) {
            ++answered;
            if (!success)
                ++failed;
        };
    }
    // Waits until every device answered both files of one send.
    bool AllAnswered()
    {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Two files to ten devices make 20 answers. The loop does not sleep, so no polling
        // interval is added to the measured time.
        while (answered.load() < DeviceCount * 2) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
            Tick();
        }
        return failed.load() == 0;
    }

    // IDeviceFileTransfers: every loudspeaker is a target; the sends are counted.
    std::vector<std::string> SaveTargets() override
    {
        std::vector<std::string> guids;
        for (const auto& device : devices)
            guids.push_back(device.guid);
        return guids;
    }
    // Reports every device without asking the facade; the benchmarks run only once all of them
    // have been connected.
    std::vector<std::string> ConnectedDevices() override { return SaveTargets(); }
    void SetStorageRoot(const std::string&) override {}
    bool GetFiles(const std::vector<std::string>&, const FilePairs&, FileCallback) override { return false; }
    // The coordinator's own callback is left unused and Counting() is passed in its place, which
    // is how AllAnswered learns of each file.
    bool PutFiles(const std::vector<std::string>& guids, const FilePairs& files, FileCallback) override
    {
        return facade->TransmitDeviceFiles(guids, files, Counting());
    }
};

void BM_CopyToTenDevices(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    if (!rig.ready) {
        state.SkipWithError("the loudspeakers were not connected");
        return;
    }
    for (auto _ : state) {
        // Must come before the send: with the 20 answers of the previous iteration still counted,
        // AllAnswered would return at once.
        rig.answered = 0;
        rig.coordinator->UpdateDeviceQueue(true);
        rig.coordinator->TransmitDeviceUpdates();
        if (!rig.AllAnswered())
            state.SkipWithError("a device did not receive the copy");
    }
    // Items are devices, not files: 5 iterations report 50 items.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DeviceCount);
}
// Wall-clock time is used because a send is mostly waiting for answers, which CPU time would not
// show.
BENCHMARK(BM_CopyToTenDevices)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainQlinkPut(benchmark::State& state)
{
    Rig& rig = Rig::Get();
    if (!rig.ready) {
        state.SkipWithError("the loudspeakers were not connected");
        return;
    }
    const std::vector<std::string> guids = rig.SaveTargets();
    // Pairs of local path and path on the device; the archive arrives under another name than it
    // has locally.
    const Quenta::TransferFilePairs files{
        {(rig.folder / "data/recovery.zip").string(), "/mnt/data/storage/MalvVenue.zip"},
        {(rig.folder / "data/MalvManifest.json").string(), "/mnt/data/storage/MalvManifest.json"}};
    for (auto _ : state) {
        rig.answered = 0;
        auto done = rig.Counting();
        // Everything is captured by value because the call is posted and may run after this
        // statement. Without a transfer service nothing is queued, and AllAnswered gives up after
        // its 30 seconds.
        rig.bridge->PostedCall([guids, files, done](Quenta::IQuentaDriver& driver) {
            if (Quenta::IFileTransferService* transfers = driver.GetFileTransferService())
                transfers->QueuePutFile(guids, files, 0, done);
        });
        if (!rig.AllAnswered())
            state.SkipWithError("a device did not receive the files");
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * DeviceCount);
}
BENCHMARK(BM_PlainQlinkPut)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

MALVENT_QT_BENCHMARK_MAIN(Rig::End)
