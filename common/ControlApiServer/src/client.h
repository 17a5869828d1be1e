#pragma once

#include <QAbstractSocket>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QWebSocket>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

class MessageProcessor;
class NimbrelController;
class QTimer;

// One WebSocket connection of the control API: queues incoming requests, has them dispatched at
// the start of every tick and sends what the tick produced as one batched frame. Lives on the
// WebSocket thread and is shared by the client manager and the push subjects.
// Threads: ProcessReceiveQueue runs on the message-processing thread; SendData on any thread;
// every other member on the WebSocket thread.
class Client : public QObject, public std::enable_shared_from_this<Client> {
    Q_OBJECT
public:
    // Requests one client may have waiting for dispatch; frames past it are refused.
    static constexpr int MaxQueuedRequests = 10000;
    // Bytes that may wait to be sent to one client (replies, pushes and pongs in the socket's
    // buffer, and the batch about to join them); past it the client, which is not reading, is
    // disconnected.
    static constexpr qint64 MaxQueuedBytes = 16ll * 1024 * 1024;
    // Pushes that may wait for one client's next batch; past it the client, whose thread does not
    // keep up, is disconnected.
    static constexpr int MaxQueuedPushes = 100000;
    // How long a message sent in fragments may stay unfinished before the client is disconnected.
    static std::chrono::milliseconds FragmentedMessageDeadline();
    // For tests; applies to fragmented messages begun afterwards. Any thread.
    static void SetFragmentedMessageDeadline(std::chrono::milliseconds deadline);

    // Builds a client under shared ownership; its last holder releases it on the WebSocket thread.
    static std::shared_ptr<Client> Create(QPointer<QWebSocket> socket, std::string connectionId,
                                          std::shared_ptr<NimbrelController> dispatcher, MessageProcessor* processor);
    ~Client() override;

    const std::string& GetConnectionId() const { return connectionId; }
    // The connection's socket, null once it is gone. WebSocket thread.
    QWebSocket* Socket() const { return socket.data(); }
    // Requests waiting for the next tick's dispatch. Any thread.
    int QueuedRequests();
    // The message processor has told every handler that this connection is gone: finishes the
    // disconnect handshake on the WebSocket thread. Any thread.
    void PostDataCleared();
    // Closes the connection with 1001 without the disconnect handshake.
    void Shutdown();

signals:
    void DisconnectStarted(std::string connectionId);
    void DisconnectComplete(std::string connectionId);
    void ErrorDisconnect();

public slots:
    void ProcessReceiveQueue();
    void TransmitBatch();
    void SendData(QJsonObject message);
    // A subject's push: joins the next batch after the replies of the same tick, as a queued
    // signal to SendData would, without an event per push. Any thread.
    void QueuePush(QJsonObject message);
    void SocketDisconnected();
    void ReceiveData(QString frame);
    void SocketError(QAbstractSocket::SocketError error);
    void ClientDataCleared(std::string connectionId);

private slots:
    void OnDataCleared();

private:
    Client(QPointer<QWebSocket> socket, std::string connectionId, std::shared_ptr<NimbrelController> dispatcher,
           MessageProcessor* processor);
    void AttachToProcessor();
    // Leaves the processor's tick signals, so no tick enters a client on its way out.
    void DetachFromProcessor();
    void Enqueue(QJsonObject request);
    // Keeps the deadline of a message arriving in fragments.
    void FrameReceived(bool isLastFrame);
    // Ends the connection of a client that costs too much, as an ordinary disconnect.
    void Drop(const std::string& why);

    QPointer<QWebSocket> socket;
    const std::string connectionId;
    const QString connectionIdText;
    bool connected = false;
    bool handshakeStarted = false; // the disconnect handshake runs at most once
    std::shared_ptr<NimbrelController> dispatcher;
    MessageProcessor* processor;
    bool attached = false;
    std::atomic<bool> dataCleared{false};
    QMetaObject::Connection completeConnection;

    QMutex receiveLock;
    QList<QJsonObject> receiveQueue;

    QMutex sendLock;
    QJsonArray outgoingBatch;
    // Stamped with the connection id on the WebSocket thread, as the frame is built: the
    // publishing thread only shares each message.
    std::vector<QJsonObject> pushBatch;
    bool pending = false;
    bool pushesOverflowed = false;

    QTimer* fragmentDeadline = nullptr;
};
