#include "client.h"

#include "caslogging.h"
#include "crossthread.h"
#include "messageprocessor.h"
#include "nimbrelcontroller.h"
#include "threadid.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QThread>
#include <QTimer>

#include <utility>

namespace {

const char* const MalformedText = "Error: Json malformed, command cannot be processed";
const char* const QueueFullText = "Error: Too many requests waiting, command cannot be processed";

std::atomic<std::chrono::milliseconds::rep> fragmentDeadlineMs{30000};

QJsonObject Refusal(const char* text)
{
    return QJsonObject{{"data", QJsonObject{{"message", QString::fromLatin1(text)}}}, {"status", 400}};
}

} // namespace

std::shared_ptr<Client> Client::Create(QPointer<QWebSocket> socket, std::string connectionId,
                                       std::shared_ptr<NimbrelController> dispatcher, MessageProcessor* processor)
{
    // A client lives on the WebSocket thread; when its last holder lets go elsewhere (a tick that
    // was dispatching it, a push subject), it is deleted on its own thread.
    std::shared_ptr<Client> client(
        new Client(std::move(socket), std::move(connectionId), std::move(dispatcher), processor), [](Client* c) {
            QThread* home = c->thread();
            if (home == QThread::currentThread() || !home || home->isFinished())
                delete c;
            else {
                CrossThread::Queueing queueing;
                c->deleteLater();
            }
        });
    client->AttachToProcessor();
    return client;
}

Client::Client(QPointer<QWebSocket> socket, std::string connectionId, std::shared_ptr<NimbrelController> dispatcher,
               MessageProcessor* processor)
    : socket(std::move(socket)),
      connectionId(std::move(connectionId)),
      connectionIdText(QString::fromStdString(this->connectionId)),
      dispatcher(std::move(dispatcher)),
      processor(processor)
{
    fragmentDeadline = new QTimer(this);
    fragmentDeadline->setSingleShot(true);
    connect(fragmentDeadline, &QTimer::timeout, this,
            [this] { Drop("a message sent in fragments was not finished in time"); });
    if (this->socket) {
        connect(this->socket, &QWebSocket::textFrameReceived, this,
                [this](const QString&, bool isLastFrame) { FrameReceived(isLastFrame); });
        connect(this->socket, &QWebSocket::binaryFrameReceived, this,
                [this](const QByteArray&, bool isLastFrame) { FrameReceived(isLastFrame); });
        connect(this->socket, &QWebSocket::disconnected, this, &Client::SocketDisconnected, Qt::QueuedConnection);
        connect(this->socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, &Client::SocketError);
        connect(this->socket, &QWebSocket::textMessageReceived, this, &Client::ReceiveData, Qt::QueuedConnection);
    }
    CAS_LOG(Debug, "Client::Client", "New client created " + this->connectionId);
    connected = true;
}

Client::~Client()
{
    // Queued calls still waiting for this client are dropped with it.
    CrossThread::Received();
    DetachFromProcessor();
    CAS_LOG(Debug, "Client::~Client", "Client destroyed " + connectionId);
}

void Client::AttachToProcessor()
{
    if (!processor)
        return;
    // The tick's thread dispatches this client through a weak reference, so a client on its
    // way out is never entered, and one being dispatched is held until its pass ends.
    processor->AttachClient(weak_from_this());
    attached = true;
    completeConnection =
        connect(processor, &MessageProcessor::processingComplete, this, &Client::TransmitBatch, Qt::QueuedConnection);
    CrossThread::Sent();
}

void Client::DetachFromProcessor()
{
    if (attached && processor)
        processor->DetachClient(this);
    attached = false;
    disconnect(completeConnection);
}

std::chrono::milliseconds Client::FragmentedMessageDeadline()
{
    return std::chrono::milliseconds(fragmentDeadlineMs.load());
}

void Client::SetFragmentedMessageDeadline(std::chrono::milliseconds deadline)
{
    fragmentDeadlineMs.store(deadline.count());
}

void Client::FrameReceived(bool isLastFrame)
{
    // The message's total is the socket's limit on one message; its time is limited here.
    if (isLastFrame)
        fragmentDeadline->stop();
    else if (!fragmentDeadline->isActive())
        fragmentDeadline->start(FragmentedMessageDeadline());
}

void Client::Drop(const std::string& why)
{
    fragmentDeadline->stop();
    {
        QMutexLocker guard(&sendLock);
        outgoingBatch = QJsonArray();
        pushBatch.clear();
        pending = false;
    }
    if (!socket || !connected)
        return;
    CAS_LOG(Warning, "Client::Drop", "Client " + connectionId + " disconnected: " + why);
    // The socket's disconnected signal takes the client the ordinary way out.
    socket->abort();
}

void Client::ReceiveData(QString frame)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(frame.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        SendData(Refusal(MalformedText));
        return;
    }
    const QJsonObject object = document.object();
    const QJsonValue messages = object.value(QLatin1String("messages"));
    const bool batched =
        object.value(QLatin1String("type")) == QJsonValue(QLatin1String("batched")) && messages.isArray();
    if (!batched) {
        Enqueue(object);
        return;
    }
    const QJsonArray list = messages.toArray();
    for (const QJsonValue& element : list)
        Enqueue(element.isObject() ? element.toObject() : QJsonObject());
}

