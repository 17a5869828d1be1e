#include "messages/discovery_messages.h"

#include "messages/deviceidentity.h"
#include "messages/message_factory.h"
#include "util/json_text.h"

#include <limits>
#include <sstream>

namespace Quenta {

namespace {
// A parameter is set when it holds a text that is neither empty nor its own wire name.
bool IsSet(const Message& message, Param name, std::string& text)
{
    text = message.GetParamValue(name);
    return !text.empty();
}

void PutText(const Message& message, Json::Value& body, Param name)
{
    std::string text;
    if (IsSet(message, name, text))
        body[Message::GetStringFromParam(name)] = text;
}

// A port: optional sign and decimal digits up to 65535; a minus negates modulo 65536.
void PutPort(const Message& message, Json::Value& body)
{
    std::string text;
    if (!IsSet(message, PARAM_PORT, text))
        return;
    const bool negative = text[0] == '-';
    const std::string digits = (text[0] == '-' || text[0] == '+') ? text.substr(1) : text;
    uint64_t value = 0;
    if (digits.empty() || digits[0] == '-' || digits[0] == '+' || !ParseWholeUInt64(digits, value) || value > 65535)
        return;
    const auto port = static_cast<uint16_t>(negative ? (65536 - value) % 65536 : value);
    body["port"] = Json::Value(static_cast<Json::UInt>(port));
}

void PutTimeout(const Message& message, Json::Value& body)
{
    std::string text;
    int64_t value = 0;
    if (!IsSet(message, PARAM_TIMEOUT, text) || !ParseWholeInt64(text, value))
        return;
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
        return;
    body["timeout"] = Json::Value(static_cast<Json::Int>(value));
}

void TakeText(Message& message, const Json::Value& body, Param name)
{
    const Json::Value& member = body[Message::GetStringFromParam(name)];
    if (member.isString() && !member.asString().empty())
        message.SetParameter(name, member.asString().c_str());
}

void TakeNumber(Message& message, const Json::Value& body, Param name)
{
    const Json::Value& member = body[Message::GetStringFromParam(name)];
    if ((member.type() == Json::intValue || member.type() == Json::uintValue) && member.isInt64())
        message.SetParameter(name, std::to_string(member.asInt64()).c_str());
    else if (member.isString() && !member.asString().empty())
        message.SetParameter(name, member.asString().c_str());
}

std::string Line(const Message& message, const MessageForwardInfo& header, bool request, const Json::Value& body)
{
    std::ostringstream out;
    MessageForwardInfo copy = header;
    copy.PutHeader(out, request, message.CommandName());
    out << CompactJson(body);
    return out.str();
}

// The body of a received line; false when its JSON does not parse. A body that is not an
// object carries no members.
bool ReadBody(Message& message, const std::string& line, const std::string& body, Json::Value& out, std::string& error)
{
    // The header reader answers nothing for a line whose parameters are not JSON.
    if (body.empty() && !line.empty()) {
        error = "Error while parsing json";
        return false;
    }
    if (!message.ParseJson(body, out, error))
        return false;
    if (!out.isObject())
        out = Json::Value(Json::objectValue);
    return true;
}
} // namespace

// ---------------------------------------------------------------- senddisco

SendDiscoMsg::SendDiscoMsg()
{
    DeclareParameters({PARAM_SERVICE}, true);
}

std::string SendDiscoMsg::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    const char* service = GetParameter(PARAM_SERVICE);
    if (service && *service && std::string(service).compare(0, 7, "service") != 0)
        body["service"] = service;
    return Line(*this, header_, request, body);
}

bool SendDiscoMsg::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    Json::Value body;
    if (!ReadBody(*this, line, PullBody(line), body, error))
        return false;
    TakeText(*this, body, PARAM_SERVICE);
    return true;
}

QLINK_REGISTER_MESSAGE("senddisco", SendDiscoMsg);

// ---------------------------------------------------------------- identify

Identify::Identify()
{
    DeclareParameters({PARAM_GUID, PARAM_MAC, PARAM_NAME, PARAM_IP, PARAM_PORT}, true);
}

std::string Identify::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    for (Param name : {PARAM_GUID, PARAM_MAC, PARAM_NAME, PARAM_IP})
        PutText(*this, body, name);
    PutPort(*this, body);
    return Line(*this, header_, request, body);
}

bool Identify::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    Json::Value body;
    if (!ReadBody(*this, line, PullBody(line), body, error))
        return false;
    for (Param name : {PARAM_GUID, PARAM_MAC, PARAM_NAME, PARAM_IP})
        TakeText(*this, body, name);
    TakeNumber(*this, body, PARAM_PORT);
    return true;
}

void Identify::FillIdentity(const DeviceIdentity& identity, bool reply)
{
    SetIsReply(reply);
    SetParameter(PARAM_GUID, identity.guid.c_str());
    SetParameter(PARAM_MAC, identity.mac.c_str());
    SetParameter(PARAM_NAME, identity.name.c_str());
    SetParameter(PARAM_IP, identity.address.to_string().c_str());
    SetParameter(PARAM_PORT, std::to_string(identity.port).c_str());
}

QLINK_REGISTER_MESSAGE("identify", Identify);

// ---------------------------------------------------------------- locate

Locate::Locate()
{
    DeclareParameters({PARAM_GUID, PARAM_MAC, PARAM_NAME, PARAM_TIMEOUT, PARAM_IP, PARAM_PORT}, true);
}

std::string Locate::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    for (Param name : {PARAM_GUID, PARAM_MAC, PARAM_NAME, PARAM_IP})
        PutText(*this, body, name);
    PutTimeout(*this, body);
    PutPort(*this, body);
    return Line(*this, header_, request, body);
}

bool Locate::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    Json::Value body;
    if (!ReadBody(*this, line, PullBody(line), body, error))
        return false;
    for (Param name : {PARAM_GUID, PARAM_MAC, PARAM_NAME, PARAM_IP})
        TakeText(*this, body, name);
    TakeNumber(*this, body, PARAM_TIMEOUT);
    TakeNumber(*this, body, PARAM_PORT);
    return true;
}

void Locate::FillLocate(const LocateInfo& info, bool reply)
{
    SetIsReply(reply);
    SetParameter(PARAM_GUID, info.guid.c_str());
    SetParameter(PARAM_MAC, info.mac.c_str());
    SetParameter(PARAM_NAME, info.name.c_str());
    if (!info.timeout.empty())
        SetParameter(PARAM_TIMEOUT, info.timeout.c_str());
}

QLINK_REGISTER_MESSAGE("locate", Locate);

// ---------------------------------------------------------------- list

ListDiscovered::ListDiscovered()
{
    DeclareParameters({PARAM_COMMAND}, true);
}

std::string ListDiscovered::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    const char* command = GetParameter(PARAM_COMMAND);
    body["command"] = command ? command : "";
    return Line(*this, header_, request, body);
}

bool ListDiscovered::FromNetworkFormat(bool, const std::string& line, std::string& error)
{
    Json::Value body;
    if (!ReadBody(*this, line, PullBody(line), body, error))
        return false;
    TakeText(*this, body, PARAM_COMMAND);
    return true;
}

// Received "list" lines belong to the list-command router's own class; this one is only sent.

} // namespace Quenta
