#include "messages/message.h"

#include "util/json_text.h"

#include <algorithm>
#include <sstream>
#include <string_view>

namespace Quenta {

Message::Message() = default;

Message::~Message() = default;

std::string Message::GetParamValue(Param name) const
{
    const char* text = GetParameter(name);
    if (!text)
        return std::string();
    std::string value(text);
    if (value == GetStringFromParam(name))
        return std::string();
    return value;
}

std::vector<Param> Message::AllParameterNames() const
{
    return acceptedParams_;
}

bool Message::IsValidParameterName(Param name) const
{
    return std::find(acceptedParams_.begin(), acceptedParams_.end(), name) != acceptedParams_.end();
}

bool Message::ParseJson(const std::string& body, Json::Value& value, std::string& error)
{
    const size_t start = body.find_first_of("{[");
    if (body.empty() || start == std::string::npos) {
        value = Json::Value(Json::objectValue);
        return true;
    }
    // Most bodies are plain JSON, read without the reader's streams (the same tree); the rest go
    // to the reader as before.
    if (ParsePlainJson(std::string_view(body).substr(start), value))
        return true;
    error = "Error while parsing json";
    return false;
}

std::string Message::Build(MessageForwardInfo& header, bool request)
{
    std::ostringstream out;
    header.PutMessageForwardHeader(out);
    out << ToNetworkFormat(request) << '\n';
    return out.str();
}

std::string Message::Build(bool request)
{
    std::string line = ToNetworkFormat(request);
    line += '\n';
    return line;
}

bool Message::SetParameter(Param name, const char* text)
{
    if (!IsValidParameterName(name))
        return false;
    if (!text) {
        params_.Erase(name);
        return true;
    }
    params_.Set(MessageParameter(name, text));
    return true;
}

bool Message::SetJsonParameter(Param name, const Json::Value& value)
{
    if (!IsValidParameterName(name))
        return false;
    if (value.isNull()) {
        params_.Erase(name);
        return true;
    }
    params_.Set(MessageParameter(name, value));
    return true;
}

void Message::SetParameterDirect(Param name, const char* text)
{
    params_.Set(MessageParameter(name, text));
}

size_t Message::ParameterCount() const
{
    return params_.size();
}

const char* Message::GetParameter(Param name) const
{
    const MessageParameter* parameter = params_.Find(name);
    return parameter ? parameter->ParameterValue(0) : nullptr;
}

std::vector<MessageParameter> Message::GetParameters() const
{
    std::vector<MessageParameter> out;
    for (Param name : acceptedParams_) {
        const char* text = GetParameter(name);
        if (text)
            out.emplace_back(name, std::string(text));
    }
    return out;
}

std::vector<Param> Message::GetParamEnums() const
{
    std::vector<Param> out;
    for (Param name : acceptedParams_)
        if (GetParameter(name))
            out.push_back(name);
    return out;
}

std::string Message::ToNetworkFormat(bool request) const
{
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutMessageForwardHeader(out);
    out << ToJson(request);
    return out.str();
}

bool Message::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    return FromJson(request, line, error);
}

bool Message::FromReceivedLine(bool request, MessageForwardInfo& header, const std::string& line, std::string& error)
{
    received_ = &line;
    receivedHeader_ = &header;
    const bool read = FromNetworkFormat(request, line, error);
    received_ = nullptr;
    receivedHeader_ = nullptr;
    return read;
}

std::string Message::ToJson(bool request) const
{
    std::string out;
    if (!request)
        out += '@';
    out += CommandName();
    const std::vector<MessageParameter> parameters = GetParameters();
    if (parameters.empty())
        return out;
    Json::Value object(Json::objectValue);
    for (const auto& parameter : parameters)
        object[GetStringFromParam(parameter.ParameterName())] = parameter.ParameterValue(0);
    const std::string text = CompactJson(object);
    if (text != "{}") {
        out += ' ';
        out += text;
    }
    return out;
}

bool Message::FromJson(bool, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    if (!PullTree(line, text, body, error))
        return false;
    if (!body.isObject()) {
        error = kBodyNotObject;
        return false;
    }
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!JsonToText(*it, text))
            continue; // arrays and objects have no text form
        SetParameter(GetParamFromString(it.name()), text.c_str());
    }
    return true;
}

std::string Message::PullBody(const std::string& line) const
{
    if (const MessageForwardInfo* read = ReceivedHeader(line))
        return read->BodyText();
    MessageForwardInfo header = header_;
    return header.PullHeader(line);
}

bool Message::PullBody(const std::string& line, std::string& body, std::string& error) const
{
    // The socket refuses a line whose header or JSON it cannot read: one it handed on has both.
    if (const MessageForwardInfo* read = ReceivedHeader(line)) {
        body = read->BodyText();
        return true;
    }
    MessageForwardInfo header = header_;
    body = header.PullHeader(line);
    if (line.empty() || !body.empty())
        return true;
    error = header.ParseFailedOnJson() ? "Error while parsing json" : kInvalidLine;
    return false;
}

std::string Message::LineWithBody(bool request, const Json::Value& body, const char* word) const
{
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, word ? word : CommandName());
    out << CompactJson(body);
    return out.str();
}

