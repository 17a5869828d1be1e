import QtQuick
import QtTest

// The shell's web view on a real engine: the start page waits for the screen information, the view
// returns to it, and a new control API port reaches the page only when it is a port.
TestCase {
    id: testCase
    name: "WebEngineView"
    width: 400
    height: 300
    visible: true
    when: windowShown

    readonly property var viewComponent: Qt.createComponent("qrc:/qml/WebEngineView.qml")
    readonly property string otherPage: "data:text/html,other"

    function makeView(properties) {
        compare(viewComponent.status, Component.Ready, viewComponent.errorString())
        const view = createTemporaryObject(viewComponent, testCase, properties || {})
        verify(view !== null)
        view.width = 300
        view.height = 200
        return view
    }

    // The page's answer to a script, once it arrives.
    function evaluate(view, script) {
        let answer = undefined
        let answered = false
        view.runJavaScript(script, function(result) {
            answer = result
            answered = true
        })
        tryVerify(function() { return answered }, 20000, script)
        return answer
    }

    function test_theStartPageWaitsForTheScreen() {
        const view = makeView({screenUpdated: false})
        compare(view.objectName, "webView")
        compare(String(view.url), "")
        view.screenUpdated = true
        compare(String(view.url), String(rootHtml))
    }

    function test_theViewReturnsToTheStartPageOnTheNextReadiness() {
        const view = makeView({screenUpdated: true})
        compare(String(view.url), String(rootHtml))
        view.url = otherPage
        view.screenUpdated = false
        compare(String(view.url), otherPage)
        view.screenUpdated = true
        compare(String(view.url), String(rootHtml))
    }

    function test_aRecoveryPortReachesThePageAsText_data() {
        return [
            {tag: "0 is ignored", port: 0, expected: "undefined"},
            {tag: "a negative port is ignored", port: -5, expected: "undefined"},
            {tag: "9123", port: 9123, expected: "string 9123"},
        ]
    }

    function test_aRecoveryPortReachesThePageAsText(data) {
        const view = makeView({screenUpdated: true})
        tryVerify(function() { return !view.loading && view.loadProgress === 100 }, 20000)
        portRecovery.recoveryPortAvailable(data.port)
        // Scripts run in order: the port's script, if any, has run before this one answers.
        const seen = evaluate(view, "typeof window.casRecoveryPort === 'undefined' ? 'undefined'"
                                    + " : typeof window.casRecoveryPort + ' ' + window.casRecoveryPort")
        compare(seen, data.expected)
    }

    function test_thePagesConsoleStaysOutOfTheLog() {
        failOnWarning(/page console line/)
        const view = makeView({screenUpdated: false})
        view.url = "data:text/html,<script>console.warn('page console line'); console.error('page console line')</script>"
        tryVerify(function() { return !view.loading && view.loadProgress === 100 }, 20000)
        compare(evaluate(view, "1 + 1"), 2)
    }

    function test_thePageMayAskForFullScreenOverTheViewsBackground() {
        const view = makeView({screenUpdated: true})
        verify(view.settings.fullScreenSupportEnabled)
        compare(String(view.backgroundColor), "#212830")
    }
}
