/*
 * Keeps simulated devices, discovered devices, parameter values, subscriptions and presets in
 * memory, so tests can run against a model without hardware. Parameter writes, single, bulk,
 * stepped or from a recalled preset, end in SetParameter, which stores the text under the lock,
 * collects the callbacks to make and runs them on the calling thread after giving its lock back.
 * The lock is recursive, so a method that holds it may call another that takes it again. Flags
 * make chosen calls throw or fail, while counters and a list of call texts let a test check what
 * was asked of the model. A device has to be added, directly or from a defined design, before its
 * parameters can be read or written.
 */
#include "memorymodel.h"

#include "modelcontract/formats/valueformats.h"
#include "modelcontract/interfaces/deviceguidcheck.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <thread>

namespace ControlApiTest {

namespace {

// Kept as an int because formats are passed around here as plain ints.
constexpr int InvalidFormat = ValueFormat::Invalid;

// True when the whole text is one number, read with a '.' whatever the process locale.
bool WhollyNumber(const std::string& text, double& number)
{
    // Without this check empty text would pass as the number 0: the parser would stop at once,
    // right on the terminator.
    if (text.empty())
        return false;
    // Made once, on the first call, and kept for the life of the process.
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    char* end = nullptr;
    number = strtod_l(text.c_str(), &end, c);
    // Parsing must have stopped at the terminator: "1.5" passes, while "1.5 dB" stops at the space
    // and fails. The number is written even then (1.5 here), so callers must look at the result
    // first.
    return end && *end == '\0';
}

// "%f" whatever the process locale.
std::string Fixed(double number)
{
    // Room for the longest double in this form: a sign, 309 digits, the point and 6 decimals make
    // 317 characters, so the conversion cannot run out of space.
    char text[400];
    const auto result = std::to_chars(text, text + sizeof text, number, std::chars_format::fixed, 6);
    // to_chars writes no terminator, so the end it returns sets the length. 5 becomes "5.000000".
    return std::string(text, result.ptr);
}

} // namespace

int MemoryModel::ParseValueFormat(const std::string& formatName)
{
    return static_cast<int>(Veyra::ParseValueFormat(formatName));
}

// Values are stored as the text they were written with and shaped here on their way out, so two
// subscribers to one path can each get their own format.
std::string MemoryModel::Render(const std::string& stored, int format)
{
    double number = 0;
    // Text that is not wholly a number passes through unchanged even in these two formats: "5"
    // becomes "5.000000", "on" stays "on".
    if ((format == 1 || format == 2) && WhollyNumber(stored, number))
        return Fixed(number);
    return stored;
}

bool MemoryModel::Configure(const InterfaceConfiguration& configuration)
{
    // The configuration is checked for its three required texts; nothing of it is kept.
    return !configuration.className.empty() && !configuration.guid.empty() && !configuration.name.empty();
}

bool MemoryModel::GetParameter(const std::string& guid, const std::string& path, std::string& value,
                               const std::string& formatName)
{
    // Thrown before the lock is taken and before the arguments are looked at, so the test's flag
    // wins over an unknown device or format.
    if (throwOnRead)
        throw std::runtime_error("model read failed");
    const int format = ParseValueFormat(formatName);
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto device = devices.find(guid);
    if (format == InvalidFormat || device == devices.end())
        return false;
    const auto found = device->second.values.find(path);
    if (found == device->second.values.end())
        return false;
    // Reached on success only: after a false result the caller's value is as it was.
    value = Render(found->second, format);
    return true;
}

void MemoryModel::SetParameterConfirmed(const std::string& guid, const std::string& path, const std::string& value,
                                        const std::string& formatName, SetCompletion done)
{
    if (!answerWritesFromAnotherThread) {
        // The base class's own way of confirming a write, used unless a test asks for the answer
        // from another thread.
        IModelInterface::SetParameterConfirmed(guid, path, value, formatName, std::move(done));
        return;
    }
    // The answer is given, and done, before the call returns: the fastest a device can be.
    std::thread device([&] {
        const bool taken = SetParameter(guid, path, value, formatName);
        // The completion gets an empty text on success, and for a refused write to "/gain" the
        // text "no such parameter /gain".
        done(taken, taken ? std::string() : "no such parameter " + path);
    });
    device.join();
}

bool MemoryModel::SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                               const std::string& formatName)
{
    // The read flag covers writes as well, so a test cannot make one of them throw without the
    // other.
    if (throwOnRead)
        throw std::runtime_error("model write failed");
    if (ParseValueFormat(formatName) == InvalidFormat)
        return false;
    // Callbacks are copied out with their rendered text. One of them may then subscribe or
    // unsubscribe without disturbing the loop, but a handle removed by another thread in the
    // meantime can still get this last call.
    std::vector<std::pair<ValueCallback, std::string>> calls;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto device = devices.find(guid);
        if (device == devices.end())
            return false;
        const auto found = device->second.values.find(path);
        if (found == device->second.values.end())
            return false;
        // The text is stored as it came: the format name has to be a valid one, but the value is
        // not checked against it. A path the device does not have was refused above, not created.
        found->second = value;
        // Old and new values are not compared, so writing the same value again calls the
        // subscribers again.
        const auto byGuid = subscribers.find(guid);
        if (byGuid != subscribers.end()) {
            const auto byPath = byGuid->second.find(path);
            if (byPath != byGuid->second.end())
                for (const Subscriber& subscriber : byPath->second)
                    calls.emplace_back(subscriber.callback, Render(value, subscriber.format));
        }
    }
    // Runs after the inner block has released the lock, so a callback that waits for another
    // thread using this model does not block it. Methods here that write through SetParameter let
    // go of their own lock first for the same reason.
    for (auto& [callback, text] : calls)
        callback(path, text);
    return true;
}

