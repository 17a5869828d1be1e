// The baseline of the start-up benchmark: the least a program needs to show the page in a web
// view: the HTTP server with the page's request handler, a window with a web view, and nothing
// else. Prints "loaded" once the page has loaded, then runs until it is killed.

#include "HttpRequestHandler/malventhttprequesthandler.h"

#include "httpserver.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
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

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(
        "pageUrl", QUrl(QString("http://127.0.0.1:%1/index.html?casPort=1").arg(http.serverPort())));
    engine.loadData(R"(
import QtQuick
import QtQuick.Window
import QtWebEngine
Window {
    width: 1200; height: 720; visible: true
    WebEngineView {
        anchors.fill: parent
        url: pageUrl
        onLoadingChanged: function(request) {
            if (request.status === WebEngineView.LoadSucceededStatus)
                console.log("loaded")
        }
    }
})");
    return app.exec();
}
