/*
 * Collects parameter writes in memory and hands them over when flushed, at the latest on
 * destruction. The setters turn each value into a request with a format and a text and append it
 * to the run of the device written last. Flush merges the runs into one list per device for the
 * model, except for devices that have a parameter source of their own, whose writes go through the
 * parameter service one at a time. Order is kept within a device but not between devices.
 */
#include "VenueLogic/DeviceModel/devicewritebatch.h"

#include "controlapi/parameters/parameterservice.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/HLogger.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <map>
#include <utility>

DeviceWriteBatch::DeviceWriteBatch(ParameterService& parameters) : parameters(parameters) {}

DeviceWriteBatch::~DeviceWriteBatch()
{
    try {
        Flush();
    } catch (...) {
        // Flush logs what failed; nothing may leave a destructor.
    }
}

void DeviceWriteBatch::Add(const std::string& deviceId, Veyra::ParameterRequest request)
{
    // Only the last run is compared, so writes to A, B and A again make three runs. Flush joins
    // the two runs of A.
    if (runs.empty() || runs.back().deviceId != deviceId) {
        runs.push_back({deviceId, {}});
        // A contribution slot pair is ten writes.
        runs.back().requests.reserve(10);
    }
    runs.back().requests.push_back(std::move(request));
    ++pending;
}

void DeviceWriteBatch::SetString(const std::string& deviceId, std::string path, std::string value)
{
    Add(deviceId, Veyra::ParameterRequest{"string", std::move(value), std::move(path)});
}

void DeviceWriteBatch::SetInteger(const std::string& deviceId, std::string path, int32_t value)
{
    Add(deviceId, Veyra::ParameterRequest{"number", std::to_string(value), std::move(path)});
}

void DeviceWriteBatch::SetNumber(const std::string& deviceId, std::string path, double value)
{
    Add(deviceId, Veyra::ParameterRequest{"number", ParameterService::NumberText(value), std::move(path)});
}

void DeviceWriteBatch::SetNumberText(const std::string& deviceId, std::string path, std::string text)
{
    Add(deviceId, Veyra::ParameterRequest{"number", std::move(text), std::move(path)});
}

void DeviceWriteBatch::Flush()
{
    static const char* const caller = "DeviceWriteBatch::Flush";
    if (runs.empty())
        return;
    // The batch is emptied before anything is sent. If a later step throws or is refused, the
    // writes are gone and a second Flush does not repeat them.
    auto gathered = std::exchange(runs, {});
    pending = 0;
    IModelInterface* model = parameters.Model();
    std::map<std::string, Veyra::ParameterRequests> lists;
    for (Run& run : gathered) {
        // A device served from a source of the service's own takes its writes one by one, in
        // turn; nothing reaches a list's device before the loop ends.
        if (!model || parameters.HasParameterSource(run.deviceId)) {
            for (Veyra::ParameterRequest& request : run.requests) {
                // Asked again for each write, because the answer may differ after an earlier one
                // was carried out. Once the source is gone, the rest of the run joins the device's
                // list.
                if (!model || parameters.HasParameterSource(run.deviceId))
                    parameters.SetParameter(run.deviceId, request.path, request.formatName, request.value);
                else
                    lists[run.deviceId].push_back(std::move(request));
            }
            continue;
        }
        Veyra::ParameterRequests& list = lists[run.deviceId];
        // The first run of a device is moved in whole and later ones are appended. Runs A(w1, w2),
        // B(w3), A(w4) become A(w1, w2, w4) and B(w3).
        if (list.empty())
            list = std::move(run.requests);
        else
            std::move(run.requests.begin(), run.requests.end(), std::back_inserter(list));
    }
    // Without a model every write went through the service and the lists are empty, so this return
    // also guarantees that the model used below is not null.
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
