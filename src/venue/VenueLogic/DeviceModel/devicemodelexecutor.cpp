#include "VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "VenueLogic/venuekeys.h"

#include "controlapi/handlers/handler_utils.h"

#include "controlapi/controlapiserver.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <exception>
#include <utility>

// The venue services log without an area.
#define DME_LOG(Level, callerName, message)                                                                            \
    ::TavrinShared::HLogger::Level((message), "", std::string(), (callerName), __LINE__, __FILE__)

DeviceModelExecutor& DeviceModelExecutor::GetInstance()
{
    static DeviceModelExecutor executor;
    return executor;
}

DeviceModelExecutor::DeviceModelExecutor() : server(ControlApiServer::GetInstance()) {}

SpeakerModelFiles DeviceModelExecutor::RecordOf(const QString& speakerType) const
{
    return speakerModelFiles ? speakerModelFiles->GetByDeviceName(speakerType) : SpeakerModelFiles();
}

bool DeviceModelExecutor::SetQnid(const std::string& guid, const QString& qnid)
{
    try {
        auto& model = server.GetModelInterface();
        return model && model->SetParameter(guid, VenueKeys::DeviceNamePath, qnid.toStdString(), "variant");
    } catch (const std::exception&) {
        return false;
    }
}

void DeviceModelExecutor::CreateVeyraDevice(const QString& guid, const QString& speakerType, const QString& qnid)
{
    static const char* const function = "DeviceModelExecutor::CreateVeyraDevice";
    const SpeakerModelFiles record = RecordOf(speakerType);
    const std::string id = guid.toStdString();
    bool added = false;
    try {
        added = handler_utils::AddSimulatedDevice(id, id, record.designFile, record.objectFiles, record.meterList,
                                                  record.sensorList);
    } catch (const std::exception&) {
        added = false;
    }
    if (!added) {
        DME_LOG(Error, function, "CreateVeyraDevice() failed");
        return;
    }
    if (!SetQnid(id, qnid))
        DME_LOG(Error, function, "CreateVeyraDevice() failed to set qnid");
}

void DeviceModelExecutor::CreateVeyraDevices(const QStringList& guids, const QStringList& qnids,
                                             const QString& speakerType)
{
    static const char* const function = "DeviceModelExecutor::CreateVeyraDevices";
    if (guids.size() != qnids.size()) {
        DME_LOG(Error, function,
                FormatLogMessage("CreateVeyraDevicesBatched() failed with different sized guid {} and qnid {} lists",
                                 guids.size(), qnids.size()));
        return;
    }
    const SpeakerModelFiles record = RecordOf(speakerType);
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(static_cast<std::size_t>(guids.size()));
    for (const QString& guid : guids)
        pairs.emplace_back(guid.toStdString(), guid.toStdString());
    std::vector<std::string> failedGuids;
    bool added = false;
    try {
        added = handler_utils::AddSimulatedDevices(pairs, record.designFile, record.objectFiles, record.meterList,
                                                   record.sensorList, failedGuids);
    } catch (const std::exception&) {
        added = false;
    }
    if (!added) {
        DME_LOG(Error, function, "CreateVeyraDevices() failed");
        return;
    }
    for (qsizetype i = 0; i < guids.size(); ++i) {
        if (!SetQnid(pairs[static_cast<std::size_t>(i)].second, qnids[i]))
            DME_LOG(Error, function, "CreateVeyraDevices() failed to set qnid");
    }
}

void DeviceModelExecutor::DeleteVeyraDevice(const QString& guid)
{
    bool deleted = false;
    try {
        deleted = handler_utils::DeleteSimulatedDevices({guid.toStdString()});
    } catch (const std::exception&) {
        deleted = false;
    }
    if (!deleted)
        DME_LOG(Error, "DeviceModelExecutor::DeleteVeyraDevice", "DeleteVeyraDevice() failed");
}
