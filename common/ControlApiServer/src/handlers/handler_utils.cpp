#include "handlers/handler_utils.h"

#include "handlers/numbertext.h"

#include "caslogging.h"
#include "devicesbyguid.h"
#include "internaleventbus.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <map>

namespace handler_utils {

namespace {

std::string Utf8(const QString& text)
{
    return text.toStdString();
}

QString Text(const std::string& text)
{
    return QString::fromStdString(text);
}

void Warn(const char* function, const QString& message)
{
    CAS_LOG(Warning, function, Utf8(message));
}

void Reply(HandlerResponse& response, int status, const QString& message)
{
    response.status = status;
    response.response.insert("message", message);
}

QString UnmatchedIdText(const QString& id, const QString& cmd)
{
    return "Error: Command " + cmd + " failed to process: Unable to match id " + id + " to a known device";
}

QString EmptyFieldText(const QString& cmd, const QString& field)
{
    return "Error: " + cmd + " request invalid, " + field + " field must not be empty";
}

QString IdInfoText(const QString& cmd)
{
    return "Error: " + cmd + " request invalid, idInfo field must not be empty";
}

QString IdInfoKeyText(const QString& cmd, const QString& key)
{
    return "Error: " + cmd + " request invalid, " + key + " field in idInfo must not be empty";
}

// The GUID of an id by the current naming, empty when none.
QString GuidOf(IModelInterface* model, const QString& id)
{
    if (DevicesByGuid())
        return id;
    return model ? Text(model->FindGuidByName(Utf8(id), false)) : QString();
}

// A text from outside for a log line: control characters shown as "?".
std::string Printable(std::string text)
{
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return text;
}

QString IdKey()
{
    return DevicesByGuid() ? QStringLiteral("deviceGuid") : QStringLiteral("deviceName");
}

// "idInfo"."path" into `path`; the failure text, or empty when read.
QString ReadPath(QString& path, const QJsonObject& data, const QString& cmd)
{
    if (!data.contains("idInfo"))
        return IdInfoText(cmd);
    if (!GetStringField(path, data.value("idInfo").toObject(), "path"))
        return "Error: " + cmd + " request invalid, path field in idInfo must not be empty";
    return QString();
}

// "idInfo"."deviceGuid" or "deviceName" into `id`; the failure text, or empty when read.
QString ReadId(QString& id, const QJsonObject& data, const QString& cmd)
{
    if (!data.contains("idInfo"))
        return IdInfoText(cmd);
    const QString key = IdKey();
    if (!GetStringField(id, data.value("idInfo").toObject(), key))
        return IdInfoKeyText(cmd, key);
    return QString();
}

} // namespace

QString ExceptionText(const std::exception& exception)
{
    const char* text = exception.what();
    return text && *text ? QString::fromUtf8(text) : QStringLiteral("Unknown exception");
}

void CommandException(HandlerResponse& response, const QString& cmd, const std::exception& exception)
{
    const QString message =
        "Error: " + cmd + " failed, internal exception thrown: " + QString::fromUtf8(exception.what());
    Reply(response, 500, message);
    Warn("handler_utils::CommandException", message);
}

void CommandException(const QString& cmd, const std::exception& exception)
{
    Warn("handler_utils::CommandException",
         "Error: " + cmd + " failed, internal exception thrown: " + QString::fromUtf8(exception.what()));
}

bool GetGuid(IModelInterface* model, QString& guid, const QString& id, const QString& cmd)
{
    guid = GuidOf(model, id);
    if (!guid.isEmpty())
        return true;
    Warn("handler_utils::GetGuid", UnmatchedIdText(id, cmd));
    return false;
}

bool ResolveDeviceGuid(IModelInterface* model, QString& guid, const QString& id, HandlerResponse& response,
                       const QString& cmd)
{
    guid = GuidOf(model, id);
    if (!guid.isEmpty())
        return true;
    Reply(response, 500, UnmatchedIdText(id, cmd));
    return false;
}

bool MatchDiscoveredDevice(IModelInterface* model, QString& guid, const QString& id, HandlerResponse& response,
                           const QString& cmd)
{
    if (DevicesByGuid()) {
        guid = id;
    } else {
        try {
            std::vector<Veyra::CNetDeviceInfo> devices;
            if (model)
                model->GetDiscoveredDevices(devices);
            const std::string name = Utf8(id);
            for (const auto& device : devices) {
                if (device.name == name) {
                    guid = Text(device.guid);
                    break;
                }
            }
        } catch (const std::exception& failure) {
            CommandException(response, cmd, failure);
            return false;
        }
    }
    if (!guid.isEmpty())
        return true;
    Reply(response, 500, "Error: Command " + cmd + " failed: Unable to match " + id + " to a known discovered device");
    return false;
}

bool IsDevicePhysical(IModelInterface* model, const QString& guid)
{
    try {
        std::vector<Veyra::CNetDeviceInfo> devices;
        if (model)
            model->GetDiscoveredDevices(devices);
        const std::string wanted = Utf8(guid);
        for (const auto& device : devices)
            if (device.guid == wanted)
                return true;
    } catch (const std::exception& failure) {
        Warn("handler_utils::IsDevicePhysical",
             "VeyraClient threw an error while checking discovered device list: " + QString::fromUtf8(failure.what()));
    }
    return false;
}

bool IsDeviceSimulated(IModelInterface* model, const QString& guid)
{
    try {
        std::map<std::string, std::string> devices;
        if (model)
            model->GetSimulatedDeviceMap(devices);
        return devices.count(Utf8(guid)) != 0;
    } catch (const std::exception& failure) {
        Warn("handler_utils::IsDeviceSimulated",
             "VeyraClient threw an error while checking simulated device list: " + QString::fromUtf8(failure.what()));
    }
    return false;
}

bool GetStringField(QString& out, const QJsonObject& object, const QString& key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd()) {
        out.clear();
        return false;
    }
    out = found->toString();
    return true;
}

