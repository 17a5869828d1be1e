#include "simulateddevice.h"

#include "qlink/device/discovery_link.h"
#include "qlink/discovery/discovery_service.h"
#include "qlink/services/icommand_interface_service.h"
#include "qlink/services/ievent_subscription_service.h"
#include "qlink/services/ifile_transfer_service.h"
#include "qlink/services/isubscriptionservice.h"
#include "qlink/storage/logrow.h"

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace DeviceSim {

namespace {

uint16_t FreePort(const std::string& address)
{
    boost::asio::io_context context;
    boost::system::error_code error;
    boost::asio::ip::tcp::acceptor probe(context);
    const boost::asio::ip::tcp::endpoint endpoint(boost::asio::ip::make_address(address, error), 0);
    if (error)
        return 0;
    probe.open(endpoint.protocol(), error);
    if (!error)
        probe.bind(endpoint, error);
    return error ? 0 : probe.local_endpoint().port();
}

} // namespace

SimulatedDevice::SimulatedDevice(DeviceInfo info, std::unique_ptr<SimModel> model, std::mutex& modelLock)
    : info(std::move(info)),
      model(std::move(model)),
      modelLock(modelLock)
{
    storage = ModelStorage::Make(*this->model, modelLock);
    host.presetPath = this->info.folder + "/presets";
    host.requests = &requests;
    host.onFirmwareUpdate = [this](const std::string& arguments) { Restart(arguments, true); };
}

bool SimulatedDevice::Restart(const std::string& version, bool firmwareUpdate)
{
    std::lock_guard<std::mutex> guard(lifecycle);
    if (stopped || restarting)
        return false; // one restart at a time
    if (restarter.joinable())
        restarter.join(); // the last restart has ended
    restarting = true;
    ++restarts;
    if (firmwareUpdate)
        ++firmwareUpdates;
    restarter = std::thread([this, version] { RestartWithVersion(version); });
    return true;
}

SimulatedDevice::~SimulatedDevice()
{
    Stop();
}

bool SimulatedDevice::Start(const std::string& certificateText, const std::string& keyText, const Options& startOptions,
                            uint64_t seed, std::string& error)
{
    std::lock_guard<std::mutex> guard(lifecycle);
    certificate = certificateText;
    key = keyText;
    options = startOptions;
    faultSeed = seed;
    stopped = false;
    // Before the node's thread exists, this one may bring the mirror up to date.
    bool changed = !options.firmwareVersion.empty() &&
                   storage->WriteModel("/configuration/device/version", options.firmwareVersion, "string");
    changed = (!options.className.empty() &&
               storage->WriteModel("/configuration/device/classname", options.className, "string")) ||
              changed;
    if (changed)
        storage->SyncChanged();
    return StartNode(error);
}

std::string SimulatedDevice::FirmwareVersion()
{
    std::string version;
    storage->ReadModel("/configuration/device/version", version, "string");
    return version;
}

void SimulatedDevice::RestartWithVersion(const std::string& version)
{
    // The update's reply leaves before the node goes.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    {
        std::lock_guard<std::mutex> guard(lifecycle);
        if (stopped)
            return;
        StopNode();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(options.firmwareOfflineMs));
    std::lock_guard<std::mutex> guard(lifecycle);
    if (stopped)
        return;
    const bool isVersion =
        !version.empty() && version.size() <= 64 && version.find_first_not_of("0123456789.") == std::string::npos;
    // No node runs now: this thread stands in for its I/O thread, so the mirror (which the
    // discovery replies read at start) takes the new version.
    if (isVersion && storage->WriteModel("/configuration/device/version", version, "string"))
        storage->SyncChanged();
    io.restart();
    std::string error;
    restarting = false;
    if (!StartNode(error))
        std::fprintf(stderr, "devicesim: %s did not come back: %s\n", info.name.c_str(), error.c_str());
}

