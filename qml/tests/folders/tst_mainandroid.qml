import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2

// The Android root document in a harness: a full-screen window over the program's folder model,
// whose dialog requests are raised as the native side raises them, with stand-ins for the file
// system interface, the screen information and the start signal. Documents holds A.malv and
// notes.txt.
Item {
    id: top

    TestCase {
        name: "MainAndroid"
        when: windowShown

        property var model
        property string docs: folders.documents
        property var window

        function init() {
            harness.resetContext()
            model = folders.reset(folders.outside + "/configs")
            verify(folders.makeEntries(docs, ["A.malv", "notes.txt"]))
            var component = Qt.createComponent("qrc:/qml/mainAndroid.qml")
            compare(component.status, Component.Ready, component.errorString())
            window = component.createObject(null)
            verify(window !== null)
            tryCompare(window, "visibility", Window.FullScreen)
        }
        function cleanup() {
            window.destroy()
            window = null
        }
        function part(name) {
            var found = findChild(window.contentItem, name)
            verify(found !== null, name)
            return found
        }
        function clickButton(item) {
            mouseClick(item, item.width / 2, item.height / 2)
        }

        function test_start_state() {
            verify(Qt.colorEqual(part("windowFrame").color, "#181C21"))
            verify(part("splash").visible)
            compare(part("webView").visible, false)
            compare(part("openFileDialogRect").visible, false)
            compare(part("saveFileDialogRect").visible, false)
            compare(part("webAddress").visible, false)
            compare(part("openFileDialogRect").z, 100)
        }

        function test_address_bar_offset() {
            compare(part("webView").y, 0)
            harness.platform.showAddressBar()
            tryCompare(part("webView"), "y", 60)
            compare([part("webAddress").y, part("webAddress").height], [10, 40])
            compare([part("goButton").y, part("goButton").width], [10, 100])
            harness.platform.hideAddressBar()
            tryCompare(part("webView"), "y", 0)
        }

        function test_open_request_and_result() {
            harness.platform.loadAngularView()
            tryCompare(part("webView"), "visible", true, 5000)
            folders.requestOpenDialog("Open", docs, ["*.malv"])
            compare(model.rootPath, docs)
            compare(part("webView").visible, false)
            verify(part("openFileDialogRect").visible)
            var list = findChild(part("openFileDialog"), "listView")
            tryCompare(list, "count", 1)
            var row = findChild(list, "row:A.malv")
            verify(row !== null)
            mouseClick(row)
            clickButton(findChild(part("openFileDialog"), "open"))
            compare(folders.callbackResults, [docs + "/A.malv"])
            verify(part("webView").visible)
            compare(part("openFileDialogRect").visible, false)
        }

        // The request's folder and name preset the dialog; SAVE hands the model the path with the
        // filter's extension, CANCEL an empty one.
        function test_save_request_and_result_data() {
            return [
                { tag: "save", button: "save", result: "/venue.malv" },
                { tag: "cancel", button: "cancel", result: "" }
            ]
        }
        function test_save_request_and_result(data) {
            folders.requestSaveDialog("Save", docs + "/venue", "*.malv")
            var dialog = part("saveFileDialog")
            compare(dialog.selectedFile.text, "venue")
            compare(dialog.selectedPath, docs)
            compare(dialog.selectedFilter, "*.malv")
            verify(part("saveFileDialogRect").visible)
            compare(part("webView").visible, false)
            tryCompare(findChild(dialog, "listView"), "count", 1)
            clickButton(findChild(dialog, data.button))
            compare(folders.callbackResults, [data.result === "" ? "" : docs + data.result])
            compare(part("saveFileDialogRect").visible, false)
            // A result while the splash still shows reveals the web view above it.
            verify(part("splash").visible)
            verify(part("webView").visible)
        }

        function test_open_then_save_leaves_both_the_save_on_top() {
            folders.requestOpenDialog("Open", docs, ["*.malv"])
            folders.requestSaveDialog("Save", docs + "/venue", "*.malv")
            verify(part("openFileDialogRect").visible && part("saveFileDialogRect").visible)
            // Equal z, the save rectangle declared later: it is drawn above.
            compare(part("saveFileDialogRect").z, part("openFileDialogRect").z)
            var children = part("windowFrame").children
            var openIndex = -1, saveIndex = -1
            for (var i = 0; i < children.length; ++i) {
                if (children[i] === part("openFileDialogRect")) openIndex = i
                if (children[i] === part("saveFileDialogRect")) saveIndex = i
            }
            verify(openIndex >= 0 && saveIndex > openIndex, openIndex + " " + saveIndex)
        }

        function test_splash_ends_on_the_start_signal() {
            verify(part("splash").visible)
            harness.platform.loadAngularView()
            tryCompare(part("splash"), "visible", false, 5000)
            verify(part("webView").visible)
        }
    }
}
