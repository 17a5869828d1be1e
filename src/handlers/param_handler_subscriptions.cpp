// The subscription bookkeeping behind SUBSCRIBE_PARAMETER(S) and UNSUBSCRIBE_PARAMETER(S): the
// request side (parsing, no reply) is in param_handler.cpp; the push subjects per subscription key,
// their registration with the subscription engine and the clean-up at disconnection and reset are
// ParamSubscriptions, one for the handler's one instance.
#include "handlers/param_handler.h"

#include "handlers/paramsubscriptions.h"

#include "controlapiserver.h"
#include "parameters/parametersourceregistry.h"
#include "parameters/parametersubscriptionengine.h"

namespace {

// The one instance is a function-local static, built on the first call; concurrent first callers
// wait until that one construction is done. Registration and removal therefore always meet in the
// same bookkeeping.
ParamSubscriptions& Subscriptions()
{
    // These getters run once, at construction; what they would return later is not asked for
    // again.
    static ParamSubscriptions subscriptions(
        ParameterSourceRegistry::GetInstance(), ControlApiServer::GetInstance().GetClientManager(),
        ParameterSubscriptionEngine::GetInstance(), ControlApiServer::GetInstance().GetModelInterface());
    return subscriptions;
}

} // namespace

// Returns the same object the forwarding methods below use, so changes through the reference are
// seen by them.
ParamSubscriptions& ParamHandler::GetSubscriptions()
{
    return Subscriptions();
}

void ParamHandler::RegisterParameterInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                         const QString& format, const QString& path, const QString& cmd)
{
    Subscriptions().RegisterParameterInfo(info, ids, format, path, cmd);
}

// Takes path before format, the reverse of RegisterParameterInfo; both are QString, so swapped
// arguments would still compile.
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

// The same order as RegisterAttributeInfo, path first, unlike RemoveParameterInfo.
void ParamHandler::RemoveAttributeInfo(const MessageInfo& info, const handler_utils::DeviceIdPair& ids,
                                       const QString& path, const QString& format)
{
    Subscriptions().RemoveAttributeInfo(info, ids, path, format);
}

void ParamHandler::RemoveBulkParameterInfo(const MessageInfo& info, const std::vector<ParameterIdentifier>& parameters)
{
    Subscriptions().RemoveBulkParameterInfo(info, parameters);
}

// The id is a copy of its own, so it stays valid through the clean-up whatever happens to the
// caller's string.
void ParamHandler::ClientDisconnected(std::string connectionId)
{
    Subscriptions().ClientDisconnected(connectionId);
}

// The instance itself stays and serves later registrations; if nothing has used it yet, this call
// builds it.
void ParamHandler::Reset()
{
    Subscriptions().Reset();
}