bool MemoryModel::GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& out)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Descriptions are kept apart from devices: they come from SetParameterInfo alone, so a device
    // that was just added has none, and a guid without a device can have one.
    const auto found = properties.find({guid, path});
    if (found == properties.end())
        return false;
    out = found->second;
    return true;
}

// The caller holds the lock. The first value is not delivered here but added to calls, for the
// caller to deliver once the lock is released.
bool MemoryModel::Subscribe(const std::string& guid, const std::string& handle, const ValueCallback& callback,
                            const std::string& path, int format,
                            std::vector<std::pair<ValueCallback, std::string>>& calls)
{
    const auto device = devices.find(guid);
    const bool discoveredDevice = std::any_of(discovered.begin(), discovered.end(),
                                              [&](const Veyra::CNetDeviceInfo& d) { return d.guid == guid; });
    // Like the facade: a GUID that is neither simulated nor discovered is accepted and never served.
    if (device == devices.end() && !discoveredDevice)
        return true;
    // Nothing looks for duplicates: the same handle subscribed twice to one path gets two entries
    // and two calls for each change. RemoveHandle later takes both away.
    subscribers[guid][path].push_back(Subscriber{handle, format, callback});
    // A device that was only discovered has no values here, so its subscription is counted but
    // gets no first value. The same goes for a path that the simulated device lacks.
    if (device != devices.end()) {
        const auto value = device->second.values.find(path);
        if (value != device->second.values.end())
            calls.emplace_back(callback, Render(value->second, format));
    }
    return true;
}

bool MemoryModel::SubscribeParameter(const std::string& guid, const std::string& handle, ValueCallback callback,
                                     const std::string& path, const std::string& formatName)
{
    // Counted before anything can fail, so attempts that throw or name a bad format are included.
    ++subscribeCalls;
    if (throwOnSubscribe)
        throw std::runtime_error("model subscribe failed");
    const int format = ParseValueFormat(formatName);
    if (format == InvalidFormat)
        return false;
    std::vector<std::pair<ValueCallback, std::string>> calls;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        Subscribe(guid, handle, callback, path, format, calls);
    }
    // The first value reaches the subscriber on this thread, before the call returns, so the
    // callback must be ready to run by the time it is handed over.
    for (auto& [call, text] : calls)
        call(path, text);
    return true;
}

