import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2

// The software update window on a real display with a 2000 x 1000 available area, the release
// notes a page in a temporary folder; the file management proxy and the desktop's address handler
// are recorders.
Item {
    id: top

    TestCase {
        name: "SoftwareUpdateDialog"
        when: windowShown

        property string notesUrl
        property var dialog

        function initTestCase() {
            harness.resetContext()
            var folder = harness.newTemporaryFolder()
            verify(harness.writeFile(folder + "/notes.html",
                "<html><head><title>notes</title></head><body>"
                + "<a id='web' href='https://updates.example.invalid/notes'>web</a>"
                + "<a id='local' href='file:///etc/hostname'>local</a></body></html>"))
            notesUrl = "file://" + folder + "/notes.html"
        }

        function init() {
            harness.resetContext()
            harness.screen.availableWidth = 2000
            harness.screen.availableHeight = 1000
            harness.setContextProperty("swOtaUrl", notesUrl)
            harness.setContextProperty("swOtaAvailVersion", "2.1.0.7")
            var component = Qt.createComponent("qrc:/qml/SoftwareUpdateDialog.qml")
            compare(component.status, Component.Ready, component.errorString())
            dialog = component.createObject(null)
            verify(dialog !== null)
            tryCompare(dialog, "visible", true)
            harness.takeLog()
        }
        function cleanup() {
            dialog.destroy()
            dialog = null
        }
        // The captured lines as a plain array.
        function logLines() {
            var taken = harness.takeLog()
            var lines = []
            for (var i = 0; i < taken.length; ++i)
                lines.push(String(taken[i]))
            return lines
        }
        function part(name) {
            var found = findChild(dialog.contentItem, name)
            verify(found !== null, name)
            return found
        }
        function notesLoaded() {
            var view = part("wbViewFrame")
            tryVerify(function() { return !view.loading && view.loadProgress === 100 }, 20000, "notes loaded")
            return view
        }
        function script(view, text) {
            var result = { done: false, value: undefined }
            view.runJavaScript(text, function(value) { result.value = value; result.done = true })
            tryVerify(function() { return result.done }, 10000, text)
            return result.value
        }

        function test_geometry_and_texts() {
            compare(Qt.platform.pluginName, "xcb")
            tryCompare(dialog, "width", 1240)
            compare([dialog.x, dialog.y, dialog.width, dialog.height], [390, 120, 1240, 860])
            compare([dialog.minimumWidth, dialog.minimumHeight], [1240, 860])
            compare(dialog.modality, Qt.ApplicationModal)
            compare(part("headerTitle").text, "Software Update Available")
            compare(part("cachedTitle").text, "Current Versions :")
            compare(part("cachedVersion").text, "2.1.0.7")
            var footer = part("footerBand")
            // The layout follows once the window system has confirmed the size.
            tryCompare(footer, "width", 1240)
            compare([footer.x, footer.y, footer.width, footer.height], [0, 774, 1240, 86])
            var buttons = [["sWUpdateSkip", 10], ["sWUpdateNo", 840], ["sWUpdateYes", 1040]]
            for (var b of buttons) {
                var button = part(b[0])
                compare([button.x, button.y, button.width, button.height], [b[1], 36, 150, 40], b[0])
            }
        }

        function test_answers_data() {
            return [
                { tag: "skip", button: "sWUpdateSkip", event: "SWOTA_UPDATE_SKIP", logged: false },
                { tag: "not now", button: "sWUpdateNo", event: "SWOTA_UPDATE_CANCEL", logged: false },
                { tag: "install", button: "sWUpdateYes", event: "SWOTA_UPDATE_OK", logged: true }
            ]
        }
        function test_answers(data) {
            var button = part(data.button)
            mouseClick(button, button.width / 2, button.height / 2)
            compare(harness.platform.published, [data.event])
            tryCompare(dialog, "visible", false)
            compare(harness.takeLog().indexOf("Download Now Button is Clicked") >= 0, data.logged)
        }

        function test_links_in_the_notes_data() {
            return [
                { tag: "web link opens in the browser", link: "web", opened: ["https://updates.example.invalid/notes"] },
                { tag: "file link is not opened", link: "local", opened: [] }
            ]
        }
        function test_links_in_the_notes(data) {
            var view = notesLoaded()
            script(view, "document.getElementById('" + data.link + "').click(); true")
            if (data.opened.length > 0) {
                tryCompare(harness.platform, "openedUrls", data.opened, 5000)
            } else {
                var seen = []
                tryVerify(function() {
                    seen = seen.concat(logLines())
                    return seen.indexOf("Release notes: not opening file:///etc/hostname") >= 0
                }, 5000, "the refused link is logged")
            }
            compare(harness.platform.openedUrls, data.opened)
            wait(300)
            compare(String(view.url), notesUrl)
            compare(script(view, "document.title"), "notes")
        }
    }
}
