#pragma once

#include "bridge/bridgetimers.h"
#include "bridge/pollschedule.h"

#include <json/value.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace Quenta {
class IDevice;
class IQuentaDriver;
} // namespace Quenta

namespace Veyra {

// One poll group of a network device ("_meters", "_sensors"): a named poll subscription on the
// device and its place in the poll schedule.
struct MeterData {
    // The lists are the callback's own (an answer's are made for it): it may keep them.
    using ResultCallback = std::function<void(const std::string& simulatedGuid, const char* groupKey,
                                              std::vector<std::string> paths, std::vector<std::string> values)>;
    std::string guid;
    std::string simulatedGuid;
    std::string groupKey; // guid followed by the group name
    std::string format;
    std::vector<std::string> paths;
    std::int32_t publishDefaults = 0;
    std::int32_t pollPeriod = 0;
    ResultCallback resultCallback;
    // The group may be polled (its timer, in the schedule's terms): lost with its device and at a
    // stop of the driver, until it is restored. Guarded by the groups' lock.
    bool hasTimer = false;
    std::unordered_set<std::string> listed; // the paths, for look-ups
    // The texts the last answer handed on, one per path; only changes travel on after it.
    // Guarded by the groups' lock; cleared when the model may hold something else (defaults).
    std::vector<std::string> last;
    std::vector<Json::Value> lastValues; // the values those texts were made of
    bool haveLast = false;
};

// The text a poll answer's value is handed on as: the JSON library's text of a scalar, "" for a
// list or an object. Any thread.
std::string PollValueText(const Json::Value& value);

// The bridge's poll groups: a named poll subscription on a device, asked for its values at the
// group's period by the schedule's one timer of that period; every answer goes to the group's
// result callback. The bridge owns it and gives it the functions it needs of the bridge; groups
// are keyed by the device's GUID followed by the group name.
// Threads: any thread; the device callbacks and the ticks arrive on the driver thread. Its lock
// guards the groups and is never held while it posts, asks for a device or calls a result
// callback (the schedule's timers only post).
class BridgePollGroups {
public:
    // Runs the work on the driver thread while the driver runs; false (nothing posted) otherwise.
    using Post = std::function<bool(std::function<void(Quenta::IQuentaDriver&)>)>;
    // The device of that GUID (driver thread); null when unknown.
    using FindDevice = std::function<std::shared_ptr<Quenta::IDevice>(const std::string&)>;
    // Whether the driver runs.
    using Running = std::function<bool()>;
    // A timer tick of a group: polls the device (driver thread).
    using PollDevice = std::function<void(const std::string& guid, const std::string& key)>;
    // The default of a path of the simulated device, in the format; false when it has none.
    using DefaultValue = std::function<bool(const std::string& simulatedGuid, const std::string& path,
                                            const std::string& format, std::string& value)>;

    BridgePollGroups(BridgeTimers& timers, Post post, FindDevice findDevice, Running running, PollDevice poll);
    BridgePollGroups(const BridgePollGroups&) = delete;
    BridgePollGroups& operator=(const BridgePollGroups&) = delete;

    // Files the group (in place of one of that key, which stops polling) ready to poll but not
    // polling, and posts its poll subscription to the device. False for an empty group, paths or
    // callback.
    bool Subscribe(const std::string& guid, const std::string& simulatedGuid, const char* group,
                   const std::vector<std::string>& paths, MeterData::ResultCallback callback, const char* format,
                   int period, int publishDefaults);
    // Starts polling the group at its period (period 0 keeps the group's); false for an unknown
    // key, a group without a timer (unless `createTimer`) or one that polls already (which keeps
    // polling at the period it started with).
    bool StartPoll(const std::string& key, int period, bool createTimer);
    bool StopPoll(const std::string& key);
    // The group's period and whether it polls; false for an unknown key.
    bool State(const std::string& key, int& period, bool& polling) const;
    // Ends the group: its polling, its subscription on the device, and (with `defaults`) its meters
    // fall back to their defaults. With no driver, only its polling stops and the group stays.
    bool Remove(const std::string& guid, const char* group, bool driverPresent, const DefaultValue& defaults);
    // Hands the defaults of the group's paths to its callback, when the group asks for them.
    void PublishDefaults(const std::string& key, const DefaultValue& defaults);
    // The same for every group of the device that asks.
    void PublishDeviceDefaults(const std::string& guid, const DefaultValue& defaults);
    // The device went away: its groups stop polling and lose their timers.
    void Disable(const std::string& guid);
    // The device came back: its groups are posted again, polling at once when `poll`, else made
    // ready to poll.
    void Restore(const std::string& guid, bool poll);
    // The driver stops: every group stops polling and loses its timer (a later run makes them
    // ready again).
    void EndRun();
    // An answer of the device to a poll (driver thread). A poll repeats what the device still
    // holds: only the values that changed since the group's last answer reach its callback.
    void OnResult(const char* name, const Json::Value& values);
    // Whether a group of the device polls the path: such a value comes by poll alone.
    bool Lists(const std::string& guid, const std::string& path) const;
    // Every path the device's groups poll, group by group.
    std::vector<std::string> PathsOf(const std::string& guid) const;
    // Hands the values to the callback of the group of that key.
    void Deliver(const char* key, const std::vector<std::string>& values);

private:
    void repost(const MeterData& group, bool startTimer);
    void deliver(const MeterData& group, std::vector<std::string> paths, std::vector<std::string> values);

    const Post post;
    const FindDevice findDevice;
    const Running running;
    const PollDevice poll;
    mutable std::mutex mutex;
    std::map<std::string, std::shared_ptr<MeterData>, std::less<>> groups; // found by a key's text without a copy
    PollSchedule schedule; // after the groups: its ticks end before they go
};

} // namespace Veyra
