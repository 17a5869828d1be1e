#pragma once

#include "messagehandler.h"
#include "parameters/parameterkeys.h"

#include "modelcontract/interfaces/parameterproperties.h"

#include <QJsonObject>
#include <QString>

#include <algorithm>
#include <exception>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// What every message handler shares: readers of a request's "data" fields, device id to GUID
// resolution, error replies, serialisers of values and parameter descriptions, key joiners
// (handler_utils::MakeParameterKey, handler_utils::MakeAttributeKey) and the simulated devices
// added and deleted with their bus events. Free functions without state; those that need the model
// client are handed it by their caller (a handler passes the one it was registered with); a null
// model is a model client that knows no device.
// Two forms where both exist: the logging form logs a warning and returns false; the reply form
// sets the response's status and "message" and returns false without logging. Mandatory fields
// are tested for presence only: present with an empty or non-text value passes with the empty text.
// Threads: the caller's, which for the handlers is the message-processing thread.
namespace handler_utils {

// The id as the client sent it, and the device GUID resolved from it.
using DeviceIdPair = std::pair<QString, QString>;

// The names of a command table (a map or hash from the name, a QString or a standard string, to
// anything), sorted: what a handler's CommandNames answers.
template <class Table>
std::vector<std::string> CommandNamesOf(const Table& table)
{
    std::vector<std::string> names;
    for (auto entry = table.begin(); entry != table.end(); ++entry) {
        if constexpr (requires { entry.key(); }) {
            if constexpr (std::is_same_v<std::decay_t<decltype(entry.key())>, QString>)
                names.push_back(entry.key().toStdString());
            else
                names.push_back(entry.key());
        } else if constexpr (std::is_same_v<std::decay_t<decltype(entry->first)>, QString>) {
            names.push_back(entry->first.toStdString());
        } else {
            names.push_back(entry->first);
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Reply 500 "Error: <cmd> failed, internal exception thrown: <what>", also logged.
void CommandException(HandlerResponse& response, const QString& cmd, const std::exception& exception);
// Only logs the same text.
void CommandException(const QString& cmd, const std::exception& exception);
// The exception's text, or "Unknown exception" when it has none.
QString ExceptionText(const std::exception& exception);

// The GUID of a device id: the id itself while devices are named by GUID, else the model client's
// GUID of the simulated, then the discovered device of that name. False (logged) when empty.
bool GetGuid(IModelInterface* model, QString& guid, const QString& id, const QString& cmd);
// As GetGuid; the failure is a reply 500.
bool ResolveDeviceGuid(IModelInterface* model, QString& guid, const QString& id, HandlerResponse& response,
                       const QString& cmd);
// The GUID of the first discovered device named exactly `id` (the id itself while devices are named
// by GUID); `guid` is written only on a match. A model client exception is a CommandException.
bool MatchDiscoveredDevice(IModelInterface* model, QString& guid, const QString& id, HandlerResponse& response,
                           const QString& cmd);
// Whether a discovered network device / a simulated device has this GUID; false (logged) when the
// model client throws.
bool IsDevicePhysical(IModelInterface* model, const QString& guid);
bool IsDeviceSimulated(IModelInterface* model, const QString& guid);

// The key's value as text (a non-text value gives the empty text) and true when the key is
// present; emptied and false otherwise.
bool GetStringField(QString& out, const QJsonObject& object, const QString& key);
bool ParseBasicMandatoryField(QString& out, const QJsonObject& data, const QString& field, const QString& cmd);
bool ParseMandatoryStringField(QString& out, const QJsonObject& data, const QString& field, const QString& cmd,
                               HandlerResponse& response);
// "idInfo"."path".
bool ParsePath(QString& path, const QJsonObject& data, const QString& cmd);
bool ParseIdAndPath(QString& path, const QJsonObject& data, const QString& cmd, HandlerResponse& response);
// "idInfo"."deviceGuid" (or "deviceName" while devices are named by name), resolved to its GUID.
bool ParseSingleId(IModelInterface* model, DeviceIdPair& ids, const QJsonObject& data, const QString& cmd);
bool ParseSingleId(IModelInterface* model, DeviceIdPair& ids, const QJsonObject& data, const QString& cmd,
                   HandlerResponse& response);
// The id, then "format", then the path; stops at the first failure, whose reply stands.
bool ParseIdPathAndFormat(IModelInterface* model, DeviceIdPair& ids, QString& path, QString& format,
                          const QJsonObject& data, const QString& cmd, HandlerResponse& response);

// Sets "value": a number for the formats "number" and "norm" when the text starts with one (false,
// logged, and the text otherwise), the text for every other format.
bool SerializeFormattedValue(const QString& format, const QString& value, QJsonObject& object);
// "parentClassName", "parentName" and "quentaInfo" {"_name", "_class", "_access", "_min", "_max",
// "_default", "_step", "_flags", "_enums", "_scale"} from the model client's description.
void SerializeParameterInfo(QJsonObject& object, const ParameterProperties& properties);

// Whether `count` more simulated devices stay within the one cap (SimulatedDeviceCap); else false
// with the reason in `refusal`, when given. Makers that build more than devices (venue speakers, a
// load, an import) ask this before anything is made. Without a model: false, "no model client".
bool CanAddSimulatedDevices(IModelInterface* model, std::size_t count, std::string* refusal = nullptr);
// Builds a simulated device and announces it on the internal bus (DeviceCreatedEvent); false,
// nothing announced, when there is no model, the model client refuses or the cap is reached
// (logged).
bool AddSimulatedDevice(IModelInterface* model, const std::string& name, const std::string& guid,
                        const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                        const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths);
// One device per (name, GUID) pair; all are announced, in order, when the model client reports
// success; none, and false, when it reports failure (its failed GUIDs are in `failedGuids`). A
// batch past the cap makes none, every GUID failed.
bool AddSimulatedDevices(IModelInterface* model, const std::vector<std::pair<std::string, std::string>>& nameGuidPairs,
                         const std::string& designFilePath, const std::vector<std::string>& objectFilePaths,
                         const std::vector<std::string>& meterPaths, const std::vector<std::string>& sensorPaths,
                         std::vector<std::string>& failedGuids);
// Deletes the simulated devices (their network devices taken offline and unpaired, their stored
// files removed) and announces each GUID on the internal bus (DeviceDeletedEvent), in order, also
// one that named no device. A GUID that the model client's GUID check refuses is neither deleted
// nor announced: it is logged, appended to `refusedGuids` when given, and the result is false.
// Without a model nothing is deleted: every GUID is refused.
bool DeleteSimulatedDevices(IModelInterface* model, const std::vector<std::string>& guids,
                            std::vector<std::string>* refusedGuids = nullptr);

} // namespace handler_utils
