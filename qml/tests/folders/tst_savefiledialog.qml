import QtQuick 2.12
import QtQuick.Window 2.12
import QtTest 1.2
import "qrc:/qml"

// The save screen over the program's folder model, listing real folders: Documents holding A.malv,
// notes.txt and sub/, Downloads holding B.malv.
Rectangle {
    id: host
    width: 1000
    height: 700

    Component {
        id: dialogComponent
        SaveFileDialog { anchors.fill: parent }
    }
    SignalSpy { id: selectedSpy; signalName: "fileSelected" }

    TestCase {
        name: "SaveFileDialog"
        when: windowShown

        property var model
        property string docs: folders.documents
        property string other: folders.downloads

        function init() {
            harness.resetContext()
            model = folders.reset(folders.outside + "/configs")
            verify(folders.makeEntries(docs, ["A.malv", "notes.txt", "sub/"]))
            verify(folders.makeEntries(other, ["B.malv"]))
        }

        // Presets it as an owner does before showing it.
        function show(name, path, filter) {
            var dialog = createTemporaryObject(dialogComponent, host)
            verify(dialog !== null)
            selectedSpy.clear()
            selectedSpy.target = dialog
            model.setRootPath("*.malv", docs)
            dialog.selectedFile.text = name
            dialog.selectedPath = path
            dialog.selectedFilter = filter
            tryCompare(findChild(dialog, "listView"), "count", model.rowCount())
            harness.takeLog()
            return dialog
        }
        function clickButton(dialog, name) {
            var button = findChild(dialog, name)
            mouseClick(button, button.width / 2, button.height / 2)
        }
        function rowOrNull(dialog, name) { return findChild(findChild(dialog, "listView"), "row:" + name) }
        function row(dialog, name) {
            var found = rowOrNull(dialog, name)
            verify(found !== null, "row " + name)
            return found
        }
        function emitted() {
            var all = []
            for (var i = 0; i < selectedSpy.count; ++i)
                all.push([selectedSpy.signalArguments[i][0], selectedSpy.signalArguments[i][1]])
            return all
        }
        // The question's own button, found among the window's items by its text.
        function questionButton(label) {
            var queue = [host.Window.window.contentItem]
            while (queue.length > 0) {
                var item = queue.shift()
                if (item.text === label && item.clicked !== undefined && item.visible)
                    return item
                for (var i = 0; i < item.children.length; ++i)
                    queue.push(item.children[i])
            }
            return null
        }

        function test_save_data() {
            return [
                { tag: "new name", name: "fresh", path: "docs", question: false, emitted: [["docs/fresh", "*.malv"]] },
                { tag: "empty folder gives /name", name: "fresh", path: "", question: false, emitted: [["/fresh", "*.malv"]] },
                { tag: "existing, Yes", name: "A", path: "docs", question: true, answer: "Yes", emitted: [["docs/A", "*.malv"]] },
                { tag: "existing, No", name: "A", path: "docs", question: true, answer: "No", emitted: [] }
            ]
        }
        function test_save(data) {
            var folder = data.path === "docs" ? docs : ""
            var dialog = show(data.name, folder, "*.malv")
            verify(findChild(dialog, "save").enabled)
            clickButton(dialog, "save")
            var question = findChild(dialog, "replaceDialog")
            compare(question.visible, data.question)
            if (data.question) {
                // The model's file name with the extension; the emitted path keeps the typed name.
                compare(question.text, "A.malv already exists.\nDo you want to replace it?")
                // Once the question is laid out: its two buttons side by side.
                var yes = null, no = null
                tryVerify(function() {
                    yes = questionButton("Yes")
                    no = questionButton("No")
                    return yes !== null && no !== null && yes.width > 0
                           && yes.mapToItem(null, 0, 0).x !== no.mapToItem(null, 0, 0).x
                }, 3000, "the question's buttons")
                mouseClick(data.answer === "Yes" ? yes : no)
                tryCompare(question, "visible", false)
                var log = harness.takeLog()
                compare(log.length, 1, log)
                verify(log[0].indexOf(data.answer === "Yes" ? "Accepted" : "Rejected") === 0, log)
                if (data.answer === "No")
                    tryVerify(function() { return dialog.selectedFile.activeFocus }, 2000, "the name field has the keyboard again")
            }
            var expected = data.emitted.map(function(e) { return [e[0].replace(/^docs/, docs), e[1]] })
            compare(emitted(), expected)
        }

        function test_empty_name_disables_save_and_cancel_still_works() {
            var dialog = show("", docs, "*.malv")
            verify(!findChild(dialog, "save").enabled)
            clickButton(dialog, "save")
            compare(selectedSpy.count, 0)
            clickButton(dialog, "cancel")
            compare(emitted(), [["", ""]])
        }

        function test_rows_and_navigation() {
            var dialog = show("", other, "*.malv")
            mouseClick(row(dialog, "A.malv"))
            compare(dialog.selectedFile.text, "A.malv")
            compare(dialog.selectedPath, docs)
            verify(Qt.colorEqual(row(dialog, "A.malv").color, "lightgrey"))
            // A folder row moves the target folder; quick access and crumbs only list.
            mouseClick(row(dialog, "sub"))
            compare(dialog.selectedPath, docs + "/sub")
            compare(model.rootPath, docs + "/sub")
            var entry = findChild(findChild(dialog, "quickAccess"), "downloadsLocation")
            mouseClick(entry, entry.width / 2, entry.height / 2)
            compare(model.rootPath, other)
            tryVerify(function() { return rowOrNull(dialog, "B.malv") !== null }, 2000, "Downloads listed")
            compare(dialog.selectedPath, docs + "/sub")
            var crumbs = findChild(dialog, "navigationListView")
            model.setRootPath("*.txt", docs + "/sub")
            tryCompare(crumbs, "count", 2)
            var first = findChild(crumbs, "crumb0")
            compare(findChild(first, "folderText").text, "Document")
            mouseClick(first, first.width / 2, first.height / 2)
            compare(model.rootPath, docs)
            compare(dialog.selectedPath, docs + "/sub")
            // Whatever the owner listed with, the dialog's own listings use its filter.
            tryCompare(findChild(dialog, "listView"), "count", 2)
            verify(rowOrNull(dialog, "A.malv") !== null)
            compare(rowOrNull(dialog, "notes.txt"), null)
        }

        function test_close_from_the_model_data() {
            return [ { tag: "shown", visible: true, emitted: [["", ""]] }, { tag: "hidden", visible: false, emitted: [] } ]
        }
        function test_close_from_the_model(data) {
            var dialog = show("A", docs, "*.malv")
            dialog.visible = data.visible
            model.closeFileDialog()
            compare(emitted(), data.emitted)
        }

        function test_showing_gives_the_name_field_the_keyboard() {
            var dialog = show("A", docs, "*.malv")
            dialog.visible = false
            verify(!dialog.selectedFile.focus)
            dialog.visible = true
            tryVerify(function() { return dialog.selectedFile.activeFocus }, 2000)
        }
    }
}
