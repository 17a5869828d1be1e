#pragma once
// Simulated loudspeakers on loopback, for tests and demonstrations.
//
//   DeviceSim::Options options;              // count, base address, model, GUID seed, meters, faults
//   options.count = 50;
//   DeviceSim::Simulator simulator(options);
//   if (!simulator.Start(error)) ...         // every device listening, or nothing left running
//   for (const DeviceSim::DeviceInfo& d : simulator.Devices())
//       ... d.address, d.port, d.guid, d.name  // where a controller finds each device
//   simulator.SetValue(0, "/Audio/User/Gain/Mute", "Muted");  // device-side change: published
//   simulator.GetValue(0, "/Audio/User/Gain/Group 3/Actual Level", text);
//   simulator.AddLogRow(0, 3, "System", "Amplifier warm");      // an event-log row, published
//   simulator.PublishEvent(0, "/Fault/Amplifier", "Overtemperature"); // to event subscribers
//   simulator.Stop();                        // also done by the destructor
//
// Each device is one qlink node (its own driver, I/O thread and discovery service) listening on
// its own 127.0.0.x address for TCP and UDP: it answers disco, starttls and authenticate, get,
// set and subscribe with publications, event subscriptions, event-log subscriptions with rows,
// preset store and recall, and file put and get under its own folder. Its parameter tree is an
// object-model device (the model client's veyraClient) built from the definition and design
// files of the chosen model; ModelStorage maps it onto the library's storage interface.
// Only loopback addresses are accepted: nothing is ever sent outside 127.0.0.0/8.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace DeviceSim {

// What a device does wrong on purpose, per request it answers (a fraction 0..1 each), so that
// a controller's error paths can be tried.
struct Faults {
    double dropReply = 0;       // the request is swallowed, no reply
    double delayReply = 0;      // the reply comes after delayMs
    unsigned delayMs = 0;       // at most kMaxDelayMs
    double closeConnection = 0; // the connection is closed instead of answering
    double malformedLine = 0;   // a line that is not protocol goes out before the reply
    bool silentLinks = false;   // disco is answered by UDP, a TCP connection is accepted and
                                // then never gets a byte: no answer, no request of its own
    static constexpr unsigned kMaxDelayMs = 60000;
};

struct Options {
    static constexpr int kMaxCount = 250;
    static constexpr std::size_t kMaxCodeLength = 256;
    int count = 1;                         // 1 .. kMaxCount
    std::string baseAddress = "127.0.0.2"; // the first device's address; the next ones count up
    uint16_t port = 0;                     // 0: a free port per device
    std::string family = "Odalin";         // the only family the project ships files for
    std::string model = "T4";              // the design: DefinitionFiles/OdalinDesignFiles/OdalinDesign_<model>.xml
    uint64_t guidSeed = 1;                 // device i's GUID is derived from seed + i
    int firstIndex = 0;                    // device i is the (firstIndex + i)-th of a venue that several
                                           // simulator processes share: names and GUIDs stay unique.
                                           // 0 .. kMaxFirstIndex
    static constexpr int kMaxFirstIndex = 100000;
    double meterRateHz = 0;       // meters and sensors change this often; 0: never. At most 100
    std::string resourcesDir;     // empty: the project's resources folder
    std::string workFolder;       // presets, files and the model's event database; empty: a
                                  // temporary folder removed at Stop
    std::string verificationCode; // when set, peers off loopback must authenticate with it;
                                  // at most kMaxCodeLength characters
    uint16_t requestPort = 4197;  // where locate, identify and set-IP broadcasts are heard and
                                  // handed to the devices; 0: not heard (see networkrequests.h)
    Faults faults;
    // The firmware version the devices report at start; empty: their design's.
    std::string firmwareVersion;
    // The class name the devices report at start (a hub, say); empty: their design's.
    std::string className;
    static constexpr std::size_t kMaxClassNameLength = 64;
    // How long a device stays offline after a firmware update (at most kMaxOfflineMs).
    static constexpr unsigned kMaxOfflineMs = 600'000;
    unsigned firmwareOfflineMs = 1000;
};

struct DeviceInfo {
    std::string name; // "/configuration/device/name", also its protocol name
    std::string guid;
    std::string address; // 127.0.0.x
    uint16_t port = 0;
    std::string folder; // the device's own folder (presets, files)
    std::string mac;    // "02:" and five bytes derived from the GUID; set-IP names the device by it
};

// A set-IP request a simulated device accepted: recorded, never applied.
struct SetIpRecord {
    std::string mac;
    std::string ip;
    std::string subnetMask;
    std::string gateway;
    bool dhcp = false;
};

class SimulatedDevice;

class Simulator {
public:
    explicit Simulator(Options options);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Builds and starts every device; false with a reason when any fails (none left running).
    bool Start(std::string& error);
    void Stop();
    bool IsRunning() const { return !devices.empty(); }

    std::vector<DeviceInfo> Devices() const;
    std::size_t Count() const { return devices.size(); }
    // The device, for the calls below; null past the count.
    SimulatedDevice* Device(std::size_t index) const;

    // Device-side access to a device's model (format "number", "string", "variant" or "norm"):
    // a change is published to the device's subscribers as a peer's set would be.
    bool SetValue(std::size_t index, const std::string& path, const std::string& value,
                  const std::string& format = "string");
    bool GetValue(std::size_t index, const std::string& path, std::string& value, const std::string& format = "string");
    // The device goes offline for the options' offline time and comes back with its values, as a
    // loudspeaker switched off and on; false when it is already restarting.
    bool Restart(std::size_t index);
    // An event-log row stored on the device and sent to its log subscribers.
    bool AddLogRow(std::size_t index, uint32_t priority, const std::string& category, const std::string& event);
    // An event to the device's event subscribers ("subscribeevent" by path, a parent, or all).
    bool PublishEvent(std::size_t index, const std::string& path, const std::string& value);
    // How many meter updates have run (all devices at once count one).
    uint64_t MeterTicks() const;
    // Set-IP requests the device accepted (only recorded: no address changes) and the time-out of
    // each locate request it answered.
    std::vector<SetIpRecord> SetIpRequests(std::size_t index) const;
    std::vector<std::string> LocateRequests(std::size_t index) const;
    // Whether broadcasts to the request port reach the devices; the reason when not.
    bool HearsBroadcasts(std::string& why) const;
    // The MAC of the device with that GUID: locally administered, the same on every run.
    static std::string MacFor(const std::string& guid);

    const Options& GetOptions() const { return options; }

    // Validates options; a reason for the first fault.
    static bool Check(const Options& options, std::string& error);
    // The GUID of device i for a seed: a version-4 form, the same on every run.
    static std::string GuidFor(uint64_t seed, int index);

private:
    struct Shared;
    void RunMeters();

    Options options;
    std::shared_ptr<Shared> shared;
    std::vector<std::unique_ptr<SimulatedDevice>> devices;
};

} // namespace DeviceSim