bool ParseBasicMandatoryField(QString& out, const QJsonObject& data, const QString& field, const QString& cmd)
{
    if (GetStringField(out, data, field))
        return true;
    Warn("handler_utils::ParseBasicMandatoryField", EmptyFieldText(cmd, field));
    return false;
}

bool ParseMandatoryStringField(QString& out, const QJsonObject& data, const QString& field, const QString& cmd,
                               HandlerResponse& response)
{
    if (GetStringField(out, data, field))
        return true;
    Reply(response, 400, EmptyFieldText(cmd, field));
    return false;
}

bool ParsePath(QString& path, const QJsonObject& data, const QString& cmd)
{
    const QString failure = ReadPath(path, data, cmd);
    if (failure.isEmpty())
        return true;
    Warn("handler_utils::ParsePath", failure);
    return false;
}

bool ParseIdAndPath(QString& path, const QJsonObject& data, const QString& cmd, HandlerResponse& response)
{
    const QString failure = ReadPath(path, data, cmd);
    if (failure.isEmpty())
        return true;
    Reply(response, 400, failure);
    return false;
}

bool ParseSingleId(IModelInterface* model, DeviceIdPair& ids, const QJsonObject& data, const QString& cmd)
{
    const QString failure = ReadId(ids.first, data, cmd);
    if (!failure.isEmpty()) {
        Warn("handler_utils::ParseSingleId", failure);
        return false;
    }
    if (!GetGuid(model, ids.second, ids.first, cmd)) {
        CAS_LOG(Debug, "handler_utils::ParseSingleId", "Failed to find guid corresponding to: " + Utf8(ids.first));
        return false;
    }
    return true;
}

bool ParseSingleId(IModelInterface* model, DeviceIdPair& ids, const QJsonObject& data, const QString& cmd,
                   HandlerResponse& response)
{
    const QString failure = ReadId(ids.first, data, cmd);
    if (!failure.isEmpty()) {
        Reply(response, 400, failure);
        return false;
    }
    if (!ResolveDeviceGuid(model, ids.second, ids.first, response, cmd)) {
        CAS_LOG(Debug, "handler_utils::ParseSingleId", "Failed to find guid corresponding to: " + Utf8(ids.first));
        return false;
    }
    return true;
}

bool ParseIdPathAndFormat(IModelInterface* model, DeviceIdPair& ids, QString& path, QString& format,
                          const QJsonObject& data, const QString& cmd, HandlerResponse& response)
{
    return ParseSingleId(model, ids, data, cmd, response) &&
           ParseMandatoryStringField(format, data, "format", cmd, response) &&
           ParseIdAndPath(path, data, cmd, response);
}

bool SerializeFormattedValue(const QString& format, const QString& value, QJsonObject& object)
{
    if (!IsNumberFormat(format)) {
        object.insert("value", value);
        return true;
    }
    if (const auto number = ReadLeadingNumber(value)) {
        object.insert("value", *number);
        return true;
    }
    Warn("handler_utils::SerializeFormattedValue",
         "Warning: Retrieved value type cannot be converted to specified format, value is provided as a string");
    object.insert("value", value);
    return false;
}

