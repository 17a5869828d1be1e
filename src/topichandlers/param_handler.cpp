#include "param_handler.h"

#include "param_handler_support.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/internaleventbus.h"
#include "controlapi/parameters/iparametersource.h"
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
               {"EXEC_PARAMETERS", ExecParametersCommand}}
{}

void ParamHandler::Initialize(ControlApiServer& server, const Sources& sources)
{
    if (subscriptions)
        return;
    roads.emplace(sources.registry, [this] { return RegisteredModel(); });
    bulk.emplace(*roads, sources.parameters);
    exec.emplace(*roads);
    subscriptions = std::make_unique<ParamSubscriptions>(sources.registry, server.GetClientManager(), sources.engine,
                                                         server.GetModelInterface());
    confirmations =
        std::make_unique<ParamSetConfirmations>(server.GetClientManager(), [&server](std::function<void()> task) {
            server.PostToProcessingThread(std::move(task));
        });
    // After the engine, which registered when it was made: a device's deletion has dropped the
    // engine's records before the subjects hear of it. The bus keeps receivers for good, as the
    // process keeps this handler.
    sources.events.Register(InternalEventType::DeviceDeleted, subscriptions.get());
    sources.events.Register(InternalEventType::DeviceCreated, subscriptions.get());
    server.RegisterHandler(Topic, this);
}

bool ParamHandler::HasParameterSource(const QString& guid) const
{
    return roads && roads->HasParameterSource(guid);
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
    // Only the server reaches it, after Initialize handed the sources; a direct call before is refused.
    if (!subscriptions) {
        Reply(response, 503, "Error: The PARAMETER topic is not ready");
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
        bulk->SetParameters(response, data, word);
        return true;
    case GetParameterCommand:
        GetOne(response, data, word);
        return true;
    case GetParametersCommand:
        bulk->GetParameters(response, data, word);
        return true;
    case GetParameterInfoCommand:
        Describe(response, data, word);
        return true;
    case SetParametersByPathCommand:
        bulk->SetParametersByPath(response, data, word);
        return true;
    case ExecParameterCommand:
        return exec->ProcessExec(data, response);
    case ExecParametersCommand:
        exec->ProcessExecs(data);
        return false;
    default:
        return false;
    }
}

bool ParamHandler::ParseMultiId(DeviceIdList& ids, const QJsonObject& data, const QString& cmd)
{
    return ParamRequests::ParseMultiId(roads->CurrentModel(), ids, data, cmd);
}

bool ParamHandler::ParseValue(QString& value, const QJsonObject& object, const QString& format, const QString& cmd,
                              HandlerResponse& response)
{
    return ParamRequests::ParseValue(value, object, format, cmd, response);
}

void ParamHandler::BuildGetParameterReply(HandlerResponse& response, const QString& id, const QString& format,
                                          const QString& path, const QString& value)
{
    ParamRequests::BuildGetParameterReply(response, id, format, path, value);
}

void ParamHandler::InvalidConnection()
{
    Warn("ParamHandler::InvalidConnection", QStringLiteral("Error: Subscription failed: Client connection invalid"));
}

