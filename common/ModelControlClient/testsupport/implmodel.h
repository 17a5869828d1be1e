/*
 * Splits the model interface in two: calls on simulated devices and their parameters go to a real
 * implementation object, while whatever is not overridden here falls through to the base classes.
 * Most overrides forward their arguments and hand back the implementation's result; reading a
 * parameter goes further, finding the device's client and querying it under the model mutex. The
 * base classes reach the same implementation object through implementation(). The subscription
 * engine is shared with the implementation by address, so the two are built and destroyed in a
 * fixed order.
 */
#pragma once
// The model interface over the model client implementation for the simulated devices: real
// loudspeaker models built from the project's definition and design files, stored under the
// server's storage root and deleted with their folders. It stands where the model control facade
// will; everything else answers as the in-memory model does.

#include "implparameterops.h"
#include "modelclient/clientlog/clientlog.h"
#include "modelclient/impl/veyrainterfaceimpl.h"
#include "modelclient/records/simdeviceinfo.h"
#include "modelclient/subscriptions/veyraclientsubscriptionengine.h"

#include "controlapi_testsupport/qttestsupport.h"

#include <memory>
#include <string>
#include <vector>

namespace CoreTest {

class ImplModel : public WithImplParameterOperations<ControlApiTest::CountingModel> {
public:
    ImplModel() : engine(), impl(std::make_unique<Veyra::veyraInterfaceImpl>())
    {
        // The level is set through a static call, not on this object, so it isn't confined to one
        // instance.
        Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Error - 1);
        // The device records follow the models' values through the engine's subscriptions.
        impl->SetSubscriptionEngine(&engine);
    }
    // Sets Info outright instead of restoring a saved level. This body runs before the members are
    // destroyed, so the implementation is torn down with Info already in force.
    ~ImplModel() override { Veyra::ClientLog::SetStderrVerbosity(Veyra::ClientLog::Verbosity::Info); }

    void SetModelStorageRoot(const std::string& path) override
    {
        // Both sides get the path, so inherited behaviour and the implementation work from the
        // same root.
        CountingModel::SetModelStorageRoot(path);
        impl->SetStorageRoot(path);
    }
    bool AddSimulatedDevice(const std::string& name, const std::string& guid, const std::string& designFilePath,
                            const std::vector<std::string>& objectFilePaths, const std::vector<std::string>& meterPaths,
                            const std::vector<std::string>& sensorPaths) override
    {
        return impl->AddSimulatedDevice(name, guid, designFilePath, objectFilePaths, meterPaths, sensorPaths);
    }
    bool AddSimulatedDevice(const std::vector<std::pair<std::string, std::string>>& pairs,
                            const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                            const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                            std::vector<std::string>& failedGuids) override
    {
        return impl->AddSimulatedDevices(pairs, designFilePath, objectFilePaths, meterPaths, sensorPaths, &failedGuids);
    }
    bool DeleteSimulatedDevice(const std::vector<std::string>& guids, bool deleteFiles) override
    {
        return impl->DeleteXClientDevice(guids, deleteFiles);
    }
    void GetSimulatedDeviceMap(std::map<std::string, std::string>& devices) override
    {
        impl->GetSimulatedDeviceMap(devices);
    }
    void GetSimulatedDevices(std::vector<Veyra::CSimDeviceInfo>& devices) override
    {
        impl->GetSimulatedDevices(devices);
    }
    bool GetSimulatedDeviceInfo(const std::string& guid, Veyra::CSimDeviceInfo& info) override
    {
        if (!impl->GetSimulatedDeviceInfo(guid, info))
            return false;
        // The guid is filled in from the argument before RefreshMatched sees the record.
        info.guid = guid;
        Veyra::RefreshMatched(info);
        return true;
    }
    bool SetSimulatedDeviceInfo(const std::string& guid, const Veyra::CDeviceInfo& info) override
    {
        return impl->SetDeviceInfo(guid, info);
    }
    bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                      const std::string& formatName) override
    {
        const auto client = impl->GetClient(guid);
        if (!client)
            return false;
        // Held until the return value is computed, so both the inner client check and the read
        // happen under the model mutex. An unknown guid has already returned false without taking
        // it.
        std::lock_guard<Veyra::ModelMutex> guard(impl->GetModelMutex());
        return client->client && client->client->GetParameter(path, value, formatName);
    }

    bool SetParameter(const std::string& guid, const std::string& path, const std::string& value,
                      const std::string& formatName) override
    {
        return ImplOps::SetParameter(*impl, guid, path, value, formatName);
    }
    bool GetParameterInfo(const std::string& guid, const std::string& path, ParameterProperties& properties) override
    {
        return impl->GetParameterInfo(guid, path, properties);
    }

    // Must stay declared before impl: members are destroyed in reverse order, and impl holds this
    // object's address.
    Veyra::veyraClientSubscriptionEngine engine; // outlives the implementation
    std::unique_ptr<Veyra::veyraInterfaceImpl> impl;

protected:
    Veyra::veyraInterfaceImpl& implementation() override { return *impl; }
};

} // namespace CoreTest
