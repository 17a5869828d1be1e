#include "messages/log_messages.h"

#include "messages/message_factory.h"
#include "util/json_text.h"

#include <sstream>

namespace Quenta {

namespace {

struct RowMember {
    Param param;
    const char* missing;
    const char* wrongType;
};

constexpr RowMember kRowMembers[] = {
    {PARAM_SEQNO, "Seqno is required.", "Seqno must be a number or a string."},
    {PARAM_TIME, "Time is required.", "Time must be a number or a string."},
    {PARAM_PRIORITY, "Priority is required.", "Priority must be a number or a string."},
    {PARAM_CATEGORY, "Category is required.", "Category must be a number or a string."},
    {PARAM_EVENT, "Event is required.", "Event must be a number or a string."},
};

} // namespace

LogRow::LogRow()
{
    DeclareParameters({PARAM_ERROR, PARAM_SEQNO, PARAM_TIME, PARAM_PRIORITY, PARAM_CATEGORY, PARAM_EVENT}, false);
}

std::string LogRow::ToNetworkFormat(bool request) const
{
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, CommandName());
    Json::Value body(Json::objectValue);
    if (request) {
        for (const auto& member : kRowMembers) {
            const char* text = GetParameter(member.param);
            if (!text)
                return std::string();
            body[GetStringFromParam(member.param)] = text;
        }
    }
    out << CompactJson(body);
    return out.str();
}

bool LogRow::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    std::string text;
    Json::Value body;
    if (!PullBody(line, text, error) || !ParseJson(text, body, error))
        return false;
    if (!request)
        return true;
    if (!body.isObject()) {
        error = kBodyNotObject;
        return false;
    }
    for (const auto& member : kRowMembers) {
        const Json::Value& value = body[GetStringFromParam(member.param)];
        if (value.isNull()) {
            error = member.missing;
            return false;
        }
        if (!JsonToText(value, text)) {
            error = member.wrongType;
            return false;
        }
        SetParameter(member.param, text.c_str());
    }
    return true;
}

SubLog::SubLog()
{
    DeclareParameters({PARAM_ERROR, PARAM_MARK, PARAM_PRIORITY}, false);
}

std::string SubLog::ToNetworkFormat(bool request) const
{
    std::ostringstream out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, CommandName());
    Json::Value body(Json::objectValue);
    for (Param name : acceptedParams_) {
        const char* text = GetParameter(name);
        if (!text || !*text)
            continue;
        if (name == PARAM_MARK || name == PARAM_PRIORITY)
            putInt(body, name, text);
        else
            putString(body, name, text);
    }
    out << CompactJson(body);
    return out.str();
}

UnsubLog::UnsubLog()
{
    DeclareParameters({PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("log", LogRow);
QLINK_REGISTER_MESSAGE("sublog", SubLog);
QLINK_REGISTER_MESSAGE("unsublog", UnsubLog);

} // namespace Quenta
