// The subscription bookkeeping behind SUBSCRIBE_PARAMETER(S) and UNSUBSCRIBE_PARAMETER(S): the
// request side (parsing, no reply) is in param_handler.cpp; the per-connection push subjects, their
// registration with the subscription engine, and the clean-up at disconnection and reset come with
// the subscription change, which replaces the bodies below. Until then a subscription request is
// parsed and logged, and nothing is followed.
#include "handlers/param_handler.h"

#include "handlers/param_handler_support.h"

using namespace ParamHandlerSupport;

namespace {

void NotFollowed(const char* function, const QString& what)
{
    Debug(function, "Parameter subscriptions are not available yet: " + what);
}

} // namespace

void ParamHandler::RegisterParameterInfo(const MessageInfo&, const handler_utils::DeviceIdPair& ids, const QString&,
                                         const QString& path, const QString&)
{
    NotFollowed("ParamHandler::RegisterParameterInfo", handler_utils::MakeParameterKey(ids.first, path));
}

void ParamHandler::RegisterAttributeInfo(const MessageInfo&, const handler_utils::DeviceIdPair&, const QString&,
                                         const QString&)
{}

void ParamHandler::RegisterBulkParameterInfo(const MessageInfo&, const std::vector<ParameterIdentifier>& parameters)
{
    NotFollowed("ParamHandler::RegisterBulkParameterInfo", QString::number(parameters.size()) + " parameters");
}

void ParamHandler::RemoveParameterInfo(const MessageInfo&, const handler_utils::DeviceIdPair&, const QString&,
                                       const QString&, const QString&)
{}

void ParamHandler::RemoveAttributeInfo(const MessageInfo&, const handler_utils::DeviceIdPair&, const QString&,
                                       const QString&)
{}

void ParamHandler::RemoveBulkParameterInfo(const MessageInfo&, const std::vector<ParameterIdentifier>&) {}

void ParamHandler::ClientDisconnected(std::string) {}

void ParamHandler::Reset() {}
