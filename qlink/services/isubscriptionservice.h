#pragma once

#include "messages/message_forward_info.h"
#include "services/service_base.h"
#include "storage/logrow.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Quenta {

class IStorage;
class ObjectParamContainer;
class TcpSocket;

// The service of value subscriptions, polled subscriptions, publications and event logs: the
// device objects send through it, and a storage reports its changed values to it (it is the
// storage's event handler, never owned by the storage). The send operations, the publications
// and ValueChanged may be called from any thread; what touches the per-connection tables runs on
// the driver's I/O thread.
class ISubscriptionService : public IServiceBase {
public:
    // A row in its JSON form, sent to every log subscriber whose level admits it.
    virtual void PublishLogRowText(const std::string& text) = 0;
    // One target; nothing for a null path.
    virtual void SendSubscribe(TcpSocket* connection, const char* path, const char* format) = 0;
    // One target, or none for a null path (the peer then drops all of this connection's).
    virtual void SendUnsubscribe(TcpSocket* connection, const char* path) = 0;
    virtual void SendMultiSubscribe(TcpSocket* connection, ObjectParamContainer& tree,
                                    const MessageForwardInfo& forwardInfo) = 0;
    virtual void SendMultiUnsubscribe(TcpSocket* connection, ObjectParamContainer& tree,
                                      const MessageForwardInfo& forwardInfo) = 0;
    // Nothing for a null name; "format" only when given.
    virtual void SendSubscribePoll(TcpSocket* connection, const char* name, const std::vector<std::string>& targets,
                                   const MessageForwardInfo& forwardInfo, const char* format) = 0;
    virtual void SendUnsubscribePoll(TcpSocket* connection, const MessageForwardInfo& forwardInfo,
                                     const char* name) = 0;
    virtual void SendPoll(TcpSocket* connection, const char* name, const MessageForwardInfo& forwardInfo) = 0;
    virtual void SendListPublishers(TcpSocket* connection, const MessageForwardInfo& forwardInfo) = 0;
    virtual void PublishLogRow(const LOGROW& row) = 0;
    virtual void SendLogRow(TcpSocket* connection, const LOGROW& row, const MessageForwardInfo& forwardInfo) = 0;
    // A negative mark asks for the last |mark| rows, a positive one for the rows from that seqno.
    virtual void SendSubLog(TcpSocket* connection, int64_t mark, uint32_t priority,
                            const MessageForwardInfo& forwardInfo) = 0;
    virtual void SendUnsubLog(TcpSocket* connection, const MessageForwardInfo& forwardInfo) = 0;

    // A storage stored a value: the subscribers of the path (or of the object whose attribute it
    // is) get the value as the storage now holds it, in each format they asked for. The forms
    // with a source name the storage that raised the change; those without a type pass "string".
    virtual void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag,
                              std::weak_ptr<IStorage> source) = 0;
    virtual void ValueChanged(const char* path, const char* format, const char* value, bool flag,
                              std::weak_ptr<IStorage> source) = 0;
    virtual void ValueChanged(const char* path, const char* format, const char* value, const char* type, bool flag) = 0;
    virtual void ValueChanged(const char* path, const char* format, const char* value, bool flag) = 0;

    // Changes told on the calling thread from BeginChanges to the matching EndChanges leave
    // together, each connection's in one publication (a device's meters of one moment). Pairs
    // nest; without them every change leaves on its own.
    virtual void BeginChanges() {}
    virtual void EndChanges() {}

    // Forgets everything the connection subscribed.
    virtual void RemoveConnection(TcpSocket* connection) = 0;
};

} // namespace Quenta
