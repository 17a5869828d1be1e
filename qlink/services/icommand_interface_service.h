#pragma once

#include "messages/message_forward_info.h"
#include "services/service_base.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Quenta {

class Socket;
class TcpSocket;

using ExecArguments = std::map<std::string, std::string>;
using ExecArgumentList = std::vector<std::string>;

// The program's handlers of received "exec" requests, one per form of the arguments, with or
// without the receiving socket first. Each returns true for success and writes its result text.
using NamedExecHandler =
    std::function<bool(const std::string& path, const std::string& command, const ExecArguments&, std::string& result)>;
using OrderedExecHandler = std::function<bool(const std::string& path, const std::string& command,
                                              const ExecArgumentList&, std::string& result)>;
using TextExecHandler = std::function<bool(const std::string& path, const std::string& command,
                                           const std::string& arguments, std::string& result)>;
using NamedExecHandlerWithSource = std::function<bool(
    Socket* source, const std::string& path, const std::string& command, const ExecArguments&, std::string& result)>;
using OrderedExecHandlerWithSource = std::function<bool(
    Socket* source, const std::string& path, const std::string& command, const ExecArgumentList&, std::string& result)>;
using TextExecHandlerWithSource =
    std::function<bool(Socket* source, const std::string& path, const std::string& command,
                       const std::string& arguments, std::string& result)>;

// Receives the answer to one "exec" request; empty means "none".
using ExecReplyHandler = std::function<void(const std::string& path, const std::string& command, bool success,
                                            const std::string& result, const std::string& requestId)>;
// Receives an "exec" answer as its whole line (header, "@exec", the JSON), without newline.
using RawReplyHandler = std::function<void(const std::string& line)>;

// The service that owns "exec": it answers requests through the program's handlers and sends
// requests for the device objects, handing each answer to the handler queued with its request
// (matched by order on the connection). Exec, AddRawExecReplyHandler, SendCancelPutFile and
// SetDefaultExecReplyHandler may be called from any thread; the request-handler setters belong
// to set-up, before the driver delivers anything.
class ICommandInterfaceService : public IServiceBase {
public:
    virtual void SetNamedExecHandler(NamedExecHandler handler) = 0;
    virtual void SetOrderedExecHandler(OrderedExecHandler handler) = 0;
    virtual void SetTextExecHandler(TextExecHandler handler) = 0;
    virtual void SetNamedExecHandlerWithSource(NamedExecHandlerWithSource handler) = 0;
    virtual void SetOrderedExecHandlerWithSource(OrderedExecHandlerWithSource handler) = 0;
    virtual void SetTextExecHandlerWithSource(TextExecHandlerWithSource handler) = 0;
    virtual void SetDefaultExecReplyHandler(ExecReplyHandler handler) = 0;
    // Queues the handler for the connection's next "exec" answer; nothing for a null connection.
    virtual void AddRawExecReplyHandler(TcpSocket* connection, RawReplyHandler handler) = 0;
    virtual void Exec(TcpSocket* connection, const std::string& path, const std::string& command,
                      const std::string& arguments, const MessageForwardInfo& forwardInfo, const std::string& requestId,
                      ExecReplyHandler handler) = 0;
    virtual void Exec(TcpSocket* connection, const std::string& path, const std::string& command,
                      const ExecArguments& arguments, const MessageForwardInfo& forwardInfo,
                      const std::string& requestId, ExecReplyHandler handler) = 0;
    virtual void Exec(TcpSocket* connection, const std::string& path, const std::string& command,
                      const ExecArgumentList& arguments, const MessageForwardInfo& forwardInfo,
                      const std::string& requestId, ExecReplyHandler handler) = 0;
    // The "@cancelputfile" answer with the error text.
    virtual void SendCancelPutFile(Socket* connection, const std::string& error) = 0;
};

} // namespace Quenta
