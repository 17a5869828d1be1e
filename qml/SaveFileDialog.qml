import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Dialogs
import QtQml.Models 2.12

// The in-app save screen, for platforms without a usable file dialog: a folder, a name, and an
// overwrite question. It reports through fileSelected (path and filter, or two empty texts for a
// cancel); the owner presets it before each showing and hides it.
Item {
    id: root

    property alias selectedFile: selectedFile
    property string selectedPath: ""
    property string selectedFilter: ""
    readonly property string fileExt: "*.malv"

    signal fileSelected(var filePath, var filter)

    function chosenPath() {
        return root.selectedPath + "/" + selectedFile.text
    }
    function emitChoice() {
        selectedFile.focus = false
        root.fileSelected(chosenPath(), root.selectedFilter)
    }
    function cancelChoice() {
        selectedFile.focus = false
        root.fileSelected("", "")
    }

    // Qt 6's message dialog has no yes and no handlers: the first answer to each question acts,
    // so a button press that also accepts or rejects the dialog emits the result once.
    MessageDialog {
        id: replaceDialog
        objectName: "replaceDialog"
        property bool awaitingAnswer: false

        function answer(word, replace) {
            if (!awaitingAnswer)
                return
            awaitingAnswer = false
            console.log(word)
            if (replace) {
                root.emitChoice()
            } else {
                replaceDialog.close()
                selectedFile.focus = true
            }
        }

        title: "Confirm replace"
        buttons: MessageDialog.Yes | MessageDialog.No
        onButtonClicked: function(button, role) {
            if (button === MessageDialog.Yes)
                answer("Accepted: Yes", true)
            else if (button === MessageDialog.No)
                answer("Rejected: No", false)
        }
        onAccepted: answer("Accepted", true)
        onRejected: answer("Rejected", false)
    }

    FileDialogQuickAccess {
        id: quickAccess
        objectName: "quickAccess"
        anchors.left: parent.left
        anchors.top: parent.top
        anchors.bottom: selectedFileRect.top
        headerHeight: navigationRect.height
        fileExt: root.fileExt
    }

    FileDialogBreadcrumbs {
        id: navigationRect
        objectName: "navigationRect"
        anchors.left: quickAccess.right
        anchors.right: parent.right
        anchors.top: parent.top
        fileExt: root.fileExt
    }

    DelegateModel {
        id: fileDialogDelegateModel
        model: fileSystemListModel
        delegate: Rectangle {
            id: fileDelegate
            objectName: "row:" + fileName
            width: root.width
            height: 30
            color: selectedFile.text == fileName ? "lightgrey" : "transparent"

            Image {
                id: icon
                width: 30
                height: 30
                sourceSize.width: 30
                sourceSize.height: 30
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                source: "image://fileiconimage/" + fileIcon
            }
            Text {
                id: name
                anchors.left: icon.right
                anchors.leftMargin: 10
                anchors.verticalCenter: parent.verticalCenter
                text: fileName
                font.pointSize: 11
            }
            MouseArea {
                anchors.fill: parent
                onClicked: {
                    if (isDir) {
                        root.selectedPath = filePath
                        fileSystemListModel.setRootPath(root.fileExt, filePath)
                    } else if (isFile) {
                        selectedFile.text = fileName
                        root.selectedPath = path
                    }
                }
            }
        }
    }

    ListView {
        id: listView
        objectName: "listView"
        anchors.left: quickAccess.right
        anchors.right: parent.right
        anchors.top: navigationRect.bottom
        anchors.bottom: selectedFileRect.top
        anchors.margins: 20
        spacing: 10
        clip: true
        model: fileDialogDelegateModel
    }

    Rectangle {
        id: selectedFileRect
        objectName: "selectedFileRect"
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 80
        color: "#F1F1F1"
        border.width: 1
        border.color: "#E7E7E7"

        Rectangle {
            anchors.left: parent.left
            anchors.leftMargin: 20
            anchors.right: cancel.left
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            height: 40
            border.color: "grey"
            radius: 5

            TextInput {
                id: selectedFile
                objectName: "selectedFile"
                anchors.fill: parent
                anchors.leftMargin: 10
                verticalAlignment: TextInput.AlignVCenter
                font.pointSize: 18
                inputMethodHints: Qt.ImhNone
                // Showing the page gives the field the keyboard (and the on-screen keyboard).
                enabled: visible
                onEnabledChanged: {
                    if (enabled) {
                        focus = true
                        forceActiveFocus()
                    } else {
                        focus = false
                    }
                }
            }
        }

        Rectangle {
            id: save
            objectName: "save"
            width: 110
            height: 40
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            enabled: selectedFile.text != ""

            Button {
                anchors.fill: parent
                text: "SAVE"
                onPressed: save.scale = 0.9
                onReleased: save.scale = 1.0
                onClicked: {
                    selectedFile.focus = false
                    var path = root.chosenPath()
                    if (fileSystemListModel.fileExists(path, root.selectedFilter)) {
                        replaceDialog.text = fileSystemListModel.fileFullName(path, root.selectedFilter)
                                + " already exists.\nDo you want to replace it?"
                        replaceDialog.awaitingAnswer = true
                        replaceDialog.open()
                    } else {
                        root.fileSelected(path, root.selectedFilter)
                    }
                }
            }
        }

        Rectangle {
            id: cancel
            objectName: "cancel"
            width: 110
            height: 40
            anchors.right: save.left
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            color: "grey"
            border.color: "lightgrey"
            border.width: 2
            radius: 5

            Button {
                anchors.fill: parent
                text: "CANCEL"
                onPressed: cancel.scale = 0.9
                onReleased: cancel.scale = 1.0
                onClicked: root.cancelChoice()
            }
        }

        Connections {
            target: typeof fileSystemListModel !== "undefined" ? fileSystemListModel : null
            ignoreUnknownSignals: true
            enabled: root.visible
            function onCloseFileDialog() { root.cancelChoice() }
        }
    }
}
