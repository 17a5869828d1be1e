// A 20 MB file to 1 and to 20 simulated loudspeakers over loopback TLS: through the gateway's
// transfer queue (one transfer per device at a time, results posted to the gateway's context),
// against qlink's PutFile called directly on the same device handles, in the same run. Then a
// whole upgrade request whose script sends the file, sets and reads a parameter, against the same
// transfer and commands from a C++ loop over qlink. The controller is the program's road: the
// bridge with the gateway installed, the library's driver.

#include "gateway_testsupport/package_fixture.h"

#include "devicesim/simulator.h"
#include "gateway/abslog.h"
#include "gateway/filetransferqueue.h"
#include "gateway/gatewayentry.h"
#include "gateway_bridge/firmwaregatewayadapter.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/facade/veyrainterface.h"
#include "modelclient/gateway/gwmemorymodel.h"

#include "qlink/device/idevice.h"
#include "qlink/device/program_access.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/driver/driver_services.h"
#include "qlink/driver/quentadriver.h"
#include "qlink/messages/object_param_container.h"

#include "testsupport/waitfor.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Measures file transfers and whole upgrades to simulated devices, through the gateway and
// directly over qlink. RigFor supplies a connected and encrypted Rig for the wanted device count,
// and keeps it until another count is asked for. Run drives the three plain variants: it starts
// one send per device, and the callbacks raise two atomic counters that it waits on.
// BM_ScriptUpgrade makes a single request for all devices instead and reads the outcome from the
// progress reports. main must drop the last rig before it returns.
constexpr const char* kControllerGuid = "0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr std::size_t kFileBytes = 20 * 1024 * 1024;
constexpr uint64_t kBlockSize = 102400; // the program's setting

std::uint16_t FreePort()
{
    boost::asio::io_context io;
    // Port 0 lets the system pick a free port. The acceptor closes when the function returns,
    // which releases the number for the caller.
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return probe.local_endpoint().port();
}

