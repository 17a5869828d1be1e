#include "messages/event_messages.h"

#include "messages/message_factory.h"

namespace Quenta {

EventCommand::EventCommand()
{
    DeclareParameters({PARAM_PATH, PARAM_VALUE, PARAM_ERROR}, false);
}

std::string EventCommand::ToNetworkFormat(bool request) const
{
    const char* path = GetParameter(PARAM_PATH);
    if (request && !path)
        return std::string();
    Json::Value body(Json::objectValue);
    if (path)
        body["path"] = path;
    if (const char* value = GetParameter(PARAM_VALUE))
        body["value"] = value;
    if (request)
        ToNetworkParms(body);
    return LineWithBody(request, body);
}

bool EventCommand::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    if (!PullBody(line, text, error) || !ParseJson(text, body, error))
        return false;
    // Only an object carries members; anything else reads as a body without them.
    if (!body.isObject())
        body = Json::Value(Json::objectValue);
    const Json::Value& path = body["path"];
    if (path.isString() && !path.asString().empty()) {
        SetParameter(PARAM_PATH, path.asCString());
    } else if (request) {
        error = kNameRequired;
        return false;
    }
    const Json::Value& value = body["value"];
    if (value.isString() && !value.asString().empty())
        SetParameter(PARAM_VALUE, value.asCString());
    const Json::Value& failure = body["error"];
    if (failure.isString())
        SetParameter(PARAM_ERROR, failure.asCString());
    FromNetworkParms(body["arguments"]);
    return true;
}

SubscribeEvent::SubscribeEvent()
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}

UnsubscribeEvent::UnsubscribeEvent()
{
    DeclareParameters({PARAM_PATH, PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("event", EventCommand);
QLINK_REGISTER_MESSAGE("subscribeevent", SubscribeEvent);
QLINK_REGISTER_MESSAGE("unsubscribeevent", UnsubscribeEvent);

} // namespace Quenta