bool SimulatedDevice::StartNode(std::string& error)
{
    driver = std::make_shared<FaultyDriver>(io, options.faults, faultSeed, faultCounts, swallowed);
    if (!certificate.empty()) {
        driver->SetCertificate(certificate);
        driver->SetPrivateKey(key);
    }
    // The limited broadcast (255.255.255.255) would leave 127.0.0.0/8; the disco broadcast
    // to the loopback block's own broadcast address stays inside it.
    driver->SetLimitedBroadcast(false);
    // The device's own MAC in place of the loopback interface's, so that set-IP can name it.
    if (!info.mac.empty())
        driver->SetLoopbackMac(info.address, info.mac);
    driver->InitDiscovery(storage);
    driver->InitDeviceState(&host);
    if (Quenta::ICommandInterfaceService* commands = driver->InitCommandInterface()) {
        commands->SetOrderedExecHandler(
            [this](const std::string& path, const std::string& command, const Quenta::ExecArgumentList& arguments,
                   std::string& result) { return storage->Exec(path, command, arguments, result); });
        commands->SetNamedExecHandler(
            [this](const std::string& path, const std::string& command, const Quenta::ExecArguments& arguments,
                   std::string& result) { return storage->Exec(path, command, arguments, result); });
    }
    driver->SetCurrentFolder(info.folder);
    if (Quenta::IFileTransferService* files = driver->GetFileTransferService())
        files->SetStorageRootPath(info.folder + "/files");
    if (const auto link = driver->GetDiscovery()) {
        if (const auto service = link->Service()) {
            const std::string code = options.verificationCode;
            service->SetVerificationCodeCallback([code](int mode, std::string& text) {
                if (mode != 0)
                    return false; // the code is the simulator's setting, not the peer's
                text = code;
                return true;
            });
            // A locate request that names this device: recorded, then answered by the service.
            service->SetLocateCallback([log = &requests](Quenta::LocateInfo& request) {
                if (!request.isReply)
                    log->AddLocate(request.timeout);
                return true;
            });
        }
    }
    // A restart keeps its port, so that peers find the device where it was.
    const bool keepPort = info.port != 0 && restarts != 0;
    // The driver takes a listener as a wish and opens it at once when it can: a port counts only
    // once the device listens on it. Another process may have taken it since it was found free,
    // and a device that answered discovery there would send its peers to that process.
    const auto listens = [this] {
        std::vector<std::pair<std::string, uint16_t>> endpoints;
        driver->GetListeningEndpoints(endpoints);
        return std::find(endpoints.begin(), endpoints.end(), std::make_pair(info.address, info.port)) !=
               endpoints.end();
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!(keepPort && attempt == 0) && (info.port == 0 || options.port == 0))
            info.port = options.port ? options.port : FreePort(info.address);
        if (info.port != 0 && driver->AddListener(info.address, info.port) == 0) {
            if (listens())
                break;
            driver->RemoveListener(info.address, info.port);
        }
        if (options.port != 0 || attempt == 4) {
            error = "cannot listen on " + info.address + ":" + std::to_string(info.port);
            driver.reset();
            return false;
        }
        info.port = 0;
    }
    runner = std::thread([this] { driver->Run(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (driver->GetCertificate().empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (driver->GetCertificate().empty()) {
        error = "no TLS certificate on " + info.address;
        StopNode();
        return false;
    }
    return true;
}

void SimulatedDevice::Stop()
{
    {
        std::lock_guard<std::mutex> guard(lifecycle);
        stopped = true;
    }
    if (restarter.joinable())
        restarter.join();
    std::lock_guard<std::mutex> guard(lifecycle);
    StopNode();
}

void SimulatedDevice::StopNode()
{
    if (driver)
        driver->Shutdown();
    if (runner.joinable())
        runner.join();
    driver.reset();
}

void SimulatedDevice::Post(std::function<void()> work)
{
    boost::asio::post(io, std::move(work));
}

bool SimulatedDevice::SetValue(const std::string& path, const std::string& value, const std::string& format)
{
    if (!storage->WriteModel(path, value, format))
        return false;
    // One pending sync carries every change made before it runs.
    if (!syncQueued.exchange(true))
        Post([this] {
            syncQueued = false;
            storage->SyncChanged();
        });
    return true;
}

bool SimulatedDevice::GetValue(const std::string& path, std::string& value, const std::string& format)
{
    return storage->ReadModel(path, value, format);
}

bool SimulatedDevice::AddLogRow(uint32_t priority, const std::string& category, const std::string& event)
{
    if (priority > 4 || !driver)
        return false;
    Quenta::LOGROW row;
    row.time =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    row.priority = priority;
    row.category = category;
    row.event = event;
    if (!storage->StoreRow(row))
        return false;
    if (auto* subscriptions = driver->GetSubscriptionService())
        subscriptions->PublishLogRow(row);
    return true;
}

bool SimulatedDevice::PublishEvent(const std::string& path, const std::string& value)
{
    if (!driver || path.empty() || path.front() != '/' || path.size() > kMaxEventPath)
        return false;
    Quenta::IEventSubscriptionService* events = driver->GetEventSubscriptionService();
    if (!events)
        return false;
    events->AddEvent(path.c_str());
    events->PublishEvent(path.c_str(), value.c_str());
    return true;
}

void SimulatedDevice::StepMeters(uint64_t tick)
{
    const auto& meters = storage->MeterPaths();
    for (std::size_t i = 0; i < meters.size(); ++i) {
        // A slow wave per meter, apart in phase, so that every update is a change.
        const double phase = static_cast<double>(tick) * 0.37 + static_cast<double>(i) * 1.3 +
                             static_cast<double>(info.port % 97) * 0.11;
        char text[32];
        std::snprintf(text, sizeof text, "%.4f", 0.5 + 0.45 * std::sin(phase));
        storage->WriteModel(meters[i], text, "norm");
    }
    if (!meters.empty() && !syncQueued.exchange(true))
        Post([this] {
            syncQueued = false;
            storage->SyncChanged();
        });
}

} // namespace DeviceSim
