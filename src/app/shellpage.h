#pragma once

#include <QString>
#include <QUrl>

class LoadAngularView;
class QQmlApplicationEngine;
class QQmlContext;
class Utils;

// What the shell's window and the page it shows are given: the engine step's root-context
// properties, the page's address with both ports and the control API's access secret, the origin
// the control API admits, the test whether a failed document is the root one, and the poll of the
// page's console errors. Keeps nothing; main thread (the QML engine's).
class ShellPage {
public:
    // Where both servers listen and the page is loaded from: this machine only.
    static constexpr const char* PageHost = "127.0.0.1";
    // The resource folder the HTTP server serves the page from.
    static constexpr const char* PageResourceRoot = ":/malvent";

    // "http://127.0.0.1:<httpPort>/index.html?casPort=<casPort>&casSecret=<secret>"
    static QUrl Address(quint16 httpPort, quint16 casPort, const QString& secret);
    // "http://127.0.0.1:<httpPort>": the one origin whose WebSocket handshake the control API takes.
    static QString Origin(quint16 httpPort);

    // The engine step's eight properties, in this order: "PROD_ENV", "BUILD_VARIANT_STR",
    // "portRecovery", "utils", "loadAngularView", "screenInfo", "currentVersion",
    // "systemResizeAvailable". The objects must outlive the context.
    static void SetEngineProperties(QQmlContext& context, Utils& utils, LoadAngularView& loadAngularView);

    // Whether the engine's report of a document at url is about the root document: the engine
    // reports a relative (or empty) root address resolved against its base.
    static bool IsRootDocument(const QUrl& url, const QUrl& rootUrl, const QUrl& engineBaseUrl);

    // Asks the shell's object named "webView" under the first root object to send the page's
    // console errors ("pollAndSendErrorLogs"); nothing while there is no such object.
    static void PollErrorLogs(QQmlApplicationEngine& engine);
};