bool MemoryModel::SubscribeParameters(BulkSubscriptionRequests& requests)
{
    ++bulkSubscribeCalls;
    if (throwOnSubscribe)
        throw std::runtime_error("model bulk subscribe failed");
    // Leaves before any request is touched, so the subscribed flags keep what the caller put
    // there.
    if (failBulkSubscribe)
        return false;
    bool result = true;
    std::vector<std::pair<ValueCallback, std::string>> calls;
    // Runs in step with calls: paths[i] is the path for calls[i], since a call holds just the
    // callback and its text.
    std::vector<std::string> paths;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto& [guid, list] : requests) {
            // Stricter than the single subscription: a device that was only discovered is passed
            // over here too. Skipping a guid does not make the result false, so callers have to
            // look at the flags.
            if (devices.find(guid) == devices.end())
                continue; // not a device it holds: left unflagged
            for (BulkSubscriptionRequest& request : list) {
                const int format = ParseValueFormat(request.formatName);
                // A list for each request, so that a path is added exactly when that request
                // produced a first value.
                std::vector<std::pair<ValueCallback, std::string>> now;
                // The format is tested first, so a request with a bad one is flagged false and
                // adds no subscription.
                request.subscribed = format != InvalidFormat &&
                                     Subscribe(guid, request.handle, request.callback, request.path, format, now);
                // One refused request makes the whole result false, yet the others stay subscribed
                // and still get their first values.
                result = result && request.subscribed;
                for (auto& call : now) {
                    calls.push_back(std::move(call));
                    paths.push_back(request.path);
                }
            }
        }
    }
    // First values go out after all requests have been handled and the lock released, so a
    // callback already sees the complete set of subscriptions.
    for (std::size_t i = 0; i < calls.size(); ++i)
        calls[i].first(paths[i], calls[i].second);
    return result;
}

bool MemoryModel::UnsubscribeParameter(const std::string& guid, const std::string& handle)
{
    // Counts the calls, including those that find nothing to remove. The bulk form has its own
    // counter and leaves this one alone.
    ++unsubscribeCalls;
    return RemoveHandle(guid, handle);
}

bool MemoryModel::RemoveHandle(const std::string& guid, const std::string& handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto byGuid = subscribers.find(guid);
    if (byGuid == subscribers.end())
        return false;
    bool removed = false;
    // A handle may be subscribed to several paths of the device, so each path is searched;
    // removing it from one is enough for a true result.
    for (auto path = byGuid->second.begin(); path != byGuid->second.end();) {
        auto& list = path->second;
        const auto before = list.size();
        std::erase_if(list, [&](const Subscriber& s) { return s.handle == handle; });
        removed = removed || list.size() != before;
        // Erasing returns the next path, so the loop moves on by that or by std::next, never both.
        // Paths without subscribers are dropped on the way.
        path = list.empty() ? byGuid->second.erase(path) : std::next(path);
    }
    // Done after the loop, which still needs this entry.
    if (byGuid->second.empty())
        subscribers.erase(byGuid);
    return removed;
}

bool MemoryModel::UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>& handlesByGuid,
                                        std::vector<std::string>& failedHandles)
{
    ++bulkUnsubscribeCalls;
    // The caller's list of failed handles is not cleared in this case and may still hold earlier
    // content.
    if (failBulkUnsubscribe)
        return false;
    failedHandles.clear();
    bool result = true;
    for (const auto& [guid, handles] : handlesByGuid) {
        for (const std::string& handle : handles) {
            // An unknown handle does not stop the rest. It is reported without its guid, so a
            // handle that failed under two devices appears twice.
            if (!RemoveHandle(guid, handle)) {
                failedHandles.push_back(handle);
                result = false;
            }
        }
    }
    return result;
}

std::string MemoryModel::FindGuidByName(const std::string& name, bool networkOnly)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Simulated devices are searched before discovered ones, so a simulated device wins when both
    // carry the name. With networkOnly it is not considered at all.
    if (!networkOnly)
        for (const auto& [guid, device] : devices)
            if (device.name == name)
                return guid;
    for (const auto& device : discovered)
        if (device.name == name)
            return device.guid;
    // Empty text means that no device has the name.
    return std::string();
}

bool MemoryModel::GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>& list)
{
    if (throwOnDeviceLists)
        throw std::runtime_error("bridge list failed");
    if (!bridgeRunning)
        return false;
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Added after whatever the list already holds, unlike the simulated lists, which are cleared
    // first.
    list.insert(list.end(), discovered.begin(), discovered.end());
    return true;
}