// N simulated loudspeakers and the bridge connected to each over TLS, with a 20 MB file to send.
struct Rig {
    explicit Rig(int count)
    {
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        Quenta::DriverServiceFactories::SetDiscovery({});
        // The process id and the device count keep parallel runs and rigs of different sizes
        // apart: process 4321 with 20 devices gets "bench-gateway-transfer-4321-20".
        folder = std::filesystem::temp_directory_path() /
                 ("bench-gateway-transfer-" + std::to_string(::getpid()) + "-" + std::to_string(count));
        std::filesystem::create_directories(folder);
        file = (folder / "firmware.bin").string();
        {
            // The inner scope closes the stream, so the whole file is on disk before anything
            // sends it.
            std::ofstream out(file, std::ios::binary);
            std::string block(1 << 20, '\0');
            for (std::size_t i = 0; i < block.size(); ++i)
                block[i] = static_cast<char>((i * 131) % 251);
            // Whole blocks of 1,048,576 bytes are written, 20 of them for 20,971,520 bytes. A size
            // that is no multiple of the block would make the file longer than kFileBytes, and the
            // reported byte rate would then be too low.
            for (std::size_t written = 0; written < kFileBytes; written += block.size())
                out << block;
        }
        DeviceSim::Options options;
        options.count = count;
        options.workFolder = (folder / "sim").string();
        options.guidSeed = 7000;
        simulator = std::make_unique<DeviceSim::Simulator>(options);
        std::string error;
        // Leaves ready false and facade and bridge null. RigFor then hands out no rig, and the
        // destructor has to cope with the half-built state.
        if (!simulator->Start(error))
            return;
        devices = simulator->Devices();
        bridge = std::make_unique<Veyra::quentaDriverInterface>(Veyra::DriverLibrary::Qlink(),
                                                                std::make_shared<Veyra::FirmwareGatewayStandIn>(), io,
                                                                std::make_shared<Veyra::GWMemoryModel>());
        bridge->SetFirmwareGateway(std::make_shared<Veyra::FirmwareGatewayAdapter>());
        facade = std::make_unique<veyraInterface>(*bridge);
        InterfaceConfiguration configuration;
        configuration.name = "Malvent";
        configuration.guid = kControllerGuid;
        configuration.className = "Malvent.Gateway";
        facade->Configure(configuration);
        facade->Start(0);
        // Has to be set before Connect, which passes the same port to the discovery service.
        port = FreePort();
        facade->AddInterface("127.0.0.1", port);
        // TLS is started only once every device is connected, and ready needs both steps.
        ready = Connect() && Encrypt();
    }
    ~Rig()
    {
        // The facade was built on *bridge, so it is stopped and released first, then the bridge,
        // then the simulated devices. The folder goes last because the simulator's work folder
        // lies inside it.
        if (facade) {
            facade->DisconnectAllEndpoints();
            facade->Stop();
        }
        facade.reset();
        bridge.reset();
        simulator.reset();
        // The error code form does not throw on a failed removal, which matters in a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Looks the device up afresh on each call instead of keeping handles in the rig. The result is
    // null without a driver or a discovery service, and every caller here tests for that.
    std::shared_ptr<Quenta::IDevice> Handle(const std::string& guid)
    {
        Quenta::IQuentaDriver* driver = Quenta::CreateDriver();
        const auto service = driver ? Quenta::DiscoveryServiceOf(*driver) : nullptr;
        return service ? Quenta::DeviceOf(service->GetDeviceByGuid(guid)) : nullptr;
    }
    bool Connect()
    {
        // Starting at the present moment makes the first poll send its requests at once; later
        // ones follow at least 300 ms apart.
        auto next = std::chrono::steady_clock::now();
        return TestSupport::WaitFor(
            [&] {
                std::size_t connected = 0;
                for (const auto& device : devices)
                    if (const auto handle = Handle(device.guid))
                        connected += handle->IsConnected() ? 1 : 0;
                // All devices must be connected in the same poll. With 17 of 20 up, the next round
                // of requests goes to all 20 again.
                if (connected == devices.size())
                    return true;
                if (std::chrono::steady_clock::now() >= next) {
                    // Copies for the posted call, so that it does not depend on the locals of this
                    // poll.
                    const auto targets = devices;
                    const std::uint16_t own = port;
                    bridge->PostedCall([targets, own](Quenta::IQuentaDriver& driver) {
                        const auto service = Quenta::DiscoveryServiceOf(driver);
                        // The network name lookup is called on the concrete driver class, hence
                        // the cast. With another driver nothing is sent, and the wait runs into
                        // its 60 seconds.
                        auto* library = dynamic_cast<Quenta::QuentaDriver*>(&driver);
                        if (!service || !library)
                            return;
                        service->SetPort(std::to_string(own));
                        const auto loopback = boost::asio::ip::make_address("127.0.0.1");
                        const std::string network = library->FindNetworkNameForAddress(loopback);
                        for (const auto& device : targets)
                            service->SendDiscoRequestTo(boost::asio::ip::make_address(device.address), device.port,
                                                        network);
                    });
                    next = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
                }
                return false;
            },
            std::chrono::seconds(60));
    }
    bool Encrypt()
    {
        const auto targets = devices;
        // StartTls is called once per device inside the posted call, while the polling below
        // watches for the result. One device still unencrypted after 30 seconds makes the whole
        // rig unusable.
        bridge->PostedCall([this, targets](Quenta::IQuentaDriver&) {
            for (const auto& device : targets)
                if (const auto handle = Handle(device.guid))
                    handle->StartTls();
        });
        return TestSupport::WaitFor(
            [&] {
                for (const auto& device : devices) {
                    const auto handle = Handle(device.guid);
                    if (!handle || !handle->IsEncrypted())
                        return false;
                }
                return true;
            },
            std::chrono::seconds(30));
    }

    std::filesystem::path folder;
    std::string file;
    std::unique_ptr<DeviceSim::Simulator> simulator;
    std::vector<DeviceSim::DeviceInfo> devices;
    // Handed to the bridge, so it is declared before it and outlives it.
    boost::asio::io_context io;
    std::unique_ptr<Veyra::quentaDriverInterface> bridge;
    std::unique_ptr<veyraInterface> facade;
    std::uint16_t port = 0;
    bool ready = false;
};

// One rig at a time: the library's driver is one per process. Ended before main returns, while
// the library's singletons still live.
std::unique_ptr<Rig> rig;
// The device count that the present rig was built for, also when building it failed.
int rigCount = 0;

Rig* RigFor(int count)
{
    if (!rig || rigCount != count) {
        // The old rig must be gone before the new one is built; a plain assignment would construct
        // the second while the first still lived.
        rig.reset();
        rig = std::make_unique<Rig>(count);
        rigCount = count;
    }
    // A rig that failed to connect is kept as well, so the next benchmark with the same count is
    // skipped at once instead of waiting for the timeouts again.
    return rig->ready ? rig.get() : nullptr;
}

// Sends the file to every device with `send` and waits for every result.
template <typename Send>
void Run(benchmark::State& state, Send send)
{
    Rig* rig = RigFor(static_cast<int>(state.range(0)));
    if (!rig) {
        state.SkipWithError("the simulated loudspeakers were not connected over TLS");
        return;
    }
    for (auto _ : state) {
        // Fresh counters for each iteration. done counts every finished device, good or bad, and
        // failed only the bad ones. A send that returns false is counted here, so its callback
        // must not count it too: with 19 callbacks and one refused start, done still reaches 20.
        std::atomic<std::size_t> done{0};
        std::atomic<std::size_t> failed{0};
        for (const auto& device : rig->devices)
            if (!send(*rig, device.guid, done, failed))
                ++failed, ++done;
        // The wait looks at done alone, which is why failures are counted before done everywhere:
        // once done is complete, failed is final.
        if (!TestSupport::WaitFor([&] { return done.load() == rig->devices.size(); }, std::chrono::seconds(300)) ||
            failed.load() != 0) {
            state.SkipWithError("a transfer failed");
            return;
        }
    }
    // Counts the file once per device: 2 iterations with 20 devices make 40 files, or 838,860,800
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes) *
                            state.range(0));
}

