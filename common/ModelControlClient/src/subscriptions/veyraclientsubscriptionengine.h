#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace Veyra {

class ParameterBase;

// The parameter subscriptions of the model control client, for simulated and network devices
// alike: per device GUID, per path, per value format, the subscribers in the order they came.
// Besides, per GUID, the meter and sensor paths that have subscribers. Owned by one facade
// instance; it has no lock of its own: its callers serialise every call. Callbacks run
// synchronously on the calling thread and may add subscriptions, but must not remove those of the
// GUID being delivered.
class veyraClientSubscriptionEngine {
public:
    using Callback = std::function<void(std::string path, std::string value)>;

    struct Subscription {
        std::string handle; // chosen by the subscriber; not unique
        Callback callback;
    };

    veyraClientSubscriptionEngine() = default;
    ~veyraClientSubscriptionEngine();
    veyraClientSubscriptionEngine(const veyraClientSubscriptionEngine&) = delete;
    veyraClientSubscriptionEngine& operator=(const veyraClientSubscriptionEngine&) = delete;

    // One subscription per format bit of the mask (number 1, string 4, norm 2, variant 8, in that
    // order); other bits are ignored. Always true.
    bool Subscribe(const std::string& guid, const std::string& handle, const std::string& path, std::uint32_t mask,
                   const Callback& callback);
    // Removes every subscription of the handle under the GUID; whether any was removed.
    bool Unsubscribe(const std::string& guid, const std::string& handle);
    // Every subscription of the GUID.
    void RemoveGuid(const std::string& guid);

    void AddMeterPath(const std::string& guid, const std::string& path);
    void AddSensorPath(const std::string& guid, const std::string& path);
    bool HasMeterSubscriptions(const std::string& guid);
    bool HasSensorSubscriptions(const std::string& guid);

    // A simulated device's parameter changed: each subscriber of its path gets the value in its
    // format.
    void OnParameterChanged(const std::string& guid, ParameterBase* parameter);
    // A value already in text (from a network device): the subscribers of that format only.
    void Publish(const std::string& guid, const std::string& path, const std::string& formatName,
                 const std::string& value);

    // The listing into the client log, at info level. Always true.
    bool DumpGuid(const std::string& guid);
    bool DumpAll();

    // The formats of the path of the GUID that have subscribers, as a mask of their codes (0 for
    // none): what a value in one format must also reach.
    std::uint32_t SubscribedFormats(const std::string& guid, const std::string& path) const;
    // For tests and the console: how many subscriptions a GUID has (all paths and formats).
    std::size_t CountSubscriptions(const std::string& guid) const;

private:
    using FormatMap = std::unordered_map<std::uint32_t, std::vector<Subscription>>;
    using PathMap = std::unordered_map<std::string, FormatMap>;
    // Where a handle's subscriptions are: per path, the format bits subscribed under it (a path may
    // come more than once), so that an unsubscribe visits only those instead of every path.
    using HandlePlaces = std::vector<std::pair<std::string, std::uint32_t>>;
    using HandleMap = std::unordered_map<std::string, HandlePlaces>;

    void dumpListing(const PathMap& paths);
    // The paths of the GUID, null when it has none. The last GUID found is kept (its entry stays
    // where it is until it is erased), since a device's values come in runs.
    PathMap* pathsOf(const std::string& guid);
    void eraseDevice(std::unordered_map<std::string, PathMap>::iterator device);
    // One path of the GUID fewer ends in that path's last segment.
    void forgetLeaf(const std::string& guid, const std::string& path);

    // The last segment of each subscribed path of a GUID, counted over its paths: a change of a
    // parameter whose name is not among them reaches nobody, and its path is not built.
    using LeafCounts = std::unordered_map<std::string, std::size_t>;

    std::unordered_map<std::string, PathMap> subscriptions;
    std::unordered_map<std::string, HandleMap> handlesByGuid; // kept with `subscriptions`
    std::unordered_map<std::string, LeafCounts> leavesByGuid; // kept with `subscriptions`
    std::string lastGuid;
    PathMap* lastPaths = nullptr;
    LeafCounts* lastLeaves = nullptr; // those of lastGuid
    std::map<std::string, std::set<std::string>> meterSubscribedPaths;
    std::map<std::string, std::set<std::string>> sensorSubscribedPaths;
};

} // namespace Veyra
