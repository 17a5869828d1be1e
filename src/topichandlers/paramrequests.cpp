/*
 * Reads ids and write fields out of request JSON and builds the reply of a single read. A write is
 * read in a fixed order, device id, format, path, value, and stops at the first field that fails.
 * The format decides how a value is treated in both directions: number formats travel as JSON
 * numbers, others as text.
 */
#include "paramrequests.h"

#include "param_handler_support.h"

#include "controlapi/devicesbyguid.h"
#include "controlapi/handlers/numbertext.h"

#include <QJsonArray>
#include <QLatin1String>

using namespace ParamHandlerSupport;

namespace ParamRequests {

namespace {

constexpr const char* ProcessFunction = "ParamHandler::ProcessMessage";

// Only logs; the reply has been written by the parser that failed. The constant false lets callers
// log and give up in one statement.
bool Refused(const QString& cmd, const char* field)
{
    Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse " + QLatin1String(field) + " from message");
    return false;
}

} // namespace

bool ParseMultiId(IModelInterface* model, DeviceIdList& ids, const QJsonObject& data, const QString& cmd)
{
    constexpr const char* function = "ParamHandler::ParseMultiId";
    if (!data.contains(QStringLiteral("idInfo"))) {
        Warn(function, "Error: " + cmd + " request invalid, idInfo field must not be empty");
        return false;
    }
    const QJsonObject idInfo = data.value(QStringLiteral("idInfo")).toObject();
    // The mode picks the one key that counts: in GUID mode a request carrying only "deviceNames"
    // is refused.
    const QString key = DevicesByGuid() ? QStringLiteral("deviceGuids") : QStringLiteral("deviceNames");
    if (!idInfo.contains(key)) {
        Warn(function, "Error: " + cmd + " request invalid, " + key + " field must not be empty");
        return false;
    }
    const QJsonValue list = idInfo.value(key);
    if (!list.isArray()) {
        Warn(function, "Error: " + cmd + " request invalid, " + key + " field in idInfo must contain a list of ids");
        return false;
    }
    const QJsonArray array = list.toArray();
    if (array.size() > MaxDevicesPerRequest) {
        Warn(function, "Error: " + cmd + " request invalid, " + key + " lists more than " +
                           QString::number(MaxDevicesPerRequest) + " ids");
        return false;
    }
    // Pairs are appended to whatever `ids` already holds. One id that fails to resolve refuses the
    // request, with the earlier pairs left in the list, so callers must not use it after false.
    ids.reserve(ids.size() + static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        const QString id = element.toString();
        QString guid;
        if (!handler_utils::GetGuid(model, guid, id, cmd)) {
            Debug(function, "Failed to find guid corresponding to: " + id);
            return false;
        }
        ids.emplace_back(id, guid);
    }
    return true;
}

// Needs the format already read, since that selects the branch. For a text format, a JSON value
// that is not a string becomes an empty string, as QJsonValue::toString does.
bool ParseValue(QString& value, const QJsonObject& object, const QString& format, const QString& cmd,
                HandlerResponse& response)
{
    const auto found = object.constFind(QStringLiteral("value"));
    if (found == object.constEnd()) {
        Reply(response, 400, "Error: " + cmd + " request invalid, value field must not be empty");
        return false;
    }
    if (!IsNumberFormat(format)) {
        value = found->toString();
        return true;
    }
    // A number sent as a string, such as "0.5", is refused here; the JSON number 0.5 becomes
    // "0.500000".
    if (!found->isDouble()) {
        Reply(response, 400, "Error: " + cmd + " request invalid, value field is malformed");
        return false;
    }
    value = FormatFixed(found->toDouble());
    return true;
}

// "format" has to come before "value", because ParseValue depends on it. On false the fields read
// so far stay set in `write`.
bool ReadWriteFields(Write& write, const QJsonObject& data, const QString& cmd, HandlerResponse& response)
{
    if (!handler_utils::ParseMandatoryStringField(write.format, data, QStringLiteral("format"), cmd, response))
        return Refused(cmd, "format");
    if (!handler_utils::ParseIdAndPath(write.path, data, cmd, response))
        return Refused(cmd, "path");
    if (!ParseValue(write.value, data, write.format, cmd, response))
        return Refused(cmd, "value");
    return true;
}

bool ReadWrite(IModelInterface* model, Write& write, const QJsonObject& data, const QString& cmd, const char* idWord,
               HandlerResponse& response)
{
    if (!handler_utils::ParseSingleId(model, write.ids, data, cmd, response))
        return Refused(cmd, idWord);
    return ReadWriteFields(write, data, cmd, response);
}

void BuildGetParameterReply(HandlerResponse& response, const QString& id, const QString& format, const QString& path,
                            const QString& value)
{
    response.status = 200;
    response.response.insert(QStringLiteral("idInfo"), IdInfo(id, path));
    response.response.insert(QStringLiteral("format"), format);
    if (!IsNumberFormat(format)) {
        response.response.insert(QStringLiteral("value"), value);
        return;
    }
    // Text after the number is dropped: "12.5 dB" is answered as 12.5 with status 200, while "abc"
    // falls through to the 206 below.
    if (const auto number = ReadLeadingNumber(value)) {
        response.response.insert(QStringLiteral("value"), *number);
        return;
    }
    Reply(response, 206,
          QStringLiteral("Warning: Retrieved value type cannot be converted to specified format, value is provided as "
                         "a string"));
    response.response.insert(QStringLiteral("value"), value);
}

} // namespace ParamRequests
