#pragma once

#include "fileinfo.h"

#include "controlapi/messagehandler.h"

#include <QString>

class ClientManager;
class SubjectInfo;

// Reply pieces every part of the file topic writes the same way; free functions, no state, any
// thread that owns the response.
namespace FileCommandReply {

// False, with 500 and a logged error, when the partner is missing.
bool RequirePartner(bool present, const char* partnerName, const QString& command, HandlerResponse& response);
// The error record's code as the status, and its text unless it is 200.
void ReplyError(HandlerResponse& response, const FileSystemError& error);
// 501 for a command this build or this run cannot answer.
void NotImplemented(const QString& name, HandlerResponse& response);
// The requesting client becomes an observer, when it is a client of the control API (true).
bool RegisterClient(ClientManager& clients, SubjectInfo& subject, const MessageInfo& info);

} // namespace FileCommandReply
