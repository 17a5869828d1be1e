import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQml.Models 2.12

// The in-app picker for opening a project file, for platforms without a usable file dialog. It
// reports through fileSelected: the chosen file's path, or "" for a cancel. The host shows and
// hides it; listing lives in the folder model (fileSystemListModel).
Item {
    id: root

    readonly property string fileExt: "*.malv"

    signal fileSelected(var filePath)

    // Each showing and each hiding starts without a selected name (the stored path stays).
    onVisibleChanged: selectedFile.text = ""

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
                        selectedFile.text = ""
                        selectedFileRect.filePath = ""
                        fileSystemListModel.setRootPath(root.fileExt, filePath)
                    } else if (isFile) {
                        selectedFile.text = fileName
                        selectedFileRect.filePath = filePath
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
        property string filePath: ""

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

            Text {
                id: selectedFile
                objectName: "selectedFile"
                anchors.fill: parent
                anchors.leftMargin: 10
                verticalAlignment: Text.AlignVCenter
                font.pointSize: 18
            }
        }

        Rectangle {
            id: open
            objectName: "open"
            width: 110
            height: 40
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            color: "transparent"
            enabled: selectedFile.text != ""

            Button {
                anchors.fill: parent
                text: "OPEN"
                onPressed: open.scale = 0.9
                onReleased: open.scale = 1.0
                onClicked: root.fileSelected(selectedFileRect.filePath)
            }
        }

        Rectangle {
            id: cancel
            objectName: "cancel"
            width: 110
            height: 40
            anchors.right: open.left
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
                onClicked: root.fileSelected("")
            }
        }

        Connections {
            target: typeof fileSystemListModel !== "undefined" ? fileSystemListModel : null
            ignoreUnknownSignals: true
            enabled: root.visible
            function onCloseFileDialog() { root.fileSelected("") }
        }
    }
}
