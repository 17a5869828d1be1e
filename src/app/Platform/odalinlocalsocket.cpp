/*
 * Drives the second instance's end through a child QLocalSocket. The constructor only wires the
 * signals and sets the name; connectToServer starts the connection, and serverConnected tells the
 * owner that it is up, so that sendMessage can follow. Errors are logged and not passed on.
 */
#include "Platform/odalinlocalsocket.h"

#include "logging/HLogger.h"

OdalinLocalSocket::OdalinLocalSocket(const QString& name) : QLocalSocket(nullptr), socket(new QLocalSocket(this))
{
    connect(socket, &QLocalSocket::errorOccurred, this, &OdalinLocalSocket::slotError);
    socket->setServerName(name);
    connect(socket, &QLocalSocket::connected, this, &OdalinLocalSocket::slotConnected);
    connect(socket, &QLocalSocket::readyRead, this, &OdalinLocalSocket::slotReadyRead);
    TAVRIN_LOG(Debug, "OdalinLocalSocket::OdalinLocalSocket", "Connect to server from client");
}

void OdalinLocalSocket::connectToServer()
{
    socket->connectToServer(QIODevice::ReadWrite);
}

// Returns false only for a text of more than 32763 UTF-16 units; true does not confirm that the
// server has read the block.
bool OdalinLocalSocket::sendMessage(const QString& text)
{
    const auto block = LocalMessageBlock::Encode(text);
    if (!block) {
        TAVRIN_LOG(Warning, "OdalinLocalSocket::sendMessage", "The path is too long to hand over");
        return false;
    }
    socket->write(*block);
    // The process ends right after: the block must be on its way by then.
    socket->flush();
    // Flush writes what the socket accepts without blocking; this waits up to two seconds for more
    // to go out.
    if (socket->bytesToWrite() > 0)
        socket->waitForBytesWritten(2000);
    return true;
}

void OdalinLocalSocket::slotReadyRead()
{
    TAVRIN_LOG(Debug, "OdalinLocalSocket::slotReadyRead", "Client socket ready read");
    // Reading still takes the bytes off the socket; the texts are discarded.
    reader.ReadAvailable(*socket); // the greeting needs no answer
}

void OdalinLocalSocket::slotError(QLocalSocket::LocalSocketError)
{
    TAVRIN_LOG(Debug, "OdalinLocalSocket::slotError", "Client socket error");
}

void OdalinLocalSocket::slotConnected()
{
    TAVRIN_LOG(Debug, "OdalinLocalSocket::slotConnected", "Client socket is connected to server");
    emit serverConnected();
}
