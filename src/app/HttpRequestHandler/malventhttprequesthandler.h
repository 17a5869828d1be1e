#pragma once

#include "httpserver/httprequesthandler.h"

#include <QByteArray>
#include <QString>

class QTcpSocket;

// The web front end's request handler: serves the front end's files from under the root path
// (the embedded resources ":/malvent" in the program) and "layoutdata.json" from memory.
// Created once by the back end, which keeps it for the program's life; main thread only.
class MalventHttpRequestHandler : public HttpRequestHandler {
    Q_OBJECT
public:
    // Reads the screen's DPI factor for the layout document now; later changes do not reach it.
    MalventHttpRequestHandler(QString rootPath, QObject* parent = nullptr);

    void handleGetRequest(QTcpSocket* socket, QString path) override;

private:
    const QByteArray m_layoutDocument;
};
