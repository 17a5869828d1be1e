#pragma once

#include "log/quenta_log.h"
#include "services/ifolder_modification_service.h"
#include "transport/connection_result.h"

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace Quenta {

class IStorage;
class MultiSetGetWorker;

// The version of the protocol this library speaks, answered for
// "/configuration/device/protocolversion" whatever the storage holds.
inline constexpr const char* kProtocolVersion = "1.16.1.26";

// Answers "get" and "set" from the storage it shares with the driver, and sends them for device
// objects. One per driver, created and owned by it. Its handlers run on the driver's I/O thread;
// the send, queue and default-handler operations may be called from any thread: the get and
// set reply tables each have their own lock, never held together, and reply handlers are called
// without either.
class FolderModificationService : public IServiceBaseImpl<IFolderModificationService>,
                                  public ISignalObserver<MessageSignalData>,
                                  public ISignalObserver<ConnectionResult>,
                                  public IGiveMessageMapToMessageReceiver,
                                  public QuentaLoggable {
public:
    // Either may be null: without a driver nothing is sent or answered, without a storage every
    // request is answered with "No storage layer found".
    FolderModificationService(IServiceDriver* driver, std::shared_ptr<IStorage> storage);
    ~FolderModificationService() override;
    FolderModificationService(const FolderModificationService&) = delete;
    FolderModificationService& operator=(const FolderModificationService&) = delete;

    void GiveMessageMap(ICombineMessageSignalMaps* receiver) override;
    // Requests go to ProcessGetSetValue, replies to ProcessGetSetReply.
    void OnSignal(MessageSignalData& data) override;
    // A lost connection ends its waiting handlers: each is called once with its request, every
    // entry failed with kConnectionLostError.
    void OnSignal(ConnectionResult& result) override;

    void SetDefaultGetReplyHandler(GetSetReplyHandler handler) override;
    void SetDefaultSetReplyHandler(GetSetReplyHandler handler) override;
    void QueueGetReplyHandler(TcpSocket* connection, GetSetReplyHandler handler, std::string name) override;
    void QueueSetReplyHandler(TcpSocket* connection, GetSetReplyHandler handler, std::string name) override;
    void SendGetValue(TcpSocket* connection, const char* path, bool flag, const char* format) override;
    void SendSetValue(TcpSocket* connection, const char* path, const char* value, bool flag,
                      const char* format) override;
    void SendMultiSetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                           GetSetReplyHandler handler, bool flag, std::string name) override;
    void SendMultiSetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                           bool flag) override;
    void SendMultiGetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                           GetSetReplyHandler handler, bool flag, std::string name) override;
    void SendMultiGetValue(TcpSocket* connection, ObjectParamContainer& tree, MessageForwardInfo header,
                           bool flag) override;
    MessageSignal& GetRequestSignal() override { return getRequestSignal; }
    MessageSignal& SetRequestSignal() override { return setRequestSignal; }
    void ProcessGetSetValue(MessageSignalData& data) override;
    void ProcessGetSetReply(MessageSignalData& data) override;

private:
    using HandlerQueues = std::map<ConnectionId, std::deque<ReplyHandlerEntry>>;

    // The handlers waiting for one word's replies, per connection, and its default handler.
    struct ReplyTable {
        std::mutex lock;
        HandlerQueues queues;
        GetSetReplyHandler defaultHandler;
    };

    void SendMulti(bool isSet, TcpSocket* connection, ObjectParamContainer& tree, const MessageForwardInfo& header,
                   bool flag);
    void SendMultiWithHandler(bool isSet, TcpSocket* connection, ObjectParamContainer& tree,
                              const MessageForwardInfo& header, GetSetReplyHandler handler, bool flag,
                              const std::string& name);
    void QueueReplyHandler(bool isSet, TcpSocket* connection, GetSetReplyHandler handler, std::string name);
    // Calls every handler waiting on the connection with its request failed, and forgets them.
    void EndWaitingHandlers(const ConnectionId& key);
    void AddObjectsToReply(MultiSetGetWorker& reply, ObjectParamContainer& tree, const std::string& failure) const;
    ReplyTable& Table(bool isSet) { return isSet ? setReplies : getReplies; }

    IServiceDriver* const driver;
    std::shared_ptr<IStorage> storage;
    MessageSignal getRequestSignal;
    MessageSignal setRequestSignal;
    ReplyTable getReplies;
    ReplyTable setReplies;
    // Declared after the signals they observe, so they are disconnected first.
    ObserverConnection<ConnectionResult> connectionResultConnection;
    ObserverConnection<MessageSignalData> getSignalConnection;
    ObserverConnection<MessageSignalData> setSignalConnection;
};

} // namespace Quenta