void BM_GatewayQueue(benchmark::State& state)
{
    Run(state, [](Rig& rig, const std::string& guid, std::atomic<std::size_t>& done, std::atomic<std::size_t>& failed) {
        std::string error;
        // A false from Enqueue goes back to Run, which counts the device as failed; the error text
        // is not used.
        return FileTransferQueue::GetInstance().Enqueue(
            guid, rig.file, "firmware.bin", error,
            [&](const std::string&, const std::string&, bool ok, const std::string&) {
                if (!ok)
                    ++failed;
                ++done;
                return true;
            },
            nullptr, kBlockSize);
    });
}

void BM_QlinkPutFile(benchmark::State& state)
{
    Run(state, [](Rig& rig, const std::string& guid, std::atomic<std::size_t>& done, std::atomic<std::size_t>& failed) {
        const auto handle = rig.Handle(guid);
        // A missing handle and a refused PutFile both come back as false, so Run counts them in
        // the same way.
        return handle && handle->PutFile(rig.file, "firmware.bin", kBlockSize, [&](bool ok, const std::string&) {
            if (!ok)
                ++failed;
            ++done;
        });
    });
}

// The script below spells out this path and the value 'benched' again. Both must stay equal to
// what BM_QlinkLoop uses, or the two benchmarks no longer do the same work.
constexpr const char* kLocation = "/configuration/device/location";

// The upgrade script: the file, then a parameter set and read back.
const char* const kBenchScript =
    "if (TransferFile('image.bin', 'firmware.bin', 600) && SetValue('/configuration/device/location', 'benched', 60)"
    " && GetValue('/configuration/device/location', 'string', 60) == 'benched') ProgressEnd(true, 'done');"
    " else ProgressEnd(false, 'failed');";

// A signed package of the script and the rig's file, made once per rig; the gateway set up to trust it.
std::string PackageFor(Rig& rig)
{
    static std::map<Rig*, std::string> made;
    if (made.count(&rig))
        return made[&rig];
    static GatewayTest::SigningKey key;
    std::ifstream in(rig.file, std::ios::binary);
    const std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string script = kBenchScript;
    // The name must match the zip entry and the first argument of TransferFile in the script.
    const std::string files = "[{\"name\": \"image.bin\", \"checksum\": \"" + GatewayTest::Md5(image) + "\"}]";
    const std::string manifest = GatewayTest::Manifest(GatewayTest::Md5(script), files);
    const auto path = rig.folder / "package.zip";
    GatewayTest::WriteZip(path, {{"upgrade.js", script},
                                 {"image.bin", image},
                                 {"Manifest.json", manifest},
                                 {"Manifest.json.sig", key.Sign(manifest)}});
    // The gateway needs the public half of the signing key before an upgrade with this package is
    // requested. The data path lies in the rig's folder and is removed with it.
    Veyra::FwUpgradeConfiguration configuration;
    configuration.publicKey = key.PublicPem();
    configuration.dataPath = (rig.folder / "data").string();
    rig.facade->SetfwUpgradeConfiguration(configuration);
    return made[&rig] = "file://" + path.string();
}

