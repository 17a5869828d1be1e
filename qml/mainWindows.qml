import QtQuick
import QtQuick.Window
import QtWebEngine

// The main window until the custom window lands: a splash card until the page reports that it
// has loaded, then the web view with the page. Closing after the splash is the page's decision:
// the window reports it and stays open.
Window {
    id: mainWindow
    width: 1200
    height: 720
    minimumWidth: 960
    minimumHeight: 540
    visible: true
    title: PROD_ENV ? "" : "Development Build"
    color: "#1e1f22"

    property bool splashShowing: true

    Splash {
        id: splash
        anchors.fill: parent
        visible: mainWindow.splashShowing
        z: 1
    }

    WebEngineView {
        id: webView
        objectName: "webView"
        anchors.fill: parent
        url: rootHtml
        settings.fullScreenSupportEnabled: true
        onFullScreenRequested: function(request) {
            request.accept();
            if (request.toggleOn)
                mainWindow.showFullScreen();
            else
                mainWindow.showNormal();
        }

        // Moves the page's console errors into the program's log.
        function pollAndSendErrorLogs() {
            runJavaScript("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'",
                          function(result) {
                              if (result && typeof WebLogBridge !== "undefined" && WebLogBridge)
                                  WebLogBridge.processErrorLogsFromQml(result);
                          });
        }

        Connections {
            target: portRecovery
            function onRecoveryPortAvailable(port) {
                if (port > 0)
                    webView.runJavaScript("window.casRecoveryPort = ''+ " + port + ";");
            }
        }
    }

    Connections {
        target: loadAngularView
        function onLoadAngularView() {
            splash.loadProgress = 100;
            mainWindow.splashShowing = false;
        }
    }

    onClosing: function(close) {
        if (mainWindow.splashShowing)
            return;
        close.accepted = false;
        if (typeof fileManagementProxy !== "undefined" && fileManagementProxy)
            fileManagementProxy.processPublish("APP_CLOSE_EVENT");
    }

    Component.onCompleted: {
        if (typeof fileManagementProxy !== "undefined" && fileManagementProxy) {
            fileManagementProxy.processMessage("SUBSCRIBE_APPSETTINGS_FILE_EVENT", {});
            fileManagementProxy.processMessage("GET_APP_SETTINGS", {});
        }
    }
}
