#include "messages/security_messages.h"

#include "messages/message_factory.h"
#include "util/json_text.h"

#include <sstream>

namespace Quenta {

namespace {
void PutIfSet(const Message& message, Json::Value& body, Param name)
{
    const std::string text = message.GetParamValue(name);
    if (!text.empty())
        body[Message::GetStringFromParam(name)] = text;
}

std::string Line(const Message& message, const MessageForwardInfo& header, bool request, const Json::Value& body)
{
    std::ostringstream out;
    MessageForwardInfo copy = header;
    copy.PutHeader(out, request, message.CommandName());
    out << CompactJson(body);
    return out.str();
}

// Takes each declared parameter whose member is a non-empty string; anything else is ignored.
bool ReadDeclared(Message& message, const std::string& line, const std::string& body, std::string& error)
{
    // The header reader answers nothing for a line whose parameters are not JSON.
    if (body.empty() && !line.empty()) {
        error = "Error while parsing json";
        return false;
    }
    Json::Value json;
    if (!message.ParseJson(body, json, error))
        return false;
    if (!json.isObject())
        return true;
    for (Param name : message.AllParameterNames()) {
        const Json::Value& member = json[Message::GetStringFromParam(name)];
        if (member.isString() && !member.asString().empty())
            message.SetParameter(name, member.asString().c_str());
    }
    return true;
}
} // namespace

Authenticate::Authenticate()
{
    DeclareParameters({PARAM_CODE, PARAM_ERROR}, true);
}

std::string Authenticate::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    PutIfSet(*this, body, PARAM_CODE);
    PutIfSet(*this, body, PARAM_ERROR);
    return Line(*this, header_, request, body);
}

bool Authenticate::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    return ReadDeclared(*this, line, PullBody(line), error);
}

QLINK_REGISTER_MESSAGE("authenticate", Authenticate);

StartTLS::StartTLS()
{
    DeclareParameters({PARAM_ERROR}, true);
}

std::string StartTLS::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    PutIfSet(*this, body, PARAM_ERROR);
    return Line(*this, header_, request, body);
}

bool StartTLS::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    return ReadDeclared(*this, line, PullBody(line), error);
}

QLINK_REGISTER_MESSAGE("starttls", StartTLS);

SetVerificationCode::SetVerificationCode()
{
    DeclareParameters({PARAM_CURRENT, PARAM_NEW, PARAM_ERROR}, true);
}

std::string SetVerificationCode::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    if (request) {
        PutIfSet(*this, body, PARAM_CURRENT);
        const std::string code = GetParamValue(PARAM_NEW);
        body["new"] = code.empty() ? Json::Value() : Json::Value(code);
    } else {
        PutIfSet(*this, body, PARAM_ERROR);
    }
    return Line(*this, header_, request, body);
}

bool SetVerificationCode::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    return ReadDeclared(*this, line, PullBody(line), error);
}

QLINK_REGISTER_MESSAGE("setverificationcode", SetVerificationCode);

} // namespace Quenta
