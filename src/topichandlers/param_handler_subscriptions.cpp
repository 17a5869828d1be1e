// The subscription bookkeeping behind SUBSCRIBE_PARAMETER(S) and UNSUBSCRIBE_PARAMETER(S): the
// request side (parsing, no reply) is in param_handler.cpp; the push subjects per subscription key,
// their registration with the subscription engine and the clean-up at disconnection and reset are
// ParamSubscriptions, one for the handler's one instance.
#include "param_handler.h"

#include "paramsubscriptions.h"

#include "controlapi/controlapiserver.h"
#include "controlapi/parameters/parametersourceregistry.h"
#include "controlapi/parameters/parametersubscriptionengine.h"

namespace {

ParamSubscriptions& Subscriptions()
{
    static ParamSubscriptions subscriptions(
        ParameterSourceRegistry::GetInstance(), ControlApiServer::GetInstance().GetClientManager(),
        ParameterSubscriptionEngine::GetInstance(), ControlApiServer::GetInstance().GetModelInterface());
    // After the engine, which registered when it was made: a device's deletion has dropped the
    // engine's records before the subjects hear of it. The bus keeps receivers for good, as the
    // process keeps this instance.
    static const bool following = [] {
        InternalEventBus::GetInstance().Register(InternalEventType::DeviceDeleted, &subscriptions);
        InternalEventBus::GetInstance().Register(InternalEventType::DeviceCreated, &subscriptions);
        return true;
    }();
    (void)following;
    return subscriptions;
}

} // namespace

ParamSubscriptions& ParamHandler::GetSubscriptions()
{
    return Subscriptions();
}

void ParamHandler::RegisterParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                         const QString& format, const QString& path, const QString& cmd)
{
    Subscriptions().RegisterParameterInfo(info, ids, format, path, cmd);
}

void ParamHandler::RegisterAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                         const QString& path, const QString& format)
{
    Subscriptions().RegisterAttributeInfo(info, ids, path, format);
}

void ParamHandler::RegisterBulkParameterInfo(const MessageInfo& info,
                                             const std::vector<ParameterIdentifier>& parameters)
{
    Subscriptions().RegisterBulkParameterInfo(info, parameters);
}

void ParamHandler::RemoveParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                       const QString& format, const QString& path, const QString& cmd)
{
    Subscriptions().RemoveParameterInfo(info, ids, format, path, cmd);
}

void ParamHandler::RemoveAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                       const QString& path, const QString& format)
{
    Subscriptions().RemoveAttributeInfo(info, ids, path, format);
}

void ParamHandler::RemoveBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& parameters)
{
    Subscriptions().RemoveBulkParameterInfo(info, parameters);
}

void ParamHandler::ClientDisconnected(std::string connectionId)
{
    Subscriptions().ClientDisconnected(connectionId);
    confirmations.ClientDisconnected(connectionId);
}

void ParamHandler::Reset()
{
    Subscriptions().Reset();
    confirmations.Reset();
}
