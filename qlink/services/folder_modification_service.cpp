#include "services/folder_modification_service.h"

#include "messages/folder_lookup.h"
#include "messages/get_set_messages.h"
#include "storage/istorage.h"
#include "transport/tcpsocket.h"

namespace Quenta {

namespace {

// The log lines of the get and set halves, which differ only in their codes.
struct Codes {
    const char* sendBegin;
    const char* sendEnd;
    const char* sendWithHandlerBegin;
    const char* sendWithHandlerEnd;
    const char* queueSendException;
    const char* handlerSaved;
    const char* queueException;
    const char* nullHandler;
    const char* hasHandler;
    const char* noHandler;
    const char* defaultHandler;
    const char* tableException;
    const char* lostException;
};

const Codes kGetCodes = {
    "QN6331I SendMultiGetValue begin",
    "QN6332I SendMultiGetValue end",
    "QN6333I SendMultiGetValue begin",
    "QN6336I SendMultiGetValue end",
    "QN6334W Exception accessing connection handlers",
    "QN6335I Get request handler (",
    "QN6323W Exception access get reply handlers",
    "QN6309W Get reply has null handler",
    "QN6310I Get reply has handler",
    "QN6307W Get reply has no handler",
    "QN6308I Get reply has default handler",
    "QN6311W Exception accessing get reply handlers",
    "QN6300W Exception accessing get reply handlers",
};

const Codes kSetCodes = {
    "QN6325I SendMultiSetValue begin",
    "QN6326I SendMultiSetValue end",
    "QN6327I SendMultiSetValue begin",
    "QN6330I SendMultiSetValue end",
    "QN6328W Exception accessing connection handlers",
    "QN6329I Set request handler (",
    "QN6324W Exception access set reply handlers",
    "QN6304W Set reply has null handler",
    "QN6305I Set reply has handler",
    "QN6302W Set reply has no handler",
    "QN6303I Set reply has default handler",
    "QN6306W Exception accessing set reply handlers",
    "QN6301W Exception accessing set reply handlers",
};

const Codes& CodesFor(bool isSet)
{
    return isSet ? kSetCodes : kGetCodes;
}

std::unique_ptr<MultiSetGetWorker> MakeRequest(bool isSet, bool flag)
{
    if (isSet)
        return std::make_unique<MultiSetValue>(flag);
    return std::make_unique<MultiGetValue>(flag);
}

} // namespace

FolderModificationService::FolderModificationService(IServiceDriver* driver_, std::shared_ptr<IStorage> storage_)
    : driver(driver_),
      storage(std::move(storage_))
{
    SetLogModuleName("FMOD");
    MapWord("get", getRequestSignal, [] { return std::make_unique<MultiGetValue>(true); });
    MapWord("set", setRequestSignal, [] { return std::make_unique<MultiSetValue>(true); });
    if (driver)
        connectionResultConnection.Connect(driver->ConnectionResultSignal(), this);
    getSignalConnection.Connect(getRequestSignal, this);
    setSignalConnection.Connect(setRequestSignal, this);
}

FolderModificationService::~FolderModificationService() = default;

void FolderModificationService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

void FolderModificationService::OnSignal(MessageSignalData& data)
{
    const Message* message = data.Command();
    if (message && message->GetIsReply())
        ProcessGetSetReply(data);
    else
        ProcessGetSetValue(data);
}

void FolderModificationService::OnSignal(ConnectionResult& result)
{
    if (result.connected)
        return;
    EndWaitingHandlers(result.handle ? ConnectionId(result.handle) : ConnectionId::Of(result.connection));
}

void FolderModificationService::EndWaitingHandlers(const ConnectionId& key)
{
    for (const bool isSet : {false, true}) {
        ReplyTable& table = Table(isSet);
        std::deque<ReplyHandlerEntry> waiting;
        try {
            std::lock_guard<std::mutex> lock(table.lock);
            const auto found = table.queues.find(key);
            if (found == table.queues.end())
                continue;
            waiting = std::move(found->second);
            table.queues.erase(found);
        } catch (const std::exception& e) {
            LogWarningWithName(CodesFor(isSet).lostException, e.what());
        }
        // Every request ends: its handler learns, without the table's lock, that no reply comes.
        for (ReplyHandlerEntry& entry : waiting) {
            if (!entry.handler)
                continue;
            FailEveryEntry(entry.asked, kConnectionLostError);
            std::string text = isSet ? "QN6337I set" : "QN6337I get";
            text += " request handler (";
            text += entry.name;
            text += ") ended by the lost connection";
            LogDetailText(text);
            entry.handler(entry.asked);
        }
    }
}

// ------------------------------------------------------------------ server side

void FolderModificationService::ProcessGetSetValue(MessageSignalData& data)
{
    LogTrace("QN6313I ProcessGetSetValue begin");
    auto* request = dynamic_cast<MultiSetGetWorker*>(data.GetCommand());
    if (!request) {
        LogError("QN6314E No message structure found");
        return;
    }
    if (!driver) {
        LogError("QN6315E No _sender in folder modification service");
        return;
    }
    const bool isSet = std::string_view(request->CommandName()) == "set";
    ObjectParamContainer tree;
    FolderLookup::BuildObjects(request->GetValues(), tree, isSet);
    std::unique_ptr<MultiSetGetWorker> reply = MakeRequest(isSet, true);

    std::string failure;
    if (storage) {
        try {
            if (isSet) {
                LogTrace("QN6316I Calling SetObjectsParameters");
                storage->SetObjectsParameters(tree);
                LogTrace("QN6317I Returned from SetObjectsParameters");
            } else {
                LogTrace("QN6319I Calling GetObjectsParameters");
                storage->GetObjectsParameters(tree, true);
                LogTrace("QN6320I Returned from GetObjectsParameters");
            }
        } catch (const std::exception& e) {
            LogErrorWithName(isSet ? "QN6318E SetObjectsParameters error" : "QN6321E GetObjectsParameters error",
                             e.what());
            failure = "Exception in storage layer";
        }
    } else {
        failure = "No storage layer found";
    }
    if (!failure.empty())
        reply->SetParameter(PARAM_ERROR, failure.c_str());
    AddObjectsToReply(*reply, tree, failure);

    reply->SetMessageForwardInfo(request->GetMessageForwardInfo());
    driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), *reply, false);
    LogDetail("QN6322I ProcessGetSetValue end");
}