void MemoryModel::GetSimulatedDeviceMap(std::map<std::string, std::string>& map)
{
    if (throwOnDeviceLists)
        throw std::runtime_error("simulated list failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    map.clear();
    for (const auto& [guid, device] : devices)
        map[guid] = device.name;
}

void MemoryModel::GoOfflineAll()
{
    if (throwOnPairing)
        throw std::runtime_error("going offline failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The call is just recorded: the devices' online flags stay as they are.
    calls.push_back("GoOfflineAll()");
}

// The caller holds the lock.
bool MemoryModel::Build(const std::string& name, const std::string& guid, const std::string& designFilePath)
{
    const auto design = designs.find(designFilePath);
    // An existing guid is refused, not replaced, so a failed build leaves the earlier device with
    // its values.
    if (design == designs.end() || devices.count(guid) != 0)
        return false;
    // The design's values are copied, so later writes to the device do not change the design. The
    // new device starts unmatched, offline and without presets.
    devices[guid] = Device{name, design->second, {}, false, {}};
    return true;
}

bool MemoryModel::AddSimulatedDevice(const std::string& name, const std::string& guid,
                                     const std::string& designFilePath, const std::vector<std::string>&,
                                     const std::vector<std::string>&, const std::vector<std::string>&)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return Build(name, guid, designFilePath);
}

bool MemoryModel::AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                                     const std::string& designFilePath, const std::vector<std::string>&,
                                     const std::vector<std::string>&, const std::vector<std::string>&,
                                     std::vector<std::string>& failedGuids)
{
    // Held over the whole batch, so no other thread sees it half built.
    std::lock_guard<std::recursive_mutex> guard(lock);
    bool result = true;
    for (const auto& [name, guid] : nameGuidPairs) {
        // A refused device does not stop the others. When a guid occurs twice in the batch, the
        // second one fails because the first has just been built. Failures are added to the
        // caller's list, which is not cleared here.
        if (!Build(name, guid, designFilePath)) {
            failedGuids.push_back(guid);
            result = false;
        }
    }
    return result;
}

bool MemoryModel::DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Recorded as asked, before anything is erased, so guids that match no device are listed too;
    // they do not make the result false.
    deletions.emplace_back(guids, deleteFiles);
    for (const std::string& guid : guids) {
        devices.erase(guid);
        subscribers.erase(guid); // a deleted model client drops its subscriptions
    }
    return true;
}

bool MemoryModel::IsValidDeviceGuid(const std::string& guid)
{
    return IsSafeDeviceGuid(guid);
}

Veyra::CSimDeviceInfo MemoryModel::Info(const std::string& guid, const Device& device) const
{
    // A device without the path gives empty text, so a design need not define all of these.
    auto value = [&](const char* path) {
        const auto found = device.values.find(path);
        return found == device.values.end() ? std::string() : found->second;
    };
    Veyra::CSimDeviceInfo info(guid);
    // The name comes from the device itself and the texts below from its parameters, which is why
    // setting the info has to write both places.
    info.name = device.name;
    info.className = value("/configuration/device/classname");
    info.label = value("/configuration/device/label");
    info.location = value("/configuration/device/location");
    info.container = value("/configuration/device/container");
    info.matchedGuid = device.matchedGuid;
    // Derived from the stored guid, so the two cannot disagree.
    info.matched = !device.matchedGuid.empty();
    info.online = device.online;
    return info;
}

// The caller holds the lock and keeps it while using the pointer: adding a discovered device can
// move the list's elements.
Veyra::CNetDeviceInfo* MemoryModel::Discovered(const std::string& guid)
{
    for (auto& device : discovered)
        if (device.guid == guid)
            return &device;
    return nullptr;
}

void MemoryModel::GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& list)
{
    // Raised before the throw, so failed attempts to list are counted.
    ++simulatedLists;
    if (throwOnDeviceLists)
        throw std::runtime_error("simulated list failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    list.clear();
    for (const auto& [guid, device] : devices)
        list.push_back(Info(guid, device));
}

bool MemoryModel::GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto found = devices.find(guid);
    if (found == devices.end())
        return false;
    info = Info(guid, found->second);
    return true;
}

bool MemoryModel::SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto found = devices.find(guid);
    if (failSetInfo || found == devices.end())
        return false;
    Device& device = found->second;
    device.name = info.name;
    // Written directly, not through SetParameter: subscribers to these paths are not called, and a
    // path the device lacked is created.
    device.values["/configuration/device/name"] = info.name;
    device.values["/configuration/device/label"] = info.label;
    device.values["/configuration/device/location"] = info.location;
    device.values["/configuration/device/container"] = info.container;
    return true;
}

