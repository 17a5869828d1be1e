#include "services/command_interface_service.h"

#include "messages/exec_messages.h"
#include "transport/tcpsocket.h"
#include "util/json_text.h"

namespace Quenta {

namespace {

constexpr const char* kConnectionLost = "connection lost";

} // namespace

CommandInterfaceService::CommandInterfaceService(IServiceDriver* driver_) : driver(driver_)
{
    MapWord("exec", execSignal, [] { return std::make_unique<ExecCommand>(); });
    if (driver)
        connectionResultConnection.Connect(driver->ConnectionResultSignal(), this);
    execSignalConnection.Connect(execSignal, this);
    SetLogModuleName("CMDS");
}

CommandInterfaceService::~CommandInterfaceService() = default;

void CommandInterfaceService::GiveMessageMap(ICombineMessageSignalMaps* receiver)
{
    GiveMapTo(receiver);
}

// ------------------------------------------------------------------ handler setters

void CommandInterfaceService::SetNamedExecHandler(NamedExecHandler handler)
{
    namedHandler = std::move(handler);
}

void CommandInterfaceService::SetOrderedExecHandler(OrderedExecHandler handler)
{
    orderedHandler = std::move(handler);
}

void CommandInterfaceService::SetTextExecHandler(TextExecHandler handler)
{
    textHandler = std::move(handler);
}

void CommandInterfaceService::SetNamedExecHandlerWithSource(NamedExecHandlerWithSource handler)
{
    namedHandlerWithSource = std::move(handler);
}

void CommandInterfaceService::SetOrderedExecHandlerWithSource(OrderedExecHandlerWithSource handler)
{
    orderedHandlerWithSource = std::move(handler);
}

void CommandInterfaceService::SetTextExecHandlerWithSource(TextExecHandlerWithSource handler)
{
    textHandlerWithSource = std::move(handler);
}

void CommandInterfaceService::SetDefaultExecReplyHandler(ExecReplyHandler handler)
{
    std::lock_guard<std::mutex> lock(replyLock);
    defaultReplyHandler = std::move(handler);
}

// ------------------------------------------------------------------ client side

void CommandInterfaceService::Exec(TcpSocket* connection, const std::string& path, const std::string& command,
                                   const std::string& arguments, const MessageForwardInfo& forwardInfo,
                                   const std::string& requestId, ExecReplyHandler handler)
{
    ExecCommand request;
    if (!arguments.empty())
        request.SetParms(arguments);
    QueueAndSend(connection, request, path, command, forwardInfo, requestId, std::move(handler));
}

void CommandInterfaceService::Exec(TcpSocket* connection, const std::string& path, const std::string& command,
                                   const ExecArguments& arguments, const MessageForwardInfo& forwardInfo,
                                   const std::string& requestId, ExecReplyHandler handler)
{
    ExecCommand request;
    if (!arguments.empty())
        request.SetParms(arguments);
    QueueAndSend(connection, request, path, command, forwardInfo, requestId, std::move(handler));
}

void CommandInterfaceService::Exec(TcpSocket* connection, const std::string& path, const std::string& command,
                                   const ExecArgumentList& arguments, const MessageForwardInfo& forwardInfo,
                                   const std::string& requestId, ExecReplyHandler handler)
{
    ExecCommand request;
    if (!arguments.empty())
        request.SetParms(arguments);
    QueueAndSend(connection, request, path, command, forwardInfo, requestId, std::move(handler));
}

void CommandInterfaceService::QueueAndSend(TcpSocket* connection, ExecCommand& request, const std::string& path,
                                           const std::string& command, const MessageForwardInfo& forwardInfo,
                                           const std::string& requestId, ExecReplyHandler handler)
{
    request.SetParameter(PARAM_PATH, path.c_str());
    request.SetParameter(PARAM_COMMAND, command.c_str());
    if (!requestId.empty())
        request.SetParameter(PARAM_REQUESTID, requestId.c_str());
    request.SetMessageForwardInfo(forwardInfo);
    try {
        std::lock_guard<std::mutex> lock(replyLock);
        // A request that goes out by datagram has no connection its answer could be matched on.
        if (connection) {
            if (!handler && defaultReplyHandler)
                handler = defaultReplyHandler;
            replyQueues[ConnectionId::Of(connection)].push_back(std::move(handler));
        }
        if (driver)
            driver->BuildAndSendMessage(connection, request, true);
    } catch (const std::exception& e) {
        LogWarningWithName("QN5702W Exception accessing reply handlers", e.what());
    }
}

void CommandInterfaceService::AddRawExecReplyHandler(TcpSocket* connection, RawReplyHandler handler)
{
    if (!connection)
        return;
    try {
        std::lock_guard<std::mutex> lock(replyLock);
        rawReplyQueues[ConnectionId::Of(connection)].push_back(std::move(handler));
    } catch (const std::exception& e) {
        LogWarningWithName("QN5701W Exception accessing reply handlers", e.what());
    }
}

void CommandInterfaceService::SendCancelPutFile(Socket* connection, const std::string& error)
{
    cancelPutFile message;
    message.SetParameter(PARAM_ERROR, error.c_str());
    if (driver)
        driver->BuildAndSendMessage(connection, message, false);
}

// ------------------------------------------------------------------ delivery

void CommandInterfaceService::OnSignal(MessageSignalData& data)
{
    const auto* message = dynamic_cast<const ExecCommand*>(data.Command());
    if (!message || AsciiLower(message->CommandName()) != "exec")
        return;
    if (message->GetIsReply()) {
        HandleReply(data, *message);
        return;
    }
    ExecCommand answer;
    HandleRequest(data, *message, answer);
    answer.SetMessageForwardInfo(message->GetMessageForwardInfo());
    if (driver)
        driver->BuildAndSendMessage(static_cast<Socket*>(data.Source()), answer, false);
}

void CommandInterfaceService::HandleRequest(MessageSignalData& data, const ExecCommand& request, ExecCommand& answer)
{
    if (!namedHandler && !orderedHandler && !textHandler && !namedHandlerWithSource && !orderedHandlerWithSource &&
        !textHandlerWithSource) {
        answer.SetParameter(PARAM_ERROR, "exec is not implemented");
        return;
    }
    const std::string command = request.GetParamValue(PARAM_COMMAND);
    const std::string path = request.GetParamValue(PARAM_PATH);
    const std::string requestId = request.GetParamValue(PARAM_REQUESTID);
    if (command.empty()) {
        answer.SetParameter(PARAM_ERROR, "Missing command");
        return;
    }
    if (command == "load" && data.IsReliableTransport() && data.ConnHandle())
        LogAtLevelWithAddress(LogLevel::Info, "QN5711I Exec command (" + command + ") received from",
                              data.ConnHandle()->GetRemoteIP());
    answer.SetParameter(PARAM_COMMAND, command.c_str());
    answer.SetParameter(PARAM_PATH, path.c_str());
    answer.SetParameter(PARAM_REQUESTID, requestId.c_str());

    std::string result;
    const bool success = CallHandler(static_cast<Socket*>(data.Source()), request, path, command, result);
    answer.SetParameter(PARAM_STATUS, success ? "true" : "false");
    if (!result.empty())
        answer.SetParameter(PARAM_RESULT, result.c_str());
}

bool CommandInterfaceService::CallHandler(Socket* source, const ExecCommand& request, const std::string& path,
                                          const std::string& command, std::string& result)
{
    const auto text = [&](const std::string& arguments) {
        if (textHandlerWithSource)
            return textHandlerWithSource(source, path, command, arguments, result);
        if (textHandler)
            return textHandler(path, command, arguments, result);
        return false;
    };
    if (!request.GetNamedParms().empty()) {
        if (namedHandlerWithSource)
            return namedHandlerWithSource(source, path, command, request.GetNamedParms(), result);
        if (namedHandler)
            return namedHandler(path, command, request.GetNamedParms(), result);
        return false;
    }
    if (!request.GetOrderedParms().empty()) {
        if (orderedHandlerWithSource)
            return orderedHandlerWithSource(source, path, command, request.GetOrderedParms(), result);
        if (orderedHandler)
            return orderedHandler(path, command, request.GetOrderedParms(), result);
        return false;
    }
    if (!request.GetStrParms().empty())
        return text(request.GetStrParms());
    if (!request.GetJsonParms().isNull())
        return text(CompactJson(request.GetJsonParms()));
    // No arguments at all: the first handler there is, in its own form.
    if (namedHandlerWithSource)
        return namedHandlerWithSource(source, path, command, ExecArguments(), result);
    if (namedHandler)
        return namedHandler(path, command, ExecArguments(), result);
    if (orderedHandlerWithSource)
        return orderedHandlerWithSource(source, path, command, ExecArgumentList(), result);
    if (orderedHandler)
        return orderedHandler(path, command, ExecArgumentList(), result);
    return text(std::string());
}

void CommandInterfaceService::HandleReply(MessageSignalData& data, const ExecCommand& reply)
{
    ExecReplyHandler handler;
    RawReplyHandler raw;
    try {
        std::lock_guard<std::mutex> lock(replyLock);
        const ConnectionId key(data.ConnHandle());
        const auto queued = key.IsEmpty() ? replyQueues.end() : replyQueues.find(key);
        const auto rawQueued = key.IsEmpty() ? rawReplyQueues.end() : rawReplyQueues.find(key);
        if (queued != replyQueues.end() && !queued->second.empty()) {
            handler = std::move(queued->second.front());
            queued->second.pop_front();
            if (!handler) {
                if (!defaultReplyHandler) {
                    LogWarning("QN5708W Exec reply has null handler");
                    return;
                }
                handler = defaultReplyHandler;
                LogAtLevel(LogLevel::Info, "QN5709I Exec reply has default handler");
            }
        } else if (rawQueued != rawReplyQueues.end() && !rawQueued->second.empty()) {
            raw = std::move(rawQueued->second.front());
            rawQueued->second.pop_front();
            if (raw) {
                LogAtLevel(LogLevel::Info, "QN5705I Exec reply has raw handler");
            } else if (defaultReplyHandler) {
                handler = defaultReplyHandler;
                LogAtLevel(LogLevel::Info, "QN5707I Exec reply has default handler");
            } else {
                LogWarning("QN5706W Exec reply has no handler");
                return;
            }
        } else if (defaultReplyHandler) {
            handler = defaultReplyHandler;
            LogAtLevel(LogLevel::Info, "QN5704I Exec reply has default handler");
        } else {
            LogWarning("QN5703W Exec reply has no handler");
            return;
        }
    } catch (const std::exception& e) {
        LogWarningWithName("QN5710W Exception accessing reply handlers", e.what());
        return;
    }

    if (raw) {
        raw(reply.ToNetworkFormat(false));
        return;
    }
    const std::string path = reply.GetParamValue(PARAM_PATH);
    const std::string command = reply.GetParamValue(PARAM_COMMAND);
    const std::string status = reply.GetParamValue(PARAM_STATUS);
    std::string result = reply.GetParamValue(PARAM_RESULT);
    const std::string requestId = reply.GetParamValue(PARAM_REQUESTID);
    const std::string error = reply.GetParamValue(PARAM_ERROR);
    bool success = path.empty() && command.empty() && status.empty() && result.empty() && requestId.empty();
    if (!success)
        success = status == "true";
    // An answer that refused the request as a whole ("exec is not implemented", "Missing
    // command") carries nothing but its error: a failure, with the error as its result.
    if (!error.empty()) {
        success = false;
        if (result.empty())
            result = error;
    }
    handler(path, command, success, result, requestId);
}

void CommandInterfaceService::OnSignal(ConnectionResult& result)
{
    if (result.connected)
        return;
    const ConnectionId key = result.handle ? ConnectionId(result.handle) : ConnectionId::Of(result.connection);
    try {
        std::deque<ExecReplyHandler> waiting;
        {
            std::lock_guard<std::mutex> lock(replyLock);
            if (const auto found = replyQueues.find(key); found != replyQueues.end()) {
                waiting = std::move(found->second);
                replyQueues.erase(found);
            }
            // Raw handlers cannot be told of the loss; they go with the connection.
            rawReplyQueues.erase(key);
        }
        for (const ExecReplyHandler& handler : waiting)
            if (handler)
                handler("/", "", false, kConnectionLost, "");
    } catch (const std::exception& e) {
        LogWarningWithName("QN5700W Exception accessing reply handlers", e.what());
    }
}

} // namespace Quenta
