/*
 * Keeps a map from guid to device and serves the interface from it: both AddSimulatedDevice
 * overloads fill it through Build, DeleteSimulatedDevice removes from it, and reads and writes
 * look the device up with Find. Calls that touch the map hold one recursive lock, while the
 * subscription, endpoint and queue calls are stubs with fixed answers. Build, write and delete
 * requests are logged before they are carried out, so refused ones are recorded too.
 */
#pragma once
// Real simulated loudspeakers behind the control API's model interface, until the model client's
// facade exists: each device is a veyraClient built from the project's definition and design files
// (a batch builds its first device from the files and the others from its model stream, as the
// facade does), read and written through the client by path and format. Discovery, pairing and
// subscriptions are not needed by the venue services and answer as for an unknown device. It also
// keeps what it was asked to build, and counts reads, for the tests and the benchmark.

#include "client/veyraclient.h"
#include "clientlog/clientlog.h"

#include "interfaces/imodelinterface.h"

#include "runtime/libcontext.h"
#include "values/modelstream.h"

#include <atomic>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace VenueServicesTest {

class VeyraDeviceModel : public IModelInterface {
public:
    // One build request as the model interface received it.
    struct BuildRequest {
        // Filled by position in both AddSimulatedDevice overloads; the first three are all
        // strings, so a changed order would compile and mix them up.
        std::string name;
        std::string guid;
        std::string designFile;
        std::vector<std::string> objectFiles;
    };
    // One batched read: the path, the format, and the value text filled in.
    struct ReadRequest {
        std::string path;
        std::string formatName;
        std::string value;
        // Set by GetParameterValues for each request; left as it was when the device is unknown.
        bool read = false;
    };

    VeyraDeviceModel()
    {
        // Set before the context is initialised, so that initialisation already runs with this
        // verbosity.
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        context = std::make_unique<Veyra::LibContext>();
        context->initialise();
    }
    ~VeyraDeviceModel() override
    {
        // The devices were built on the context, so they must go before it. The reverse order of
        // the member declarations gives the same, but here it does not depend on that order.
        devices.clear();
        context.reset();
    }

    bool Configure(const InterfaceConfiguration&) override { return true; }
    void Start(int) override {}
    void Stop() override {}
    void DisconnectAllEndpoints() override {}
    void ConfigureEndpoint(const std::string&, int) override {}
    void SetveyraClientLogPath(const std::string&, int) override {}
    void SetModelStorageRoot(const std::string&) override {}
    void ProcessMeterQueue() override {}
    void ProcessResponseQueue() override {}

    bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                      const std::string& formatName) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // Counted before the lookup, so a read from an unknown device counts too.
        // GetParameterValues and Value do not add to this counter.
        ++reads;
        Veyra::veyraClient* device = Find(guid);
        return device && device->GetParameter(path, value, formatName);
    }
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        ++writes;
        // Logged before the device is looked up: the log holds attempts, not successful writes.
        writeLog.push_back({guid, path, value, formatName});
        Veyra::veyraClient* device = Find(guid);
        return device && device->SetParameter(path, value, formatName, false);
    }
    // Every request of one device under one lock: the batch read the facade offers.
    bool GetParameterValues(const std::string& guid, std::vector<ReadRequest>& requests)
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        ++batchReads;
        Veyra::veyraClient* device = Find(guid);
        if (!device)
            return false;
        // A failed request does not end the loop. If the second of three fails, their read flags
        // are true, false, true and the result is false; an empty list on a known device gives
        // true.
        bool all = true;
        for (ReadRequest& request : requests) {
            request.read = device->GetParameter(request.path, request.value, request.formatName);
            all = all && request.read;
        }
        return all;
    }
    bool GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        Veyra::veyraClient* device = Find(guid);
        return device && device->GetParameterInfo(path, properties);
    }
    bool SubscribeParameter(const std::string&, const std::string&, ValueCallback, const std::string&,
                            const std::string&) override
    {
        return false;
    }
    bool SubscribeParameters(BulkSubscriptionRequests&) override { return false; }
    bool UnsubscribeParameter(const std::string&, const std::string&) override { return false; }
    bool UnsubscribeParameters(const std::map<std::string, std::vector<std::string>>&,
                               std::vector<std::string>& failedHandles) override
    {
        failedHandles.clear();
        return false;
    }

    std::string FindGuidByName(const std::string& name, bool) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        // The map is ordered by guid, so of two devices with the same name the one with the lower
        // guid is found.
        for (const auto& [guid, device] : devices)
            if (device->GetDeviceName() == name)
                return guid;
        return std::string();
    }
    // Succeeds without touching the caller's list.
    bool GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>&) override { return true; }
    void GetSimulatedDeviceMap(std::map<std::string, std::string>& map) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        map.clear();
        for (const auto& [guid, device] : devices)
            map.emplace(guid, device->GetDeviceName());
    }
    bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFilePath,
                            const std::vector<std::string>& objectFilePaths, const std::vector<std::string>& meterPaths,
                            const std::vector<std::string>& sensorPaths) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        builds.push_back({name, guid, designFilePath, objectFilePaths});
        // With no device to copy from, a single build loads from the files.
        return Build(name, guid, designFilePath, objectFilePaths, meterPaths, sensorPaths, nullptr);
    }
    bool AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                            const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                            const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                            std::vector<std::string>& failedGuids) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        ++batchBuilds;
        failedGuids.clear();
        // The first device that builds becomes the source for the rest. For A, B and C where A
        // fails, A goes to failedGuids, B is loaded from the files and C from B's stream. The
        // pointer stays valid while the map grows, since the map owns each device through a
        // unique_ptr.
        Veyra::veyraClient* first = nullptr;
        for (const auto& [name, guid] : nameGuidPairs) {
            builds.push_back({name, guid, designFilePath, objectFilePaths});
            if (!Build(name, guid, designFilePath, objectFilePaths, meterPaths, sensorPaths, first)) {
                failedGuids.push_back(guid);
                continue;
            }
            if (!first)
                first = Find(guid);
        }
        // An empty list of pairs also counts as success.
        return failedGuids.empty();
    }
    bool DeleteSimulatedDevice(const std::vector<std::string>& guids, bool) override
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        for (const std::string& guid : guids) {
            // Guids without a device are recorded as well, and the answer is true either way.
            deleted.push_back(guid);
            devices.erase(guid);
        }
        return true;
    }
    // Judges the guid alone; whether a device has it is what HasDevice tells.
    bool IsValidDeviceGuid(const std::string& guid) override { return Veyra::IsStorableGuid(guid); }

    // What a test reads back.
    bool HasDevice(const std::string& guid)
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        return Find(guid) != nullptr;
    }
    // The value in the "string" format; "<unread>" when it cannot be read.
    std::string Value(const std::string& guid, const std::string& path, const std::string& format = "string")
    {
        std::lock_guard<std::recursive_mutex> hold(lock);
        std::string value;
        Veyra::veyraClient* device = Find(guid);
        // An unknown device and a failed read give the same marker, so a test that must tell them
        // apart asks HasDevice.
        return device && device->GetParameter(path, value, format) ? value : std::string("<unread>");
    }
    // SetParameter fills this by position, so the order of the four strings matters.
    struct Write {
        std::string guid, path, value, formatName;
    };
    // The three logs are plain vectors that grow under the private lock; read them once no other
    // thread is calling the model.
    std::vector<Write> writeLog;
    std::vector<BuildRequest> builds;
    std::vector<std::string> deleted;
    // Atomic, so a test can read the counts without the lock while other threads work.
    std::atomic<long> reads{0}, writes{0}, batchReads{0};
    std::atomic<int> batchBuilds{0};

private:
    // The caller holds the lock. The pointer is borrowed from the map and lasts until the device
    // is deleted; null means an unknown guid.
    Veyra::veyraClient* Find(const std::string& guid)
    {
        const auto found = devices.find(guid);
        return found == devices.end() ? nullptr : found->second.get();
    }
    // The caller holds the lock. A non-null copyOf supplies the model, and objectFiles then goes
    // unused.
    bool Build(const std::string& name, const std::string& guid, const std::string& designFile,
               const std::vector<std::string>& objectFiles, const std::vector<std::string>& meters,
               const std::vector<std::string>& sensors, Veyra::veyraClient* copyOf)
    {
        // A guid already in the map is refused and its device stays as it is. The design file must
        // be named even for a copy.
        if (devices.count(guid) || designFile.empty())
            return false;
        // Stays outside the map until it has loaded, so a failed build leaves no entry and the
        // same guid can be tried again.
        auto device = std::make_unique<Veyra::veyraClient>(guid, *context, "./storage");
        bool loaded = false;
        try {
            if (copyOf) {
                Veyra::MemoryStream stream;
                copyOf->WriteModelToStream(stream);
                loaded = device->LoadFromStream(name, stream, meters, sensors);
            } else {
                loaded = device->Load(name, designFile, objectFiles, meters, sensors);
            }
        } catch (const std::exception&) {
            // An exception becomes an ordinary failure, which lets a batch go on with its next
            // pair.
            loaded = false;
        }
        if (!loaded)
            return false;
        devices.emplace(guid, std::move(device));
        return true;
    }

    // Recursive, so a thread already inside one locked method can enter another without blocking
    // itself.
    std::recursive_mutex lock;
    std::unique_ptr<Veyra::LibContext> context;
    std::map<std::string, std::unique_ptr<Veyra::veyraClient>> devices;
};

} // namespace VenueServicesTest
