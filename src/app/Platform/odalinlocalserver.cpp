/*
 * Listens through an inner QLocalServer and reports each received path by signal. Although the
 * class is a QLocalServer itself, it is the child that listens, and isListening asks that child.
 * slotNewConnection pairs the socket with a fresh reader and sends the greeting; slotReadClient
 * finds that reader again through the signal's sender.
 */
#include "Platform/odalinlocalserver.h"

#include "logging/FormatLogMessage.h"
#include "logging/HLogger.h"

#include <QLocalSocket>

namespace {
constexpr const char* Greeting = "Server response: Connected!";
}

OdalinLocalServer::OdalinLocalServer(const QString& name) : QLocalServer(nullptr), server(new QLocalServer(this))
{
    // The access option takes effect when the socket is created, so it must be set before listen.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    // Only the instance that holds the lock gets here, so a socket file at the name is a dead
    // instance's.
    QLocalServer::removeServer(name);
    if (server->listen(name))
        connect(server, &QLocalServer::newConnection, this, &OdalinLocalServer::slotNewConnection);
    else
        server->close();
}

bool OdalinLocalServer::isListening() const
{
    return server->isListening();
}

void OdalinLocalServer::slotNewConnection()
{
    TAVRIN_LOG(Debug, "OdalinLocalServer::slotNewConnection", "slot new connection");
    clientSocket = server->nextPendingConnection();
    if (!clientSocket)
        return;
    readers[clientSocket] = LocalMessageBlockReader();
    // The handler below needs its own copy, because clientSocket moves on with the next connection
    // or read.
    QLocalSocket* const socket = clientSocket;
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        readers.erase(socket);
        // Deletion is deferred because the socket is still emitting the signal that led here.
        socket->deleteLater();
    });
    connect(socket, &QLocalSocket::readyRead, this, &OdalinLocalServer::slotReadClient);
    if (const auto block = LocalMessageBlock::Encode(QString::fromLatin1(Greeting)))
        socket->write(*block);
}

void OdalinLocalServer::slotReadClient()
{
    TAVRIN_LOG(Debug, "OdalinLocalServer::slotReadClient", "OdalinLocalServer::slotReadClient");
    clientSocket = qobject_cast<QLocalSocket*>(sender());
    if (!clientSocket)
        return;
    // Data from a socket whose reader has already been dropped is ignored.
    const auto reader = readers.find(clientSocket);
    if (reader == readers.end())
        return;
    for (const QString& text : reader->second.ReadAvailable(*clientSocket)) {
        TAVRIN_LOG(Debug, "OdalinLocalServer::slotReadClient",
                   TavrinShared::FormatLogMessage("slotReadClient String {}", text.toStdString()));
        // A block whose path could not be read names no file to open.
        if (!text.isEmpty())
            emit fileLoaded(text);
    }
}
