#include "parambulkcommands.h"

#include "param_handler_support.h"
#include "paramrequests.h"
#include "paramroads.h"

#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parameterexception.h"
#include "controlapi/parameters/parameterkeys.h"
#include "controlapi/parameters/parameterservice.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace ParamHandlerSupport;

namespace {

constexpr const char* ProcessFunction = "ParamHandler::ProcessMessage";

// The "parameters" list of a bulk request, within its bound; nothing, the reply set, otherwise.
std::optional<QJsonArray> ParameterList(HandlerResponse& response, const QJsonObject& data, const QString& cmd,
                                        const QString& malformed)
{
    const QJsonValue list = data.value(QStringLiteral("parameters"));
    if (!list.isArray()) {
        response.status = 400;
        if (!malformed.isEmpty())
            Reply(response, 400, malformed);
        return std::nullopt;
    }
    QJsonArray array = list.toArray();
    if (array.size() > ParamRequests::MaxParametersPerRequest) {
        Reply(response, 400,
              "Error: " + cmd + " request invalid, more than " +
                  QString::number(ParamRequests::MaxParametersPerRequest) + " parameters");
        return std::nullopt;
    }
    return array;
}

// 200, 500 (as many failures as writes asked for) or 206 with "failedGuids" in list order. A
// device that refused one of its writes is listed once per failure its road reported, so one
// refused path among good ones of the same device is a partial failure, not a total one.
void ReplyWrites(HandlerResponse& response, const QString& cmd, std::size_t requested,
                 const std::vector<std::string>& failed)
{
    if (failed.empty()) {
        Reply(response, 200, cmd + " successful");
        return;
    }
    if (failed.size() >= requested) {
        Reply(response, 500, "Error: " + cmd + " failed on all of the specified parameters");
        return;
    }
    Reply(response, 206, "Error: " + cmd + " failed on some of the specified parameters");
    QJsonArray list;
    for (const std::string& guid : failed)
        list.append(Text(guid));
    response.response.insert(QStringLiteral("failedGuids"), list);
}

} // namespace

void ParamBulkCommands::SetParameters(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    const std::optional<QJsonArray> array =
        ParameterList(response, data, cmd, "Error occurred in " + cmd + ", parameters field malformed");
    if (!array)
        return;

    std::vector<ParameterSetEntry> sourceBatch;
    std::map<std::string, Veyra::ParameterRequests> clientBatch;
    for (const QJsonValue& element : *array) {
        ParamRequests::Write write;
        // The first refusal ends the request; nothing has been written.
        if (!ParamRequests::ReadWrite(roads.CurrentModel(), write, element.toObject(), cmd, "paramId", response))
            return;
        if (roads.HasParameterSource(write.ids.second))
            sourceBatch.push_back({Utf8(handler_utils::MakeParameterKey(write.ids.first, write.path)),
                                   Utf8(write.value), Utf8(write.format)});
        else
            clientBatch[Utf8(write.ids.second)].push_back({Utf8(write.format), Utf8(write.value), Utf8(write.path)});
    }

    std::vector<std::string> failed;
    if (!sourceBatch.empty()) {
        try {
            parameters.SetParameters(roads.Sources(), sourceBatch);
        } catch (const ParameterException& exception) {
            failed = exception.GetFailures();
        }
    }
    if (!clientBatch.empty()) {
        try {
            std::vector<std::string> clientFailed;
            roads.Model().SetParametersByPath(clientBatch, &clientFailed);
            failed.insert(failed.end(), clientFailed.begin(), clientFailed.end());
        } catch (const std::exception& exception) {
            handler_utils::CommandException(response, cmd, exception);
            return;
        }
    }
    ReplyWrites(response, cmd, static_cast<std::size_t>(array->size()), failed);
}

void ParamBulkCommands::SetParametersByPath(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    ParamRequests::DeviceIdList ids;
    if (!ParamRequests::ParseMultiId(roads.CurrentModel(), ids, data, cmd)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse paramIds from message");
        response.status = 400;
        return;
    }
    ParamRequests::Write write;
    if (!ParamRequests::ReadWriteFields(write, data, cmd, response))
        return;
    const std::string path = Utf8(write.path), value = Utf8(write.value), format = Utf8(write.format);

    std::vector<std::string> failed;
    std::vector<std::string> clientList;
    for (const auto& [id, guid] : ids) {
        const std::string device = Utf8(guid);
        if (!roads.HasParameterSource(guid)) {
            clientList.push_back(device);
            continue;
        }
        // A source's exception is the dispatcher's to answer.
        if (!roads.Source(device).SetParameter(device, path, format, value))
            failed.push_back(device);
    }
    if (!clientList.empty()) {
        try {
            std::vector<std::string> clientFailed;
            roads.Model().SetParameterOnDevice(clientList, path, value, format, &clientFailed);
            failed.insert(failed.end(), clientFailed.begin(), clientFailed.end());
        } catch (const std::exception& exception) {
            handler_utils::CommandException(response, cmd, exception);
            return;
        }
    }
    ReplyWrites(response, cmd, ids.size(), failed);
}

void ParamBulkCommands::GetParameters(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    const std::optional<QJsonArray> array = ParameterList(response, data, cmd, QString());
    if (!array)
        return;

    QJsonArray results;
    bool unconverted = false;
    auto append = [&](const QString& id, const QString& path, const QString& format, const QString& value) {
        QJsonObject entry{{QStringLiteral("idInfo"), IdInfo(id, path)}, {QStringLiteral("format"), format}};
        unconverted = !handler_utils::SerializeFormattedValue(format, value, entry) || unconverted;
        results.append(entry);
    };
    std::map<std::string, Veyra::ParameterRequests> clientBatch;
    std::map<std::string, QString> idTexts; // GUID -> the id last given for it
    for (const QJsonValue& element : *array) {
        const QJsonObject parameter = element.toObject();
        handler_utils::DeviceIdPair ids;
        QString format, path;
        if (!handler_utils::ParseIdPathAndFormat(roads.CurrentModel(), ids, path, format, parameter, cmd, response))
            return;
        const std::string guid = Utf8(ids.second);
        if (roads.HasParameterSource(ids.second)) {
            // Read at once; a source's exception is the dispatcher's to answer.
            const std::string value = roads.Source(guid).GetParameter(guid, Utf8(path), Utf8(format));
            append(DevicesByGuid() ? ids.second : ids.first, path, format, Text(value));
            continue;
        }
        clientBatch[guid].push_back({Utf8(format), std::string(), Utf8(path)});
        idTexts[guid] = ids.first;
    }

    if (!clientBatch.empty()) {
        try {
            if (!roads.Model().GetParameterValue(clientBatch)) {
                Reply(response, 500, QStringLiteral("Error: VeyraClient failed to return GET_PARAMETERS request"));
                response.response.insert(QStringLiteral("parameters"), results);
                return;
            }
        } catch (const std::exception& exception) {
            handler_utils::CommandException(response, cmd, exception);
            return;
        }
        for (const auto& [guid, requests] : clientBatch) {
            const QString id = DevicesByGuid() ? Text(guid) : idTexts[guid];
            for (const Veyra::ParameterRequest& request : requests)
                append(id, Text(request.path), Text(request.formatName), Text(request.value));
        }
    }

    response.status = 200;
    response.response.insert(QStringLiteral("parameters"), results);
    if (unconverted)
        Reply(response, 206,
              QStringLiteral("Warning: Some of the retrieved values couldn't be converted to specified format, these "
                             "values are instead provided as strings"));
}