bool MemoryModel::MatchDevice(const std::string& simulatedGuid, const std::string& physicalGuid, bool send)
{
    if (throwOnPairing)
        throw std::runtime_error("pairing failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Recorded before the checks, so refused attempts show up as well, for example
    // "MatchDevice(a,b,1)" when sending was asked for. The send flag has no other effect here.
    calls.push_back("MatchDevice(" + simulatedGuid + "," + physicalGuid + "," + (send ? "1" : "0") + ")");
    const auto found = devices.find(simulatedGuid);
    Veyra::CNetDeviceInfo* network = Discovered(physicalGuid);
    // Both sides must exist and be free, and the network device must be connected. Matching the
    // same pair a second time is therefore refused.
    if (found == devices.end() || !network || !found->second.matchedGuid.empty() || !network->matchedGuid.empty() ||
        !network->connected)
        return false;
    // The pairing is stored on both sides, and whoever changes one must change the other.
    found->second.matchedGuid = physicalGuid;
    network->matchedGuid = simulatedGuid;
    network->matched = true;
    return true;
}

bool MemoryModel::UnmatchDevice(const std::string& simulatedGuid)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("UnmatchDevice(" + simulatedGuid + ")");
    const auto found = devices.find(simulatedGuid);
    if (found == devices.end())
        return false;
    // The network side is looked up through the stored guid, so it has to be released before that
    // guid is cleared below.
    if (Veyra::CNetDeviceInfo* network = Discovered(found->second.matchedGuid)) {
        network->matchedGuid.clear();
        network->matched = false;
    }
    found->second.matchedGuid.clear();
    // A device cannot stay online without its partner. Unmatching one that had no match still
    // returns true.
    found->second.online = false;
    return true;
}

bool MemoryModel::NeedsSync(const std::string& simulatedGuid)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto found = devices.find(simulatedGuid);
    if (found == devices.end() || found->second.matchedGuid.empty())
        return false;
    const Veyra::CNetDeviceInfo* network = Discovered(found->second.matchedGuid);
    // A device without a checksum gets an empty one here, so it needs a sync as soon as the
    // network device has a fingerprint. A partner that is no longer in the discovered list needs
    // none.
    return network && network->fingerprint != checksums[simulatedGuid];
}

bool MemoryModel::Send(const std::string& simulatedGuid, int presetKinds)
{
    if (throwOnPairing)
        throw std::runtime_error("send failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("Send(" + simulatedGuid + "," + std::to_string(presetKinds) + ")");
    const auto found = devices.find(simulatedGuid);
    if (found == devices.end() || found->second.matchedGuid.empty())
        return false;
    const Veyra::CNetDeviceInfo* network = Discovered(found->second.matchedGuid);
    // No values are moved; the answer says whether a send could reach the device.
    return network && network->connected;
}

bool MemoryModel::GoOnline(const std::string& simulatedGuid, bool receive, int meterPollMs, int sensorPollMs,
                           bool bridgeFlag, int presetKinds)
{
    if (throwOnPairing)
        throw std::runtime_error("online failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("GoOnline(" + simulatedGuid + "," + (receive ? "1" : "0") + "," + std::to_string(meterPollMs) +
                    "," + std::to_string(sensorPollMs) + "," + (bridgeFlag ? "1" : "0") + "," +
                    std::to_string(presetKinds) + ")");
    const auto found = devices.find(simulatedGuid);
    // The result is true even for an unknown or unmatched device, which does not go online. Tests
    // that care have to look at the online flag, not at the result.
    if (found != devices.end() && !found->second.matchedGuid.empty())
        found->second.online = true;
    return true;
}

bool MemoryModel::GoOffline(const std::string& simulatedGuid)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back("GoOffline(" + simulatedGuid + ")");
    const auto found = devices.find(simulatedGuid);
    if (found == devices.end())
        return false;
    // The match stays, so the device can go online again without being paired anew.
    found->second.online = false;
    return true;
}

void MemoryModel::SetFingerPrint(const std::string& value)
{
    if (throwOnPairing)
        throw std::runtime_error("fingerprint failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    fingerprint = value;
}

bool MemoryModel::SetSubOnFingerPrintChange(FingerprintCallback callback)
{
    if (throwOnCallbackInstall)
        throw std::runtime_error("no bridge");
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Counts successful installs; a throwing attempt leaves both the count and the earlier
    // callback alone. A new callback replaces the one before it.
    ++callbackInstalls;
    fingerprintCallback = std::move(callback);
    return true;
}

bool MemoryModel::SetSubscribeConnectSend(ConnectSendCallback callback)
{
    if (throwOnCallbackInstall)
        throw std::runtime_error("no bridge");
    std::lock_guard<std::recursive_mutex> guard(lock);
    ++callbackInstalls;
    connectSendCallback = std::move(callback);
    return true;
}

void MemoryModel::SetChecksum(const std::string& guid, const std::string& checksum)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    checksums[guid] = checksum;
}

bool MemoryModel::FireFingerprint(const Veyra::CNetDeviceInfo& device, bool fingerprintDiffers, bool name,
                                  bool container)
{
    // Copied under the lock and called without it, so the callback may install another one, or
    // wait for a thread that uses the model.
    FingerprintCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        callback = fingerprintCallback;
    }
    // False tells the test that nobody had installed a callback, as opposed to one that ran and
    // did nothing.
    if (!callback)
        return false;
    callback(device, fingerprintDiffers, name, container);
    return true;
}

