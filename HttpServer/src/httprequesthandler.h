#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>
#include <QString>

class QTcpSocket;

// Base of the objects that answer the HTTP server's requests: keeps the root path the answers
// are served from and writes status lines, headers and bodies. Whoever creates the server owns
// it; it lives on the server's thread (the main thread) and is called only there.
class HttpRequestHandler : public QObject {
    Q_OBJECT
public:
    HttpRequestHandler(QString rootPath, QObject* parent = nullptr);

    // Answer one request for the target `path` (as received: query and escapes included). The
    // defaults answer "501 not implemented" with no headers.
    virtual void handleGetRequest(QTcpSocket* socket, QString path);
    virtual void handlePostRequest(QTcpSocket* socket, QString path);

protected:
    const QString& rootPath() const { return m_rootPath; }

    // Status line, one line per header in ascending order of name, blank line. False when a
    // write fails; the rest is then not written.
    bool writeResponse(QTcpSocket* socket, int statusCode, const QByteArray& statusText,
                       const QMap<QByteArray, QByteArray>& headers);
    // The bytes as they are: no encoding, no chunking. False when a write fails.
    bool writeBody(QTcpSocket* socket, const QByteArray& data);

private:
    void writeNotImplemented(QTcpSocket* socket, const char* operation);

    const QString m_rootPath;
};
