#include "param_handler.h"

#include "controlapi/handlers/numbertext.h"
#include "param_handler_support.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/iparametersource.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "modelcontract/interfaces/imodelinterface.h"

#include <QJsonArray>

#include <stdexcept>

using namespace ParamHandlerSupport;

namespace {

constexpr const char* Topic = "PARAMETER";
constexpr const char* ProcessFunction = "ParamHandler::ProcessMessage";

} // namespace

ParamHandler& ParamHandler::GetInstance()
{
    static ParamHandler instance;
    return instance;
}

ParamHandler::ParamHandler()
    : commands{{"SUBSCRIBE_PARAMETER", SubscribeParameterCommand},
               {"SUBSCRIBE_PARAMETERS", SubscribeParametersCommand},
               {"UNSUBSCRIBE_PARAMETER", UnsubscribeParameterCommand},
               {"UNSUBSCRIBE_PARAMETERS", UnsubscribeParametersCommand},
               {"SET_PARAMETER", SetParameterCommand},
               {"SET_PARAMETERS", SetParametersCommand},
               {"GET_PARAMETER", GetParameterCommand},
               {"GET_PARAMETERS", GetParametersCommand},
               {"GET_PARAMETER_INFO", GetParameterInfoCommand},
               {"SET_PARAMETERS_BY_PATH", SetParametersByPathCommand},
               {"EXEC_PARAMETER", ExecParameterCommand},
               {"EXEC_PARAMETERS", ExecParametersCommand}},
      execCommands{{"bump", Bump},     {"new", New},   {"delete", Delete}, {"recall", Recall},
                   {"update", Update}, {"list", List}, {"rename", Rename}},
      sources(ParameterSourceRegistry::GetInstance()),
      confirmations(ControlApiServer::GetInstance().GetClientManager())
{}

void ParamHandler::Initialize()
{
    if (registered)
        return;
    ControlApiServer::GetInstance().RegisterHandler(Topic, this);
    registered = true;
}

IModelInterface& ParamHandler::Model() const
{
    IModelInterface* model = RegisteredModel();
    if (!model)
        throw std::runtime_error("no model client");
    return *model;
}

bool ParamHandler::HasParameterSource(const QString& guid) const
{
    return sources.HasParameterSource(Utf8(guid));
}

bool ParamHandler::ProcessMessage(HandlerResponse& response, MessageInfo info, QJsonObject data)
{
    QString word;
    handler_utils::GetStringField(word, data, QStringLiteral("command"));
    response.response.insert(QStringLiteral("command"), "AT_" + word);
    const auto found = commands.constFind(word);
    if (found == commands.constEnd()) {
        Reply(response, 400, "Error: Invalid command " + word);
        return true;
    }
    switch (found.value()) {
    case SubscribeParameterCommand:
        Subscribe(info, data, word, false);
        return false;
    case UnsubscribeParameterCommand:
        Subscribe(info, data, word, true);
        return false;
    case SubscribeParametersCommand:
        SubscribeMany(info, data, word, false);
        return false;
    case UnsubscribeParametersCommand:
        SubscribeMany(info, data, word, true);
        return false;
    case SetParameterCommand:
        return SetOne(response, info, data, word);
    case SetParametersCommand:
        SetMany(response, data, word);
        return true;
    case GetParameterCommand:
        GetOne(response, data, word);
        return true;
    case GetParametersCommand:
        GetMany(response, data, word);
        return true;
    case GetParameterInfoCommand:
        Describe(response, data, word);
        return true;
    case SetParametersByPathCommand:
        SetManyByPath(response, data, word);
        return true;
    case ExecParameterCommand:
        return ProcessExec(data, response);
    case ExecParametersCommand:
        ProcessExecs(data);
        return false;
    default:
        return false;
    }
}