void FolderModificationService::AddObjectsToReply(MultiSetGetWorker& reply, ObjectParamContainer& tree,
                                                  const std::string& failure) const
{
    const Json::Value none;
    const Json::Value version(kProtocolVersion);
    for (const auto& [path, sets] : tree.objects) {
        for (const ContainerFormatValue& set : sets) {
            for (const auto& [name, pairs] : set.parameters) {
                const bool isVersion = path == "/configuration/device" && name == "protocolversion";
                for (const FormatValuePair& pair : pairs) {
                    // A value that cannot be read (write-only or locked) never goes back to the
                    // peer, not even for attribute names, which the line writer always shows.
                    const Json::Value& value = isVersion ? version : (pair.readable ? pair.value : none);
                    // A request that failed as a whole says so in each of its entries: the line
                    // form has no place for the reply's own error.
                    const std::string& error = pair.error.empty() ? failure : pair.error;
                    reply.AddValue(path.c_str(), path.c_str(), name.c_str(), value,
                                   pair.defaultFormat ? nullptr : pair.format.c_str(), pair.type.c_str(),
                                   error.empty() ? nullptr : error.c_str(), pair.isFlags, pair.readable);
                }
            }
        }
    }
}

// ------------------------------------------------------------------ client side

void FolderModificationService::SendMultiGetValue(TcpSocket* connection, ObjectParamContainer& tree,
                                                  MessageForwardInfo header, bool flag)
{
    SendMulti(false, connection, tree, header, flag);
}

void FolderModificationService::SendMultiSetValue(TcpSocket* connection, ObjectParamContainer& tree,
                                                  MessageForwardInfo header, bool flag)
{
    SendMulti(true, connection, tree, header, flag);
}

void FolderModificationService::SendMultiGetValue(TcpSocket* connection, ObjectParamContainer& tree,
                                                  MessageForwardInfo header, GetSetReplyHandler handler, bool flag,
                                                  std::string name)
{
    SendMultiWithHandler(false, connection, tree, header, std::move(handler), flag, name);
}

void FolderModificationService::SendMultiSetValue(TcpSocket* connection, ObjectParamContainer& tree,
                                                  MessageForwardInfo header, GetSetReplyHandler handler, bool flag,
                                                  std::string name)
{
    SendMultiWithHandler(true, connection, tree, header, std::move(handler), flag, name);
}

void FolderModificationService::SendMulti(bool isSet, TcpSocket* connection, ObjectParamContainer& tree,
                                          const MessageForwardInfo& header, bool flag)
{
    const Codes& codes = CodesFor(isSet);
    LogTrace(codes.sendBegin);
    if (driver) {
        std::unique_ptr<MultiSetGetWorker> request = MakeRequest(isSet, flag);
        FolderLookup::ProcessObjectsIntoWorkerMessage(isSet, *request, tree);
        request->SetMessageForwardInfo(header);
        driver->BuildAndSendMessage(connection, *request, true);
    }
    LogDetail(codes.sendEnd);
}

