import QtQuick
import QtWebEngine
// Deploys the engine's control delegates; touch input can crash the view without them.
import QtWebEngine.ControlsDelegates

// The web front end's view: loads the start page once the screen information is ready, hands the
// page's collected errors to the log bridge, tells the page a new control API port, and turns
// full-screen requests into two signals for its owner.
WebEngineView {
    id: webView
    objectName: "webView"

    // Bound by the owner to the screen information's readiness.
    property bool screenUpdated: false

    signal enterFullScreen()
    signal exitFullScreen()

    backgroundColor: "#212830"
    settings.fullScreenSupportEnabled: true

    function loadStartPage() {
        if (screenUpdated && String(url) !== String(rootHtml))
            url = rootHtml
    }

    function pollAndSendErrorLogs() {
        runJavaScript("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'",
                      function(result) {
                          if (WebLogBridge && typeof result === "string" && result.length > 0)
                              WebLogBridge.processErrorLogsFromQml(result)
                      })
    }

    onScreenUpdatedChanged: loadStartPage()

    onFullScreenRequested: function(request) {
        // Not the request itself: its origin is the page's address, which carries the control
        // API's access secret.
        console.log("Full screen request, toggleOn:", request.toggleOn)
        if (request.toggleOn)
            enterFullScreen()
        else
            exitFullScreen()
        request.accept()
    }

    // With a handler attached the engine copies nothing of the page's console into the log.
    onJavaScriptConsoleMessage: function(level, message, lineNumber, sourceID) {}

    Connections {
        target: typeof portRecovery !== "undefined" ? portRecovery : null
        ignoreUnknownSignals: true
        // Built from a number only: nothing of the signal's text reaches the script.
        function onRecoveryPortAvailable(port) {
            const number = Math.trunc(Number(port))
            if (number > 0)
                webView.runJavaScript("window.casRecoveryPort = ''+ " + number + ";")
        }
    }

    Component.onCompleted: loadStartPage()
    Component.onDestruction: url = ""
}
