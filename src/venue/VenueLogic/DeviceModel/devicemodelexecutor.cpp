/*
 * Makes, names and deletes simulated devices through the model in a slot that the caller owns. The
 * speaker type is first turned into a record of files and parameter lists, the record goes to the
 * handler utilities to build the device, and the qnid is then written as the device's name.
 * Exceptions derived from std::exception that the model calls throw are caught here and treated
 * like a refusal, so callers see a log entry or a false result.
 */
#include "VenueLogic/DeviceModel/devicemodelexecutor.h"

#include "VenueDataModel/venuekeys.h"
#include "VenueLogic/wiredinstance.h"

#include "controlapi/handlers/handler_utils.h"

#include "modelcontract/interfaces/imodelinterface.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QFileInfo>

#include <exception>
#include <set>
#include <utility>

// The venue services log without an area.
#define DME_LOG(Level, callerName, message)                                                                            \
    ::TavrinShared::HLogger::Level((message), "", std::string(), (callerName), __LINE__, __FILE__)

DeviceModelExecutor& DeviceModelExecutor::GetInstance()
{
    return WiredInstance<DeviceModelExecutor>::Get("DeviceModelExecutor");
}

void DeviceModelExecutor::Install(DeviceModelExecutor& executor)
{
    WiredInstance<DeviceModelExecutor>::Install(&executor);
}

// Keeps a reference to the slot and not to the model in it, so a model installed or replaced later
// is picked up by the next call. The slot itself must outlive the executor.
DeviceModelExecutor::DeviceModelExecutor(std::unique_ptr<IModelInterface>& modelSlot) : modelSlot(modelSlot) {}

// Without tables the result is an empty record, the same shape as for an unknown type, so callers
// need no separate null check.
SpeakerModelFiles DeviceModelExecutor::RecordOf(const QString& speakerType) const
{
    return speakerModelFiles ? speakerModelFiles->GetByDeviceName(speakerType) : SpeakerModelFiles();
}

bool DeviceModelExecutor::SetQnid(const std::string& guid, const QString& qnid)
{
    try {
        // An empty slot gives false through the short circuit, without touching the model.
        return modelSlot && modelSlot->SetParameter(guid, VenueKeys::DeviceNamePath, qnid.toStdString(), "variant");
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
        // The GUID is passed for both identifiers. SetQnid below addresses the device by that same
        // id, so the two must stay equal.
        added = handler_utils::AddSimulatedDevice(modelSlot.get(), id, id, record.designFile, record.objectFiles,
                                                  record.meterList, record.sensorList);
    } catch (const std::exception&) {
        added = false;
    }
    if (!added) {
        DME_LOG(Error, function, "CreateVeyraDevice() failed");
        return;
    }
    // Naming comes after the device exists. If it fails the device is kept, only without its qnid.
    if (!SetQnid(id, qnid))
        DME_LOG(Error, function, "CreateVeyraDevice() failed to set qnid");
}

bool DeviceModelExecutor::CreateVeyraDevices(const QStringList& guids, const QStringList& qnids,
                                             const QString& speakerType)
{
    static const char* const function = "DeviceModelExecutor::CreateVeyraDevices";
    // Checked before anything is made: with three GUIDs and two qnids the batch ends here and
    // leaves nothing to undo.
    if (guids.size() != qnids.size()) {
        DME_LOG(Error, function,
                FormatLogMessage("CreateVeyraDevicesBatched() failed with different sized guid {} and qnid {} lists",
                                 guids.size(), qnids.size()));
        return false;
    }
    const SpeakerModelFiles record = RecordOf(speakerType);
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(static_cast<std::size_t>(guids.size()));
    // The pairs keep the order of the GUID list. The naming loop below relies on this when it
    // matches them with the qnids by index.
    for (const QString& guid : guids)
        pairs.emplace_back(guid.toStdString(), guid.toStdString());
    std::vector<std::string> failedGuids;
    bool added = false;
    try {
        added = handler_utils::AddSimulatedDevices(modelSlot.get(), pairs, record.designFile, record.objectFiles,
                                                   record.meterList, record.sensorList, failedGuids);
    } catch (const std::exception&) {
        added = false;
        // What the model made before it threw is not known: every device of the batch goes.
        failedGuids.clear();
    }
    if (!added) {
        DME_LOG(Error, function, "CreateVeyraDevices() failed");
        // The rest of the batch would back no speaker: it goes again. A GUID that failed (taken
        // already, or never built) is not this batch's to delete.
        const std::set<std::string> failed(failedGuids.begin(), failedGuids.end());
        // For a batch a, b, c with b reported as failed, a and c are deleted and b is left alone.
        // After an exception the failed list is empty, so all three are deleted.
        std::vector<std::string> made;
        for (const auto& pair : pairs)
            if (!failed.count(pair.second))
                made.push_back(pair.second);
        // When every GUID failed there is nothing to take back, and the model is not called.
        if (!made.empty()) {
            try {
                handler_utils::DeleteSimulatedDevices(modelSlot.get(), made);
            } catch (const std::exception&) {
                DME_LOG(Error, function, "CreateVeyraDevices() failed to delete the devices of a failed batch");
            }
        }
        return false;
    }
    for (qsizetype i = 0; i < guids.size(); ++i) {
        if (!SetQnid(pairs[static_cast<std::size_t>(i)].second, qnids[i]))
            DME_LOG(Error, function, "CreateVeyraDevices() failed to set qnid");
    }
    return true;
}

// Answers from the file system at the moment of the call, so the result can change if files are
// moved afterwards. An empty object list passes; the meter and sensor lists are not looked at, as
// they hold parameters and not files.
bool DeviceModelExecutor::HasDeviceFiles(const QString& speakerType) const
{
    const SpeakerModelFiles record = RecordOf(speakerType);
    if (record.designFile.empty())
        return false;
    // isFile is false for a missing path and also for a directory.
    const auto exists = [](const std::string& path) { return QFileInfo(QString::fromStdString(path)).isFile(); };
    if (!exists(record.designFile))
        return false;
    for (const std::string& file : record.objectFiles)
        if (!exists(file))
            return false;
    return true;
}

void DeviceModelExecutor::DeleteVeyraDevice(const QString& guid)
{
    bool deleted = false;
    try {
        // A false result and an exception end in the same log entry; the caller is not told.
        deleted = handler_utils::DeleteSimulatedDevices(modelSlot.get(), {guid.toStdString()});
    } catch (const std::exception&) {
        deleted = false;
    }
    if (!deleted)
        DME_LOG(Error, "DeviceModelExecutor::DeleteVeyraDevice", "DeleteVeyraDevice() failed");
}
