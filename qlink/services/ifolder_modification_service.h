#pragma once

#include "messages/message_forward_info.h"
#include "messages/object_param_container.h"
#include "services/service_base.h"

#include <functional>
#include <string>

namespace Quenta {

class TcpSocket;

// Receives the value tree of a "get" or "set" reply; empty means "none".
using GetSetReplyHandler = std::function<void(ObjectParamContainer&)>;

// A handler waiting for the reply to one request on a connection; the name only shows in logs.
// `asked` is the request's tree: when the connection is lost first, the handler receives it with
// every entry failed, so that no request waits for ever.
struct ReplyHandlerEntry {
    std::string name;
    GetSetReplyHandler handler;
    ObjectParamContainer asked;
};

// The error each entry of a request carries when its connection ended before the reply, or
// when the device had no connection to send it on.
inline constexpr const char* kConnectionLostError = "Connection lost";
inline constexpr const char* kNotConnectedError = "Device not connected";

// Gives every entry of the tree the error, in place of its value: the answer to a request that
// ends without a reply.
inline void FailEveryEntry(ObjectParamContainer& tree, const char* error)
{
    for (auto& [path, sets] : tree.objects)
        for (ContainerFormatValue& set : sets)
            for (auto& [name, pairs] : set.parameters)
                for (FormatValuePair& pair : pairs) {
                    pair.value = Json::Value();
                    pair.error = error;
                }
}

// The service that owns "get" and "set": it answers them from the node's storage and sends them
// to peers, handing each reply to the handler queued with its request. The send, queue and
// default-handler operations may be called from any thread; the Process operations run on the
// driver's I/O thread.
class IFolderModificationService : public IServiceBase {
public:
    virtual void SetDefaultGetReplyHandler(GetSetReplyHandler handler) = 0;
    virtual void SetDefaultSetReplyHandler(GetSetReplyHandler handler) = 0;
    // Queue a handler for the connection's next reply without sending anything.
    virtual void QueueGetReplyHandler(TcpSocket* connection, GetSetReplyHandler handler, std::string name) = 0;
    virtual void QueueSetReplyHandler(TcpSocket* connection, GetSetReplyHandler handler, std::string name) = 0;
    // One-entry requests; nothing is sent for a null path (or, for set, a null value).
    virtual void SendGetValue(TcpSocket* connection, const char* path, bool flag, const char* format) = 0;
    virtual void SendSetValue(TcpSocket* connection, const char* path, const char* value, bool flag,
                              const char* format) = 0;
    // A request listing the tree's entries; the forms with a handler queue it for the reply.
    virtual void SendMultiSetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                                   GetSetReplyHandler handler, bool flag, std::string name) = 0;
    virtual void SendMultiSetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                                   bool flag) = 0;
    virtual void SendMultiGetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                                   GetSetReplyHandler handler, bool flag, std::string name) = 0;
    virtual void SendMultiGetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                                   bool flag) = 0;
    virtual MessageSignal& GetRequestSignal() = 0;
    virtual MessageSignal& SetRequestSignal() = 0;
    virtual void ProcessGetSetValue(MessageSignalData& data) = 0;
    virtual void ProcessGetSetReply(MessageSignalData& data) = 0;
};

} // namespace Quenta
