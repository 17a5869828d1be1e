import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// The native web view (the web engine behind Qt WebView) on a real display, over two pages in a
// temporary folder: start.html links to elsewhere.html and records the gestures it receives.
Item {
    id: top
    width: 400
    height: 300

    Component {
        id: viewComponent
        Window {
            property alias view: nativeView
            width: 400
            height: 300
            visible: true
            NativeWebView { id: nativeView; anchors.fill: parent }
        }
    }

    TestCase {
        name: "NativeWebView"
        when: windowShown

        property string startUrl

        function initTestCase() {
            harness.resetContext()
            var folder = harness.newTemporaryFolder()
            verify(harness.writeFile(folder + "/start.html",
                "<html><head><title>start</title></head><body><a id='away' href='elsewhere.html'>away</a>"
                + "<script>window.addEventListener('trackpadPinch', function(e) { window.lastPinch = JSON.stringify(e.detail) });"
                + "window.addEventListener('trackpadTwoFingerDoubleTap', function() { window.taps = (window.taps || 0) + 1 });"
                + "</script></body></html>"))
            verify(harness.writeFile(folder + "/elsewhere.html", "<html><head><title>elsewhere</title></head></html>"))
            startUrl = "file://" + folder + "/start.html"
        }

        function init() {
            harness.resetContext()
            harness.setContextProperty("rootHtml", startUrl)
        }

        function script(view, text) {
            var result = { done: false, value: undefined }
            view.runJavaScript(text, function(value) { result.value = value; result.done = true })
            tryVerify(function() { return result.done }, 10000, text)
            return result.value
        }
        function loaded(screenUpdated) {
            var window = createTemporaryObject(viewComponent, top)
            verify(window !== null)
            window.view.screenUpdated = screenUpdated
            tryVerify(function() { return !window.view.loading && window.view.loadProgress === 100 }, 20000, "start page")
            return window.view
        }

        function test_stays_on_the_start_page() {
            var view = loaded(true)
            compare(script(view, "document.title"), "start")
            harness.takeLog()
            script(view, "document.getElementById('away').click(); true")
            var seen = []
            tryVerify(function() {
                var taken = harness.takeLog()
                for (var i = 0; i < taken.length; ++i)
                    seen.push(String(taken[i]))
                return seen.some(function(line) { return line.indexOf("onLoadingChanged(): ") === 0
                                                         && line.indexOf("elsewhere.html") > 0 })
            }, 10000, "the stopped navigation is logged: " + seen)
            wait(500)
            compare(String(view.url), startUrl)
            compare(script(view, "document.title"), "start")
        }

        function test_before_the_screen_is_ready_navigation_goes_on() {
            var window = createTemporaryObject(viewComponent, top)
            var view = window.view
            compare(String(view.url), "")
            view.url = startUrl
            tryVerify(function() { return !view.loading && view.loadProgress === 100 }, 20000, "start page")
            harness.takeLog()
            script(view, "document.getElementById('away').click(); true")
            tryVerify(function() { return String(view.url).indexOf("elsewhere.html") > 0 && !view.loading }, 10000)
            compare(script(view, "document.title"), "elsewhere")
            var taken = harness.takeLog()
            for (var i = 0; i < taken.length; ++i)
                verify(String(taken[i]).indexOf("onLoadingChanged(): ") !== 0, taken[i])
        }

        function test_gestures_reach_the_page_as_numbers_data() {
            return [
                { tag: "pinch", emit: function(p) { p.pinch(1.5, 2) }, read: "window.lastPinch", expected: "{\"scale\":1.5,\"phase\":2}" },
                { tag: "pinch with a text that is no number", emit: function(p) { p.pinch("1);alert(1", 2) },
                  read: "String(window.lastPinch)", expected: "undefined" },
                { tag: "two-finger double tap", emit: function(p) { p.twoFingerDoubleTap() }, read: "window.taps", expected: 1 }
            ]
        }
        function test_gestures_reach_the_page_as_numbers(data) {
            var view = loaded(true)
            data.emit(harness.platform)
            tryVerify(function() { return script(view, data.read) === data.expected }, 10000,
                      data.read + " = " + script(view, data.read))
        }

        function test_recovery_port_is_written_as_a_number_data() {
            return [
                { tag: "port", port: 4321, expected: "4321" },
                { tag: "zero", port: 0, expected: "undefined" },
                { tag: "script text", port: "1; window.hacked = 1", expected: "undefined" }
            ]
        }
        function test_recovery_port_is_written_as_a_number(data) {
            var view = loaded(true)
            harness.platform.recoveryPortAvailable(data.port)
            wait(300)
            compare(script(view, "String(window.casRecoveryPort)"), data.expected)
            compare(script(view, "String(window.hacked)"), "undefined")
        }
    }
}