bool Message::PullTree(const std::string& line, std::string& body, Json::Value& tree, std::string& error)
{
    if (!PullBody(line, body, error))
        return false;
    // The tree the socket's header holds is the one ParseJson would read from the body: the
    // parameter text is what follows the command word, and it starts with the value.
    MessageForwardInfo* read = ReceivedHeader(line);
    const std::string* params = read ? &read->GetParamsText() : nullptr;
    if (params && !params->empty() && (params->front() == '{' || params->front() == '[')) {
        tree = std::move(read->GetRoot());
        // The tree is taken once: a reader that asks again reads the text afresh.
        received_ = nullptr;
        receivedHeader_ = nullptr;
        return true;
    }
    return ParseJson(body, tree, error);
}

bool Message::ReadObjectBody(const std::string& line, Json::Value& body, std::string& error)
{
    std::string text;
    Json::Value parsed;
    if (!PullTree(line, text, parsed, error))
        return false;
    if (!parsed.isObject()) {
        error = kBodyNotObject;
        return false;
    }
    body = std::move(parsed);
    return true;
}

bool Message::GetIsError(std::string& error) const
{
    const char* text = GetParameter(PARAM_ERROR);
    if (!text)
        return false;
    error = text;
    return true;
}

void Message::GetJsonParameter(Json::Value& out, Param name) const
{
    const MessageParameter* parameter = params_.Find(name);
    if (!parameter) {
        out = Json::Value();
        return;
    }
    parameter->ParameterJsonValue(out, 0);
}

bool Message::AddParameter(const char* name, const char* value)
{
    if (!name || !value || !orderedArgs_.empty())
        return false;
    namedArgs_[name] = value;
    return true;
}

bool Message::AddParameter(const char* value)
{
    if (!value || !namedArgs_.empty())
        return false;
    orderedArgs_.emplace_back(value);
    return true;
}

void Message::SetParms(const std::string& text)
{
    Json::Value parsed;
    if (!text.empty() && ParseJsonText(text.data(), text.data() + text.size(), parsed))
        argJson_ = std::move(parsed);
    else
        argText_ = text;
}

void Message::SetParms(const std::map<std::string, std::string>& named)
{
    namedArgs_ = named;
}

void Message::SetParms(const std::vector<std::string>& ordered)
{
    orderedArgs_ = ordered;
}

const char* Message::GetStringFromParam(Param name)
{
    return ParamWireName(name);
}

Param Message::GetParamFromString(const std::string& text)
{
    const auto& table = WireNameToParam();
    const auto it = table.find(AsciiLower(text));
    return it == table.end() ? PARAM_NONE : it->second;
}

void Message::putBool(Json::Value& object, Param name, const char* text) const
{
    if (!text) {
        object[GetStringFromParam(name)] = Json::Value();
        return;
    }
    object[GetStringFromParam(name)] = AsciiLower(text) == "true";
}

void Message::putInt(Json::Value& object, Param name, const char* text) const
{
    Json::Value& member = object[GetStringFromParam(name)];
    if (!text || !*text) {
        member = Json::Value();
        return;
    }
    int64_t value = 0;
    if (ParseWholeInt64(text, value))
        member = Json::Value(static_cast<Json::Int64>(value));
    else
        member = Json::Value(text);
}

void Message::putUint(Json::Value& object, Param name, const char* text) const
{
    Json::Value& member = object[GetStringFromParam(name)];
    if (!text || !*text) {
        member = Json::Value();
        return;
    }
    uint64_t value = 0;
    if (ParseWholeUInt64(text, value))
        member = Json::Value(static_cast<Json::UInt64>(value));
    else
        member = Json::Value(text);
}

void Message::putString(Json::Value& object, Param name, const char* text) const
{
    object[GetStringFromParam(name)] = text ? Json::Value(text) : Json::Value();
}

void Message::putNul(Json::Value& object, Param name) const
{
    object[GetStringFromParam(name)] = Json::Value();
}

int32_t Message::stoi(const char* text) const
{
    return TextToInt32(text);
}

double Message::stod(const char* text) const
{
    return TextToDouble(text);
}

void Message::DeclareParameters(std::initializer_list<Param> names, bool withPlaceholders)
{
    acceptedParams_.assign(names.begin(), names.end());
    if (withPlaceholders)
        for (Param name : acceptedParams_)
            SetParameter(name, GetStringFromParam(name));
}

void Message::ToNetworkParms(Json::Value& object) const
{
    if (!namedArgs_.empty()) {
        Json::Value named(Json::objectValue);
        for (const auto& [name, value] : namedArgs_)
            named[name] = value;
        object["arguments"] = std::move(named);
    } else if (!orderedArgs_.empty()) {
        Json::Value ordered(Json::arrayValue);
        for (const auto& value : orderedArgs_)
            ordered.append(value);
        object["arguments"] = std::move(ordered);
    } else if (!argText_.empty()) {
        object["arguments"] = argText_;
    } else if (!argJson_.isNull()) {
        object["arguments"] = argJson_;
    }
}

bool Message::FromNetworkParms(const Json::Value& arguments)
{
    std::string text;
    if (arguments.isNull())
        return true;
    if (arguments.isArray()) {
        bool allRead = true;
        for (const auto& element : arguments) {
            if (JsonToText(element, text))
                orderedArgs_.push_back(text);
            else
                allRead = false;
        }
        return allRead;
    }
    if (arguments.isObject()) {
        if (arguments.empty())
            return true;
        for (auto it = arguments.begin(); it != arguments.end(); ++it) {
            if (it->isArray() || it->isObject()) {
                argJson_ = arguments;
                namedArgs_.clear();
                return true;
            }
            JsonToText(*it, text);
            namedArgs_[it.name()] = text;
        }
        return true;
    }
    JsonToText(arguments, text);
    argText_ = text;
    return true;
}

} // namespace Quenta
