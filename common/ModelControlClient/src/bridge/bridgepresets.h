#pragma once

#include "bridge/bridgerecords.h"
#include "bridge/millisecondsetting.h"
#include "records/presetinfo.h"

#include "veyra/presets/presetcollection.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Quenta {
class IDevice;
class IQuentaDriver;
} // namespace Quenta

namespace Veyra {

// What the preset exchange needs of its owner: the device records and pairings it keeps, the way
// to a device, and where an exec's answer and a finished exchange go. The bridge implements it.
// Threads: called on the thread of the exchange's call, with the owner's lock held; PresetDevice
// and PresetExecAnswer also from the driver thread. The watch's expiries call ExpireSync on the
// driver thread with the owner's lock held.
class PresetHost {
public:
    virtual ~PresetHost() = default;
    // The device's record; null when unknown.
    virtual std::shared_ptr<CDiscoveredDevice> PresetRecord(const std::string& guid) = 0;
    // A copy of the device's pairing; false when it is not matched.
    virtual bool PresetMatch(const std::string& guid, DeviceMatchInfo& match) = 0;
    // Running and matched.
    virtual bool PresetPaired(const std::string& guid) = 0;
    // Matched and online.
    virtual bool PresetOnline(const std::string& guid) = 0;
    virtual bool PresetDriverRunning() = 0;
    // One exec with one argument, posted to the driver thread; false when nothing was posted.
    virtual bool PresetExec(const std::string& guid, const std::string& path, const std::string& command,
                            const std::string& argument, const std::string& requestId) = 0;
    // Runs the work on the driver thread while the driver runs; false when nothing was posted.
    virtual bool PresetPost(std::function<void(Quenta::IQuentaDriver&)> work) = 0;
    // The device of that GUID (driver thread); null when unknown.
    virtual std::shared_ptr<Quenta::IDevice> PresetDevice(const std::string& guid) = 0;
    // An exec answer of the device (driver thread).
    virtual void PresetExecAnswer(const std::string& guid, const std::string& path, const std::string& command,
                                  bool success, const std::string& result, const std::string& requestId) = 0;
    // The exchange a pending go-online waited for is over.
    virtual void PresetSyncComplete(const std::string& guid) = 0;
    // The exchange a pending go-online waited for was given up: the go-online failed.
    virtual void PresetSyncFailed(const std::string& guid) = 0;
    // Calls ExpireSync for the device within `delayMs`, and again as long as it answers a time
    // left; a watch of the device that runs already is kept. Ends with PresetUnwatch.
    virtual void PresetWatch(const std::string& guid, std::int64_t delayMs) = 0;
    virtual void PresetUnwatch(const std::string& guid) = 0;
};

// The presets of network devices: preset commands on a device's "/Presets", the view of the
// presets on each device (kept in the device's record), and the exchange that brings a matched
// pair's presets into line in either direction before the pair goes online. An exchange that hears
// nothing for its time-out, or whose device's link ends, is given up, and so is the go-online that
// waited for it. Owned by the bridge.
// Threads: any thread, with the owner's lock held for everything but the command table (the
// records it works on are the owner's, under that lock); the command table has its own leaf
// lock, never held while the host is called.
class BridgePresets {
public:
    static constexpr const char* PresetsPath = "/Presets";
    // The most answers of one device that a preset list keeps.
    static constexpr std::size_t MaxDevicePresets = MaxCollectionPresets;
    // The most requests one exchange sends: for each kind, every preset of the device and as many
    // of the application's.
    static constexpr std::size_t MaxSyncRequests = 6 * MaxDevicePresets;
    // How long an exchange waits for its next answer.
    static constexpr MillisecondSetting SyncTimeoutSetting{"MALVENT_PRESET_SYNC_TIMEOUT_MS",
                                                           "preset synchronisation timeout", 30000, 1000, 600000};
    // Milliseconds of a steady clock.
    using Clock = std::function<std::int64_t()>;

    explicit BridgePresets(PresetHost& host) : host(host) {}
    BridgePresets(const BridgePresets&) = delete;
    BridgePresets& operator=(const BridgePresets&) = delete;

    // 8-4-4-4-12 lower-case hexadecimal digits.
    static std::string NewRequestGuid();
    // An exec of the command on the device's "/Presets"; the request identifier, or an empty
    // text when nothing was posted.
    std::string SendCommand(const std::string& guid, const std::string& command, const std::string& name,
                            int presetType, const std::string& group, const std::string& newName);
    std::size_t PendingCommandCount() const;
    // Empty: the steady clock. Set before any exchange runs.
    void SetClock(Clock clock);
    // At least one millisecond.
    void SetSyncTimeout(unsigned milliseconds);
    unsigned SyncTimeout() const { return syncTimeoutMs.load(); }
    // The preset side of an exec answer.
    void OnExecResult(const std::string& guid, const std::string& path, const std::string& command, bool success,
                      const std::string& result, const std::string& requestId);
    // Asks the device for its listing of the kinds (1, 2, 4 as bits; others dropped) and then
    // exchanges what differs. direction 0: the application's presets go to the device, 1: the
    // device's come into the simulated device. False when nothing was asked.
    bool Sync(const std::string& guid, int presetKinds, int direction);
    // The answer of a "send": the device's presets (a listing, or contents for the simulated device).
    void Receive(const std::string& guid, bool success, const std::string& result);
    // Sends one request per differing preset of the kinds found, in the direction under way.
    void Continue(const std::string& guid, int kindsFound);
    // False, and nothing sent, when the kind's requests would pass MaxSyncRequests.
    bool RequestFromDevice(const std::string& guid, int kind);
    bool PushToDevice(const std::string& guid, int kind);
    // The watch's expiry: the device's exchange is given up once its deadline has passed. The
    // milliseconds still to wait, or 0 when nothing is left to watch.
    std::int64_t ExpireSync(const std::string& guid);
    // Gives the device's exchange up at once, if one is under way (its link ended, say).
    void AbandonSync(const std::string& guid, const std::string& why);
    bool DevicePresetList(const std::string& guid, int kind, std::vector<PresetInfo>& presets) const;
    bool CollectionOf(const std::string& guid, PresetEntries& entries) const;
    std::size_t PendingRequestCount(const std::string& guid) const;

private:
    struct PendingCommand {
        int type = 0;
        std::string name;
        std::string group;
        std::string newName;
    };
    void onCommandResult(const std::string& guid, const std::string& command, bool success, const std::string& result,
                         const std::string& requestId);
    void forgetCommand(const std::string& requestId);
    std::int64_t now() const;
    // Another answer came, or the exchange began: its deadline moves on.
    void extendSync(const std::string& guid, CDiscoveredDevice& record);
    // Every answer came: nothing is left to wait for.
    void finishSync(const std::string& guid, CDiscoveredDevice& record);
    void giveUp(const std::string& guid, CDiscoveredDevice& record, const std::string& why);
    bool roomFor(const std::string& guid, const CDiscoveredDevice& record, std::size_t more, const char* step) const;

    PresetHost& host;
    Clock clock; // under the owner's lock
    std::atomic<unsigned> syncTimeoutMs{SyncTimeoutSetting.defaultMs};
    mutable std::mutex mutex;
    std::map<std::string, PendingCommand> pendingCommands;
};

} // namespace Veyra
