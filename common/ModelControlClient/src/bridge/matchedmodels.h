#pragma once

#include "records/parameterrequest.h"
#include "records/presetinfo.h"
#include "records/simdeviceinfo.h"

#include "veyra/presets/presetcollection.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Veyra {

// What the device-protocol bridge asks of the model client implementation whose simulated
// devices its network devices are matched with, addressed by the simulated device's GUID. The
// implementation is handed to the bridge with each match and outlives it.
// Threads: called from any thread; the implementation takes its own locks.
class IMatchedModels {
public:
    // (path, value text, format name)
    using ValueVisitor =
        std::function<void(const std::string& path, const std::string& value, const std::string& formatName)>;

    static constexpr const char* MeterGroup = "_meters";
    static constexpr const char* SensorGroup = "_sensors";

    virtual ~IMatchedModels() = default;

    // Runs the function on the live info under the registry lock; false for an unknown GUID.
    virtual bool WithSimInfo(const std::string& guid, const std::function<void(CSimDeviceInfo&)>& function) = 0;
    virtual std::string GetConfigurationPath(const std::string& guid) = 0;
    virtual bool HasMeterSubscriptions(const std::string& guid) = 0;
    virtual bool HasSensorSubscriptions(const std::string& guid) = 0;
    // Writes "30" (enable) or "0" to the matched network device's watchdog.
    virtual void StartAppConnectionStatusTimer(const std::string& guid, bool enable, bool force) = 0;
    // The checksum parameters' values as "variant" texts; the visitor runs after the model is left.
    virtual bool ForEachParameterValue(const std::string& guid, const ValueVisitor& visitor) = 0;

    virtual bool GetParameter(const std::string& guid, const std::string& path, std::string& value,
                              const std::string& formatName) = 0;
    virtual bool GetParameterDefault(const std::string& guid, const std::string& path, std::string& value,
                                     const std::string& formatName) = 0;
    // fromDevice: the value came from the device itself.
    virtual bool SetParameterByFormatName(const std::string& guid, const std::string& path, const std::string& value,
                                          const std::string& formatName, bool fromDevice) = 0;
    virtual bool SetDeviceValues(const std::string& guid, const ParameterRequests& requests) = 0;
    // Values the device itself sent, each in its own format, as SetParameterByFormatName from the
    // device writes them, in one hold of the model; false when any was refused.
    virtual bool SetValuesFromDevice(const std::string& guid, const ParameterRequests& requests) = 0;

    virtual bool PresetRecall(const std::string& guid, const std::string& name, std::int32_t type,
                              const std::string& group) = 0;
    virtual bool PresetReceive(const std::string& guid, const std::string& collection) = 0;
    virtual bool GetPresetGroup(const std::string& guid, std::int32_t type, std::vector<PresetInfo>& presets) = 0;
    virtual bool GetPresetGroups(const std::string& guid, std::map<std::int32_t, std::vector<PresetInfo>>& groups) = 0;
    virtual bool GetPresetList(const std::string& guid, std::int32_t type, const PresetEntries* deviceCollection,
                               std::vector<std::string>& requests) = 0;
    virtual bool GetPresetListWithCollection(const std::string& guid, std::int32_t type,
                                             const PresetEntries* deviceCollection,
                                             std::vector<std::string>& collections, std::vector<PresetKey>& keys) = 0;
};

} // namespace Veyra
