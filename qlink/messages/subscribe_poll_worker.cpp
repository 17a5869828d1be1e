#include "messages/subscribe_poll_worker.h"

#include "messages/message_factory.h"
#include "util/json_text.h"
#include "util/json_writer.h"
#include "util/secret_mask.h"
#include "util/value_format.h"

#include <cstring>

namespace Quenta {

namespace {

// A list read whole from a reply can be an object; appending then keeps it as the first element
// instead of failing inside the JSON library.
void AppendTo(Json::Value& list, const Json::Value& element)
{
    if (!list.isNull() && !list.isArray()) {
        Json::Value array(Json::arrayValue);
        array.append(std::move(list));
        list = std::move(array);
    }
    list.append(element);
}

} // namespace

SubscribePollWorker::SubscribePollWorker()
{
    SetLogModuleName("PSUB");
}

SubscribePollWorker::~SubscribePollWorker() = default;

void SubscribePollWorker::AddTargets(const std::vector<std::string>& texts)
{
    for (const auto& text : texts)
        AppendTo(targets, Json::Value(text));
}

void SubscribePollWorker::AddTarget(const Json::Value& target)
{
    AppendTo(targets, target);
}

void SubscribePollWorker::AddReplyTarget(const Json::Value& target)
{
    AppendTo(replyTargets, target);
}

std::string SubscribePollWorker::ToNetworkFormat(bool request) const
{
    std::string out;
    MessageForwardInfo header = header_;
    header.PutHeader(out, request, CommandName());

    // The body is written into the line as compact JSON writes it (members in ascending order of
    // their names), without a tree made for it first: a poll goes out many times a second.
    const std::size_t open = out.size();
    out += '{';
    const auto member = [&](const char* name) {
        if (out.size() > open + 1)
            out += ',';
        AppendJsonString(out, name);
        out += ':';
    };
    if (const char* error = GetParameter(PARAM_ERROR)) {
        member("error");
        AppendJsonString(out, error);
    } else {
        if (const char* format = GetParameter(PARAM_FORMAT)) {
            member("format");
            AppendJsonString(out, format);
        }
        if (const char* name = GetParameter(PARAM_NAME)) {
            member("name");
            AppendJsonString(out, name);
        }
        const Json::Value* list = nullptr;
        if (std::strcmp(CommandName(), "subscribepoll") == 0) {
            if (replyTargets.isArray() && !replyTargets.empty())
                list = &replyTargets;
            else if (!targets.isNull())
                list = &targets;
        } else if (!targets.isNull() && !isReply_) {
            list = &targets;
        }
        if (list) {
            member("targets");
            AppendCompactJson(out, *list);
        }
    }
    if (out.size() == open + 1) {
        out.resize(open);
        return TrimSpaces(out);
    }
    out += '}';
    return out;
}

bool SubscribePollWorker::Refuse(const char* code, const std::string& label, const std::string& text,
                                 const std::string& body, std::string& error) const
{
    error = text;
    if (ShouldLog(Quenta::LogLevel::Error))
        LogAtLevelWithText(Quenta::LogLevel::Error, std::string(code) + " " + label + " " + text, LoggedLine(body));
    return false;
}

bool SubscribePollWorker::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    targets = Json::Value();
    replyTargets = Json::Value();
    const std::string command = CommandName();
    const std::string label = command + " " + (request ? "request" : "reply");
    const bool isSubscribePoll = command == "subscribepoll";
    const bool isPoll = command == "poll";

    std::string body;
    Json::Value object;
    if (!PullTree(line, body, object, error)) {
        if (error.empty())
            error = "JSON parse failed";
        return Refuse("QN5400E", label, error, body, error);
    }
    if (!object.isObject())
        return Refuse("QN5400E", label, kBodyNotObject, body, error);

    bool hasError = false;
    if (object.isMember("error")) {
        const Json::Value& member = object["error"];
        if (!member.isString())
            LogAtLevel(Quenta::LogLevel::Warning, "QN5401W " + label + " error param is not a string");
        std::string text;
        if (!JsonToText(member, text))
            return Refuse("QN5401E", label, "error param is not a string", body, error);
        if (text.empty())
            LogAtLevel(Quenta::LogLevel::Warning, "QN5402W " + label + " error param is an empty string");
        if (request)
            LogAtLevelWithText(Quenta::LogLevel::Warning, "QN5403W " + label + " should not contain an error param",
                               text);
        SetParameter(PARAM_ERROR, text.c_str());
        hasError = true;
    }

    if (object.isMember("name")) {
        const Json::Value& name = object["name"];
        if (!name.isString())
            return Refuse("QN5405E", label, "name is not a string", body, error);
        const std::string text = name.asString();
        if (text.empty())
            return Refuse("QN5406E", label, "name string is empty", body, error);
        SetParameter(PARAM_NAME, text.c_str());
    } else if ((isSubscribePoll && request) || (isPoll && !hasError)) {
        return Refuse("QN5404E", label, "required name parameter is missing", body, error);
    }

    std::string format = "variant";
    if (object.isMember("format")) {
        const Json::Value& member = object["format"];
        if (!member.isString())
            return Refuse("QN5408E", label, "format is not a string", body, error);
        const valueformat::Format known = valueformat::FromRequestName(member.asString());
        if (known == valueformat::Format::Invalid)
            return Refuse("QN5409E", label, "format value is unknown", body, error);
        format = valueformat::Name(known);
    }
    SetParameter(PARAM_FORMAT, format.c_str());

    if (!object.isMember("targets")) {
        if ((isSubscribePoll && request) || (isPoll && !request && !hasError))
            return Refuse("QN5410E", label, "required targets parameter is missing", body, error);
        return true;
    }
    Json::Value& member = object["targets"];
    // An array's elements are taken (an empty one leaves both lists null); anything else cannot
    // be appended, so it is kept whole. The parsed body is not read again: its list moves.
    const auto take = [&] {
        if (member.isArray()) {
            if (!member.empty()) {
                targets = member;
                replyTargets = std::move(member);
            }
        } else {
            targets = member;
            replyTargets = member;
        }
    };
    if (isSubscribePoll && request) {
        if (!member.isArray())
            return Refuse("QN5411E", label, "targets must be an arry", body, error);
        take();
    } else if (isSubscribePoll) {
        if (!member.isArray() && !member.isObject())
            return Refuse("QN5411E", label, "targets must be an arry or an object", body, error);
        take();
    } else if (isPoll && !request) {
        // An answer's values are read from the reply's list alone: no second copy of them.
        if (!member.isArray() || !member.empty())
            replyTargets = std::move(member);
    }
    return true;
}

SubscribePoll::SubscribePoll()
{
    DeclareParameters({PARAM_NAME, PARAM_FORMAT, PARAM_ERROR}, false);
}
SubscribePoll::~SubscribePoll() = default;
UnsubscribePoll::UnsubscribePoll()
{
    DeclareParameters({PARAM_NAME, PARAM_ERROR}, false);
}
UnsubscribePoll::~UnsubscribePoll() = default;
PollSubscription::PollSubscription()
{
    DeclareParameters({PARAM_NAME, PARAM_FORMAT, PARAM_ERROR}, false);
}
PollSubscription::~PollSubscription() = default;
QLINK_REGISTER_MESSAGE("subscribepoll", SubscribePoll);
QLINK_REGISTER_MESSAGE("unsubscribepoll", UnsubscribePoll);
QLINK_REGISTER_MESSAGE("poll", PollSubscription);

} // namespace Quenta
