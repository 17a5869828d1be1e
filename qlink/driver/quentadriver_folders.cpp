// The driver's answers to "cd", "ls" and "rls" from peers: the navigator computes them, the
// driver sends them and records them for the redundant link.

#include "driver/quentadriver.h"

#include "transport/tcpsocket.h"
#include "util/json_text.h"

#include <sstream>

namespace Quenta {

void QuentaDriver::SendFolderReply(MessageSignalData& data, const char* word, const std::string& json)
{
    const Message* request = data.Command();
    MessageForwardInfo header = request->GetMessageForwardInfo();
    std::ostringstream out;
    header.PutMessageForwardHeader(out);
    out << '@' << word << ' ' << json << '\n';
    const std::string line = out.str();
    auto* source = static_cast<Socket*>(data.Source());
    if (data.IsReliableTransport() && data.ConnHandle())
        data.ConnHandle()->SendData(line, false);
    RecordReply(source, header.GetIdHash(), line);
}

void QuentaDriver::HandleChangeFolder(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        if (const auto callback = CopyCallback(changeFolderReplyCallback))
            callback(data);
        return;
    }
    const Json::Value reply = navigator.ChangeFolder(message->GetParamValue(PARAM_PATH), GetDiscovery().get());
    SendFolderReply(data, "cd", CompactJson(reply));
}

void QuentaDriver::HandleList(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        if (const auto callback = CopyCallback(listReplyCallback))
            callback(data);
        return;
    }
    std::string path = message->GetParamValue(PARAM_PATH);
    MakeAbsolutePath(path);
    FolderListing listing;
    ListStorageFolder(path, listing);
    SendFolderReply(data, "ls", CompactJson(FolderNavigator::ListingReply(listing)));
}

void QuentaDriver::HandleRecursiveList(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (!message)
        return;
    if (message->GetIsReply()) {
        if (const auto callback = CopyCallback(recursiveListReplyCallback))
            callback(data);
        return;
    }
    std::string path = message->GetParamValue(PARAM_PATH);
    MakeAbsolutePath(path);
    FolderListing listing;
    ListStorageFolderRecursive(path, listing);
    SendFolderReply(data, "rls", CompactJson(FolderNavigator::ListingReply(listing)));
}

} // namespace Quenta
