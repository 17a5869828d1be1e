import QtQuick 2.12
import QtWebView 1.1

// The web front end in the platform's own web view: loads the start page once the screen
// information is ready and stays on it, hands the page's error logs and a new control API port
// over, and passes trackpad gestures into the page as DOM events.
WebView {
    id: webView
    objectName: "webView"

    property bool screenUpdated: false

    // Only numbers reach a page script; anything else is dropped.
    function scriptNumber(value) {
        var number = Number(value)
        return (typeof value === "number" || typeof value === "string") && isFinite(number) ? number : null
    }

    function stayOnStartPage() {
        if (screenUpdated && url != rootHtml)
            url = rootHtml
    }

    function pollAndSendErrorLogs() {
        runJavaScript("window.getAndClearErrorLogs ? JSON.stringify(window.getAndClearErrorLogs()) : '[]'",
                      function(result) {
                          if (result && typeof WebLogBridge !== "undefined" && WebLogBridge)
                              WebLogBridge.processErrorLogsFromQml(result)
                      })
    }

    function disableElasticScrolling() {
        runJavaScript("(function() {"
            + "var style = document.createElement('style');"
            + "style.type = 'text/css';"
            + "style.appendChild(document.createTextNode("
            + "'html, body { overflow: hidden !important; position: fixed !important; width: 100% !important;"
            + " height: 100% !important; overscroll-behavior: none !important; -webkit-overflow-scrolling: auto !important; }"
            + " body { touch-action: none !important; }'));"
            + "document.head.appendChild(style);"
            + "document.addEventListener('touchmove', function(event) {"
            + "  for (var element = event.target; element && element !== document.body; element = element.parentElement) {"
            + "    var computed = window.getComputedStyle(element);"
            + "    if (['auto', 'scroll'].indexOf(computed.overflow) >= 0 || ['auto', 'scroll'].indexOf(computed.overflowY) >= 0)"
            + "      return;"
            + "  }"
            + "  event.preventDefault();"
            + "}, { passive: false });"
            + "console.log('Elastic scrolling prevention injected');"
            + "})();")
    }

    Component.onCompleted: {
        console.warn("NativeWebView onCompleted, screenUpdated: " + screenUpdated)
        stayOnStartPage()
    }
    onScreenUpdatedChanged: {
        console.warn("NativeWebView onScreenUpdatedChanged, screenUpdated: " + screenUpdated)
        stayOnStartPage()
    }

    onLoadingChanged: function(loadRequest) {
        if (screenUpdated && url != rootHtml) {
            console.warn("onLoadingChanged(): " + url)
            stop()
            // Some engines have already committed the new address when they report the start:
            // going back to the start page keeps the view on it there too.
            url = rootHtml
        }
        console.warn("Webview URL: " + url)
        if (loadRequest.status === WebView.LoadStartedStatus) {
            console.warn("Load start: " + loadRequest.url)
        } else if (loadRequest.status === WebView.LoadSucceededStatus) {
            console.warn("Load succeeded: " + loadRequest.url)
            disableElasticScrolling()
        } else if (loadRequest.status === WebView.LoadFailedStatus) {
            console.warn("Load failed: " + loadRequest.url + ". Error code: " + loadRequest.errorString)
        }
    }

    Connections {
        target: portRecovery
        function onRecoveryPortAvailable(port) {
            var number = webView.scriptNumber(port)
            if (number !== null && number > 0)
                webView.runJavaScript("window.casRecoveryPort = ''+ " + number + ";")
        }
    }

    Connections {
        target: typeof trackpadGestureBridge !== "undefined" ? trackpadGestureBridge : null
        ignoreUnknownSignals: true
        function onPinch(scale, phase) {
            var scaleNumber = webView.scriptNumber(scale)
            var phaseNumber = webView.scriptNumber(phase)
            if (scaleNumber === null || phaseNumber === null)
                return
            webView.runJavaScript("window.dispatchEvent(new CustomEvent('trackpadPinch', { detail: { scale: "
                                  + scaleNumber + ", phase: " + phaseNumber + " } }));")
        }
        function onTwoFingerDoubleTap() {
            webView.runJavaScript("window.dispatchEvent(new CustomEvent('trackpadTwoFingerDoubleTap'));")
        }
    }
}
