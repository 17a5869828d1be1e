// The baseline of the start-up benchmark: the least a program needs to show the page in a web
// view and take its first request: the HTTP server with the page's request handler, a WebSocket
// server that greets the page with a connection id, a window with a web view, and nothing else.
// Prints "first request" once the page's LOAD_ANGULAR_VIEW has arrived (where the program's side
// stops too), then runs until it is killed.

#include "app/HttpRequestHandler/malventhttprequesthandler.h"

#include "httpserver/httpserver.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QWebSocket>
#include <QWebSocketServer>
#include <QtWebEngineQuick/qtwebenginequickglobal.h>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QtWebEngineQuick::initialize();
    QGuiApplication app(argc, argv);
    MalventHttpRequestHandler pageFiles(QStringLiteral(MALVENT_PAGE_DIR));
    HttpServer http(&pageFiles);
    http.startListening(QStringLiteral("127.0.0.1"), 0);

    QWebSocketServer requests(QStringLiteral("bare"), QWebSocketServer::NonSecureMode);
    requests.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&requests, &QWebSocketServer::newConnection, &requests, [&requests] {
        while (QWebSocket* page = requests.nextPendingConnection()) {
            page->setParent(&requests);
            QObject::connect(page, &QWebSocket::textMessageReceived, page, [](const QString& text) {
                if (text.contains(QLatin1String("LOAD_ANGULAR_VIEW"))) {
                    std::puts("first request");
                    std::fflush(stdout);
                }
            });
            page->sendTextMessage(QStringLiteral("{\"connectionId\":\"00000000-0000-4000-8000-000000000001\"}"));
        }
    });

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(
        "pageUrl",
        QUrl(QString("http://127.0.0.1:%1/index.html?casPort=%2").arg(http.serverPort()).arg(requests.serverPort())));
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    width: 1200; height: 720; visible: true
    WebEngineView {
        anchors.fill: parent
        url: pageUrl
    }
})");
    return app.exec();
}
