#include "messages/list_messages.h"

#include "messages/message_factory.h"
#include "util/json_text.h"

#include <sstream>

namespace Quenta {

namespace {

constexpr const char* kMissingName = "Missing list command name.";

// The "command" member as a non-empty string, else the error.
bool ReadListName(const Json::Value& body, std::string& name, std::string& error, const char* missing)
{
    const Json::Value& command = body["command"];
    if (!command.isString() || command.asString().empty()) {
        error = missing;
        return false;
    }
    name = command.asString();
    return true;
}

} // namespace

// ---------------------------------------------------------------- list

ListCommand::ListCommand()
{
    DeclareParameters({PARAM_COMMAND, PARAM_ERROR}, false);
}

std::string ListCommand::ToNetworkFormat(bool request) const
{
    if (parameterText.empty())
        return Message::ToNetworkFormat(request);
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, CommandName());
    out << parameterText;
    return out.str();
}

bool ListCommand::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    Json::Value body;
    std::string name;
    if (!ReadObjectBody(line, body, error) || !ReadListName(body, name, error, kMissingName))
        return false;
    SetParameter(PARAM_COMMAND, name.c_str());
    if (body["error"].isString())
        SetParameter(PARAM_ERROR, body["error"].asString().c_str());
    parameterText = CompactJson(body);
    return true;
}

QLINK_REGISTER_MESSAGE("list", ListCommand);

// ---------------------------------------------------------------- discovered

ListCommandDiscovered::ListCommandDiscovered()
{
    DeclareParameters({PARAM_COMMAND,
                       PARAM_CLASSNAME,
                       PARAM_CONTAINER,
                       PARAM_DESCRIPTORVERSION,
                       PARAM_DEVICESTATE,
                       PARAM_DHCP,
                       PARAM_ERROR,
                       PARAM_FAMILY,
                       PARAM_FINGERPRINT,
                       PARAM_GATEWAY,
                       PARAM_GUID,
                       PARAM_INCLUSIONS,
                       PARAM_IP,
                       PARAM_LABEL,
                       PARAM_LOCATING,
                       PARAM_LOCATION,
                       PARAM_MAC,
                       PARAM_MANUFACTURER,
                       PARAM_MODEL,
                       PARAM_MODE,
                       PARAM_NAME,
                       PARAM_PORT,
                       PARAM_PROTOCOLVERSION,
                       PARAM_REPLYPORT,
                       PARAM_SERIALNUMBER,
                       PARAM_SUBNETMASK,
                       PARAM_VERSION},
                      false);
}

std::string ListCommandDiscovered::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    body["command"] = "discovered";
    Json::Value list(Json::arrayValue);
    for (const auto& endpoint : endpoints) {
        Json::Value member(Json::objectValue);
        for (const MessageParameter& parameter : endpoint) {
            if (parameter.ParameterName() == PARAM_PORT)
                putUint(member, PARAM_PORT, parameter.ParameterValue(0));
            else
                putString(member, parameter.ParameterName(), parameter.ParameterValue(0));
        }
        list.append(std::move(member));
    }
    body["endpoints"] = std::move(list);
    return LineWithBody(request, body, "list");
}

bool ListCommandDiscovered::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    Json::Value body;
    std::string name;
    if (!ReadObjectBody(line, body, error) || !ReadListName(body, name, error, kMissingName))
        return false;
    SetParameter(PARAM_COMMAND, name.c_str());
    if (request)
        return true;
    const Json::Value& list = body["endpoints"];
    if (!list.isArray()) {
        error = "endpoints is not array";
        return false;
    }
    if (list.size() > kMaxEndpoints) {
        error = "endpoints has too many entries";
        return false;
    }
    for (const Json::Value& element : list) {
        std::map<Param, std::string> members;
        if (element.isObject()) {
            for (auto it = element.begin(); it != element.end(); ++it) {
                const Param param = GetParamFromString(it.name());
                std::string text;
                if (IsValidParameterName(param) && JsonToText(*it, text))
                    members[param] = std::move(text);
            }
        }
        std::vector<MessageParameter> endpoint;
        for (Param param : acceptedParams_)
            if (const auto found = members.find(param); found != members.end())
                endpoint.emplace_back(param, found->second);
        endpoints.push_back(std::move(endpoint));
    }
    return true;
}

// ---------------------------------------------------------------- publishers

ListPublishers::ListPublishers()
{
    DeclareParameters({PARAM_COMMAND, PARAM_PATH, PARAM_FORMAT, PARAM_ERROR}, false);
}

void ListPublishers::AddPublisher(const char* path, const char* format)
{
    if (!path)
        return;
    publishers[path].emplace_back(format && *format ? format : "variant");
}

std::string ListPublishers::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    body["command"] = "publishers";
    for (const auto& [path, formats] : publishers) {
        if (formats.empty()) {
            body[path] = "variant";
        } else if (formats.size() == 1) {
            body[path] = formats.front();
        } else {
            Json::Value list(Json::arrayValue);
            for (const auto& format : formats)
                list.append(format);
            body[path] = std::move(list);
        }
    }
    return LineWithBody(request, body);
}

bool ListPublishers::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    static constexpr const char* kNotPublishers = "Missing list command name: publishers";
    Json::Value body;
    if (!ReadObjectBody(line, body, error))
        return false;
    if (!body["command"].isString() || body["command"].asString() != "publishers") {
        error = kNotPublishers;
        return false;
    }
    if (body.size() > kMaxPaths + 1) {
        error = "publishers has too many paths";
        return false;
    }
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.name() == "command" || it->isObject())
            continue;
        std::vector<std::string> formats;
        std::string text;
        if (it->isArray()) {
            for (const Json::Value& element : *it)
                if (JsonToText(element, text))
                    formats.push_back(text);
        } else if (it->isNull()) {
            formats.emplace_back("variant");
        } else if (JsonToText(*it, text)) {
            formats.push_back(text);
        }
        publishers[it.name()] = std::move(formats);
    }
    return true;
}

} // namespace Quenta
