import QtQuick 2.12
import QtTest 1.2
import "qrc:/qml"

// The open dialog over the program's folder model, listing real folders:
//   Documents holding A.malv, b.malv, notes.txt, sub/ (with deeper/ and x.txt) and Zed/,
//   Downloads holding A.malv and c.malv.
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
        property string docs: folders.documents
        property string other: folders.downloads

        function init() {
            harness.resetContext()
            model = folders.reset(folders.outside + "/configs")
            verify(folders.makeEntries(docs, ["A.malv", "b.malv", "notes.txt", "sub/deeper/", "Zed/"]))
            verify(folders.makeEntries(docs + "/sub", ["x.txt"]))
            verify(folders.makeEntries(other, ["A.malv", "c.malv"]))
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
        function rowOrNull(dialog, name) { return findChild(findChild(dialog, "listView"), "row:" + name) }
        function row(dialog, name) {
            var found = rowOrNull(dialog, name)
            verify(found !== null, "row " + name)
            return found
        }
        function selectedName(dialog) { return findChild(dialog, "selectedFile").text }
        function openEnabled(dialog) { return findChild(dialog, "open").enabled }
        function clickButton(dialog, name) {
            var button = findChild(dialog, name)
            mouseClick(button, button.width / 2, button.height / 2)
        }
        function quickAccessEntry(dialog, property) {
            var entry = findChild(findChild(dialog, "quickAccess"), property)
            verify(entry !== null, property)
            return entry
        }
        function clickQuickAccess(dialog, property) {
            var entry = quickAccessEntry(dialog, property)
            mouseClick(entry, entry.width / 2, entry.height / 2)
        }

        function test_listing_folders_first_with_the_filter() {
            var dialog = show()
            compare(findChild(dialog, "listView").count, 4)
            var lowestFolder = Math.max(row(dialog, "sub").y, row(dialog, "Zed").y)
            for (var name of ["A.malv", "b.malv"])
                verify(row(dialog, name).y > lowestFolder, name + " below the folders")
            compare(rowOrNull(dialog, "notes.txt"), null)
            compare(row(dialog, "A.malv").width, host.width)
            // The icons come from the program's provider at the rows' size.
            for (var entry of [["A.malv", 30], ["sub", 30]]) {
                var icon = row(dialog, entry[0]).children[0]
                tryCompare(icon, "status", Image.Ready)
                compare([icon.implicitWidth, icon.implicitHeight], [entry[1], entry[1]], entry[0])
            }
            var documentsIcon = findChild(quickAccessEntry(dialog, "documentsLocation"), "documentsIcon")
            tryCompare(documentsIcon, "status", Image.Ready)
            compare(documentsIcon.implicitWidth, 50)
        }

        function test_selection_is_kept_across_quick_access() {
            var dialog = show()
            verify(!openEnabled(dialog))
            mouseClick(row(dialog, "b.malv"))
            compare(selectedName(dialog), "b.malv")
            verify(openEnabled(dialog))
            clickQuickAccess(dialog, "downloadsLocation")
            compare(model.rootPath, other)
            tryCompare(findChild(dialog, "listView"), "count", 2)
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
            verify(Qt.colorEqual(row(dialog, "c.malv").color, "transparent"))
        }

        function test_folder_click_clears_the_selection() {
            var dialog = show()
            mouseClick(row(dialog, "A.malv"))
            mouseClick(row(dialog, "sub"))
            compare(selectedName(dialog), "")
            verify(!openEnabled(dialog))
            compare(findChild(dialog, "selectedFileRect").filePath, "")
            compare(model.rootPath, docs + "/sub")
            // Listed with the dialog's filter: the folder, not the text file.
            tryCompare(findChild(dialog, "listView"), "count", 1)
            verify(rowOrNull(dialog, "deeper") !== null)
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

        // Under Documents the first crumb is the place's label; under no place it is empty and
        // the folders from the root follow. Only the first crumb has no separator.
        function test_crumbs_data() {
            return [
                { tag: "under Documents", under: "docs", below: "/sub/deeper" },
                { tag: "under no place", under: "outside", below: "/far" }
            ]
        }
        function test_crumbs(data) {
            var folder = (data.under === "docs" ? docs : folders.outside) + data.below
            verify(folders.makeEntries(folder, []))
            var names = data.under === "docs" ? ["Document", "sub", "deeper"]
                                              : [""].concat(folder.split("/").filter(function(p) { return p !== "" }))
            var dialog = show(folder)
            var crumbs = findChild(dialog, "navigationListView")
            tryCompare(crumbs, "count", names.length)
            compare(crumbs.currentIndex, names.length - 1)
            for (var i = 0; i < names.length; ++i) {
                var crumb = findChild(crumbs, "crumb" + i)
                verify(crumb !== null, "crumb " + i)
                var text = findChild(crumb, "folderText")
                compare(text.text, names[i])
                var separator = i === 0 ? [0, 0] : [30, 10]
                compare([findChild(crumb, "arrowRect").width, findChild(crumb, "arrow").width], separator, "crumb " + i)
                var colour = i === names.length - 1 ? "#FFA050" : "grey"
                verify(Qt.colorEqual(text.color, colour), text.text + " " + text.color)
                compare(crumb.width, separator[0] + text.width)
            }
            // A click on the last crumb but one lists its folder.
            var parentCrumb = findChild(crumbs, "crumb" + (names.length - 2))
            crumbs.positionViewAtIndex(names.length - 2, ListView.Contain)
            mouseClick(parentCrumb, parentCrumb.width - 2, parentCrumb.height / 2)
            compare(model.rootPath, folder.substring(0, folder.lastIndexOf("/")))
            tryCompare(crumbs, "count", names.length - 1)
        }

        // A quick-access row is highlighted while the navigator's base path equals its folder as
        // text: a configurations folder naming the documents folder with another text is not.
        function test_quick_access_highlight_is_an_exact_match_data() {
            return [
                { tag: "same text", configs: "", highlighted: true },
                { tag: "trailing separator", configs: "/", highlighted: false },
                { tag: "letter case", configs: "upper", highlighted: false }
            ]
        }
        function test_quick_access_highlight_is_an_exact_match(data) {
            var last = docs.lastIndexOf("/") + 1
            var configs = data.configs === "upper" ? docs.substring(0, last) + docs.substring(last).toUpperCase()
                                                   : docs + data.configs
            model = folders.reset(configs)
            var dialog = show()
            compare(model.configsLocation, configs)
            compare(model.folderNavigator.basePath, docs)
            var configsEntry = quickAccessEntry(dialog, "configsLocation")
            verify(Qt.colorEqual(configsEntry.color, data.highlighted ? "lightgrey" : "transparent"), configsEntry.color)
            verify(Qt.colorEqual(quickAccessEntry(dialog, "documentsLocation").color, "lightgrey"))
            verify(Qt.colorEqual(quickAccessEntry(dialog, "downloadsLocation").color, "transparent"))
            compare(findChild(configsEntry, "configsIcon").source, "image://fileiconimage/" + configs)
        }
    }
}