bool MemoryModel::FireConnectSend(const Veyra::CNetDeviceInfo& device)
{
    ConnectSendCallback callback;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        callback = connectSendCallback;
    }
    if (!callback)
        return false;
    callback(device);
    return true;
}

std::vector<std::string> MemoryModel::Calls()
{
    // Returns a copy, so the test can go through it while other threads go on adding calls.
    std::lock_guard<std::recursive_mutex> guard(lock);
    return calls;
}

std::string MemoryModel::FingerPrint()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return fingerprint;
}

int MemoryModel::CallbackInstalls()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return callbackInstalls;
}

void MemoryModel::DefineDesign(const std::string& designFilePath, std::map<std::string, std::string> parameters)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Replaces an earlier design of the same path; devices already built from that one keep their
    // own copy of its values.
    designs[designFilePath] = std::move(parameters);
}

void MemoryModel::AddDevice(const std::string& guid, const std::string& name,
                            std::map<std::string, std::string> parameters)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Unlike a build from a design, this replaces a device with the same guid, along with its
    // match and its presets. Subscriptions are kept elsewhere and survive, but are not told about
    // the new values.
    devices[guid] = Device{name, std::move(parameters), {}, false, {}};
}

void MemoryModel::AddDiscoveredDevice(const Veyra::CNetDeviceInfo& device)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    // Duplicates are not looked for; a search by guid finds the one added first.
    discovered.push_back(device);
}

void MemoryModel::SetParameterInfo(const std::string& guid, const std::string& path, const ParameterProperties& info)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    properties[{guid, path}] = info;
}

bool MemoryModel::HasDevice(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return devices.count(guid) != 0;
}

std::string MemoryModel::Value(const std::string& guid, const std::string& path)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto device = devices.find(guid);
    if (device == devices.end())
        return std::string();
    const auto found = device->second.values.find(path);
    // The stored text, not a rendered one: after "5" was written this gives "5", where a read as
    // "number" gives "5.000000". An unknown path and an empty value look the same.
    return found == device->second.values.end() ? std::string() : found->second;
}

int MemoryModel::SubscriptionCount(const std::string& guid)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto byGuid = subscribers.find(guid);
    if (byGuid == subscribers.end())
        return 0;
    // Counts entries, not handles: one handle on two paths counts as 2.
    int count = 0;
    for (const auto& [path, list] : byGuid->second)
        count += static_cast<int>(list.size());
    return count;
}

int MemoryModel::TotalSubscriptions()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    int count = 0;
    for (const auto& [guid, paths] : subscribers)
        for (const auto& [path, list] : paths)
            count += static_cast<int>(list.size());
    return count;
}

std::vector<std::pair<std::vector<std::string>, bool>> MemoryModel::Deletions()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return deletions;
}

} // namespace ControlApiTest

namespace ControlApiTest {

namespace {

std::string Joined(const std::vector<std::string>& texts)
{
    std::string joined;
    // The bar depends on what has been joined so far, not on the position: "a" and "b" give "a|b",
    // but an empty first text leaves no mark, so "" and "b" give just "b".
    for (const std::string& text : texts)
        joined += (joined.empty() ? "" : "|") + text;
    return joined;
}

// Records how many requests each device got, not what they contain: two for a and one for b give
// "a:2|b:1".
std::string Counts(const std::map<std::string, Veyra::ParameterRequests>& requests)
{
    std::vector<std::string> parts;
    for (const auto& [guid, list] : requests)
        parts.push_back(guid + ":" + std::to_string(list.size()));
    return Joined(parts);
}

bool KnownPresetType(int32_t type)
{
    // Exactly one type at a time: a sum such as 3 is refused.
    return type == 1 || type == 2 || type == 4 || type == 8;
}

} // namespace

// Takes and releases the lock by itself, so the methods below can note the call first and then
// throw or write without holding it.
void MemoryModel::Note(std::string call)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    calls.push_back(std::move(call));
}

