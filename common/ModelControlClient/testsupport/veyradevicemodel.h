#pragma once
// The model client's implementation behind the control API's model interface, until the model
// client's facade exists: real simulated loudspeakers built from the project's definition and
// design files (a batch parses the files for its first device and copies the others from its model
// stream), read and written by path and format, with no bridge (there are no network devices here).
// Discovery, pairing and subscriptions are not needed by the venue services and answer as for an
// unknown device. It also keeps what it was asked to build and write, and counts reads, for the
// tests and the benchmark; a reading in "number" may be replaced by what the test says.

#include "implparameterops.h"
#include "modelclient/client/veyraclient.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/impl/veyrainterfaceimpl.h"
#include "modelclient/records/parameterrequest.h"
#include "modelclient/subscriptions/veyraclientsubscriptionengine.h"

#include "modelcontract/interfaces/imodelinterface.h"
#include "veyra/runtime/libcontext.h"

#include <stdlib.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace VenueServicesTest {

class VeyraDeviceModel : public CoreTest::WithImplParameterOperations<IModelInterface> {
public:
    // One build request as the model interface received it.
    struct BuildRequest {
        std::string name;
        std::string guid;
        std::string designFile;
        std::vector<std::string> objectFiles;
    };
    struct Write {
        std::string guid, path, value, formatName;
    };

