#include "httprequesthandler.h"

#include <QTcpSocket>
#include <QtDebug>

namespace {

// Writes until everything is out or the socket closes; a write that takes nothing counts as a
// failure too, so a socket that stops accepting bytes cannot keep the loop spinning.
bool writeAll(QTcpSocket* socket, const QByteArray& bytes)
{
    qint64 written = 0;
    while (socket->isOpen() && written < bytes.size()) {
        const qint64 count = socket->write(bytes.constData() + written, bytes.size() - written);
        if (count <= 0)
            return false;
        written += count;
    }
    socket->flush();
    return true;
}

} // namespace

HttpRequestHandler::HttpRequestHandler(QString rootPath, QObject* parent)
    : QObject(parent),
      m_rootPath(std::move(rootPath))
{}

void HttpRequestHandler::handleGetRequest(QTcpSocket* socket, QString)
{
    writeNotImplemented(socket, "handleGetRequest");
}

void HttpRequestHandler::handlePostRequest(QTcpSocket* socket, QString)
{
    writeNotImplemented(socket, "handlePostRequest");
}

bool HttpRequestHandler::writeResponse(QTcpSocket* socket, int statusCode, const QByteArray& statusText,
                                       const QMap<QByteArray, QByteArray>& headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(statusCode) + ' ' + statusText + "\r\n";
    for (auto header = headers.cbegin(); header != headers.cend(); ++header)
        head += header.key() + ": " + header.value() + "\r\n";
    head += "\r\n";
    return writeAll(socket, head);
}

bool HttpRequestHandler::writeBody(QTcpSocket* socket, const QByteArray& data)
{
    return writeAll(socket, data);
}

void HttpRequestHandler::writeNotImplemented(QTcpSocket* socket, const char* operation)
{
    qWarning("HttpRequestHandler::%s must be provided by a subclass", operation);
    writeAll(socket, QByteArrayLiteral("HTTP/1.1 501 not implemented\r\n\r\n"));
}
