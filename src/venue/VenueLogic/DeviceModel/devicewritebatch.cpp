#include "VenueLogic/DeviceModel/devicewritebatch.h"

#include "controlapi/parameters/parameterservice.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/HLogger.h"

#include <exception>
#include <map>

DeviceWriteBatch::DeviceWriteBatch(ParameterService& parameters) : parameters(parameters) {}

DeviceWriteBatch::~DeviceWriteBatch()
{
    try {
        Flush();
    } catch (...) {
        // Flush logs what failed; nothing may leave a destructor.
    }
}

void DeviceWriteBatch::SetString(const std::string& deviceId, std::string path, std::string value)
{
    writes.push_back({deviceId, Veyra::ParameterRequest{"string", std::move(value), std::move(path)}});
}

void DeviceWriteBatch::SetInteger(const std::string& deviceId, std::string path, int32_t value)
{
    writes.push_back({deviceId, Veyra::ParameterRequest{"number", std::to_string(value), std::move(path)}});
}

void DeviceWriteBatch::SetNumber(const std::string& deviceId, std::string path, double value)
{
    writes.push_back(
        {deviceId, Veyra::ParameterRequest{"number", ParameterService::NumberText(value), std::move(path)}});
}

void DeviceWriteBatch::Flush()
{
    static const char* const caller = "DeviceWriteBatch::Flush";
    if (writes.empty())
        return;
    auto gathered = std::exchange(writes, {});
    IModelInterface* model = parameters.Model();
    std::map<std::string, Veyra::ParameterRequests> lists;
    for (auto& [deviceId, request] : gathered) {
        if (!model || parameters.HasParameterSource(deviceId))
            parameters.SetParameter(deviceId, request.path, request.formatName, request.value);
        else
            lists[deviceId].push_back(std::move(request));
    }
    if (lists.empty())
        return;
    std::vector<std::string> failed;
    try {
        if (model->SetParametersByPath(lists, &failed))
            return;
    } catch (const std::exception& failure) {
        TAVRIN_LOG(Warning, caller, std::string("VeyraClient exception in a list of writes: ") + failure.what());
        return;
    }
    for (const std::string& deviceId : failed)
        TAVRIN_LOG(Warning, caller, "VeyraClient failed to set the parameters of " + deviceId);
}
