import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Window 2.12

// Root of the builds that use the in-app file dialogs: a full-screen frame with the splash, the
// native web view, and the open and save dialogs shown over everything when the folder model asks.
Window {
    id: rootWindow
    visibility: Window.FullScreen
    visible: true
    title: ""

    Connections {
        target: typeof screenInfo !== "undefined" ? screenInfo : null
        ignoreUnknownSignals: true
        function onScreenUpdatedChanged() {
            rootWindow.update()
            rootWindow.requestUpdate()
        }
    }

    // The page's start signal ends the splash, as on the desktop; the web view shows once it is gone.
    Connections {
        target: typeof loadAngularView !== "undefined" ? loadAngularView : null
        ignoreUnknownSignals: true
        function onLoadAngularView() { splash.completeLoading() }
    }

    Rectangle {
        id: windowFrame
        objectName: "windowFrame"
        anchors.fill: parent
        color: "#181C21"

        Connections {
            target: typeof fileSystemListModel !== "undefined" ? fileSystemListModel : null
            ignoreUnknownSignals: true
            function onOpenFileDialog(caption, dir, filters) {
                fileSystemListModel.setRootPath(filters, dir)
                webView.visible = false
                openFileDialogRect.visible = true
            }
            function onSaveFileDialog(caption, dir, fileName, filter) {
                fileSystemListModel.setRootPath(filter, dir)
                saveFileDialog.selectedFile.text = fileName
                saveFileDialog.selectedPath = dir
                saveFileDialog.selectedFilter = filter
                webView.visible = false
                saveFileDialogRect.visible = true
            }
        }

        Rectangle {
            id: openFileDialogRect
            objectName: "openFileDialogRect"
            anchors.fill: parent
            visible: false
            z: webViewLoader.z + 100

            OpenFileDialog {
                objectName: "openFileDialog"
                anchors.fill: parent
                onFileSelected: function(filePath) {
                    webView.visible = true
                    openFileDialogRect.visible = false
                    fileSystemListModel.openCallbackResult(filePath)
                }
            }
        }

        Rectangle {
            id: saveFileDialogRect
            objectName: "saveFileDialogRect"
            anchors.fill: parent
            visible: false
            z: webViewLoader.z + 100

            SaveFileDialog {
                id: saveFileDialog
                objectName: "saveFileDialog"
                anchors.fill: parent
                onFileSelected: function(filePath, filter) {
                    webView.visible = true
                    saveFileDialogRect.visible = false
                    fileSystemListModel.saveCallbackResult(filePath, filter)
                }
            }
        }

        Splash {
            id: splash
            objectName: "splash"
            anchors.fill: parent
            loadProgress: webView.loadProgress
            onLoadingFinished: splash.visible = false
            onVisibleChanged: {
                if (!visible)
                    webView.visible = true
            }
        }

        Item {
            id: webViewLoader
            objectName: "webViewLoader"
            property bool showAddressBar: false
            anchors.fill: parent

            Connections {
                target: fileSystemInterface
                function onShowAddressBar() { webViewLoader.showAddressBar = true }
                function onHideAddressBar() { webViewLoader.showAddressBar = false }
            }

            function loadAddress() {
                webView.visible = false
                webView.url = utils.fromUserInput(webAddress.text)
            }

            TextField {
                id: webAddress
                objectName: "webAddress"
                anchors.left: parent.left
                anchors.leftMargin: 10
                anchors.right: goButton.left
                anchors.rightMargin: 10
                anchors.top: parent.top
                anchors.topMargin: visible ? 10 : 0
                height: visible ? 40 : 0
                text: "https://www.qt.io"
                font.pixelSize: 25
                visible: webViewLoader.showAddressBar
                onAccepted: webViewLoader.loadAddress()
            }

            Button {
                id: goButton
                objectName: "goButton"
                width: 100
                anchors.right: parent.right
                anchors.rightMargin: 10
                anchors.top: parent.top
                anchors.topMargin: visible ? 10 : 0
                height: visible ? 40 : 0
                text: "Go"
                font.pixelSize: 25
                visible: webViewLoader.showAddressBar
                onClicked: webViewLoader.loadAddress()
            }

            NativeWebView {
                id: webView
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: webAddress.bottom
                anchors.topMargin: webAddress.visible ? 10 : 0
                anchors.bottom: parent.bottom
                screenUpdated: screenInfo.screenUpdated
                visible: false
            }
        }
    }
}
