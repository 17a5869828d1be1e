#include "messages/exec_messages.h"

#include "messages/message_factory.h"

namespace Quenta {

namespace {

void PutStringMember(const Message& message, Json::Value& body, Param name)
{
    if (const char* text = message.GetParameter(name))
        body[Message::GetStringFromParam(name)] = text;
}

void TakeStringMember(Message& message, const Json::Value& body, Param name)
{
    const Json::Value& member = body[Message::GetStringFromParam(name)];
    if (member.isString())
        message.SetParameter(name, member.asString().c_str());
}

} // namespace

// ---------------------------------------------------------------- exec

ExecCommand::ExecCommand()
{
    DeclareParameters({PARAM_PATH, PARAM_COMMAND, PARAM_RESULT, PARAM_STATUS, PARAM_NAME, PARAM_REQUESTID, PARAM_ERROR},
                      false);
}

std::string ExecCommand::ToNetworkFormat(bool request) const
{
    Json::Value body(Json::objectValue);
    PutStringMember(*this, body, PARAM_COMMAND);
    PutStringMember(*this, body, PARAM_PATH);
    if (!request) {
        PutStringMember(*this, body, PARAM_STATUS);
        Json::Value result;
        GetJsonParameter(result, PARAM_RESULT);
        if (result.isObject() || result.isArray())
            body["result"] = result;
        else
            PutStringMember(*this, body, PARAM_RESULT);
    }
    PutStringMember(*this, body, PARAM_ERROR);
    PutStringMember(*this, body, PARAM_REQUESTID);
    ToNetworkParms(body);
    return LineWithBody(request, body);
}

bool ExecCommand::FromNetworkFormat(bool request, const std::string& line, std::string& error)
{
    Json::Value body;
    if (!ReadObjectBody(line, body, error))
        return false;
    TakeStringMember(*this, body, PARAM_COMMAND);
    TakeStringMember(*this, body, PARAM_PATH);
    TakeStringMember(*this, body, PARAM_REQUESTID);
    if (!request) {
        TakeStringMember(*this, body, PARAM_STATUS);
        const Json::Value& result = body["result"];
        if (result.isObject() || result.isArray())
            SetJsonParameter(PARAM_RESULT, result);
        else
            TakeStringMember(*this, body, PARAM_RESULT);
        // An answer that failed as a whole says so only here.
        TakeStringMember(*this, body, PARAM_ERROR);
    }
    // Array elements that are themselves structured are left out; the line is still taken.
    FromNetworkParms(body["arguments"]);
    return true;
}

QLINK_REGISTER_MESSAGE("exec", ExecCommand);

// ---------------------------------------------------------------- error

ErrorReply::ErrorReply()
{
    DeclareParameters({PARAM_MESSAGE}, false);
}

QLINK_REGISTER_MESSAGE("error", ErrorReply);

// ---------------------------------------------------------------- getpresetinfo

GetPreset::GetPreset()
{
    DeclareParameters({PARAM_PATH, PARAM_ISDIRTY, PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("getpresetinfo", GetPreset);

// ---------------------------------------------------------------- cancelputfile

cancelPutFile::cancelPutFile()
{
    DeclareParameters({PARAM_ERROR}, false);
}

QLINK_REGISTER_MESSAGE("cancelputfile", cancelPutFile);

} // namespace Quenta
