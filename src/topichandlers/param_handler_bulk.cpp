// The bulk commands: every element is parsed before any device is touched, the work is split
// between parameter sources and the model client, and all model-client work of one request goes to
// it in one call.
#include "param_handler.h"

#include "param_handler_support.h"

#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parameterexception.h"
#include "controlapi/parameters/parameterkeys.h"
#include "controlapi/parameters/parameterservice.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>

#include <set>

using namespace ParamHandlerSupport;

namespace {

constexpr const char* ProcessFunction = "ParamHandler::ProcessMessage";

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

void ParamHandler::SetMany(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    const QJsonValue list = data.value(QStringLiteral("parameters"));
    if (!list.isArray()) {
        Reply(response, 400, "Error occurred in " + cmd + ", parameters field malformed");
        return;
    }
    const QJsonArray array = list.toArray();
    if (array.size() > MaxParametersPerRequest) {
        Reply(response, 400,
              "Error: " + cmd + " request invalid, more than " + QString::number(MaxParametersPerRequest) +
                  " parameters");
        return;
    }

    std::vector<ParameterSetEntry> sourceBatch;
    std::map<std::string, Veyra::ParameterRequests> clientBatch;
    for (const QJsonValue& element : array) {
        const QJsonObject parameter = element.toObject();
        handler_utils::DeviceIdPair ids;
        QString format, path, value;
        const char* refused = nullptr;
        if (!handler_utils::ParseSingleId(ids, parameter, cmd, response))
            refused = "paramId";
        else if (!handler_utils::ParseMandatoryStringField(format, parameter, QStringLiteral("format"), cmd, response))
            refused = "format";
        else if (!handler_utils::ParseIdAndPath(path, parameter, cmd, response))
            refused = "path";
        else if (!ParseValue(value, parameter, format, cmd, response))
            refused = "value";
        if (refused) {
            // Nothing has been written.
            Warn(ProcessFunction,
                 "Error occurred in " + cmd + ", unable to parse " + QLatin1String(refused) + " from message");
            return;
        }
        if (HasParameterSource(ids.second))
            sourceBatch.push_back({Utf8(handler_utils::MakeParameterKey(ids.first, path)), Utf8(value), Utf8(format)});
        else
            clientBatch[Utf8(ids.second)].push_back({Utf8(format), Utf8(value), Utf8(path)});
    }

    std::vector<std::string> failed;
    if (!sourceBatch.empty()) {
        try {
            ParameterService::GetInstance().SetParameters(sources, sourceBatch);
        } catch (const ParameterException& exception) {
            failed = exception.GetFailures();
        }
    }
    if (!clientBatch.empty()) {
        try {
            std::vector<std::string> clientFailed;
            Model().SetParametersByPath(clientBatch, &clientFailed);
            failed.insert(failed.end(), clientFailed.begin(), clientFailed.end());
        } catch (const std::exception& exception) {
            handler_utils::CommandException(response, cmd, exception);
            return;
        }
    }
    ReplyWrites(response, cmd, static_cast<std::size_t>(array.size()), failed);
}

void ParamHandler::SetManyByPath(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    DeviceIdList ids;
    if (!ParseMultiId(ids, data, cmd)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse paramIds from message");
        response.status = 400;
        return;
    }
    QString format, path, value;
    if (!handler_utils::ParseMandatoryStringField(format, data, QStringLiteral("format"), cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse format from message");
        return;
    }
    if (!handler_utils::ParseIdAndPath(path, data, cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse path from message");
        return;
    }
    if (!ParseValue(value, data, format, cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse value from message");
        return;
    }

    std::vector<std::string> failed;
    std::vector<std::string> clientList;
    for (const auto& [id, guid] : ids) {
        const std::string device = Utf8(guid);
        if (!HasParameterSource(guid)) {
            clientList.push_back(device);
            continue;
        }
        // A source's exception is the dispatcher's to answer.
        if (!sources.GetParameterSource(device).SetParameter(device, Utf8(path), Utf8(format), Utf8(value)))
            failed.push_back(device);
    }
    if (!clientList.empty()) {
        try {
            std::vector<std::string> clientFailed;
            Model().SetParameterOnDevice(clientList, Utf8(path), Utf8(value), Utf8(format), &clientFailed);
            failed.insert(failed.end(), clientFailed.begin(), clientFailed.end());
        } catch (const std::exception& exception) {
            handler_utils::CommandException(response, cmd, exception);
            return;
        }
    }
    ReplyWrites(response, cmd, ids.size(), failed);
}

void ParamHandler::GetMany(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    const QJsonValue list = data.value(QStringLiteral("parameters"));
    if (!list.isArray()) {
        response.status = 400;
        return;
    }
    const QJsonArray array = list.toArray();
    if (array.size() > MaxParametersPerRequest) {
        Reply(response, 400,
              "Error: " + cmd + " request invalid, more than " + QString::number(MaxParametersPerRequest) +
                  " parameters");
        return;
    }

    QJsonArray results;
    bool unconverted = false;
    auto append = [&](const QString& id, const QString& path, const QString& format, const QString& value) {
        QJsonObject entry{{QStringLiteral("idInfo"), IdInfo(id, path)}, {QStringLiteral("format"), format}};
        unconverted = !handler_utils::SerializeFormattedValue(format, value, entry) || unconverted;
        results.append(entry);
    };
    std::map<std::string, Veyra::ParameterRequests> clientBatch;
    std::map<std::string, QString> idTexts; // GUID -> the id last given for it
    for (const QJsonValue& element : array) {
        const QJsonObject parameter = element.toObject();
        handler_utils::DeviceIdPair ids;
        QString format, path;
        if (!handler_utils::ParseIdPathAndFormat(ids, path, format, parameter, cmd, response))
            return;
        const std::string guid = Utf8(ids.second);
        if (HasParameterSource(ids.second)) {
            // Read at once; a source's exception is the dispatcher's to answer.
            const std::string value = sources.GetParameterSource(guid).GetParameter(guid, Utf8(path), Utf8(format));
            append(DevicesByGuid() ? ids.second : ids.first, path, format, Text(value));
            continue;
        }
        clientBatch[guid].push_back({Utf8(format), std::string(), Utf8(path)});
        idTexts[guid] = ids.first;
    }

    if (!clientBatch.empty()) {
        try {
            if (!Model().GetParameterValue(clientBatch)) {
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
