#pragma once

#include "log/quenta_log.h"
#include "services/icommand_interface_service.h"
#include "transport/connection_result.h"

#include <deque>
#include <map>
#include <mutex>
#include <string>

namespace Quenta {

class ExecCommand;

// Owns "exec" for its driver: answers requests through the program's handlers and matches the
// answers to its own requests with the handlers queued per connection. One per driver, created
// and owned by it. Its OnSignal operations run on the driver's I/O thread; the queues and the
// default reply handler are shared with the callers of Exec under one lock, and handlers are
// always called without it.
class CommandInterfaceService : public ISignalObserver<ConnectionResult>,
                                public ISignalObserver<MessageSignalData>,
                                public IServiceBaseImpl<ICommandInterfaceService>,
                                public IGiveMessageMapToMessageReceiver,
                                public QuentaLoggable {
public:
    // Without a driver nothing is sent or answered; Exec still queues its handler.
    explicit CommandInterfaceService(IServiceDriver* driver);
    ~CommandInterfaceService() override;
    CommandInterfaceService(const CommandInterfaceService&) = delete;
    CommandInterfaceService& operator=(const CommandInterfaceService&) = delete;

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    // Requests are answered (whatever the handler returns); answers go to the waiting handlers.
    void OnSignal(MessageSignalData& data) override;
    // A lost connection fails its waiting handlers with "connection lost" and drops its raw ones.
    void OnSignal(ConnectionResult& result) override;

    void SetNamedExecHandler(NamedExecHandler handler) override;
    void SetOrderedExecHandler(OrderedExecHandler handler) override;
    void SetTextExecHandler(TextExecHandler handler) override;
    void SetNamedExecHandlerWithSource(NamedExecHandlerWithSource handler) override;
    void SetOrderedExecHandlerWithSource(OrderedExecHandlerWithSource handler) override;
    void SetTextExecHandlerWithSource(TextExecHandlerWithSource handler) override;
    void SetDefaultExecReplyHandler(ExecReplyHandler handler) override;
    void AddRawExecReplyHandler(TcpSocket* connection, RawReplyHandler handler) override;
    void Exec(TcpSocket* connection, const std::string& path, const std::string& command, const std::string& arguments,
              const MessageForwardInfo& forwardInfo, const std::string& requestId, ExecReplyHandler handler) override;
    void Exec(TcpSocket* connection, const std::string& path, const std::string& command,
              const ExecArguments& arguments, const MessageForwardInfo& forwardInfo, const std::string& requestId,
              ExecReplyHandler handler) override;
    void Exec(TcpSocket* connection, const std::string& path, const std::string& command,
              const ExecArgumentList& arguments, const MessageForwardInfo& forwardInfo, const std::string& requestId,
              ExecReplyHandler handler) override;
    void SendCancelPutFile(Socket* connection, const std::string& error) override;

    MessageSignal& ExecSignal() { return execSignal; }

private:
    // Queues the handler (or the default for an empty one) and sends the request under the lock,
    // so that answers meet the handlers in the order their requests went out.
    void QueueAndSend(TcpSocket* connection, ExecCommand& request, const std::string& path, const std::string& command,
                      const MessageForwardInfo& forwardInfo, const std::string& requestId, ExecReplyHandler handler);
    void HandleRequest(MessageSignalData& data, const ExecCommand& request, ExecCommand& answer);
    bool CallHandler(Socket* source, const ExecCommand& request, const std::string& path, const std::string& command,
                     std::string& result);
    void HandleReply(MessageSignalData& data, const ExecCommand& reply);

    IServiceDriver* const driver;

    NamedExecHandler namedHandler;
    OrderedExecHandler orderedHandler;
    TextExecHandler textHandler;
    NamedExecHandlerWithSource namedHandlerWithSource;
    OrderedExecHandlerWithSource orderedHandlerWithSource;
    TextExecHandlerWithSource textHandlerWithSource;

    std::mutex replyLock; // guards the three below
    ExecReplyHandler defaultReplyHandler;
    std::map<ConnectionId, std::deque<ExecReplyHandler>> replyQueues;
    std::map<ConnectionId, std::deque<RawReplyHandler>> rawReplyQueues;

    MessageSignal execSignal;
    // Declared after the signals they observe, so they are disconnected first.
    ObserverConnection<ConnectionResult> connectionResultConnection;
    ObserverConnection<MessageSignalData> execSignalConnection;
};

} // namespace Quenta