void Client::Enqueue(QJsonObject request)
{
    {
        QMutexLocker guard(&receiveLock);
        if (receiveQueue.size() < MaxQueuedRequests) {
            receiveQueue.append(std::move(request));
            return;
        }
    }
    SendData(Refusal(QueueFullText));
}

int Client::QueuedRequests()
{
    QMutexLocker guard(&receiveLock);
    return static_cast<int>(receiveQueue.size());
}

void Client::ProcessReceiveQueue()
{
    QMutexLocker guard(&receiveLock);
    for (const QJsonObject& request : std::as_const(receiveQueue)) {
        QJsonObject reply;
        if (dispatcher && dispatcher->HandlePost(reply, request, connectionId))
            SendData(std::move(reply));
    }
    receiveQueue.clear();
}

void Client::SendData(QJsonObject message)
{
    message.insert(QStringLiteral("connectionId"), connectionIdText);
    QMutexLocker guard(&sendLock);
    outgoingBatch.append(std::move(message));
    pending = true;
}

void Client::QueuePush(QJsonObject message)
{
    QMutexLocker guard(&sendLock);
    if (pushBatch.size() >= static_cast<std::size_t>(MaxQueuedPushes)) {
        pushesOverflowed = true;
        return;
    }
    pushBatch.push_back(std::move(message));
    pending = true;
}

void Client::TransmitBatch()
{
    CrossThread::Received();
    // Checked every tick, with or without a batch: pongs to a ping flood pile up here too.
    if (socket && connected && socket->bytesToWrite() > MaxQueuedBytes) {
        Drop(std::to_string(socket->bytesToWrite()) + " bytes wait unread");
        return;
    }
    QJsonArray batch;
    std::vector<QJsonObject> pushes;
    bool overflowed = false;
    {
        QMutexLocker guard(&sendLock);
        if (!pending && !pushesOverflowed)
            return;
        batch.swap(outgoingBatch);
        pushes.swap(pushBatch);
        overflowed = std::exchange(pushesOverflowed, false);
        pending = false;
    }
    if (overflowed) {
        Drop(std::to_string(MaxQueuedPushes) + " pushes waited for one batch");
        return;
    }
    if (!socket)
        return;
    for (QJsonObject& push : pushes) {
        push.insert(QStringLiteral("connectionId"), connectionIdText);
        batch.append(std::move(push));
    }
    const QJsonObject frame{{"connId", QString::fromStdString(connectionId)}, {"type", "batched"}, {"messages", batch}};
    // Compact: the same JSON to every reader, without the blanks that cost a third of the frame.
    const QByteArray text = QJsonDocument(frame).toJson(QJsonDocument::Compact);
    if (socket->bytesToWrite() + text.size() > MaxQueuedBytes) {
        Drop(std::to_string(socket->bytesToWrite() + text.size()) + " bytes would wait unread");
        return;
    }
    socket->sendTextMessage(QString::fromUtf8(text));
    socket->flush();
}

void Client::SocketDisconnected()
{
    // An error report and the socket's own disconnected signal may both lead here.
    if (handshakeStarted)
        return;
    handshakeStarted = true;
    CAS_LOG(Debug, "Client::SocketDisconnected",
            "Socket disconnected, initiating client cleanup: " + connectionId + " thread: " + CurrentThreadId());
    connected = false;
    {
        CrossThread::Queueing queueing;
        emit DisconnectStarted(connectionId);
    }
    if (processor)
        processor->PostClientDisconnected(connectionId);
}

void Client::ClientDataCleared(std::string clearedId)
{
    CrossThread::Received();
    if (clearedId != connectionId)
        return;
    CAS_LOG(Debug, "Client::ClientDataCleared",
            "Client cleanup complete, tearing down disconnected socket and client " + connectionId +
                " thread: " + CurrentThreadId());
    connected = false;
    DetachFromProcessor();
    emit DisconnectComplete(connectionId);
}

void Client::PostDataCleared()
{
    dataCleared = true;
    CrossThread::Queueing queueing;
    QMetaObject::invokeMethod(this, "OnDataCleared", Qt::QueuedConnection);
}

void Client::OnDataCleared()
{
    CrossThread::Received();
    if (dataCleared.exchange(false))
        ClientDataCleared(connectionId);
}

void Client::Shutdown()
{
    CAS_LOG(Debug, "Client::Shutdown", "WS Shutdown");
    DetachFromProcessor();
    if (socket && connected) {
        socket->blockSignals(true);
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QString());
        // The server object, and the socket with it, may go before the next event loop pass.
        socket->flush();
    }
    connected = false;
}

void Client::SocketError(QAbstractSocket::SocketError error)
{
    CAS_LOG(Debug, "Client::SocketError",
            "Socket error: " + std::to_string(static_cast<int>(error)) + " thread: " + CurrentThreadId());
    emit ErrorDisconnect();
    // A peer that closed, reset or timed out is this connection's end only: it leaves through the
    // ordinary disconnect handshake, which runs once whether or not the socket reports it too.
    // Queued: the socket is still inside its own error report here.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (!connected)
                return; // shut down or already disconnected
            if (socket && socket->state() != QAbstractSocket::UnconnectedState) {
                socket->blockSignals(true);
                socket->abort();
                socket->blockSignals(false);
            }
            SocketDisconnected();
        },
        Qt::QueuedConnection);
}