bool MemoryModel::SetParameterOnDevice(const std::vector<std::string>& guids, const std::string& path,
                                       const std::string& value, const std::string& formatName,
                                       std::vector<std::string>* failedGuids)
{
    Note("SetParameterOnDevice(" + Joined(guids) + "," + path + "," + value + "," + formatName + ")");
    if (throwOnBulk)
        throw std::runtime_error("model bulk write failed");
    std::vector<std::string> failed;
    // Devices are written one after the other and a failure does not stop the rest. Each write
    // calls its subscribers before the next device's turn.
    for (const std::string& guid : guids)
        if (!SetParameter(guid, path, value, formatName))
            failed.push_back(guid);
    // The list is optional. When given, its old content is replaced, even by an empty list.
    if (failedGuids)
        *failedGuids = failed;
    return failed.empty();
}

bool MemoryModel::SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                                      std::vector<std::string>* failedGuids)
{
    Note("SetParametersByPath(" + Counts(requests) + ")");
    if (throwOnBulk)
        throw std::runtime_error("model bulk write failed");
    std::vector<std::string> failed;
    for (const auto& [guid, list] : requests) {
        bool written = true;
        // The write stands before the && so that it runs even after an earlier one failed. The
        // device is then reported once, however many of its requests failed, and those that
        // succeeded stay written.
        for (const Veyra::ParameterRequest& request : list)
            written = SetParameter(guid, request.path, request.value, request.formatName) && written;
        if (!written)
            failed.push_back(guid);
    }
    if (failedGuids)
        *failedGuids = failed;
    return failed.empty();
}

bool MemoryModel::GetParameterValue(std::map<std::string, Veyra::ParameterRequests>& requests)
{
    Note("GetParameterValue(" + Counts(requests) + ")");
    if (throwOnBulk)
        throw std::runtime_error("model bulk read failed");
    bool result = true;
    // As with the writes, each read is made whatever came before it. A request that fails keeps
    // the value it was sent with, and the result alone does not tell which one that was.
    for (auto& [guid, list] : requests)
        for (Veyra::ParameterRequest& request : list)
            result = GetParameter(guid, request.path, request.value, request.formatName) && result;
    return result;
}

bool MemoryModel::Step(const std::string& guid, const std::string& path, int32_t steps)
{
    double number = 0;
    // The step used when the parameter has no description, or one whose step size is not a number.
    double step = 1;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const auto device = devices.find(guid);
        if (device == devices.end())
            return false;
        const auto value = device->second.values.find(path);
        // A value such as "on" cannot be stepped. It is refused before anything is written.
        if (value == device->second.values.end() || !WhollyNumber(value->second, number))
            return false;
        const auto described = properties.find({guid, path});
        double own = 0;
        if (described != properties.end() && WhollyNumber(described->second.stepSize, own))
            step = own;
    }
    // Written after the lock is released, since SetParameter runs the callbacks. With a value of
    // "3", a step size of "0.5" and -2 steps, 3 + -2 * 0.5 gives "2.000000". The described limits
    // of the parameter are not applied.
    return SetParameter(guid, path, Fixed(number + steps * step), "number");
}

bool MemoryModel::BumpParamBySteps(const std::string& guid, const std::string& path, int steps)
{
    Note("BumpParamBySteps(" + guid + "," + path + "," + std::to_string(steps) + ")");
    if (throwOnExec)
        throw std::runtime_error("model step failed");
    return Step(guid, path, steps);
}

bool MemoryModel::BumpParamsBySteps(const std::vector<std::string>& guids, const std::string& path, int steps,
                                    std::vector<std::string>& failedGuids)
{
    Note("BumpParamsBySteps(" + Joined(guids) + "," + path + "," + std::to_string(steps) + ")");
    if (throwOnExec)
        throw std::runtime_error("model step failed");
    // Cleared after the throw above, so a call that throws leaves the caller's list alone.
    failedGuids.clear();
    for (const std::string& guid : guids)
        if (!Step(guid, path, steps))
            failedGuids.push_back(guid);
    return failedGuids.empty();
}

// The caller holds the lock and must be done with the pointer before presets are added to or
// removed from the device, which can move them. Type, name and group together identify a preset,
// so one name may occur in several groups.
MemoryModel::Preset* MemoryModel::FindPreset(const std::string& guid, const std::string& name, int32_t type,
                                             const std::string& group)
{
    const auto device = devices.find(guid);
    if (device == devices.end())
        return nullptr;
    for (Preset& preset : device->second.presets)
        if (preset.record.type == type && preset.record.name == name && preset.record.group == group)
            return &preset;
    return nullptr;
}