void SerializeParameterInfo(QJsonObject& object, const ParameterProperties& properties)
{
    object.insert("parentClassName", Text(properties.parentClassName));
    object.insert("parentName", Text(properties.parentName));

    QJsonArray flags;
    if (!properties.flags.empty())
        for (const QString& flag : Text(properties.flags).split(QLatin1Char(',')))
            flags.append(flag);
    QJsonArray enums;
    for (const std::string& entry : properties.enums)
        enums.append(Text(entry));
    // The model client ends every scale item with ", ": the last one goes before the text is read.
    QString scaleText = Text(properties.scale);
    const qsizetype lastComma = scaleText.lastIndexOf(QLatin1Char(','));
    if (lastComma >= 0)
        scaleText.remove(lastComma, 2);
    else
        scaleText.chop(1);
    QJsonParseError error{};
    const QJsonDocument scale = QJsonDocument::fromJson(scaleText.toUtf8(), &error);

    object.insert("quentaInfo", QJsonObject{{"_name", Text(properties.name)},
                                            {"_class", Text(properties.className)},
                                            {"_access", Text(properties.access)},
                                            {"_min", Text(properties.minValue)},
                                            {"_max", Text(properties.maxValue)},
                                            {"_default", Text(properties.defaultValue)},
                                            {"_step", Text(properties.stepSize)},
                                            {"_flags", flags},
                                            {"_enums", enums},
                                            {"_scale", scale.isArray() ? scale.array() : QJsonArray()}});
}

bool CanAddSimulatedDevices(IModelInterface* model, std::size_t count, std::string* refusal)
{
    if (!model) {
        if (refusal)
            *refusal = "no model client";
        return false;
    }
    const std::size_t existing = model->SimulatedDeviceCount();
    if (SimulatedDeviceCap::Fits(existing, count))
        return true;
    if (refusal)
        *refusal = SimulatedDeviceCap::RefusalText(existing, count);
    return false;
}

bool AddSimulatedDevice(IModelInterface* model, const std::string& name, const std::string& guid,
                        const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                        const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths)
{
    std::string refusal;
    if (model && !CanAddSimulatedDevices(model, 1, &refusal)) {
        CAS_LOG(Warning, "handler_utils::AddSimulatedDevice", "Simulated device " + guid + " refused: " + refusal);
        return false;
    }
    if (!model || !model->AddSimulatedDevice(name, guid, designFilePath, objectFilePaths, meterPaths, sensorPaths))
        return false;
    InternalEventBus::GetInstance().Publish(DeviceCreatedEvent(Text(guid)));
    return true;
}

bool AddSimulatedDevices(IModelInterface* model, const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                         const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                         const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                         std::vector<std::string>& failedGuids)
{
    std::string refusal;
    if (model && !CanAddSimulatedDevices(model, nameGuidPairs.size(), &refusal)) {
        CAS_LOG(Warning, "handler_utils::AddSimulatedDevices",
                std::to_string(nameGuidPairs.size()) + " simulated devices refused: " + refusal);
        failedGuids.clear();
        for (const auto& pair : nameGuidPairs)
            failedGuids.push_back(pair.second);
        return false;
    }
    if (!model || !model->AddSimulatedDevice(nameGuidPairs, designFilePath, objectFilePaths, meterPaths, sensorPaths,
                                             failedGuids))
        return false;
    for (const auto& pair : nameGuidPairs)
        InternalEventBus::GetInstance().Publish(DeviceCreatedEvent(Text(pair.second)));
    return true;
}

bool DeleteSimulatedDevices(IModelInterface* model, const std::vector<std::string>& guids,
                            std::vector<std::string>* refusedGuids)
{
    if (!model) {
        if (refusedGuids)
            refusedGuids->insert(refusedGuids->end(), guids.begin(), guids.end());
        if (!guids.empty())
            CAS_LOG(Warning, "handler_utils::DeleteSimulatedDevices",
                    "No model interface: no simulated device deleted");
        return guids.empty();
    }
    // A GUID names the device's folder of stored files, which the deletion removes.
    std::vector<std::string> accepted;
    bool allAccepted = true;
    for (const std::string& guid : guids) {
        if (model->IsValidDeviceGuid(guid)) {
            accepted.push_back(guid);
            continue;
        }
        allAccepted = false;
        if (refusedGuids)
            refusedGuids->push_back(guid);
        CAS_LOG(Warning, "handler_utils::DeleteSimulatedDevices",
                "Refused to delete a simulated device with an invalid GUID: " + Printable(guid));
    }
    if (accepted.empty())
        return allAccepted;
    model->DeleteSimulatedDevice(accepted, true);
    for (const std::string& guid : accepted)
        InternalEventBus::GetInstance().Publish(DeviceDeletedEvent(Text(guid)));
    return allAccepted;
}

} // namespace handler_utils