    // The simulated devices' files and the object model's event log live in a temporary folder of
    // the model's own, removed with it: never in the working folder of whatever runs it.
    VeyraDeviceModel()
    {
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        Veyra::LibContext::SetDefaultFilesFolder(files.string());
        impl = std::make_unique<Veyra::veyraInterfaceImpl>();
        impl->SetSubscriptionEngine(&engine);
        impl->SetStorageRoot((files / "storage").string());
    }
    ~VeyraDeviceModel() override
    {
        impl.reset();
        std::error_code ignored;
        std::filesystem::remove_all(files, ignored);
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
        ++reads;
        if (formatName == "number") {
            std::lock_guard<std::mutex> hold(lock);
            const auto reported = numberReadings.find(guid + path);
            if (reported != numberReadings.end()) {
                value = reported->second;
                return true;
            }
        }
        return impl->HasSimulatedDevice(guid) && impl->GetParameter(guid, path, value, formatName);
    }
    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++writes;
            if (keepWriteLog)
                writeLog.push_back({guid, path, value, formatName});
        }
        return impl->HasSimulatedDevice(guid) && impl->SetParameterByFormatName(guid, path, value, formatName, false);
    }
    // Each device's list of writes in one call, as the facade hands it on; recorded write by write.
    bool SetParametersByPath(const std::map<std::string, Veyra::ParameterRequests>& requests,
                             std::vector<std::string>* failedGuids) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++batchWrites;
            for (const auto& [guid, list] : requests)
                for (const Veyra::ParameterRequest& request : list) {
                    ++writes;
                    if (keepWriteLog)
                        writeLog.push_back({guid, request.path, request.value, request.formatName});
                }
        }
        return CoreTest::ImplOps::SetParametersByPath(*impl, requests, failedGuids);
    }
    // Every request of one device in one call: the model client's batch read.
    bool GetParameterValues(const std::string& guid, Veyra::ParameterRequests& requests)
    {
        ++batchReads;
        return impl->GetParameterValues(guid, requests);
    }
    bool GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties) override
    {
        return impl->GetParameterInfo(guid, path, properties);
    }
    bool GetParameterByFormat(const std::string& guid, const std::string& path, bool& isDefault) override
    {
        return impl->HasSimulatedDevice(guid) && impl->IsParameterDefault(guid, path, isDefault);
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
        Veyra::CSimDeviceInfo info;
        return impl->FindSimulatedDeviceByName(name, info) ? info.guid : std::string();
    }
    bool GetDiscoveredDevices(std::vector<Veyra::CNetDeviceInfo>&) override { return true; }
    void GetSimulatedDeviceMap(std::map<std::string, std::string>& map) override { impl->GetSimulatedDeviceMap(map); }
    // As the facade does: the registry's size, not a copy of the map for every device made.
    std::size_t SimulatedDeviceCount() override { return impl->SimulatedDeviceCount(); }
    // As the facade does: every simulated device's watchdog off.
    void GoOfflineAll() override
    {
        std::map<std::string, std::string> devices;
        impl->GetSimulatedDeviceMap(devices);
        for (const auto& entry : devices)
            impl->StartAppConnectionStatusTimer(entry.first, false, false);
    }
    bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFilePath,
                            const std::vector<std::string>& objectFilePaths, const std::vector<std::string>& meterPaths,
                            const std::vector<std::string>& sensorPaths) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            builds.push_back({name, guid, designFilePath, objectFilePaths});
        }
        return impl->AddSimulatedDevice(name, guid, designFilePath, objectFilePaths, meterPaths, sensorPaths);
    }
    bool AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                            const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                            const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                            std::vector<std::string>& failedGuids) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            ++batchBuilds;
            for (const auto& [name, guid] : nameGuidPairs)
                builds.push_back({name, guid, designFilePath, objectFilePaths});
        }
        return impl->AddSimulatedDevices(nameGuidPairs, designFilePath, objectFilePaths, meterPaths, sensorPaths,
                                         &failedGuids);
    }
    bool DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles) override
    {
        {
            std::lock_guard<std::mutex> hold(lock);
            deleted.insert(deleted.end(), guids.begin(), guids.end());
        }
        return impl->DeleteXClientDevice(guids, deleteFiles);
    }
    bool IsValidDeviceGuid(const std::string& guid) override { return Veyra::IsStorableGuid(guid); }
    void GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& devices) override
    {
        impl->GetSimulatedDevices(devices);
    }
    bool GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info) override
    {
        if (!impl->GetSimulatedDeviceInfo(guid, info))
            return false;
        info.guid = guid;
        info.matched = !info.matchedGuid.empty();
        return true;
    }
    bool SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info) override
    {
        return impl->SetDeviceInfo(guid, info);
    }
    // No network devices: nothing can be paired, sent or taken online.
    bool MatchDevice(const std::string&, const std::string&, bool) override { return false; }
    bool UnmatchDevice(const std::string& guid) override { return impl->HasSimulatedDevice(guid); }
    bool NeedsSync(const std::string&) override { return false; }
    bool Send(const std::string&, int) override { return false; }
    bool GoOnline(const std::string&, bool, int, int, bool, int) override { return true; }
    bool GoOffline(const std::string& guid) override { return impl->HasSimulatedDevice(guid); }
    void SetFingerPrint(const std::string&) override {}
    bool SetSubOnFingerPrintChange(FingerprintCallback) override { return true; }
    bool SetSubscribeConnectSend(ConnectSendCallback) override { return true; }
    // No bridge, no driver: the network side answers as a stopped driver does.
    bool SubscribeDiscovery(DiscoveryCallback) override { return true; }
    void SetOnIdentify(IdentifyCallback) override {}
    void OnAddRemoveListener(ListenerCallback) override {}
    void AddAllInterfacs(std::uint16_t) override {}
    bool AddInterface(const std::string&, std::uint16_t, const std::string&, bool, const std::string&,
                      const std::string&) override
    {
        return false;
    }
    bool AddInterfacebyMac(const std::string&, std::uint16_t) override { return false; }
    void RemoveAllInterfaces() override {}
    bool RemoveInterface(const std::string&, std::uint16_t) override { return false; }
    bool RemoveInterfacebyMac(const std::string&) override { return false; }
    bool ListInterfaces(std::vector<Veyra::InterfaceAdapterInfo>&, std::string&) override { return false; }
    void DoNetDiscovery() override {}
    bool SendDiscoCommand(int) override { return false; }
    unsigned SetDiscoInterval(unsigned) override { return 0; }
    unsigned SetKeepAliveDiscoInterval(unsigned) override { return 0; }
    unsigned SetReplyTimeout(unsigned) override { return 0; }
    void Locate(const std::string&, const std::string&) override {}
    bool SetIPRequest(const std::string&, bool, const std::string&, const std::string&, const std::string&,
                      const std::string&) override
    {
        return false;
    }

    // What a test reads back.
    bool HasDevice(const std::string& guid) { return impl->HasSimulatedDevice(guid); }
    // The value in that format; "<unread>" when it cannot be read.
    std::string Value(const std::string& guid, const std::string& path, const std::string& format = "string")
    {
        std::string value;
        return HasDevice(guid) && impl->GetParameter(guid, path, value, format) ? value : std::string("<unread>");
    }

    // guid + path -> the text a device reports in "number" (one whose firmware holds what these
    // loudspeakers cannot), under the lock.
    std::map<std::string, std::string> numberReadings;
    std::vector<Write> writeLog;
    // Off: writes are counted but not logged, as a program's model keeps none (a bench of a venue
    // of a thousand loudspeakers would otherwise grow the log by every write it times).
    bool keepWriteLog = true;
    std::vector<BuildRequest> builds;
    std::vector<std::string> deleted;
    std::atomic<long> reads{0}, writes{0}, batchReads{0}, batchWrites{0};
    std::atomic<int> batchBuilds{0};

protected:
    Veyra::veyraInterfaceImpl& implementation() override { return *impl; }

private:
    static std::filesystem::path MadeFolder()
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/malvent-devicemodel-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("no temporary folder for the device model");
        return pattern;
    }

    const std::filesystem::path files = MadeFolder();
    std::mutex lock;
    Veyra::veyraClientSubscriptionEngine engine;
    std::unique_ptr<Veyra::veyraInterfaceImpl> impl;
};

} // namespace VenueServicesTest