void BM_ScriptUpgrade(benchmark::State& state)
{
    Rig* rig = RigFor(static_cast<int>(state.range(0)));
    if (!rig) {
        state.SkipWithError("the simulated loudspeakers were not connected over TLS");
        return;
    }
    const std::string url = PackageFor(*rig);
    std::vector<std::string> guids;
    for (const auto& device : rig->devices)
        guids.push_back(device.guid);
    for (auto _ : state) {
        // Shared with the report callback by value, so the counters live as long as the callback
        // does, even past this iteration.
        auto done = std::make_shared<std::atomic<std::size_t>>(0);
        auto failed = std::make_shared<std::atomic<std::size_t>>(0);
        const bool started = rig->facade->FwUpgrade(guids, url, [done, failed](std::string report) {
            // Reports are sorted by plain text search, with errors tested first. Only the exact
            // text "progress":100 without a space counts as finished; lower percentages are
            // ignored.
            if (report.find("\"error\"") != std::string::npos)
                ++*failed;
            else if (report.find("\"progress\":100") != std::string::npos)
                ++*done;
        });
        // Waits until no upgrade is running, not for a number of reports, so a failed device does
        // not hold the loop until the timeout. After that there must be exactly one finishing
        // report per device and no error.
        if (!started ||
            !TestSupport::WaitFor([&] { return UpgradeRegistry::GetInstance().Running() == 0; },
                                  std::chrono::seconds(600)) ||
            failed->load() != 0 || done->load() != guids.size()) {
            state.SkipWithError("an upgrade failed");
            return;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kFileBytes) *
                            state.range(0));
}

// The same work without the gateway: the file, then the set and the get, chained in callbacks.
void BM_QlinkLoop(benchmark::State& state)
{
    Run(state, [](Rig& rig, const std::string& guid, std::atomic<std::size_t>& done, std::atomic<std::size_t>& failed) {
        const auto handle = rig.Handle(guid);
        if (!handle)
            return false;
        // The callbacks hold the device weakly, so they do not keep it alive themselves. Each
        // later stage locks it again and counts a failure if it has gone.
        std::weak_ptr<Quenta::IDevice> weak = handle;
        return handle->PutFile(rig.file, "firmware.bin", kBlockSize, [&, weak](bool ok, const std::string&) {
            const auto device = weak.lock();
            if (!ok || !device) {
                // Every way out of the chain raises done exactly once, here, in the next stage or
                // at its end. Leaving it out would hang Run until its timeout, and raising it
                // twice would spoil the count.
                ++failed, ++done;
                return;
            }
            Json::Value set(Json::arrayValue);
            set.append(Json::Value(Json::objectValue));
            set[0]["path"] = kLocation;
            set[0]["value"] = "benched";
            set[0]["format"] = "string";
            Quenta::ObjectParamContainer setTree;
            setTree.FromJson(set);
            // The reply to the set is not looked at; the value read back afterwards shows whether
            // it took effect.
            device->SetParameter(
                setTree,
                [&, weak](Quenta::ObjectParamContainer&) {
                    const auto again = weak.lock();
                    if (!again) {
                        ++failed, ++done;
                        return;
                    }
                    Json::Value get(Json::arrayValue);
                    get.append(Json::Value(Json::objectValue));
                    get[0]["path"] = kLocation;
                    get[0]["format"] = "string";
                    Quenta::ObjectParamContainer getTree;
                    getTree.FromJson(get);
                    again->GetParameter(
                        getTree,
                        [&](Quenta::ObjectParamContainer& reply) {
                            const Json::Value values = reply.ToJson();
                            // The test for an empty reply comes first, so that element 0 is read
                            // only when there is one. A reply holding another location counts as
                            // failed and done.
                            if (values.empty() || values[0]["value"].asString() != "benched")
                                ++failed;
                            ++done;
                        },
                        false, "GetValue");
                },
                false, "SetValue");
        });
    });
}

} // namespace

// The order keeps equal device counts side by side, so neighbours share a rig. The sequence 1, 1,
// 20, 20, 1, 1, 20, 20 builds four rigs, where alternating counts would build eight.
BENCHMARK(BM_GatewayQueue)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QlinkPutFile)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GatewayQueue)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QlinkPutFile)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptUpgrade)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QlinkLoop)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ScriptUpgrade)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QlinkLoop)->Arg(20)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    // The gateway logs every percentage as the program does; its console copy goes nowhere here.
    static std::ofstream nowhere("/dev/null");
    // The stream is static, so the log's pointer to it stays valid after main returns.
    WriteToAbsLog::GetInstance()->SetConsoleStream(&nowhere);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    rig.reset();
    return 0;
}
