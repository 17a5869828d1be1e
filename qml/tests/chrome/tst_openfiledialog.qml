import QtQuick 2.12
import QtTest 1.2
import "qrc:/qml"

// The open dialog over a folder model that lists real temporary folders:
//   <tmp>/docs (Documents) holding A.malv, b.malv, notes.txt, sub/deeper/ and Zed/,
//   <tmp>/other (Downloads) holding A.malv and c.malv.
Rectangle {
    id: host
    width: 1000
    height: 700

    Component {
        id: dialogComponent
        OpenFileDialog { anchors.fill: parent }
    }
    SignalSpy { id: selectedSpy; signalName: "fileSelected" }

    TestCase {
        name: "OpenFileDialog"
        when: windowShown

        property var model
        property string docs
        property string other

        function init() {
            harness.resetContext()
            model = harness.newFolderModel()
            var tmp = harness.newTemporaryFolder()
            docs = tmp + "/docs"
            other = tmp + "/other"
            verify(harness.makeEntries(docs, ["A.malv", "b.malv", "notes.txt", "sub/deeper/", "Zed/"]))
            verify(harness.makeEntries(other, ["A.malv", "c.malv"]))
            model.documentsLocation = docs
            model.downloadsLocation = other
            model.genericDataLocation = tmp + "/data"
            model.configsLocation = tmp + "/configs"
        }

        function show(folder) {
            var dialog = createTemporaryObject(dialogComponent, host)
            verify(dialog !== null)
            selectedSpy.clear()
            selectedSpy.target = dialog
            model.setRootPath("*.malv", folder === undefined ? docs : folder)
            tryCompare(findChild(dialog, "listView"), "count", model.rowCount())
            return dialog
        }
        function row(dialog, name) {
            var found = findChild(findChild(dialog, "listView"), "row:" + name)
            verify(found !== null, "row " + name)
            return found
        }
        function selectedName(dialog) { return findChild(dialog, "selectedFile").text }
        function openEnabled(dialog) { return findChild(dialog, "open").enabled }
        function clickButton(dialog, name) {
            var button = findChild(dialog, name)
            mouseClick(button, button.width / 2, button.height / 2)
        }
        function clickQuickAccess(dialog, property) {
            var entry = findChild(findChild(dialog, "quickAccess"), property)
            verify(entry !== null, property)
            mouseClick(entry, entry.width / 2, entry.height / 2)
        }

        function test_listing_in_model_order() {
            var dialog = show()
            var names = []
            for (var name of ["sub", "Zed", "A.malv", "b.malv"])
                names.push(row(dialog, name).y)
            compare(names, names.slice().sort(function(a, b) { return a - b }), "folders first, names ignoring case")
            compare(findChild(findChild(dialog, "listView"), "row:notes.txt"), null)
            compare(row(dialog, "A.malv").width, host.width)
        }

        function test_selection_is_kept_across_quick_access() {
            var dialog = show()
            verify(!openEnabled(dialog))
            mouseClick(row(dialog, "b.malv"))
            compare(selectedName(dialog), "b.malv")
            verify(openEnabled(dialog))
            clickQuickAccess(dialog, "downloadsLocation")
            compare(model.rootPath, other)
            compare(selectedName(dialog), "b.malv")
            verify(openEnabled(dialog))
            clickButton(dialog, "open")
            compare(selectedSpy.count, 1)
            compare(selectedSpy.signalArguments[0][0], docs + "/b.malv")
        }

        function test_same_name_is_highlighted_in_another_folder() {
            var dialog = show()
            mouseClick(row(dialog, "A.malv"))
            verify(Qt.colorEqual(row(dialog, "A.malv").color, "lightgrey"))
            verify(Qt.colorEqual(row(dialog, "b.malv").color, "transparent"))
            clickQuickAccess(dialog, "downloadsLocation")
            tryCompare(findChild(dialog, "listView"), "count", 2)
            verify(Qt.colorEqual(row(dialog, "A.malv").color, "lightgrey"))
        }

        function test_folder_click_clears_the_selection() {
            var dialog = show()
            mouseClick(row(dialog, "A.malv"))
            mouseClick(row(dialog, "sub"))
            compare(selectedName(dialog), "")
            verify(!openEnabled(dialog))
            compare(findChild(dialog, "selectedFileRect").filePath, "")
            compare(model.setRootPathCalls[model.setRootPathCalls.length - 1], "*.malv " + docs + "/sub")
            tryCompare(findChild(dialog, "listView"), "count", 1)
            // OPEN stays disabled: a click emits nothing.
            clickButton(dialog, "open")
            compare(selectedSpy.count, 0)
        }

        function test_cancel_and_close_emit_an_empty_path_data() {
            return [
                { tag: "cancel", visible: true, close: false, emitted: [""] },
                { tag: "close while shown", visible: true, close: true, emitted: [""] },
                { tag: "close while hidden", visible: false, close: true, emitted: [] }
            ]
        }
        function test_cancel_and_close_emit_an_empty_path(data) {
            var dialog = show()
            mouseClick(row(dialog, "A.malv"))
            dialog.visible = data.visible
            if (data.close)
                model.closeFileDialog()
            else
                clickButton(dialog, "cancel")
            var emitted = []
            for (var i = 0; i < selectedSpy.count; ++i)
                emitted.push(selectedSpy.signalArguments[i][0])
            compare(emitted, data.emitted)
        }

        function test_showing_again_clears_the_name_only() {
            var dialog = show()
            mouseClick(row(dialog, "A.malv"))
            dialog.visible = false
            dialog.visible = true
            compare(selectedName(dialog), "")
            verify(!openEnabled(dialog))
            compare(findChild(dialog, "selectedFileRect").filePath, docs + "/A.malv")
        }

        function test_crumbs() {
            var dialog = show(docs + "/sub/deeper")
            var crumbs = findChild(dialog, "navigationListView")
            tryCompare(crumbs, "count", 3)
            compare(crumbs.currentIndex, 2)
            var expected = [["Document", 0, 0, "grey"], ["sub", 30, 10, "grey"], ["deeper", 30, 10, "#FFA050"]]
            for (var i = 0; i < expected.length; ++i) {
                var crumb = findChild(crumbs, "crumb" + i)
                verify(crumb !== null, "crumb " + i)
                var text = findChild(crumb, "folderText")
                compare(text.text, expected[i][0])
                compare(findChild(crumb, "arrowRect").width, expected[i][1])
                compare(findChild(crumb, "arrow").width, expected[i][2])
                verify(Qt.colorEqual(text.color, expected[i][3]), text.text + " " + text.color)
                compare(crumb.width, expected[i][1] + text.width)
            }
            var middle = findChild(crumbs, "crumb1")
            mouseClick(middle, middle.width - 2, middle.height / 2)
            compare(model.rootPath, docs + "/sub")
            tryCompare(crumbs, "count", 2)
        }

        function test_quick_access_highlight_is_an_exact_match_data() {
            return [
                { tag: "same text", suffix: "", highlighted: true },
                { tag: "trailing separator", suffix: "/", highlighted: false }
            ]
        }
        function test_quick_access_highlight_is_an_exact_match(data) {
            var dialog = show()
            model.documentsLocation = docs + data.suffix
            var entry = findChild(findChild(dialog, "quickAccess"), "documentsLocation")
            compare(model.folderNavigator.basePath, docs)
            verify(Qt.colorEqual(entry.color, data.highlighted ? "lightgrey" : "transparent"), entry.color)
            verify(Qt.colorEqual(findChild(findChild(dialog, "quickAccess"), "downloadsLocation").color, "transparent"))
            compare(findChild(entry, "documentsIcon").source, "image://fileiconimage/" + docs + data.suffix)
        }
    }
}
