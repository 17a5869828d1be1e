#include "filecommandreply.h"

#include "fsinternal.h"

#include "controlapi/clientmanager.h"
#include "controlapi/subject_info/subjectinfo.h"

namespace FileCommandReply {

bool RequirePartner(bool present, const char* partnerName, const QString& command, HandlerResponse& response)
{
    if (present)
        return true;
    FS_LOG(Error, "FileManagementHandler::ProcessMessage", "{} is not available: {} refused", partnerName, command);
    response.status = 500;
    response.response.insert("error", QString::fromLatin1(partnerName) + " is not available");
    return false;
}

void ReplyError(HandlerResponse& response, const FileSystemError& error)
{
    response.status = static_cast<int32_t>(error.code);
    if (error.code != 200)
        response.response.insert("error", error.message);
}

void NotImplemented(const QString& name, HandlerResponse& response)
{
    FS_LOG(Warning, "FileManagementHandler::ProcessMessage", "Command not implemented: {}", name);
    response.status = 501;
    response.response.insert("error", "Not implemented: " + name);
}

bool RegisterClient(ClientManager& clients, SubjectInfo& subject, const MessageInfo& info)
{
    // The shell bridge sends with no connection id: the publisher exists, nobody observes.
    std::shared_ptr<Client> client = clients.GetClient(info.connectionId);
    if (!client)
        return false;
    subject.RegisterObserver(info.connectionId, std::move(client));
    return true;
}

} // namespace FileCommandReply
