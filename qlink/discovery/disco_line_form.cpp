// The line form of "disco": what a proxy passes on and what the discovery service's readers and
// writers agree on.

#include "discovery/disco_messages.h"

#include "util/json_text.h"

#include <algorithm>
#include <sstream>
#include <vector>

namespace Quenta {

std::string Disco::ToNetworkFormat(bool request) const
{
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, CommandName());
    Json::Value body(Json::objectValue);
    if (request)
        body["params"] = Json::Value(Json::arrayValue);
    // The set parameters in enum order.
    std::vector<Param> names = GetParamEnums();
    std::sort(names.begin(), names.end());
    for (const Param name : names) {
        if (name == PARAM_NONE || !*GetStringFromParam(name))
            continue;
        const char* text = GetParameter(name);
        if (request) {
            if (name == PARAM_REPLYPORT)
                putUint(body, name, text);
            else
                body["params"].append(GetStringFromParam(name));
        } else if (name == PARAM_DEVICELISTTIME || name == PARAM_PORT) {
            putUint(body, name, text);
        } else if (name == PARAM_LOCATING) {
            putBool(body, name, text);
        } else {
            putString(body, name, text);
        }
    }
    out << CompactJson(body);
    return out.str();
}

bool Disco::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    if (!PullBody(line, text, error) || !ParseJson(text, body, error))
        return false;
    if (!body.isObject()) {
        error = kBodyNotObject;
        return false;
    }
    if (request) {
        const Json::Value& names = body["params"];
        if (!names.isArray())
            return false;
        for (const Json::Value& name : names) {
            if (!name.isString())
                continue;
            // Names outside this message's list are refused by SetParameter and so skipped.
            const Param parameter = GetParamFromString(name.asString());
            if (parameter != PARAM_NONE)
                SetParameter(parameter, "");
        }
        const Json::Value& replyPort = body["replyport"];
        std::string port;
        if (!replyPort.isNull() && JsonToText(replyPort, port))
            SetParameter(PARAM_REPLYPORT, port.c_str());
        return true;
    }
    for (auto it = body.begin(); it != body.end(); ++it) {
        const Param parameter = GetParamFromString(it.name());
        std::string value;
        if (parameter == PARAM_NONE || it->isArray() || it->isObject() || !JsonToText(*it, value))
            continue;
        SetParameter(parameter, value.c_str());
    }
    return true;
}

} // namespace Quenta
