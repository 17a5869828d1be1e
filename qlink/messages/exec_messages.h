#pragma once

#include "messages/message.h"

#include <string>

namespace Quenta {

// "exec": runs a named command on an object path of the receiver, with arguments; the reply
// carries a status and a result. Owned by one thread at a time.
class ExecCommand : public MessageOf<ExecCommand> {
public:
    ExecCommand();
    const char* CommandName() const override { return "exec"; }
    // {"command","path"} and, for a reply, "status" and "result" (a result text holding a JSON
    // object or array travels as that value); then "error", "requestid" and the arguments.
    std::string ToNetworkFormat(bool request) const override;
    // Takes the string members above ("status", "result" and "error" only from a reply) and
    // sorts "arguments" into named, ordered, text or JSON arguments.
    bool FromNetworkFormat(bool request, const std::string& line, std::string& error) override;
};

// "error": the answer a node gives to a line it cannot take, with the reason in "message".
// Owned by one thread at a time.
class ErrorReply : public MessageOf<ErrorReply> {
public:
    ErrorReply();
    const char* CommandName() const override { return "error"; }
};

// "getpresetinfo": asks for, or answers with, the path of the current preset and whether it has
// unsaved changes. Owned by one thread at a time.
class GetPreset : public MessageOf<GetPreset> {
public:
    GetPreset();
    const char* CommandName() const override { return "getpresetinfo"; }
};

// "cancelputfile": ends a file upload, with the reason in "error". Owned by one thread at a time.
class cancelPutFile : public MessageOf<cancelPutFile> {
public:
    cancelPutFile();
    const char* CommandName() const override { return "cancelputfile"; }
};

} // namespace Quenta