bool MemoryModel::PresetNew(const std::string& guid, const std::string& name, int32_t type, const std::string& group)
{
    Note("PresetNew(" + guid + "," + name + "," + std::to_string(type) + "," + group + ")");
    if (throwOnExec)
        throw std::runtime_error("model preset failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto device = devices.find(guid);
    // The existing preset is refused, not overwritten; PresetUpdate is the way to change its
    // values.
    if (device == devices.end() || name.empty() || !KnownPresetType(type) || FindPreset(guid, name, type, group))
        return false;
    // One counter serves all devices, so no two presets made or updated here share a checksum: the
    // first gets "sum-1" and "rev-1", the next change "sum-2" and "rev-2".
    const std::string revision = std::to_string(++presetRevision);
    // Takes a copy of all the device's values, whatever the preset's type.
    device->second.presets.push_back(
        Preset{PresetRecord{type, name, group, "sum-" + revision, "rev-" + revision}, device->second.values});
    return true;
}

bool MemoryModel::PresetDelete(const std::string& guid, const std::string& name, int32_t type, const std::string& group)
{
    Note("PresetDelete(" + guid + "," + name + "," + std::to_string(type) + "," + group + ")");
    if (throwOnExec)
        throw std::runtime_error("model preset failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    const Preset* preset = FindPreset(guid, name, type, group);
    if (!preset)
        return false;
    // The preset was found, so the device exists and this lookup adds none.
    auto& list = devices[guid].presets;
    // The pointer's distance from the start of the list is the preset's index: 2 for the third
    // one.
    list.erase(list.begin() + (preset - list.data()));
    return true;
}

bool MemoryModel::PresetRecall(const std::string& guid, const std::string& name, int32_t type, const std::string& group)
{
    Note("PresetRecall(" + guid + "," + name + "," + std::to_string(type) + "," + group + ")");
    if (throwOnExec)
        throw std::runtime_error("model preset failed");
    // Copied so that the lock can be released before the callbacks run; one of them may then
    // update or delete this very preset.
    std::map<std::string, std::string> values;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        const Preset* preset = FindPreset(guid, name, type, group);
        if (!preset)
            return false;
        values = preset->values;
    }
    // Each value goes through SetParameter, so subscribers are called even for values that did not
    // change. A path the device no longer has is skipped without failing the recall.
    for (const auto& [path, value] : values)
        SetParameter(guid, path, value, "string");
    return true;
}

bool MemoryModel::PresetUpdate(const std::string& guid, const std::string& name, int32_t type, const std::string& group)
{
    Note("PresetUpdate(" + guid + "," + name + "," + std::to_string(type) + "," + group + ")");
    if (throwOnExec)
        throw std::runtime_error("model preset failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    Preset* preset = FindPreset(guid, name, type, group);
    if (!preset)
        return false;
    // A fresh revision lets a client that compares checksums see the update, even when the values
    // are the same as before.
    const std::string revision = std::to_string(++presetRevision);
    preset->values = devices[guid].values;
    preset->record.checksum = "sum-" + revision;
    preset->record.modifiedTime = "rev-" + revision;
    return true;
}

bool MemoryModel::PresetRename(const std::string& guid, const std::string& name, const std::string& newName,
                               int32_t type, const std::string& group)
{
    Note("PresetRename(" + guid + "," + name + "," + newName + "," + std::to_string(type) + "," + group + ")");
    if (throwOnExec)
        throw std::runtime_error("model preset failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    Preset* preset = FindPreset(guid, name, type, group);
    // The new name must be free within the same type and group. Renaming a preset to its present
    // name is refused too, because the search then finds the preset itself.
    if (!preset || newName.empty() || FindPreset(guid, newName, type, group))
        return false;
    // Checksum and modified time stay, since the stored values have not changed.
    preset->record.name = newName;
    return true;
}

std::optional<std::vector<PresetRecord>> MemoryModel::PresetList(const std::string& guid, int32_t type)
{
    Note("PresetList(" + guid + "," + std::to_string(type) + ")");
    if (throwOnExec)
        throw std::runtime_error("model preset failed");
    std::lock_guard<std::recursive_mutex> guard(lock);
    const auto device = devices.find(guid);
    // No list at all means an unknown device; a known device without presets of this type gives an
    // empty list.
    if (device == devices.end())
        return std::nullopt;
    std::vector<PresetRecord> list;
    // Compared for equality, so a sum of types matches no preset. The records are listed in the
    // order the presets were made, without their stored values.
    for (const Preset& preset : device->second.presets)
        if (preset.record.type == type)
            list.push_back(preset.record);
    return list;
}

} // namespace ControlApiTest
