#pragma once

#include "controlapi/handlers/handler_utils.h"

#include "controlapi/messagehandler.h"

#include <QJsonObject>
#include <QString>

#include <vector>

// How the "PARAMETER" topic reads its requests and writes its read replies: the device-list id,
// the value of a write, the fields of a write in their one order, and the reply of one read.
// Stateless; called on the message-processing thread (the id mode is read at every call).
namespace ParamRequests {

// What one request may carry: parameters of a bulk command, ids of a device list. A longer list
// is refused whole.
inline constexpr int MaxParametersPerRequest = 10000;
inline constexpr int MaxDevicesPerRequest = 10000;

using DeviceIdList = std::vector<handler_utils::DeviceIdPair>;

// One write as a request gives it: the device id pair, "format", the "idInfo" "path" and "value"
// as text.
struct Write {
    handler_utils::DeviceIdPair ids;
    QString format;
    QString path;
    QString value;
};

// The multi-device "idInfo" ("deviceGuids" or "deviceNames") as (id, GUID) pairs in array order;
// failures are logged only. An empty array gives an empty list. Names resolve through `model`.
bool ParseMultiId(IModelInterface* model, DeviceIdList& ids, const QJsonObject& data, const QString& cmd);
// "value" as text: a JSON number written with "%f" for "number" and "norm", any other format's
// value read as text. A failure is a reply 400.
bool ParseValue(QString& value, const QJsonObject& object, const QString& format, const QString& cmd,
                HandlerResponse& response);
// The fields of a write after its device id: "format", the "idInfo" "path", then "value". The
// first refusal is answered in the response and logged as "Error occurred in " + cmd + ", unable to
// parse <field> from message".
bool ReadWriteFields(Write& write, const QJsonObject& data, const QString& cmd, HandlerResponse& response);
// A write of one device: its single id first (refused in the log as `idWord`, the word of the
// command's own text, resolved through `model`), then the fields above.
bool ReadWrite(IModelInterface* model, Write& write, const QJsonObject& data, const QString& cmd, const char* idWord,
               HandlerResponse& response);
// The reply of one read: 200 and "idInfo", "format", "value" (a number for "number" and "norm";
// 206 with a warning and the text when the text does not start with a finite number).
void BuildGetParameterReply(HandlerResponse& response, const QString& id, const QString& format, const QString& path,
                            const QString& value);

} // namespace ParamRequests