void FolderModificationService::SendMultiWithHandler(bool isSet, TcpSocket* connection, ObjectParamContainer& tree,
                                                     const MessageForwardInfo& header, GetSetReplyHandler handler,
                                                     bool flag, const std::string& name)
{
    const Codes& codes = CodesFor(isSet);
    LogTrace(codes.sendWithHandlerBegin);
    if (driver) {
        std::unique_ptr<MultiSetGetWorker> request = MakeRequest(isSet, flag);
        FolderLookup::ProcessObjectsIntoWorkerMessage(isSet, *request, tree);
        request->SetMessageForwardInfo(header);
        ReplyTable& table = Table(isSet);
        try {
            // Queued and sent under one lock: replies on a connection meet the handlers in the
            // order their requests went out, and a reply arriving at once finds its handler.
            std::lock_guard<std::mutex> lock(table.lock);
            // A reply without a connection can never be matched: nothing waits for it.
            if (connection)
                table.queues[ConnectionId::Of(connection)].push_back({name, std::move(handler), tree});
            driver->BuildAndSendMessage(connection, *request, true);
        } catch (const std::exception& e) {
            LogWarningWithName(codes.queueSendException, e.what());
            return;
        }
        LogDetailText(std::string(codes.handlerSaved) + name + ") saved for connection " + ConnectionTag(connection));
        // A connection that closed meanwhile has already ended its handlers: this one would wait
        // for ever.
        if (connection && !connection->SocketIsConnected())
            EndWaitingHandlers(ConnectionId::Of(connection));
    }
    LogDetail(codes.sendWithHandlerEnd);
}

void FolderModificationService::SendGetValue(TcpSocket* connection, const char* path, bool flag, const char* format)
{
    if (!path)
        return;
    MultiGetValue request(flag);
    request.AddValue(path, "", format, "string", nullptr, false);
    if (driver)
        driver->BuildAndSendMessage(connection, request, true);
}

void FolderModificationService::SendSetValue(TcpSocket* connection, const char* path, const char* value, bool flag,
                                             const char* format)
{
    if (!path || !value)
        return;
    MultiSetValue request(flag);
    request.AddValue(path, value, format, "string", nullptr, false);
    if (driver)
        driver->BuildAndSendMessage(connection, request, true);
}

void FolderModificationService::QueueGetReplyHandler(TcpSocket* connection, GetSetReplyHandler handler,
                                                     std::string name)
{
    QueueReplyHandler(false, connection, std::move(handler), std::move(name));
}

void FolderModificationService::QueueSetReplyHandler(TcpSocket* connection, GetSetReplyHandler handler,
                                                     std::string name)
{
    QueueReplyHandler(true, connection, std::move(handler), std::move(name));
}

void FolderModificationService::QueueReplyHandler(bool isSet, TcpSocket* connection, GetSetReplyHandler handler,
                                                  std::string name)
{
    if (!connection)
        return;
    ReplyTable& table = Table(isSet);
    try {
        std::lock_guard<std::mutex> lock(table.lock);
        // An empty handler takes a copy of the default as it is now.
        if (!handler && table.defaultHandler)
            handler = table.defaultHandler;
        table.queues[ConnectionId::Of(connection)].push_back({std::move(name), std::move(handler), {}});
    } catch (const std::exception& e) {
        LogWarningWithName(CodesFor(isSet).queueException, e.what());
    }
}

void FolderModificationService::SetDefaultGetReplyHandler(GetSetReplyHandler handler)
{
    std::lock_guard<std::mutex> lock(getReplies.lock);
    getReplies.defaultHandler = std::move(handler);
}

void FolderModificationService::SetDefaultSetReplyHandler(GetSetReplyHandler handler)
{
    std::lock_guard<std::mutex> lock(setReplies.lock);
    setReplies.defaultHandler = std::move(handler);
}

void FolderModificationService::ProcessGetSetReply(MessageSignalData& data)
{
    auto* reply = dynamic_cast<MultiSetGetWorker*>(data.GetCommand());
    if (!reply)
        return;
    const std::string word = reply->CommandName();
    if (word != "get" && word != "set")
        return;
    const bool isSet = word == "set";
    const Codes& codes = CodesFor(isSet);
    const std::shared_ptr<TcpSocket> connection = data.ConnHandle();

    ReplyHandlerEntry entry;
    ReplyTable& table = Table(isSet);
    try {
        std::lock_guard<std::mutex> lock(table.lock);
        // Datagram replies have no connection and so no queue.
        const auto found = connection ? table.queues.find(ConnectionId(connection)) : table.queues.end();
        if (found != table.queues.end() && !found->second.empty()) {
            entry = std::move(found->second.front());
            found->second.pop_front();
            if (!entry.handler) {
                LogWarning(codes.nullHandler);
                return;
            }
            LogDetail(codes.hasHandler);
        } else {
            entry.handler = table.defaultHandler;
            if (!entry.handler) {
                LogWarning(codes.noHandler);
                return;
            }
            LogDetail(codes.defaultHandler);
        }
    } catch (const std::exception& e) {
        LogWarningWithName(codes.tableException, e.what());
        return;
    }

    LogDetailText("QN6312I " + word + " request handler (" + entry.name + ") called for connection " +
                  ConnectionTag(connection ? connection.get() : data.Source()));
    ObjectParamContainer tree;
    FolderLookup::BuildObjects(reply->GetValues(), tree, true);
    entry.handler(tree);
}

} // namespace Quenta
