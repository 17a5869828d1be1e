#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace Veyra {

class ParameterBase;

// The parameter subscriptions of the model control client, for simulated and network devices
// alike: per device GUID, per path, per value format, the subscribers in the order they came.
// Besides, per GUID, the meter and sensor paths that have subscribers. Owned by one facade
// instance; it has no lock of its own: its callers serialise every call. Callbacks run
// synchronously on the calling thread and may add and remove subscriptions (a listener's last
// unsubscribe comes from inside a delivery): a change reaches the subscribers of each format's list
// as the list stood when its turn came.
class veyraClientSubscriptionEngine {
public:
    using Callback = std::function<void(std::string path, std::string value)>;

    struct Subscription {
        std::string handle; // chosen by the subscriber; not unique
        // Shared by a mask's formats and by the deliveries running: a change hands its subscribers
        // on without copying each callback.
        std::shared_ptr<const Callback> callback;
    };

    veyraClientSubscriptionEngine() = default;
    ~veyraClientSubscriptionEngine();
    veyraClientSubscriptionEngine(const veyraClientSubscriptionEngine&) = delete;
    veyraClientSubscriptionEngine& operator=(const veyraClientSubscriptionEngine&) = delete;

    // One subscription per format bit of the mask (number 1, string 4, norm 2, variant 8, in that
    // order); other bits are ignored. Always true.
    bool Subscribe(const std::string& guid, const std::string& handle, const std::string& path, std::uint32_t mask,
                   const Callback& callback);
    // The same with the callback shared already: the engine keeps that one instead of a copy.
    bool Subscribe(const std::string& guid, const std::string& handle, const std::string& path, std::uint32_t mask,
                   std::shared_ptr<const Callback> callback);
    // Removes every subscription of the handle under the GUID; whether any was removed.
    bool Unsubscribe(const std::string& guid, const std::string& handle);
    // Unsubscribe of each handle in turn, the GUID's entries found once; the handles of which
    // nothing was removed are appended to `missing` (when given). Whether every handle removed some.
    bool Unsubscribe(const std::string& guid, const std::vector<std::string>& handles,
                     std::vector<std::string>* missing);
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
    // A path's subscribers per format, in the order a mask's bits are placed (number, string,
    // norm, variant): a path holds them in place instead of in a table of its own.
    using FormatLists = std::array<std::vector<Subscription>, 4>;
    using PathMap = std::unordered_map<std::string, FormatLists>;
    // Where a handle's subscriptions are: per path, the format bits subscribed under it (a path may
    // come more than once), so that an unsubscribe visits only those instead of every path.
    using HandlePlaces = std::vector<std::pair<std::string, std::uint32_t>>;
    using HandleMap = std::unordered_map<std::string, HandlePlaces>;
    // Text keys found by a view as well, so that a path's last segment is looked up without a copy.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // The last segment of each subscribed path of a GUID, with the hash of the segment before it,
    // once per path: a change of a parameter whose name is not among them reaches nobody, nor one
    // whose owner's name hashes to none of its name's, and its path is not built. Many of a device's
    // parameters share a name ("Enable", "Gain") with one subscribed; far fewer share their owner's
    // name as well. A hash met by chance only builds the path.
    struct LeafPaths {
        std::vector<std::size_t> owners; // in no order; a hash once per path
    };
    using LeafCounts = std::unordered_map<std::string, LeafPaths, TextHash, std::equal_to<>>;
    // One GUID's subscriptions with what is kept beside them, under one key: a subscribe or an
    // unsubscribe finds the device once, not once per table.
    struct Device {
        PathMap paths;
        HandleMap handles;
        LeafCounts leaves;
    };
    using Devices = std::unordered_map<std::string, Device>;

    void dumpListing(const PathMap& paths);
    // The paths of the GUID, null when it has none. The last GUID found is kept (its entry stays
    // where it is until it is erased), since a device's values come in runs.
    PathMap* pathsOf(const std::string& guid);
    // The GUID's entries, made when it has none, kept as the last found: a bulk subscribe brings a
    // device's paths in a run.
    Device& deviceFor(const std::string& guid);
    void eraseDevice(Devices::iterator device);
    // One path of the device more, or fewer, ends in that path's last segment after its owner's.
    static void countLeaf(Device& device, const std::string& path);
    static void forgetLeaf(Device& device, const std::string& path);
    // The GUID's meter and sensor sets, null where it has none.
    struct PolledSets {
        std::set<std::string>* meters = nullptr;
        std::set<std::string>* sensors = nullptr;
    };
    PolledSets polledSetsOf(const std::string& guid);
    // The path leaves the GUID's meter and sensor sets.
    void forgetPolledPath(const std::string& guid, const std::string& path);
    static void forgetPolledPath(const PolledSets& polled, const std::string& path);
    // The handle's subscriptions leave the device (which stays, even when left empty).
    static bool removeHandle(Device& device, const PolledSets& polled, const std::string& handle);

    Devices devices;
    std::string lastGuid;
    Device* lastDevice = nullptr;
    // Kept apart from the devices: a path noted as polled stays noted while its GUID has no
    // subscription.
    std::unordered_map<std::string, std::set<std::string>> meterSubscribedPaths;
    std::unordered_map<std::string, std::set<std::string>> sensorSubscribedPaths;
};

} // namespace Veyra