bool ParamHandler::ParseMultiId(DeviceIdList& ids, const QJsonObject& data, const QString& cmd)
{
    constexpr const char* function = "ParamHandler::ParseMultiId";
    if (!data.contains(QStringLiteral("idInfo"))) {
        Warn(function, "Error: " + cmd + " request invalid, idInfo field must not be empty");
        return false;
    }
    const QJsonObject idInfo = data.value(QStringLiteral("idInfo")).toObject();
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
    ids.reserve(ids.size() + static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        const QString id = element.toString();
        QString guid;
        if (!handler_utils::GetGuid(guid, id, cmd)) {
            Debug(function, "Failed to find guid corresponding to: " + id);
            return false;
        }
        ids.emplace_back(id, guid);
    }
    return true;
}

bool ParamHandler::ParseValue(QString& value, const QJsonObject& object, const QString& format, const QString& cmd,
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
    if (!found->isDouble()) {
        Reply(response, 400, "Error: " + cmd + " request invalid, value field is malformed");
        return false;
    }
    value = FormatFixed(found->toDouble());
    return true;
}

void ParamHandler::BuildGetParameterReply(HandlerResponse& response, const QString& id, const QString& format,
                                          const QString& path, const QString& value)
{
    response.status = 200;
    response.response.insert(QStringLiteral("idInfo"), IdInfo(id, path));
    response.response.insert(QStringLiteral("format"), format);
    if (!IsNumberFormat(format)) {
        response.response.insert(QStringLiteral("value"), value);
        return;
    }
    if (const auto number = ReadLeadingNumber(value)) {
        response.response.insert(QStringLiteral("value"), *number);
        return;
    }
    Reply(response, 206,
          QStringLiteral("Warning: Retrieved value type cannot be converted to specified format, value is provided as "
                         "a string"));
    response.response.insert(QStringLiteral("value"), value);
}

void ParamHandler::InvalidConnection()
{
    Warn("ParamHandler::InvalidConnection", QStringLiteral("Error: Subscription failed: Client connection invalid"));
}

void ParamHandler::Subscribe(const MessageInfo& info, const QJsonObject& data, const QString& cmd, bool remove)
{
    handler_utils::DeviceIdPair ids;
    QString format, path;
    if (!handler_utils::ParseSingleId(ids, data, cmd))
        return;
    if (!handler_utils::ParseBasicMandatoryField(format, data, QStringLiteral("format"), cmd)) {
        if (remove)
            Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse format from message");
        return;
    }
    if (!handler_utils::ParsePath(path, data, cmd))
        return;
    if (remove) {
        RemoveParameterInfo(info, ids, format, path, cmd);
        RemoveAttributeInfo(info, ids, path, format);
    } else {
        RegisterParameterInfo(info, ids, format, path, cmd);
        RegisterAttributeInfo(info, ids, path, format);
    }
}

void ParamHandler::SubscribeMany(const MessageInfo& info, const QJsonObject& data, const QString& cmd, bool remove)
{
    const QJsonValue list = data.value(QStringLiteral("parameters"));
    if (!list.isArray() || list.toArray().size() > MaxParametersPerRequest) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", parameters field malformed");
        return;
    }
    const QJsonArray array = list.toArray();
    std::vector<ParameterIdentifier> parameters;
    parameters.reserve(static_cast<std::size_t>(array.size()));
    for (const QJsonValue& element : array) {
        const QJsonObject parameter = element.toObject();
        handler_utils::DeviceIdPair ids;
        QString format, path;
        // The first refused element ends the command; attributes already handled stay so.
        if (!handler_utils::ParseSingleId(ids, parameter, cmd) ||
            !handler_utils::ParseBasicMandatoryField(format, parameter, QStringLiteral("format"), cmd) ||
            !handler_utils::ParsePath(path, parameter, cmd))
            return;
        parameters.emplace_back(ids.first, ids.second, path, format);
        if (remove)
            RemoveAttributeInfo(info, ids, path, format);
        else
            RegisterAttributeInfo(info, ids, path, format);
    }
    if (remove)
        RemoveBulkParameterInfo(info, parameters);
    else
        RegisterBulkParameterInfo(info, parameters);
}