void ParamHandler::Subscribe(const MessageInfo& info, const QJsonObject& data, const QString& cmd, bool remove)
{
    handler_utils::DeviceIdPair ids;
    QString format, path;
    if (!handler_utils::ParseSingleId(roads->CurrentModel(), ids, data, cmd))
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
    if (!list.isArray() || list.toArray().size() > ParamRequests::MaxParametersPerRequest) {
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
        if (!handler_utils::ParseSingleId(roads->CurrentModel(), ids, parameter, cmd) ||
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
    ParamRequests::Write write;
    if (!ParamRequests::ReadWrite(roads->CurrentModel(), write, data, cmd, "paramID", response))
        return true;
    const auto& [ids, format, path, value] = write;
    const std::string guid = Utf8(ids.second);
    if (HasParameterSource(ids.second)) {
        // A source's exception is the dispatcher's to answer.
        if (roads->Source(guid).SetParameter(guid, Utf8(path), Utf8(format), Utf8(value)))
            Reply(response, 200, QStringLiteral("SET successful"));
        else
            Reply(response, 500, QStringLiteral("Error: Parameter failed to return SET request"));
        return true;
    }
    try {
        IModelInterface& model = roads->Model();
        // What the program knows of the device's parameters refuses a write at once; the rest only
        // the device can tell, and the reply waits for it.
        std::string refusal;
        if (!model.CheckParameterSet(guid, Utf8(path), Utf8(value), Utf8(format), refusal)) {
            Warn(ProcessFunction, "Error occurred in " + cmd + ", the write was refused: " + Text(refusal));
            Reply(response, 400, "Error: " + cmd + " refused, " + Text(refusal));
            return true;
        }
        if (!confirmations)
            throw std::runtime_error("the handler is not registered with a server");
        return confirmations->Set(model, response, info, guid, Utf8(path), Utf8(value), Utf8(format));
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, cmd, exception);
        return true;
    }
}

void ParamHandler::GetOne(HandlerResponse& response, const QJsonObject& data, const QString& cmd)
{
    handler_utils::DeviceIdPair ids;
    QString format, path;
    if (!handler_utils::ParseIdPathAndFormat(roads->CurrentModel(), ids, path, format, data, cmd, response))
        return;
    const std::string guid = Utf8(ids.second);
    try {
        if (HasParameterSource(ids.second)) {
            const std::string value = roads->Source(guid).GetParameter(guid, Utf8(path), Utf8(format));
            BuildGetParameterReply(response, ids.first, format, path, Text(value));
            return;
        }
        std::string value;
        if (roads->Model().GetParameter(guid, Utf8(path), value, Utf8(format)))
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
    if (!handler_utils::ParseSingleId(roads->CurrentModel(), ids, data, cmd, response) ||
        !handler_utils::ParseIdAndPath(path, data, cmd, response))
        return;
    const std::string guid = Utf8(ids.second);
    if (HasParameterSource(ids.second)) {
        // The description is the source's, whatever it answers: a path it does not know leaves the
        // reply without one, and the page reads that as "no description". A source's exception is
        // the dispatcher's to answer.
        roads->Source(guid).GetAttributeInfo(guid, Utf8(path), response.response);
        response.status = 200;
        return;
    }
    try {
        ParameterProperties properties;
        if (roads->Model().GetParameterInfo(guid, Utf8(path), properties)) {
            response.status = 200;
            handler_utils::SerializeParameterInfo(response.response, properties);
        } else {
            Reply(response, 500, QStringLiteral("Error: VeyraClient failed to return GetParameterProperties request"));
        }
    } catch (const std::exception& exception) {
        handler_utils::CommandException(response, cmd, exception);
    }
}

bool ParamHandler::ProcessExec(QJsonObject data, HandlerResponse& response)
{
    return exec->ProcessExec(data, response);
}

void ParamHandler::ProcessExecs(QJsonObject data)
{
    exec->ProcessExecs(data);
}

bool ParamHandler::ParsePresetTypeArg(ArgumentMap& args, int32_t& type)
{
    return exec->ParsePresetTypeArg(args, type);
}

bool ParamHandler::ParsePresetArgs(ArgumentMap& args, HandlerResponse& response, QString& name, int32_t& type,
                                   QString& group)
{
    return exec->ParsePresetArgs(args, response, name, type, group);
}

bool ParamHandler::TakeMandatoryArg(QString& out, const QString& key, ArgumentMap& args, HandlerResponse& response)
{
    return exec->TakeMandatoryArg(out, key, args, response);
}

ParamSubscriptions& ParamHandler::GetSubscriptions()
{
    return *GetInstance().subscriptions;
}

void ParamHandler::RegisterParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                         const QString& format, const QString& path, const QString& cmd)
{
    if (!subscriptions)
        return;
    subscriptions->RegisterParameterInfo(info, ids, format, path, cmd);
}

void ParamHandler::RegisterAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                         const QString& path, const QString& format)
{
    if (!subscriptions)
        return;
    subscriptions->RegisterAttributeInfo(info, ids, path, format);
}

void ParamHandler::RegisterBulkParameterInfo(const MessageInfo& info,
                                             const std::vector<ParameterIdentifier>& parameters)
{
    if (!subscriptions)
        return;
    subscriptions->RegisterBulkParameterInfo(info, parameters);
}

void ParamHandler::RemoveParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                       const QString& format, const QString& path, const QString& cmd)
{
    if (!subscriptions)
        return;
    subscriptions->RemoveParameterInfo(info, ids, format, path, cmd);
}

void ParamHandler::RemoveAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                       const QString& path, const QString& format)
{
    if (!subscriptions)
        return;
    subscriptions->RemoveAttributeInfo(info, ids, path, format);
}

void ParamHandler::RemoveBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& parameters)
{
    if (!subscriptions)
        return;
    subscriptions->RemoveBulkParameterInfo(info, parameters);
}

void ParamHandler::ClientDisconnected(std::string connectionId)
{
    if (!subscriptions)
        return;
    subscriptions->ClientDisconnected(connectionId);
    confirmations->ClientDisconnected(connectionId);
}

void ParamHandler::Reset()
{
    if (!subscriptions)
        return;
    subscriptions->Reset();
    confirmations->Reset();
}
