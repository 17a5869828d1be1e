#pragma once
// One simulated loudspeaker: an object-model device, its storage mirror and the qlink node that
// serves it on one loopback address, with the node's I/O thread.

#include "faultydriver.h"
#include "modelstorage.h"
#include "networkrequests.h"
#include "simulator.h"

#include "qlink/driver/quentadriver.h"
#include "qlink/services/idevice_state.h"

#include <boost/asio/io_context.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace DeviceSim {

class SimulatedDevice {
public:
    // The longest event path the device publishes (the event service's own limit).
    static constexpr std::size_t kMaxEventPath = 1024;

    SimulatedDevice(DeviceInfo info, std::unique_ptr<SimModel> model, std::mutex& modelLock);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    // Listens on the device's address and port (0: a free one, then kept in Info()); a
    // certificate and key may be handed in to spare the key generation.
    bool Start(const std::string& certificate, const std::string& key, const Options& options, uint64_t faultSeed,
               std::string& error);
    void Stop();

    const DeviceInfo& Info() const { return info; }
    // The device's object model; hold ModelLock() while calling into it (every device's model
    // shares the one lock, and the node's thread takes it too). SetValue and GetValue do that.
    SimModel& Model() { return *model; }
    std::mutex& ModelLock() { return modelLock; }
    ModelStorage& Storage() { return *storage; }
    Quenta::QuentaDriver& Driver() { return *driver; }
    // The faults the device has made on purpose so far.
    const FaultCounts& Faults() const { return faultCounts; }
    // The next `count` execs of that command on that path go unanswered (counted as dropped).
    void SwallowExecs(const std::string& path, const std::string& command, unsigned count)
    {
        swallowed.Add(path, command, count);
    }
    // Locate and set-IP requests the device accepted.
    const NetworkRequestLog& Requests() const { return requests; }

    // Device-side changes; the mirror follows on the node's thread and publishes.
    bool SetValue(const std::string& path, const std::string& value, const std::string& format);
    bool GetValue(const std::string& path, std::string& value, const std::string& format);
    bool AddLogRow(uint32_t priority, const std::string& category, const std::string& event);
    // An event ("event" line) to the connections subscribed to the path or a parent of it.
    bool PublishEvent(const std::string& path, const std::string& value);
    // The firmware version the device reports now, and the firmware updates it took.
    std::string FirmwareVersion();
    unsigned FirmwareUpdates() const { return firmwareUpdates.load(); }
    // Offline for the options' time, then back as before (its values kept; a version text, when
    // given, as the one it reports); false while it is stopped or already restarting.
    bool Restart(const std::string& version, bool firmwareUpdate = false);
    // Runs the work on the node's I/O thread.
    void Post(std::function<void()> work);
    // Moves every meter of the device to its next value (phase: the simulator's tick).
    void StepMeters(uint64_t tick);

private:
    bool StartNode(std::string& error);
    void StopNode();
    // On the device's restart thread: offline for the options' time, then back with the version.
    void RestartWithVersion(const std::string& version);

    class Host : public Quenta::IDeviceState {
    public:
        std::string GetDeviceState() override { return "devicestate"; }
        std::string GetPresetPath() override { return presetPath; }
        // A simulated device keeps its loopback address: the request is recorded and answered.
        bool SetNetworkSettings(std::string& ip, std::string& subnetmask, std::string& gateway, std::string& mac,
                                bool& dhcp) override
        {
            if (!requests)
                return false;
            requests->AddSetIp({mac, ip, subnetmask, gateway, dhcp});
            return true;
        }
        // Accepted, then the device goes offline for a while and returns with the version named
        // by the arguments (a version text; anything else keeps the current one).
        bool FirmwareUpdate(std::string& error, std::string arguments) override
        {
            if (!onFirmwareUpdate) {
                error = "Firmware update not supported";
                return false;
            }
            onFirmwareUpdate(arguments);
            return true;
        }
        std::function<void(const std::string&)> onFirmwareUpdate;
        std::string presetPath;
        NetworkRequestLog* requests = nullptr;
    };

    DeviceInfo info;
    std::unique_ptr<SimModel> model;
    std::mutex& modelLock;
    std::shared_ptr<ModelStorage> storage;
    boost::asio::io_context io;
    Host host;
    std::shared_ptr<Quenta::QuentaDriver> driver;
    std::thread runner;
    std::atomic<bool> syncQueued{false};
    FaultCounts faultCounts;
    SwallowedExecs swallowed;
    NetworkRequestLog requests;
    // What a restart after a firmware update needs again.
    std::string certificate;
    std::string key;
    Options options;
    uint64_t faultSeed = 0;
    std::mutex lifecycle;    // one start or stop at a time
    bool stopped = false;    // Stop was called: a pending restart does nothing
    bool restarting = false; // between a restart (a firmware update's too) and the device's return
    unsigned restarts = 0;   // under the lifecycle lock
    std::thread restarter;
    std::atomic<unsigned> firmwareUpdates{0};
};

} // namespace DeviceSim