bool ParamHandler::SetOne(HandlerResponse& response, const MessageInfo& info, const QJsonObject& data,
                          const QString& cmd)
{
    handler_utils::DeviceIdPair ids;
    QString format, path, value;
    if (!handler_utils::ParseSingleId(ids, data, cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse paramID from message");
        return true;
    }
    if (!handler_utils::ParseMandatoryStringField(format, data, QStringLiteral("format"), cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse format from message");
        return true;
    }
    if (!handler_utils::ParseIdAndPath(path, data, cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse path from message");
        return true;
    }
    if (!ParseValue(value, data, format, cmd, response)) {
        Warn(ProcessFunction, "Error occurred in " + cmd + ", unable to parse value from message");
        return true;
    }
    const std::string guid = Utf8(ids.second);
    if (HasParameterSource(ids.second)) {
        // A source's exception is the dispatcher's to answer.
        if (sources.GetParameterSource(guid).SetParameter(guid, Utf8(path), Utf8(format), Utf8(value)))
            Reply(response, 200, QStringLiteral("SET successful"));
        else
            Reply(response, 500, QStringLiteral("Error: Parameter failed to return SET request"));
        return true;
    }
    try {
        IModelInterface& model = Model();
        // What the program knows of the device's parameters refuses a write at once; the rest only
        // the device can tell, and the reply waits for it.
        std::string refusal;
        if (!model.CheckParameterSet(guid, Utf8(path), Utf8(value), Utf8(format), refusal)) {
            Warn(ProcessFunction, "Error occurred in " + cmd + ", the write was refused: " + Text(refusal));
            Reply(response, 400, "Error: " + cmd + " refused, " + Text(refusal));
            return true;
        }
        return confirmations.Set(model, response, info, guid, Utf8(path), Utf8(value), Utf8(format));
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, cmd, exception);
        return true;
    }
}

void ParamHandler::GetOne(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    handler_utils::DeviceIdPair ids;
    QString format, path;
    if (!handler_utils::ParseIdPathAndFormat(ids, path, format, data, cmd, response))
        return;
    const std::string guid = Utf8(ids.second);
    try {
        if (HasParameterSource(ids.second)) {
            const std::string value = sources.GetParameterSource(guid).GetParameter(guid, Utf8(path), Utf8(format));
            BuildGetParameterReply(response, ids.first, format, path, Text(value));
            return;
        }
        std::string value;
        if (Model().GetParameter(guid, Utf8(path), value, Utf8(format)))
            BuildGetParameterReply(response, ids.first, format, path, Text(value));
        else
            Reply(response, 500, QStringLiteral("Error: CAS failed to return GET request"));
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, cmd, exception);
    }
}

void ParamHandler::Describe(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    handler_utils::DeviceIdPair ids;
    QString path;
    if (!handler_utils::ParseSingleId(ids, data, cmd, response) ||
        !handler_utils::ParseIdAndPath(path, data, cmd, response))
        return;
    const std::string guid = Utf8(ids.second);
    if (HasParameterSource(ids.second)) {
        // The description is the source's, whatever it answers: a path it does not know leaves the
        // reply without one, and the page reads that as "no description". A source's exception is
        // the dispatcher's to answer.
        sources.GetParameterSource(guid).GetAttributeInfo(guid, Utf8(path), response.response);
        response.status = 200;
        return;
    }
    try {
        ParameterProperties properties;
        if (Model().GetParameterInfo(guid, Utf8(path), properties)) {
            response.status = 200;
            handler_utils::SerializeParameterInfo(response.response, properties);
        } else {
            Reply(response, 500, QStringLiteral("Error: VeyraClient failed to return GetParameterProperties request"));
        }
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, cmd, exception);
    }
}
